// The headless host as people run it: build/bin/orvane started as a process, with the plug-in
// folder beside it, against the local service on loopback.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>

#include "sdk/bitmap.h"
#include "tests/child_process.h"
#include "tests/service_fixture.h"
#include "tests/zip_reader.h"

namespace {

namespace fs = std::filesystem;

// The macros are string literals joined at compile time to these names, so the program and the
// example scene are found through the build's own folders.
const std::string kOrvane = ORVANE_BIN_DIR "/orvane";
const std::string kRoom = ORVANE_SOURCE_DIR "/examples/room.scene.json";
// No service listens here.
const char kClosedPort[] = "http://127.0.0.1:9";

using Environment = std::map<std::string, std::optional<std::string>>;

// Two camera nodes and one hidden box give a scene with nothing visible to export.
const char kCamerasOnly[] = R"({"format": "orvane-scene/1",
  "objects": {"cam": {"type": "camera", "fov": 50}, "hidden box": {"type": "geometry", "mesh": {"box": [1, 1, 1]}}},
  "nodes": [{"name": "Cam A", "object": "cam"}, {"name": "Cam B", "object": "cam"},
            {"name": "Stored Away", "object": "hidden box", "hidden": true}]})";

// One box of 10 units, the smallest scene that exports.
const char kOneBox[] = R"({"format": "orvane-scene/1",
  "objects": {"box": {"type": "geometry", "mesh": {"box": [10, 10, 10]}}},
  "nodes": [{"name": "Box", "object": "box"}]})";

// Members are initialised in declaration order. So `service`, and with it its folder, exists
// before `exportFolder` and `scratch` are named inside that folder. Each test gets a service and
// folders of its own.
struct OrvaneProgram : ::testing::Test {
  ServiceFixture service;
  std::string exportFolder = service.folder.File("export");
  std::string scratch = service.folder.File("run");

  // The ASSERT in SetUp ends the test before any run when the service did not start.
  void SetUp() override {
    ASSERT_TRUE(service.started);
    fs::create_directory(exportFolder);
    fs::create_directory(scratch);
  }

  // Runs orvane with the settings a user of the local service has; `changes` override them.
  ProgramRun Run(std::vector<std::string> arguments, const Environment& changes = {}, const std::string& input = "") {
    ProgramRequest request;
    // The first argument is the program's own path, followed by the caller's arguments.
    request.arguments = {kOrvane};
    request.arguments.insert(request.arguments.end(), arguments.begin(), arguments.end());
    // TMPDIR is pointed at `exportFolder`, so packages and pictures land where the tests read
    // them. ORVANE_PLUGIN_DIR is left unset, so the plug-in folder is not chosen by any outside
    // setting.
    request.environment = {{"ORVANE_INFO_SERVER", service.service->BaseAddress()},
                           {"TMPDIR", exportFolder},
                           {"ORVANE_TOKEN", std::string(kTestToken)},
                           {"ORVANE_PLUGIN_DIR", std::nullopt}};
    // Each entry of `changes` replaces the setting of the same name or adds it. A std::nullopt
    // removes the setting altogether.
    for (const auto& [name, value] : changes) request.environment[name] = value;
    request.input = input;
    request.scratchFolder = scratch;
    return RunProgram(request);
  }

  std::string WriteScene(const std::string& name, const std::string& text) {
    return WriteTestFile(service.folder, name, text);
  }

  // The service's log of the requests it received. The tests compare it with "" to show the
  // program never reached the service.
  std::string RequestLog() const { return ReadBytes(service.service->RequestLogPath()); }

  // The token must appear neither in either output stream nor in any logged request.
  void ExpectTokenNowhere(const ProgramRun& run) const {
    EXPECT_EQ(run.out.find(kTestToken), std::string::npos) << run.out;
    EXPECT_EQ(run.err.find(kTestToken), std::string::npos) << run.err;
    EXPECT_EQ(RequestLog().find(kTestToken), std::string::npos);
  }
};

