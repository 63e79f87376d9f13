// Module-wide state of the core module: its own handle (where its resources are found) and
// the one text buffer of LoadResourceText.
#pragma once

#include "sdk/module.h"

// The handle stored by the module's load notification; nullptr before it.
HINSTANCE CoreModuleHandle();

// String resource `id` of this module in one module-wide buffer of 512 characters, overwritten
// by every call; nullptr before the module is attached or when there is no such string.
const wchar_t* LoadResourceText(int id);
