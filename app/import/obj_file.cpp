// The OBJ file and its material libraries from disk.
#include <filesystem>
#include <fstream>
#include <new>
#include <sstream>

#include "app/import/obj_model.h"
#include "app/import/obj_reader.h"

namespace {

bool ReadText(const std::filesystem::path& path, std::string* text) {
  std::error_code fault;
  if (!std::filesystem::is_regular_file(path, fault)) return false;
  std::ifstream file(path, std::ios::binary);
  if (!file) return false;
  std::ostringstream bytes;
  bytes << file.rdbuf();
  if (file.bad()) return false;
  *text = std::move(bytes).str();
  return true;
}

}  // namespace

ObjSceneApart ReadObjFileApart(const std::string& path, std::string* error) {
  const std::filesystem::path file(path);
  std::error_code fault;
  std::ifstream text;
  if (std::filesystem::is_regular_file(file, fault)) text.open(file, std::ios::binary);
  // A stream never opened reports no failure: is_open says whether there is a file to read.
  if (!text.is_open()) {
    if (error != nullptr) *error = "cannot open \"" + path + "\"";
    return {};
  }
  ObjBlockSource blocks = [&text](char* buffer, size_t size) -> long {
    text.read(buffer, static_cast<std::streamsize>(size));
    if (text.bad()) return -1;
    return static_cast<long>(text.gcount());
  };
  // A library is named from the OBJ's folder; where it is missing, Assimp tries the OBJ's own
  // name with ".mtl" before going on without it.
  const std::filesystem::path folder = file.parent_path();
  MtlSource libraries = [&](const std::string& name, std::string* mtl) {
    if (ReadText(folder / name, mtl)) return true;
    std::filesystem::path fallback = file;
    return ReadText(fallback.replace_extension(".mtl"), mtl);
  };
  return ParseObjBlocksApart(blocks, file.filename().string(), libraries, error);
}

ScenePointer ReadObjFile(const std::string& path, std::string* error) try {
  ObjSceneApart apart = ReadObjFileApart(path, error);
  FillObjMeshes(apart);
  return std::move(apart.scene);
} catch (const std::bad_alloc&) {
  if (error != nullptr) *error = "reading it needs more memory than the machine has";
  return nullptr;
}