TEST_F(OrvaneProgram, ExportsAndUploadsTheExampleRoom) {
  ProgramRun run = Run({"export", kRoom});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "Success: Upload succeed!\n");
  // The package takes the scene file's name with its last extension changed, so room.scene.json
  // becomes room.scene.m3d. The stored object is named room.scene.json.m3d instead, as checked
  // below.
  const std::string package = exportFolder + "/room.scene.m3d";
  EXPECT_NE(run.err.find("orvane: scene opened: room.scene.json (19 nodes)\n"), std::string::npos) << run.err;
  // The core's own entry in the host's log.
  EXPECT_NE(run.err.find("orvane: Scene package written: " + package + "\n"), std::string::npos) << run.err;
  // Not a terminal: a few plain lines, the scene walk's and then the upload's.
  EXPECT_NE(run.err.find("Export Max Scene to Orvane: 0%\n"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("Export Max Scene to Orvane: 100%\n"), std::string::npos) << run.err;
  ExpectTokenNowhere(run);

  // The stored object is the archive written, with the room's document and its textures.
  std::vector<StoredObject> objects = service.service->Objects();
  // Exactly one object is stored and confirmed, and its bytes equal the package left in the
  // temporary folder.
  ASSERT_EQ(objects.size(), 1u);
  EXPECT_TRUE(objects[0].confirmed);
  EXPECT_EQ(objects[0].fileName, "room.scene.json.m3d");
  EXPECT_EQ(ReadBytes(objects[0].path), ReadBytes(package));
  ZipArchiveView archive = ReadZip(ReadBytes(package));
  ASSERT_EQ(archive.error, "");
  // The archive holds six entries, and the second (index 1) is main.m3d. `inflated` reports that
  // this entry was stored compressed before its JSON is parsed.
  ASSERT_EQ(archive.entries.size(), 6u);
  EXPECT_EQ(archive.entries[1].central.name, "main.m3d");
  bool inflated = false;
  Json::Value document = ParseJson(EntryContent(archive.entries[1], inflated));
  EXPECT_TRUE(inflated);
  EXPECT_EQ(document["source"].asString(), "room.scene.json");
  // The room's two cameras become two views. Node names carry a four-digit suffix, so "Chair 4" is
  // keyed "Chair 4_0012".
  EXPECT_EQ(document["camera"]["views"].size(), 2u);
  EXPECT_TRUE(document["scene"]["layers"]["Workset1"]["nodes"].isMember("Chair 4_0012"));
}

// The panorama dialog worked from the command line: a run that publishes, and the script's
// refusal of an unknown camera, which uploads nothing and exits 1.
TEST_F(OrvaneProgram, PanoramaOfTheExampleRoom) {
  // The cases run in order against the same service. `assetsAfter` is 1 for both, because the
  // refused second run must leave the first run's one asset alone.
  const struct {
    std::vector<std::string> arguments;
    int status;
    std::string out;
    size_t assetsAfter;  // the service's assets so far: a refused run adds none
  } cases[] = {
      {{"panorama", kRoom, "--size", "256", "--eye", "7"}, 0, "OK: Upload succeed!\n", 1},
      {{"panorama", kRoom, "--camera", "Nobody"}, 1, "MAXScript: Invalid camera!\n", 1},
  };
  for (const auto& c : cases) {
    ProgramRun run = Run(c.arguments);
    EXPECT_EQ(run.status, c.status) << run.err;
    EXPECT_EQ(run.out, c.out) << run.err;
    EXPECT_EQ(service.service->Assets().size(), c.assetsAfter);
    ExpectTokenNowhere(run);
  }
  // The first run's faces are 256 pixels a side.
  const std::string face = ReadBytes(exportFolder + "/panorama_right_posz.png");
  ASSERT_GT(face.size(), 24u);
  // A PNG's width is a big-endian 4-byte value starting at byte 16. Bytes 18 and 19 are its low
  // two, so the value 256 reads as 1 * 256 + 0.
  EXPECT_EQ(static_cast<uint8_t>(face[18]) * 256 + static_cast<uint8_t>(face[19]), 256);
}

