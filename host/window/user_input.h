// What a user does to a dialog, as the messages the dialog receives: how a headless host (or a
// test) works a plug-in's dialog the way a person would.
#pragma once

#include <string>

#include "sdk/window.h"

// Focus moves into edit `id`: the dialog hears EN_SETFOCUS.
void FocusControl(HWND dialog, int id);
// Typing or pasting into the focused edit `id` replaces its text.
void TypeText(HWND dialog, int id, const std::wstring& text);
// Focus leaves edit `id`: the dialog hears EN_KILLFOCUS.
void LeaveControl(HWND dialog, int id);
// A click on push button `id`: the dialog hears BN_CLICKED.
void PressButton(HWND dialog, int id);
// The close box: the dialog hears WM_CLOSE.
void CloseDialog(HWND dialog);
