/*
 * Turns a user's actions into what a dialog receives: focus and clicks arrive as WM_COMMAND
 * notifications, typing sets text without notifying, and closing sends WM_CLOSE.
 */
#include "host/window/user_input.h"

namespace {

void Notify(HWND dialog, int id, UINT code) {
  // The low word of wParam carries the id and the high word carries the code; lParam is the
  // control, as in Win32.
  SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(static_cast<unsigned>(id), code),
               reinterpret_cast<LPARAM>(GetDlgItem(dialog, id)));
}

}  // namespace

void FocusControl(HWND dialog, int id) { Notify(dialog, id, EN_SETFOCUS); }

void TypeText(HWND dialog, int id, const std::wstring& text) { SetWindowTextW(GetDlgItem(dialog, id), text); }

void LeaveControl(HWND dialog, int id) { Notify(dialog, id, EN_KILLFOCUS); }

void PressButton(HWND dialog, int id) { Notify(dialog, id, BN_CLICKED); }

void CloseDialog(HWND dialog) { SendMessageW(dialog, WM_CLOSE, 0, 0); }
