/*
 * Runs a local HTTP or HTTPS service. It hands out upload slots to known tokens, receives or
 * delegates the uploaded bytes, confirms them, records assets, and serves the plug-in package and
 * a viewer. LocalService::Impl holds the options, signing secret, server and listener thread, plus
 * a ledger, version, fault table and log file guarded by one mutex. A client exchanges its token
 * in OpenStorageSlot, PUTs to the signed address (Store, or S3 directly), confirms in
 * ConfirmUpload, and for asset files calls AddAsset. Every request passes ApplyFault before
 * routing, and Report logs every finished exchange; Start builds and binds the server, Stop tears
 * it down.
 */
#include "app/local_service/local_service.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <netdb.h>
#include <httplib.h>
#include <json/reader.h>
#include <json/value.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "app/local_service/recording_server.h"
#include "app/local_service/request_record.h"
#include "app/local_service/storage_signature.h"
#include "app/local_service/viewer_routes.h"
#include "base/files.h"
#include "base/text.h"
#include "package/json_text.h"

namespace {

using httplib::Request;
using httplib::Response;
using HandlerResponse = httplib::Server::HandlerResponse;

// Prefix of storage paths; a slot's address is this prefix followed by its file id, which the PUT
// route below matches.
const char kStorageRoute[] = "/storage/";
const char kPackagePath[] = "/download/3dsmax.plugin";

// Seconds since the epoch, the unit of signed-address expiries.
int64_t Now() { return static_cast<int64_t>(std::time(nullptr)); }

// Nanoseconds since the epoch, stored as a slot's storedAt.
int64_t NowNanoseconds() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// Request bodies are parsed strictly: the service checks what clients send.
bool ParseObject(const std::string& body, Json::Value* root) {
  // A parse error, trailing text (rejected in strict mode) or a root that is not an object all
  // give false; exceptions from the reader also become false.
  Json::CharReaderBuilder builder;
  Json::CharReaderBuilder::strictMode(&builder.settings_);
  std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  try {
    return reader->parse(body.data(), body.data() + body.size(), root, nullptr) && root->isObject();
  } catch (const Json::Exception&) {
    return false;
  }
}

// A missing member and a non-string value both read as "", so callers treat them like an empty
// field.
std::string TextMember(const Json::Value& object, const char* name) {
  const Json::Value& value = object[name];
  return value.isString() ? value.asString() : "";
}

void AnswerJson(Response& res, int status, const Json::Value& value) {
  res.status = status;
  res.set_content(CompactJsonText(value), "application/json");
}

void AnswerError(Response& res, int status, const std::string& message) {
  Json::Value error(Json::objectValue);
  error["error"] = message;
  AnswerJson(res, status, error);
}

// Phrases for the statuses this service sends; any other status reads "Error".
const char* ReasonPhrase(int status) {
  switch (status) {
    case 400:
      return "Bad Request";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 408:
      return "Request Timeout";
    case 413:
      return "Payload Too Large";
    case 431:
      return "Request Header Fields Too Large";
    case 500:
      return "Internal Server Error";
    default:
      return "Error";
  }
}

// For 404 the text "404 Not Found" is both the page title and the heading.
std::string ErrorPage(int status) {
  const std::string title = std::to_string(status) + " " + ReasonPhrase(status);
  return "<!DOCTYPE html>\n<html><head><title>" + title + "</title></head><body><h1>" + title + "</h1></body></html>\n";
}

// The expiry exactly as the service writes it: digits without a leading zero. Any other text
// for the same number ("0123", "+123") is another address than the one signed.
bool CanonicalExpiry(const std::string& text) {
  // Accepts "0" and "123" but not "", "0123", "+123" or "12a". A limit of 18 digits keeps every
  // accepted value below 10^18, inside both int64 and uint64, so later stoll and stoull calls on
  // it stay in range.
  return !text.empty() && text.size() <= 18 && text.find_first_not_of("0123456789") == std::string::npos &&
         (text[0] != '0' || text.size() == 1);
}

// Whether binding host:port fails because another socket holds it: the library only says that
// its bind failed, and a user needs to know the port is taken rather than a generic failure.
bool PortInUse(const std::string& host, int port) {
  // Probes each resolved address with a fresh socket, setting SO_REUSEADDR as the server does; a
  // bind failing with EADDRINUSE means a live socket holds the port. A failed lookup or socket
  // call answers false.
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_PASSIVE;
  addrinfo* found = nullptr;
  if (getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found) != 0) return false;
  bool inUse = false;
  for (addrinfo* at = found; at != nullptr && !inUse; at = at->ai_next) {
    const int probe = ::socket(at->ai_family, at->ai_socktype | SOCK_CLOEXEC, at->ai_protocol);
    if (probe < 0) continue;
    int yes = 1;
    setsockopt(probe, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof(yes));
    inUse = ::bind(probe, at->ai_addr, at->ai_addrlen) != 0 && errno == EADDRINUSE;
    ::close(probe);
  }
  freeaddrinfo(found);
  return inUse;
}

