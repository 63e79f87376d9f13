// The scene description reader on any bytes: it reads the scene or refuses with a reason, never
// crashes, and builds nothing it cannot account for.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "app/scene_file/scene_file.h"
#include "sdk/host.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  Interface host;
  SetCOREInterface(&host);
  std::string error;
  // Relative bitmap names resolve under a folder that does not exist: no file is ever opened.
  const bool read = ReadSceneText(text, "/nonexistent-orvane-fuzz/", host, &error);
  SetCOREInterface(nullptr);
  // A refusal always says why.
  if (!read && error.empty()) std::abort();
  return 0;
}
