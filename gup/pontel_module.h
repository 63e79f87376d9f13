// Module-wide state of the host plug-in: its own handle (where its resources are found and
// whose file tells the plug-in folder) and the one text buffer of LoadResourceText.
#pragma once

#include <string>

#include "sdk/module.h"

// The handle stored when the module was attached; nullptr before.
HINSTANCE PontelModuleHandle();

// What the module entry does when the process attaches `module` (this code's own module):
// stores the handle and registers the module's resources under it.
void AttachPontelModule(HINSTANCE module);
// Undoes AttachPontelModule when the module goes.
void DetachPontelModule();

// String resource `id` in one module-wide buffer of 512 characters, overwritten by every call
// (copy the text before the next); nullptr before the module is attached or when there is no
// such string.
const wchar_t* LoadResourceText(int id);

// The folder holding this module's file, without a trailing separator; empty before the module
// is attached.
std::wstring PontelModuleFolder();
