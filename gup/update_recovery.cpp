// The plug-in's side of the recovery: before the core module loads at every start, and before
// every update check, an update that a crash interrupted in this module's folder is completed or
// undone, and the host's log says which.
#include "base/text.h"
#include "gup/orvane_gup.h"
#include "gup/package_extract.h"
#include "gup/pontel_module.h"
#include "sdk/host.h"

namespace {

void Log(unsigned type, const std::string& text) {
  if (Interface* host = GetCOREInterface()) host->Log()->LogEntry(type, Utf8ToWide(text));
}

}  // namespace

bool RecoverUpdate(const std::string& folder, bool* found) {
  const RecoveryResult result = RecoverInterruptedInstall(folder);
  if (found != nullptr) *found = result != RecoveryResult::NothingToDo;
  switch (result) {
    case RecoveryResult::NothingToDo:
      break;
    case RecoveryResult::Completed:
      Log(SYSLOG_INFO, "An interrupted update was completed.");
      break;
    case RecoveryResult::Undone:
      Log(SYSLOG_WARN, "An interrupted update was undone: the plug-in is as before it.");
      break;
    case RecoveryResult::Failed:
      Log(SYSLOG_ERROR, "An interrupted update can be neither completed nor undone; its journal stays in " +
                            JournalPath(folder) + ".");
      break;
  }
  return result != RecoveryResult::Failed;
}

bool RecoverPontelFolder(bool* found) {
  if (found != nullptr) *found = false;
  const std::string folder = WideToUtf8(PontelModuleFolder());
  InstallLock lock;
  if (folder.empty() || !LockPluginFolder(folder, &lock)) return false;
  return RecoverUpdate(folder, found);
}
