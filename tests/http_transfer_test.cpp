// The four transfer helpers against the local service on loopback.
#include "client/http_transfer.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <optional>

#include "tests/service_fixture.h"

namespace {

// A loopback port held for the test. Bound only, it refuses connections; listening, the kernel
// accepts them (the backlog) but nobody ever answers: a peer gone silent.
class LoopbackPort {
 public:
  // Refusing binds without listening, so a connect to the port is refused. Silent also listens
  // with a backlog of 16, so connects complete in the kernel but no byte ever comes back.
  enum class Kind { Refusing, Silent };
  explicit LoopbackPort(Kind kind) {
    sock_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // The zeroed address asks for port 0, so bind picks a free port; getsockname below reads back
    // which one, and no test depends on a fixed port.
    EXPECT_EQ(bind(sock_, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    if (kind == Kind::Silent) {
      EXPECT_EQ(listen(sock_, 16), 0);
    }
    EXPECT_EQ(getsockname(sock_, reinterpret_cast<sockaddr*>(&address), &length), 0);
    // ntohs turns the network-order port into the plain number that Url prints.
    port_ = ntohs(address.sin_port);
  }
  // Closing frees the port, so Url strings taken from this object should only be used while it
  // lives.
  ~LoopbackPort() { close(sock_); }
  std::string Url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }

 private:
  int sock_ = -1;
  int port_ = 0;
};

// Passed to the helpers as the progress callback's data pointer. RecordProgress overwrites the
// four figures on every call, so after a transfer they hold the last values reported.
struct ProgressLog {
  int calls = 0;
  double uploadTotal = 0, uploadNow = 0, downloadTotal = 0, downloadNow = 0;
  int answer = 0;  // what the callback returns: non-zero aborts
};

// The parameters follow the callback's order, downloads before uploads. Returning log.answer lets
// a test abort on the first call by setting answer to 1.
int RecordProgress(void* data, double downloadTotal, double downloadNow, double uploadTotal, double uploadNow) {
  // The data pointer must point to a ProgressLog.
  ProgressLog& log = *static_cast<ProgressLog*>(data);
  ++log.calls;
  log.downloadTotal = downloadTotal;
  log.downloadNow = downloadNow;
  log.uploadTotal = uploadTotal;
  log.uploadNow = uploadNow;
  return log.answer;
}

// The service logs headers as an array of [name, value] arrays; this keeps their order and any
// duplicates, so order checks can be made.
std::vector<std::string> HeaderNames(const Json::Value& pairs) {
  std::vector<std::string> names;
  for (const Json::Value& pair : pairs) names.push_back(pair[0].asString());
  return names;
}

// Returns the first pair whose name matches exactly, case included. The "(absent)" marker makes a
// missing header show plainly in an EXPECT_EQ failure.
std::string HeaderValue(const Json::Value& pairs, const std::string& name) {
  for (const Json::Value& pair : pairs) {
    if (pair[0].asString() == name) return pair[1].asString();
  }
  return "(absent)";
}

// The first slot in the state, copied out of the service.
std::optional<StoredObject> FindObject(const LocalService& service, SlotState state) {
  // The earliest match in Objects() order wins; nullopt when no slot is in the state, which the
  // failure tests use to show nothing was stored.
  for (const StoredObject& object : service.Objects()) {
    if (object.state == state) return object;
  }
  return std::nullopt;
}

// ---- HttpGet and HttpPostJson ----

TEST(HttpGet, AppendsTheAnswerToWhatTheStringHeld) {
  ServiceFixture f;
  // The string is pre-filled so the test shows that the helper appends to it rather than replacing
  // it.
  std::string response = "kept:";
  HttpGet(f.Url("/info/3dsmax.json").c_str(), &response);
  // rfind from position 0 can only match at the start, which makes this a starts-with test.
  ASSERT_EQ(response.rfind("kept:", 0), 0u) << response;
  // substr(5) drops the five characters of "kept:".
  EXPECT_EQ(ParseJson(response.substr(5))["version"], "0.5.5");
}

TEST(HttpPostJson, AppendsTheAnswerAndLabelsTheBodyAsJson) {
  ServiceFixture f;
  std::string response = "kept:";
  HttpPostJson(f.Url("/api/upload/token").c_str(), &response,
               std::string("{\"uploadToken\":\"") + kTestToken + "\"}\n");
  ASSERT_EQ(response.rfind("kept:", 0), 0u) << response;
  EXPECT_TRUE(ParseJson(response.substr(5)).isMember("signedUrl")) << response;
  // The service's record of the request just made, used to check what went on the wire.
  const Json::Value entry = f.LastLogEntry();
  EXPECT_EQ(entry["method"], "POST");
  EXPECT_EQ(HeaderValue(entry["headers"], "Content-Type"), "application/json;charset=utf-8");
}

TEST(HttpPostJson, SendsTheBodyUpToItsFirstNul) {
  ServiceFixture f;
  const std::string json = "{\"uploadToken\":\"nobody\"}";
  std::string response;
  // The length-taking constructor keeps the embedded NUL and the 11 bytes after it; a plain
  // literal would end at the NUL. The expected body size is json.size(), which is 24, so the tail
  // must not be sent.
  HttpPostJson(f.Url("/api/upload/token").c_str(), &response, json + std::string("\0,\"tail\":1}", 11));
  EXPECT_EQ(f.LastLogEntry()["bodySize"].asUInt64(), json.size());
  // The service parsed what it got: the part before the NUL is a whole document.
  const Json::Value answer = ParseJson(response);
  EXPECT_TRUE(answer.isMember("error")) << response;
}

TEST(HttpGet, NullSinkStopsTheTransferWithAWriteError) {
  ServiceFixture f;
  // CaptureStderr must start before the call, and GetCapturedStderr ends the capture after it.
  testing::internal::CaptureStderr();
  // With no string to append to, the expected line is libcurl's message for a write-callback
  // failure.
  HttpGet(f.Url("/info/3dsmax.json").c_str(), nullptr);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "curl_easy_perform() failed: Failed writing received data to disk/application\n");
}

// HTTP error statuses are not transfer failures: nothing is printed, and the error page arrives in
// the response unchanged.
TEST(HttpTransfers, ErrorStatusesAreAnswersLikeAnyOther) {
  ServiceFixture f;
  const std::string page = "<html><body>Service Unavailable</body></html>";
  f.service->SetFault("/info/3dsmax.json", AnswerFault(503, "text/html", page));
  f.service->SetFault("/api/upload/token", AnswerFault(500, "text/html", page));
  // Each lambda runs one helper against its faulted path, so the loop can apply the same checks to
  // both.
  const std::function<void(std::string*)> transfers[] = {
      [&](std::string* r) { HttpGet(f.Url("/info/3dsmax.json").c_str(), r); },
      [&](std::string* r) { HttpPostJson(f.Url("/api/upload/token").c_str(), r, "{}"); },
  };
  for (const auto& transfer : transfers) {
    // A fresh string on each pass, so an append left from the first helper cannot hide in the
    // second comparison.
    std::string response;
    testing::internal::CaptureStderr();
    transfer(&response);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(response, page);
  }
}

// ---- failures of the transfer itself ----

TEST(HttpTransfers, RefusedConnectionIsReportedByEachHelperInItsOwnWay) {
  TestFolder folder;
  LoopbackPort refusing(LoopbackPort::Kind::Refusing);
  const std::string url = refusing.Url("/info/3dsmax.json");
  const std::string stderrLine = "curl_easy_perform() failed: Couldn't connect to server\n";

  // Still "kept" after both failures, which shows that nothing was appended.
  std::string response = "kept";
  testing::internal::CaptureStderr();
  HttpGet(url.c_str(), &response);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), stderrLine);
  EXPECT_EQ(response, "kept");

  testing::internal::CaptureStderr();
  HttpPostJson(url.c_str(), &response, "{}");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), stderrLine);
  EXPECT_EQ(response, "kept");

  const std::string file = WriteTestFile(folder, "upload.bin", "12345");
  testing::internal::CaptureStderr();
  // The upload signals failure with -1 and prints nothing, the download only returns false, and
  // the two string helpers print libcurl's message.
  EXPECT_EQ(HttpPutFile(url.c_str(), file.c_str(), {}, nullptr, NoProgress), -1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");

  EXPECT_FALSE(HttpDownloadFile(url.c_str(), folder.File("package").c_str(), nullptr, NoProgress));
}

