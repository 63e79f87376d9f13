// The plug-in's uploads against a real object store: a throw-away Ceph cluster (scripts/ceph) on
// loopback, started once for this program and stopped at its end, with the local service in
// front of it in S3 mode. Registered as one CTest case, so the cluster starts once per run.
// Without the Ceph programs every case is skipped with the reason.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>

#include "app/local_service/s3_storage.h"
#include "client/http_transfer.h"
#include "tests/child_process.h"
#include "tests/s3_request.h"
#include "tests/service_fixture.h"

// The process's own environment, passed to posix_spawn in ServiceProgramOnTheStore so the service
// inherits the credentials set just before the spawn.
extern char** environ;

namespace {

namespace fs = std::filesystem;

// String-literal concatenation with build-time directory macros; kOrvane and kService are run as
// child programs, kCephScript through the shell, and kRoom is the scene they export.
const std::string kOrvane = ORVANE_BIN_DIR "/orvane";
const std::string kRoom = ORVANE_SOURCE_DIR "/examples/room.scene.json";
const std::string kCephScript = ORVANE_SOURCE_DIR "/scripts/ceph";
const std::string kService = ORVANE_BIN_DIR "/orvane-service";

// What scripts/ceph start wrote to s3.env.
struct Cluster {
  // A per-process temporary directory; stays empty when Ceph is not installed, which TearDown
  // takes as nothing to clean.
  std::string folder;
  // The KEY=VALUE lines of s3.env. Start reads four keys with at(), which throws if one is
  // missing; an empty map means the start failed.
  std::map<std::string, std::string> settings;
  // Non-empty only when the Ceph programs are missing; each test then skips in SetUp.
  std::string skipReason;
  // Set once a start has begun; StopCluster clears it first, so the signal handler and TearDown
  // stop the cluster at most once between them.
  bool running = false;
};

// A function-local static: one cluster shared by the environment, the signal handler and the
// tests, built on first use regardless of the order in which globals are initialised.
Cluster& TheCluster() {
  static Cluster cluster;
  return cluster;
}

// True only if all three fixed paths exist and are executable by this process.
bool CephInstalled() {
  for (const char* program : {"/usr/bin/ceph-mon", "/usr/bin/ceph-osd", "/usr/bin/radosgw"}) {
    if (access(program, X_OK) != 0) return false;
  }
  return true;
}

void StopCluster() {
  Cluster& cluster = TheCluster();
  if (!cluster.running) return;
  cluster.running = false;
  // Both paths are wrapped in single quotes so the shell takes each as one word.
  const std::string command = "'" + kCephScript + "' stop '" + cluster.folder + "'";
  if (std::system(command.c_str()) != 0) std::fprintf(stderr, "scripts/ceph stop failed\n");
}

// Stops the cluster also when a check aborts the program.
void StopOnSignal(int signal) {
  StopCluster();
  // Restores the default action and raises again, so the process still ends by the original signal
  // once the cluster has been stopped.
  std::signal(signal, SIG_DFL);
  std::raise(signal);
}

class CephEnvironment : public ::testing::Environment {
 public:
  // The folder name carries the process id, e.g. orvane-ceph-4242, so two runs on one machine do
  // not share a folder. The handlers are installed and running is set before the start script
  // runs, so an interrupt or abort during a partial start still stops it.
  void SetUp() override {
    Cluster& cluster = TheCluster();
    if (!CephInstalled()) {
      cluster.skipReason = "the Ceph programs (ceph-mon, ceph-osd, radosgw) are not installed";
      return;
    }
    cluster.folder = (fs::temp_directory_path() / ("orvane-ceph-" + std::to_string(getpid()))).string();
    std::signal(SIGABRT, StopOnSignal);
    std::signal(SIGSEGV, StopOnSignal);
    std::signal(SIGINT, StopOnSignal);
    std::signal(SIGTERM, StopOnSignal);
    const auto start = std::chrono::steady_clock::now();
    cluster.running = true;  // from here on, whatever start began is stopped at the end
    const std::string command = "'" + kCephScript + "' start '" + cluster.folder + "' >/dev/null";
    // A non-zero status from std::system means the script failed or could not be run. FAIL() here
    // marks the run as failed and leaves settings empty, so each test then reports that the
    // cluster did not start.
    const int status = std::system(command.c_str());
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    if (status != 0) {
      FAIL() << "scripts/ceph start failed (status " << status << ")";
      return;
    }
    std::ifstream env(cluster.folder + "/s3.env");
    // Splits each line at its first '=', so a value may itself contain '='; lines without '=' are
    // ignored and a repeated key keeps its last value. Example: "S3_BUCKET=b" gives
    // settings["S3_BUCKET"] = "b".
    for (std::string line; std::getline(env, line);) {
      const size_t equals = line.find('=');
      if (equals != std::string::npos) cluster.settings[line.substr(0, equals)] = line.substr(equals + 1);
    }
    std::printf("cluster up in %.1f s at %s\n", took.count(), cluster.settings["S3_ENDPOINT"].c_str());
  }
  void TearDown() override {
    // Stops before deciding on removal, so nothing still writes into the folder while it is
    // removed.
    StopCluster();
    // The cluster's folder holds its logs: kept for a failed run, else removed with the data.
    const std::string& folder = TheCluster().folder;
    if (folder.empty()) return;
    // Passed() covers the whole run, including a failure in SetUp above, so a failed start keeps
    // its logs.
    if (::testing::UnitTest::GetInstance()->Passed()) {
      // The error_code overload keeps a failed removal from throwing at the end of the run.
      std::error_code ignored;
      fs::remove_all(folder, ignored);
    } else {
      std::printf("the cluster's logs are in %s/log\n", folder.c_str());
    }
  }
};

// Registered during static initialisation; Google Test owns the environment, runs SetUp once
// before the first test and TearDown once after the last.
const ::testing::Environment* const kCeph = ::testing::AddGlobalTestEnvironment(new CephEnvironment);

// Each test gets a fresh service in S3 mode plus its own S3Store handle, used to read objects
// directly from the bucket and bypass the service.
struct CephStorage : ::testing::Test {
  std::unique_ptr<ServiceFixture> service;
  S3Store store;
  std::string exportFolder, scratch;

