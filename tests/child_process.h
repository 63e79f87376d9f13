// Running a program of the build as a user would, for process-level tests: its arguments, its
// environment, what it reads on standard input, and what it writes on its two outputs.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

struct ProgramRun {
  int status = -1;  // the exit status; -1 when it did not exit by itself (killed, or timed out)
  std::string out;  // standard output
  std::string err;  // standard error
};

struct ProgramRequest {
  std::vector<std::string> arguments;  // argument 0 is the program's path
  // Changes to the test's own environment: a value sets the variable, none removes it.
  std::map<std::string, std::optional<std::string>> environment;
  std::string input;          // standard input, then end of file
  std::string scratchFolder;  // where the outputs are captured; must exist
  int timeoutSeconds = 60;    // then the program is killed
};

ProgramRun RunProgram(const ProgramRequest& request);
