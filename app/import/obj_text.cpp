// The OBJ text, line by line, into the reader's model. Each statement does what Assimp's OBJ
// reader does with it, since the host's scene must not change with the reader: "g" starts a new
// object whenever the group changes, "o" goes back to an object of that name, "usemtl" starts a
// new mesh only where the current one has faces of another material, and "s" is left to the
// host (it smooths by the file's normals, or all faces where the file has none).
#include <malloc.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <string_view>
#include <thread>

#include "app/import/obj_model.h"
#include "app/import/obj_words.h"

namespace {

using Text = std::string_view;

// In the host's process there is no child to end: a file too large for the memory is refused.
constexpr char kOutOfMemory[] = "reading it needs more memory than the machine has";

Text TrimBlanks(Text text) { return TrimWhere(text, IsObjEnd); }
Text NextWord(Text& text) { return NextWordWhere(text, IsObjBlank); }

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

// What one piece of the text declares, before it joins the model's arrays.
struct VertexData {
  std::vector<ObjVector> positions, uvs, normals;
};

// A face corner as written: the indices in their places (0 where a place is empty, as no index
// is 0), not yet resolved, since a relative index and Assimp's reading of "a/b" depend on the
// counts before the face, which a piece read apart from those before it does not know yet.
struct RawCorner {
  int32_t position = 0, second = 0, third = 0;
};

// A statement of a piece kept for the replay in the file's order: a face (its corners in the
// piece's corners) or a statement about objects, groups and materials (its text).
struct PieceEvent {
  bool face = false;
  ObjFaceKind kind = ObjFaceKind::Polygon;
  uint64_t line = 0;                        // within the piece, from 1
  uint64_t positions = 0, uvs = 0, normals = 0;  // declared before it within the piece
  uint64_t firstCorner = 0;
  uint32_t cornerCount = 0;
  Text text;
};

// One piece of the text, read on a thread of its own: vertex data parsed, faces parsed to raw
// corners, the rest kept as text. A piece stops at its first fault, recorded with its line.
struct Piece {
  VertexData data;
  std::vector<RawCorner> corners;
  std::vector<PieceEvent> events;
  std::vector<std::unique_ptr<std::string>> joinedLines;  // statements continued over lines
  uint64_t lines = 0;
  bool failed = false;
  uint64_t errorLine = 0;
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
bool NextNumber(Piece& reader, Text& rest, float* value) {
  const Text word = NextWord(rest);
  if (ObjNumber(word, value)) return true;
  reader.error = "\"" + std::string(word.substr(0, 30)) + "\" is not a number";
  return false;
}

bool NextVector(Piece& reader, Text& rest, ObjVector* v) {
  return NextNumber(reader, rest, &v->x) && NextNumber(reader, rest, &v->y) && NextNumber(reader, rest, &v->z);
}

bool ReadVertex(Piece& reader, Text rest) {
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
  if (reader.data.positions.size() >= kObjMaxElements) {
    reader.error = "more vertices than an index can name";
    return false;
  }
  reader.data.positions.push_back(p);
  return true;
}

bool ReadUv(Piece& reader, Text rest) {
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
  if (reader.data.uvs.size() >= kObjMaxElements) {
    reader.error = "more texture coordinates than an index can name";
    return false;
  }
  reader.data.uvs.push_back(uv);
  return true;
}

bool ReadNormal(Piece& reader, Text rest) {
  ObjVector n;
  if (!NextVector(reader, rest, &n)) return false;
  if (reader.data.normals.size() >= kObjMaxElements) {
    reader.error = "more normals than an index can name";
    return false;
  }
  reader.data.normals.push_back(n);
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

// Assimp's reading of a face's indices, character by character: '/' moves to the next place,
// a blank back to the position; a number that atoi reads as 0 refuses the file.
bool ParseFace(Piece& piece, Text rest, ObjFaceKind kind) {
  const uint64_t firstCorner = piece.corners.size();
  int slot = 0;  // 0 position, 1 and 2 the places after it
  bool anyCorner = false;
  size_t i = 0;
  while (i < rest.size()) {
    size_t step = 1;
    const char c = rest[i];
    if (c == '/') {
      ++slot;
    } else if (IsObjBlank(c)) {
      slot = 0;
    } else {
      const int64_t value = IndexAt(rest, i, &step);
      if (value == 0) {
        piece.error = "a face index that is not a number";
        return false;
      }
      const auto index = static_cast<int32_t>(value);
      if (slot == 0) {
        if (piece.corners.size() - firstCorner >= kObjMaxCorners) break;
        piece.corners.push_back({index, 0, 0});
        anyCorner = true;
      } else if (slot == 1 && anyCorner) {
        piece.corners.back().second = index;
      } else if (slot == 2 && anyCorner) {
        piece.corners.back().third = index;
      }
    }
    i += step;
  }
  if (!anyCorner) return true;  // an empty face is left out
  PieceEvent event;
  event.face = true;
  event.kind = kind;
  event.line = piece.lines;
  event.positions = piece.data.positions.size();
  event.uvs = piece.data.uvs.size();
  event.normals = piece.data.normals.size();
  event.firstCorner = firstCorner;
  event.cornerCount = static_cast<uint32_t>(piece.corners.size() - firstCorner);
  piece.events.push_back(event);
  return true;
}

int32_t Resolved(int32_t value, uint64_t count) {
  if (value == 0) return kObjNoIndex;
  return static_cast<int32_t>(value > 0 ? int64_t{value} - 1 : static_cast<int64_t>(count) + value);
}

// The face into the current mesh, its indices resolved against the counts declared before it.
// With normals but no texture coordinates yet, "a/b" names a normal, as Assimp reads it.
bool AttachFace(LineReader& reader, const RawCorner* raw, uint32_t count, ObjFaceKind kind, uint64_t positions,
                uint64_t uvs, uint64_t normals) {
  ObjModel& model = reader.model;
  const bool secondIsNormal = uvs == 0 && normals > 0;
  if (model.currentObject < 0) CreateObject(model, "defaultobject");
  if (model.currentMesh < 0) CreateMesh(model, "defaultobject");
  ObjMesh& mesh = model.meshes[model.currentMesh];
  if (model.cornerTotal + count > kObjMaxCorners) {
    reader.error = "more face corners than a mesh can hold";
    return false;
  }
  model.cornerTotal += count;
  if (mesh.corners.capacity() < mesh.corners.size() + count) {
    mesh.corners.reserve(std::max(mesh.corners.capacity() * 2, mesh.corners.size() + count));
  }
  mesh.faces.push_back({mesh.corners.size(), count, kind});
  for (uint32_t i = 0; i < count; ++i) {
    const RawCorner& r = raw[i];
    ObjCorner corner;
    corner.position = Resolved(r.position, positions);
    if (secondIsNormal) {
      corner.normal = Resolved(r.second != 0 ? r.second : r.third, normals);
    } else {
      corner.uv = Resolved(r.second, uvs);
      corner.normal = Resolved(r.third, normals);
    }
    if (corner.uv != kObjNoIndex) ++mesh.uvCount;
    if (corner.normal != kObjNoIndex) mesh.hasNormals = true;
    mesh.corners.push_back(corner);
  }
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

// A statement about objects, groups and materials, in the file's order.
bool ReplayStatement(LineReader& reader, Text line) {
  Text rest = line;
  const Text keyword = NextWord(rest);
  switch (line.front()) {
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
      return true;
  }
}

bool ParseStatement(Piece& piece, Text line) {
  line = TrimBlanks(line);
  if (line.empty()) return true;
  Text rest = line;
  const Text keyword = NextWord(rest);
  switch (line.front()) {
    case 'v':
      if (keyword == "v") return ReadVertex(piece, rest);
      if (keyword == "vt") return ReadUv(piece, rest);
      if (keyword == "vn") return ReadNormal(piece, rest);
      return true;
    case 'f':
      return ParseFace(piece, rest, ObjFaceKind::Polygon);
    case 'l':
      return ParseFace(piece, rest, ObjFaceKind::Line);
    case 'p':
      return ParseFace(piece, rest, ObjFaceKind::Point);
    case 'o':
    case 'g':
    case 'u':
    case 'm': {
      PieceEvent event;
      event.line = piece.lines;
      event.text = line;
      piece.events.push_back(event);
      return true;
    }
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

// The statements of text, every line of it; a line ending in '\\' continues on the next (the
// cuts between pieces never fall inside such a statement).
void ParsePiece(Piece& piece, const char* text, size_t size) {
  // Room for as many statements and corners as the text could hold in the usual forms: reserved
  // address space costs nothing until it is written, and growing by copies would.
  piece.events.reserve(size / 12);
  piece.corners.reserve(size / 6);
  std::string joined;
  size_t at = 0;
  auto statement = [&](Text line) {
    if (ParseStatement(piece, line)) return true;
    piece.failed = true;
    piece.errorLine = piece.lines;
    return false;
  };
  while (at < size) {
    const char* start = text + at;
    const char* end = static_cast<const char*>(std::memchr(start, '\n', size - at));
    const size_t length = end != nullptr ? static_cast<size_t>(end - start) : size - at;
    at += length + 1;
    ++piece.lines;
    Text line(start, length);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (!line.empty() && line.back() == '\\') {
      joined.append(line.data(), line.size() - 1);
      joined += ' ';
      continue;
    }
    if (joined.empty()) {
      if (!statement(line)) return;
      continue;
    }
    joined.append(line.data(), line.size());
    piece.joinedLines.push_back(std::make_unique<std::string>(std::move(joined)));
    joined.clear();
    if (!statement(*piece.joinedLines.back())) return;
  }
  if (!joined.empty()) {
    piece.joinedLines.push_back(std::make_unique<std::string>(std::move(joined)));
    statement(*piece.joinedLines.back());
  }
}

template <class T>
bool Append(std::vector<T>& to, const std::vector<T>& from) {
  if (to.size() + from.size() > kObjMaxElements) return false;
  to.insert(to.end(), from.begin(), from.end());
  return true;
}

// The piece into the model, in the file's order; false with reader.error and reader.line set at
// the first fault.
bool ReplayPiece(LineReader& reader, Piece& piece) {
  ObjModel& model = reader.model;
  const uint64_t positions = model.positions.size(), uvs = model.uvs.size(), normals = model.normals.size();
  const uint64_t firstLine = reader.line;
  if (!Append(model.positions, piece.data.positions) || !Append(model.uvs, piece.data.uvs) ||
      !Append(model.normals, piece.data.normals)) {
    reader.line = firstLine + piece.lines;
    reader.error = "more vertices than an index can name";
    return false;
  }
  piece.data = {};
  for (const PieceEvent& event : piece.events) {
    reader.line = firstLine + event.line;
    const bool read = event.face ? AttachFace(reader, piece.corners.data() + event.firstCorner, event.cornerCount,
                                              event.kind, positions + event.positions, uvs + event.uvs,
                                              normals + event.normals)
                                 : ReplayStatement(reader, event.text);
    if (!read) return false;
  }
  if (piece.failed) {
    reader.line = firstLine + piece.errorLine;
    reader.error = piece.error;
    return false;
  }
  reader.line = firstLine + piece.lines;
  return true;
}

// Where a piece may end: just after a line end whose line does not go on over it.
bool IsCut(const char* text, size_t at) {
  if (at == 0 || text[at - 1] != '\n') return false;
  size_t end = at - 1;
  if (end > 0 && text[end - 1] == '\r') --end;
  return end == 0 || text[end - 1] != '\\';
}

// The text cut at line ends into up to count pieces of about equal size, read side by side, then
// put into the model in order.
bool ReadPieces(LineReader& reader, const char* text, size_t size, unsigned count) {
  std::vector<size_t> cuts{0};
  for (unsigned k = 1; k < count; ++k) {
    size_t at = std::max(cuts.back() + 1, size * k / count);
    while (at < size && !IsCut(text, at)) ++at;
    if (at >= size) break;
    cuts.push_back(at);
  }
  cuts.push_back(size);
  std::vector<Piece> pieces(cuts.size() - 1);
  // A piece that runs out of memory fails like any other fault: an exception must not leave a
  // thread.
  auto parse = [&](size_t k) {
    try {
      ParsePiece(pieces[k], text + cuts[k], cuts[k + 1] - cuts[k]);
    } catch (const std::bad_alloc&) {
      pieces[k].failed = true;
      pieces[k].errorLine = pieces[k].lines;
      pieces[k].error = kOutOfMemory;
    }
  };
  std::vector<std::thread> helpers;
  for (size_t k = 1; k < pieces.size(); ++k) helpers.emplace_back(parse, k);
  parse(0);
  for (std::thread& helper : helpers) helper.join();
  for (Piece& piece : pieces) {
    if (!ReplayPiece(reader, piece)) return false;
    piece = {};
  }
  return true;
}

ScenePointer Refused(const LineReader& reader, std::string* error) {
  if (error != nullptr) *error = "line " + std::to_string(reader.line) + ": " + reader.error;
  return nullptr;
}

unsigned PieceCount(const ObjReadOptions& options) {
  if (options.pieces != 0) return options.pieces;
  const unsigned cores = std::thread::hardware_concurrency();
  return std::clamp(cores, 1u, 8u);
}

}  // namespace

ScenePointer ParseObjText(const char* text, size_t size, const std::string& fileName, const MtlSource& mtl,
                          std::string* error, const ObjReadOptions& options) try {
  ObjModel model = NewObjModel();
  LineReader reader{model, mtl, 0, {}};
  if (!ReadPieces(reader, text, size, PieceCount(options))) return Refused(reader, error);
  ObjSceneApart apart = ObjSceneOf(model, fileName, error);
  FillObjMeshes(apart);
  return std::move(apart.scene);
} catch (const std::bad_alloc&) {
  if (error != nullptr) *error = kOutOfMemory;
  return nullptr;
}

ObjSceneApart ParseObjBlocksApart(const ObjBlockSource& source, const std::string& fileName, const MtlSource& mtl,
                                  std::string* error, const ObjReadOptions& options) try {
  ObjModel model = NewObjModel();
  LineReader reader{model, mtl, 0, {}};
  const unsigned pieces = PieceCount(options);
  // The text goes through a buffer of a few MiB per piece, not whole: the file's size stays out
  // of the peak.
  std::vector<char> buffer(std::max<size_t>(options.blockBytes, 1) * pieces);
  size_t held = 0;  // the start of a statement not yet complete
  for (;;) {
    if (held == buffer.size()) buffer.resize(buffer.size() * 2);  // one statement longer than the buffer
    const long got = source(buffer.data() + held, buffer.size() - held);
    if (got < 0) {
      if (error != nullptr) *error = "the file cannot be read";
      return {};
    }
    if (got == 0) break;
    const size_t filled = held + static_cast<size_t>(got);
    size_t complete = filled;
    while (complete > 0 && !IsCut(buffer.data(), complete)) --complete;
    if (!ReadPieces(reader, buffer.data(), complete, pieces)) return {Refused(reader, error), nullptr};
    held = filled - complete;
    std::memmove(buffer.data(), buffer.data() + complete, held);
  }
  if (!ReadPieces(reader, buffer.data(), held, 1)) return {Refused(reader, error), nullptr};
  buffer = std::vector<char>();  // its memory goes too, which "= {}" would keep
  // The pieces' arrays were freed on the helper threads' arenas, which glibc keeps for reuse.
  malloc_trim(0);
  return ObjSceneOf(model, fileName, error);
} catch (const std::bad_alloc&) {
  if (error != nullptr) *error = kOutOfMemory;
  return {};
}

ScenePointer ParseObjBlocks(const ObjBlockSource& source, const std::string& fileName, const MtlSource& mtl,
                            std::string* error, const ObjReadOptions& options) try {
  ObjSceneApart apart = ParseObjBlocksApart(source, fileName, mtl, error, options);
  FillObjMeshes(apart);
  return std::move(apart.scene);
} catch (const std::bad_alloc&) {
  if (error != nullptr) *error = kOutOfMemory;
  return nullptr;
}
