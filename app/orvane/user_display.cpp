// What a user of the host would see, on a text console: message boxes as lines on standard
// output, progress bars on standard error.
#include <unistd.h>

#include <cstdio>
#include <string>

#include "app/orvane/headless_host.h"
#include "base/text.h"
#include "sdk/host.h"
#include "sdk/message_box.h"
#include "sdk/window.h"

namespace {

constexpr int kBarWidth = 30;

struct ProgressState {
  bool live = false;        // a bar is drawn on the terminal line and not yet ended
  int drawnPercent = -1;    // terminal: what the line shows
  int printedQuarter = -1;  // otherwise: the last quarter (0 to 4) printed as a line
};

ProgressState progress;
bool errorIsTerminal = false;

int Percent(int position, int rangeMin, int rangeMax) {
  if (rangeMax <= rangeMin) return 0;
  return (position - rangeMin) * 100 / (rangeMax - rangeMin);
}

// The dialog's title names what is going on.
std::string BarTitle(HWND bar) {
  return bar != nullptr && bar->parent != nullptr ? WideToUtf8(bar->parent->text) : std::string("Progress");
}

void DrawLiveBar(HWND bar, int percent) {
  if (percent == progress.drawnPercent && progress.live) return;
  const int filled = percent * kBarWidth / 100;
  std::string line = "\r\033[K" + BarTitle(bar) + " [" + std::string(static_cast<size_t>(filled), '#') +
                     std::string(static_cast<size_t>(kBarWidth - filled), '-') + "] ";
  std::fprintf(stderr, "%s%3d%%", line.c_str(), percent);
  std::fflush(stderr);
  progress.live = true;
  progress.drawnPercent = percent;
}

// A line at the start of each pass and at each further quarter: a log stays short.
void PrintProgressLine(HWND bar, int percent) {
  const int quarter = percent / 25;
  // The bar starting again (the upload after the scene walk) begins a new series.
  if (quarter < progress.printedQuarter) progress.printedQuarter = -1;
  if (quarter == progress.printedQuarter) return;
  progress.printedQuarter = quarter;
  std::fprintf(stderr, "%s: %d%%\n", BarTitle(bar).c_str(), percent);
  std::fflush(stderr);
}

void ShowProgress(HWND bar, int position, int rangeMin, int rangeMax) {
  // A bar the user cannot see is not drawn: the dialog shows it only once "Upload" is pressed.
  if (bar == nullptr || !bar->visible) return;
  const int percent = Percent(position, rangeMin, rangeMax);
  if (errorIsTerminal)
    DrawLiveBar(bar, percent);
  else
    PrintProgressLine(bar, percent);
}

void ShowMessageBox(const MessageBoxRecord& box) {
  FinishProgressLine();
  std::printf("%s: %s\n", WideToUtf8(box.caption).c_str(), WideToUtf8(box.text).c_str());
  std::fflush(stdout);
}

}  // namespace

void InstallUserDisplay() {
  errorIsTerminal = isatty(STDERR_FILENO) != 0;
  SetMessageBoxHandler(ShowMessageBox);
  SetProgressObserver(ShowProgress);
}

void FinishProgressLine() {
  if (progress.live) std::fputs("\n", stderr);
  progress = ProgressState{};
}

void ShowListenerLine(const std::wstring& line) {
  FinishProgressLine();
  std::fprintf(stderr, "%s\n", WideToUtf8(line).c_str());
  std::fflush(stderr);
}

void Note(const std::string& text) {
  FinishProgressLine();
  std::fprintf(stderr, "orvane: %s\n", text.c_str());
}

void ShowHostLog(Interface& host) {
  host.Log()->observer = [](const LogRecord& entry) {
    const char* kind = entry.type == SYSLOG_ERROR ? "error: " : entry.type == SYSLOG_WARN ? "warning: " : "";
    Note(kind + WideToUtf8(entry.text));
  };
}

bool IsSuccessCaption(const std::wstring& caption) {
  return caption == L"Success" || caption == L"Information" || caption == L"OK";
}
