/*
 * Runs the life of a token dialog. ShowTokenDialog creates the modeless dialog under the host's
 * main window, the procedure's WM_INITDIALOG calls InitTokenDialog to record and register it,
 * TokenDialogMessage handles every later message, and CloseDialogWindow tears it down. The
 * caller's tracked handle is the only shared state: it holds the open dialog, and it is what stops
 * a second one from opening.
 */
#include "core/dialog_window.h"

#include "core/core_module.h"
#include "sdk/host.h"

namespace {

HWND HostMainWindow() {
  Interface* host = GetCOREInterface();
  return host != nullptr ? host->GetMAXHWnd() : nullptr;
}

}  // namespace

void ShowTokenDialog(HWND& tracked, const TokenDialogSpec& spec, DLGPROC proc, LPARAM owner, bool debugMode) {
  if (tracked != nullptr) return;
  // CreateDialogParamW sends WM_INITDIALOG before it returns, so InitTokenDialog has already
  // stored the window in tracked; this assignment stores the same handle, or nullptr if creation
  // failed.
  tracked = CreateDialogParamW(CoreModuleHandle(), spec.templateId, HostMainWindow(), proc, owner);
  if (tracked != nullptr && debugMode) SetWindowTextW(tracked, spec.debugTitle);
}

void InitTokenDialog(HWND& tracked, HWND dialog, const TokenDialogSpec& spec) {
  tracked = dialog;
  HWND mainWindow = HostMainWindow();
  SendMessageW(dialog, WM_SETICON, ICON_SMALL, GetClassLongPtrW(mainWindow, GCLP_HICONSM));
  HWND bar = GetDlgItem(dialog, spec.progressId);
  // A range of 0 to 100 lets the percent given to SetTokenDialogProgress be used directly as the
  // bar position.
  SendMessageW(bar, PBM_SETRANGE, 0, static_cast<LPARAM>(MAKEWPARAM(0, 100)));
  SendMessageW(bar, PBM_SETSTEP, 1, 0);
  SendMessageW(bar, PBM_SETPOS, 0, 0);
  if (Interface* host = GetCOREInterface()) host->RegisterDlgWnd(dialog);
  CenterWindow(dialog, mainWindow);
}

void SetTokenDialogProgress(HWND tracked, const TokenDialogSpec& spec, int percent) {
  if (tracked != nullptr) {
    SendMessageW(GetDlgItem(tracked, spec.progressId), PBM_SETPOS, static_cast<WPARAM>(percent), 0);
  }
  // The repaint runs whether or not a dialog is open, so the host's UI keeps updating during a
  // long run.
  if (Interface* host = GetCOREInterface()) host->RefreshUI();
}

INT_PTR TokenDialogMessage(HWND& tracked, HWND dialog, UINT message, WPARAM wParam, const TokenDialogSpec& spec,
                           const std::function<void()>& run, const std::function<void()>& destroyed) {
  switch (message) {
    case WM_COMMAND: {
      const int command = LOWORD(wParam);
      if (command == spec.runButtonId) {
        ShowWindow(GetDlgItem(dialog, spec.progressId), SW_SHOW);
        run();
        // The dialog closes after run returns, whatever it did; WM_DESTROY arrives inside this
        // call while tracked still names the window.
        CloseDialogWindow(tracked);
      } else if (command == spec.tokenId) {
        HoldAcceleratorsWhileTyping(wParam);
      }
      return TRUE;
    }
    case WM_CLOSE:
      CloseDialogWindow(tracked);
      return TRUE;
    case WM_DESTROY:
      // A WM_DESTROY for a window that is not the tracked one is answered without calling
      // destroyed or unregistering anything.
      if (dialog == tracked) {
        if (destroyed) destroyed();
        if (Interface* host = GetCOREInterface()) host->UnRegisterDlgWnd(dialog);
        tracked = nullptr;
      }
      return TRUE;
    default:
      return FALSE;
  }
}

void CloseDialogWindow(HWND& tracked) {
  if (tracked == nullptr) return;
  HWND window = tracked;
  EndDialog(window, 0);
  DestroyWindow(window);
  tracked = nullptr;
}

void HoldAcceleratorsWhileTyping(WPARAM wParam) {
  Interface* host = GetCOREInterface();
  if (host == nullptr) return;
  if (HIWORD(wParam) == EN_SETFOCUS) host->DisableAccelerators();
  if (HIWORD(wParam) == EN_KILLFOCUS) host->EnableAccelerators();
}
