// Scene exports published to the local service, end to end, and every way the upload can end.
#include <gtest/gtest.h>

#include <filesystem>

#include "base/text.h"
#include "client/scene_upload.h"
#include "core/core_resources.h"
#include "core/orvane_core.h"
#include "core/user_messages.h"
#include "examples/example_scene.h"
#include "host/scene/scene_builder.h"
#include "host/window/user_input.h"
#include "sdk/message_box.h"
#include "tests/service_fixture.h"
#include "tests/small_folder.h"

namespace {

// One export of the example scene against the local service, as the export dialog runs it.
struct UploadFixture {
  // The service is declared first, so it is built before infoServer reads its address and
  // destroyed after everything that uses it.
  ServiceFixture service;
  // Points the info-server setting at the local service for the fixture's lifetime, so the export
  // fetches its information document there.
  ScopedSetting infoServer{"ORVANE_INFO_SERVER", service.service->BaseAddress().c_str()};
  Interface host;

  // Clears earlier message boxes so that OnlyMessage sees only this export's. The destructor
  // unsets the core interface so that later tests do not reach a destroyed host.
  UploadFixture() {
    SetCOREInterface(&host);
    ClearShownMessageBoxes();
    BuildExampleScene(host);
  }
  ~UploadFixture() { SetCOREInterface(nullptr); }

  // The develop flag goes both to the core's constructor and to the export call, as the dialog
  // would pass it.
  void Export(const std::wstring& token = Utf8ToWide(kTestToken), bool develop = false) {
    OrvaneCore core(develop);
    core.ExportSceneAndTell(token, L"Example Studio.m3d", develop);
  }

  std::vector<std::string> Requests() const { return service.RequestKinds(); }

