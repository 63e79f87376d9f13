// The core module's export. Everything else in the module is hidden (see the version script).
#include <memory>
#include <new>
#include <vector>

#include "core/orvane_core.h"

namespace {

// The host plug-in never destroys a core (the interface has no such operation, and its slots
// are fixed): the module does, when it is unloaded. Static objects of a module are destroyed at
// its unload after its unload notification (core_module.cpp), which closes the dialogs that
// still point at a core.
std::vector<std::unique_ptr<OrvaneCore>>& CreatedCores() {
  static std::vector<std::unique_ptr<OrvaneCore>> cores;
  return cores;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) int32_t CreateIOrvaneCore(IOrvaneCore** core, bool developMode) {
  auto created = std::make_unique<OrvaneCore>(developMode);
  *core = created.get();
  CreatedCores().push_back(std::move(created));
  return 0;
}
