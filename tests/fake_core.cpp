// Core modules that fail the way the host plug-in's loader must survive. Built twice:
// FAKE_CORE_WITHOUT_FACTORY exports no "CreateIOrvaneCore"; FAKE_CORE_FAILING_FACTORY exports
// one that reports failure. Plain C, so the loader can unload them again.
#include <cstdint>

class IOrvaneCore;

#if defined(FAKE_CORE_FAILING_FACTORY)
extern "C" __attribute__((visibility("default"))) int32_t CreateIOrvaneCore(IOrvaneCore** core, bool) {
  *core = nullptr;
  return 7;
}
#elif defined(FAKE_CORE_WITHOUT_FACTORY)
extern "C" __attribute__((visibility("default"))) int32_t CreateOtherCore(IOrvaneCore** core, bool) {
  *core = nullptr;
  return 0;
}
#endif
