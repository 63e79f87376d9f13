#include "tests/install_crash.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <ctime>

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

std::string ReadAll(int fd) {
  std::string text;
  char buffer[4096];
  for (;;) {
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n <= 0) return text;
    text.append(buffer, static_cast<size_t>(n));
  }
}

struct Child {
  pid_t pid = -1;
  int fromChild = -1;
};

// Forks; the child installs the hook, writes "!" once it starts the work, runs it and exits 0 when
// it returned true.
Child StartChild(const std::function<bool()>& work, InstallStepHook hook) {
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

CrashRun Wait(const Child& child, const std::string& report) {
  int status = 0;
  waitpid(child.pid, &status, 0);
  close(child.fromChild);
  CrashRun run;
  run.ended = (WIFEXITED(status) && WEXITSTATUS(status) == kEndedAtStep) || WIFSIGNALED(status);
  run.finished = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  run.step = report.empty() ? report : report.substr(1);
  return run;
}

}  // namespace

std::vector<std::string> InstallSteps(const std::function<bool()>& work) {
  const Child child = StartChild(work, RecordStep);
  const std::string report = ReadAll(child.fromChild);
  const CrashRun run = Wait(child, report);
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
  const Child child = StartChild(work, EndAtChosenStep);
  return Wait(child, ReadAll(child.fromChild));
}

CrashRun KillAfter(const std::function<bool()>& work, long delayMicroseconds) {
  const Child child = StartChild(work, nullptr);
  char started = 0;
  if (read(child.fromChild, &started, 1) == 1) {
    const timespec delay{delayMicroseconds / 1000000, (delayMicroseconds % 1000000) * 1000};
    nanosleep(&delay, nullptr);
  }
  kill(child.pid, SIGKILL);
  return Wait(child, "");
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