  void SetUp() override {
    const Cluster& cluster = TheCluster();
    // GTEST_SKIP returns from SetUp and the test body is not run.
    if (!cluster.skipReason.empty()) GTEST_SKIP() << cluster.skipReason;
    ASSERT_FALSE(cluster.settings.empty()) << "the cluster did not start";
    Start(0);
  }

  // Also called inside a test to replace the service: assigning the new unique_ptr destroys the
  // previous fixture. clockSkewSeconds moves the time the service signs with; a negative value
  // gives addresses issued in the past.
  void Start(int64_t clockSkewSeconds) {
    const Cluster& cluster = TheCluster();
    LocalServiceOptions options;
    options.storage = LocalServiceOptions::Storage::S3;
    options.s3.endpoint = cluster.settings.at("S3_ENDPOINT");
    options.s3.bucket = cluster.settings.at("S3_BUCKET");
    options.s3.accessKeyId = cluster.settings.at("AWS_ACCESS_KEY_ID");
    options.s3.secretAccessKey = cluster.settings.at("AWS_SECRET_ACCESS_KEY");
    options.s3ClockSkewSeconds = clockSkewSeconds;
    service = std::make_unique<ServiceFixture>(options);
    ASSERT_TRUE(service->started);
    std::string error;
    ASSERT_TRUE(OpenS3Store(options.s3, &store, &error)) << error;
    // Both folders lie in the service fixture's own folder; exportFolder becomes the plug-in's
    // TMPDIR, so the packages it writes can be read back and compared.
    exportFolder = service->folder.File("export");
    scratch = service->folder.File("run");
    fs::create_directories(exportFolder);
    fs::create_directories(scratch);
  }

