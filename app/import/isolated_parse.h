// Running a third-party parser where its failures cannot reach the host: in a child process under
// a memory bound, against a clock. A crash, an abort, a run past the time or the memory bound
// ends as an error message; the host only ever sees a scene that crossed back in full through
// the scene stream (scene_wire.h, left in a memory file) from a child that exited normally.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "app/import/scene_wire.h"

struct ParseLimits {
  // Wall-clock seconds from the start of the child until the scene has crossed back: a damaged
  // file can make a parser loop for ever.
  double seconds = 120;
  // Address space of the child in bytes; 0 for the machine's physical memory. Not applied in
  // builds with AddressSanitizer, which reserves terabytes of address space for itself.
  uint64_t memoryBytes = 0;
};

// False in builds with AddressSanitizer, where the child's address space is not bounded.
bool AddressSpaceIsBounded();

// The limits of the settings ORVANE_IMPORT_SECONDS and ORVANE_IMPORT_MEMORY_MB, the defaults
// above where a setting is missing or not a positive number.
ParseLimits ParseLimitsFromEnvironment();

// The parse run in the child: the scene it made, or nullptr with *error set to its reason.
using ChildParse = std::function<ScenePointer(std::string* error)>;

// Runs parse in a child process and returns its scene, or nullptr with *error set to one line:
// the parse's own reason, or what happened to the child ("the importer crashed reading it
// (Segmentation fault)", "reading took longer than 120 s", "reading needs more than 8192 MiB of
// memory"). The child's standard error is discarded, so that the parser's own noise (assertion
// texts) does not reach the user.
ScenePointer ParseIsolated(const ChildParse& parse, const ParseLimits& limits, std::string* error);
