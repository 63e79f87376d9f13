// The OBJ text, line by line, into the reader's model. Each statement does what Assimp's OBJ
// reader does with it, since the host's scene must not change with the reader: "g" starts a new
// object whenever the group changes, "o" goes back to an object of that name, "usemtl" starts a
// new mesh only where the current one has faces of another material, and "s" is left to the
// host (it smooths by the file's normals, or all faces where the file has none).
#include <algorithm>
#include <cctype>
#include <climits>
#include <cmath>
#include <cstring>
#include <limits>
#include <string_view>

#include "app/import/obj_model.h"

namespace {

using Text = std::string_view;

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

Text TrimBlanks(Text text) {
  while (!text.empty() && (IsBlank(text.front()) || text.front() == '\0')) text.remove_prefix(1);
  while (!text.empty() && (IsBlank(text.back()) || text.back() == '\0')) text.remove_suffix(1);
  return text;
}

// The word at the start of text (after blanks), and text moved past it.
Text NextWord(Text& text) {
  size_t start = 0;
  while (start < text.size() && IsBlank(text[start])) ++start;
  size_t end = start;
  while (end < text.size() && !IsBlank(text[end])) ++end;
  const Text word = text.substr(start, end - start);
  text.remove_prefix(end);
  return word;
}

bool StartsNoCase(Text text, const char* prefix) {
  const size_t length = std::strlen(prefix);
  if (text.size() < length) return false;
  for (size_t i = 0; i < length; ++i) {
    if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i]) return false;
  }
  return true;
}

// Assimp counts a statement's components by the words that look numeric (a digit or sign first,
// or "nan"/"inf"); comments and other words are not counted, but the first words are read
// whatever they are.
size_t NumericWords(Text text) {
  size_t count = 0;
  for (Text word = NextWord(text); !word.empty(); word = NextWord(text)) {
    const char c = word.front();
    if ((c >= '0' && c <= '9') || c == '-' || c == '+' || StartsNoCase(word, "nan") || StartsNoCase(word, "inf")) {
      ++count;
    }
  }
  return count;
}

struct LineReader {
  ObjModel& model;
  const MtlSource& mtl;
  uint64_t line = 0;
  std::string error;
};

void CreateMesh(ObjModel& model, const std::string& name) {
  model.meshes.push_back({});
  model.meshes.back().name = name;
  model.currentMesh = static_cast<int>(model.meshes.size() - 1);
  if (model.currentObject >= 0) model.objects[model.currentObject].meshes.push_back(model.meshes.size() - 1);
}

// A new object always carries a new mesh, of the material last chosen.
void CreateObject(ObjModel& model, const std::string& name) {
  model.objects.push_back({});
  model.objects.back().name = name;
  model.currentObject = static_cast<int>(model.objects.size() - 1);
  CreateMesh(model, name);
  if (model.currentMaterial != kObjNoMaterial) model.meshes[model.currentMesh].material = model.currentMaterial;
}

// The next word as a number; false with the reader's error set where it is none.
bool NextNumber(LineReader& reader, Text& rest, float* value) {
  const Text word = NextWord(rest);
  if (ObjNumber(word, value)) return true;
  reader.error = "\"" + std::string(word.substr(0, 30)) + "\" is not a number";
  return false;
}

bool NextVector(LineReader& reader, Text& rest, ObjVector* v) {
  return NextNumber(reader, rest, &v->x) && NextNumber(reader, rest, &v->y) && NextNumber(reader, rest, &v->z);
}

bool ReadVertex(LineReader& reader, Text rest) {
  const size_t components = NumericWords(rest);
  if (components != 3 && components != 4 && components != 6) return true;  // Assimp skips other forms
  ObjVector p;
  if (!NextVector(reader, rest, &p)) return false;
  if (components == 4) {
    float w = 0;
    if (!NextNumber(reader, rest, &w)) return false;
    if (w == 0) {
      reader.error = "a homogeneous vertex with w = 0";
      return false;
    }
    p = {p.x / w, p.y / w, p.z / w};
  }
  if (reader.model.positions.size() >= kObjMaxElements) {
    reader.error = "more vertices than an index can name";
    return false;
  }
  reader.model.positions.push_back(p);
  return true;
}