// A panorama that no light reaches is still published, and the warning says so on standard
// error while the success stays the upload's.
TEST_F(OrvaneProgram, ADarkPanoramaIsPublishedWithAWarning) {
  // The only light is switched off. The box sits off to one side of the camera, so the render gets
  // no light at all, and both warnings must appear while the run still exits 0.
  const std::string scene = WriteScene("dark.scene.json", R"({"format": "orvane-scene/1",
    "objects": {"box": {"type": "geometry", "mesh": {"box": [20, 20, 20]}},
                "lamp": {"type": "light", "on": false},
                "camera": {"type": "camera", "name": "Camera001", "fov": 60}},
    "nodes": [{"name": "Box", "object": "box", "transform": [[1,0,0],[0,1,0],[0,0,1],[0,60,-10]]},
              {"name": "Lamp", "object": "lamp"},
              {"name": "Camera001", "object": "camera", "transform": [[1,0,0],[0,0,1],[0,-1,0],[0,0,0]]}]})");
  ProgramRun run = Run({"panorama", scene, "--size", "256"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "OK: Upload succeed!\n");
  EXPECT_NE(run.err.find("orvane: warning: Render: no light reached any surface"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("orvane: warning: Render: every face of the cube strip is one flat colour"), std::string::npos)
      << run.err;
}

// A box from -5 to 5 about the origin, as an OBJ file: a scene without cameras.
const char kBoxObj[] =
    "v -5 -5 -5\nv 5 -5 -5\nv 5 5 -5\nv -5 5 -5\nv -5 -5 5\nv 5 -5 5\nv 5 5 5\nv -5 5 5\n"
    "f 1 4 3 2\nf 5 6 7 8\nf 1 2 6 5\nf 4 8 7 3\nf 1 5 8 4\nf 2 3 7 6\n";

// Pixels of a PNG face that are not the black of the scene's background.
int LitPixels(const std::string& path) {
  BitmapInfo info;
  // The wide name is made by widening each byte of the path.
  info.SetName(std::wstring(path.begin(), path.end()));
  Bitmap* face = TheManager->Load(&info);
  // A face that cannot be loaded gives -1, which fails both the greater-than check and the
  // equals-0 check that callers make.
  if (face == nullptr) return -1;
  int lit = 0;
  for (int y = 0; y < face->Height(); ++y) {
    for (int x = 0; x < face->Width(); ++x) {
      BMM_Color_fl pixel;
      face->GetPixels(x, y, 1, &pixel);
      // A pixel counts as lit when its three channels add up to more than 0.02. The comparison
      // gives 0 or 1, which is added to the count.
      lit += pixel.r + pixel.g + pixel.b > 0.02f;
    }
  }
  // The loaded bitmap is released through DeleteThis, not delete.
  face->DeleteThis();
  return lit;
}

// A file without cameras gives a panorama from a point: --at's, looking toward the scene's middle
// or --toward's point and kept level, or, with neither, the active view's eye, which frames the
// scene. The face ahead (+Z) and the one behind (-Z) show the box or the background as the
// direction says; "panorama.json" stands at the camera.
TEST_F(OrvaneProgram, PanoramaOfAFileWithoutCamerasFromAPoint) {
  const std::string scene = WriteScene("box.obj", kBoxObj);
  const struct {
    const char* name;
    std::vector<std::string> options;
    std::string note;
    bool boxAhead;
    // The first two cases set the point with --at, once as a separate argument and once in the
    // "--at=" form. The second looks toward a point on the far side of the camera from the box, so
    // the box lies behind.
    std::vector<double> position;  // empty: not checked
  } cases[] = {
      {"toward the middle",
       {"--at", "0,-30,0"},
       "orvane: the panorama is taken at 0,-30,0 by the new camera \"Orvane Panorama Camera\"\n",
       true,
       {0, -30, 0}},
      {"toward a point away from the box, above it: level",
       {"--at=0,-30,0", "--toward", "3,-60,40"},
       "orvane: the panorama is taken at 0,-30,0 by the new camera \"Orvane Panorama Camera\"\n",
       false,
       {0, -30, 0}},
      {"from the active view's eye",
       {},
       "orvane: the scene has no camera: the panorama is taken from the active view's eye at ",
       true,
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The faces are 256 pixels a side and come from eye 1, whose faces are the "left" files read
    // below.
    std::vector<std::string> arguments = {"panorama", scene, "--size", "256", "--eye", "1"};
    arguments.insert(arguments.end(), c.options.begin(), c.options.end());
    ProgramRun run = Run(arguments);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "OK: Upload succeed!\n");
    EXPECT_NE(run.err.find(c.note), std::string::npos) << run.err;

    const int ahead = LitPixels(exportFolder + "/panorama_left_posz.png");
    const int behind = LitPixels(exportFolder + "/panorama_left_negz.png");
    // A face must have more than 256 * 256 / 50 = 1310 lit pixels, about 2 % of the face, to count
    // as showing the box.
    EXPECT_GT(c.boxAhead ? ahead : behind, 256 * 256 / 50) << "the box in view";
    EXPECT_EQ(c.boxAhead ? behind : ahead, 0) << "only the background";
    const Json::Value document = ParseJson(ReadBytes(exportFolder + "/panorama.json"));
    EXPECT_EQ(document["camera"]["name"].asString(), "Orvane Panorama Camera");
    // The position is checked only where the case gives one, to within 1e-4 per coordinate. The
    // active view's eye is not checked.
    for (size_t i = 0; i < c.position.size(); ++i) {
      EXPECT_NEAR(document["camera"]["position"][static_cast<int>(i)].asDouble(), c.position[i], 1e-4) << i;
    }
  }
}

// A camera the scene does not have: the system's refusal, then a note of the program's that
// names the cameras there are, or --at when there are none.
TEST_F(OrvaneProgram, PanoramaOfAnUnknownCameraNamesTheWayOut) {
  const struct {
    std::string scene;
    std::string note;
  } cases[] = {
      {kRoom, "orvane: error: no camera named \"Nobody\"; the scene's cameras: \"Door Camera\", \"Window Camera\"\n"},
      {WriteScene("box.obj", kBoxObj),
       "orvane: error: no camera named \"Nobody\": the scene has no camera; give --at X,Y,Z to take the panorama "
       "from a point of the scene\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.scene);
    ProgramRun run = Run({"panorama", c.scene, "--camera", "Nobody"});
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_EQ(run.out, "MAXScript: Invalid camera!\n");
    EXPECT_NE(run.err.find(c.note), std::string::npos) << run.err;
  }
  // Neither refused run published anything.
  EXPECT_TRUE(service.service->Assets().empty());
}

// A folder too full for the picture: the run ends in one "Error" that names what failed and the
// folder, and nothing is published. The file size limit plays the full disk; its signal is
// ignored so that writes fail as on a full disk instead of ending the process.
TEST_F(OrvaneProgram, APanoramaThatCannotBeWrittenSaysWhatAndWhere) {
  ProgramRequest request;
  // Under `sh -c`, the argument after the script becomes $0, so kOrvane is $0 and the rest are
  // "$@". exec replaces the shell, so the status and output are orvane's own.
  request.arguments = {"/bin/sh", "-c", "trap '' XFSZ; ulimit -f 64; exec \"$0\" \"$@\"", kOrvane, "panorama", kRoom,
                       "--size",  "256"};
  // The same settings Run gives, built here by hand because Run would put kOrvane first instead of
  // the shell.
  request.environment = {{"ORVANE_INFO_SERVER", service.service->BaseAddress()},
                         {"TMPDIR", exportFolder},
                         {"ORVANE_TOKEN", std::string(kTestToken)},
                         {"ORVANE_PLUGIN_DIR", std::nullopt}};
  request.scratchFolder = scratch;
  const ProgramRun run = RunProgram(request);
  EXPECT_EQ(run.status, 1) << run.err;
  EXPECT_EQ(run.out, "Error: The panorama was not rendered in " + exportFolder + "/: the render was not written to " +
                         exportFolder + "/panorama.png.\n")
      << run.err;
  // The half-written picture must be removed, not left behind in the export folder.
  EXPECT_FALSE(fs::exists(exportFolder + "/panorama.png")) << "no half-written picture is left";
  EXPECT_TRUE(service.service->Assets().empty());
}

// Where the token comes from besides the setting: a file, or standard input through "-".
TEST_F(OrvaneProgram, ReadsTheTokenFromAFileOrStandardInput) {
  // The token file ends in "\r\n", so the program must strip both characters from the line or the
  // token would not match.
  const std::string tokenFile = WriteTestFile(service.folder, "token.txt", std::string(kTestToken) + "\r\n");
  const std::string scene = WriteScene("box.scene.json", kOneBox);
  const struct {
    std::vector<std::string> arguments;
    std::string input;
  } cases[] = {{{"export", scene, "--token-file", tokenFile}, ""},
               {{"--token-file=-", "export", scene}, std::string(kTestToken) + "\n"}};
  for (const auto& c : cases) {
    // ORVANE_TOKEN is removed, so the token can come only from the file or from the input.
    ProgramRun run = Run(c.arguments, {{"ORVANE_TOKEN", std::nullopt}}, c.input);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "Success: Upload succeed!\n");
    ExpectTokenNowhere(run);
  }
  // Each of the two runs stored one object.
  EXPECT_EQ(service.service->Objects().size(), 2u);
}

TEST_F(OrvaneProgram, ServiceDownIsTheProtocolsError) {
  // Nothing listens on that address, so the program cannot set up the upload and exits with status
  // 1.
  ProgramRun run = Run({"export", WriteScene("box.scene.json", kOneBox)}, {{"ORVANE_INFO_SERVER", kClosedPort}});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, "Error: Can't initialize uploading protocol!\n");
}

