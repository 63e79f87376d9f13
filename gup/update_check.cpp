// "Check Updates": the service information document, the version comparison, the download of
// the update package with progress, and its installation with the way back.
#include "base/files.h"
#include "base/text.h"
#include "client/address_rule.h"
#include "client/http_transfer.h"
#include "client/service_info.h"
#include "gup/orvane_gup.h"
#include "gup/package_extract.h"
#include "gup/pontel_module.h"
#include "sdk/host.h"
#include "sdk/message_box.h"

namespace {

// Why an update went the way it did goes to the host's log; the user sees one message box.
void Log(unsigned type, const std::string& text) {
  if (Interface* host = GetCOREInterface()) host->Log()->LogEntry(type, Utf8ToWide(text));
}

void Inform(const wchar_t* text, const wchar_t* caption) { MessageBoxW(nullptr, text, caption, MB_OK); }

std::string ModuleFileName() {
  const std::string path = WideToUtf8(GetModuleFileNameW(PontelModuleHandle()));
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

void TraceSkipped(const std::vector<SkippedEntry>& skipped) {
  for (const SkippedEntry& entry : skipped) {
    Log(SYSLOG_WARN, "The update skipped " + entry.name + ": it " + entry.reason + ".");
  }
}

}  // namespace

void OrvaneGUP::CheckForUpdates() {
  switch (CheckVersion()) {
    case VersionCheck::UpdateOffered:
      // The offer has only an OK button: there is no declining once it is shown.
      Inform(L"A new version found! Click OK to update.", L"Information");
      switch (DownloadAndInstallPackage()) {
        case UpdateOutcome::Installed:
          Inform(L"Updated to latest version!", L"Information");
          break;
        case UpdateOutcome::DownloadFailed:
          Inform(L"Download plugin failed!", L"Error");
          break;
        case UpdateOutcome::Kept:
          Inform(L"Update failed! The installed Orvane plugin was kept.", L"Error");
          break;
        case UpdateOutcome::Broken:
          Inform(L"Update failed and the installed Orvane plugin could not be restored! Please reinstall it.",
                 L"Error");
          break;
      }
      break;
    case VersionCheck::Current:
      Inform(L"The Orvane plugin is the latest version!", L"Information");
      break;
    case VersionCheck::NoDocument:
    case VersionCheck::NoVersion:
      Inform(L"Can't connect version server!", L"Error");
      break;
  }
}

VersionCheck OrvaneGUP::CheckVersion() {
  // A journal found now was left after this plug-in started: the files on disk may not be the
  // running core module's, so its version cannot tell that the plug-in is current.
  bool interrupted = false;
  RecoverPontelFolder(&interrupted);
  // The document names the code to install: it must come from an origin that is authenticated
  // (HTTPS) or is this machine.
  if (!IsSecureOrLoopbackAddress(InfoServerAddress())) {
    Log(SYSLOG_ERROR, "The information server " + InfoServerAddress() + " is neither HTTPS nor loopback.");
    return VersionCheck::NoDocument;
  }
  // The update check always reads the production document, develop mode or not.
  ServiceInfo info;
  if (!FetchServiceInfo(false, &info)) return VersionCheck::NoDocument;
  std::string published, plugin;
  if (!ServiceInfoText(info, "version", &published)) return VersionCheck::NoVersion;
  // Without a text "plugin" there is nothing to download: as unusable as a missing version.
  if (!ServiceInfoText(info, "plugin", &plugin)) return VersionCheck::NoVersion;
  pluginUrl = plugin;
  // After a failed reload there is no core to ask: any published version is an update.
  const std::string running = core != nullptr ? core->GetVersion() : "";
  return IsNewerVersion(published, running) || developMode || interrupted ? VersionCheck::UpdateOffered
                                                                          : VersionCheck::Current;
}

UpdateOutcome OrvaneGUP::DownloadAndInstallPackage() {
  if (!IsSecureOrLoopbackAddress(pluginUrl)) {
    Log(SYSLOG_ERROR, "The update package address " + pluginUrl + " is neither HTTPS nor loopback.");
    return UpdateOutcome::DownloadFailed;
  }
  const std::string path = WideToUtf8(GetTempFolder() + L"3dsmax.plugin");
  if (!HttpDownloadFile(pluginUrl.c_str(), path.c_str(), this, OnDownloadProgress)) {
    return UpdateOutcome::DownloadFailed;
  }
  return InstallPackage(*this, path);
}

UpdateOutcome InstallPackage(CoreLoader& loader, const std::string& packagePath) {
  if (packagePath.empty()) return UpdateOutcome::Kept;
  ExtractOptions options;
  options.protectedNames.push_back(ModuleFileName());
  const std::string root = WideToUtf8(PontelModuleFolder());

  // One install or recovery at a time in this folder, whichever host runs it.
  InstallLock lock;
  if (!LockPluginFolder(root, &lock)) {
    Log(SYSLOG_ERROR, "The update package was not installed: the plug-in folder cannot be opened.");
    return UpdateOutcome::Kept;
  }
  if (!RecoverUpdate(root, nullptr)) return UpdateOutcome::Broken;

  // Unpacked while the core module still runs: a package refused here changes nothing at all.
  StagedPackage staged;
  std::string reason;
  if (!StagePackage(packagePath, root, options, &staged, &reason)) {
    Log(SYSLOG_ERROR, "The update package was refused: " + reason + ".");
    return UpdateOutcome::Kept;
  }
  TraceSkipped(staged.skipped);

  loader.UnloadCore();
  InstallJournal journal;
  if (!CommitStagedPackage(&staged, &journal, &reason)) {
    // The commit has undone its own steps already.
    Log(SYSLOG_ERROR, "The update package was not installed: " + reason + ".");
    FinishInstall(&staged, &journal);
    return loader.LoadCore() ? UpdateOutcome::Kept : UpdateOutcome::Broken;
  }
  TraceSkipped(journal.skipped);
  if (loader.LoadCore()) {
    FinishInstall(&staged, &journal);
    return UpdateOutcome::Installed;
  }

  Log(SYSLOG_ERROR, "The updated core module does not load: the installed files come back.");
  loader.UnloadCore();  // nothing is loaded after a failed load, so this only clears the fields
  const bool undone = UndoInstall(&staged, &journal);
  const bool reloaded = loader.LoadCore();
  if (!undone) {
    // The journal stays, marked for undoing: the next start goes on putting the files back.
    Log(SYSLOG_ERROR, "Some installed files could not be put back; they remain in " + journal.keptFolder + ".");
  }
  return undone && reloaded ? UpdateOutcome::Kept : UpdateOutcome::Broken;
}
