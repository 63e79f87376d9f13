// MTL material libraries, read as Assimp reads them: the first letters choose the statement, a
// colour of one number is (r, 0, 0), "Tr" is the transparency (1 - opacity) and "d" the opacity,
// and a map's options are skipped by how many words each takes before the file name, which is
// the rest of the line (names with spaces stay whole).
#include <cctype>
#include <cstring>
#include <string_view>

#include "app/import/obj_model.h"
#include "app/import/obj_words.h"

namespace {

using Text = std::string_view;

Text TrimBlanks(Text text) { return TrimWhere(text, IsMtlBlank); }
Text NextWord(Text& text) { return NextWordWhere(text, IsMtlBlank); }

// The next word as a number; false where it is none (Assimp refuses the whole file then).
bool NextNumber(Text& rest, float* value, std::string* error) {
  const Text word = NextWord(rest);
  if (ObjNumber(word, value)) return true;
  *error = "\"" + std::string(word.substr(0, 30)) + "\" is not a number";
  return false;
}

bool ReadColor(Text rest, ObjVector* color, std::string* error) {
  *color = {};
  if (!NextNumber(rest, &color->x, error)) return false;
  if (TrimBlanks(rest).empty()) return true;
  return NextNumber(rest, &color->y, error) && NextNumber(rest, &color->z, error);
}

// How many words an option takes with its own ("-o u v w" four); an unknown option one.
int OptionWords(Text option) {
  static const char* const twoWords[] = {"-clamp", "-type", "-blendu", "-blendv", "-boost", "-texres", "-bm", "-imfchan"};
  for (const char* name : twoWords) {
    if (StartsNoCase(option, name)) return 2;
  }
  if (StartsNoCase(option, "-mm")) return 3;
  if (StartsNoCase(option, "-o") || StartsNoCase(option, "-s") || StartsNoCase(option, "-t")) return 4;
  return 1;
}

// The file name after a map statement's options.
std::string MapFileName(Text rest) {
  rest = TrimBlanks(rest);
  while (!rest.empty() && rest.front() == '-') {
    const int words = OptionWords(rest);
    for (int i = 0; i < words; ++i) NextWord(rest);
    rest = TrimBlanks(rest);
  }
  return std::string(rest);
}

void ReadNewMaterial(ObjModel& model, Text rest) {
  std::string name(TrimBlanks(rest));
  if (name.empty()) name = "DefaultMaterial";
  const bool known = model.materialByName.count(name) != 0;
  model.currentMaterial = ObjMaterialNamed(model, name);
  // Assimp gives a new material to the mesh being read, as a "usemtl" would.
  if (!known && model.currentMesh >= 0) model.meshes[model.currentMesh].material = model.currentMaterial;
}

bool ReadStatement(ObjModel& model, Text line, std::string* error) {
  line = TrimBlanks(line);
  if (line.empty() || line.front() == '#') return true;
  Text rest = line;
  const Text keyword = NextWord(rest);
  if (keyword == "newmtl") {
    ReadNewMaterial(model, rest);
    return true;
  }
  if (model.currentMaterial == kObjNoMaterial) return true;
  ObjMaterial& material = model.materials[model.currentMaterial];
  if (StartsNoCase(keyword, "kd")) return ReadColor(rest, &material.diffuse, error);
  if (keyword == "d") return NextNumber(rest, &material.opacity, error);
  if (StartsNoCase(keyword, "tr")) {
    float transparency = 0;
    if (!NextNumber(rest, &transparency, error)) return false;
    material.opacity = 1 - transparency;
  } else if (StartsNoCase(keyword, "map_kd")) {
    material.diffuseMap = MapFileName(rest);
  } else if (StartsNoCase(keyword, "map_d") && !StartsNoCase(keyword, "map_disp")) {
    material.opacityMap = MapFileName(rest);
  }
  return true;
}

}  // namespace

bool ReadMtlText(const std::string& text, ObjModel& model, std::string* error) {
  size_t at = 0;
  for (uint64_t line = 1; at < text.size(); ++line) {
    size_t end = text.find_first_of("\r\n", at);
    if (end == std::string::npos) end = text.size();
    if (!ReadStatement(model, Text(text).substr(at, end - at), error)) {
      *error = "line " + std::to_string(line) + ": " + *error;
      return false;
    }
    at = end + 1;
  }
  return true;
}