TEST_F(OrvaneProgram, UnknownTokenIsRefusedAndNeverShown) {
  const std::string secret = "not-a-token-7c2e";
  // The token is unknown to the service. The program exits 1, and the token appears neither in its
  // output nor in the request log.
  ProgramRun run = Run({"export", WriteScene("box.scene.json", kOneBox)}, {{"ORVANE_TOKEN", secret}});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, "Error: Invalid token!\n");
  EXPECT_EQ(run.err.find(secret), std::string::npos);
  EXPECT_EQ(RequestLog().find(secret), std::string::npos);
  EXPECT_TRUE(service.service->Objects().empty());
}

TEST_F(OrvaneProgram, NewerVersionAnnouncedIsAWarning) {
  // The service announces a version newer than the program's. The export stops with status 1 and
  // stores nothing.
  service.service->SetVersion("9.9.9");
  ProgramRun run = Run({"export", WriteScene("box.scene.json", kOneBox)});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, "Warning: A new version found! Please upgrade before export!\n");
  EXPECT_TRUE(service.service->Objects().empty());
}

TEST_F(OrvaneProgram, SceneOfCamerasOnlyHasNothingToExport) {
  ProgramRun run = Run({"export", WriteScene("cameras.scene.json", kCamerasOnly)});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, "");
  EXPECT_NE(run.err.find("orvane: warning: Nothing to export: the scene has no visible, renderable geometry.\n"),
            std::string::npos)
      << run.err;
  // An empty log shows the program stopped before it sent any request.
  EXPECT_EQ(RequestLog(), "");
  EXPECT_TRUE(service.service->Objects().empty());
}