// True for "/storage/" itself and anything beneath it; rfind at position 0 tests only the prefix.
bool IsStoragePath(const std::string& path) { return path.rfind(kStorageRoute, 0) == 0; }

// A host containing ':' is an IPv6 literal and needs brackets in an address; "::1" becomes
// "[::1]".
std::string HostForAddress(const std::string& host) {
  return host.find(':') != std::string::npos ? "[" + host + "]" : host;
}

}  // namespace

// Makes a CloseConnection fault; for such a fault ApplyFault marks the exchange's record to drop
// its answer.
ServiceFault CloseConnectionFault() {
  ServiceFault fault;
  fault.kind = ServiceFault::Kind::CloseConnection;
  return fault;
}

// Makes a fault that answers matching requests with this status, content type and body instead of
// running their route.
ServiceFault AnswerFault(int status, const std::string& contentType, const std::string& body) {
  ServiceFault fault;
  fault.kind = ServiceFault::Kind::Answer;
  fault.status = status;
  fault.contentType = contentType;
  fault.body = body;
  return fault;
}

// Makes a fault that sleeps for the given time, after which normal routing continues.
ServiceFault DelayFault(int milliseconds) {
  ServiceFault fault;
  fault.kind = ServiceFault::Kind::Delay;
  fault.delayMilliseconds = milliseconds;
  return fault;
}

// Holds all of the service's state. Handlers run on pool threads, so members declared after mutex
// are touched only while holding it.
struct LocalService::Impl {
  LocalServiceOptions options;
  // Key for the service's own signed storage addresses, taken from the options or generated in
  // Start.
  std::string secret;
  std::string baseAddress;
  int port = 0;
  SSL_CTX* tls = nullptr;
  std::unique_ptr<RecordingServer> server;
  std::thread listener;
  std::unique_ptr<S3Store> s3;  // set with S3 storage

  mutable std::mutex mutex;  // guards everything below
  UploadLedger ledger;
  std::string version;
  std::map<std::string, ServiceFault> faults;
  FILE* log = nullptr;

  std::string StorageFolder() const { return options.dataFolder + "/storage"; }
  std::string AssetFolder() const { return options.dataFolder + "/assets"; }

  // Copies the known tokens under the lock, so redaction can work on the copy without holding the
  // mutex.
  std::vector<std::string> Secrets() const {
    std::lock_guard<std::mutex> lock(mutex);
    return std::vector<std::string>(ledger.tokens.begin(), ledger.tokens.end());
  }

  // Called by the server for each finished exchange; a head that cannot be parsed is not logged.
  // Known tokens are redacted before the line is written or passed on.
  void Report(const WireRecord& record) {
    RequestHead head;
    if (!ParseRequestHead(record.head, &head)) return;
    const RequestHead redacted = RedactedHead(head, Secrets());
    const std::string line = RequestLogLine(redacted, record.bodyBytes, record.status);
    {
      std::lock_guard<std::mutex> lock(mutex);
      // Lines from concurrent workers are written one at a time under the mutex and flushed
      // immediately.
      std::fputs(line.c_str(), log);
      std::fflush(log);
    }
    if (!options.onRequest) return;
    if (options.requestLineFormat == LocalServiceOptions::RequestLineFormat::Text) {
      options.onRequest(RequestTextLine(redacted, record.bodyBytes, record.status, Now()));
    } else {
      // The JSON form passes the log line without its final character, the line's terminator.
      options.onRequest(line.substr(0, line.size() - 1));
    }
  }

  // Takes the mutex itself, so it must not be called while the mutex is held; std::mutex is not
  // recursive.
  bool IsKnownTokenLocked(const std::string& token) const {
    std::lock_guard<std::mutex> lock(mutex);
    return IsKnownToken(ledger, token);
  }

  // The object key of the caller's own slot; empty when there is none.
  std::string ObjectKeyOf(const std::string& fileId, SlotKind kind, const std::string& token) {
    // Returns empty for an unknown token, or for a file id that is not this token's slot of this
    // kind; objectKey is only filled in with S3 storage, by OpenStorageSlot.
    std::lock_guard<std::mutex> lock(mutex);
    if (!IsKnownToken(ledger, token)) return "";
    const StoredObject* object = SlotOf(ledger, fileId, kind, token);
    return object == nullptr ? "" : object->objectKey;
  }

  // An exact path entry wins; otherwise the first key, in the map's sorted order, that ends in '/'
  // and prefixes the path. A fault set for "/api/" applies to "/api/upload/token" unless that path
  // has its own entry.
  bool FindFault(const std::string& path, ServiceFault* fault) const {
    std::lock_guard<std::mutex> lock(mutex);
    auto exact = faults.find(path);
    if (exact != faults.end()) {
      *fault = exact->second;
      return true;
    }
    for (const auto& entry : faults) {
      const std::string& key = entry.first;
      if (!key.empty() && key.back() == '/' && path.compare(0, key.size(), key) == 0) {
        *fault = entry.second;
        return true;
      }
    }
    return false;
  }

