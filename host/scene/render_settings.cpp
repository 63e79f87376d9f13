/*
 * Selects the active renderer's properties, and reads and writes render presets as text: a header
 * line, then one key=value line per setting. Each key in PresetFields maps to a writer and a
 * reader built from one accessor that returns a reference to the setting, so a single lambda
 * serves both directions. Both renderers share one key list under the prefixes "default" and
 * "rayTracer". Saving writes every key in the map's sorted order; loading takes any subset in any
 * order but refuses the whole file on an unknown key, a line without '=', or a value its reader
 * rejects.
 */
#include "sdk/render_settings.h"

#include <cerrno>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <sstream>

#include "base/files.h"
#include "base/text.h"

RendererProperties& CurrentRenderer(RenderSettings& settings) {
  // Any kind other than the ray tracer selects the default renderer's properties.
  return settings.current == RendererKind::RayTracer ? settings.rayTracer : settings.defaultRenderer;
}
const RendererProperties& CurrentRenderer(const RenderSettings& settings) {
  return settings.current == RendererKind::RayTracer ? settings.rayTracer : settings.defaultRenderer;
}
const wchar_t* CurrentRendererName(const RenderSettings& settings) {
  return settings.current == RendererKind::RayTracer ? kRayTracerName : kDefaultRendererName;
}

namespace {

constexpr char kPresetHeader[] = "orvane-render-preset/1";

// One setting as text both ways; a reader refuses what it cannot take whole.
struct PresetField {
  // Turns the setting into one line of text, without the key.
  std::function<std::string(const RenderSettings&)> write;
  // Parses text into the setting and returns false, leaving the setting as it was, when the text
  // does not parse whole.
  std::function<bool(const std::string&, RenderSettings*)> read;
};

// strtol skips leading spaces, so " 12" passes while "12x", "12 " and "" fail; the accepted range
// ends at -2147483647 below and 2147483647 above.
bool ParseInt(const std::string& text, int* value) {
  char* end = nullptr;
  // Cleared first so that a range error seen afterwards comes from this call alone.
  errno = 0;
  const long parsed = std::strtol(text.c_str(), &end, 10);
  if (text.empty() || *end != '\0' || errno != 0 || parsed < -2147483647L || parsed > 2147483647L) return false;
  *value = static_cast<int>(parsed);
  return true;
}

bool ParseFloat(const std::string& text, float* value) {
  char* end = nullptr;
  errno = 0;
  const float parsed = std::strtof(text.c_str(), &end);
  // Trailing text fails, as does any value that strtof reports out of range through errno.
  if (text.empty() || *end != '\0' || errno != 0) return false;
  *value = parsed;
  return true;
}

bool ParseBool(const std::string& text, bool* value) {
  // Only the lowercase words are accepted, so "True" and "1" fail.
  if (text != "true" && text != "false") return false;
  *value = text == "true";
  return true;
}

// Texts are kept on one line: a line break in a file name would end the value.
bool ParseText(const std::string& text, std::wstring* value) {
  std::wstring wide = Utf8ToWide(text);
  // A non-empty text whose conversion comes back empty is refused; an empty text sets an empty
  // value.
  if (wide.empty() && !text.empty()) return false;
  *value = std::move(wide);
  return true;
}

std::string FloatText(float value) {
  std::ostringstream out;
  // Nine significant digits are enough for every float to read back as the same value.
  out.precision(9);
  out << value;
  return out.str();
}

template <class Get>
PresetField IntField(Get get) {
  // The const_cast only lets the shared accessor run for reading; the writer never writes through
  // it.
  return {[get](const RenderSettings& s) { return std::to_string(get(const_cast<RenderSettings&>(s))); },
          [get](const std::string& t, RenderSettings* s) { return ParseInt(t, &get(*s)); }};
}
template <class Get>
PresetField FloatField(Get get) {
  return {[get](const RenderSettings& s) { return FloatText(get(const_cast<RenderSettings&>(s))); },
          [get](const std::string& t, RenderSettings* s) { return ParseFloat(t, &get(*s)); }};
}
template <class Get>
PresetField BoolField(Get get) {
  return {
      [get](const RenderSettings& s) { return std::string(get(const_cast<RenderSettings&>(s)) ? "true" : "false"); },
      [get](const std::string& t, RenderSettings* s) { return ParseBool(t, &get(*s)); }};
}
template <class Get>
PresetField TextField(Get get) {
  return {[get](const RenderSettings& s) { return WideToUtf8(get(const_cast<RenderSettings&>(s))); },
          [get](const std::string& t, RenderSettings* s) { return ParseText(t, &get(*s)); }};
}

void AddRendererFields(std::map<std::string, PresetField>& fields, const std::string& prefix,
                       RendererProperties RenderSettings::*renderer) {
  // renderer is a member pointer, so one key list serves both renderers: prefix "default" and
  // ".filter_size" give "default.filter_size".
  fields[prefix + ".filter_kernel"] =
      TextField([renderer](RenderSettings& s) -> std::wstring& { return (s.*renderer).filterKernel; });
  fields[prefix + ".filter_size"] =
      FloatField([renderer](RenderSettings& s) -> float& { return (s.*renderer).filterSize; });
  fields[prefix + ".camera_type"] =
      IntField([renderer](RenderSettings& s) -> int& { return (s.*renderer).cameraType; });
  fields[prefix + ".output_on"] = BoolField([renderer](RenderSettings& s) -> bool& { return (s.*renderer).outputOn; });
  fields[prefix + ".colorMapping_gamma"] =
      FloatField([renderer](RenderSettings& s) -> float& { return (s.*renderer).colorMappingGamma; });
  fields[prefix + ".colorMapping_exposure"] =
      FloatField([renderer](RenderSettings& s) -> float& { return (s.*renderer).colorMappingExposure; });
  fields[prefix + ".colorMapping_autoExposure"] =
      BoolField([renderer](RenderSettings& s) -> bool& { return (s.*renderer).autoExposure; });
  fields[prefix + ".gi"] = BoolField([renderer](RenderSettings& s) -> bool& { return (s.*renderer).gi; });
  fields[prefix + ".maxDepth"] = IntField([renderer](RenderSettings& s) -> int& { return (s.*renderer).maxDepth; });
  fields[prefix + ".minSamples"] =
      IntField([renderer](RenderSettings& s) -> int& { return (s.*renderer).minSamples; });
  fields[prefix + ".maxSamples"] =
      IntField([renderer](RenderSettings& s) -> int& { return (s.*renderer).maxSamples; });
  fields[prefix + ".noiseThreshold"] =
      FloatField([renderer](RenderSettings& s) -> float& { return (s.*renderer).noiseThreshold; });
  fields[prefix + ".timeLimit"] =
      FloatField([renderer](RenderSettings& s) -> float& { return (s.*renderer).timeLimit; });
  fields[prefix + ".denoise"] = BoolField([renderer](RenderSettings& s) -> bool& { return (s.*renderer).denoise; });
}

const std::map<std::string, PresetField>& PresetFields() {
  // Built on first use; static initialisation runs it once even with concurrent callers.
  static const std::map<std::string, PresetField> fields = [] {
    std::map<std::string, PresetField> f;
    f["renderWidth"] = IntField([](RenderSettings& s) -> int& { return s.renderWidth; });
    f["renderHeight"] = IntField([](RenderSettings& s) -> int& { return s.renderHeight; });
    f["rendOutputFilename"] = TextField([](RenderSettings& s) -> std::wstring& { return s.rendOutputFilename; });
    f["rendSaveFile"] = BoolField([](RenderSettings& s) -> bool& { return s.rendSaveFile; });
    f["rendShowVFB"] = BoolField([](RenderSettings& s) -> bool& { return s.rendShowVFB; });
    f["fileOutGamma"] = FloatField([](RenderSettings& s) -> float& { return s.fileOutGamma; });
    f["renderType"] = TextField([](RenderSettings& s) -> std::wstring& { return s.renderType; });
    // The renderer is stored as one of two words, and any other word is refused on reading.
    f["renderer"] = {[](const RenderSettings& s) {
                       return std::string(s.current == RendererKind::RayTracer ? "ray tracer" : "default");
                     },
                     [](const std::string& t, RenderSettings* s) {
                       if (t != "ray tracer" && t != "default") return false;
                       s->current = t == "ray tracer" ? RendererKind::RayTracer : RendererKind::Default;
                       return true;
                     }};
    AddRendererFields(f, "default", &RenderSettings::defaultRenderer);
    AddRendererFields(f, "rayTracer", &RenderSettings::rayTracer);
    return f;
  }();
  return fields;
}

}  // namespace