TEST_F(OrvaneProgram, TemporaryFolderThatCannotBeWrittenEndsInAnError) {
  // TMPDIR names a folder that does not exist. Both messages show it with a trailing "/".
  const std::string missing = service.folder.File("no-such-folder");
  ProgramRun run = Run({"export", WriteScene("box.scene.json", kOneBox)}, {{"TMPDIR", missing}});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, "Error: Can't write the scene package to the temporary folder \"" + missing +
                         "/\". It may be full or read-only. Nothing was uploaded.\n");
  EXPECT_NE(run.err.find("orvane: error: The temporary folder " + missing + "/ cannot be written.\n"),
            std::string::npos)
      << run.err;
  EXPECT_EQ(RequestLog(), "");
}

TEST_F(OrvaneProgram, OptionsAfterTheSceneSetMapFoldersAndTheTime) {
  // The bitmap lies where the artist's machine had it: only the map folder finds it.
  const std::string maps = service.folder.File("maps");
  fs::create_directory(maps);
  // The scene names the bitmap by a Windows path that does not exist here. Only the map folder
  // given by --map-path holds a file by that name.
  fs::copy_file(ORVANE_SOURCE_DIR "/examples/maps/fabric.png", maps + "/fabric.png");
  const std::string scene = WriteScene("moving.scene.json", R"({"format": "orvane-scene/1",
    "textures": {"t": {"type": "bitmap", "file": "D:\\Assets\\fabric.png"}},
    "materials": {"m": {"type": "standard", "maps": {"Diffuse Color": "t"}}},
    "objects": {"box": {"type": "geometry", "mesh": {"box": [10, 10, 10]}}},
    "nodes": [{"name": "Box", "object": "box", "material": "m",
               "transformFrom": [{"time": 4800, "transform": [[1, 0, 0], [0, 1, 0], [0, 0, 1], [7, 8, 9]]}]}]})");
  ProgramRun run = Run({"export", scene, "--map-path", maps, "--time", "4800"});
  EXPECT_EQ(run.status, 0) << run.err;
  Json::Value document = ParseJson(ReadBytes(exportFolder + "/main.m3d"));
  // The exported document is read back from the temporary folder, where main.m3d is left beside
  // the package.
  const Json::Value& box = document["scene"]["layers"]["Workset1"]["nodes"]["Box_0000"];
  // The transform holds twelve values, rows of three, with the translation last. So indices 9 and
  // 11 are its x and z, which must be 7 and 9, the key at time 4800.
  EXPECT_EQ(box["transform"][9].asDouble(), 7.0);
  EXPECT_EQ(box["transform"][11].asDouble(), 9.0);
  EXPECT_EQ(document["textures"].size(), 1u);
}

// A bitmap that names a FIFO with no writer is unreadable at once, not a frozen export: the scene
// still uploads, its document keeps the texture and the archive goes without the file.
TEST_F(OrvaneProgram, BitmapThatIsAFifoDoesNotHoldTheExport) {
  const std::string fifo = service.folder.File("pipe.png");
  // A FIFO with permissions 0600 and no writer stands in the texture's place.
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const std::string scene = WriteScene("fifo.scene.json", R"({"format": "orvane-scene/1",
    "textures": {"t": {"type": "bitmap", "file": "pipe.png"}},
    "materials": {"m": {"type": "standard", "maps": {"Diffuse Color": "t"}}},
    "objects": {"box": {"type": "geometry", "mesh": {"box": [10, 10, 10]}}},
    "nodes": [{"name": "Box", "object": "box", "material": "m"}]})");
  ProgramRun run = Run({"export", scene});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "Success: Upload succeed!\n");
  ZipArchiveView archive = ReadZip(ReadBytes(exportFolder + "/fifo.scene.m3d"));
  ASSERT_EQ(archive.error, "");
  // No entry of the archive may carry the FIFO's name.
  for (const ZipEntryView& entry : archive.entries) EXPECT_EQ(entry.local.name.find("pipe"), std::string::npos);
}

// Scene files that cannot be opened: exit 2 and one line naming the file and the cause.
TEST_F(OrvaneProgram, RefusesScenesThatCannotBeRead) {
  const std::string missing = service.folder.File("missing.scene.json");
  const std::string malformed = WriteScene("bad.scene.json", R"({"format": "orvane-scene/1", "nodes": [{}]})");
  const std::string broken = WriteScene("broken.scene.json", R"({"format": "orvane-scene/1", "nodes": [)");
  const std::string other = service.folder.File("missing.fbx");
  // A pipe would hold the host until some writer came.
  const std::string pipe = service.folder.File("pipe.scene.json");
  // The FIFO gets no writer, so opening it to read would wait.
  ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
  const struct {
    std::string scene;
    std::string reason;  // empty: the importer's own words
  } cases[] = {{missing, missing + ": No such file or directory"},
               {malformed, malformed + ": $.nodes[0].name: missing"},
               {broken, broken + ": line 1, column 40: Syntax error: value, object or array expected."},
               {pipe, pipe + ": not a regular file"},
               {other, ""}};
  for (const auto& c : cases) {
    ProgramRun run = Run({"export", c.scene});
    // Every case exits 2 and writes nothing to standard output.
    EXPECT_EQ(run.status, 2) << c.scene;
    EXPECT_EQ(run.out, "");
    if (!c.reason.empty()) {
      EXPECT_EQ(run.err, "orvane: " + c.reason + "\n");
    }
    EXPECT_NE(run.err.find(c.scene), std::string::npos) << run.err;
  }
  EXPECT_EQ(RequestLog(), "");
}

