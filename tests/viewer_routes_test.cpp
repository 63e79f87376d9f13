// The viewer's routes of the local service, below the pages the browser tests look at: what the
// list shows and escapes, which bytes an address can reach, and answers for what is not there.
#include <curl/curl.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <chrono>
#include <random>
#include <thread>

#include "app/local_service/local_service.h"
#include "base/files.h"
#include "base/text.h"
#include "tests/s3_request.h"
#include "tests/service_fixture.h"
#include "tests/zip_builder.h"

namespace {

ZipBuildEntry Entry(const std::string& name, const std::string& content) {
  ZipBuildEntry entry;
  entry.name = name;
  entry.content = content;
  return entry;
}

// A scene package stored under fileName; its file id.
std::string StorePackage(ServiceFixture& f, const std::string& fileName, const std::string& bytes) {
  const Json::Value slot = f.StorageSlot(fileName);
  EXPECT_EQ(PutToStorage(slot["signedUrl"].asString(), WriteTestFile(f.folder, "package.zip", bytes)),
            int32_t(bytes.size()));
  return slot["fileId"].asString();
}

// A "360image" asset of the named files; its id and the files' ids.
std::string StoreAsset(ServiceFixture& f, const std::vector<std::string>& names, std::vector<std::string>* ids) {
  Json::Value asset(Json::objectValue);
  asset["fileIds"] = Json::Value(Json::arrayValue);
  for (const std::string& name : names) {
    Json::Value request(Json::objectValue);
    request["fileName"] = name;
    request["fileContentType"] = "image/png";
    request["uploadToken"] = kTestToken;
    const Json::Value slot = f.PostJson("/api/asset/file", request);
    PutToStorage(slot["signedUrl"].asString(), WriteTestFile(f.folder, "file", "content of " + name));
    Json::Value confirmation(Json::objectValue);
    confirmation["fileId"] = slot["fileId"];
    confirmation["uploadToken"] = kTestToken;
    f.PostJson("/api/asset/file/success", confirmation);
    asset["fileIds"].append(slot["fileId"]);
    ids->push_back(slot["fileId"].asString());
  }
  asset["type"] = "360image";
  asset["name"] = "<b>pano</b>";
  asset["uploadToken"] = kTestToken;
  return f.PostJson("/api/asset/add", asset)["assetId"].asString();
}

std::string Get(const ServiceFixture& f, const std::string& path, int* status) {
  std::string body;
  HttpGet(f.Url(path).c_str(), &body);
  *status = f.LastLogEntry()["status"].asInt();
  return body;
}

TEST(ViewerRoutes, ListPageLinksEveryStoredItemWithItsNameEscaped) {
  ServiceFixture f;
  const std::string scene = StorePackage(f, "<script>alert(1)</script>.m3d", BuildZip({Entry("main.m3d", "{}")}));
  f.StorageSlot("never-stored.m3d");
  std::vector<std::string> files;
  const std::string asset = StoreAsset(f, {"panorama.json", "panorama_thumbnail.png"}, &files);
  int status = 0;
  const std::string page = Get(f, "/", &status);
  EXPECT_EQ(status, 200);
  EXPECT_NE(page.find("href=\"/view/scene/" + scene + "\""), std::string::npos) << page;
  EXPECT_NE(page.find("href=\"/view/asset/" + asset + "\""), std::string::npos) << page;
  EXPECT_NE(page.find("src=\"/view/asset/" + asset + "/file/" + files[1] + "\""), std::string::npos) << page;
  EXPECT_NE(page.find("&lt;script&gt;alert(1)&lt;/script&gt;.m3d"), std::string::npos) << page;
  EXPECT_NE(page.find("&lt;b&gt;pano&lt;/b&gt;"), std::string::npos) << page;
  EXPECT_EQ(page.find("<script>"), std::string::npos) << page;
  EXPECT_EQ(page.find("never-stored"), std::string::npos) << page;
}

// The time of storing is the stored file's: set here, as uploads in one test share a clock tick.
void SetStoredTime(const ServiceFixture& f, const std::string& fileId, time_t seconds) {
  const timespec times[2] = {{seconds, 0}, {seconds, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, (f.service->DataFolder() + "/storage/" + fileId).c_str(), times, 0), 0);
}

TEST(ViewerRoutes, ListPageShowsTheNewestFirst) {
  ServiceFixture f;
  const std::string package = BuildZip({Entry("main.m3d", "{}")});
  const std::string older = StorePackage(f, "older.m3d", package);
  const std::string newest = StorePackage(f, "newest.m3d", package);
  std::vector<std::string> files;
  const std::string asset = StoreAsset(f, {"panorama.json"}, &files);
  SetStoredTime(f, older, 1600000000);
  SetStoredTime(f, files[0], 1650000000);
  SetStoredTime(f, newest, 1700000000);
  int status = 0;
  const std::string page = Get(f, "/", &status);
  const size_t newestAt = page.find(newest), assetAt = page.find(asset), olderAt = page.find(older);
  ASSERT_NE(olderAt, std::string::npos) << page;
  EXPECT_LT(newestAt, assetAt) << page;
  EXPECT_LT(assetAt, olderAt) << page;
  EXPECT_NE(page.find("2023-11-14 22:13:20 UTC"), std::string::npos) << page;
}

TEST(ViewerRoutes, AddressesReachOnlyTheirOwnBytes) {
  ServiceFixture f;
  const std::string zip = BuildZip({Entry("main.m3d", "{\"a\":1}"), Entry("mesh.bin", "0123")});
  const std::string scene = StorePackage(f, "room.m3d", zip);
  std::vector<std::string> files, otherFiles;
  const std::string asset = StoreAsset(f, {"panorama.json"}, &files);
  StoreAsset(f, {"secret.png"}, &otherFiles);
  struct Case {
    std::string path;
    int status;
    std::string body;  // expected body, or a part of it
  };
  const Case cases[] = {
      {"/view/scene/" + scene + "/entry/main.m3d", 200, "{\"a\":1}"},
      {"/view/scene/" + scene + "/entry/mesh.bin", 200, "0123"},
      {"/view/scene/" + scene + "/entry/..%2Fmain.m3d", 404, "no entry \\\"../main.m3d\\\""},
      {"/view/scene/" + scene + "/entry/%2Fetc%2Fpasswd", 404, "no entry"},
      {"/view/scene/" + scene + "/entries", 200, "{\"name\":\"main.m3d\",\"size\":7}"},
      {"/view/scene/" + scene + "/entries", 200, "\"packageBytes\":" + std::to_string(zip.size()) + "}"},
      {"/view/scene/" + files[0] + "/entries", 404, "There is no scene package"},
      {"/view/scene/0123456789abcdef01234567/entry/main.m3d", 404, "There is no scene package"},
      {"/view/asset/" + asset + "/file/" + files[0], 200, "content of panorama.json"},
      {"/view/asset/" + asset + "/file/" + otherFiles[0], 404, "has no file"},
      {"/view/asset/" + asset + "/file/" + scene, 404, "has no file"},
      {"/view/asset/" + asset + "/files", 200, "\"fileName\":\"panorama.json\""},
      {"/view/asset/0123456789abcdef01234567/files", 404, "There is no panorama"},
      {"/viewer/scene_page.js", 200, "import"},
      {"/viewer/package.json", 404, ""},
      {"/viewer/../local_service.cpp", 404, ""},
      {"/viewer/node_modules/three/package.json", 404, ""},
  };
  for (const Case& c : cases) {
    int status = 0;
    const std::string body = Get(f, c.path, &status);
    EXPECT_EQ(status, c.status) << c.path;
    EXPECT_NE(body.find(c.body), std::string::npos) << c.path << ": " << body;
  }
}

// Stored bytes are a client's: the browser may neither guess their type nor run them as a page
// of the service's origin.
TEST(ViewerRoutes, StoredObjectsAreServedInert) {
  ServiceFixture f;
  const std::string scene = StorePackage(f, "room.m3d", BuildZip({Entry("main.m3d", "<script>1</script>")}));
  std::vector<std::string> files;
  const std::string asset = StoreAsset(f, {"panorama.json"}, &files);
  for (const std::string& path :
       {"/view/scene/" + scene + "/entry/main.m3d", "/view/asset/" + asset + "/file/" + files[0]}) {
    const StoreAnswer answer = StoreRequest("GET", f.Url(path));
    EXPECT_EQ(answer.status, 200) << path;
    EXPECT_NE(answer.headers.find("X-Content-Type-Options: nosniff\r\n"), std::string::npos) << answer.headers;
    EXPECT_NE(answer.headers.find("Content-Security-Policy: sandbox\r\n"), std::string::npos) << answer.headers;
  }
}

// Compressed at Brotli's highest quality, three.js alone took the service seconds on every first
// page load: scripts and documents go as they are, whatever the browser accepts.
TEST(ViewerRoutes, ScriptsAndDocumentsGoUncompressed) {
  ServiceFixture f;
  const std::string document(4096, ' ');
  const std::string scene = StorePackage(f, "room.m3d", BuildZip({Entry("main.m3d", "{" + document + "}")}));
  for (const std::string& path :
       {std::string("/viewer/three/three.module.js"), std::string("/viewer/scene_page.js"),
        "/view/scene/" + scene + "/entry/main.m3d"}) {
    const StoreAnswer answer = StoreRequest("GET", f.Url(path), "", {"Accept-Encoding: br, gzip, deflate"});
    EXPECT_EQ(answer.status, 200) << path;
    EXPECT_EQ(answer.headers.find("Content-Encoding"), std::string::npos) << path << ": " << answer.headers;
    EXPECT_NE(answer.headers.find("Content-Type: application/"), std::string::npos) << path << ": " << answer.headers;
  }
}

// Entries are read through an index of each package that the service keeps: a stored file that
// changes is indexed afresh, never read through the index of its former bytes.
TEST(ViewerRoutes, AStoredPackageThatChangesIsReadAfresh) {
  ServiceFixture f;
  const std::string scene =
      StorePackage(f, "room.m3d", BuildZip({Entry("main.m3d", "{\"a\":1}"), Entry("mesh.bin", "0123")}));
  int status = 0;
  EXPECT_EQ(Get(f, "/view/scene/" + scene + "/entry/main.m3d", &status), "{\"a\":1}");
  const std::string changed =
      BuildZip({Entry("texture_0000.png", std::string(5000, 'x')), Entry("main.m3d", "{\"b\":2}")});
  ASSERT_TRUE(WriteWholeFile(Utf8ToWide(f.service->DataFolder() + "/storage/" + scene), changed));
  SetStoredTime(f, scene, 1700000000);
  EXPECT_EQ(Get(f, "/view/scene/" + scene + "/entry/main.m3d", &status), "{\"b\":2}");
  EXPECT_EQ(status, 200);
  const std::string entries = Get(f, "/view/scene/" + scene + "/entries", &status);
  EXPECT_NE(entries.find("texture_0000.png"), std::string::npos) << entries;
  EXPECT_NE(entries.find("\"packageBytes\":" + std::to_string(changed.size())), std::string::npos) << entries;
  Get(f, "/view/scene/" + scene + "/entry/mesh.bin", &status);
  EXPECT_EQ(status, 404);
}

// A client that stops reading a large answer for a while, as a busy browser does while it
// decodes what came before: it stops once the first mebibyte is in, for pauseSeconds.
struct PausingReader {
  std::string body;
  int pauseSeconds = 0;
  bool paused = false;
};

size_t KeepPausing(char* data, size_t size, size_t count, void* target) {
  auto* reader = static_cast<PausingReader*>(target);
  reader->body.append(data, size * count);
  if (!reader->paused && reader->body.size() >= (1u << 20)) {
    reader->paused = true;
    std::this_thread::sleep_for(std::chrono::seconds(reader->pauseSeconds));
  }
  return size * count;
}

// A small receive buffer, so that the paused client really leaves the service's writes waiting
// instead of the kernel taking the whole answer in.
int SmallReceiveBuffer(void*, curl_socket_t sock, curlsocktype) {
  const int bytes = 64 * 1024;
  setsockopt(sock, SOL_SOCKET, SO_RCVBUF, &bytes, sizeof bytes);
  return CURL_SOCKOPT_OK;
}

PausingReader GetPausing(const std::string& url, int pauseSeconds) {
  PausingReader reader;
  reader.pauseSeconds = pauseSeconds;
  CURL* curl = curl_easy_init();
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, KeepPausing);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &reader);
  curl_easy_setopt(curl, CURLOPT_SOCKOPTFUNCTION, SmallReceiveBuffer);
  curl_easy_setopt(curl, CURLOPT_BUFFERSIZE, 16L * 1024);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT, 120L);
  curl_easy_perform(curl);
  curl_easy_cleanup(curl);
  return reader;
}