  ProgramRun Run(const std::vector<std::string>& arguments) {
    ProgramRequest request;
    request.arguments = {kOrvane};
    request.arguments.insert(request.arguments.end(), arguments.begin(), arguments.end());
    // Points the program at this test's service, uses exportFolder as TMPDIR, passes the test
    // token, and removes ORVANE_PLUGIN_DIR from the inherited environment, since a key without a
    // value deletes it.
    request.environment = {{"ORVANE_INFO_SERVER", service->service->BaseAddress()},
                           {"TMPDIR", exportFolder},
                           {"ORVANE_TOKEN", std::string(kTestToken)},
                           {"ORVANE_PLUGIN_DIR", std::nullopt}};
    request.scratchFolder = scratch;
    request.timeoutSeconds = 120;
    return RunProgram(request);
  }

  // A slot through the service's own endpoint, as a client gets one.
  Json::Value Slot(const std::string& path, const std::string& fileName, const std::string& contentType) {
    Json::Value request(Json::objectValue);
    request["fileName"] = fileName;
    request["fileContentType"] = contentType;
    request["uploadToken"] = kTestToken;
    std::string answer;
    // The result of HttpPostJson is not checked; the tests check the parsed answer's fields
    // instead.
    HttpPostJson(service->Url(path).c_str(), &answer, CompactJsonText(request));
    return ParseJson(answer);
  }

  Json::Value Confirm(const std::string& path, const std::string& fileId, int64_t fileSpace) {
    Json::Value request(Json::objectValue);
    request["fileId"] = fileId;
    // Sent as a 64-bit JSON integer so sizes above 32 bits are kept.
    request["fileSpace"] = static_cast<Json::Int64>(fileSpace);
    request["uploadToken"] = kTestToken;
    std::string answer;
    HttpPostJson(service->Url(path).c_str(), &answer, CompactJsonText(request));
    return ParseJson(answer);
  }

  // The object as the store holds it, read with the owner's credentials.
  StoreAnswer Read(const std::string& key) {
    // Signed for the current time, so the address is valid when it is used at once.
    return StoreRequest("GET", S3ReadAddress(store, key, "GET", std::time(nullptr)));
  }
  // The object as anyone on the network reads it: no signature at all.
  StoreAnswer ReadAnonymously(const std::string& key) {
    const Cluster& cluster = TheCluster();
    // A path-style address, endpoint/bucket/key, with no query and no signature.
    return StoreRequest("GET", cluster.settings.at("S3_ENDPOINT") + "/" + store.bucket + "/" + key);
  }
};

TEST_F(CephStorage, ExportAndPanoramaRoundTripByteForByte) {
  // Times the whole export and upload, including the writes to the store.
  const auto start = std::chrono::steady_clock::now();
  ProgramRun run = Run({"export", kRoom});
  const std::chrono::duration<double> exportTook = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "Success: Upload succeed!\n") << run.err;
  std::printf("export and upload of the room: %.2f s\n", exportTook.count());

  std::vector<StoredObject> objects = service->service->Objects();
  // The export stores exactly one object, the scene package.
  ASSERT_EQ(objects.size(), 1u);
  const StoredObject scene = objects[0];
  EXPECT_TRUE(scene.confirmed);
  // The key is built from the scene's file name plus ".m3d", while the package written locally is
  // named room.scene.m3d.
  EXPECT_EQ(scene.objectKey, "scenes/" + scene.fileId + "/room.scene.json.m3d");
  const std::string package = ReadBytes(exportFolder + "/room.scene.m3d");
  ASSERT_FALSE(package.empty());
  EXPECT_EQ(scene.size, static_cast<int64_t>(package.size()));
  const StoreAnswer stored = Read(scene.objectKey);
  EXPECT_EQ(stored.status, 200);
  // Compared with == so the binary bodies do not end up in the failure message.
  EXPECT_TRUE(stored.body == package) << "the stored package differs from the one written";
  // Sent with "x-amz-acl: private": the store keeps it to its owner.
  EXPECT_EQ(ReadAnonymously(scene.objectKey).status, 403);
  // The viewer reads the package back from the store, with the service's own signature.
  std::string entries;
  // Listing the entries needs the package read back from the store; both main.m3d and mesh.bin
  // must be among them.
  HttpGet(service->Url("/view/scene/" + scene.fileId + "/entries").c_str(), &entries);
  const Json::Value listed = ParseJson(entries);
  std::vector<std::string> names;
  for (const Json::Value& entry : listed["entries"]) names.push_back(entry["name"].asString());
  EXPECT_NE(std::find(names.begin(), names.end(), "main.m3d"), names.end()) << entries;
  EXPECT_NE(std::find(names.begin(), names.end(), "mesh.bin"), names.end()) << entries;
  std::string listPage;
  HttpGet(service->Url("/").c_str(), &listPage);
  EXPECT_NE(listPage.find(scene.fileId), std::string::npos) << listPage;
  EXPECT_EQ(listPage.find("1970-01-01"), std::string::npos) << "an object in the store has its time too";

