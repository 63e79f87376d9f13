#include "app/scene_file/scene_file.h"

#include <json/reader.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <sstream>

#include "app/scene_file/scene_reading.h"
#include "base/files.h"
#include "base/text.h"
#include "sdk/host.h"

namespace {

// The one format this reader knows; a later format takes another text.
const char kFormat[] = "orvane-scene/1";
// Far deeper than any scene's node tree; the parser and the reader recurse per level.
constexpr int kNestingLimit = 1000;

// jsoncpp reports "* Line L, Column C\n  <message>\n" per fault; the first one, on one line.
std::string FirstSyntaxError(const std::string& errors) {
  int line = 0, column = 0;
  if (std::sscanf(errors.c_str(), "* Line %d, Column %d", &line, &column) != 2) return "not a JSON document";
  size_t start = errors.find('\n');
  std::string message = start != std::string::npos ? errors.substr(start + 1) : std::string();
  message = message.substr(0, message.find('\n'));
  message.erase(0, message.find_first_not_of(' '));
  return "line " + std::to_string(line) + ", column " + std::to_string(column) + ": " + message;
}

bool ParseDocument(const std::string& text, Json::Value* root, std::string* error) {
  Json::CharReaderBuilder builder;
  Json::CharReaderBuilder::strictMode(&builder.settings_);
  // Strict JSON, with no member given twice: a second value would silently win.
  builder["rejectDupKeys"] = true;
  builder["stackLimit"] = kNestingLimit;
  std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  std::string errors;
  // jsoncpp reports a document nested too deeply by an exception rather than by its result.
  try {
    if (reader->parse(text.data(), text.data() + text.size(), root, &errors)) return true;
  } catch (const Json::Exception&) {
    *error = "nested deeper than " + std::to_string(kNestingLimit) + " levels";
    return false;
  }
  *error = FirstSyntaxError(errors);
  return false;
}

std::string FolderOf(const std::string& path) {
  std::error_code ignored;
  std::string folder = std::filesystem::absolute(path, ignored).parent_path().string();
  if (!folder.empty() && folder.back() != '/') folder += '/';
  return folder;
}

}  // namespace

bool ReadElementName(const JsonField& field, const std::string& id, std::wstring* name, std::string* error) {
  if (field.Has("name")) return ReadText(field.Member("name"), name, error);
  *name = Utf8ToWide(id);
  return !name->empty() || id.empty() || Refuse(field, "identifier not valid UTF-8", error);
}

bool ReadSceneText(const std::string& text, const std::string& sceneFolder, Interface& host, std::string* error) {
  Json::Value root;
  if (!ParseDocument(text, &root, error)) return false;
  const JsonField document{root, "$"};
  if (!CheckObject(document,
                   {"format", "time", "viewport", "environment", "textures", "materials", "objects", "nodes",
                    "renderer", "exposure"},
                   error)) {
    return false;
  }
  std::string format;
  if (!ReadUtf8Text(document.Member("format"), &format, error)) return false;
  if (format != kFormat) {
    return Refuse(document.Member("format"), "unknown format \"" + format + "\" (expected \"" + kFormat + "\")", error);
  }

  SceneReading scene{host, sceneFolder, {}, {}, {}};
  // Textures before the materials that name them; objects and materials before the nodes.
  if (document.Has("time") && !ReadInt(document.Member("time"), &host.currentTime, error)) return false;
  if (document.Has("viewport") && !ReadViewport(document.Member("viewport"), scene, error)) return false;
  if (document.Has("environment") && !ReadEnvironment(document.Member("environment"), scene, error)) return false;
  if (document.Has("renderer") && !ReadRenderer(document.Member("renderer"), scene, error)) return false;
  if (document.Has("exposure") && !ReadExposure(document.Member("exposure"), scene, error)) return false;
  if (document.Has("textures") && !ReadTextures(document.Member("textures"), scene, error)) return false;
  if (document.Has("materials") && !ReadMaterials(document.Member("materials"), scene, error)) return false;
  if (document.Has("objects") && !ReadObjects(document.Member("objects"), scene, error)) return false;
  return !document.Has("nodes") || ReadNodes(document.Member("nodes"), scene, error);
}

bool ReadSceneFile(const std::string& path, Interface& host, std::string* error) {
  std::string text, reason;
  if (!ReadWholeFile(Utf8ToWide(path), &text, &reason) || !ReadSceneText(text, FolderOf(path), host, &reason)) {
    *error = path + ": " + reason;
    return false;
  }
  return true;
}
