// `orvane script FILE.ms [SCENE]` as a batch user runs it: the listener on standard error,
// message boxes on standard output, the exit status by how the script ended.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "tests/child_process.h"
#include "tests/test_folder.h"

namespace {

struct PngHeader {
  uint32_t width = 0;
  uint32_t height = 0;
  int colourType = -1;
};

// The image header of a PNG file; zeros when the file is missing or not a PNG.
PngHeader ReadPngHeader(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::string bytes(26, '\0');
  if (!file.read(&bytes[0], 26) || bytes.substr(1, 3) != "PNG" || bytes.substr(12, 4) != "IHDR") return {};
  auto big = [&bytes](size_t at) {
    return uint32_t(uint8_t(bytes[at])) << 24 | uint32_t(uint8_t(bytes[at + 1])) << 16 |
           uint32_t(uint8_t(bytes[at + 2])) << 8 | uint8_t(bytes[at + 3]);
  };
  return {big(16), big(20), uint8_t(bytes[25])};
}

const std::string kOrvane = ORVANE_BIN_DIR "/orvane";
const std::string kRoom = ORVANE_SOURCE_DIR "/examples/room.scene.json";
const std::string kRoundTrip = ORVANE_SOURCE_DIR "/examples/scripts/render_round_trip.ms";

struct OrvaneScript : ::testing::Test {
  TestFolder folder;

  ProgramRun Run(std::vector<std::string> arguments) {
    ProgramRequest request;
    request.arguments = {kOrvane};
    request.arguments.insert(request.arguments.end(), arguments.begin(), arguments.end());
    request.environment = {{"TMPDIR", folder.File("")}, {"ORVANE_PLUGIN_DIR", std::nullopt}};
    std::filesystem::create_directories(folder.File("scratch"));
    request.scratchFolder = folder.File("scratch");
    return RunProgram(request);
  }

  std::string Script(const std::string& name, const std::string& bytes) {
    std::ofstream(folder.File(name), std::ios::binary) << bytes;
    return folder.File(name);
  }
};

TEST_F(OrvaneScript, RoundTripOfTheRenderSettingsOnTheRoom) {
  const ProgramRun run = Run({"script", kRoundTrip, kRoom});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "") << "no message box";
  for (const char* line : {"\"Door Camera\"\n", "#view_persp_user\n", "rendered: true (3072 x 256)\n",
                           "restored: 640 x 480, camera type 0, helper gone: true\n"}) {
    EXPECT_NE(run.err.find(line), std::string::npos) << line << "\n" << run.err;
  }
  EXPECT_TRUE(folder.Exists("renderpresets/round_trip.rps"));
  // The stereo strip: twelve faces of 256, 24-bit colour as the script's pngio settings ask.
  const PngHeader strip = ReadPngHeader(folder.File("round_trip_strip.png"));
  EXPECT_EQ(strip.width, 3072u);
  EXPECT_EQ(strip.height, 256u);
  EXPECT_EQ(strip.colourType, 2);
}

// `max quick render` renders through the ray tracer with the host's render settings: the camera
// type chooses a view or a cube strip, the stereoscopic helper doubles the strip, and a render
// that cannot happen says why on the listener and leaves no file.
TEST_F(OrvaneScript, QuickRenderFollowsTheRenderSettings) {
  const struct {
    const char* name;
    std::string setup;
    uint32_t width, height;  // 0: no file
    const char* listener;
  } cases[] = {
      {"view", "renderers.current.camera_type = 0; renderWidth = 64; renderHeight = 48\n", 64, 48, "Render: "},
      {"stereo strip",
       "renderers.current.camera_type = 10; renderHeight = 32\n"
       "h = VRayStereoscopic pos:[0,0,0]; h.eye_distance = 6.5; h.focus_method = 2\n",
       12 * 32, 32, "Render: "},
      {"mono strip", "renderers.current.camera_type = 10; renderHeight = 32\n", 6 * 32, 32, "Render: "},
      {"unknown camera type", "renderers.current.camera_type = 3\n", 0, 0, "unknown camera type 3"},
      {"default renderer", "renderers.current = Default_Scanline_Renderer()\n", 0, 0, "cannot render here"},
  };
  for (const auto& c : cases) {
    const std::string out = folder.File("quick.png");
    std::filesystem::remove(out);
    const std::string text = c.setup +
                             "pngio.setType #true24; pngio.setAlpha false\n"
                             "rendSaveFile = true; rendOutputFilename = \"" +
                             out +
                             "\"\n"
                             "max quick render\n"
                             "format \"written: %\\n\" ((getFiles rendOutputFilename).count != 0)\n";
    const ProgramRun run = Run({"script", Script("quick.ms", text), kRoom});
    EXPECT_EQ(run.status, 0) << c.name << "\n" << run.err;
    EXPECT_NE(run.err.find(c.listener), std::string::npos) << c.name << "\n" << run.err;
    if (c.width == 0) {
      EXPECT_FALSE(folder.Exists("quick.png")) << c.name;
      EXPECT_NE(run.err.find("written: false"), std::string::npos) << c.name << "\n" << run.err;
      continue;
    }
    const PngHeader header = ReadPngHeader(out);
    EXPECT_EQ(header.width, c.width) << c.name;
    EXPECT_EQ(header.height, c.height) << c.name;
    EXPECT_EQ(header.colourType, 2) << c.name;
  }
}

TEST_F(OrvaneScript, ExitStatusTellsHowTheScriptEnded) {
  const struct {
    std::string script;
    int status;
    const char* out;
    const char* err;  // a line the listener shows
  } cases[] = {
      {"print \"hello\"\n", 0, "", "\"hello\"\n"},
      {"messageBox \"Invalid camera!\"\n", 0, "MAXScript: Invalid camera!\n", ""},
      {"print 1\nprint (2 +\n", 1, "", "-- Syntax error: line 3: expected an expression, got end of script\n"},
      {"print 1\nnosuch 2\nprint 3\n", 1, "", "1\n-- Runtime error: line 2: No variable named \"nosuch\"\n"},
      {"\xEF\xBB\xBFprint \"bom\"", 0, "", "\"bom\"\n"},
      {std::string("\xFF\xFEp\0r\0i\0n\0t\0 \0"
                   "7\0",
                   16),
       0, "", "7\n"},
      {"print \"\xC3\x28\"", 2, "", "not UTF-8 or UTF-16 text"},
  };
  for (const auto& c : cases) {
    const ProgramRun run = Run({"script", Script("case.ms", c.script)});
    EXPECT_EQ(run.status, c.status) << c.script << "\n" << run.err;
    EXPECT_EQ(run.out, c.out) << c.script;
    EXPECT_NE(run.err.find(c.err), std::string::npos) << c.script << "\n" << run.err;
  }
  // A syntax error runs nothing: the first line's print is not shown.
  const ProgramRun syntax = Run({"script", Script("syntax.ms", "print 1\n(")});
  EXPECT_EQ(syntax.err.find("1\n"), std::string::npos) << syntax.err;
}

TEST_F(OrvaneScript, UsageErrors) {
  const std::string good = Script("good.ms", "print 1");
  const std::vector<std::vector<std::string>> cases = {
      {"script"},
      {"script", folder.File("missing.ms")},
      {"script", good, folder.File("missing.scene.json")},
      {"script", good, kRoom, "extra"},
  };
  for (const auto& arguments : cases) {
    const ProgramRun run = Run(arguments);
    EXPECT_EQ(run.status, 2) << arguments.back() << "\n" << run.err;
  }
}

}  // namespace
