// "Export Panoram to Orvane" as a user does it: choose the menu entry, pick the camera and the
// resolution (or type them), set the eye distance, paste the token, press "Render And Upload",
// and read the message boxes that end the run.
#include "app/orvane/headless_host.h"
#include "core/core_ids.h"
#include "gup/pontel_ids.h"
#include "sdk/actions.h"
#include "sdk/host.h"
#include "sdk/message_box.h"
#include "sdk/text.h"
#include "sdk/user_input.h"

namespace {

// The resolution as the user picks it: one of the offered sizes by its text, anything else
// typed into the field as it was given.
std::wstring ResolutionText(const std::string& size) {
  for (const char* offered : {"256", "512", "1024", "2048", "4096"}) {
    if (size == offered) return Utf8ToWide(size + "x" + size + "px");
  }
  return Utf8ToWide(size);
}

}  // namespace

int RunPanoramaCommand(Interface& host, const Options& options, const std::string& token) {
  ActionTable* table = host.GetActionManager()->FindTable(kOrvaneActionTableId);
  ActionItem* action = table != nullptr ? table->GetAction(ID_EXPORT_PANORAMA) : nullptr;
  if (action == nullptr) {
    Note("no plug-in offers the command \"Export Panoram to Orvane\"");
    return kExitUsage;
  }
  ClearShownMessageBoxes();
  host.Log()->Clear();

  action->ExecuteAction();
  HWND dialog = FindDialog(IDD_EXPORT_PANORAMA);
  if (dialog == nullptr) {
    Note("the panorama dialog did not open");
    return kExitFailure;
  }
  if (!options.cameraName.empty()) TypeText(dialog, IDC_CAMERA, Utf8ToWide(options.cameraName));
  if (!options.panoramaSize.empty()) TypeText(dialog, IDC_RESOLUTION, ResolutionText(options.panoramaSize));
  if (!options.eyeCm.empty()) TypeText(dialog, IDC_EYE_DISTANCE_EDIT, Utf8ToWide(options.eyeCm));
  FocusControl(dialog, IDC_PANORAMA_TOKEN);
  TypeText(dialog, IDC_PANORAMA_TOKEN, Utf8ToWide(token));
  LeaveControl(dialog, IDC_PANORAMA_TOKEN);
  // The render and the upload run inside this click; the dialog closes itself when they return.
  PressButton(dialog, IDC_RENDER_AND_UPLOAD);
  FinishProgressLine();
  if (HWND stillOpen = FindDialog(IDD_EXPORT_PANORAMA)) CloseDialog(stillOpen);

  // A run ends in its message boxes: the script's refusal, or the upload's one message.
  const auto& boxes = ShownMessageBoxes();
  if (boxes.empty() || host.Log()->HasErrors()) return kExitFailure;
  for (const MessageBoxRecord& box : boxes) {
    if (!IsSuccessCaption(box.caption)) return kExitFailure;
  }
  return kExitSuccess;
}
