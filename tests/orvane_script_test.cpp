// `orvane script FILE.ms [SCENE]` as a batch user runs it: the listener on standard error,
// message boxes on standard output, the exit status by how the script ended.
#include <gtest/gtest.h>

#include <fstream>

#include "tests/child_process.h"
#include "tests/test_folder.h"

namespace {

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
  for (const char* line : {"\"Door Camera\"\n", "#view_persp_user\n", "rendered: false (3072 x 256)\n",
                           "restored: 640 x 480, camera type 0, helpers left: true\n"}) {
    EXPECT_NE(run.err.find(line), std::string::npos) << line << "\n" << run.err;
  }
  EXPECT_TRUE(folder.Exists("renderpresets/round_trip.rps"));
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
      {std::string("\xFF\xFEp\0r\0i\0n\0t\0 \0""7\0", 16), 0, "", "7\n"},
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