  // Bodies past their bound are refused before httplib reads them: uploads by their stated
  // length (a chunked one is counted as it arrives, see Store), JSON requests by theirs.
  HandlerResponse RefuseOversized(const Request& req, Response& res) const {
    const bool chunked = req.has_header("Transfer-Encoding");
    const std::string length = req.get_header_value("Content-Length");
    // CanonicalExpiry serves here as a digits-only test. A missing Content-Length counts as 0, and
    // a length written any other way, such as "010" or "1e6", is refused as unreadable.
    const uint64_t stated = CanonicalExpiry(length) ? std::stoull(length) : 0;
    const bool lengthUnreadable = !length.empty() && !CanonicalExpiry(length);
    bool refused = false;
    // A PUT to storage may be chunked, because Store counts its bytes as they arrive; a POST with
    // Transfer-Encoding is refused outright. Other methods always pass.
    if (req.method == "PUT" && IsStoragePath(req.path)) {
      refused = lengthUnreadable || stated > options.maxUploadBytes;
    } else if (req.method == "POST") {
      refused = chunked || lengthUnreadable || stated > options.maxJsonBodyBytes;
    }
    if (!refused) return HandlerResponse::Unhandled;
    AnswerError(res, 413, "The request body is too large.");
    return HandlerResponse::Handled;
  }

  HandlerResponse ApplyFault(const Request& req, Response& res) {
    // Runs before routing for every request; the size check comes first, so an oversized request
    // is refused even when a fault is set for its path.
    if (RefuseOversized(req, res) == HandlerResponse::Handled) return HandlerResponse::Handled;
    ServiceFault fault;
    if (!FindFault(req.path, &fault)) return HandlerResponse::Unhandled;
    switch (fault.kind) {
      case ServiceFault::Kind::CloseConnection:
        if (WireRecord* record = CurrentWireRecord()) record->dropAnswer = true;
        res.status = 500;
        return HandlerResponse::Handled;
      case ServiceFault::Kind::Answer:
        res.status = fault.status;
        res.set_content(fault.body, fault.contentType.c_str());
        return HandlerResponse::Handled;
      case ServiceFault::Kind::Delay:
        // A delay holds this worker thread, then the request goes on to its route as usual.
        std::this_thread::sleep_for(std::chrono::milliseconds(fault.delayMilliseconds));
        return HandlerResponse::Unhandled;
    }
    return HandlerResponse::Unhandled;
  }

  // version is read under the lock because SetVersion may change it at any time; baseAddress does
  // not change once Start has returned.
  void InfoDocument(Response& res) {
    Json::Value document(Json::objectValue);
    {
      std::lock_guard<std::mutex> lock(mutex);
      document["version"] = version;
    }
    document["tokenAccessUrl"] = baseAddress + "/api/upload/token";
    document["tokenUploadSuccessUrl"] = baseAddress + "/api/upload/success";
    document["assetFileUploadUrl"] = baseAddress + "/api/asset/file";
    document["assetFileUploadSuccessUrl"] = baseAddress + "/api/asset/file/success";
    document["assetFileBlobAdd"] = baseAddress + "/api/asset/add";
    document["plugin"] = baseAddress + kPackagePath;
    res.set_content(StyledJsonText(document), "application/json");
  }

  // Token exchange and panorama file slot: a known token gets a file id and a signed address.
  void OpenStorageSlot(const Request& req, Response& res, SlotKind kind) {
    Json::Value request;
    if (!ParseObject(req.body, &request)) return AnswerError(res, 400, "The request is not a JSON object.");
    const std::string token = TextMember(request, "uploadToken");
    // An address into a store that is down would only fail later, after the client packed and
    // sent everything; say so now. Asked outside the lock, which a slow store must not hold.
    if (s3 && IsKnownTokenLocked(token) && S3HeadObject(*s3, "").state != StoredState::Found) {
      return AnswerError(res, 503, "The storage is not available.");
    }
    // The token is checked again under the lock, and the slot is opened while the lock is still
    // held.
    std::lock_guard<std::mutex> lock(mutex);
    if (!IsKnownToken(ledger, token)) return AnswerError(res, 403, "Invalid upload token.");
    StoredObject* slot =
        OpenSlot(ledger, token, kind, TextMember(request, "fileName"), TextMember(request, "fileContentType"));
    // A null slot from OpenSlot means no slot could be made, and the client gets 500.
    if (slot == nullptr) return AnswerError(res, 500, "No file id available.");
    const std::string path = kStorageRoute + slot->fileId;
    Json::Value answer(Json::objectValue);
    answer["fileId"] = slot->fileId;
    if (s3) {
      // The plug-in keeps its scene package private and publishes the panorama's files.
      slot->objectKey = S3ObjectKey(kind, slot->fileId, slot->fileName);
      answer["signedUrl"] =
          S3PutAddress(*s3, slot->objectKey, slot->contentType, kind == SlotKind::Scene ? "private" : "public-read",
                       Now() + options.s3ClockSkewSeconds, options.signedAddressLifetimeSeconds);
      // An empty signed address means signing failed; the slot stays open, but the client gets
      // 500.
      if (answer["signedUrl"].asString().empty()) return AnswerError(res, 500, "The address cannot be signed.");
    } else {
      const int64_t expires = Now() + options.signedAddressLifetimeSeconds;
      // A local address is baseAddress, "/storage/<id>", then the query from SignedStorageQuery
      // for PUT with expiry Now() plus the lifetime; SignatureValid checks this exact form.
      answer["signedUrl"] = baseAddress + path + SignedStorageQuery(secret, "PUT", path, expires);
    }
    AnswerJson(res, 200, answer);
  }

