// The local service against abusive clients, on loopback with raw sockets: slow heads, idle
// connections, oversized heads and bodies, altered expiry texts, secrets hidden in header names
// or percent-encoded paths, and a burst of clients at once.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/local_service/local_service.h"
#include "app/local_service/storage_signature.h"
#include "tests/service_fixture.h"

namespace {

using Clock = std::chrono::steady_clock;

double SecondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// One client connection that writes what it is told, as slowly as it likes.
class RawClient {
 public:
  explicit RawClient(int port) {
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connected_ = fd_ >= 0 && connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  }
  ~RawClient() {
    if (fd_ >= 0) close(fd_);
  }
  RawClient(const RawClient&) = delete;
  RawClient& operator=(const RawClient&) = delete;

  bool connected() const { return connected_; }

  bool Send(const std::string& bytes) {
    size_t sent = 0;
    while (sent < bytes.size()) {
      const ssize_t count = send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
      if (count <= 0) return false;
      sent += static_cast<size_t>(count);
    }
    return true;
  }

  // Everything the server sends until it closes the connection, or until the time runs out.
  std::string ReadUntilClosed(double seconds) {
    std::string answer;
    const auto deadline = Clock::now() + std::chrono::duration<double>(seconds);
    char chunk[4096];
    for (;;) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      pollfd ready{fd_, POLLIN, 0};
      if (left <= 0 || poll(&ready, 1, static_cast<int>(left)) <= 0) {
        closedByServer_ = false;
        return answer;
      }
      const ssize_t count = recv(fd_, chunk, sizeof chunk, 0);
      if (count <= 0) {
        closedByServer_ = true;
        return answer;
      }
      answer.append(chunk, static_cast<size_t>(count));
    }
  }
  bool closedByServer() const { return closedByServer_; }

 private:
  int fd_ = -1;
  bool connected_ = false;
  bool closedByServer_ = false;
};

std::string StatusLine(const std::string& answer) { return answer.substr(0, answer.find("\r\n")); }

std::string Exchange(int port, const std::string& request, double seconds = 5) {
  RawClient client(port);
  EXPECT_TRUE(client.connected());
  client.Send(request);
  return client.ReadUntilClosed(seconds);
}

// A handful of clients trickling their heads hold a worker each; the rest are still served at
// once, and each slow head ends at its deadline with 408.
TEST(ServiceAbuse, SlowClientsNeitherStarveOthersNorStayForEver) {
  LocalServiceOptions options;
  options.headSeconds = 3;
  options.idleSeconds = 1;
  ServiceFixture f(options);
  ASSERT_TRUE(f.started);
  const int port = f.service->Port();

  std::vector<std::unique_ptr<RawClient>> slow;
  for (int i = 0; i < 32; ++i) {
    slow.push_back(std::make_unique<RawClient>(port));
    ASSERT_TRUE(slow.back()->connected());
    slow.back()->Send("GET /info/3dsmax.json HTTP/1.1\r\nHost: 127.0.0.1\r\n");
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(200));  // every slow one holds a worker now

  const auto start = Clock::now();
  std::string document;
  HttpGet(f.Url("/info/3dsmax.json").c_str(), &document);
  EXPECT_LT(SecondsSince(start), 1.0);
  EXPECT_EQ(ParseJson(document)["version"], "0.5.5");

  // One more line every half second does not keep a head open past its deadline.
  const auto trickleStart = Clock::now();
  RawClient trickler(port);
  trickler.Send("GET /info/3dsmax.json HTTP/1.1\r\n");
  std::string answer;
  for (int line = 0; line < 20 && !trickler.closedByServer(); ++line) {
    trickler.Send("X-Line: " + std::to_string(line) + "\r\n");
    answer += trickler.ReadUntilClosed(0.5);
  }
  EXPECT_TRUE(trickler.closedByServer());
  EXPECT_EQ(StatusLine(answer), "HTTP/1.1 408 Request Timeout");
  EXPECT_LT(SecondsSince(trickleStart), 6.0);
  for (auto& client : slow) {
    EXPECT_EQ(StatusLine(client->ReadUntilClosed(5)), "HTTP/1.1 408 Request Timeout");
  }

  // A client that stops sending its body is let go after the idle time.
  const auto idleStart = Clock::now();
  RawClient idle(port);
  idle.Send("POST /api/upload/token HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 100\r\n\r\n{\"upload");
  idle.ReadUntilClosed(5);
  EXPECT_TRUE(idle.closedByServer());
  EXPECT_LT(SecondsSince(idleStart), 4.0);
}

