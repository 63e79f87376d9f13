// orvane-service as people start it: its command line, a port that is taken, the warning
// without a token, the request lines it prints, and its stop on SIGTERM or SIGINT with an upload
// still arriving.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "tests/child_process.h"
#include "tests/service_fixture.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

const std::string kService = ORVANE_BIN_DIR "/orvane-service";

std::string FirstLine(const std::string& text) { return text.substr(0, text.find('\n')); }
std::string SecondLine(const std::string& text) {
  const size_t start = text.find('\n');
  return start == std::string::npos ? "" : FirstLine(text.substr(start + 1));
}

// A connection to the service on loopback, written to and read from as slowly as the test likes.
class Connection {
 public:
  explicit Connection(int port) {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connected_ = fd_ >= 0 && connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  }
  ~Connection() { Close(); }
  void Close() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
  }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  bool connected() const { return connected_; }
  bool Send(const std::string& bytes) {
    for (size_t sent = 0; sent < bytes.size();) {
      const ssize_t count = send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
      if (count <= 0) return false;
      sent += static_cast<size_t>(count);
    }
    return true;
  }
  // The answer, up to the server's close or 30 s of silence.
  std::string Read() {
    std::string answer;
    char chunk[4096];
    pollfd ready{fd_, POLLIN, 0};
    while (poll(&ready, 1, 30000) > 0) {
      const ssize_t count = recv(fd_, chunk, sizeof chunk, 0);
      if (count <= 0) break;
      answer.append(chunk, static_cast<size_t>(count));
    }
    return answer;
  }

 private:
  int fd_ = -1;
  bool connected_ = false;
};

std::string Exchange(int port, const std::string& request) {
  Connection connection(port);
  EXPECT_TRUE(connection.connected());
  connection.Send(request);
  return connection.Read();
}

