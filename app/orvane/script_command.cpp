// `orvane script FILE.ms [SCENE]`: a batch user's way to script the host, and the way to check
// the host's script engine from outside.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "app/orvane/headless_host.h"
#include "base/files.h"
#include "base/text.h"
#include "base/utf16.h"
#include "sdk/maxscript.h"

namespace {

// Script files are UTF-8 (a byte-order mark is skipped) or, with their mark, UTF-16
// little-endian as the host saves them.
bool ScriptText(const std::string& bytes, std::wstring* text) {
  if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF &&
      static_cast<unsigned char>(bytes[1]) == 0xFE) {
    return Utf16LeToWide(std::string_view(bytes).substr(2), text);
  }
  const size_t start = bytes.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
  *text = Utf8ToWide(std::string_view(bytes).substr(start));
  return !text->empty() || bytes.size() == start;
}

}  // namespace

int RunScriptCommand(const std::string& scriptFile) {
  std::string bytes, error;
  if (!ReadWholeFile(Utf8ToWide(scriptFile), &bytes, &error)) {
    Note(scriptFile + ": " + error);
    return kExitUsage;
  }
  std::wstring text;
  if (!ScriptText(bytes, &text)) {
    Note(scriptFile + ": not UTF-8 or UTF-16 text");
    return kExitUsage;
  }
  FPValue result;
  result.Init();
  return ExecuteMAXScriptScript(text, 1, &result) ? kExitSuccess : kExitFailure;
}