TEST(ServiceAbuse, OversizedRequestsAreRefusedWithoutBeingReadOrLoggedWhole) {
  LocalServiceOptions options;
  options.maxUploadBytes = 1000;
  ServiceFixture f(options);
  ASSERT_TRUE(f.started);
  const std::string signedUrl = f.SignedAddress();
  const std::string target = signedUrl.substr(signedUrl.find("/storage/"));
  const std::string filler(300, 'q');
  std::string manyLines;
  for (int i = 0; i < 70; ++i) manyLines += "Accept: " + filler + "\r\n";
  std::string bigHead;
  for (int i = 0; i < 3; ++i) bigHead += "Accept: " + std::string(7000, 'q') + "\r\n";
  const std::string chunkedBody = "7d0\r\n" + std::string(2000, 'q') + "\r\n0\r\n\r\n";
  const struct {
    const char* name;
    std::string request;
    const char* status;
  } cases[] = {
      {"a header line past 8 KiB", "GET /info/3dsmax.json HTTP/1.1\r\nAccept: " + std::string(9000, 'q') + "\r\n\r\n",
       "HTTP/1.1 431 Request Header Fields Too Large"},
      {"a request line past 8 KiB", "GET /info/" + std::string(9000, 'q') + " HTTP/1.1\r\n\r\n",
       "HTTP/1.1 431 Request Header Fields Too Large"},
      {"70 header lines", "GET /info/3dsmax.json HTTP/1.1\r\n" + manyLines + "\r\n",
       "HTTP/1.1 431 Request Header Fields Too Large"},
      {"a head past 16 KiB", "GET /info/3dsmax.json HTTP/1.1\r\n" + bigHead + "\r\n",
       "HTTP/1.1 431 Request Header Fields Too Large"},
      {"a JSON body past its bound, stated",
       "POST /api/upload/token HTTP/1.1\r\nHost: x\r\nContent-Length: 1048576\r\n\r\n{\"uploadToken\":\"" + filler,
       "HTTP/1.1 413 Payload Too Large"},
      {"a JSON body of no stated length",
       "POST /api/upload/success HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n" + chunkedBody,
       "HTTP/1.1 413 Payload Too Large"},
      {"an upload past the maximum, stated",
       "PUT " + target + " HTTP/1.1\r\nHost: x\r\nContent-Length: 1001\r\n\r\n" + std::string(1001, 'q'),
       "HTTP/1.1 413 Payload Too Large"},
      {"an upload past the maximum, chunked",
       "PUT " + target + " HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n" + chunkedBody,
       "HTTP/1.1 413 Payload Too Large"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string answer = Exchange(f.service->Port(), c.request);
    EXPECT_EQ(StatusLine(answer), c.status);
    EXPECT_EQ(f.LastLogEntry()["status"].asInt(), std::atoi(c.status + 9));
  }
  EXPECT_EQ(f.service->Objects().size(), 1u);
  EXPECT_EQ(f.service->Objects()[0].state, SlotState::Issued);  // nothing stored, the slot still good
  for (const std::string& line : f.LogLines()) {
    EXPECT_LT(line.size(), 2048u) << line.substr(0, 200);
    EXPECT_EQ(line.find(std::string(600, 'q')), std::string::npos);
  }
}

// The signature covers the expiry's text as the service wrote it; the same number written
// otherwise, or a second expiry or signature beside the signed ones, is another address.
TEST(ServiceAbuse, StorageAddressIsCheckedOnItsExactText) {
  ServiceFixture f;
  ASSERT_TRUE(f.started);
  const std::string file = WriteTestFile(f.folder, "archive.zip", "zip bytes");
  const std::string signedUrl = f.SignedAddress();
  const size_t expiresAt = signedUrl.find("expires=") + 8;
  const std::string expires = signedUrl.substr(expiresAt, signedUrl.find('&') - expiresAt);
  const std::string base = signedUrl.substr(0, signedUrl.find('?'));
  const std::string signature = signedUrl.substr(signedUrl.find("signature=") + 10);
  const std::string refused[] = {
      base + "?expires=0" + expires + "&signature=" + signature,
      base + "?expires=00" + expires + "&signature=" + signature,
      base + "?expires=" + expires + "&expires=" + expires + "&signature=" + signature,
      base + "?expires=" + expires + "&signature=" + signature + "&signature=" + signature,
      base + "?expires=" + expires + "&expires=9" + expires + "&signature=" + signature,
  };
  for (const std::string& address : refused) {
    HttpPutFile(address.c_str(), file.c_str(), {"Content-Type: multipart"}, nullptr, NoProgress);
    EXPECT_EQ(f.LastLogEntry()["status"], 403) << address;
  }
  EXPECT_EQ(HttpPutFile(signedUrl.c_str(), file.c_str(), {"Content-Type: multipart"}, nullptr, NoProgress), 9);
  EXPECT_EQ(f.LastLogEntry()["status"], 200);
}

// A token sent where no token belongs (as a header name, as any header's value, percent-encoded
// in the path, once or twice) reaches neither the log nor the output.
TEST(ServiceAbuse, TokensInHeaderNamesMethodsOrEncodedPathsNeverReachTheLog) {
  std::vector<std::string> output;
  std::mutex outputMutex;
  LocalServiceOptions options;
  options.onRequest = [&](const std::string& line) {
    std::lock_guard<std::mutex> lock(outputMutex);
    output.push_back(line);
  };
  ServiceFixture f(options);
  ASSERT_TRUE(f.started);
  const int port = f.service->Port();
  const std::string token = kTestToken;
  std::string encoded, twice;
  for (char c : token) {
    char hex[4];
    std::snprintf(hex, sizeof hex, "%%%02X", static_cast<unsigned char>(c));
    encoded += hex;
    twice += "%25" + std::string(hex + 1);
  }
  Exchange(port, "GET /info/3dsmax.json HTTP/1.1\r\nHost: x\r\n" + token + ": 1\r\nX-Note: " + token + "\r\n\r\n");
  Exchange(port, "GET /info/" + encoded + " HTTP/1.1\r\nHost: x\r\n\r\n");
  Exchange(port, "GET /info/" + twice + " HTTP/1.1\r\nHost: x\r\n\r\n");
  Exchange(port, "GET /info/x" + encoded.substr(0, 9) + token.substr(3) + " HTTP/1.1\r\nHost: x\r\n\r\n");
  Exchange(port, token + " /info/3dsmax.json HTTP/1.1\r\nHost: x\r\n\r\n");

  const std::vector<std::string> lines = f.LogLines();
  ASSERT_EQ(lines.size(), 5u);
  {
    std::lock_guard<std::mutex> lock(outputMutex);
    EXPECT_EQ(output, lines);
  }
  for (const std::string& line : lines) {
    EXPECT_EQ(line.find(token), std::string::npos) << line;
    EXPECT_EQ(line.find(encoded), std::string::npos) << line;
    EXPECT_EQ(line.find(twice), std::string::npos) << line;
  }
  const Json::Value first = ParseJson(lines[0]);
  EXPECT_EQ(first["headers"][1], ParseJson(R"(["[other]", "[redacted]"])"));
  EXPECT_EQ(first["headers"][2], ParseJson(R"(["[other]", "[redacted]"])"));
  EXPECT_EQ(ParseJson(lines[1])["path"], "/info/[redacted]");
  EXPECT_EQ(ParseJson(lines[2])["path"], "/info/[redacted]");
  EXPECT_EQ(ParseJson(lines[3])["path"], "/info/x[redacted]");
  EXPECT_EQ(ParseJson(lines[4])["method"], "other");
  EXPECT_EQ(ParseJson(lines[0])["method"], "GET");
}

// Connections the system dropped because a listening socket's queue was full (TcpExt
// ListenOverflows); -1 where the counter cannot be read.
int64_t ListenOverflows() {
  std::ifstream netstat("/proc/net/netstat");
  std::string names, values;
  while (std::getline(netstat, names) && std::getline(netstat, values)) {
    if (names.rfind("TcpExt:", 0) != 0) continue;
    std::istringstream nameWords(names), valueWords(values);
    std::string name, value;
    while (nameWords >> name && valueWords >> value) {
      if (name == "ListenOverflows") return std::stoll(value);
    }
  }
  return -1;
}

// Three hundred clients at once, as a classroom publishing together: every connection is taken
// and every upload lands whole.
TEST(ServiceAbuse, ABurstOfThreeHundredUploadsAllLand) {
  ServiceFixture f;
  constexpr int kClients = 300;
  std::vector<std::string> addresses, files;
  std::map<std::string, std::string> sentById;
  for (int i = 0; i < kClients; ++i) {
    const Json::Value slot = f.StorageSlot("burst" + std::to_string(i) + ".m3d");
    addresses.push_back(slot["signedUrl"].asString());
    std::string bytes = PatternBytes(16 * 1024 + static_cast<size_t>(i));
    bytes[0] = static_cast<char>(i);
    files.push_back(WriteTestFile(f.folder, "burst" + std::to_string(i), bytes));
    sentById[slot["fileId"].asString()] = bytes;
  }
  std::promise<void> go;
  std::shared_future<void> start = go.get_future().share();
  std::vector<int32_t> sent(kClients, -1);
  std::vector<std::thread> clients;
  for (int i = 0; i < kClients; ++i) {
    clients.emplace_back([&, i] {
      start.wait();
      sent[i] = PutToStorage(addresses[i], files[i]);
    });
  }
  const int64_t overflowsBefore = ListenOverflows();
  go.set_value();
  for (std::thread& client : clients) client.join();
  // A dropped connection is retried by the client's system a second or more later, so the
  // uploads would still land: the queue's own count shows the drop.
  if (overflowsBefore >= 0) {
    EXPECT_EQ(ListenOverflows(), overflowsBefore) << "connections dropped by a full queue";
  }
  for (int i = 0; i < kClients; ++i) EXPECT_EQ(sent[i], 16 * 1024 + i) << "client " << i;

  int whole = 0;
  for (const StoredObject& object : f.service->Objects()) {
    auto expected = sentById.find(object.fileId);
    if (expected == sentById.end()) continue;
    EXPECT_EQ(object.state, SlotState::Stored) << object.fileName;
    std::ifstream in(object.path, std::ios::binary);
    const std::string stored((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_TRUE(stored == expected->second) << object.fileName;
    whole += stored == expected->second;
  }
  EXPECT_EQ(whole, kClients);
}

}  // namespace
