// The headless host on a terminal, as a person uses it: orvane runs in a tmux pane without a
// token setting, the token is typed at the hidden prompt, and the screen is read back.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "tests/child_process.h"
#include "tests/service_fixture.h"

namespace {

namespace fs = std::filesystem;

const char kTmux[] = "/usr/bin/tmux";

class TmuxSession {
 public:
  explicit TmuxSession(const TestFolder& folder) : socket_(folder.File("tmux.sock")), scratch_(folder.File("tmux")) {
    fs::create_directory(scratch_);
  }
  ~TmuxSession() {
    if (started_) Tmux({"kill-server"});
  }
  TmuxSession(const TmuxSession&) = delete;
  TmuxSession& operator=(const TmuxSession&) = delete;

  // A detached session of one pane running `script`; false when tmux cannot start.
  bool Start(const std::string& script) {
    started_ = Tmux({"new-session", "-d", "-s", "orvane", "-x", "150", "-y", "40", "sh " + script}).status == 0;
    return started_;
  }

  // Types text into the pane, then Enter.
  void TypeLine(const std::string& text) {
    Tmux({"send-keys", "-t", "orvane", "-l", text});
    Tmux({"send-keys", "-t", "orvane", "Enter"});
  }

  std::string Screen() { return Tmux({"capture-pane", "-p", "-t", "orvane"}).out; }

  // The screen once it shows `text`; what it shows after `seconds` otherwise.
  std::string WaitFor(const std::string& text, int seconds) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    std::string screen = Screen();
    while (screen.find(text) == std::string::npos && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      screen = Screen();
    }
    return screen;
  }

 private:
  ProgramRun Tmux(std::vector<std::string> arguments) {
    ProgramRequest request;
    // A server of the test's own, without any user configuration.
    request.arguments = {kTmux, "-S", socket_, "-f", "/dev/null"};
    request.arguments.insert(request.arguments.end(), arguments.begin(), arguments.end());
    request.environment = {{"TERM", std::string("xterm-256color")}, {"TMUX", std::nullopt}};
    request.scratchFolder = scratch_;
    request.timeoutSeconds = 20;
    return RunProgram(request);
  }

  std::string socket_;
  std::string scratch_;
  bool started_ = false;
};

TEST(OrvaneOnATerminal, TakesTheTokenAtAHiddenPromptAndDrawsTheProgress) {
  if (!fs::exists(kTmux)) GTEST_SKIP() << "tmux is not installed";
  ServiceFixture service;
  ASSERT_TRUE(service.started);
  const std::string exportFolder = service.folder.File("export");
  fs::create_directory(exportFolder);
  // Settings of the pane's own: the service, the export folder, and no token.
  const std::string script = WriteTestFile(service.folder, "run.sh",
                                           "unset ORVANE_TOKEN ORVANE_PLUGIN_DIR\n"
                                           "export ORVANE_INFO_SERVER='" +
                                               service.service->BaseAddress() + "' TMPDIR='" + exportFolder +
                                               "'\n"
                                               "'" ORVANE_BIN_DIR "/orvane' export '" ORVANE_SOURCE_DIR
                                               "/examples/room.scene.json'\n"
                                               "echo \"[exit status $?]\"\n"
                                               "sleep 600\n");

  TmuxSession tmux(service.folder);
  if (!tmux.Start(script)) GTEST_SKIP() << "tmux cannot start here";
  std::string screen = tmux.WaitFor("Upload Token:", 20);
  ASSERT_NE(screen.find("Upload Token:"), std::string::npos) << screen;
  tmux.TypeLine(kTestToken);
  screen = tmux.WaitFor("[exit status", 60);

  EXPECT_NE(screen.find("[exit status 0]"), std::string::npos) << screen;
  EXPECT_NE(screen.find("Success: Upload succeed!"), std::string::npos) << screen;
  // The live bar ends full, on a line of its own before the message.
  EXPECT_NE(screen.find("Export Max Scene to Orvane [##############################] 100%\n"), std::string::npos)
      << screen;
  EXPECT_EQ(screen.find(kTestToken), std::string::npos) << screen;
  EXPECT_EQ(service.service->Objects().size(), 1u);
}

}  // namespace
