// File facilities (getFiles, deleteFile, doesFileExist), message boxes and `copy`.
#include <algorithm>
#include <filesystem>

#include "host/script/ast.h"
#include "host/script/host_objects.h"
#include "sdk/message_box.h"

namespace script {
namespace {

namespace fs = std::filesystem;

// Paths in scripts use '/' or '\'; the file system here knows '/'.
std::string FileSystemPath(const std::string& path) {
  // "C:\out\a.png" becomes "C:/out/a.png".
  std::string out = path;
  std::replace(out.begin(), out.end(), '\\', '/');
  return out;
}

}  // namespace

void AddFileFacilities(Engine& engine) {
  engine.DefineFunction("getFiles", [](Engine&, CallArgs& args) {
    // Wildcards in the file name only, case ignored as on the host's file system.
    const std::string path = FileSystemPath(TextArg(args, 0, "getFiles"));
    const size_t slash = path.find_last_of('/');
    const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash + 1);
    const std::string pattern = slash == std::string::npos ? path : path.substr(slash + 1);
    std::vector<std::string> found;
    std::error_code error;
    // A folder that cannot be read ends the loop quietly, giving an empty or partial array rather
    // than an error.
    for (fs::directory_iterator it(folder.empty() ? "/" : folder, error), end; !error && it != end;
         it.increment(error)) {
      const std::string name = it->path().filename().string();
      std::error_code ignored;
      if (it->is_regular_file(ignored) && MatchPattern(name, pattern)) {
        found.push_back(slash == std::string::npos ? name : folder + name);
      }
    }
    // Sorted, since directory order is not fixed.
    std::sort(found.begin(), found.end());
    std::vector<Value> values;
    for (std::string& name : found) values.push_back(String(std::move(name)));
    return ArrayValue(std::move(values));
  });

  engine.DefineFunction("doesFileExist", [](Engine&, CallArgs& args) {
    std::error_code ignored;
    // Any error asking the file system counts as not existing.
    return Value::Bool(fs::exists(FileSystemPath(TextArg(args, 0, "doesFileExist")), ignored));
  });

  engine.DefineFunction("deleteFile", [](Engine&, CallArgs& args) {
    // Files only: a folder is not removed by a call that names one by mistake.
    const std::string path = FileSystemPath(TextArg(args, 0, "deleteFile"));
    std::error_code error;
    // symlink_status looks at a link itself, so a link is removed but never the file or folder it
    // points to.
    if (!fs::is_regular_file(fs::symlink_status(path, error)) && !fs::is_symlink(fs::symlink_status(path, error))) {
      return Value::Bool(false);
    }
    // False when nothing was removed or the removal reported an error.
    return Value::Bool(fs::remove(path, error) && !error);
  });

  engine.DefineFunction("messageBox", [](Engine& e, CallArgs& args) {
    const std::string& text = TextArg(args, 0, "messageBox");
    std::string title = "MAXScript";
    if (const Value* given = args.Keyword("title")) {
      if (given->kind != Kind::String) Fail(args.line, "title: must be a string");
      title = TextOf(*given);
    }
    Interface* host = e.host;
    // With a host the box belongs to its main window; without one it has no parent.
    MessageBoxW(host != nullptr ? host->GetMAXHWnd() : nullptr, WideText(text, args.line), WideText(title, args.line),
                MB_OK);
    return Value::Ok();
  });

  engine.DefineFunction("copy", [](Engine& e, CallArgs& args) {
    Value out;
    // Bitmaps are tried first, as only they take two arguments.
    if (CopyBitmap(e, args, &out)) return out;
    const Value& source = Arg(args, 0, "copy");
    if (args.positional.size() != 1) Fail(args.line, "copy takes one value, or two bitmaps");
    if (INode* node = NodeOf(e, source, args.line)) {
      // Copying a node needs a host; this fails at the script's line when there is none.
      HostOf(e, args.line);
      return CopyNode(e, node);
    }
    if (source.kind == Kind::Array) return ArrayValue(source.As<ArrayHeap>()->items);
    if (source.kind == Kind::BitArray) {
      // A new BitArrayHeap is copy-constructed, so changing bits in the copy leaves the source's
      // unchanged.
      auto bits = std::make_shared<BitArrayHeap>(*source.As<BitArrayHeap>());
      return Value::Ref(Kind::BitArray, std::move(bits));
    }
    // Numbers, texts, points and matrices are values already.
    return source;
  });
}

}  // namespace script
