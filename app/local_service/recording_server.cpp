#include "app/local_service/recording_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

thread_local WireRecord* currentRecord = nullptr;

// How long a closing connection keeps reading what the client still sends: a client that is
// mid-upload when refused would otherwise get a reset instead of the answer.
constexpr int kLingerMilliseconds = 1000;
constexpr size_t kReadChunk = 64 * 1024;
// Heads are read in small pieces so that what a refused head leaves in memory stays small.
constexpr size_t kHeadChunk = 4 * 1024;

bool WaitFor(int sock, short events, int milliseconds) {
  pollfd entry{sock, events, 0};
  int ready;
  do {
    ready = poll(&entry, 1, milliseconds);
  } while (ready < 0 && errno == EINTR);
  return ready > 0;
}

void SocketAddress(int sock, bool peer, std::string& ip, int& port) {
  sockaddr_storage address{};
  socklen_t length = sizeof address;
  const int result = peer ? getpeername(sock, reinterpret_cast<sockaddr*>(&address), &length)
                          : getsockname(sock, reinterpret_cast<sockaddr*>(&address), &length);
  if (result != 0) return;
  char text[INET6_ADDRSTRLEN] = {};
  if (address.ss_family == AF_INET) {
    const auto* v4 = reinterpret_cast<const sockaddr_in*>(&address);
    inet_ntop(AF_INET, &v4->sin_addr, text, sizeof text);
    port = ntohs(v4->sin_port);
  } else if (address.ss_family == AF_INET6) {
    const auto* v6 = reinterpret_cast<const sockaddr_in6*>(&address);
    inet_ntop(AF_INET6, &v6->sin6_addr, text, sizeof text);
    port = ntohs(v6->sin6_port);
  }
  ip = text;
}

// A connection's byte stream for httplib: reads in large chunks, records the head and counts
// the body on the way, and reports the request when the answer's status line goes out.
class WireStream final : public httplib::Stream {
 public:
  WireStream(int sock, SSL* ssl, WireRecord& record, const RequestReport& report, int readTimeoutMs, int writeTimeoutMs)
      : sock_(sock),
        ssl_(ssl),
        record_(record),
        report_(report),
        readTimeoutMs_(readTimeoutMs),
        writeTimeoutMs_(writeTimeoutMs),
        buffer_(kReadChunk) {}

  bool Reported() const { return reported_; }

  enum class Head { Complete, TooLarge, TooSlow, Closed };

