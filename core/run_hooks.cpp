#include "core/run_hooks.h"

int UploadProgressToHooks(void* hooks, double, double, double uploadTotal, double uploadNow) {
  // The total is 0 until libcurl knows it.
  if (uploadTotal == 0) return 0;
  static_cast<const RunHooks*>(hooks)->Progress(static_cast<int>(uploadNow / uploadTotal * 100));
  return 0;
}
