// "About" and its "Check Updates" button as a user works them: the action opens the plug-in's
// About box; the box is read, or its button pressed and every message box answered with OK.
#include <cstdio>

#include "app/orvane/headless_host.h"
#include "base/text.h"
#include "gup/pontel_ids.h"
#include "host/window/user_input.h"
#include "sdk/actions.h"
#include "sdk/host.h"
#include "sdk/message_box.h"

namespace {

// Opens the About box through the plug-in's action; nullptr (with a note) when it does not open.
HWND OpenAboutBox(Interface& host) {
  ActionItem* action = FindOrvaneAction(host, ID_ABOUT, "About");
  return action != nullptr ? OpenActionDialog(*action, IDD_ABOUT, "About box") : nullptr;
}

std::wstring ControlText(HWND dialog, int id) {
  HWND control = GetDlgItem(dialog, id);
  return control != nullptr ? control->text : std::wstring();
}

}  // namespace

int RunAboutCommand(Interface& host) {
  HWND box = OpenAboutBox(host);
  if (box == nullptr) return kExitUsage;
  std::printf("%s\nVersion: %s\n", WideToUtf8(box->text).c_str(),
              WideToUtf8(ControlText(box, IDC_VERSION_TEXT)).c_str());
  CloseDialog(box);
  return kExitSuccess;
}

int RunUpdateCommand(Interface& host) {
  HWND box = OpenAboutBox(host);
  if (box == nullptr) return kExitUsage;
  ClearShownMessageBoxes();
  // The whole check runs inside this click, the offer answered with OK; the box then closes.
  PressButton(box, IDC_CHECK_UPDATES);
  FinishProgressLine();
  if (HWND stillOpen = FindDialog(IDD_ABOUT)) CloseDialog(stillOpen);
  const std::vector<MessageBoxRecord>& boxes = ShownMessageBoxes();
  if (boxes.empty()) return kExitFailure;
  const std::wstring& last = boxes.back().text;
  return last == L"Updated to latest version!" || last == L"The Orvane plugin is the latest version!" ? kExitSuccess
                                                                                                      : kExitFailure;
}