bool ReadUv(LineReader& reader, Text rest) {
  const size_t components = NumericWords(rest);
  if (components < 1 || components > 3) {
    reader.error = "texture coordinates of " + std::to_string(components) + " components";
    return false;
  }
  ObjVector uv;
  if (!NextNumber(reader, rest, &uv.x)) return false;
  if (components >= 2 && !NextNumber(reader, rest, &uv.y)) return false;
  if (components == 3 && !NextNumber(reader, rest, &uv.z)) return false;
  // Assimp takes OBJ's default 0 for NaN and infinite coordinates.
  if (!std::isfinite(uv.x)) uv.x = 0;
  if (!std::isfinite(uv.y)) uv.y = 0;
  if (!std::isfinite(uv.z)) uv.z = 0;
  if (reader.model.uvs.size() >= kObjMaxElements) {
    reader.error = "more texture coordinates than an index can name";
    return false;
  }
  reader.model.uvs.push_back(uv);
  return true;
}

bool ReadNormal(LineReader& reader, Text rest) {
  ObjVector n;
  if (!NextVector(reader, rest, &n)) return false;
  if (reader.model.normals.size() >= kObjMaxElements) {
    reader.error = "more normals than an index can name";
    return false;
  }
  reader.model.normals.push_back(n);
  return true;
}

// atoi's reading of an index, bounded so that no count overflows; the digits read tell how far
// Assimp's face loop moves on (leading zeros and '+' make it read the rest again, as Assimp does).
int64_t IndexAt(Text text, size_t at, size_t* step) {
  size_t i = at;
  bool negative = false;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
  int64_t value = 0;
  while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
    value = std::min<int64_t>(value * 10 + (text[i] - '0'), INT_MAX);
    ++i;
  }
  if (negative) value = -value;
  size_t digits = 1;
  if (value < 0) ++digits;
  for (int64_t rest = value / 10; rest != 0; rest /= 10) ++digits;
  *step = digits;
  return value;
}

bool ReadFace(LineReader& reader, Text rest, ObjFaceKind kind) {
  ObjModel& model = reader.model;
  const int64_t positions = static_cast<int64_t>(model.positions.size());
  const int64_t uvs = static_cast<int64_t>(model.uvs.size());
  const int64_t normals = static_cast<int64_t>(model.normals.size());
  const bool haveUvs = uvs > 0, haveNormals = normals > 0;

  std::vector<ObjCorner> corners;
  int slot = 0;  // 0 position, 1 texture coordinate, 2 normal
  bool hasNormal = false;
  size_t i = 0;
  while (i < rest.size() && IsBlank(rest[i])) ++i;
  while (i < rest.size()) {
    size_t step = 1;
    const char c = rest[i];
    if (c == '/') {
      ++slot;
    } else if (IsBlank(c)) {
      slot = 0;
    } else {
      const int64_t value = IndexAt(rest, i, &step);
      // With normals but no texture coordinates yet, "a/b" names a normal, as Assimp reads it.
      if (slot == 1 && !haveUvs && haveNormals) slot = 2;
      if (value == 0) {
        reader.error = "a face index that is not a number";
        return false;
      }
      const int64_t count = slot == 0 ? positions : slot == 1 ? uvs : normals;
      const auto index = static_cast<int32_t>(value > 0 ? value - 1 : count + value);
      if (slot == 0) {
        if (corners.size() >= kObjMaxCorners) break;
        corners.push_back({index, kObjNoIndex, kObjNoIndex});
      } else if (slot == 1 && !corners.empty()) {
        corners.back().uv = index;
      } else if (slot == 2 && !corners.empty()) {
        corners.back().normal = index;
        hasNormal = true;
      }
    }
    i += step;
  }
  if (corners.empty()) return true;  // an empty face is left out

  if (model.currentObject < 0) CreateObject(model, "defaultobject");
  if (model.currentMesh < 0) CreateMesh(model, "defaultobject");
  ObjMesh& mesh = model.meshes[model.currentMesh];
  if (model.cornerTotal + corners.size() > kObjMaxCorners) {
    reader.error = "more face corners than a mesh can hold";
    return false;
  }
  model.cornerTotal += corners.size();
  mesh.faces.push_back({mesh.corners.size(), static_cast<uint32_t>(corners.size()), kind});
  for (const ObjCorner& corner : corners) {
    if (corner.uv != kObjNoIndex) ++mesh.uvCount;
  }
  mesh.corners.insert(mesh.corners.end(), corners.begin(), corners.end());
  if (hasNormal) mesh.hasNormals = true;
  return true;
}

