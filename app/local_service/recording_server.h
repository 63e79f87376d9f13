// An httplib server that also sees each request as it came over the wire. httplib keeps headers
// in a case-insensitive sorted map, which loses the order a client sent them in; the request log
// and the stored upload headers need that order, so this server reads the socket itself (plain or
// TLS), keeps the raw head and counts the body bytes, and lets httplib parse and route as usual.
// One request per connection: every answer says "Connection: close".
// Private to the local service: httplib stays out of every public header.
#pragma once

#include <httplib.h>
#include <openssl/ssl.h>

#include <cstdint>
#include <functional>
#include <string>

struct WireRecord {
  std::string head;  // the raw request line and headers, up to the blank line
  bool headComplete = false;
  uint64_t bodyBytes = 0;   // request bytes httplib consumed after the head
  int status = 0;           // the answer's status; 0 while none is sent
  bool dropAnswer = false;  // set by a handler: close the connection without any answer
};

// The record of the request being handled on the calling thread; nullptr outside a request.
// Handlers run on the connection's thread, so they reach their own request's record.
WireRecord* CurrentWireRecord();

// Called once per request, on its connection's thread: just before the answer's status line is
// sent (so whoever reads the answer finds the request already reported), or after the exchange
// with status 0 when no answer went out. Not called for a connection that sent no request line.
using RequestReport = std::function<void(const WireRecord&)>;

// What a request's head may be. A client that trickles its head, or sends one too large, holds a
// worker and memory; past these bounds it gets 408 or 431 and the connection ends. Only the
// request line of such a head is reported.
struct HeadLimits {
  int milliseconds = 10000;  // from the connection's start until the blank line
  size_t maxBytes = 16 * 1024;
  size_t maxLineBytes = 8 * 1024;
  size_t maxLines = 64;  // header lines, the request line not counted
};

class RecordingServer : public httplib::Server {
 public:
  // tls: null for plain HTTP; otherwise a server context that outlives this server.
  RecordingServer(SSL_CTX* tls, RequestReport report, HeadLimits limits = {});

 private:
  bool process_and_close_socket(socket_t sock) override;

  SSL_CTX* tls_;
  RequestReport report_;
  HeadLimits limits_;
};

// A TLS server context with the certificate chain and private key from PEM files;
// nullptr (and *error set) when either cannot be loaded or they do not match.
SSL_CTX* NewServerTlsContext(const std::string& certificateFile, const std::string& keyFile, std::string* error);
