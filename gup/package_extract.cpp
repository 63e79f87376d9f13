// The whole update of the plug-in folder, under its lock: an interrupted earlier update is
// finished or undone first, so a new one never lands on a folder left half old and half new.
#include "gup/package_extract.h"

bool ExtractPackage(const std::string& packagePath, const std::string& root, const ExtractOptions& options,
                    ExtractReport* report) {
  *report = ExtractReport{};
  InstallLock lock;
  if (!LockPluginFolder(root, &lock)) {
    report->reason = "the plug-in folder cannot be opened";
    return false;
  }
  if (RecoverInterruptedInstall(root) == RecoveryResult::Failed) {
    report->reason = "an interrupted update can be neither completed nor undone";
    return false;
  }
  StagedPackage staged;
  if (!StagePackage(packagePath, root, options, &staged, &report->reason)) return false;
  InstallJournal journal;
  const bool ok = CommitStagedPackage(&staged, &journal, &report->reason);
  report->skipped = staged.skipped;
  report->skipped.insert(report->skipped.end(), journal.skipped.begin(), journal.skipped.end());
  report->installed = ok ? journal.steps.size() : 0;
  FinishInstall(&staged, &journal);
  return ok;
}
