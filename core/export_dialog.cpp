// The scene export dialog: the user pastes a token and presses "Upload"; the whole export runs
// inside that button's message, and the dialog closes when it returns, whatever happened.
#include "core/core_module.h"
#include "core/core_resources.h"
#include "core/dialog_window.h"
#include "core/orvane_core.h"
#include "core/write/package_name.h"
#include "sdk/host.h"

void OrvaneCore::ShowExportDialog() {
  // One dialog at a time; an open one is left as it is.
  if (exportWindow != nullptr) return;
  Interface* host = GetCOREInterface();
  HWND owner = host != nullptr ? host->GetMAXHWnd() : nullptr;
  exportWindow =
      CreateDialogParamW(CoreModuleHandle(), IDD_EXPORT_SCENE, owner, ExportDialogProc, reinterpret_cast<LPARAM>(this));
  if (exportWindow != nullptr && debugMode) SetWindowTextW(exportWindow, L"Export Max Scene to Orvane (Debug)");
}

void OrvaneCore::InitExportDialog(HWND window) {
  exportWindow = window;
  Interface* host = GetCOREInterface();
  HWND mainWindow = host != nullptr ? host->GetMAXHWnd() : nullptr;
  SendMessageW(window, WM_SETICON, ICON_SMALL, GetClassLongPtrW(mainWindow, GCLP_HICONSM));
  HWND bar = GetDlgItem(window, IDC_EXPORT_PROGRESS);
  SendMessageW(bar, PBM_SETRANGE, 0, static_cast<LPARAM>(MAKEWPARAM(0, 100)));
  SendMessageW(bar, PBM_SETSTEP, 1, 0);
  SendMessageW(bar, PBM_SETPOS, 0, 0);
  if (host != nullptr) host->RegisterDlgWnd(window);
  CenterWindow(window, mainWindow);
}

void OrvaneCore::OnExportUpload() {
  wchar_t token[256];
  GetDlgItemTextW(exportWindow, IDC_TOKEN, token, 256);
  Interface* host = GetCOREInterface();
  std::wstring sceneFile = host != nullptr ? host->GetCurFileName() : std::wstring();
  // The token goes on exactly as typed: only the service can tell whether it is valid.
  ExportSceneAndTell(token, PackageNameFromSceneFile(sceneFile), debugMode);
}

void OrvaneCore::SetExportProgress(int percent) {
  SendMessageW(GetDlgItem(exportWindow, IDC_EXPORT_PROGRESS), PBM_SETPOS, static_cast<WPARAM>(percent), 0);
  if (Interface* host = GetCOREInterface()) host->RefreshUI();
}

void OrvaneCore::CloseExportDialog() { CloseDialogWindow(exportWindow); }

INT_PTR ExportDialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  auto* core = reinterpret_cast<OrvaneCore*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  switch (message) {
    case WM_INITDIALOG:
      SetWindowLongPtrW(window, GWLP_USERDATA, lParam);
      reinterpret_cast<OrvaneCore*>(lParam)->InitExportDialog(window);
      return TRUE;
    case WM_COMMAND:
      switch (LOWORD(wParam)) {
        case IDC_UPLOAD:
          ShowWindow(GetDlgItem(window, IDC_EXPORT_PROGRESS), SW_SHOW);
          core->OnExportUpload();
          core->CloseExportDialog();
          break;
        case IDC_TOKEN:
          HoldAcceleratorsWhileTyping(wParam);
          break;
        default:
          // Enter and Esc (ids 1 and 2) included: "Upload" is no default button.
          break;
      }
      return TRUE;
    case WM_CLOSE:
      core->CloseExportDialog();
      return TRUE;
    case WM_DESTROY:
      if (core != nullptr && window == core->exportWindow) {
        if (Interface* host = GetCOREInterface()) host->UnRegisterDlgWnd(window);
        core->exportWindow = nullptr;
      }
      return TRUE;
    default:
      return FALSE;
  }
}