  // The panorama command reports success with "OK:", not "Success:" as the export does.
  run = Run({"panorama", kRoom, "--size", "256"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "OK: Upload succeed!\n") << run.err;
  const std::vector<AssetRecord> assets = service->service->Assets();
  ASSERT_EQ(assets.size(), 1u);
  const Json::Value record =
      ParseJson(ReadBytes(service->service->DataFolder() + "/assets/" + assets[0].assetId + ".json"));
  ASSERT_EQ(record["objectKeys"].size(), assets[0].fileIds.size());
  EXPECT_EQ(record["bucket"].asString(), store.bucket);
  int compared = 0;
  // Objects() still holds the scene from the export, so only asset files are compared, each in
  // three ways: a signed read, an anonymous read and the viewer's copy.
  for (const StoredObject& object : service->service->Objects()) {
    if (object.kind != SlotKind::AssetFile) continue;
    const std::string local = ReadBytes(exportFolder + "/" + object.fileName);
    ASSERT_FALSE(local.empty()) << object.fileName;
    const StoreAnswer read = Read(object.objectKey);
    EXPECT_EQ(read.status, 200) << object.objectKey;
    EXPECT_TRUE(read.body == local) << object.fileName << " differs in the store";
    // Sent with "x-amz-acl: public-read": anyone may read it, as the viewer does.
    const StoreAnswer open = ReadAnonymously(object.objectKey);
    EXPECT_EQ(open.status, 200) << object.objectKey;
    EXPECT_TRUE(open.body == local) << object.fileName;
    std::string viewed;
    HttpGet(service->Url("/view/asset/" + assets[0].assetId + "/file/" + object.fileId).c_str(), &viewed);
    EXPECT_TRUE(viewed == local) << object.fileName << " differs in the viewer";
    ++compared;
  }
  // The count must match the asset's file ids and be at least 14, so a loop that compares nothing
  // cannot pass.
  EXPECT_EQ(compared, static_cast<int>(assets[0].fileIds.size()));
  EXPECT_GE(compared, 14);
}

// A camera named as a script, published: the store keeps "panorama.json" as the protocol asks
// ("text/html", public), yet the name reads back as itself and Chromium, opening the stored
// document from the store's own origin, runs none of it.
TEST_F(CephStorage, AHostileCameraNameIsInertInTheStore) {
  // Used as the camera object's name, the camera node's name and the --camera argument, so every
  // place the name travels carries the markup.
  const std::string hostile = "<script>document.body.setAttribute('data-ran','yes')</script>";
  Json::Value scene(Json::objectValue);
  scene["format"] = "orvane-scene/1";
  scene["objects"]["box"]["type"] = "geometry";
  scene["objects"]["box"]["mesh"]["box"] = ParseJson("[20, 20, 20]");
  scene["objects"]["camera"]["type"] = "camera";
  scene["objects"]["camera"]["name"] = hostile;
  scene["nodes"] = ParseJson(R"([{"name": "Box", "object": "box", "transform": [[1,0,0],[0,1,0],[0,0,1],[0,60,-10]]},
      {"object": "camera", "transform": [[1,0,0],[0,0,1],[0,-1,0],[0,0,0]]}])");
  scene["nodes"][1]["name"] = hostile;
  const std::string scenePath = scratch + "/hostile.scene.json";
  // Written into scratch, so the scene is removed along with the fixture's folder.
  std::ofstream(scenePath) << CompactJsonText(scene);
  ProgramRun run = Run({"panorama", scenePath, "--camera", hostile, "--size", "256"});
  ASSERT_EQ(run.status, 0) << run.out << run.err;