bool SaveRenderPreset(const RenderSettings& settings, const std::wstring& path) {
  std::string text = std::string(kPresetHeader) + "\n";
  // Keys go out in the map's sorted order, not in the order they were added.
  for (const auto& [key, field] : PresetFields()) {
    const std::string value = field.write(settings);
    // A line break inside a value would split it into a line the reader refuses.
    if (value.find_first_of("\r\n") != std::string::npos) return false;
    text += key + "=" + value + "\n";
  }
  return WriteWholeFile(path, text);
}

bool LoadRenderPreset(const std::wstring& path, RenderSettings* settings) {
  // The unique_ptr closes the file on every return below; a file that cannot be opened gives
  // false.
  std::unique_ptr<FILE, int (*)(FILE*)> file(OpenFile(path, "rb"), std::fclose);
  if (file == nullptr) return false;
  std::string text;
  char buffer[4096];
  size_t count = 0;
  while ((count = std::fread(buffer, 1, sizeof buffer, file.get())) > 0) text.append(buffer, count);
  // A read error refuses the file even when some bytes arrived.
  if (std::ferror(file.get())) return false;

  std::istringstream lines(text);
  std::string line;
  // The first line must match the header exactly; with CRLF line ends it fails, since getline
  // keeps the '\r'.
  if (!std::getline(lines, line) || line != kPresetHeader) return false;
  // Applied to a copy: a file that fails half-way changes nothing.
  RenderSettings loaded = *settings;
  while (std::getline(lines, line)) {
    // Blank lines are skipped wherever they appear.
    if (line.empty()) continue;
    const size_t equals = line.find('=');
    if (equals == std::string::npos) return false;
    // The key ends at the first '='; the value is everything after it and may itself contain '='.
    auto field = PresetFields().find(line.substr(0, equals));
    // A key given twice is read twice, and the later value wins.
    if (field == PresetFields().end() || !field->second.read(line.substr(equals + 1), &loaded)) return false;
  }
  *settings = std::move(loaded);
  return true;
}
