// The About box (dialog 108): the core module's version and build, and "Check Updates". The box
// closes itself once the check has ended, whatever the outcome.
#include <cstdio>

#include "base/text.h"
#include "gup/orvane_gup.h"
#include "gup/pontel_module.h"
#include "gup/pontel_resources.h"
#include "sdk/host.h"

// A second call while the box is open does nothing, so only one About box exists at a time.
void OrvaneGUP::OpenAboutBox() {
  if (aboutWindow != nullptr) return;
  Interface* host = GetCOREInterface();
  HWND owner = host != nullptr ? host->GetMAXHWnd() : nullptr;
  // The dialog is modeless. `this` travels as the init parameter, so InitAboutDialog sets
  // aboutWindow during creation, before this assignment repeats it.
  aboutWindow =
      CreateDialogParamW(PontelModuleHandle(), IDD_ABOUT, owner, AboutDialogProc, reinterpret_cast<LPARAM>(this));
}

void OrvaneGUP::InitAboutDialog(HWND window) {
  aboutWindow = window;
  if (developMode) SetWindowTextW(window, L"About Orvane 3ds Max plugin(Develop)");
  Interface* host = GetCOREInterface();
  HWND mainWindow = host != nullptr ? host->GetMAXHWnd() : nullptr;
  // The box takes the host main window's small icon.
  SendMessageW(window, WM_SETICON, ICON_SMALL, GetClassLongPtrW(mainWindow, GCLP_HICONSM));
  HWND bar = GetDlgItem(window, IDC_UPDATE_PROGRESS);
  // The range 0..100 matches the percent that ShowDownloadProgress receives.
  SendMessageW(bar, PBM_SETRANGE, 0, static_cast<LPARAM>(MAKEWPARAM(0, 100)));
  SendMessageW(bar, PBM_SETSTEP, 1, 0);
  SendMessageW(bar, PBM_SETPOS, 0, 0);
  // After a reload that failed there is no core to ask: the line says so instead of a version.
  char line[1024] = "not loaded";
  if (core != nullptr) {
    // Build numbers are zero-padded to six digits: build 42 shows as "Build(000042)".
    std::snprintf(line, sizeof line, "%s Build(%06d)", core->GetVersion(), static_cast<int>(core->GetBuildNumber()));
  }
  SetWindowTextW(GetDlgItem(window, IDC_VERSION_TEXT), Utf8ToWide(line));
  // This registration is undone in the WM_DESTROY branch.
  if (host != nullptr) host->RegisterDlgWnd(window);
  CenterWindow(window, mainWindow);
}

void OrvaneGUP::CloseAboutBox() {
  if (aboutWindow == nullptr) return;
  HWND window = aboutWindow;
  EndDialog(window, 0);
  // DestroyWindow sends WM_DESTROY while aboutWindow still names this window, so that handler
  // unregisters it; the next line clears aboutWindow either way.
  DestroyWindow(window);
  aboutWindow = nullptr;
}

void OrvaneGUP::ShowDownloadProgress(int percent) {
  SendMessageW(GetDlgItem(aboutWindow, IDC_UPDATE_PROGRESS), PBM_SETPOS, static_cast<WPARAM>(percent), 0);
  char text[16];
  std::snprintf(text, sizeof text, "(%d%%)", percent);
  SetWindowTextW(GetDlgItem(aboutWindow, IDC_PROGRESS_TEXT), Utf8ToWide(text));
  // RefreshUI gives the host a chance to repaint while the download runs.
  if (Interface* host = GetCOREInterface()) host->RefreshUI();
}

int OnDownloadProgress(void* data, double downloadTotal, double downloadNow, double, double) {
  // A total near zero means the size is not known yet, so the division below is skipped.
  if (downloadTotal > -0.1 && downloadTotal < 0.1) return 0;
  // For example, 512 of 2048 bytes gives 25.
  const int percent = static_cast<int>(downloadNow / downloadTotal * 100);
  // The host's debugger output is standard error on this platform.
  std::fprintf(stderr, "progress: %d\n", percent);
  // `data` must be the OrvaneGUP whose box shows the progress.
  static_cast<OrvaneGUP*>(data)->ShowDownloadProgress(percent);
  return 0;
}

INT_PTR AboutDialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  auto* gup = reinterpret_cast<OrvaneGUP*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  switch (message) {
    case WM_INITDIALOG:
      // Storing the pointer lets every later message find the OrvaneGUP; before this point the
      // user data is null.
      SetWindowLongPtrW(window, GWLP_USERDATA, lParam);
      reinterpret_cast<OrvaneGUP*>(lParam)->InitAboutDialog(window);
      return TRUE;
    case WM_COMMAND:
      switch (LOWORD(wParam)) {
        case 2:  // Esc
          gup->CloseAboutBox();
          break;
        case IDC_CHECK_UPDATES:
          ShowWindow(GetDlgItem(window, IDC_UPDATE_PROGRESS), SW_SHOW);
          ShowWindow(GetDlgItem(window, IDC_PROGRESS_TEXT), SW_SHOW);
          gup->CheckForUpdates();
          // The box closes as soon as CheckForUpdates returns, whatever the check found.
          gup->CloseAboutBox();
          break;
        default:
          break;
      }
      return TRUE;
    case WM_CLOSE:
      gup->CloseAboutBox();
      return TRUE;
    case WM_DESTROY:
      // Only the destruction of the current About window clears the state.
      if (gup != nullptr && window == gup->aboutWindow) {
        if (Interface* host = GetCOREInterface()) host->UnRegisterDlgWnd(window);
        gup->aboutWindow = nullptr;
      }
      return TRUE;
    default:
      // FALSE hands every other message to the default dialog handling.
      return FALSE;
  }
}