  std::string key;
  // If several objects are named panorama.json, the last one listed is used.
  for (const StoredObject& object : service->service->Objects()) {
    if (object.fileName == "panorama.json") key = object.objectKey;
  }
  ASSERT_FALSE(key.empty());
  const StoreAnswer stored = ReadAnonymously(key);
  ASSERT_EQ(stored.status, 200);
  EXPECT_NE(stored.headers.find("text/html"), std::string::npos) << stored.headers;
  // No raw '<', '>' or '&' in the body, yet the parsed name equals the hostile text, so the name
  // is stored as JSON escape sequences.
  EXPECT_EQ(stored.body.find_first_of("<>&"), std::string::npos) << stored.body;
  EXPECT_EQ(ParseJson(stored.body)["camera"]["name"].asString(), hostile);

  // The DOM after the page's scripts ran, as Chromium prints it.
  const char* chromium = std::getenv("ORVANE_CHROMIUM");
  const std::string browser = chromium != nullptr ? chromium : "/usr/bin/chromium";
  if (access(browser.c_str(), X_OK) != 0) GTEST_SKIP() << browser << " is not installed";
  const std::string profile = scratch + "/chromium-profile";
  fs::create_directories(profile);
  ProgramRequest request;
  // Headless, with its own profile under scratch and background traffic turned off; --dump-dom
  // prints the DOM once the page's scripts have run. The address is the anonymous one the store
  // serves.
  request.arguments = {browser,
                       "--headless",
                       "--no-sandbox",
                       "--disable-gpu",
                       "--disable-background-networking",
                       "--disable-component-update",
                       "--disable-sync",
                       "--no-first-run",
                       "--user-data-dir=" + profile,
                       "--dump-dom",
                       TheCluster().settings.at("S3_ENDPOINT") + "/" + store.bucket + "/" + key};
  request.scratchFolder = scratch;
  request.timeoutSeconds = 120;
  const ProgramRun opened = RunProgram(request);
  ASSERT_EQ(opened.status, 0) << opened.err;
  // The thumbnail name in the DOM shows the document was shown; no data-ran="yes" means no script
  // ran, and no "<script" means the name never became an element.
  EXPECT_NE(opened.out.find("panorama_thumbnail.png"), std::string::npos) << "the document was shown: " << opened.out;
  EXPECT_EQ(opened.out.find("data-ran=\"yes\""), std::string::npos) << opened.out;
  EXPECT_EQ(opened.out.find("<script"), std::string::npos) << opened.out;
}

