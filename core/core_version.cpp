// The version text of the core module. Its own source so that a build can make a module of
// another version from the same code (the update tests install one): a module that lists this
// file among its own sources, compiled with another ORVANE_CORE_VERSION, takes its text instead
// of the library's.
#include "core/orvane_core.h"

const char* CoreVersionText() { return ORVANE_CORE_VERSION; }
