// `orvane script FILE.ms [SCENE]`: a batch user's way to script the host, and the way to check
// the host's script engine from outside.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "app/orvane/headless_host.h"
#include "base/files.h"
#include "base/text.h"
#include "sdk/maxscript.h"

namespace {

// Script files are UTF-8 (a byte-order mark is skipped) or, with their mark, UTF-16
// little-endian as the host saves them.
bool ScriptText(const std::string& bytes, std::wstring* text) {
  if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF &&
      static_cast<unsigned char>(bytes[1]) == 0xFE) {
    if (bytes.size() % 2 != 0) return false;
    std::u16string units;
    for (size_t k = 2; k + 1 < bytes.size(); k += 2) {
      units +=
          static_cast<char16_t>(static_cast<unsigned char>(bytes[k]) | (static_cast<unsigned char>(bytes[k + 1]) << 8));
    }
    text->clear();
    for (size_t k = 0; k < units.size(); ++k) {
      char32_t c = units[k];
      if (c >= 0xD800 && c < 0xDC00 && k + 1 < units.size() && units[k + 1] >= 0xDC00 && units[k + 1] < 0xE000) {
        c = 0x10000 + ((c - 0xD800) << 10) + (units[++k] - 0xDC00);
      } else if (c >= 0xD800 && c < 0xE000) {
        return false;
      }
      *text += static_cast<wchar_t>(c);
    }
    return true;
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
