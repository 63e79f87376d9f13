// The install's journal: a text file beside the plug-in folder, written and synced before the
// first change, so that a start after a crash can tell from the disk alone how far the install
// got. Every name is written as "<length> <bytes>": a file name may hold a line break.
//
//   orvane update journal 1
//   staging 23 .plugins.staging-Ab12Cd
//   kept 20 .plugins.kept-Ef34Gh
//   folder 5 icons                 (folders the install makes, outermost first)
//   file 1 17 OrvaneCore2015.so    (1: an installed object is replaced)
//   end
//   committed                      (appended once every new file is in place)
//   undo                           (appended when a committed install is taken back)
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "gup/disk_steps.h"
#include "gup/package_extract.h"

namespace {

constexpr char kHeader[] = "orvane update journal 1\n";

void AppendName(const std::string& name, std::string* text) {
  *text += std::to_string(name.size()) + " " + name + "\n";
}

// Reads the journal's tokens in order; any mismatch sets `failed` for good.
struct Reader {
  const std::string& text;
  size_t at = 0;
  bool failed = false;

  bool AtEnd() const { return at >= text.size(); }
  bool Literal(const std::string& word) {
    if (!failed && text.compare(at, word.size(), word) == 0) {
      at += word.size();
      return true;
    }
    failed = true;
    return false;
  }
  bool Peek(const std::string& word) const { return !failed && text.compare(at, word.size(), word) == 0; }
  // "<length> <bytes>\n"
  std::string Name() {
    size_t length = 0, digits = 0;
    while (!failed && at < text.size() && text[at] >= '0' && text[at] <= '9' && digits < 6) {
      length = length * 10 + static_cast<size_t>(text[at++] - '0');
      ++digits;
    }
    if (digits == 0 || !Literal(" ") || text.size() - at < length + 1 || text[at + length] != '\n') {
      failed = true;
      return {};
    }
    std::string name = text.substr(at, length);
    at += length + 1;
    return name;
  }
};

// Our own sibling folders only: a damaged journal must not send a removal elsewhere.
bool IsSiblingName(const std::string& name, const std::string& rootName, const std::string& purpose) {
  const std::string prefix = "." + rootName + "." + purpose + "-";
  return name.size() > prefix.size() && name.compare(0, prefix.size(), prefix) == 0 &&
         name.find('/') == std::string::npos;
}

// As SafeRelativePath makes them: no empty, "." or ".." step, nothing absolute.
bool IsCleanRelativePath(const std::string& path) {
  if (path.empty() || path.find('\0') != std::string::npos) return false;
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    const std::string level = path.substr(start, end - start);
    if (level.empty() || level == "." || level == "..") return false;
    start = end + 1;
  }
  return true;
}

}  // namespace

std::string JournalPath(const std::string& root) {
  std::string parent, name;
  SplitFolderPath(root, &parent, &name);
  return parent + "/." + name + ".update-journal";
}

std::string JournalText(const StagedPackage& staged, const InstallJournal& journal) {
  std::string parent, name;
  std::string text = kHeader;
  SplitFolderPath(staged.stagingFolder, &parent, &name);
  text += "staging ";
  AppendName(name, &text);
  SplitFolderPath(journal.keptFolder, &parent, &name);
  text += "kept ";
  AppendName(name, &text);
  for (const std::string& folder : journal.madeFolders) {
    text += "folder ";
    AppendName(folder, &text);
  }
  for (const InstallStep& step : journal.steps) {
    text += step.hadOld ? "file 1 " : "file 0 ";
    AppendName(step.path, &text);
  }
  return text + "end\n";
}

bool ParseJournal(const std::string& root, const std::string& text, StagedPackage* staged, InstallJournal* journal) {
  std::string parent, rootName;
  SplitFolderPath(root, &parent, &rootName);
  *staged = StagedPackage{};
  *journal = InstallJournal{};
  staged->root = parent + "/" + rootName;
  Reader reader{text};
  reader.Literal(kHeader);
  reader.Literal("staging ");
  const std::string stagingName = reader.Name();
  reader.Literal("kept ");
  const std::string keptName = reader.Name();
  while (reader.Peek("folder ")) {
    reader.Literal("folder ");
    journal->madeFolders.push_back(reader.Name());
    if (!IsCleanRelativePath(journal->madeFolders.back())) return false;
  }
  while (reader.Peek("file ")) {
    reader.Literal("file ");
    const bool hadOld = reader.Peek("1 ");
    if (!reader.Literal(hadOld ? "1 " : "0 ")) return false;
    journal->steps.push_back({reader.Name(), hadOld});
    if (!IsCleanRelativePath(journal->steps.back().path)) return false;
  }
  reader.Literal("end\n");
  if (reader.failed || !IsSiblingName(stagingName, rootName, "staging") || !IsSiblingName(keptName, rootName, "kept")) {
    return false;
  }
  staged->stagingFolder = parent + "/" + stagingName;
  journal->keptFolder = parent + "/" + keptName;
  journal->path = JournalPath(root);
  // The last whole mark counts; a mark cut short by a crash was never synced, so never acted on.
  while (!reader.AtEnd()) {
    if (reader.Peek("committed\n")) {
      journal->mark = JournalMark::Committed;
      reader.at += 10;
    } else if (reader.Peek("undo\n")) {
      journal->mark = JournalMark::Undoing;
      reader.at += 5;
    } else {
      break;
    }
  }
  return true;
}

bool WriteJournal(const StagedPackage& staged, InstallJournal* journal) {
  const std::string path = JournalPath(staged.root);
  const std::string text = JournalText(staged, *journal);
  std::string parent, name;
  SplitFolderPath(path, &parent, &name);
  const std::string draft = name + "-new";
  Fd folder{OpenFolder(parent)};
  if (folder.fd < 0) return false;
  AnnounceStep("write the journal");
  Fd file{openat(folder.fd, draft.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644)};
  if (file.fd < 0) return false;
  for (size_t done = 0; done < text.size();) {
    const ssize_t n = write(file.fd, text.data() + done, text.size() - done);
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  // Synced under a draft name, then renamed: a journal under its own name is always whole. One
  // that is there already belongs to an install not yet recovered and is never replaced.
  struct stat existing;
  if (!SyncOpen(file.fd) || fstatat(folder.fd, name.c_str(), &existing, AT_SYMLINK_NOFOLLOW) == 0) return false;
  AnnounceStep("name the journal");
  if (renameat(folder.fd, draft.c_str(), folder.fd, name.c_str()) != 0) return false;
  journal->path = path;
  return SyncOpen(folder.fd);
}

bool MarkJournal(InstallJournal* journal, JournalMark mark) {
  const std::string line = mark == JournalMark::Committed ? "committed\n" : "undo\n";
  AnnounceStep(mark == JournalMark::Committed ? "mark the journal committed" : "mark the journal undone");
  Fd file{open(journal->path.c_str(), O_WRONLY | O_APPEND | O_NOFOLLOW | O_CLOEXEC)};
  if (file.fd < 0 || write(file.fd, line.data(), line.size()) != static_cast<ssize_t>(line.size())) return false;
  if (!SyncOpen(file.fd)) return false;
  journal->mark = mark;
  return true;
}