  // Reads the whole head, within the limits, before httplib sees a byte of it; httplib then reads
  // it from here. A client that stops sending ends at the head's deadline, not a read's.
  Head ReadHead(const HeadLimits& limits) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limits.milliseconds);
    size_t searched = 0;
    for (;;) {
      const size_t blank = head_.find("\r\n\r\n", searched);
      const size_t end = blank == std::string::npos ? head_.size() : blank + 2;
      const size_t headBytes = blank == std::string::npos ? head_.size() : blank + 4;
      if (!LinesWithin(limits, end) || headBytes > limits.maxBytes) return Head::TooLarge;
      if (blank != std::string::npos) return Head::Complete;
      searched = head_.size() < 3 ? 0 : head_.size() - 3;
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      const bool pending = ssl_ != nullptr && SSL_pending(ssl_) > 0;
      if (left.count() <= 0 || (!pending && !WaitFor(sock_, POLLIN, static_cast<int>(left.count())))) {
        return Head::TooSlow;
      }
      std::vector<char> chunk(kHeadChunk);
      const ssize_t count = Receive(chunk.data(), chunk.size());
      if (count <= 0) return Head::Closed;
      head_.append(chunk.data(), static_cast<size_t>(count));
    }
  }

  // The request line of a refused head, cut to the line limit: all that is reported of it.
  std::string RequestLineOnly(const HeadLimits& limits) const {
    std::string line = head_.substr(0, std::min(head_.find("\r\n"), limits.maxLineBytes));
    return line + "\r\n\r\n";
  }

  // Sends a whole answer of our own, without httplib: the head was never handed to it.
  void SendStatus(int status, const char* reason) {
    const std::string text =
        "HTTP/1.1 " + std::to_string(status) + " " + reason + "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
    record_.status = status;
    reported_ = true;
    report_(record_);
    size_t sent = 0;
    while (sent < text.size()) {
      const ssize_t count = Send(text.data() + sent, text.size() - sent);
      if (count <= 0) return;
      sent += static_cast<size_t>(count);
    }
  }

  bool is_readable() const override {
    return headNext_ < head_.size() || begin_ < end_ || (ssl_ != nullptr && SSL_pending(ssl_) > 0) ||
           WaitFor(sock_, POLLIN, readTimeoutMs_);
  }

  bool is_writable() const override { return !record_.dropAnswer && WaitFor(sock_, POLLOUT, writeTimeoutMs_); }

  ssize_t read(char* ptr, size_t size) override {
    if (headNext_ < head_.size()) {
      const size_t count = std::min(size, head_.size() - headNext_);
      std::memcpy(ptr, head_.data() + headNext_, count);
      headNext_ += count;
      Record(ptr, count);
      return static_cast<ssize_t>(count);
    }
    if (begin_ == end_) {
      const ssize_t filled = Fill();
      if (filled <= 0) return filled;
    }
    const size_t count = std::min(size, end_ - begin_);
    std::memcpy(ptr, buffer_.data() + begin_, count);
    begin_ += count;
    Record(ptr, count);
    return static_cast<ssize_t>(count);
  }

  ssize_t write(const char* ptr, size_t size) override {
    if (record_.dropAnswer) return -1;
    ReportAtStatusLine(ptr, size);
    size_t sent = 0;
    while (sent < size) {
      const ssize_t count = Send(ptr + sent, size - sent);
      if (count <= 0) return -1;
      sent += static_cast<size_t>(count);
    }
    return static_cast<ssize_t>(size);
  }

  void get_remote_ip_and_port(std::string& ip, int& port) const override { SocketAddress(sock_, true, ip, port); }
  void get_local_ip_and_port(std::string& ip, int& port) const override { SocketAddress(sock_, false, ip, port); }
  socket_t socket() const override { return sock_; }

 private:
  // Every line of head_ up to end within the length limit, and no more lines than allowed.
  bool LinesWithin(const HeadLimits& limits, size_t end) const {
    size_t lines = 0;
    for (size_t start = 0; start < end;) {
      const size_t lineEnd = head_.find("\r\n", start);
      const size_t length = (lineEnd == std::string::npos || lineEnd > end ? end : lineEnd) - start;
      if (length > limits.maxLineBytes) return false;
      if (lineEnd == std::string::npos || lineEnd >= end) break;
      ++lines;
      start = lineEnd + 2;
    }
    return lines <= limits.maxLines + 1;  // the request line is not a header line
  }

  // 0 at the end of the stream, -1 on an error.
  ssize_t Receive(char* data, size_t size) {
    if (ssl_ != nullptr) {
      const int result = SSL_read(ssl_, data, static_cast<int>(size));
      if (result <= 0) {
        const int reason = SSL_get_error(ssl_, result);
        ERR_clear_error();
        return reason == SSL_ERROR_ZERO_RETURN ? 0 : -1;
      }
      return result;
    }
    ssize_t count;
    do {
      count = recv(sock_, data, size, 0);
    } while (count < 0 && errno == EINTR);
    return count;
  }

  // 0 at the end of the stream, -1 on an error or time-out.
  ssize_t Fill() {
    const bool pending = ssl_ != nullptr && SSL_pending(ssl_) > 0;
    if (!pending && !WaitFor(sock_, POLLIN, readTimeoutMs_)) return -1;
    const ssize_t count = Receive(buffer_.data(), buffer_.size());
    if (count <= 0) return count;
    begin_ = 0;
    end_ = static_cast<size_t>(count);
    return count;
  }

  ssize_t Send(const char* data, size_t size) {
    if (!WaitFor(sock_, POLLOUT, writeTimeoutMs_)) return -1;
    if (ssl_ != nullptr) {
      const int result = SSL_write(ssl_, data, static_cast<int>(std::min<size_t>(size, 1 << 30)));
      if (result <= 0) ERR_clear_error();
      return result;
    }
    ssize_t count;
    do {
      count = send(sock_, data, size, MSG_NOSIGNAL);
    } while (count < 0 && errno == EINTR);
    return count;
  }

  void Record(const char* data, size_t count) {
    if (record_.headComplete) {
      record_.bodyBytes += count;
      return;
    }
    const size_t searchFrom = record_.head.size() < 3 ? 0 : record_.head.size() - 3;
    record_.head.append(data, count);
    const size_t blankLine = record_.head.find("\r\n\r\n", searchFrom);
    if (blankLine == std::string::npos) return;
    record_.headComplete = true;
    record_.bodyBytes += record_.head.size() - (blankLine + 4);
    record_.head.resize(blankLine + 4);
  }

  // httplib writes "HTTP/1.1 NNN ..." at the start of a write; "100 Continue" is not the answer.
  void ReportAtStatusLine(const char* data, size_t size) {
    if (reported_ || size < 12 || std::memcmp(data, "HTTP/1.", 7) != 0) return;
    const int status = std::atoi(std::string(data + 9, 3).c_str());
    if (status == 100) return;
    record_.status = status;
    reported_ = true;
    report_(record_);
  }

  int sock_;
  SSL* ssl_;
  WireRecord& record_;
  const RequestReport& report_;
  int readTimeoutMs_;
  int writeTimeoutMs_;
  std::vector<char> buffer_;
  size_t begin_ = 0;
  size_t end_ = 0;
  std::string head_;  // read by ReadHead, handed to httplib before anything else
  size_t headNext_ = 0;
  bool reported_ = false;
};

