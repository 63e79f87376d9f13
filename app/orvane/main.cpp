// orvane: the headless host. Start-up as the host's: install the host, load and start the
// plug-ins, open the scene; then the command; at exit the plug-ins stop in reverse order.
#include <cstdio>
#include <filesystem>

#include "app/import/scene_import.h"
#include "app/orvane/headless_host.h"
#include "base/text.h"
#include "host/render/render.h"
#include "sdk/host.h"
#include "sdk/menus.h"
#include "sdk/message_box.h"

namespace {

int UsageError(const std::string& reason, const std::string& usage = "orvane") {
  std::fprintf(stderr, "orvane: %s\nTry '%s --help'.\n", reason.c_str(), usage.c_str());
  return kExitUsage;
}

std::wstring FolderPath(const std::string& folder) {
  std::error_code ignored;
  return Utf8ToWide(std::filesystem::absolute(folder, ignored).lexically_normal().string());
}

bool OpenScene(const Options& options, Interface& host) {
  std::string error;
  if (!OpenSceneFile(options.sceneFile, host, &error)) {
    Note(error);
    return false;
  }
  if (options.time) host.currentTime = *options.time;
  const size_t nodes = host.nodes.size() - 1;  // the root is the host's own
  Note("scene opened: " + WideToUtf8(host.GetCurFileName()) + " (" + std::to_string(nodes) +
       (nodes == 1 ? " node)" : " nodes)"));
  return true;
}

int RunCommand(const Options& options, Interface& host) {
  if (options.command == Command::Menu) {
    std::fputs(ListMenus(*host.GetMenuManager()).c_str(), stdout);
    return kExitSuccess;
  }
  if (options.command == Command::Script) {
    if (!options.sceneFile.empty() && !OpenScene(options, host)) return kExitUsage;
    return RunScriptCommand(options.scriptFile);
  }
  if (options.command == Command::About) return RunAboutCommand(host);
  if (options.command == Command::Update) return RunUpdateCommand(host);
  if (!OpenScene(options, host)) return kExitUsage;
  if (options.command == Command::Render) return RunRenderCommand(host, options);
  std::string token, error;
  if (!ReadUploadToken(options, &token, &error)) return UsageError(error);
  if (!token.empty() && Utf8ToWide(token).empty()) return UsageError("the upload token is not UTF-8 text");
  if (options.command == Command::Panorama) return RunPanoramaCommand(host, options, token);
  return RunExportCommand(host, token);
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  std::string error, usage, help;
  if (!ParseCommandLine(argc, argv, &options, &error, &usage, &help)) return UsageError(error, usage);
  if (options.command == Command::Help) {
    std::fputs(help.c_str(), stdout);
    return kExitSuccess;
  }
  const std::string pluginFolder = ResolvePluginFolder(options);

  Interface host;
  SetCOREInterface(&host);
  InstallUserDisplay();
  ShowHostLog(host);
  // Whatever runs scripts in the host (the plug-ins, `orvane script`), the listener is shown.
  host.scriptListener = ShowListenerLine;
  // The host's own ray tracer renders `max quick render`.
  host.quickRender = QuickRender;
  for (const std::string& folder : options.mapFolders) host.mapFolders.push_back(FolderPath(folder));

  std::vector<LoadedPlugin> plugins;
  const bool started = StartPlugins(pluginFolder, &plugins, &error);
  if (options.command == Command::Version) {
    // Read after the plug-ins' start and stop: the start completes or undoes an update that a
    // crash interrupted, so the version is the one the plug-in runs. A failed start is told by
    // the core module's own load error.
    StopPlugins(&plugins);
    SetCOREInterface(nullptr);
    std::string version;
    if (!ReadCoreVersion(pluginFolder, &version, &error)) return UsageError(error);
    std::printf("Orvane core module %s\n", version.c_str());
    return kExitSuccess;
  }
  if (!started) {
    Note(error);
    SetCOREInterface(nullptr);
    return kExitUsage;
  }
  int status = RunCommand(options, host);
  // A plug-in that fails at shutdown says so in a message box of its own ("FreeError!").
  const size_t shownBeforeStop = ShownMessageBoxes().size();
  StopPlugins(&plugins);
  for (size_t i = shownBeforeStop; i < ShownMessageBoxes().size(); ++i) {
    if (status == kExitSuccess && !IsSuccessCaption(ShownMessageBoxes()[i].caption)) status = kExitFailure;
  }
  SetCOREInterface(nullptr);
  return status;
}
