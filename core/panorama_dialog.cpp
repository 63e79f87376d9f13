// The panorama dialog: the user picks a camera, a face size and an eye distance, pastes the token
// and presses "Render And Upload"; the render and the upload run inside that button's message,
// and the dialog closes when they return, whatever happened.
#include "core/core_module.h"
#include "core/core_resources.h"
#include "core/dialog_window.h"
#include "core/host/scene_traversal.h"
#include "core/orvane_core.h"
#include "sdk/host.h"

namespace {

constexpr int kFaceSizes[] = {256, 512, 1024, 2048, 4096};  // strings 12 to 16
constexpr int kDefaultFaceSize = 512;
constexpr float kDefaultEyeCm = 6.5f;

const TokenDialogSpec kPanoramaDialog = {IDD_EXPORT_PANORAMA, IDC_PANORAMA_PROGRESS, IDC_RENDER_AND_UPLOAD,
                                         IDC_PANORAMA_TOKEN, L"Export Panorama Image to Orvane (Debug)"};

}  // namespace

std::vector<std::wstring> CollectSceneCameras() {
  std::vector<std::wstring> names;
  Interface* host = GetCOREInterface();
  // A hidden camera is not offered.
  for (INode* node : CollectCameraNodes(host != nullptr ? host->GetRootNode() : nullptr, false)) {
    names.push_back(node->GetName());
  }
  return names;
}

void OrvaneCore::ShowPanoramaDialog() {
  ShowTokenDialog(panoramaWindow, kPanoramaDialog, PanoramaDialogProc, reinterpret_cast<LPARAM>(this), debugMode);
}

void OrvaneCore::InitPanoramaDialog(HWND window) {
  InitTokenDialog(panoramaWindow, window, kPanoramaDialog);

  HWND resolution = GetDlgItem(window, IDC_RESOLUTION);
  SendMessageW(resolution, CB_RESETCONTENT, 0, 0);
  for (int id = IDS_RESOLUTION_FIRST; id <= IDS_RESOLUTION_LAST; ++id) {
    if (const wchar_t* text = LoadResourceText(id))
      SendMessageW(resolution, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text));
  }
  if (const wchar_t* text = LoadResourceText(IDS_RESOLUTION_FIRST + 1)) {
    SendMessageW(resolution, CB_SELECTSTRING, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(text));
  }

  eyeSpinner = GetISpinner(GetDlgItem(window, IDC_EYE_DISTANCE_SPINNER));
  if (eyeSpinner != nullptr) {
    eyeSpinner->SetLimits(0.1f, 100.0f, false);
    eyeSpinner->SetScale(0.01f);
    eyeSpinner->SetValue(kDefaultEyeCm, FALSE);
    eyeSpinner->LinkToEdit(GetDlgItem(window, IDC_EYE_DISTANCE_EDIT), EDITTYPE_UNIVERSE);
  }

  HWND camera = GetDlgItem(window, IDC_CAMERA);
  SendMessageW(camera, CB_RESETCONTENT, 0, 0);
  const std::vector<std::wstring> cameras = CollectSceneCameras();
  for (const std::wstring& name : cameras)
    SendMessageW(camera, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name.c_str()));
  if (!cameras.empty()) {
    // The combo box selects by prefix from its first item: the first name selects itself.
    SendMessageW(camera, CB_SELECTSTRING, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(cameras[0].c_str()));
  }
}

void OrvaneCore::OnRenderAndUpload() {
  wchar_t text[512];
  GetDlgItemTextW(panoramaWindow, IDC_RESOLUTION, text, 512);
  int size = kDefaultFaceSize;  // a typed size that is none of the choices renders at the default
  for (int id = IDS_RESOLUTION_FIRST; id <= IDS_RESOLUTION_LAST; ++id) {
    const wchar_t* choice = LoadResourceText(id);
    if (choice != nullptr && std::wstring(choice) == text) {
      size = kFaceSizes[id - IDS_RESOLUTION_FIRST];
      break;
    }
  }
  wchar_t camera[512];
  GetDlgItemTextW(panoramaWindow, IDC_CAMERA, camera, 512);
  const float eyeCm = eyeSpinner != nullptr ? eyeSpinner->GetFVal() : kDefaultEyeCm;
  if (!RenderPanoramaAndTell(size, eyeCm, camera)) return;

  wchar_t token[256];
  GetDlgItemTextW(panoramaWindow, IDC_PANORAMA_TOKEN, token, 256);
  Interface* host = GetCOREInterface();
  const std::wstring sceneFile = host != nullptr ? host->GetCurFileName() : std::wstring();
  // The token goes on exactly as typed: only the service can tell whether it is valid.
  PublishPanoramaAndTell(token, sceneFile, camera, debugMode);
}

void OrvaneCore::SetPanoramaProgress(int percent) { SetTokenDialogProgress(panoramaWindow, kPanoramaDialog, percent); }

void OrvaneCore::ClosePanoramaDialog() { CloseDialogWindow(panoramaWindow); }

INT_PTR PanoramaDialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INITDIALOG) {
    SetWindowLongPtrW(window, GWLP_USERDATA, lParam);
    reinterpret_cast<OrvaneCore*>(lParam)->InitPanoramaDialog(window);
    return TRUE;
  }
  auto* core = reinterpret_cast<OrvaneCore*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  if (core == nullptr) return FALSE;
  return TokenDialogMessage(
      core->panoramaWindow, window, message, wParam, kPanoramaDialog, [core] { core->OnRenderAndUpload(); },
      [core] {
        ReleaseISpinner(core->eyeSpinner);
        core->eyeSpinner = nullptr;
      });
}