// Files that crash or hang Assimp itself end the run with one line naming the file, exit 2; the
// time bound is the user's setting.
TEST_F(OrvaneProgram, DamagedFilesThatBreakTheImporterEndWithOneLine) {
  const struct {
    std::string file;
    std::string reason;
  } cases[] = {{"binary-header-byte.ply", "; the file may be damaged\n"},
               {"cut-in-header.ply", ": reading took longer than 2 s; the file may be damaged\n"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    ProgramRun run =
        Run({"export", ORVANE_SOURCE_DIR "/tests/data/damaged/" + c.file}, {{"ORVANE_IMPORT_SECONDS", "2"}});
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.out, "");
    // rfind from position 0 matches only at the start, so this is a prefix test.
    EXPECT_EQ(run.err.rfind("orvane: " + c.file + ": ", 0), 0u) << run.err;
    // Exactly one line end means the whole error is a single line.
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    EXPECT_GE(run.err.size(), c.reason.size());
    // std::min keeps substr in range even when the error is shorter than the reason. EXPECT_GE
    // above does not stop the test.
    EXPECT_EQ(run.err.substr(run.err.size() - std::min(run.err.size(), c.reason.size())), c.reason);
  }
  EXPECT_EQ(RequestLog(), "");
}

TEST_F(OrvaneProgram, PluginFolderWherePluginsCannotStartIsAUsageError) {
  const std::string empty = service.folder.File("empty");
  fs::create_directory(empty);
  // The host plug-in alone: its core module is missing.
  const std::string withoutCore = service.folder.File("without-core");
  fs::create_directory(withoutCore);
  // Only Pontel.gup is copied into the folder, so the plug-in is there but its start fails.
  fs::copy_file(ORVANE_PLUGIN_DIR "/Pontel.gup", withoutCore + "/Pontel.gup");
  const struct {
    std::vector<std::string> arguments;
    Environment changes;
    std::string error;
  } cases[] = {
      {{"menu", "--plugins", empty}, {}, "orvane: no plug-in (*.gup) in " + empty + "\n"},
      {{"menu"},
       {{"ORVANE_PLUGIN_DIR", withoutCore}},
       "orvane: no plug-in started from " + withoutCore + " (Pontel.gup: its start failed)\n"},
      {{"export", kRoom, "--plugins", service.folder.File("nowhere")},
       {},
       "orvane: plug-in folder " + service.folder.File("nowhere") + ": No such file or directory\n"},
  };
  for (const auto& c : cases) {
    ProgramRun run = Run(c.arguments, c.changes);
    EXPECT_EQ(run.status, 2);
    // The whole of standard error must equal the single expected line.
    EXPECT_EQ(run.err, c.error);
  }
  EXPECT_EQ(RequestLog(), "");
}

TEST_F(OrvaneProgram, MenuShowsThePluginsEntriesWithTheirShortcuts) {
  ProgramRun run = Run({"menu"});
  EXPECT_EQ(run.status, 0) << run.err;
  // The plug-in's menu block must appear with its shortcuts, aligned as shown, between the host's
  // other menus.
  EXPECT_NE(run.out.find("  Orvane(&Q)\n"
                         "    Export Scene to Orvane    Shift+F10\n"
                         "    Export Panoram to Orvane  Shift+F11\n"
                         "    About                     Shift+A\n"
                         "  &Customize\n"),
            std::string::npos)
      << run.out;
  // The output must begin with the main menu bar's heading and the File menu.
  EXPECT_EQ(run.out.rfind("Main menu bar:\n  &File\n", 0), 0u) << run.out;
}

TEST_F(OrvaneProgram, VersionIsTheCoreModules) {
  ProgramRun run = Run({"--version"});
  EXPECT_EQ(run.status, 0) << run.err;
  // The version line must be exactly "Orvane core module 0.5.5" followed by a six-digit build
  // number in parentheses.
  EXPECT_TRUE(std::regex_match(run.out, std::regex("Orvane core module 0\\.5\\.5 Build\\(\\d{6}\\)\n"))) << run.out;
}

