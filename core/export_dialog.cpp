// The scene export dialog: the user pastes a token and presses "Upload"; the whole export runs
// inside that button's message, and the dialog closes when it returns, whatever happened.
#include "core/core_resources.h"
#include "core/dialog_window.h"
#include "core/orvane_core.h"
#include "core/write/package_name.h"
#include "sdk/host.h"

namespace {

const TokenDialogSpec kExportDialog = {IDD_EXPORT_SCENE, IDC_EXPORT_PROGRESS, IDC_UPLOAD, IDC_TOKEN,
                                       L"Export Max Scene to Orvane (Debug)"};

}  // namespace

void OrvaneCore::ShowExportDialog() {
  ShowTokenDialog(exportWindow, kExportDialog, ExportDialogProc, reinterpret_cast<LPARAM>(this), debugMode);
}

void OrvaneCore::InitExportDialog(HWND window) { InitTokenDialog(exportWindow, window, kExportDialog); }

void OrvaneCore::OnExportUpload() {
  wchar_t token[256];
  GetDlgItemTextW(exportWindow, IDC_TOKEN, token, 256);
  Interface* host = GetCOREInterface();
  std::wstring sceneFile = host != nullptr ? host->GetCurFileName() : std::wstring();
  // The token goes on exactly as typed: only the service can tell whether it is valid.
  ExportSceneAndTell(token, PackageNameFromSceneFile(sceneFile), debugMode);
}

void OrvaneCore::SetExportProgress(int percent) { SetTokenDialogProgress(exportWindow, kExportDialog, percent); }

void OrvaneCore::CloseExportDialog() { CloseDialogWindow(exportWindow); }

INT_PTR ExportDialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INITDIALOG) {
    SetWindowLongPtrW(window, GWLP_USERDATA, lParam);
    reinterpret_cast<OrvaneCore*>(lParam)->InitExportDialog(window);
    return TRUE;
  }
  auto* core = reinterpret_cast<OrvaneCore*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  if (core == nullptr) return FALSE;
  return TokenDialogMessage(core->exportWindow, window, message, wParam, kExportDialog,
                            [core] { core->OnExportUpload(); }, {});
}