void SetSocketTimeouts(int sock, int readTimeoutMs, int writeTimeoutMs) {
  timeval read{readTimeoutMs / 1000, (readTimeoutMs % 1000) * 1000};
  timeval write{writeTimeoutMs / 1000, (writeTimeoutMs % 1000) * 1000};
  setsockopt(sock, SOL_SOCKET, SO_RCVTIMEO, &read, sizeof read);
  setsockopt(sock, SOL_SOCKET, SO_SNDTIMEO, &write, sizeof write);
}

// Half-closes, then reads and drops what the client still sends until it closes too (or a
// second passes), so the answer is not lost to a reset.
void LingeringClose(int sock) {
  shutdown(sock, SHUT_WR);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kLingerMilliseconds);
  std::vector<char> scratch(kReadChunk);
  for (;;) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0 || !WaitFor(sock, POLLIN, static_cast<int>(left.count()))) break;
    if (recv(sock, scratch.data(), scratch.size(), 0) <= 0) break;
  }
  close(sock);
}

int Milliseconds(time_t seconds, time_t microseconds) { return static_cast<int>(seconds * 1000 + microseconds / 1000); }

}  // namespace

WireRecord* CurrentWireRecord() { return currentRecord; }

RecordingServer::RecordingServer(SSL_CTX* tls, RequestReport report, HeadLimits limits)
    : tls_(tls), report_(std::move(report)), limits_(limits) {}

bool RecordingServer::process_and_close_socket(socket_t sock) {
  const int readTimeoutMs = Milliseconds(read_timeout_sec_, read_timeout_usec_);
  const int writeTimeoutMs = Milliseconds(write_timeout_sec_, write_timeout_usec_);
  SetSocketTimeouts(sock, readTimeoutMs, writeTimeoutMs);

  SSL* ssl = nullptr;
  bool connected = true;
  if (tls_ != nullptr) {
    ssl = SSL_new(tls_);
    connected = ssl != nullptr && SSL_set_fd(ssl, sock) == 1 && SSL_accept(ssl) == 1;
    if (!connected) ERR_clear_error();
  }

  bool served = false;
  if (connected) {
    WireRecord record;
    WireStream stream(sock, ssl, record, report_, readTimeoutMs, writeTimeoutMs);
    bool connectionClosed = false;
    const WireStream::Head head = stream.ReadHead(limits_);
    if (head == WireStream::Head::Complete) {
      currentRecord = &record;
      served = process_request(stream, /*close_connection=*/true, connectionClosed, nullptr);
      currentRecord = nullptr;
    } else if (head != WireStream::Head::Closed) {
      record.head = stream.RequestLineOnly(limits_);
      record.headComplete = true;
      if (head == WireStream::Head::TooLarge) {
        stream.SendStatus(431, "Request Header Fields Too Large");
      } else {
        stream.SendStatus(408, "Request Timeout");
      }
    }
    if (!stream.Reported() && !record.head.empty()) report_(record);
    if (ssl != nullptr) {
      SSL_shutdown(ssl);  // our close_notify; the client's is not awaited
      ERR_clear_error();
    }
  }
  if (ssl != nullptr) SSL_free(ssl);
  LingeringClose(sock);
  return served;
}

SSL_CTX* NewServerTlsContext(const std::string& certificateFile, const std::string& keyFile, std::string* error) {
  SSL_CTX* context = SSL_CTX_new(TLS_server_method());
  if (context == nullptr) {
    *error = "cannot make a TLS context";
    return nullptr;
  }
  SSL_CTX_set_min_proto_version(context, TLS1_2_VERSION);
  if (SSL_CTX_use_certificate_chain_file(context, certificateFile.c_str()) != 1) {
    *error = "cannot read the TLS certificate " + certificateFile;
  } else if (SSL_CTX_use_PrivateKey_file(context, keyFile.c_str(), SSL_FILETYPE_PEM) != 1) {
    *error = "cannot read the TLS key " + keyFile;
  } else if (SSL_CTX_check_private_key(context) != 1) {
    *error = "the TLS key does not belong to the certificate";
  } else {
    return context;
  }
  ERR_clear_error();
  SSL_CTX_free(context);
  return nullptr;
}
