// Installs cut short as a crash would cut them: the work runs in a child process, which ends at
// a chosen step of the install (through the step hook) or when the parent kills it (SIGKILL).
// Whatever it wrote stays on disk for the test to recover and check.
#pragma once

#include <functional>
#include <string>
#include <vector>

struct CrashRun {
  bool ended = false;     // the child ended at the step, or was killed
  bool finished = false;  // the work ran to its end first, and returned true
  std::string step;       // the step it ended at, when it did
};

// The names of the steps `work` goes through, in order, from a run to its end in a child.
std::vector<std::string> InstallSteps(const std::function<bool()>& work);

// Runs `work` in a child that ends (_exit) at its `count`-th step, 1 being before the first
// change on disk.
CrashRun EndAtStep(const std::function<bool()>& work, int count);

// Runs `work` in a child and kills it `delayMicroseconds` after the work started.
CrashRun KillAfter(const std::function<bool()>& work, long delayMicroseconds);

// The number (from 1) of the last step called `name`; of the first one after a step called
// `mark`, when given. 0 when there is none.
int StepNumber(const std::vector<std::string>& steps, const std::string& name, const std::string& mark = "");

// Whether an install that ends before steps[count - 1] is to be completed by the recovery: its
// journal was marked committed, and not marked undone since.
bool CommittedBefore(const std::vector<std::string>& steps, size_t count);
