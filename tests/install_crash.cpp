#include "tests/install_crash.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <ctime>
#include <fstream>

#include "gup/disk_steps.h"

namespace {

// The status a child ends with at its chosen step; any other means the work ran out first.
constexpr int kEndedAtStep = 77;

// The child's side: its own copy of these after the fork.
int stepToEndAt = 0;
int stepsSeen = 0;
int reportFd = -1;

void Report(const char* text) {
  const size_t length = std::strlen(text);
  for (size_t done = 0; done < length;) {
    const ssize_t n = write(reportFd, text + done, length - done);
    if (n <= 0) return;
    done += static_cast<size_t>(n);
  }
}

void RecordStep(const char* step) { Report((std::string(step) + "\n").c_str()); }

void EndAtChosenStep(const char* step) {
  if (++stepsSeen < stepToEndAt) return;
  Report(step);
  _exit(kEndedAtStep);
}

// No install here takes a fraction of this; a child still running then is stuck, and the test
// fails rather than waiting for the test runner's own limit.
constexpr auto kChildDeadline = std::chrono::seconds(120);

int RunningThreads() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("Threads:", 0) == 0) return std::stoi(line.substr(8));
  }
  return 0;
}

// Libraries start idle pools of their own as they load (OpenVDB's logger has four threads), before
// any test runs; they wait with no lock held.
const int kThreadsAtStart = RunningThreads();

// What the child writes until it ends; false when it outlives the deadline.
bool ReadAll(int fd, std::string* text) {
  const auto deadline = std::chrono::steady_clock::now() + kChildDeadline;
  char buffer[4096];
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    pollfd ready{fd, POLLIN, 0};
    if (left.count() <= 0 || poll(&ready, 1, static_cast<int>(left.count())) == 0) return false;
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n <= 0) return true;
    text->append(buffer, static_cast<size_t>(n));
  }
}

struct Child {
  pid_t pid = -1;
  int fromChild = -1;
};

// Forks; the child installs the hook, writes "!" once it starts the work, runs it and exits 0 when
// it returned true. Only a process with no thread of its own running may fork: the child gets a copy of every
// lock another thread holds at that moment, but not the thread that would release it, and can
// hang for good on its next allocation or log line.
Child StartChild(const std::function<bool()>& work, InstallStepHook hook) {
  const int threads = RunningThreads();
  if (threads > kThreadsAtStart) {
    ADD_FAILURE() << "an install forked beside " << threads - kThreadsAtStart << " threads of the test; stop them first";
    return {};
  }
  int pipeFds[2];
  if (pipe(pipeFds) != 0) return {};
  const pid_t pid = fork();
  if (pid == 0) {
    close(pipeFds[0]);
    reportFd = pipeFds[1];
    SetInstallStepHook(hook);
    Report("!");
    _exit(work() ? 0 : 1);
  }
  close(pipeFds[1]);
  return {pid, pipeFds[0]};
}

// Collects the child with what it reported; one that outlived the deadline is killed and counts
// as neither ended nor finished.
CrashRun Wait(const Child& child) {
  if (child.pid <= 0) return {};
  std::string report;
  const bool ended = ReadAll(child.fromChild, &report);
  if (!ended) {
    ADD_FAILURE() << "an install in a child did not end within " << kChildDeadline.count() << " s";
    kill(child.pid, SIGKILL);
  }
  int status = 0;
  waitpid(child.pid, &status, 0);
  close(child.fromChild);
  CrashRun run;
  if (!ended) return run;
  run.ended = (WIFEXITED(status) && WEXITSTATUS(status) == kEndedAtStep) || WIFSIGNALED(status);
  run.finished = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  run.step = report.empty() ? report : report.substr(1);
  return run;
}

}  // namespace

std::vector<std::string> InstallSteps(const std::function<bool()>& work) {
  const CrashRun run = Wait(StartChild(work, RecordStep));
  std::vector<std::string> steps;
  if (!run.finished) return steps;
  for (size_t start = 0, end; (end = run.step.find('\n', start)) != std::string::npos; start = end + 1) {
    steps.push_back(run.step.substr(start, end - start));
  }
  return steps;
}

CrashRun EndAtStep(const std::function<bool()>& work, int count) {
  stepToEndAt = count;
  stepsSeen = 0;
  return Wait(StartChild(work, EndAtChosenStep));
}

CrashRun KillAfter(const std::function<bool()>& work, long delayMicroseconds) {
  const Child child = StartChild(work, nullptr);
  if (child.pid <= 0) return {};
  char started = 0;
  if (read(child.fromChild, &started, 1) == 1) {
    const timespec delay{delayMicroseconds / 1000000, (delayMicroseconds % 1000000) * 1000};
    nanosleep(&delay, nullptr);
  }
  kill(child.pid, SIGKILL);
  return Wait(child);
}

int StepNumber(const std::vector<std::string>& steps, const std::string& name, const std::string& mark) {
  int found = 0;
  bool marked = mark.empty();
  for (size_t i = 0; i < steps.size(); ++i) {
    if (steps[i] == mark) marked = true;
    if (marked && steps[i] == name) {
      found = static_cast<int>(i) + 1;
      if (!mark.empty()) break;
    }
  }
  return found;
}

bool CommittedBefore(const std::vector<std::string>& steps, size_t count) {
  bool committed = false;
  for (size_t i = 0; i + 1 < count && i < steps.size(); ++i) {
    if (steps[i] == "mark the journal committed") committed = true;
    if (steps[i] == "mark the journal undone") committed = false;
  }
  return committed;
}