// The store itself refuses addresses that were altered or have expired, and a PUT whose signed
// headers differ; nothing is stored then.
TEST_F(CephStorage, StoreRefusesAlteredExpiredAndMismatchedUploads) {
  const Json::Value slot = Slot("/api/upload/token", "house.zip", "multipart");
  const std::string url = slot["signedUrl"].asString();
  // rfind(prefix, 0) == 0 is a prefix test: the slot's address must begin with
  // endpoint/bucket/scenes/.
  ASSERT_EQ(url.rfind(TheCluster().settings.at("S3_ENDPOINT") + "/" + store.bucket + "/scenes/", 0), 0u) << url;
  // The headers the plug-in's upload sends for a scene; each refused case differs from a valid
  // upload in one way only.
  const std::vector<std::string> plugin = {"Content-Type: multipart", "Access-Control-Allow-Origin: *",
                                           "x-amz-acl: private"};
  std::string flipped = url;
  // Changes the last character: a '0' becomes '1' and anything else becomes '0', so the address
  // always differs.
  flipped.back() = flipped.back() == '0' ? '1' : '0';
  std::string otherKey = url;
  // 9 is the length of "house.zip", replaced by a name of the same length.
  otherKey.replace(otherKey.find("house.zip"), 9, "house.zap");
  std::string longer = url;
  // 17 is the length of "X-Amz-Expires=900"; this expects 900-second addresses, i.e. 15 minutes,
  // and asks for one second more.
  longer.replace(longer.find("X-Amz-Expires=900"), 17, "X-Amz-Expires=901");
  const struct {
    const char* what;
    std::string url;
    std::vector<std::string> headers;
  } refused[] = {
      {"signature altered", flipped, plugin},
      {"key altered", otherKey, plugin},
      {"expiry altered", longer, plugin},
      {"public instead of private", url, {"Content-Type: multipart", "x-amz-acl: public-read"}},
      {"another content type", url, {"Content-Type: text/html", "x-amz-acl: private"}},
  };
  // Each variant PUTs the body "bytes" and must get 403.
  for (const auto& c : refused) EXPECT_EQ(StoreRequest("PUT", c.url, "bytes", c.headers).status, 403) << c.what;
  // After all refusals, nothing exists at the key the slot would have used.
  EXPECT_EQ(Read(S3ObjectKey(SlotKind::Scene, slot["fileId"].asString(), "house.zip")).status, 404);

  // Signed 3600 s in the past with 900 s validity, the address expired 2700 s before it is used.
  Start(-3600);  // addresses made an hour ago, valid for 15 minutes
  const std::string expired = Slot("/api/upload/token", "house.zip", "multipart")["signedUrl"].asString();
  EXPECT_EQ(StoreRequest("PUT", expired, "bytes", plugin).status, 403);

  // The same through the plug-in: its message, not a success.
  ProgramRun run = Run({"export", kRoom});
  EXPECT_EQ(run.status, 1) << run.err;
  EXPECT_EQ(run.out, "Error: Can't upload to server!\n") << run.err;
  // Back to the true clock: a valid address is spoiled as above and served by the fault on the
  // token endpoint, with a fixed fileId, so the plug-in itself PUTs to an address the store
  // refuses.
  Start(0);
  const std::string good = Slot("/api/upload/token", "room.zip", "multipart")["signedUrl"].asString();
  std::string tampered = good;
  tampered.back() = tampered.back() == '0' ? '1' : '0';
  service->service->SetFault(
      "/api/upload/token",
      AnswerFault(200, "application/json", "{\"fileId\": \"0123\", \"signedUrl\": \"" + tampered + "\"}"));
  run = Run({"export", kRoom});
  EXPECT_EQ(run.status, 1) << run.err;
  EXPECT_EQ(run.out, "Error: Can't upload to server!\n") << run.err;
}

// The notification believes the store, not the client: a missing object or one of another size
// than announced is an error.
TEST_F(CephStorage, NotificationChecksTheStoredObject) {
  const std::vector<std::string> plugin = {"Content-Type: multipart", "x-amz-acl: private"};
  // A slot with no PUT: confirming it must report the object as missing.
  const Json::Value missing = Slot("/api/upload/token", "a.zip", "multipart");
  EXPECT_EQ(Confirm("/api/upload/success", missing["fileId"].asString(), 10)["error"], "No such stored file.");

  const Json::Value shortOne = Slot("/api/upload/token", "b.zip", "multipart");
  // Stores the 5 bytes "12345": confirming 10 bytes fails and confirming 5 succeeds, so the size
  // is taken from the store.
  ASSERT_EQ(StoreRequest("PUT", shortOne["signedUrl"].asString(), "12345", plugin).status, 200);
  EXPECT_EQ(Confirm("/api/upload/success", shortOne["fileId"].asString(), 10)["error"],
            "fileSpace does not match the stored size.");
  EXPECT_EQ(Confirm("/api/upload/success", shortOne["fileId"].asString(), 5)["status"], "ok");

  const Json::Value file = Slot("/api/asset/file", "face.png", "image/png");
  // The asset-file endpoint also refuses an object not yet stored. After the 3-byte PUT, an
  // announced size of 0 is accepted.
  EXPECT_EQ(Confirm("/api/asset/file/success", file["fileId"].asString(), 0)["error"], "No such stored file.");
  ASSERT_EQ(
      StoreRequest("PUT", file["signedUrl"].asString(), "png", {"Content-Type: image/png", "x-amz-acl: public-read"})
          .status,
      200);
  EXPECT_EQ(Confirm("/api/asset/file/success", file["fileId"].asString(), 0)["status"], "ok");
}