void ReadObjectName(ObjModel& model, Text rest) {
  const std::string name(NextWord(rest));
  if (name.empty()) return;
  for (size_t i = 0; i < model.objects.size(); ++i) {
    if (model.objects[i].name == name) {
      // Back to an object of that name; its faces go on into the current mesh, as in Assimp.
      model.currentObject = static_cast<int>(i);
      return;
    }
  }
  CreateObject(model, name);
}

void ReadGroupName(ObjModel& model, Text rest) {
  const std::string name(TrimBlanks(rest));
  if (model.activeGroup == name) return;
  CreateObject(model, name);
  model.activeGroup = name;
}

void ReadUseMaterial(ObjModel& model, Text rest) {
  const std::string name(TrimBlanks(rest));
  if (name.empty()) return;
  if (model.currentMaterial != kObjNoMaterial && model.materials[model.currentMaterial].name == name) return;
  const int material = ObjMaterialNamed(model, name);
  model.currentMaterial = material;
  // A mesh without a material yet takes this one for the faces it has; one with faces of another
  // material ends here.
  const bool needsNewMesh = model.currentMesh < 0 ||
                            (model.meshes[model.currentMesh].material != kObjNoMaterial &&
                             model.meshes[model.currentMesh].material != material &&
                             !model.meshes[model.currentMesh].faces.empty());
  if (needsNewMesh) CreateMesh(model, name);
  model.meshes[model.currentMesh].material = material;
}

bool ReadMaterialLibrary(LineReader& reader, Text rest) {
  const std::string name(TrimBlanks(rest));
  if (name.empty()) return true;
  std::string text;
  if (!reader.mtl || !reader.mtl(name, &text)) return true;  // Assimp goes on without it
  if (ReadMtlText(text, reader.model, &reader.error)) return true;
  reader.error = name + ": " + reader.error;
  return false;
}

bool ReadStatement(LineReader& reader, Text line) {
  line = TrimBlanks(line);
  if (line.empty()) return true;
  Text rest = line;
  const Text keyword = NextWord(rest);
  switch (line.front()) {
    case 'v':
      if (keyword == "v") return ReadVertex(reader, rest);
      if (keyword == "vt") return ReadUv(reader, rest);
      if (keyword == "vn") return ReadNormal(reader, rest);
      return true;
    case 'f':
      return ReadFace(reader, rest, ObjFaceKind::Polygon);
    case 'l':
      return ReadFace(reader, rest, ObjFaceKind::Line);
    case 'p':
      return ReadFace(reader, rest, ObjFaceKind::Point);
    case 'o':
      ReadObjectName(reader.model, rest);
      return true;
    case 'g':
      ReadGroupName(reader.model, rest);
      return true;
    case 'u':
      if (keyword == "usemtl") ReadUseMaterial(reader.model, rest);
      return true;
    case 'm':
      if (keyword == "mtllib") return ReadMaterialLibrary(reader, rest);
      return true;
    default:
      return true;  // comments, smoothing groups, and statements the host has no use for
  }
}

}  // namespace

bool ObjNumber(Text word, float* value) {
  const char* c = word.data();
  const char* const end = c + word.size();
  auto at = [&](const char* p) { return p < end ? *p : '\0'; };
  auto digit = [&](const char* p) { return at(p) >= '0' && at(p) <= '9'; };
  const bool negative = at(c) == '-';
  if (negative || at(c) == '+') ++c;
  if (StartsNoCase(Text(c, static_cast<size_t>(end - c)), "nan")) {
    *value = std::numeric_limits<float>::quiet_NaN();
    return true;
  }
  if (StartsNoCase(Text(c, static_cast<size_t>(end - c)), "inf")) {
    *value = negative ? -std::numeric_limits<float>::infinity() : std::numeric_limits<float>::infinity();
    return true;
  }
  const bool point = at(c) == '.' || at(c) == ',';
  if (!digit(c) && !(point && digit(c + 1))) return false;
  // Digits past what 64 bits hold make Assimp's reading 0, as here.
  auto digits = [&](unsigned limit, unsigned* count) {
    uint64_t number = 0;
    unsigned read = 0;
    while (digit(c)) {
      const uint64_t next = number * 10 + uint64_t(*c - '0');
      if (next < number) return uint64_t{0};
      number = next;
      ++c;
      if (++read == limit) {
        while (digit(c)) ++c;
        break;
      }
    }
    if (count != nullptr) *count = read;
    return number;
  };
  float f = 0;
  if (!point) f = static_cast<float>(digits(0, nullptr));
  if ((at(c) == '.' || at(c) == ',') && digit(c + 1)) {
    ++c;
    // At most 15 decimals count, scaled in double precision.
    static const double kScale[16] = {0.0,    0.1,    0.01,    0.001,    0.0001,    0.00001,    0.000001,    0.0000001,
                                      1e-8, 1e-9, 1e-10, 1e-11, 1e-12, 1e-13, 1e-14, 1e-15};
    unsigned count = 0;
    const double fraction = static_cast<double>(digits(15, &count));
    f += static_cast<float>(fraction * kScale[count]);
  } else if (at(c) == '.') {
    ++c;
  }
  if (at(c) == 'e' || at(c) == 'E') {
    ++c;
    const bool negativeExponent = at(c) == '-';
    if (negativeExponent || at(c) == '+') ++c;
    if (!digit(c)) return false;
    float exponent = static_cast<float>(digits(0, nullptr));
    if (negativeExponent) exponent = -exponent;
    f *= std::pow(10.0f, exponent);
  }
  *value = negative ? -f : f;
  return true;
}

