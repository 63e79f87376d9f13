/*
 * Answers the host's enumeration of the plug-in: one class with a file-level static descriptor,
 * plus the description text and SDK version.
 */
#include "gup/plugin_exports.h"

#include "gup/orvane_class_desc.h"
#include "gup/pontel_module.h"
#include "gup/pontel_resources.h"

namespace {
OrvaneClassDesc orvaneClassDesc;
}

const wchar_t* LibDescription() { return LoadResourceText(IDS_LIB_DESCRIPTION); }

int LibNumberClasses() { return 1; }

ClassDesc* LibClassDesc(int index) { return index == 0 ? &orvaneClassDesc : nullptr; }

DWORD LibVersion() { return HOST_SDK_VERSION; }
