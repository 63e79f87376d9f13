// "Export Panoram to Orvane" as a user does it: create a camera where the panorama is wanted (if
// asked to, or if there is none), choose the menu entry, pick the camera and the resolution (or
// type them), set the eye distance, paste the token, press "Render And Upload", and read the
// message boxes that end the run.
#include <cstdio>

#include "app/orvane/headless_host.h"
#include "base/text.h"
#include "core/core_ids.h"
#include "gup/pontel_ids.h"
#include "host/scene/viewport_framing.h"
#include "host/window/user_input.h"
#include "sdk/actions.h"
#include "sdk/host.h"
#include "sdk/message_box.h"

namespace {

// The resolution as the user picks it: one of the offered sizes by its text, anything else
// typed into the field as it was given.
std::wstring ResolutionText(const std::string& size) {
  for (const char* offered : {"256", "512", "1024", "2048", "4096"}) {
    if (size == offered) return Utf8ToWide(size + "x" + size + "px");
  }
  return Utf8ToWide(size);
}

std::string PointText(Point3 p) {
  char text[96];
  std::snprintf(text, sizeof text, "%g,%g,%g", p.x, p.y, p.z);
  return text;
}

// The camera of a panorama the user names none for: one made at --at, or, when the dialog would
// offer no camera, one at the active view's eye looking its way. nullptr: the dialog's choice.
INode* MakeCamera(Interface& host, const Options& options) {
  if (options.at) {
    const Point3 toward = options.toward ? *options.toward : BoxCentre(SceneBox(host, host.GetTime()));
    INode* camera = AddPanoramaCamera(host, *options.at, toward);
    Note("the panorama is taken at " + PointText(*options.at) + " by the new camera \"" +
         WideToUtf8(camera->GetName()) + "\"");
    return camera;
  }
  if (!options.cameraName.empty() || !OfferedCameras(host).empty()) return nullptr;
  const ViewExp& viewport = host.GetActiveViewExp();
  const Matrix3 placement = Inverse(viewport.GetAffineTM());
  const Point3 eye = placement.GetRow(3);
  const Point3 ahead = Normalize(-placement.GetRow(2));
  const float distance = viewport.GetFocalDist();
  INode* camera =
      AddPanoramaCamera(host, eye, eye + Point3{ahead.x * distance, ahead.y * distance, ahead.z * distance});
  Note("the scene has no camera: the panorama is taken from the active view's eye at " + PointText(eye) +
       " (--at X,Y,Z takes it from another point)");
  return camera;
}

bool HasCameraNamed(Interface& host, const std::wstring& name) {
  for (const auto& node : host.nodes) {
    const Object* object = node->EvalWorldState(host.GetTime()).obj;
    if (node->GetName() == name && object != nullptr && object->SuperClassID() == CAMERA_CLASS_ID) return true;
  }
  return false;
}

// The system's refusal says only "Invalid camera!": the note says which names would do.
void NoteUnknownCamera(Interface& host, const std::string& name) {
  const std::vector<INode*> cameras = OfferedCameras(host);
  if (cameras.empty()) {
    Note("error: no camera named \"" + name +
         "\": the scene has no camera; give --at X,Y,Z to take the panorama from a point of the scene");
    return;
  }
  std::string list;
  for (INode* camera : cameras) list += (list.empty() ? "\"" : ", \"") + WideToUtf8(camera->GetName()) + "\"";
  Note("error: no camera named \"" + name + "\"; the scene's cameras: " + list);
}

}  // namespace

int RunPanoramaCommand(Interface& host, const Options& options, const std::string& token) {
  ActionItem* action = FindOrvaneAction(host, ID_EXPORT_PANORAMA, "Export Panoram to Orvane");
  if (action == nullptr) return kExitUsage;
  ClearShownMessageBoxes();
  host.Log()->Clear();
  const std::wstring cameraName = Utf8ToWide(options.cameraName);
  const bool unknownCamera = !cameraName.empty() && !HasCameraNamed(host, cameraName);
  // Made before the dialog opens, as a user would: the dialog lists the scene's cameras then.
  INode* madeCamera = MakeCamera(host, options);

  HWND dialog = OpenActionDialog(*action, IDD_EXPORT_PANORAMA, "panorama dialog");
  if (dialog == nullptr) return kExitFailure;
  if (madeCamera != nullptr) TypeText(dialog, IDC_CAMERA, madeCamera->GetName());
  if (!cameraName.empty()) TypeText(dialog, IDC_CAMERA, cameraName);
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
  bool succeeded = !boxes.empty() && !host.Log()->HasErrors();
  for (const MessageBoxRecord& box : boxes) succeeded = succeeded && IsSuccessCaption(box.caption);
  if (succeeded) return kExitSuccess;
  if (unknownCamera) NoteUnknownCamera(host, options.cameraName);
  return kExitFailure;
}