ObjModel NewObjModel() {
  ObjModel model;
  ObjMaterialNamed(model, "DefaultMaterial");
  return model;
}

int ObjMaterialNamed(ObjModel& model, const std::string& name) {
  if (auto found = model.materialByName.find(name); found != model.materialByName.end()) return found->second;
  model.materials.push_back({});
  model.materials.back().name = name;
  const int index = static_cast<int>(model.materials.size() - 1);
  model.materialByName.emplace(name, index);
  return index;
}

namespace {

// The statements of the complete lines in text; a line ending in '\' is held in joined until
// the line that ends it.
bool ReadLines(LineReader& reader, std::string& joined, const char* text, size_t size) {
  size_t at = 0;
  while (at < size) {
    const char* start = text + at;
    const char* end = static_cast<const char*>(std::memchr(start, '\n', size - at));
    const size_t length = end != nullptr ? static_cast<size_t>(end - start) : size - at;
    at += length + 1;
    ++reader.line;
    Text line(start, length);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (!line.empty() && line.back() == '\\') {
      joined.append(line.data(), line.size() - 1);
      joined += ' ';
      continue;
    }
    bool read;
    if (!joined.empty()) {
      joined.append(line.data(), line.size());
      read = ReadStatement(reader, joined);
      joined.clear();
    } else {
      read = ReadStatement(reader, line);
    }
    if (!read) return false;
  }
  return true;
}

ScenePointer Refused(const LineReader& reader, std::string* error) {
  if (error != nullptr) *error = "line " + std::to_string(reader.line) + ": " + reader.error;
  return nullptr;
}

}  // namespace

ScenePointer ParseObjText(const char* text, size_t size, const std::string& fileName, const MtlSource& mtl,
                          std::string* error) {
  ObjModel model = NewObjModel();
  LineReader reader{model, mtl, 0, {}};
  std::string joined;
  if (!ReadLines(reader, joined, text, size)) return Refused(reader, error);
  if (!joined.empty() && !ReadStatement(reader, joined)) return Refused(reader, error);
  return ObjScene(model, fileName, error);
}

ScenePointer ParseObjBlocks(const ObjBlockSource& source, const std::string& fileName, const MtlSource& mtl,
                            std::string* error) {
  ObjModel model = NewObjModel();
  LineReader reader{model, mtl, 0, {}};
  std::string joined;
  // The text goes through a buffer of a few MiB, not whole: the file's size stays out of the peak.
  std::vector<char> buffer(size_t{4} << 20);
  size_t held = 0;  // the start of a line not yet complete
  for (;;) {
    if (held == buffer.size()) buffer.resize(buffer.size() * 2);  // one line longer than the buffer
    const long got = source(buffer.data() + held, buffer.size() - held);
    if (got < 0) {
      if (error != nullptr) *error = "the file cannot be read";
      return nullptr;
    }
    if (got == 0) break;
    const size_t filled = held + static_cast<size_t>(got);
    size_t complete = filled;
    while (complete > 0 && buffer[complete - 1] != '\n') --complete;
    if (!ReadLines(reader, joined, buffer.data(), complete)) return Refused(reader, error);
    held = filled - complete;
    std::memmove(buffer.data(), buffer.data() + complete, held);
  }
  if (!ReadLines(reader, joined, buffer.data(), held)) return Refused(reader, error);
  if (!joined.empty() && !ReadStatement(reader, joined)) return Refused(reader, error);
  buffer = {};
  return ObjScene(model, fileName, error);
}
