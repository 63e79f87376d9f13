// The host's plug-in folder: what the host does with it at start-up and at shutdown.
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "app/orvane/headless_host.h"
#include "base/text.h"

namespace {

namespace fs = std::filesystem;

std::string ProgramFolder() {
  std::error_code ignored;
  return fs::read_symlink("/proc/self/exe", ignored).parent_path().string();
}

// The plug-in files of the folder in name order, so every run loads them alike.
bool ListPluginFiles(const std::string& folder, std::vector<std::string>* names, std::string* error) {
  std::error_code failure;
  fs::directory_iterator entries(folder, failure);
  if (failure) {
    *error = "plug-in folder " + folder + ": " + failure.message();
    return false;
  }
  for (const fs::directory_entry& entry : entries) {
    if (entry.path().extension() == ".gup") names->push_back(entry.path().filename().string());
  }
  std::sort(names->begin(), names->end());
  return true;
}

// Creates and starts each utility class of the module; the ones that start stay.
void StartUtilities(LoadedPlugin& plugin, std::string* reason) {
  for (ClassDesc* desc : plugin.module.classes) {
    GUP* utility = CreateGlobalUtility(*desc);
    if (utility == nullptr) continue;
    const DWORD result = utility->Start();
    if (result == GUPRESULT_KEEP) {
      plugin.utilities.push_back(utility);
      continue;
    }
    // The plug-in declined (NOKEEP) or failed (ABORT): the host deletes it again.
    utility->DeleteThis();
    if (result == GUPRESULT_ABORT) *reason = "its start failed";
  }
  if (plugin.utilities.empty() && reason->empty()) *reason = "no utility plug-in in it starts";
}

}  // namespace

std::string ResolvePluginFolder(const Options& options) {
  if (!options.pluginFolder.empty()) return options.pluginFolder;
  const char* setting = std::getenv("ORVANE_PLUGIN_DIR");
  if (setting != nullptr && *setting != '\0') return setting;
  // Installed, the folder lies in lib/orvane/plugins under the prefix of bin/; in the build tree,
  // plugins/ beside bin/.
  const fs::path program = ProgramFolder();
  const fs::path installed = (program / ".." / "lib" / "orvane" / "plugins").lexically_normal();
  std::error_code ignored;
  if (fs::is_directory(installed, ignored)) return installed.string();
  return (program / ".." / "plugins").lexically_normal().string();
}

bool StartPlugins(const std::string& folder, std::vector<LoadedPlugin>* plugins, std::string* error) {
  std::vector<std::string> names;
  if (!ListPluginFiles(folder, &names, error)) return false;
  if (names.empty()) {
    *error = "no plug-in (*.gup) in " + folder;
    return false;
  }
  std::string reasons;
  for (const std::string& name : names) {
    LoadedPlugin plugin;
    plugin.fileName = name;
    std::string reason;
    if (LoadPlugin(Utf8ToWide((fs::path(folder) / name).string()), plugin.module, reason)) {
      StartUtilities(plugin, &reason);
      if (!plugin.utilities.empty()) {
        plugins->push_back(std::move(plugin));
        continue;
      }
      UnloadPlugin(plugin.module);
    }
    reasons += (reasons.empty() ? "" : "; ") + name + ": " + reason;
  }
  if (!plugins->empty()) {
    if (!reasons.empty()) Note("skipped " + reasons);
    return true;
  }
  *error = "no plug-in started from " + folder + " (" + reasons + ")";
  return false;
}

void StopPlugins(std::vector<LoadedPlugin>* plugins) {
  for (auto plugin = plugins->rbegin(); plugin != plugins->rend(); ++plugin) {
    for (auto utility = plugin->utilities.rbegin(); utility != plugin->utilities.rend(); ++utility) {
      (*utility)->Stop();
      (*utility)->DeleteThis();
    }
    plugin->utilities.clear();
    UnloadPlugin(plugin->module);
  }
  plugins->clear();
}
