// What the core's two modeless dialogs do alike.
#pragma once

#include "sdk/window.h"

// Ends and destroys the dialog that `tracked` holds, then forgets it. The member is cleared only
// after the destruction, because the dialog's WM_DESTROY recognises its window by that member
// to unregister it from the host.
void CloseDialogWindow(HWND& tracked);

// Called with a text field's WM_COMMAND wParam: the host's keyboard shortcuts would swallow keys
// typed into the field, so they are off while it has the focus.
void HoldAcceleratorsWhileTyping(WPARAM wParam);
