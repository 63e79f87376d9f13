// The core module's export. Everything else in the module is hidden (see the version script).
#include "core/OrvaneCore.h"

extern "C" __attribute__((visibility("default"))) int32_t CreateIOrvaneCore(IOrvaneCore** core, bool developMode) {
  *core = new OrvaneCore(developMode);
  return 0;
}
