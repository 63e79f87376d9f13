// "Export Scene to Orvane" as a user does it: choose the menu entry, paste the token into the
// dialog's field, press "Upload", and read the message box that ends the run.
#include "app/orvane/headless_host.h"
#include "base/text.h"
#include "core/core_ids.h"
#include "gup/pontel_ids.h"
#include "host/window/user_input.h"
#include "sdk/actions.h"
#include "sdk/host.h"
#include "sdk/message_box.h"

namespace {

// The outcome told by the run's message boxes and the host's log: a run that uploads ends in one
// message box; one that stops before says why in the log.
int RunStatus(const std::vector<MessageBoxRecord>& boxes, const LogSys& log) {
  if (boxes.empty() || log.HasErrors()) return kExitFailure;
  for (const MessageBoxRecord& box : boxes) {
    if (!IsSuccessCaption(box.caption)) return kExitFailure;
  }
  return kExitSuccess;
}

}  // namespace

int RunExportCommand(Interface& host, const std::string& token) {
  ActionItem* action = FindOrvaneAction(host, ID_EXPORT_SCENE, "Export Scene to Orvane");
  if (action == nullptr) return kExitUsage;
  ClearShownMessageBoxes();
  host.Log()->Clear();

  HWND dialog = OpenActionDialog(*action, IDD_EXPORT_SCENE, "export dialog");
  if (dialog == nullptr) return kExitFailure;
  // Focus in the field turns the host's shortcuts off, as typing there needs.
  FocusControl(dialog, IDC_TOKEN);
  TypeText(dialog, IDC_TOKEN, Utf8ToWide(token));
  LeaveControl(dialog, IDC_TOKEN);
  // The whole export runs inside this click; the dialog closes itself when it returns.
  PressButton(dialog, IDC_UPLOAD);
  FinishProgressLine();
  if (HWND stillOpen = FindDialog(IDD_EXPORT_SCENE)) CloseDialog(stillOpen);

  return RunStatus(ShownMessageBoxes(), *host.Log());
}