  // Returns "caption: text" so one comparison checks both parts. It returns "(none)" when nothing
  // was shown, so the comparison fails readably instead of indexing an empty list.
  std::wstring OnlyMessage() const {
    const auto& boxes = ShownMessageBoxes();
    EXPECT_EQ(boxes.size(), 1u);
    if (boxes.empty()) return L"(none)";
    EXPECT_EQ(boxes[0].owner, nullptr);
    EXPECT_EQ(boxes[0].type, MB_OK);
    return boxes[0].caption + L": " + boxes[0].text;
  }
};

// The requests of a successful upload, in order: the information document, the token exchange, the
// storage PUT and the success notification. The failure cases compare against prefixes of this
// list.
const std::vector<std::string> kAllFour = {"GET /info/3dsmax.json", "POST /api/upload/token", "PUT /storage/",
                                           "POST /api/upload/success"};

TEST(SceneUpload, PublishesTheArchiveInFourExchanges) {
  UploadFixture f;
  f.Export();
  EXPECT_EQ(f.OnlyMessage(), L"Success: Upload succeed!");
  EXPECT_EQ(f.Requests(), kAllFour);

  std::vector<StoredObject> objects = f.service.service->Objects();
  ASSERT_EQ(objects.size(), 1u);
  // The announced name is the exported file name with ".max" inserted before ".m3d", and the
  // stored bytes must equal the archive the export left in the service folder.
  EXPECT_EQ(objects[0].fileName, "Example Studio.max.m3d");
  EXPECT_EQ(objects[0].contentType, "multipart");
  EXPECT_TRUE(objects[0].confirmed);
  std::string archive = ReadBytes(f.service.folder.File("Example Studio.m3d"));
  ASSERT_FALSE(archive.empty());
  EXPECT_EQ(ReadBytes(objects[0].path), archive);

  // The storage saw exactly our three header lines, in our order.
  Json::Value headers = ParseJson(ReadBytes(objects[0].path + ".headers.json"));
  std::vector<std::string> ours;
  for (const Json::Value& header : headers) {
    std::string name = header[0].asString();
    // Only these three names are checked, so any other headers the transport adds do not affect
    // the result.
    if (name == "Content-Type" || name == "Access-Control-Allow-Origin" || name == "x-amz-acl") {
      ours.push_back(name + ": " + header[1].asString());
    }
  }
  EXPECT_EQ(ours, (std::vector<std::string>{"Content-Type: multipart", "Access-Control-Allow-Origin: *",
                                            "x-amz-acl: private"}));
}

TEST(SceneUpload, RequestBodiesAreCompactWithMembersInByteOrder) {
  // Bodies are compact JSON with keys in byte order and a trailing newline. UTF-8 passes through
  // as raw bytes, while quotes are escaped.
  EXPECT_EQ(TokenExchangeBody("h\xc3\xa9 \"q\".max.m3d", 1234, "tok"),
            "{\"fileContentType\":\"multipart\",\"fileName\":\"h\xc3\xa9 \\\"q\\\".max.m3d\",\"fileSize\":1234,"
            "\"uploadToken\":\"tok\"}\n");
  // An empty upload token is still sent, as "".
  EXPECT_EQ(UploadNotificationBody("f-1", 99, ""),
            "{\"fileContentType\":\"multipart\",\"fileId\":\"f-1\",\"fileSpace\":99,\"uploadToken\":\"\"}\n");
}

// An information document that sends the token to the given addresses.
std::string DocumentWithAddresses(const std::string& tokenAccessUrl, const std::string& tokenUploadSuccessUrl) {
  Json::Value document;
  // "0.5.5" does not raise the newer-version warning that "0.5.6" does, so only the two addresses
  // decide the outcome.
  document["version"] = "0.5.5";
  document["plugin"] = "http://127.0.0.1:9/plugin";
  document["tokenAccessUrl"] = tokenAccessUrl;
  document["tokenUploadSuccessUrl"] = tokenUploadSuccessUrl;
  return CompactJsonText(document);
}

struct FailureCase {
  const char* label;
  std::function<void(LocalService&)> arrange;
  const wchar_t* message;
  std::vector<std::string> requests;
};

TEST(SceneUpload, EachFailureEndsInItsOwnMessage) {
  const std::vector<std::string> first = {kAllFour[0]};
  const std::vector<std::string> two = {kAllFour[0], kAllFour[1]};
  const std::vector<std::string> three = {kAllFour[0], kAllFour[1], kAllFour[2]};
  // Builds an arrange function that installs one fault at one path. Path and fault are captured by
  // value because the returned lambda outlives this call.
  auto fault = [](const char* path, ServiceFault f) { return [=](LocalService& s) { s.SetFault(path, f); }; };
  // The version check compares text: "0.5.10" sorts below "0.5.5" byte by byte, so it is not taken
  // as newer and the upload succeeds. A refusal of the token with 503 reads as a connection
  // failure, and only 403 reads as an invalid token. A non-local plain-HTTP address, even the
  // notification one, stops the export after the document alone. A bare JSON number counts as a
  // successful notification.
  const FailureCase cases[] = {
      {"document is an HTML page", fault("/info/3dsmax.json", AnswerFault(200, "text/html", "<html>down</html>")),
       L"Error: Can't initialize uploading protocol!", first},
      {"document is not an object", fault("/info/3dsmax.json", AnswerFault(200, "application/json", "[1, 2]")),
       L"Error: Can't initialize uploading protocol!", first},
      {"document without addresses",
       fault("/info/3dsmax.json", AnswerFault(200, "application/json", "{\"version\": \"0.5.5\"}")),
       L"Error: Can't initialize uploading protocol!", first},
      {"newer version", [](LocalService& s) { s.SetVersion("0.5.6"); },
       L"Warning: A new version found! Please upgrade before export!", first},
      {"older by bytes, newer by numbers", [](LocalService& s) { s.SetVersion("0.5.10"); }, L"Success: Upload succeed!",
       kAllFour},
      {"token answer not JSON", fault("/api/upload/token", AnswerFault(502, "text/html", "<html>bad gateway</html>")),
       L"Error: Can't connect to upload server!", two},
      {"store down: a JSON refusal with 503",
       fault("/api/upload/token", AnswerFault(503, "application/json", "{\"error\": \"the store is unavailable\"}")),
       L"Error: Can't connect to upload server!", two},
      {"token refused with 403 and JSON",
       fault("/api/upload/token", AnswerFault(403, "application/json", "{\"error\": \"unknown token\"}")),
       L"Error: Invalid token!", two},
      {"null signed address",
       fault("/api/upload/token", AnswerFault(200, "application/json", "{\"fileId\":\"x\",\"signedUrl\":null}")),
       L"Error: Invalid token!", two},
      {"signed address not text",
       fault("/api/upload/token", AnswerFault(200, "application/json", "{\"fileId\":\"x\",\"signedUrl\":7}")),
       L"Error: Invalid token!", two},
      {"storage closes the connection", fault("/storage/", CloseConnectionFault()), L"Error: Can't upload to server!",
       three},
      {"storage refuses with 403", fault("/storage/", AnswerFault(403, "application/xml", "<Error/>")),
       L"Error: Can't upload to server!", three},
      {"storage fails with 500", fault("/storage/", AnswerFault(500, "text/html", "<html>oops</html>")),
       L"Error: Can't upload to server!", three},
      {"token exchange over plain HTTP elsewhere",
       fault("/info/3dsmax.json",
             AnswerFault(200, "application/json",
                         DocumentWithAddresses("http://upload.orvane.example/token", "http://127.0.0.1:9/success"))),
       L"Error: Can't connect to upload server!", first},
      {"notification over plain HTTP elsewhere",
       fault("/info/3dsmax.json",
             AnswerFault(200, "application/json",
                         DocumentWithAddresses("http://127.0.0.1:9/token", "http://10.1.2.3/success"))),
       L"Error: Can't get status from upload server!", first},
      {"notification answer not JSON", fault("/api/upload/success", AnswerFault(200, "text/html", "<p>ok</p>")),
       L"Error: Can't get status from upload server!", kAllFour},
      {"notification answer a bare number", fault("/api/upload/success", AnswerFault(200, "application/json", "1")),
       L"Success: Upload succeed!", kAllFour},
      {"notification refused: the stored package is short",
       fault("/api/upload/success", AnswerFault(400, "application/json", "{\"error\": \"size mismatch\"}")),
       L"Error: Can't get status from upload server!", kAllFour},
  };
  for (const FailureCase& c : cases) {
    // Each case gets a fresh fixture so faults and shown boxes do not carry over, and the trace
    // labels any failure with its case.
    SCOPED_TRACE(c.label);
    UploadFixture f;
    c.arrange(*f.service.service);
    f.Export();
    EXPECT_EQ(f.OnlyMessage(), c.message);
    EXPECT_EQ(f.Requests(), c.requests);
  }
}

TEST(SceneUpload, UnknownTokenIsRefusedAfterTheExchange) {
  UploadFixture f;
  // Only the service's token exchange can reject the token, so both the document and the exchange
  // are requested before the export stops.
  f.Export(L"not-a-token");
  EXPECT_EQ(f.OnlyMessage(), L"Error: Invalid token!");
  EXPECT_EQ(f.Requests(), (std::vector<std::string>{kAllFour[0], kAllFour[1]}));
}

TEST(SceneUpload, ServiceDownCannotStartTheProtocol) {
  UploadFixture f;
  // With the service stopped, the information document cannot be fetched, which counts as failing
  // to start the protocol.
  f.service.service->Stop();
  f.Export();
  EXPECT_EQ(f.OnlyMessage(), L"Error: Can't initialize uploading protocol!");
}

TEST(SceneUpload, DevelopFlagReadsTheDevelopmentDocument) {
  UploadFixture f;
  f.Export(Utf8ToWide(kTestToken), true);
  EXPECT_EQ(f.OnlyMessage(), L"Success: Upload succeed!");
  ASSERT_FALSE(f.Requests().empty());
  EXPECT_EQ(f.Requests()[0], "GET /info/3dsmax_dev.json");
}

TEST(SceneUpload, UnsavedSceneIsAnnouncedAsUnnamed) {
  UploadFixture f;
  // Without a current file name the package is announced as "unnamed.m3d", with no ".max" inserted
  // as in the named case.
  f.host.currentFileName.clear();
  f.Export();
  std::vector<StoredObject> objects = f.service.service->Objects();
  ASSERT_EQ(objects.size(), 1u);
  EXPECT_EQ(objects[0].fileName, "unnamed.m3d");
}

TEST(SceneUpload, DialogSendsAtMost255TypedCharactersAndFollowsTheTransfer) {
  // Only a 255-character token is known to the service, so success shows that the 300 typed
  // characters were cut to 255.
  const std::string token255(255, 'k');
  LocalServiceOptions options;
  options.tokens = {token255};
  ServiceFixture service(options);
  ScopedSetting infoServer{"ORVANE_INFO_SERVER", service.service->BaseAddress().c_str()};
  Interface host;
  SetCOREInterface(&host);
  ClearShownMessageBoxes();
  BuildExampleScene(host);

  OrvaneCore core(false);
  core.ShowExportDialog();
  HWND dialog = core.exportWindow;
  ASSERT_NE(dialog, nullptr);
  // Static so the lambda passed to SetProgressObserver can record positions without capturing
  // anything, and cleared so each run starts empty.
  static std::vector<int> positions;
  positions.clear();
  SetProgressObserver([](HWND, int position, int, int) { positions.push_back(position); });
  // Focusing, typing and leaving imitate a user editing the field, so anything that runs when
  // focus leaves the control sees the typed text.
  FocusControl(dialog, IDC_TOKEN);
  TypeText(dialog, IDC_TOKEN, std::wstring(300, L'k'));
  LeaveControl(dialog, IDC_TOKEN);
  PressButton(dialog, IDC_UPLOAD);
  SetProgressObserver(nullptr);

  ASSERT_EQ(ShownMessageBoxes().size(), 1u);
  EXPECT_EQ(ShownMessageBoxes()[0].text, L"Upload succeed!");
  // A successful upload closes the dialog and resets exportWindow.
  EXPECT_EQ(core.exportWindow, nullptr);
  EXPECT_FALSE(IsWindow(dialog));
  // The walk's 0 first; the transfer's own progress ends at 100.
  ASSERT_FALSE(positions.empty());
  EXPECT_EQ(positions.front(), 0);
  EXPECT_EQ(positions.back(), 100);
  SetCOREInterface(nullptr);
}

TEST(UploadProgressToHooks, MovesTheExportBarByTheUploadedShare) {
  Interface host;
  SetCOREInterface(&host);
  OrvaneCore core(false);
  core.ShowExportDialog();
  HWND bar = GetDlgItem(core.exportWindow, IDC_EXPORT_PROGRESS);
  // Each case traces as now / total × 100: 512 of 1024 gives 50 and 1 of 3 gives 33. A total of 0
  // leaves the bar at the 100 left by the case before.
  const struct {
    double total, now;
    int position;
  } cases[] = {{1024, 512, 50}, {3, 1, 33}, {1024, 1024, 100}, {0, 0, 100}};  // total 0: unchanged
  for (const auto& c : cases) {
    // The two zero arguments come before the totals being tested and stay 0 in every case; each
    // call returns 0.
    EXPECT_EQ(UploadProgressToHooks(&core.sceneExporter.hooks, 0, 0, c.total, c.now), 0);
    EXPECT_EQ(bar->position, c.position) << c.now << "/" << c.total;
  }
  core.CloseExportDialog();
  SetCOREInterface(nullptr);
}

}  // namespace