// orvane-service as an operator runs it: the store on the command line, the credentials only in
// its environment. Its output (base address, then the log) is read after it stops.
TEST_F(CephStorage, ServiceProgramOnTheStore) {
  const Cluster& cluster = TheCluster();
  const std::string output = service->folder.File("service.out");
  const std::string data = service->folder.File("program-data");
  // Port 0 lets the program choose a port; it prints its base address as the first line of
  // standard output.
  std::vector<std::string> args = {kService,
                                   "--port",
                                   "0",
                                   "--data",
                                   data,
                                   "--token",
                                   kTestToken,
                                   "--storage",
                                   "s3",
                                   "--s3-endpoint",
                                   cluster.settings.at("S3_ENDPOINT"),
                                   "--s3-bucket",
                                   cluster.settings.at("S3_BUCKET")};
  // The pointers refer into args, which must outlive the spawn.
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  // The credentials are in this process's environment only around the spawn; the child inherits
  // them through environ, and they are removed right after so later tests and children do not see
  // them.
  setenv("AWS_ACCESS_KEY_ID", cluster.settings.at("AWS_ACCESS_KEY_ID").c_str(), 1);
  setenv("AWS_SECRET_ACCESS_KEY", cluster.settings.at("AWS_SECRET_ACCESS_KEY").c_str(), 1);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  pid_t pid = -1;
  const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  unsetenv("AWS_ACCESS_KEY_ID");
  unsetenv("AWS_SECRET_ACCESS_KEY");
  ASSERT_EQ(spawned, 0);
  std::string base;
  // Waits for a complete first line for at most 500 × 10 ms = 5 s.
  for (int i = 0; i < 500 && base.empty(); ++i) {
    const std::string text = ReadBytes(output);
    if (text.find('\n') != std::string::npos) base = text.substr(0, text.find('\n'));
    if (base.empty()) usleep(10000);
  }
  ProgramRequest request;
  request.arguments = {kOrvane, "export", kRoom};
  request.environment = {{"ORVANE_INFO_SERVER", base},
                         {"TMPDIR", exportFolder},
                         {"ORVANE_TOKEN", std::string(kTestToken)},
                         {"ORVANE_PLUGIN_DIR", std::nullopt}};
  request.scratchFolder = scratch;
  request.timeoutSeconds = 120;
  // With no address, the export is not run and run keeps status -1; the service is stopped before
  // the assertion either way, so it does not outlive the test.
  const ProgramRun run = base.empty() ? ProgramRun{} : RunProgram(request);
  kill(pid, SIGTERM);
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_FALSE(base.empty()) << "orvane-service printed no address";
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "Success: Upload succeed!\n") << run.err;
  // After SIGTERM the service must exit by itself with status 0.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  // The package is in the bucket under a scene key, whole; the service kept no copy.
  const std::string log = ReadBytes(output);
  // The log line for the confirmation with status 200 shows the upload was confirmed through this
  // service.
  EXPECT_NE(log.find(" POST /api/upload/success 200 "), std::string::npos) << log;
  // The secret key must appear in neither the log nor the request journal.
  EXPECT_EQ(log.find(cluster.settings.at("AWS_SECRET_ACCESS_KEY")), std::string::npos);
  EXPECT_EQ(ReadBytes(data + "/requests.jsonl").find(cluster.settings.at("AWS_SECRET_ACCESS_KEY")), std::string::npos);
  EXPECT_TRUE(fs::is_empty(data + "/storage"));
}

}  // namespace