// Without a stall limit each of these would wait for ever; with it each fails in its own way.
TEST(HttpTransfers, SilentPeerEndsAfterTheStallLimit) {
  TestFolder folder;
  LoopbackPort silent(LoopbackPort::Kind::Silent);
  // The setting holds only for this scope; its value of 1 keeps each wait short.
  ScopedSetting stall("ORVANE_STALL_TIMEOUT", "1");
  const std::string url = silent.Url("/info/3dsmax.json");
  // Compared as a prefix, so anything the line carries after these words does not matter.
  const std::string stderrStart = "curl_easy_perform() failed: Timeout was reached";

  std::string response;
  testing::internal::CaptureStderr();
  HttpGet(url.c_str(), &response);
  EXPECT_EQ(testing::internal::GetCapturedStderr().rfind(stderrStart, 0), 0u);
  testing::internal::CaptureStderr();
  HttpPostJson(url.c_str(), &response, "{}");
  EXPECT_EQ(testing::internal::GetCapturedStderr().rfind(stderrStart, 0), 0u);
  // Empty after two timed-out requests: neither appended anything.
  EXPECT_EQ(response, "");

  const std::string file = WriteTestFile(folder, "upload.bin", "12345");
  EXPECT_EQ(HttpPutFile(url.c_str(), file.c_str(), {}, nullptr, NoProgress), -1);
  testing::internal::CaptureStderr();  // the download's verbose trace
  EXPECT_FALSE(HttpDownloadFile(url.c_str(), folder.File("package").c_str(), nullptr, NoProgress));
  // Ends the capture and discards the trace; the capture only keeps it out of the test output.
  testing::internal::GetCapturedStderr();
}

