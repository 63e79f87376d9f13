// What the core's two modeless dialogs do alike. Both are token dialogs: a field for the user's
// upload token, a button that runs the whole export inside its message and closes the dialog
// when it returns, and a progress bar that shows once the run starts. One of each at a time,
// owned by the host's main window and registered with the host while open.
#pragma once

#include <functional>

#include "sdk/window.h"

// The parts by which the two token dialogs differ.
struct TokenDialogSpec {
  int templateId;             // the dialog template in the core module's resources
  int progressId;             // the progress bar
  int runButtonId;            // the button whose message runs the export
  int tokenId;                // the token field
  const wchar_t* debugTitle;  // the title a develop-mode core shows
};

// Opens the dialog with `owner` as its creation parameter, unless `tracked` holds an open one
// (left as it is).
void ShowTokenDialog(HWND& tracked, const TokenDialogSpec& spec, DLGPROC proc, LPARAM owner, bool debugMode);

// What both dialogs do as they open: `tracked` takes the window; the host's small icon, the
// progress bar at 0 of 100, registration with the host and centring over its main window.
void InitTokenDialog(HWND& tracked, HWND dialog, const TokenDialogSpec& spec);

// Moves the bar of the open dialog, then lets the host repaint (also with no dialog open).
void SetTokenDialogProgress(HWND tracked, const TokenDialogSpec& spec, int percent);

// The messages after WM_INITDIALOG, handled alike: the run button shows the bar, calls `run` and
// closes the dialog whatever happened; typing in the token field holds the host's shortcuts;
// Enter and Esc do nothing ("Upload" is no default button); WM_CLOSE closes; WM_DESTROY of the
// tracked window calls `destroyed` (may be empty), unregisters it from the host and forgets it.
// Answers what the dialog procedure returns.
INT_PTR TokenDialogMessage(HWND& tracked, HWND dialog, UINT message, WPARAM wParam, const TokenDialogSpec& spec,
                           const std::function<void()>& run, const std::function<void()>& destroyed);

// Ends and destroys the dialog that `tracked` holds, then forgets it. The member is cleared only
// after the destruction, because the dialog's WM_DESTROY recognises its window by that member
// to unregister it from the host.
void CloseDialogWindow(HWND& tracked);

// Called with a text field's WM_COMMAND wParam: the host's keyboard shortcuts would swallow keys
// typed into the field, so they are off while it has the focus.
void HoldAcceleratorsWhileTyping(WPARAM wParam);