// A token address on a plain-HTTP host elsewhere is refused before libcurl sees it: no lookup
// (which would print curl's reason), no connection, no request after the document.
TEST(SceneUpload, TokenForAPlainHttpHostIsNeverLookedUp) {
  UploadFixture f;
  // Only the token address uses plain HTTP on a non-local host, while the notification address is
  // HTTPS, so the refusal happens at the token step.
  f.service.service->SetFault("/info/3dsmax.json",
                              AnswerFault(200, "application/json",
                                          DocumentWithAddresses("http://upload.orvane.example/api/upload/token",
                                                                "https://upload.orvane.example/api/upload/success")));
  // Empty stderr shows that no lookup was attempted, since a failed lookup would print its reason
  // there.
  testing::internal::CaptureStderr();
  f.Export();
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(f.OnlyMessage(), L"Error: Can't connect to upload server!");
  EXPECT_EQ(f.Requests(), std::vector<std::string>{kAllFour[0]});
}

// The files an export writes into the temporary folder, in the order it writes them: texture
// images during the walk, "mesh.bin" when the walk closes it, "main.m3d", then the archive.
std::vector<std::pair<std::string, uintmax_t>> FilesInWritingOrder(const std::string& folder) {
  namespace fs = std::filesystem;
  // Texture files are sorted by name, which is taken as their writing order. The three fixed files
  // follow.
  std::vector<std::pair<std::string, uintmax_t>> textures;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    // rfind with position 0 tests whether the name starts with "texture_".
    if (name.rfind("texture_", 0) == 0) textures.emplace_back(name, entry.file_size());
  }
  std::sort(textures.begin(), textures.end());
  std::vector<std::pair<std::string, uintmax_t>> files = textures;
  for (const char* name : {"mesh.bin", "main.m3d", "Example Studio.m3d"}) {
    files.emplace_back(name, fs::file_size(folder + "/" + name));
  }
  return files;
}