TEST(HttpTransfers, ConnectionClosedWithoutAnswerIsAFailure) {
  ServiceFixture f;
  // Each helper's request is accepted and the connection is closed with no answer. The /storage/
  // entry is the one the signed upload address meets, as in the status cases below.
  f.service->SetFault("/info/3dsmax.json", CloseConnectionFault());
  f.service->SetFault("/storage/", CloseConnectionFault());
  f.service->SetFault("/download/3dsmax.plugin", CloseConnectionFault());

  std::string response;
  testing::internal::CaptureStderr();
  HttpGet(f.Url("/info/3dsmax.json").c_str(), &response);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "curl_easy_perform() failed: Server returned nothing (no headers, no data)\n");
  EXPECT_EQ(response, "");
  // The service logs status 0 for a request it closed without answering.
  EXPECT_EQ(f.LastLogEntry()["status"], 0);

  const std::string file = WriteTestFile(f.folder, "upload.bin", PatternBytes(1000));
  EXPECT_EQ(HttpPutFile(f.SignedAddress().c_str(), file.c_str(), {}, nullptr, NoProgress), -1);
  EXPECT_FALSE(HttpDownloadFile(f.Url("/download/3dsmax.plugin").c_str(), f.folder.File("package").c_str(), nullptr,
                                NoProgress));
}

// ---- HttpPutFile ----

TEST(HttpPutFile, StoresTheWholeFileAndReturnsItsSize) {
  ServiceFixture f;
  // 3 MiB plus 17 bytes (3145745), an odd size so the end does not fall on a round boundary.
  const std::string bytes = PatternBytes(3 * 1024 * 1024 + 17);
  const std::string file = WriteTestFile(f.folder, "archive.zip", bytes);
  ProgressLog progress;
  // The stored byte count is returned as an int32_t: 3145745 here, not -1.
  EXPECT_EQ(HttpPutFile(f.SignedAddress().c_str(), file.c_str(), {}, &progress, RecordProgress),
            static_cast<int32_t>(bytes.size()));
  const std::optional<StoredObject> stored = FindObject(*f.service, SlotState::Stored);
  ASSERT_TRUE(stored.has_value());
  const std::string storedBytes = ReadBytes(stored->path);
  EXPECT_EQ(storedBytes.size(), bytes.size());
  // Compared whole rather than with EXPECT_EQ, so a failure prints only the first differing offset
  // from std::mismatch instead of megabytes of data. The sizes were already checked, so the second
  // range cannot be overrun.
  EXPECT_TRUE(storedBytes == bytes) << "first difference at "
                                    << std::mismatch(storedBytes.begin(), storedBytes.end(), bytes.begin()).first -
                                           storedBytes.begin();
  EXPECT_GT(progress.calls, 0);
  // The last call reports the total and the amount sent as equal, so the callback saw the upload
  // finish.
  EXPECT_EQ(progress.uploadTotal, double(bytes.size()));
  EXPECT_EQ(progress.uploadNow, double(bytes.size()));
}

