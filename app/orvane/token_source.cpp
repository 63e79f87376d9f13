// The upload token: a secret, so it is read from a file, a setting or a hidden prompt, never
// from the command line (where every user of the machine could read it), and never shown.
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "app/orvane/headless_host.h"

namespace {

// The terminal's settings while echo is off, for the signal handler to put back.
struct termios savedTerminal;
volatile sig_atomic_t echoOff = 0;

void RestoreEchoAndReraise(int signalNumber) {
  if (echoOff) tcsetattr(STDIN_FILENO, TCSAFLUSH, &savedTerminal);
  signal(signalNumber, SIG_DFL);
  raise(signalNumber);
}

// One line without its line end ("\n" or "\r\n"); false at end of input before any character.
bool ReadLine(FILE* in, std::string* line) {
  line->clear();
  bool any = false;
  for (int c; (c = std::fgetc(in)) != EOF;) {
    any = true;
    if (c == '\n') break;
    line->push_back(static_cast<char>(c));
  }
  if (!line->empty() && line->back() == '\r') line->pop_back();
  return any;
}

bool ReadTokenFile(const std::string& path, std::string* token, std::string* error) {
  if (path == "-") {
    if (!ReadLine(stdin, token)) token->clear();
    return true;
  }
  std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path.c_str(), "rb"), std::fclose);
  if (file == nullptr) {
    *error = "token file " + path + ": " + std::strerror(errno);
    return false;
  }
  if (!ReadLine(file.get(), token)) token->clear();
  if (std::ferror(file.get())) {
    *error = "token file " + path + ": " + std::strerror(errno);
    token->clear();
    return false;
  }
  return true;
}

// Asks on the terminal with echo off, as a password prompt does; an interrupt puts echo back.
bool PromptForToken(std::string* token, std::string* error) {
  if (tcgetattr(STDIN_FILENO, &savedTerminal) != 0) {
    *error = std::string("cannot prompt for the token: ") + std::strerror(errno);
    return false;
  }
  struct termios hidden = savedTerminal;
  hidden.c_lflag &= ~static_cast<tcflag_t>(ECHO);
  struct sigaction restore {
  }, previous[3];
  restore.sa_handler = RestoreEchoAndReraise;
  const int signals[3] = {SIGINT, SIGTERM, SIGHUP};
  for (int i = 0; i < 3; ++i) sigaction(signals[i], &restore, &previous[i]);

  std::fputs("Upload Token: ", stderr);
  std::fflush(stderr);
  echoOff = tcsetattr(STDIN_FILENO, TCSAFLUSH, &hidden) == 0;
  const bool read = ReadLine(stdin, token);
  if (echoOff) tcsetattr(STDIN_FILENO, TCSAFLUSH, &savedTerminal);
  echoOff = 0;
  for (int i = 0; i < 3; ++i) sigaction(signals[i], &previous[i], nullptr);
  // The user's Enter was not echoed.
  std::fputs("\n", stderr);
  if (!read) {
    *error = "no token typed";
    return false;
  }
  return true;
}

}  // namespace

bool ReadUploadToken(const Options& options, std::string* token, std::string* error) {
  if (options.tokenFile) return ReadTokenFile(*options.tokenFile, token, error);
  if (const char* setting = std::getenv("ORVANE_TOKEN")) {
    *token = setting;
    return true;
  }
  if (isatty(STDIN_FILENO)) return PromptForToken(token, error);
  *error = "no upload token: give --token-file FILE, set ORVANE_TOKEN, or run on a terminal";
  return false;
}