// orvane-service running: its standard output through a pipe (the address is its first line),
// its standard error in a file.
class ServiceProcess {
 public:
  ServiceProcess(const TestFolder& folder, std::vector<std::string> arguments) : errFile_(folder.File("service.err")) {
    arguments.insert(arguments.begin(), kService);
    std::vector<char*> argv;
    for (std::string& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    int pipeEnds[2];
    if (pipe2(pipeEnds, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errFile_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    close(pipeEnds[1]);
    out_ = pipeEnds[0];
    address_ = ReadLine();
    const size_t colon = address_.rfind(':');
    if (colon != std::string::npos) port_ = std::atoi(address_.c_str() + colon + 1);
  }
  ~ServiceProcess() {
    if (pid_ > 0 && status_ < 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (out_ >= 0) close(out_);
  }

  int port() const { return port_; }
  // A line of standard output; empty at its end.
  std::string ReadLine() {
    std::string line;
    char c = 0;
    while (out_ >= 0 && read(out_, &c, 1) == 1 && c != '\n') line += c;
    return line;
  }
  // Sends the signal and waits for the exit; the rest of standard output is kept.
  int Stop(int signal) {
    kill(pid_, signal);
    int status = 0;
    waitpid(pid_, &status, 0);
    status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    for (std::string line = ReadLine(); !line.empty(); line = ReadLine()) rest_ += line + "\n";
    return status_;
  }
  // Whether the listening socket is still open: once the stop begins, new connections are refused.
  bool Listening() const { return Connection(port_).connected(); }
  const std::string& rest() const { return rest_; }
  std::string err() const { return ReadBytes(errFile_); }

 private:
  std::string errFile_;
  pid_t pid_ = -1;
  int out_ = -1;
  int status_ = -1;
  int port_ = 0;
  std::string address_;
  std::string rest_;
};

ProgramRun RunService(const TestFolder& folder, const std::vector<std::string>& arguments) {
  ProgramRequest request;
  request.arguments = {kService};
  request.arguments.insert(request.arguments.end(), arguments.begin(), arguments.end());
  request.scratchFolder = folder.File("");
  request.timeoutSeconds = 30;
  return RunProgram(request);
}

TEST(ServiceProgram, CommandLines) {
  TestFolder folder;
  const std::string missing = folder.File("no-tokens.txt");
  const struct {
    std::vector<std::string> arguments;
    int status;
    std::string firstLine;  // of standard output for help, else of standard error
  } cases[] = {
      {{"--help"}, 0, "The local Orvane service: the online service and its storage, played on this machine."},
      {{"-h"}, 0, "The local Orvane service: the online service and its storage, played on this machine."},
      {{"--colour"}, 2, "orvane-service: The following argument was not expected: --colour"},
      {{"--port"}, 2, "orvane-service: --port: 1 required N missing"},
      {{"--port", "65536"}, 2, "orvane-service: --port: Value 65536 not in range 0 to 65535"},
      {{"--port", "http"}, 2, "orvane-service: --port: Value http not in range 0 to 65535"},
      {{"--storage", "disk"}, 2, "orvane-service: --storage: disk not in {folder,s3}"},
      {{"--log-format", "xml"}, 2, "orvane-service: --log-format: xml not in {text,json}"},
      {{"--max-upload", "0"}, 2, "orvane-service: --max-upload: needs a positive number of bytes, not \"0\""},
      {{"--tls-cert", "a.pem"}, 2, "orvane-service: --tls-cert requires --tls-key"},
      {{"serve"}, 2, "orvane-service: The following argument was not expected: serve"},
      {{"--token-file", missing}, 2, "orvane-service: cannot read the token file " + missing},
  };
  for (const auto& c : cases) {
    const ProgramRun run = RunService(folder, c.arguments);
    const std::string shown = c.status == 0 ? run.out : run.err;
    EXPECT_EQ(run.status, c.status) << c.firstLine;
    EXPECT_EQ(FirstLine(shown), c.firstLine) << shown;
    if (c.status == 0) {
      EXPECT_EQ(run.err, "");
      for (const char* word : {"--port", "--token-file", "--log-format", "ORVANE_SIGNING_SECRET"}) {
        EXPECT_NE(run.out.find(word), std::string::npos) << word;
      }
    } else {
      EXPECT_EQ(run.out, "");
      EXPECT_EQ(SecondLine(run.err), "Try 'orvane-service --help'.") << run.err;
      EXPECT_EQ(run.err.find('\n', run.err.find("--help")) + 1, run.err.size()) << "two lines only: " << run.err;
    }
  }
}

// A port another service listens on is refused rather than shared, so requests never go to a
// leftover service at random.
TEST(ServiceProgram, ATakenPortIsRefused) {
  ServiceFixture first;
  ASSERT_TRUE(first.started);
  const std::string port = std::to_string(first.service->Port());
  const ProgramRun run = RunService(first.folder, {"--port", port, "--data", first.folder.File("second")});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "orvane-service: port " + port + " is in use\n");
  EXPECT_EQ(run.out, "");
  // The first service still answers every request itself.
  for (int i = 0; i < 8; ++i) {
    EXPECT_EQ(FirstLine(Exchange(first.service->Port(), "GET /info/3dsmax.json HTTP/1.1\r\nHost: x\r\nConnection: "
                                                        "close\r\n\r\n")),
              "HTTP/1.1 200 OK\r");
  }
  EXPECT_EQ(first.service->Objects().size(), 0u);
  EXPECT_NE(ReadBytes(first.service->RequestLogPath()).find("/info/3dsmax.json"), std::string::npos);
}

// Without a token the service starts, says at once that it will refuse every upload, and prints
// a short line a request, or the JSON lines with --log-format json.
TEST(ServiceProgram, WarnsWithoutATokenAndLogsEachRequestInTheFormatAsked) {
  const struct {
    std::vector<std::string> format;
    std::string pattern;
  } cases[] = {
      {{}, R"(\d\d:\d\d:\d\d GET /info/3dsmax\.json 200 0 bytes)"},
      {{"--log-format", "text"}, R"(\d\d:\d\d:\d\d GET /info/3dsmax\.json 200 0 bytes)"},
      {{"--log-format", "json"},
       R"(\{"bodySize":0,"headers":\[\["Host","x"\],\["Connection","close"\]\],"method":"GET","path":"/info/3dsmax\.json","status":200\})"},
  };
  for (const auto& c : cases) {
    TestFolder folder;
    std::vector<std::string> arguments = {"--port", "0", "--data", folder.File("data")};
    arguments.insert(arguments.end(), c.format.begin(), c.format.end());
    ServiceProcess service(folder, arguments);
    ASSERT_GT(service.port(), 0) << service.err();
    EXPECT_EQ(service.ReadLine(), "viewer: http://127.0.0.1:" + std::to_string(service.port()) + "/");
    EXPECT_EQ(FirstLine(service.err()),
              "orvane-service: warning: no upload token is set (--token-file FILE): every upload will be refused");
    Exchange(service.port(), "GET /info/3dsmax.json HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
    EXPECT_EQ(service.Stop(SIGTERM), 0);
    EXPECT_TRUE(std::regex_match(FirstLine(service.rest()), std::regex(c.pattern))) << service.rest();
  }
}

// The stop waits for the requests in progress: an upload under way when SIGTERM or SIGINT
// arrives is stored whole once its last bytes come, and one whose client goes away leaves
// nothing behind; either way the log's lines are whole and the service exits 0.
TEST(ServiceProgram, StopsCleanlyWithAnUploadInFlight) {
  const struct {
    int signal;
    bool clientFinishes;
  } cases[] = {{SIGTERM, true}, {SIGINT, true}, {SIGTERM, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(strsignal(c.signal)) + (c.clientFinishes ? ", upload finished" : ", client gone"));
    TestFolder folder;
    const std::string tokens = WriteTestFile(folder, "tokens.txt", std::string(kTestToken) + "\n");
    const std::string data = folder.File("data");
    ServiceProcess service(folder, {"--port", "0", "--data", data, "--token-file", tokens});
    ASSERT_GT(service.port(), 0) << service.err();
    const std::string body = std::string(R"({"uploadToken":")") + kTestToken + R"(","fileName":"scene.zip"})";
    const std::string answer = Exchange(service.port(), "POST /api/upload/token HTTP/1.1\r\nHost: x\r\nContent-Type: "
                                                        "application/json\r\nConnection: close\r\nContent-Length: " +
                                                            std::to_string(body.size()) + "\r\n\r\n" + body);
    const Json::Value slot = ParseJson(answer.substr(answer.find("\r\n\r\n") + 4));
    const std::string signedUrl = slot["signedUrl"].asString();
    ASSERT_FALSE(signedUrl.empty()) << answer;
    const std::string target = signedUrl.substr(signedUrl.find("/storage/"));

    const std::string package(1 << 20, 'p');
    Connection upload(service.port());
    ASSERT_TRUE(upload.connected());
    ASSERT_TRUE(upload.Send("PUT " + target + " HTTP/1.1\r\nHost: x\r\nConnection: close\r\nContent-Length: " +
                            std::to_string(package.size()) + "\r\n\r\n" + package.substr(0, package.size() / 2)));
    std::thread stopper([&] { EXPECT_EQ(service.Stop(c.signal), 0); });
    // The stop has begun once the service no longer takes connections.
    while (service.Listening()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::string put;
    if (c.clientFinishes) {
      upload.Send(package.substr(package.size() / 2));
      put = upload.Read();
    } else {
      upload.Close();
    }
    stopper.join();

    const std::string stored = data + "/storage/" + slot["fileId"].asString();
    for (const auto& entry : fs::directory_iterator(data + "/storage")) {
      EXPECT_EQ(entry.path().extension(), entry.path().filename() == slot["fileId"].asString() ? "" : ".json")
          << entry.path();
    }
    const std::string log = ReadBytes(data + "/requests.jsonl");
    EXPECT_EQ(log.back(), '\n');
    if (c.clientFinishes) {
      EXPECT_EQ(FirstLine(put), "HTTP/1.1 200 OK\r");
      EXPECT_EQ(ReadBytes(stored), package);
      EXPECT_NE(log.find(R"("method":"PUT","path":"/storage/)"), std::string::npos);
    } else {
      EXPECT_FALSE(fs::exists(stored));
      EXPECT_FALSE(fs::exists(stored + ".headers.json"));
    }
    EXPECT_EQ(service.err(), "orvane-service: " + std::string(c.signal == SIGINT ? "SIGINT" : "SIGTERM") +
                                 ": finishing the requests in progress\norvane-service: stopped\n");
  }
}

}  // namespace
