// The four exports through which the host enumerates the plug-in's classes, by plain C names.
#pragma once

#include "sdk/plugin.h"

#define PONTEL_EXPORT extern "C" __attribute__((visibility("default")))

// "Orvane Uploader" in the module's text buffer; nullptr before the module is attached.
PONTEL_EXPORT const wchar_t* LibDescription();
// 1: the plug-in has one class.
PONTEL_EXPORT int LibNumberClasses();
// The one statically allocated descriptor for index 0; nullptr for any other index.
PONTEL_EXPORT ClassDesc* LibClassDesc(int index);
// The version word of the host SDK the module is built against.
PONTEL_EXPORT DWORD LibVersion();