TEST_F(OrvaneProgram, UsageErrorsExitWithTwo) {
  const std::string scene = WriteScene("box.scene.json", kOneBox);
  const struct {
    std::vector<std::string> arguments;
    Environment changes;
    std::string line;  // the reason, on a line of its own
  } cases[] = {
      {{}, {}, "orvane: no command given"},
      {{"publish", scene}, {}, "orvane: unknown command \"publish\""},
      {{"export"}, {}, "orvane: export needs a scene file"},
      {{"export", scene, "--colour"}, {}, "orvane: unknown option --colour"},
      {{"export", scene, "--time", "soon"}, {}, "orvane: --time needs a whole number of ticks, not \"soon\""},
      {{"export", scene, "--token-file"}, {}, "orvane: --token-file: 1 required FILE missing"},
      {{"export", scene, "other.scene.json"}, {}, "orvane: unexpected argument \"other.scene.json\""},
      {{"render", scene}, {}, "orvane: render needs --output FILE"},
      {{"render", "--output", "x.png"}, {}, "orvane: render needs a scene file"},
      {{"render", scene, "--output", "x.png", "--width", "wide"},
       {},
       "orvane: --width needs a whole number of pixels, not \"wide\""},
      {{"render", scene, "--output", "x.png", "--camera", "Nobody"},
       {},
       "orvane: no camera named \"Nobody\" in the scene"},
      {{"panorama", scene, "--at", "1,2"}, {}, "orvane: --at needs a point X,Y,Z, not \"1,2\""},
      {{"panorama", scene, "--at", "1,2,z"}, {}, "orvane: --at needs a point X,Y,Z, not \"1,2,z\""},
      {{"panorama", scene, "--at", "1,2,3,4"}, {}, "orvane: --at needs a point X,Y,Z, not \"1,2,3,4\""},
      {{"panorama", scene, "--toward", "1,2,3"}, {}, "orvane: --toward needs --at X,Y,Z"},
      {{"panorama", scene, "--at", "1,2,3", "--camera", "Cam"},
       {},
       "orvane: --at places a camera of its own: give --camera or --at, not both"},
      {{"export", scene},
       {{"ORVANE_TOKEN", std::nullopt}},
       "orvane: no upload token: give --token-file FILE, set ORVANE_TOKEN, or run on a terminal"},
      {{"export", scene, "--token-file", service.folder.File("none.txt")},
       {{"ORVANE_TOKEN", std::nullopt}},
       "orvane: token file " + service.folder.File("none.txt") + ": No such file or directory"},
  };
  for (const auto& c : cases) {
    ProgramRun run = Run(c.arguments, c.changes);
    EXPECT_EQ(run.status, 2) << c.line;
    // A "\n" is added before the error, so the expected line also matches as the first line. It
    // must stand as a whole line of its own, not as part of a longer one.
    EXPECT_NE(("\n" + run.err).find("\n" + c.line + "\n"), std::string::npos) << run.err;
  }
  // None of these runs reached the service.
  EXPECT_EQ(RequestLog(), "");
}

// What each command line answers first: help on standard output with 0; a usage error as one
// line and the help to read, on standard error, with 2.
TEST_F(OrvaneProgram, CommandLinesAnswerWithTheirStatusAndFirstLine) {
  const std::string scene = WriteScene("box.scene.json", kOneBox);
  // Only the start of the help's first line is compared.
  const std::string kProgramHelp = "orvane: the headless host. It loads the plug-in folder, opens the scene and works the Orvane";
  const struct {
    std::vector<std::string> arguments;
    int status;
    std::string firstLine;  // of standard output with status 0, else of standard error
    std::string tryLine;    // the second line of a usage error
  } cases[] = {
      {{"--help"}, 0, kProgramHelp, ""},
      {{"-h"}, 0, kProgramHelp, ""},
      {{"export", "--help"}, 0, "export SCENE and upload it, as the export dialog does", ""},
      {{"render", "-h"}, 0, "render SCENE's active view (or a camera) to a PNG file", ""},
      {{"--plugins", "/nowhere", "panorama", "--help"}, 0,
       "render a stereo panorama of SCENE and publish it, as the panorama dialog does", ""},
      {{}, 2, "orvane: no command given", "Try 'orvane --help'."},
      {{"publish"}, 2, "orvane: unknown command \"publish\"", "Try 'orvane --help'."},
      {{"--colour"}, 2, "orvane: unknown option --colour", "Try 'orvane --help'."},
      {{"--colour=red", "menu"}, 2, "orvane: unknown option --colour", "Try 'orvane menu --help'."},
      {{"export"}, 2, "orvane: export needs a scene file", "Try 'orvane export --help'."},
      {{"export", scene, "--output", "x.png"}, 2, "orvane: unknown option --output", "Try 'orvane export --help'."},
      {{"render", scene, "--output"}, 2, "orvane: --output: 1 required FILE missing", "Try 'orvane render --help'."},
      {{"menu", "extra"}, 2, "orvane: unexpected argument \"extra\"", "Try 'orvane menu --help'."},
      {{"script"}, 2, "orvane: script needs a script file", "Try 'orvane script --help'."},
      {{"--version", "--time", "x"}, 2, "orvane: --time needs a whole number of ticks, not \"x\"", "Try 'orvane --help'."},
  };
  for (const auto& c : cases) {
    ProgramRun run = Run(c.arguments);
    EXPECT_EQ(run.status, c.status) << c.firstLine;
    // Help goes to standard output with status 0, and a usage error to standard error with status
    // 2.
    const std::string& shown = c.status == 0 ? run.out : run.err;
    // When there is no line end, find returns npos and substr takes the whole stream.
    EXPECT_EQ(shown.substr(0, shown.find('\n')), c.firstLine) << shown;
    if (c.status == 0) {
      EXPECT_EQ(run.err, "") << c.firstLine;
    } else {
      EXPECT_EQ(run.out, "");
      // A usage error is exactly two lines: the reason, then the pointer to the matching help.
      EXPECT_EQ(run.err, c.firstLine + "\n" + c.tryLine + "\n");
    }
  }
  EXPECT_EQ(RequestLog(), "");
}

