// Exports the example scene into the temporary folder and prints where "main.m3d" is.
#include <cstdio>

#include "core/OrvaneCore.h"
#include "examples/example_scene.h"
#include "sdk/files.h"
#include "sdk/host.h"
#include "sdk/text.h"

int main() {
  Interface host;
  BuildExampleScene(host);
  SetCOREInterface(&host);

  OrvaneCore core(false);
  // The package is named after the scene file, as the export dialog names it.
  core.sceneExporter.ExportScene(L"", L"Example Studio.m3d", false);

  std::wstring document = GetTempFolder() + L"main.m3d";
  FILE* file = OpenFile(document, "rb");
  if (file == nullptr) {
    std::fprintf(stderr, "export failed: no scene document was written\n");
    return 1;
  }
  std::fclose(file);
  std::printf("%s\n", WideToUtf8(document).c_str());
  return 0;
}