TEST(HttpPutFile, SendsTheCallersHeaderLinesInTheirOrder) {
  ServiceFixture f;
  const std::string file = WriteTestFile(f.folder, "archive.zip", "zip bytes");
  // Not in any sorted order; Accept replaces the line libcurl would write itself.
  const std::vector<std::string> lines = {"x-amz-acl: private", "Content-Type: multipart",
                                          "Access-Control-Allow-Origin: *", "Accept: application/json"};
  // 9 is the length of "zip bytes".
  ASSERT_EQ(HttpPutFile(f.SignedAddress().c_str(), file.c_str(), lines, nullptr, NoProgress), 9);

  const Json::Value headers = f.LastLogEntry()["headers"];
  std::vector<std::string> callerNames;
  // Keeps only the four names the caller gave, so the lines libcurl adds (Host, Content-Length and
  // others) cannot disturb the order check.
  for (const std::string& name : HeaderNames(headers)) {
    if (name == "x-amz-acl" || name == "Content-Type" || name == "Access-Control-Allow-Origin" || name == "Accept") {
      callerNames.push_back(name);
    }
  }
  EXPECT_EQ(callerNames,
            (std::vector<std::string>{"x-amz-acl", "Content-Type", "Access-Control-Allow-Origin", "Accept"}));
  // callerNames held a single Accept, so libcurl's own line was replaced; this checks that the
  // caller's value was kept.
  EXPECT_EQ(HeaderValue(headers, "Accept"), "application/json");
  EXPECT_EQ(HeaderValue(headers, "Content-Length"), "9");
  // The storage keeps the same lines beside the file.
  const std::optional<StoredObject> stored = FindObject(*f.service, SlotState::Stored);
  ASSERT_TRUE(stored.has_value());
  // The stored .headers.json file must equal the logged headers exactly.
  EXPECT_EQ(ParseJson(ReadBytes(stored->path + ".headers.json")), headers);
}

TEST(HttpPutFile, EmptyFileIsSentWithZeroLengthAndReturnsZero) {
  ServiceFixture f;
  const std::string file = WriteTestFile(f.folder, "empty.zip", "");
  // An empty file is a success, returning 0 rather than -1.
  EXPECT_EQ(HttpPutFile(f.SignedAddress().c_str(), file.c_str(), {}, nullptr, NoProgress), 0);
  EXPECT_EQ(HeaderValue(f.LastLogEntry()["headers"], "Content-Length"), "0");
  const std::optional<StoredObject> stored = FindObject(*f.service, SlotState::Stored);
  ASSERT_TRUE(stored.has_value());
  EXPECT_EQ(stored->size, 0);
}

// A storage that refuses the object has not stored it: the upload must not go on to say so.
TEST(HttpPutFile, StatusOutside2xxIsAFailure) {
  struct Case {
    const char* name;
    bool tamper;      // alter the signature: the storage itself answers 403
    int faultStatus;  // else a fixed answer with this status
  };
  // Three ways a PUT can be refused after it was sent: 403 from a tampered signature, and 500 or
  // 307 from an injected answer. A 3xx counts as no success either.
  const Case cases[] = {{"signature refused", true, 0}, {"server error", false, 500}, {"redirect", false, 307}};
  for (const Case& c : cases) {
    // A fresh fixture per case, so a fault or a stored object from one case cannot reach the next.
    ServiceFixture f;
    const std::string file = WriteTestFile(f.folder, "archive.zip", PatternBytes(5000));
    std::string address = f.SignedAddress();
    if (c.tamper) {
      // Turns a final '0' into '1' and any other final character into '0', so the address always
      // differs from the signed one.
      address.back() = address.back() == '0' ? '1' : '0';
    } else {
      f.service->SetFault("/storage/", AnswerFault(c.faultStatus, "text/html", "<html>no</html>"));
    }
    EXPECT_EQ(HttpPutFile(address.c_str(), file.c_str(), {}, nullptr, NoProgress), -1) << c.name;
    EXPECT_EQ(f.LastLogEntry()["status"], c.tamper ? 403 : c.faultStatus) << c.name;
    EXPECT_FALSE(FindObject(*f.service, SlotState::Stored).has_value()) << c.name;
  }
}