// The PNG header's width, height, bit depth and colour type.
struct PngHeader {
  uint32_t width = 0, height = 0;
  int depth = 0, colourType = -1;
};
PngHeader ReadPngHeader(const std::string& path) {
  const std::string png = ReadBytes(path);
  PngHeader header;
  // A PNG begins with an 8-byte signature and the first chunk's 4-byte length, so "IHDR" sits at
  // byte 12. Width, height, bit depth and colour type follow at 16, 20, 24 and 25, so 26 bytes are
  // needed.
  if (png.size() < 26 || png.substr(12, 4) != "IHDR") return header;
  // The value is assembled big-endian from four bytes, each cast to uint8_t first so none is
  // sign-extended.
  auto word = [&](size_t at) {
    return uint32_t(uint8_t(png[at])) << 24 | uint32_t(uint8_t(png[at + 1])) << 16 |
           uint32_t(uint8_t(png[at + 2])) << 8 | uint8_t(png[at + 3]);
  };
  header.width = word(16);
  header.height = word(20);
  header.depth = png[24];
  header.colourType = png[25];
  return header;
}

TEST_F(OrvaneProgram, RendersTheExampleRoomToAPicture) {
  const struct {
    std::vector<std::string> options;
    uint32_t width, height;
  } cases[] = {
      {{}, 640, 480},
      {{"--width", "96", "--height", "64", "--camera", "Door Camera"}, 96, 64},
  };
  for (const auto& c : cases) {
    const std::string picture = service.folder.File("room.png");
    // The earlier case's picture is removed, so the checks read only this run's output.
    fs::remove(picture);
    std::vector<std::string> arguments = {"render", kRoom, "--output", picture};
    arguments.insert(arguments.end(), c.options.begin(), c.options.end());
    // Rendering needs no upload, so it runs without a token.
    ProgramRun run = Run(arguments, {{"ORVANE_TOKEN", std::nullopt}});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.err.find("orvane: render written: " + picture + "\n"), std::string::npos) << run.err;
    // No part of the room may be reported as skipped.
    EXPECT_EQ(run.err.find("skipped"), std::string::npos) << run.err;
    const PngHeader header = ReadPngHeader(picture);
    EXPECT_EQ(header.width, c.width);
    EXPECT_EQ(header.height, c.height);
    EXPECT_EQ(header.depth, 8);
    EXPECT_EQ(header.colourType, 2) << "24-bit colour without alpha";
  }
  EXPECT_EQ(RequestLog(), "");
}

TEST_F(OrvaneProgram, RenderThatFailsWritesNoPicture) {
  const struct {
    std::vector<std::string> options;
    const char* name;
    std::string line;
  } cases[] = {
      {{"--width", "0"}, "room.png", "orvane: Render failed: the render size 0 x 480 is empty"},
      {{"--width", "50000", "--height", "20000"},
       "room.png",
       "orvane: Render failed: a 50000 x 20000 image needs 3000000000 bytes, more than 2^31"},
      {{}, "room.jpg", "room.jpg: the output file name must end in .png"},
  };
  for (const auto& c : cases) {
    const std::string picture = service.folder.File(c.name);
    std::vector<std::string> arguments = {"render", kRoom, "--output", picture};
    arguments.insert(arguments.end(), c.options.begin(), c.options.end());
    ProgramRun run = Run(arguments);
    EXPECT_EQ(run.status, 1) << c.line;
    EXPECT_NE(run.err.find(c.line + "\n"), std::string::npos) << run.err;
    // No failed render may leave a picture behind, not even the .jpg, which is refused by its
    // name.
    EXPECT_FALSE(fs::exists(picture)) << c.line;
  }
}

TEST_F(OrvaneProgram, HelpNamesTheCommandsAndSettings) {
  ProgramRun run = Run({"--help"});
  EXPECT_EQ(run.status, 0);
  // Each command form, option and setting must be named somewhere in the help.
  for (const char* word : {"orvane export SCENE", "orvane render SCENE --output FILE", "orvane panorama SCENE",
                           "--at X,Y,Z", "--toward X,Y,Z", "orvane menu", "--plugins", "--token-file", "--map-path",
                           "--time", "ORVANE_TOKEN", "ORVANE_PLUGIN_DIR", "ORVANE_IMPORT_SECONDS"}) {
    EXPECT_NE(run.out.find(word), std::string::npos) << word;
  }
}

}  // namespace