// A temporary folder that fills up during the export, at sizes where each file in turn is the
// one that does not fit: the export stops with its error before any request and never says
// "succeed". A truncated package must never be published as the scene.
TEST(SceneUpload, FullTemporaryFolderStopsBeforeAnyRequest) {
  std::vector<std::pair<std::string, uintmax_t>> files;
  {
    // A first export with ample room records each file's size; its scope ends before the
    // small-folder runs begin.
    UploadFixture roomy;
    roomy.Export();
    ASSERT_EQ(roomy.OnlyMessage(), L"Success: Upload succeed!");
    files = FilesInWritingOrder(roomy.service.folder.File(""));
  }
  ASSERT_GE(files.size(), 4u);  // the example has re-encoded textures
  const uintmax_t page = static_cast<uintmax_t>(sysconf(_SC_PAGESIZE));
  // Sizes round up to whole pages because the folder's limit is counted in pages. With 4096-byte
  // pages, a 5000-byte file takes 8192.
  auto pages = [&](uintmax_t bytes) { return (bytes + page - 1) / page * page; };

  uintmax_t before = 0;  // room the files written earlier take
  for (size_t k = 0; k < files.size(); ++k) {
    const auto& [name, size] = files[k];
    SCOPED_TRACE(name);
    // Room for every earlier file and all but the last page of this one.
    const uintmax_t room = before + pages(size) - page;
    before += pages(size);
    // Room is 0 only when the first file fits in one page, and that case is skipped.
    if (room == 0) continue;  // a tmpfs of size 0 has no limit
    UploadFixture f;
    SmallFolder small(room);
    // When the small folder cannot be mounted, the test is skipped instead of failing.
    if (!small.Mounted()) GTEST_SKIP() << small.Reason();
    // TMPDIR points the export's temporary files into the small folder.
    ScopedSetting tmp("TMPDIR", small.Path().c_str());
    f.Export();
    EXPECT_EQ(f.OnlyMessage(), L"Error: Can't write the scene package to the temporary folder \"" +
                                   Utf8ToWide(small.Path()) +
                                   L"/\". It may be full or read-only. Nothing was uploaded.");
    EXPECT_TRUE(f.Requests().empty());
    EXPECT_TRUE(f.service.service->Objects().empty());
    // It was this file that did not fit: the ones before it are whole, this one is not.
    for (size_t j = 0; j < k; ++j) {
      // Every earlier file was written whole, which shows the failure came at file k and not
      // before.
      EXPECT_EQ(ReadBytes(small.Path() + "/" + files[j].first).size(), files[j].second) << files[j].first;
    }
    EXPECT_LT(ReadBytes(small.Path() + "/" + name).size(), size);
  }
}

