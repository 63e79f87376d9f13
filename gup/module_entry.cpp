// The module entry of Pontel.gup. It lives in the module alone (not in the plug-in library that
// tests link), so tests start from a module that was never attached.
#include "gup/pontel_module.h"

namespace {

// The dynamic loader runs these when it maps and unmaps the module.
__attribute__((constructor)) void OnProcessAttach() {
  AttachPontelModule(ModuleFromAddress(reinterpret_cast<const void*>(&OnProcessAttach)));
}

__attribute__((destructor)) void OnProcessDetach() { DetachPontelModule(); }

}  // namespace