  // Upload notification and panorama file confirmation: the file must be stored by this token.
  void ConfirmUpload(const Request& req, Response& res, SlotKind kind) {
    Json::Value request;
    if (!ParseObject(req.body, &request)) return AnswerError(res, 400, "The request is not a JSON object.");
    const std::string token = TextMember(request, "uploadToken");
    const std::string fileId = TextMember(request, "fileId");
    ObjectCheck check;
    // With S3 the order is: find this token's key under the lock, ask the store with the lock
    // released, then lock again to update. A Missing answer gives 404, any other state that is not
    // Found gives 503.
    if (s3) {
      // The bytes went to the store, not here: ask it, outside the lock.
      const std::string key = ObjectKeyOf(fileId, kind, token);
      if (key.empty()) return AnswerError(res, 404, "No such stored file.");
      check = S3HeadObject(*s3, key);
      if (check.state == StoredState::Missing) return AnswerError(res, 404, "No such stored file.");
      if (check.state != StoredState::Found) return AnswerError(res, 503, "The storage is not available.");
    }
    std::lock_guard<std::mutex> lock(mutex);
    if (!IsKnownToken(ledger, token)) return AnswerError(res, 403, "Invalid upload token.");
    // Local storage uses StoredSlotOf; S3 uses SlotOf and then records the store's size, and the
    // object key as path, on the slot.
    StoredObject* object = s3 ? SlotOf(ledger, fileId, kind, token) : StoredSlotOf(ledger, fileId, kind, token);
    if (object == nullptr) return AnswerError(res, 404, "No such stored file.");
    if (s3) {
      object->state = SlotState::Stored;
      object->size = check.size;
      object->path = object->objectKey;
      object->storedAt = NowNanoseconds();
    }
    const Json::Value& space = request["fileSpace"];
    // Only scene uploads must send fileSpace, an integer equal to the stored byte count (1048576
    // for a 1 MiB package); asset files skip this check.
    if (kind == SlotKind::Scene && (!space.isIntegral() || space.asLargestInt() != object->size)) {
      return AnswerError(res, 400, "fileSpace does not match the stored size.");
    }
    // confirmed is set only after every check above has passed.
    object->confirmed = true;
    Json::Value answer(Json::objectValue);
    answer["fileId"] = fileId;
    answer["status"] = "ok";
    AnswerJson(res, 200, answer);
  }

  // Every listed id must be a string that names a stored asset file of the same token, or nothing
  // is recorded; the checks and the write all happen under the lock.
  void AddAsset(const Request& req, Response& res) {
    Json::Value request;
    if (!ParseObject(req.body, &request)) return AnswerError(res, 400, "The request is not a JSON object.");
    const std::string token = TextMember(request, "uploadToken");
    const Json::Value& ids = request["fileIds"];
    std::lock_guard<std::mutex> lock(mutex);
    if (!IsKnownToken(ledger, token)) return AnswerError(res, 403, "Invalid upload token.");
    if (!ids.isArray() || ids.empty()) return AnswerError(res, 400, "fileIds must be a non-empty array.");
    AssetRecord asset;
    for (const Json::Value& id : ids) {
      if (!id.isString() || StoredSlotOf(ledger, id.asString(), SlotKind::AssetFile, token) == nullptr) {
        return AnswerError(res, 400, "fileIds names a file that is not stored.");
      }
      asset.fileIds.push_back(id.asString());
    }
    asset.assetId = RandomHex(12);
    asset.type = TextMember(request, "type");
    asset.name = TextMember(request, "name");
    Json::Value record(Json::objectValue);
    record["assetId"] = asset.assetId;
    record["type"] = asset.type;
    record["name"] = asset.name;
    record["fileIds"] = ids;
    if (s3) {
      record["bucket"] = s3->bucket;
      Json::Value& keys = record["objectKeys"] = Json::Value(Json::arrayValue);
      for (const std::string& id : asset.fileIds) keys.append(ledger.objects[id].objectKey);
    }
    // The JSON record is written to assets/<id>.json before the ledger changes, so a failed write
    // or an empty id leaves no asset behind.
    const std::string recordPath = AssetFolder() + "/" + asset.assetId + ".json";
    if (asset.assetId.empty() || !WriteWholeFile(Utf8ToWide(recordPath), StyledJsonText(record))) {
      return AnswerError(res, 500, "The asset cannot be recorded.");
    }
    ledger.assets.push_back(asset);
    // onAsset runs while the mutex is held, so it must not call LocalService methods that lock it.
    if (options.onAsset) options.onAsset(asset, recordPath);
    Json::Value answer(Json::objectValue);
    answer["assetId"] = asset.assetId;
    AnswerJson(res, 200, answer);
  }