// Seen under load: a browser that paused on a large entry for a few seconds got a cut answer
// ("content length mismatch"). A pause longer than the HTTP library's own 5 s is waited out; a
// client that stops for longer than the service's bound still frees its worker.
TEST(ViewerRoutes, ALargeEntryReachesAClientThatPausesReading) {
  std::string content(48u << 20, '\0');
  std::mt19937 random(7);
  for (char& byte : content) byte = static_cast<char>(random());
  ZipBuildEntry mesh = Entry("mesh.bin", content);
  mesh.method = 0;
  const std::string package = BuildZip({Entry("main.m3d", "{}"), mesh});
  struct Case {
    int writeStallSeconds;  // 0: the service's default
    int pauseSeconds;
    bool whole;
  };
  const Case cases[] = {{0, 6, true}, {1, 4, false}};
  for (const Case& c : cases) {
    LocalServiceOptions options;
    if (c.writeStallSeconds > 0) options.writeStallSeconds = c.writeStallSeconds;
    ServiceFixture f(options);
    const std::string scene = StorePackage(f, "large.m3d", package);
    const PausingReader reader = GetPausing(f.Url("/view/scene/" + scene + "/entry/mesh.bin"), c.pauseSeconds);
    EXPECT_TRUE(reader.paused) << c.pauseSeconds;
    if (c.whole) {
      EXPECT_EQ(reader.body.size(), content.size()) << c.pauseSeconds;
      EXPECT_TRUE(reader.body == content) << "the answer differs from the stored entry";
    } else {
      EXPECT_LT(reader.body.size(), content.size()) << c.pauseSeconds;
    }
  }
}

TEST(ViewerRoutes, AMissingViewerFolderIsNamedNotServedAsNothing) {
  LocalServiceOptions options;
  TestFolder elsewhere;
  options.viewerFolder = elsewhere.File("no-viewer-here");
  ServiceFixture f(options);
  int status = 0;
  const std::string page = Get(f, "/view/scene/0123456789abcdef01234567", &status);
  EXPECT_EQ(status, 500);
  EXPECT_NE(page.find("npm ci"), std::string::npos) << page;
  Get(f, "/", &status);
  EXPECT_EQ(status, 200);
}

}  // namespace