// The service counts sizes in signed 32 bits: a package of 2 GiB or more is refused before the
// token exchange, never announced with a negative size. The file is sparse, so it costs no disk.
TEST(SceneUpload, PackageOf2GiBIsRefusedBeforeTheTokenExchange) {
  UploadFixture f;
  // The oversized archive sits in the service's folder.
  const std::string archive = f.service.folder.File("huge.m3d");
  { std::ofstream(archive, std::ios::binary).put('\0'); }
  // 1 << 31 is 2147483648 bytes, one past the largest signed 32-bit value, 2147483647, and so the
  // smallest size that overflows it.
  std::filesystem::resize_file(archive, uintmax_t{1} << 31);
  SceneUploadRequest request;
  request.archivePath = Utf8ToWide(archive);
  request.uploadToken = Utf8ToWide(kTestToken);
  request.runningVersion = "0.5.5";
  request.progressFunction = NoProgress;
  // Calls the upload directly with only the fields it needs, with no dialog and no scene walk.
  EXPECT_EQ(UploadScenePackageArchive(request).outcome, UploadOutcome::PackageTooLarge);
  // Only the document was requested, so the size check falls after the version document and before
  // the token exchange.
  EXPECT_EQ(f.Requests(), std::vector<std::string>{kAllFour[0]});
  EXPECT_EQ(MessageForUpload(UploadOutcome::PackageTooLarge).text,
            L"The scene package is 2 GB or larger, more than the service accepts. Nothing was uploaded.");
}
