/*
 * Runs a program of the build as a child process and collects how it ended. Standard input, output
 * and error go through files named stdin, stdout and stderr in the request's scratch folder, so
 * each call overwrites the previous call's files there. The child's environment is the test's own
 * with the request's changes applied. RunProgram polls the child until it exits or its deadline
 * passes, then reads both output files whole.
 */
#include "tests/child_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <iterator>
#include <thread>

extern char** environ;

namespace {

// Reads in binary mode, so captured bytes come back unchanged; a missing or unreadable file gives
// an empty string.
std::string ReadWhole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Drops every inherited entry whose name is a key of changes, then appends only the keys that have
// a value, so a key without a value removes the variable. Example: with {TMPDIR: "/x",
// ORVANE_PLUGIN_DIR: none}, the old TMPDIR becomes TMPDIR=/x and ORVANE_PLUGIN_DIR is gone. An
// entry with no '=' is matched by its whole text.
std::vector<std::string> ChildEnvironment(const std::map<std::string, std::optional<std::string>>& changes) {
  std::vector<std::string> entries;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string text = *entry;
    if (changes.count(text.substr(0, text.find('='))) == 0) entries.push_back(text);
  }
  for (const auto& [name, value] : changes) {
    if (value) entries.push_back(name + "=" + *value);
  }
  return entries;
}

// The pointers refer into the strings' own buffers, so texts must outlive them and stay unchanged;
// the trailing nullptr ends the array as posix_spawn requires.
std::vector<char*> Pointers(std::vector<std::string>& texts) {
  std::vector<char*> pointers;
  for (std::string& text : texts) pointers.push_back(text.data());
  pointers.push_back(nullptr);
  return pointers;
}

}  // namespace

ProgramRun RunProgram(const ProgramRequest& request) {
  ProgramRun run;
  const std::string inPath = request.scratchFolder + "/stdin";
  const std::string outPath = request.scratchFolder + "/stdout";
  const std::string errPath = request.scratchFolder + "/stderr";
  // The input is written before the spawn so the child reads all of it and then end of file.
  std::ofstream(inPath, std::ios::binary) << request.input;

  // Files rather than pipes: nothing to drain while the program runs.
  posix_spawn_file_actions_t files;
  posix_spawn_file_actions_init(&files);
  posix_spawn_file_actions_addopen(&files, STDIN_FILENO, inPath.c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&files, STDOUT_FILENO, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&files, STDERR_FILENO, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);

  // Copied because Pointers needs writable buffers and the request is const.
  std::vector<std::string> arguments = request.arguments;
  std::vector<std::string> environment = ChildEnvironment(request.environment);
  std::vector<char*> argv = Pointers(arguments);
  std::vector<char*> envp = Pointers(environment);
  pid_t pid = 0;
  // argv[0] is used as a path; posix_spawn does not search PATH.
  const int spawned = posix_spawn(&pid, argv[0], &files, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&files);
  if (spawned != 0) {
    run.err = std::string("cannot start ") + argv[0] + ": " + std::strerror(spawned);
    return run;
  }

  // Polls every 10 ms. At the deadline the child gets SIGKILL and is reaped; it then did not exit
  // by itself, so run.status keeps its -1.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(request.timeoutSeconds);
  int status = 0;
  while (waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (WIFEXITED(status)) run.status = WEXITSTATUS(status);
  run.out = ReadWhole(outPath);
  run.err = ReadWhole(errPath);
  return run;
}