  // Checked on the address's exact text as it came over the wire: "expires=E&signature=S" and
  // nothing else, E as the service writes it. httplib's parameters would let a repeated pair or
  // another spelling of the number pass.
  bool SignatureValid(const std::string& path) const {
    // Works on the raw request line, such as "PUT /storage/ab12?expires=123&signature=S HTTP/1.1",
    // where the target is the text between the first and last spaces.
    const WireRecord* record = CurrentWireRecord();
    if (record == nullptr) return false;
    const std::string requestLine = record->head.substr(0, record->head.find("\r\n"));
    const size_t targetStart = requestLine.find(' ');
    const size_t targetEnd = requestLine.rfind(' ');
    if (targetStart == std::string::npos || targetEnd <= targetStart) return false;
    const std::string target = requestLine.substr(targetStart + 1, targetEnd - targetStart - 1);
    const size_t question = target.find('?');
    // The path before '?' must match the route's path character for character.
    if (question == std::string::npos || target.substr(0, question) != path) return false;
    const std::string query = target.substr(question + 1);
    const std::string expiresKey = "expires=", signatureKey = "&signature=";
    const size_t signatureAt = query.find(signatureKey);
    if (query.rfind(expiresKey, 0) != 0 || signatureAt == std::string::npos) return false;
    // expires is the text between "expires=" and the first "&signature=". Everything after that is
    // the signature, so any extra parameter becomes part of S.
    const std::string expires = query.substr(expiresKey.size(), signatureAt - expiresKey.size());
    const std::string signature = query.substr(signatureAt + signatureKey.size());
    // An expiry earlier than now fails; one equal to now still passes.
    if (!CanonicalExpiry(expires) || std::stoll(expires) < Now()) return false;
    return StorageSignatureMatches(secret, "PUT", path, std::stoll(expires), signature);
  }

  // Storage: one PUT per signed address, refused (403, nothing stored) when the address was
  // altered, has expired or was used before. The body streams to disk as it arrives.
  void Store(const Request& req, Response& res, const httplib::ContentReader& readBody) {
    // The hex id captured by the PUT route's pattern.
    const std::string fileId = req.matches[1];
    const std::string path = kStorageRoute + fileId;
    {
      std::lock_guard<std::mutex> lock(mutex);
      auto object = ledger.objects.find(fileId);
      // With S3 storage the bytes never come here.
      if (s3 || object == ledger.objects.end() || object->second.state != SlotState::Issued || !SignatureValid(path)) {
        return AnswerError(res, 403, "AccessDenied");
      }
      object->second.state = SlotState::Receiving;  // a second PUT at once is refused too
    }
    const std::string target = StorageFolder() + "/" + fileId;
    // Bytes go to "<id>.part" and are renamed to "<id>" only after the whole body is written and
    // the file closed, so the final name never holds a partial upload.
    const std::string partial = target + ".part";
    FILE* file = std::fopen(partial.c_str(), "wb");
    bool written = file != nullptr;
    int64_t received = 0;
    bool tooLarge = false;
    const bool complete = readBody([&](const char* data, size_t length) {
      received += static_cast<int64_t>(length);
      // This is where chunked bodies are bounded: once the running total passes maxUploadBytes the
      // callback returns false, which stops the read, and nothing more is written.
      tooLarge = static_cast<uint64_t>(received) > options.maxUploadBytes;
      written = written && !tooLarge && std::fwrite(data, 1, length, file) == length;
      return written;
    });
    // fclose can fail while flushing buffered data, so its result counts toward written.
    if (file != nullptr) written = std::fclose(file) == 0 && written;

    RequestHead head;
    const WireRecord* record = CurrentWireRecord();
    // The upload counts as stored only if the body is complete, the request head parses, the
    // rename succeeds, and the redacted headers are saved beside the file as "<id>.headers.json".
    const bool stored =
        complete && written && record != nullptr && ParseRequestHead(record->head, &head) &&
        std::rename(partial.c_str(), target.c_str()) == 0 &&
        WriteWholeFile(Utf8ToWide(target + ".headers.json"), HeaderLinesJson(RedactedHead(head, Secrets()).headers));
    std::lock_guard<std::mutex> lock(mutex);
    StoredObject& object = ledger.objects[fileId];
    // On failure both files are removed and the slot goes back to Issued, so the address can be
    // used again until it expires. The answer is 413 when over the bound, 500 when writing failed,
    // and 400 when every write succeeded but another step failed.
    if (!stored) {
      std::remove(partial.c_str());
      std::remove(target.c_str());
      object.state = SlotState::Issued;
      if (tooLarge) return AnswerError(res, 413, "The request body is too large.");
      return AnswerError(res, written ? 400 : 500, "The upload did not complete.");
    }
    object.state = SlotState::Stored;
    object.storedAt = NowNanoseconds();
    object.size = received;
    object.path = target;
    res.status = 200;
  }

