// The local service: plays the online service and its storage on loopback, for the demo, the
// tests and anyone developing against the protocol. It serves
//   GET  /info/3dsmax.json, /info/3dsmax_dev.json   the information documents, pointing at itself
//   POST /api/upload/token                          token exchange: {"fileId", "signedUrl"}
//   PUT  /storage/<fileId>?expires=E&signature=S    signed storage, streamed to the data folder
//   POST /api/upload/success                        upload notification
//   POST /api/asset/file, /api/asset/file/success   panorama file slot and confirmation
//   POST /api/asset/add                             panorama asset of stored files
//   GET  /download/3dsmax.plugin                    the update package
//   GET  /, /view/...                               the browser viewer (viewer_routes.h)
// Every request is appended as one JSON line to "requests.jsonl" in the data folder; tokens and
// credentials never appear there, nor do header names the service does not know, and every
// line is bounded in length. Stored uploads lie in "storage/<fileId>" with the request
// headers, in the order sent, in "storage/<fileId>.headers.json"; assets in "assets/<id>.json".
// With S3 storage (LocalServiceOptions::storage) the signed addresses point into a bucket of an
// S3-compatible store instead, and the confirmations ask the store (see s3_storage.h).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/local_service/s3_storage.h"
#include "app/local_service/upload_ledger.h"

struct LocalServiceOptions {
  std::string host = "127.0.0.1";
  int port = 0;                     // 0 picks a free port
  std::string dataFolder;           // created when missing
  std::string version;              // "version" of both documents; empty: this build's version
  std::vector<std::string> tokens;  // accepted upload tokens; empty ones are ignored
  std::string pluginFile;           // served as the update package; empty: 404
  std::string tlsCertificateFile;   // both TLS files set: HTTPS, else HTTP
  std::string tlsKeyFile;
  std::string viewerFolder;   // the browser viewer's page code; empty: DefaultViewerFolder()
  std::string signingSecret;  // key of the storage signatures; empty: a random one
  int signedAddressLifetimeSeconds = 900;
  // Where uploads go: the data folder (the default), or an S3-compatible store that the clients
  // upload to directly through presigned addresses.
  enum class Storage { Folder, S3 };
  Storage storage = Storage::Folder;
  S3StorageOptions s3;
  // S3 addresses are signed as if the clock were this many seconds ahead (negative: behind), as a
  // service with a skewed clock would; tests use it to get addresses the store finds expired.
  int64_t s3ClockSkewSeconds = 0;
  // Bounds against abusive clients. A PUT of more than maxUploadBytes, or a JSON request body of
  // more than maxJsonBodyBytes (or one of no stated length), is answered 413 without being read.
  uint64_t maxUploadBytes = uint64_t{4} << 30;
  uint64_t maxJsonBodyBytes = 8 * 1024;
  // The request line and headers must arrive within headSeconds (else 408) and fit 16 KiB, 64
  // lines of at most 8 KiB each (else 431); a connection whose client sends nothing for
  // idleSeconds ends. workers connections are served at once, so that slow clients cannot hold
  // every worker.
  int headSeconds = 10;
  int idleSeconds = 5;
  // An answer ends when the client takes none of it for writeStallSeconds. Browsers pause reading
  // a large answer for seconds on a busy machine (while they decode what came before); the
  // library's own 5 s cut such answers short, which the browser reports as a length mismatch.
  int writeStallSeconds = 60;
  int workers = 128;
  // Called with each request's log line (without its line feed), on the connection's thread:
  // the JSON line of "requests.jsonl", or with Text the line for a person (RequestTextLine).
  enum class RequestLineFormat { Json, Text };
  RequestLineFormat requestLineFormat = RequestLineFormat::Json;
  std::function<void(const std::string& line)> onRequest;
  // Called once an asset is recorded, with the record and the file holding it.
  std::function<void(const AssetRecord& asset, const std::string& recordPath)> onAsset;
};

// A fault injected at one path, for tests of the clients' failure handling.
struct ServiceFault {
  enum class Kind { CloseConnection, Answer, Delay };
  Kind kind = Kind::Answer;
  int status = 200;                       // Answer
  std::string contentType = "text/html";  // Answer
  std::string body;                       // Answer
  int delayMilliseconds = 0;              // Delay: then the request is served normally
};

ServiceFault CloseConnectionFault();
ServiceFault AnswerFault(int status, const std::string& contentType, const std::string& body);
ServiceFault DelayFault(int milliseconds);

class LocalService {
 public:
  explicit LocalService(LocalServiceOptions options);
  ~LocalService();  // stops serving
  LocalService(const LocalService&) = delete;
  LocalService& operator=(const LocalService&) = delete;

  // Binds and serves on background threads; false with *error set when it cannot.
  bool Start(std::string* error);
  void Stop();

  const std::string& BaseAddress() const;  // e.g. "http://127.0.0.1:40213"
  int Port() const;
  std::string DataFolder() const;
  std::string RequestLogPath() const;

  void SetVersion(const std::string& version);
  // The fault applies to requests whose path equals `path`, or starts with it when it ends in '/'.
  void SetFault(const std::string& path, const ServiceFault& fault);
  void ClearFaults();

  std::vector<StoredObject> Objects() const;
  std::vector<AssetRecord> Assets() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};
