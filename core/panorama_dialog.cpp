// The panorama dialog: the user picks a camera, a face size and an eye distance, pastes the token
// and presses "Render And Upload"; the render and the upload run inside that button's message,
// and the dialog closes when they return, whatever happened.
#include "core/core_module.h"
#include "core/core_resources.h"
#include "core/dialog_window.h"
#include "core/orvane_core.h"
#include "sdk/host.h"

namespace {

constexpr int kFaceSizes[] = {256, 512, 1024, 2048, 4096};  // strings 12 to 16
constexpr int kDefaultFaceSize = 512;
constexpr float kDefaultEyeCm = 6.5f;

// Children before their parent, hidden nodes left out (a hidden camera is not offered).
void CollectCameras(INode* node, bool isRoot, std::vector<std::wstring>* names) {
  for (int i = 0; i < node->NumberOfChildren(); ++i) CollectCameras(node->GetChildNode(i), false, names);
  if (isRoot || node->IsNodeHidden(1)) return;
  Object* object = node->EvalWorldState(0, true).obj;
  if (object != nullptr && object->SuperClassID() == CAMERA_CLASS_ID) names->push_back(node->GetName());
}

}  // namespace

std::vector<std::wstring> CollectSceneCameras() {
  std::vector<std::wstring> names;
  if (Interface* host = GetCOREInterface()) CollectCameras(host->GetRootNode(), true, &names);
  return names;
}

void OrvaneCore::ShowPanoramaDialog() {
  // One dialog at a time; an open one is left as it is.
  if (panoramaWindow != nullptr) return;
  Interface* host = GetCOREInterface();
  HWND owner = host != nullptr ? host->GetMAXHWnd() : nullptr;
  panoramaWindow = CreateDialogParamW(CoreModuleHandle(), IDD_EXPORT_PANORAMA, owner, PanoramaDialogProc,
                                      reinterpret_cast<LPARAM>(this));
  if (panoramaWindow != nullptr && debugMode) {
    SetWindowTextW(panoramaWindow, L"Export Panorama Image to Orvane (Debug)");
  }
}

void OrvaneCore::InitPanoramaDialog(HWND window) {
  panoramaWindow = window;
  Interface* host = GetCOREInterface();
  HWND mainWindow = host != nullptr ? host->GetMAXHWnd() : nullptr;
  SendMessageW(window, WM_SETICON, ICON_SMALL, GetClassLongPtrW(mainWindow, GCLP_HICONSM));
  HWND bar = GetDlgItem(window, IDC_PANORAMA_PROGRESS);
  SendMessageW(bar, PBM_SETRANGE, 0, static_cast<LPARAM>(MAKEWPARAM(0, 100)));
  SendMessageW(bar, PBM_SETSTEP, 1, 0);
  SendMessageW(bar, PBM_SETPOS, 0, 0);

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
  if (host != nullptr) host->RegisterDlgWnd(window);
  CenterWindow(window, mainWindow);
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

void OrvaneCore::ClosePanoramaDialog() { CloseDialogWindow(panoramaWindow); }

INT_PTR PanoramaDialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  auto* core = reinterpret_cast<OrvaneCore*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  switch (message) {
    case WM_INITDIALOG:
      SetWindowLongPtrW(window, GWLP_USERDATA, lParam);
      reinterpret_cast<OrvaneCore*>(lParam)->InitPanoramaDialog(window);
      return TRUE;
    case WM_COMMAND:
      switch (LOWORD(wParam)) {
        case IDC_RENDER_AND_UPLOAD:
          ShowWindow(GetDlgItem(window, IDC_PANORAMA_PROGRESS), SW_SHOW);
          core->OnRenderAndUpload();
          core->ClosePanoramaDialog();
          break;
        case IDC_PANORAMA_TOKEN:
          HoldAcceleratorsWhileTyping(wParam);
          break;
        default:
          // Enter and Esc (ids 1 and 2) included: the button is no default button.
          break;
      }
      return TRUE;
    case WM_CLOSE:
      core->ClosePanoramaDialog();
      return TRUE;
    case WM_DESTROY:
      if (core != nullptr && window == core->panoramaWindow) {
        ReleaseISpinner(core->eyeSpinner);
        core->eyeSpinner = nullptr;
        if (Interface* host = GetCOREInterface()) host->UnRegisterDlgWnd(window);
        core->panoramaWindow = nullptr;
      }
      return TRUE;
    default:
      return FALSE;
  }
}
