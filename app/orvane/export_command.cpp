// "Export Scene to Orvane" as a user does it: choose the menu entry, paste the token into the
// dialog's field, press "Upload", and read the message box that ends the run.
#include <sys/stat.h>

#include <ctime>

#include "app/orvane/headless_host.h"
#include "core/scene/package_name.h"
#include "sdk/actions.h"
#include "sdk/files.h"
#include "sdk/host.h"
#include "sdk/message_box.h"
#include "sdk/text.h"
#include "sdk/user_input.h"

namespace {

// The archive the export names after the scene file.
std::string PackagePath(const Interface& host) {
  return WideToUtf8(PackagePathInFolder(GetTempFolder(), PackageNameFromSceneFile(host.GetCurFileName())));
}

bool WrittenSince(const std::string& path, const timespec& start) {
  struct stat info;
  if (stat(path.c_str(), &info) != 0) return false;
  const timespec& written = info.st_mtim;
  return written.tv_sec > start.tv_sec || (written.tv_sec == start.tv_sec && written.tv_nsec >= start.tv_nsec);
}

void CountExportable(INode* node, int* count) {
  for (int i = 0; i < node->NumberOfChildren(); ++i) CountExportable(node->GetChildNode(i), count);
  if (node->IsRootNode() || node->IsNodeHidden(1)) return;
  const Object* object = node->EvalWorldState(0, true).obj;
  if (object == nullptr || !object->IsRenderable() || !node->Renderable()) return;
  if (object->SuperClassID() == GEOMOBJECT_CLASS_ID || object->SuperClassID() == SHAPE_CLASS_ID) ++*count;
}

// The outcome told by the run's message boxes: every run that uploads ends in one.
int StatusFromMessages(const std::vector<MessageBoxRecord>& boxes) {
  if (boxes.empty()) return kExitFailure;
  for (const MessageBoxRecord& box : boxes) {
    if (!IsSuccessCaption(box.caption)) return kExitFailure;
  }
  return kExitSuccess;
}

}  // namespace

int CountExportableNodes(Interface& host) {
  int count = 0;
  CountExportable(host.GetRootNode(), &count);
  return count;
}

int RunExportCommand(Interface& host, const std::string& token) {
  ActionTable* table = host.GetActionManager()->FindTable(kOrvaneActionTable);
  ActionItem* action = table != nullptr ? table->GetAction(kExportSceneCommand) : nullptr;
  if (action == nullptr) {
    Note("no plug-in offers the command \"Export Scene to Orvane\"");
    return kExitUsage;
  }
  timespec start{};
  // The coarse clock is the one the kernel stamps files with; the fine one may run ahead of it.
  clock_gettime(CLOCK_REALTIME_COARSE, &start);
  ClearShownMessageBoxes();

  action->ExecuteAction();
  HWND dialog = FindDialog(kExportDialog);
  if (dialog == nullptr) {
    Note("the export dialog did not open");
    return kExitFailure;
  }
  // Focus in the field turns the host's shortcuts off, as typing there needs.
  FocusControl(dialog, kTokenField);
  TypeText(dialog, kTokenField, Utf8ToWide(token));
  LeaveControl(dialog, kTokenField);
  // The whole export runs inside this click; the dialog closes itself when it returns.
  PressButton(dialog, kUploadButton);
  FinishProgressLine();
  if (HWND stillOpen = FindDialog(kExportDialog)) CloseDialog(stillOpen);

  const std::vector<MessageBoxRecord>& boxes = ShownMessageBoxes();
  if (boxes.empty()) {
    Note(CountExportableNodes(host) == 0
             ? "nothing to export: the scene has no visible, renderable geometry"
             : "the export ended without a result (can the temporary folder " + WideToUtf8(GetTempFolder()) +
                   " be written?)");
    return kExitFailure;
  }
  const std::string package = PackagePath(host);
  if (WrittenSince(package, start)) Note("package written: " + package);
  return StatusFromMessages(boxes);
}