  // Streams the configured plug-in file. The content provider owns the descriptor and its release
  // callback closes it; it is closed here instead when the file is missing or not a regular file,
  // which answers 404.
  void Download(Response& res) {
    const int fd = options.pluginFile.empty() ? -1 : open(options.pluginFile.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat status {};
    if (fd < 0 || fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
      if (fd >= 0) close(fd);
      res.status = 404;
      return;
    }
    StoredObjectHeaders(res);
    res.set_content_provider(
        static_cast<size_t>(status.st_size), "application/octet-stream",
        [fd](size_t offset, size_t length, httplib::DataSink& sink) {
          char chunk[64 * 1024];
          // pread at the requested offset needs no shared file position, and reads at most 64 KiB
          // per call; a result of 0 or an error ends the answer.
          const ssize_t count = pread(fd, chunk, std::min(length, sizeof chunk), static_cast<off_t>(offset));
          if (count <= 0) return false;
          return sink.write(chunk, static_cast<size_t>(count));
        },
        [fd](bool) { close(fd); });
  }

  // Only Stored slots qualify; their path is copied under the lock and the file is opened outside
  // it.
  bool OpenStoredFile(const std::string& fileId, StoredFile* file) {
    std::string path;
    {
      std::lock_guard<std::mutex> lock(mutex);
      auto object = ledger.objects.find(fileId);
      if (object == ledger.objects.end() || object->second.state != SlotState::Stored) return false;
      path = object->second.path;
    }
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat status {};
    if (fd < 0 || fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
      if (fd >= 0) close(fd);
      return false;
    }
    file->size = static_cast<uint64_t>(status.st_size);
    // For example, tv_sec 12 and tv_nsec 5 give 12000000005 nanoseconds.
    file->modifiedAt = int64_t{status.st_mtim.tv_sec} * 1000000000 + status.st_mtim.tv_nsec;
    // Every copy of read shares this descriptor, which is closed when the last copy is destroyed.
    const std::shared_ptr<int> held(new int(fd), [](int* opened) {
      close(*opened);
      delete opened;
    });
    file->read = [held](uint64_t offset, size_t length, char* out) {
      while (length > 0) {
        const ssize_t count = pread(*held, out, length, static_cast<off_t>(offset));
        // An interrupted read is retried; reaching end of file before length bytes returns false,
        // as does any other error.
        if (count < 0 && errno == EINTR) continue;
        if (count <= 0) return false;
        out += count;
        length -= static_cast<size_t>(count);
        offset += static_cast<uint64_t>(count);
      }
      return true;
    };
    return true;
  }

  // The viewer sees the storage only through these calls.
  ViewerStore ViewerStoreOf() {
    // Each callback captures this, so the returned store must not outlive the service's Impl.
    ViewerStore store;
    store.objects = [this] {
      std::vector<StoredObject> stored;
      std::lock_guard<std::mutex> lock(mutex);
      for (const auto& entry : ledger.objects) {
        if (entry.second.state != SlotState::Stored) continue;
        stored.push_back(entry.second);
        // A stored file's own time where there is a file; for an object in the store, when the
        // service learnt of it.
        struct stat status {};
        if (!s3 && stat(entry.second.path.c_str(), &status) == 0) {
          stored.back().storedAt = int64_t{status.st_mtim.tv_sec} * 1000000000 + status.st_mtim.tv_nsec;
        }
      }
      return stored;
    };
    store.assets = [this] {
      std::lock_guard<std::mutex> lock(mutex);
      return ledger.assets;
    };
    store.read = [this](const std::string& fileId, std::string* bytes) {
      std::string path, key;
      {
        std::lock_guard<std::mutex> lock(mutex);
        auto object = ledger.objects.find(fileId);
        if (object == ledger.objects.end() || object->second.state != SlotState::Stored) return false;
        path = object->second.path;
        key = object->second.objectKey;
      }
      // With S3 storage the bytes are the store's: read back with a signed GET, no larger than the
      // viewer reads.
      if (s3) return S3GetObject(*s3, key, kLargestViewedPackage, bytes);
      std::string error;
      return ReadWholeFile(Utf8ToWide(path), bytes, &error);
    };
    // Stored files are read in ranges, so that an entry of a package costs its own bytes only.
    if (!s3) store.open = [this](const std::string& fileId, StoredFile* file) { return OpenStoredFile(fileId, file); };
    return store;
  }

  void Route() {
    RecordingServer& s = *server;
    // The pre-routing handler runs for every request before any route below.
    s.set_pre_routing_handler([this](const Request& req, Response& res) { return ApplyFault(req, res); });
    s.Get("/info/3dsmax.json", [this](const Request&, Response& res) { InfoDocument(res); });
    s.Get("/info/3dsmax_dev.json", [this](const Request&, Response& res) { InfoDocument(res); });
    s.Post("/api/upload/token",
           [this](const Request& req, Response& res) { OpenStorageSlot(req, res, SlotKind::Scene); });
    s.Post("/api/upload/success",
           [this](const Request& req, Response& res) { ConfirmUpload(req, res, SlotKind::Scene); });
    s.Post("/api/asset/file",
           [this](const Request& req, Response& res) { OpenStorageSlot(req, res, SlotKind::AssetFile); });
    s.Post("/api/asset/file/success",
           [this](const Request& req, Response& res) { ConfirmUpload(req, res, SlotKind::AssetFile); });
    s.Post("/api/asset/add", [this](const Request& req, Response& res) { AddAsset(req, res); });
    // The id must be one or more lower-case hex digits; any other path under /storage/ matches no
    // PUT route.
    s.Put("/storage/([0-9a-f]+)",
          [this](const Request& req, Response& res, const httplib::ContentReader& read) { Store(req, res, read); });
    s.Get(kPackagePath, [this](const Request&, Response& res) { Download(res); });
    // Viewer files come from options.viewerFolder, or from DefaultViewerFolder() when that is
    // empty.
    AddViewerRoutes(s, options.viewerFolder.empty() ? DefaultViewerFolder() : options.viewerFolder, ViewerStoreOf());
    // Error answers without a body of their own get a small page, as a web server would send.
    s.set_error_handler(httplib::Server::HandlerWithResponse([](const Request&, Response& res) {
      // An answer that already has a body or a declared length keeps it; only empty error answers
      // get the page.
      if (!res.body.empty() || res.content_length_ != 0) return HandlerResponse::Unhandled;
      res.set_content(ErrorPage(res.status), "text/html");
      return HandlerResponse::Handled;
    }));
  }
};

// Empty tokens are not added to the ledger; when no version is given, ORVANE_VERSION is used.
LocalService::LocalService(LocalServiceOptions options) : impl_(new Impl) {
  impl_->options = std::move(options);
  impl_->version = impl_->options.version.empty() ? ORVANE_VERSION : impl_->options.version;
  for (const std::string& token : impl_->options.tokens) {
    if (!token.empty()) impl_->ledger.tokens.insert(token);
  }
}

LocalService::~LocalService() { Stop(); }

// Fails before opening anything if the service is running, if only one of certificate and key is
// given, or if there is no data folder. Then come folders, S3, secret, TLS, log, server and bind,
// in that order; each failure fills error and returns false.
bool LocalService::Start(std::string* error) {
  Impl& s = *impl_;
  const LocalServiceOptions& o = s.options;
  if (s.server) {
    *error = "the service is already running";
    return false;
  }
  if (o.tlsCertificateFile.empty() != o.tlsKeyFile.empty()) {
    *error = "HTTPS needs both a certificate and a key";
    return false;
  }
  std::error_code failed;
  if (o.dataFolder.empty()) {
    *error = "no data folder given";
    return false;
  }
  std::filesystem::create_directories(s.StorageFolder(), failed);
  if (!failed) std::filesystem::create_directories(s.AssetFolder(), failed);
  if (failed) {
    *error = "cannot create the data folder " + o.dataFolder + ": " + failed.message();
    return false;
  }
  if (o.storage == LocalServiceOptions::Storage::S3) {
    // The store is dropped again if it cannot be opened, so curl_global_init runs only when s3
    // stays set, which is the condition Stop uses to clean up.
    s.s3.reset(new S3Store);
    if (!OpenS3Store(o.s3, s.s3.get(), error)) {
      s.s3.reset();
      return false;
    }
    // Once for the process's life of the service: the store is asked from many threads at once.
    curl_global_init(CURL_GLOBAL_DEFAULT);
  }
  // Without a configured secret RandomSecret() supplies one; an empty result stops Start.
  s.secret = o.signingSecret.empty() ? RandomSecret() : o.signingSecret;
  if (s.secret.empty()) {
    *error = "cannot make a signing secret";
    return false;
  }
  if (!o.tlsCertificateFile.empty()) {
    s.tls = NewServerTlsContext(o.tlsCertificateFile, o.tlsKeyFile, error);
    if (s.tls == nullptr) return false;
  }
  s.log = std::fopen(RequestLogPath().c_str(), "ab");
  if (s.log == nullptr) {
    *error = "cannot open the request log " + RequestLogPath();
    Stop();
    return false;
  }

  // A client that goes away mid-answer must not end the process.
  std::signal(SIGPIPE, SIG_IGN);
  HeadLimits head;
  // headSeconds is converted to milliseconds for the head limit; 10 gives 10000.
  head.milliseconds = o.headSeconds * 1000;
  s.server.reset(new RecordingServer(
      s.tls, [&s](const WireRecord& record) { s.Report(record); }, head));
  // Enough workers that slow clients, each holding one until its bounds end it, leave some free.
  const size_t workers = static_cast<size_t>(std::max(o.workers, 1));
  s.server->new_task_queue = [workers] { return new httplib::ThreadPool(workers); };
  s.server->set_read_timeout(o.idleSeconds, 0);
  // A write-stall bound below 1 second is raised to 1.
  s.server->set_write_timeout(std::max(o.writeStallSeconds, 1), 0);
  // httplib's own payload bound is maxUploadBytes, on top of the checks in RefuseOversized.
  s.server->set_payload_max_length(static_cast<size_t>(o.maxUploadBytes));
  s.Route();
  // Debian's library is compiled with a listen backlog of 5, which drops the connections of a
  // burst of clients. Its socket hook sees the socket before it is bound: kept, so that once
  // bound it listens again with the system's maximum (Linux takes a second listen() as the new
  // backlog, and caps any value at net.core.somaxconn).
  // The library's own options add SO_REUSEPORT, with which a second service binds the same port
  // and the kernel deals the connections out between the two; SO_REUSEADDR alone still lets a
  // restarted service take its port back from connections in TIME_WAIT, and refuses a port that
  // another socket listens on.
  int listening = -1;
  s.server->set_socket_options([&listening](socket_t sock) {
    int yes = 1;
    setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof(yes));
    // The hook records the last socket it saw, which is the one bound below and listened on again
    // with the larger backlog.
    listening = sock;
  });
  // Port 0 binds any free port and keeps the number chosen; a failed bind to a given port gives
  // -1.
  s.port = o.port == 0 ? s.server->bind_to_any_port(o.host) : (s.server->bind_to_port(o.host, o.port) ? o.port : -1);
  if (s.port <= 0 || listening < 0 || ::listen(listening, std::numeric_limits<int>::max()) != 0) {
    *error = o.port != 0 && PortInUse(o.host, o.port) ? "port " + std::to_string(o.port) + " is in use"
                                                       : "cannot listen on " + o.host + ":" + std::to_string(o.port);
    Stop();
    return false;
  }
  // Built from the port actually bound, so with port 0 it names the port chosen.
  s.baseAddress =
      std::string(s.tls != nullptr ? "https" : "http") + "://" + HostForAddress(o.host) + ":" + std::to_string(s.port);
  s.listener = std::thread([&s] { s.server->listen_after_bind(); });
  // stop() only works once the server runs; wait so an early Stop() cannot hang.
  while (!s.server->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return true;
}

// Stops and joins the listener before destroying the server, then frees TLS and closes the log
// once no handler can reach them. A second call finds everything released and does nothing.
void LocalService::Stop() {
  Impl& s = *impl_;
  if (s.server) s.server->stop();
  if (s.listener.joinable()) s.listener.join();
  s.server.reset();
  if (s.tls != nullptr) SSL_CTX_free(s.tls);
  s.tls = nullptr;
  if (s.log != nullptr) std::fclose(s.log);
  s.log = nullptr;
  // Pairs with curl_global_init in Start, which ran only when s3 was set.
  if (s.s3) curl_global_cleanup();
  s.s3.reset();
}

// Empty until Start succeeds; Port is 0 before Start and -1 after a failed bind to a given port.
const std::string& LocalService::BaseAddress() const { return impl_->baseAddress; }
int LocalService::Port() const { return impl_->port; }
std::string LocalService::DataFolder() const { return impl_->options.dataFolder; }
// The request log, requests.jsonl in the data folder, which Start opens for appending.
std::string LocalService::RequestLogPath() const { return impl_->options.dataFolder + "/requests.jsonl"; }

void LocalService::SetVersion(const std::string& version) {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  impl_->version = version;
}

// A path ending in '/' applies to every path beneath it that has no entry of its own; setting the
// same path again replaces its fault.
void LocalService::SetFault(const std::string& path, const ServiceFault& fault) {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  impl_->faults[path] = fault;
}

void LocalService::ClearFaults() {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  impl_->faults.clear();
}

// Copies every slot whatever its state, unlike the viewer's list, which holds only Stored slots.
std::vector<StoredObject> LocalService::Objects() const {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  std::vector<StoredObject> objects;
  for (const auto& entry : impl_->ledger.objects) objects.push_back(entry.second);
  return objects;
}

std::vector<AssetRecord> LocalService::Assets() const {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  return impl_->ledger.assets;
}