TEST(HttpPutFile, UnreadableFileReturnsMinusOneWithoutARequest) {
  ServiceFixture f;
  const std::string address = f.SignedAddress();
  // Counted after SignedAddress, so only requests made by the uploads themselves would change the
  // count.
  const size_t requestsBefore = f.LogLines().size();
  const std::string paths[] = {f.folder.File("missing.zip"), f.folder.File("")};  // nothing there; a folder
  for (const std::string& path : paths) {
    testing::internal::CaptureStderr();
    EXPECT_EQ(HttpPutFile(address.c_str(), path.c_str(), {}, nullptr, NoProgress), -1) << path;
    // The upload fails silently, with no request and no message.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  }
  EXPECT_EQ(f.LogLines().size(), requestsBefore);
}

TEST(HttpPutFile, ProgressCallbackCanStopTheUpload) {
  ServiceFixture f;
  const std::string file = WriteTestFile(f.folder, "archive.zip", PatternBytes(1024 * 1024));
  ProgressLog progress;
  // Any non-zero answer aborts the transfer, here on the first call.
  progress.answer = 1;
  EXPECT_EQ(HttpPutFile(f.SignedAddress().c_str(), file.c_str(), {}, &progress, RecordProgress), -1);
  // Exactly one call: the abort takes effect at once.
  EXPECT_EQ(progress.calls, 1);
  EXPECT_FALSE(FindObject(*f.service, SlotState::Stored).has_value());
}

// ---- HttpDownloadFile ----

TEST(HttpDownloadFile, StoresTheAnswerInTheFile) {
  TestFolder packageFolder;
  const std::string bytes = PatternBytes(2 * 1024 * 1024 + 5);
  LocalServiceOptions options;
  options.pluginFile = WriteTestFile(packageFolder, "3dsmax.plugin", bytes);
  ServiceFixture f(options);
  // Pre-filled, so the test shows that the download replaces what the target held.
  const std::string target = WriteTestFile(f.folder, "downloaded", "older and longer content than nothing");
  ProgressLog progress;
  EXPECT_TRUE(HttpDownloadFile(f.Url("/download/3dsmax.plugin").c_str(), target.c_str(), &progress, RecordProgress));
  EXPECT_TRUE(ReadBytes(target) == bytes);
  // This time the download figures are checked; they end at the package size.
  EXPECT_EQ(progress.downloadTotal, double(bytes.size()));
  EXPECT_EQ(progress.downloadNow, double(bytes.size()));
}

// An error page is never a package: the update must not unpack it.
TEST(HttpDownloadFile, StatusOutside2xxIsAFailure) {
  TestFolder packageFolder;
  LocalServiceOptions options;
  options.pluginFile = WriteTestFile(packageFolder, "3dsmax.plugin", PatternBytes(4096));
  const int statuses[] = {404, 500};
  for (int status : statuses) {
    ServiceFixture f(status == 404 ? LocalServiceOptions{} : options);  // no package configured: 404
    // For 500 the package exists, so the failure comes from the injected status and not from a
    // missing file.
    if (status != 404) f.service->SetFault("/download/3dsmax.plugin", AnswerFault(status, "text/html", "<html/>"));
    const std::string target = f.folder.File("3dsmax.plugin");
    testing::internal::CaptureStderr();  // the download's verbose trace
    EXPECT_FALSE(HttpDownloadFile(f.Url("/download/3dsmax.plugin").c_str(), target.c_str(), nullptr, NoProgress))
        << status;
    testing::internal::GetCapturedStderr();
    // The request went out and was answered, so the failure comes from the status and not from the
    // transfer.
    EXPECT_EQ(f.LastLogEntry()["status"], status);
  }
}

TEST(HttpDownloadFile, TargetInAMissingFolderFailsWithoutARequest) {
  ServiceFixture f;
  const size_t requestsBefore = f.LogLines().size();
  // The target cannot be opened, so the helper gives up before sending; the log count below stays
  // the same.
  EXPECT_FALSE(HttpDownloadFile(f.Url("/info/3dsmax.json").c_str(), f.folder.File("no/such/folder/file").c_str(),
                                nullptr, NoProgress));
  EXPECT_EQ(f.LogLines().size(), requestsBefore);
}

TEST(HttpDownloadFile, ProgressCallbackCanStopTheDownload) {
  TestFolder packageFolder;
  LocalServiceOptions options;
  // 4 MiB, so the abort on the first callback comes well before the end.
  options.pluginFile = WriteTestFile(packageFolder, "3dsmax.plugin", PatternBytes(4 * 1024 * 1024));
  ServiceFixture f(options);
  ProgressLog progress;
  progress.answer = 1;
  EXPECT_FALSE(HttpDownloadFile(f.Url("/download/3dsmax.plugin").c_str(), f.folder.File("package").c_str(), &progress,
                                RecordProgress));
  EXPECT_TRUE(f.folder.Exists("package"));  // the partly written file stays
}

}  // namespace
