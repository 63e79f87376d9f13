// Exports the example scene into the temporary folder and uploads it with the token from the
// setting ORVANE_TOKEN, as the scene export dialog would. Message boxes appear as "Caption: Text"
// lines; exits 0 when the upload succeeded.
#include <cstdio>
#include <cstdlib>

#include "core/OrvaneCore.h"
#include "examples/example_scene.h"
#include "sdk/files.h"
#include "sdk/host.h"
#include "sdk/message_box.h"
#include "sdk/text.h"

namespace {

void PrintMessageBox(const MessageBoxRecord& box) {
  std::printf("%s: %s\n", WideToUtf8(box.caption).c_str(), WideToUtf8(box.text).c_str());
}

}  // namespace

int main() {
  Interface host;
  BuildExampleScene(host);
  SetCOREInterface(&host);
  SetMessageBoxHandler(PrintMessageBox);

  const char* token = std::getenv("ORVANE_TOKEN");
  OrvaneCore core(false);
  const std::wstring packageName = PackageNameFromSceneFile(host.GetCurFileName());
  core.sceneExporter.ExportScene(Utf8ToWide(token != nullptr ? token : ""), packageName, false);

  const std::wstring folder = GetTempFolder();
  std::fprintf(stderr, "scene document: %s\npackage: %s\n", WideToUtf8(folder + L"main.m3d").c_str(),
               WideToUtf8(folder + packageName).c_str());
  const auto& boxes = ShownMessageBoxes();
  return !boxes.empty() && boxes.back().caption == L"Success" ? 0 : 1;
}
