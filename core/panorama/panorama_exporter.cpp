#include "core/panorama/panorama_exporter.h"

#include "core/core_module.h"
#include "core/panorama/render_script.h"
#include "sdk/files.h"
#include "sdk/maxscript.h"
#include "sdk/module.h"

const char* const kPanoramaFiles[kPanoramaFileCount] = {
    "panorama_left_posx.png",  "panorama_left_negx.png",  "panorama_left_posy.png",  "panorama_left_negy.png",
    "panorama_left_posz.png",  "panorama_left_negz.png",  "panorama_right_posx.png", "panorama_right_negx.png",
    "panorama_right_posy.png", "panorama_right_negy.png", "panorama_right_posz.png", "panorama_right_negz.png",
    "panorama_thumbnail.png",  "panorama.json",
};

namespace {

// The resource's UTF-16LE bytes as wide text; empty when there is no usable resource.
std::wstring ScriptText(HINSTANCE module) {
  if (module == nullptr) return {};
  const std::string* bytes = FindCustomResource(module, kRenderScriptResourceType, kRenderScriptResourceId);
  if (bytes == nullptr || bytes->empty() || bytes->size() % 2 != 0) return {};
  std::u16string units(bytes->size() / 2, u'\0');
  for (size_t i = 0; i < units.size(); ++i) {
    units[i] = static_cast<char16_t>(static_cast<unsigned char>((*bytes)[2 * i]) |
                                     static_cast<unsigned char>((*bytes)[2 * i + 1]) << 8);
  }
  // wchar_t holds a whole code point here: join surrogate pairs.
  std::wstring text;
  text.reserve(units.size());
  for (size_t i = 0; i < units.size(); ++i) {
    char32_t c = units[i];
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < units.size() && units[i + 1] >= 0xDC00 && units[i + 1] < 0xE000) {
      c = 0x10000 + ((c - 0xD800) << 10) + (units[++i] - 0xDC00);
    }
    text.push_back(static_cast<wchar_t>(c));
  }
  return text;
}

}  // namespace

bool PanoramaExporter::RenderPanorama(int size, float eyeCm, const std::wstring& cameraName) {
  std::wstring script = ScriptText(CoreModuleHandle());
  if (script.empty()) return false;
  script += RenderCallLine(GetTempFolder(), eyeCm, size, cameraName);
  FPValue result;
  result.Init();
  ExecuteMAXScriptScript(script, 1, &result);
  return (result.i & 0xFF) != 0 && (result.type == TYPE_BOOL || result.type == TYPE_INT);
}
