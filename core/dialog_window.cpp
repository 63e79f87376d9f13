#include "core/dialog_window.h"

#include "sdk/host.h"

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
