// The glTF document from bytes: the binary container checked chunk by chunk, the JSON's nesting
// bounded, then tinygltf's parse with its own file access and image decoding turned off, so that
// it reads buffers only through our callbacks and hands images over undecoded.
// tinygltf's writer needs <fstream> even where its own file access is off.
#include <fstream>

#define TINYGLTF_IMPLEMENTATION
#define TINYGLTF_NO_STB_IMAGE
#define TINYGLTF_NO_STB_IMAGE_WRITE
#define TINYGLTF_NO_EXTERNAL_IMAGE
#define TINYGLTF_NO_FS
#include <tiny_gltf.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>

#include "app/import/gltf_model.h"

namespace {

constexpr char kOutOfMemory[] = "reading it needs more memory than the machine has";
constexpr uint32_t kGlbMagic = 0x46546C67;  // "glTF"
constexpr uint32_t kJsonChunk = 0x4E4F534A;
constexpr uint32_t kBinChunk = 0x004E4942;

uint32_t Word(const unsigned char* bytes) {
  return uint32_t{bytes[0]} | uint32_t{bytes[1]} << 8 | uint32_t{bytes[2]} << 16 | uint32_t{bytes[3]} << 24;
}

// The container's own length, once its header and chunks are found whole inside size: tinygltf
// trusts the binary chunk's length as far as the container's, not as far as the bytes read.
bool CheckGlb(const unsigned char* bytes, size_t size, size_t* length, std::string* error) {
  if (size < 20) {
    *error = "the binary container is cut short in its header";
    return false;
  }
  if (Word(bytes + 4) != 2) {
    *error = "a binary container of version " + std::to_string(Word(bytes + 4));
    return false;
  }
  const uint64_t declared = Word(bytes + 8);
  if (declared > size) {
    *error = "the binary container is cut short: " + std::to_string(size) + " of " + std::to_string(declared) + " bytes";
    return false;
  }
  const uint64_t jsonLength = Word(bytes + 12);
  if (Word(bytes + 16) != kJsonChunk || jsonLength == 0 || 20 + jsonLength > declared) {
    *error = "the binary container's JSON chunk is missing or cut short";
    return false;
  }
  const uint64_t binAt = 20 + jsonLength;
  if (binAt < declared) {
    if (binAt + 8 > declared || Word(bytes + binAt + 4) != kBinChunk || binAt + 8 + Word(bytes + binAt) > declared) {
      *error = "the binary container's buffer chunk is missing or cut short";
      return false;
    }
  }
  *length = static_cast<size_t>(declared);
  return true;
}

// tinygltf looks for a buffer as the name alone and as "./" and the name: both stand for the
// same file of the folder.
std::string WithoutDotSlash(const std::string& path) { return path.rfind("./", 0) == 0 ? path.substr(2) : path; }

struct FileAccess {
  const GltfFileSource* files;
  std::string lastName;
  std::vector<unsigned char> lastBytes;
};

bool SourceHas(const std::string& path, void* user) {
  auto& access = *static_cast<FileAccess*>(user);
  access.lastName = WithoutDotSlash(path);
  access.lastBytes.clear();
  return *access.files && (*access.files)(access.lastName, &access.lastBytes);
}

std::string SamePath(const std::string& path, void*) { return path; }

bool SourceRead(std::vector<unsigned char>* out, std::string* error, const std::string& path, void* user) {
  auto& access = *static_cast<FileAccess*>(user);
  const std::string name = WithoutDotSlash(path);
  if (name != access.lastName && !SourceHas(path, user)) {
    if (error != nullptr) *error = "cannot read";
    return false;
  }
  *out = std::move(access.lastBytes);
  access.lastName.clear();
  return true;
}

bool NoWrite(std::string* error, const std::string&, const std::vector<unsigned char>&, void*) {
  if (error != nullptr) *error = "no file is written";
  return false;
}

// Images stay undecoded: the bytes of a data: URI are kept for the embedded texture. An image
// in a buffer view is left to GltfEmbeddedTexture, which checks the view against its buffer
// first (tinygltf hands over the view's bytes unchecked).
bool KeepImageBytes(tinygltf::Image* image, const int, std::string*, std::string*, int, int, const unsigned char* bytes,
                    int size, void*) {
  if (image->bufferView < 0 && bytes != nullptr && size > 0) image->image.assign(bytes, bytes + size);
  return true;
}

// The whole of a regular file, in one read: files of a few hundred megabytes are common.
bool ReadWhole(const std::filesystem::path& path, std::vector<unsigned char>* bytes) {
  std::error_code fault;
  if (!std::filesystem::is_regular_file(path, fault)) return false;
  const uintmax_t size = std::filesystem::file_size(path, fault);
  if (fault) return false;
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  bytes->resize(static_cast<size_t>(size));
  in.read(reinterpret_cast<char*>(bytes->data()), static_cast<std::streamsize>(size));
  return static_cast<uintmax_t>(in.gcount()) == size;
}

}  // namespace

bool GltfNameStaysInFolder(const std::string& name) {
  if (name.empty() || name[0] == '/' || name[0] == '\\') return false;
  if (name.find(':') != std::string::npos) return false;  // a drive, or a scheme such as file: or http:
  size_t start = 0;
  while (start <= name.size()) {
    size_t end = name.find_first_of("/\\", start);
    if (end == std::string::npos) end = name.size();
    if (name.compare(start, end - start, "..") == 0 && end - start == 2) return false;
    start = end + 1;
  }
  return true;
}

ScenePointer ParseGltf(const unsigned char* bytes, size_t size, const GltfFileSource& files, std::string* error,
                       bool* leftToAssimp, SceneFaces* faces) try {
  std::string reason;
  if (leftToAssimp != nullptr) *leftToAssimp = false;
  auto fail = [&](const std::string& why) {
    if (error != nullptr) *error = why;
    return nullptr;
  };
  const bool binary = size >= 4 && Word(bytes) == kGlbMagic;
  size_t length = size;
  const char* json = reinterpret_cast<const char*>(bytes);
  size_t jsonSize = size;
  if (binary) {
    if (size >= 8 && Word(bytes + 4) == 1) {
      if (leftToAssimp != nullptr) *leftToAssimp = true;
      return fail("a glTF 1.0 binary container");
    }
    if (!CheckGlb(bytes, size, &length, &reason)) return fail(reason);
    json += 20;
    jsonSize = Word(bytes + 12);
  }
  switch (PrecheckGltfJson(json, jsonSize, &reason)) {
    case GltfPrecheck::Read:
      break;
    case GltfPrecheck::LeaveToAssimp:
      if (leftToAssimp != nullptr) *leftToAssimp = true;
      return fail(reason);
    case GltfPrecheck::Refuse:
      return fail(reason);
  }

  FileAccess access{&files, {}, {}};
  tinygltf::TinyGLTF loader;
  loader.SetFsCallbacks({&SourceHas, &SamePath, &SourceRead, &NoWrite, &access});
  loader.SetImageLoader(&KeepImageBytes, nullptr);
  tinygltf::Model model;
  std::string warnings;
  // tinygltf takes sizes as 32-bit; a GLB cannot be larger, a JSON text of that size is no model.
  if (jsonSize > UINT32_MAX) return fail("the JSON text is larger than 4 GiB");
  bool parsed = false;
  try {
    parsed = binary ? loader.LoadBinaryFromMemory(&model, &reason, &warnings, bytes, static_cast<unsigned>(length), "")
                    : loader.LoadASCIIFromString(&model, &reason, &warnings, json, static_cast<unsigned>(jsonSize), "");
  } catch (const std::bad_alloc&) {
    throw;
  } catch (const std::exception& fault) {
    // The JSON library throws where tinygltf asks a value for a type it does not hold.
    return fail(std::string("the file cannot be read: ") + fault.what());
  }
  if (!parsed) {
    while (!reason.empty() && (reason.back() == '\n' || reason.back() == ' ')) reason.pop_back();
    for (char& c : reason) {
      if (c == '\n') c = ';';
    }
    return fail(reason.empty() ? "the file is not glTF" : reason);
  }
  return GltfScene(model, error, faces);
} catch (const std::bad_alloc&) {
  if (error != nullptr) *error = kOutOfMemory;
  return nullptr;
}

ScenePointer ReadGltfFile(const std::string& path, std::string* error, bool* leftToAssimp, SceneFaces* faces) try {
  namespace fs = std::filesystem;
  const fs::path file(path);
  std::vector<unsigned char> bytes;
  if (!ReadWhole(file, &bytes)) {
    if (error != nullptr) *error = "cannot read \"" + path + "\"";
    return nullptr;
  }
  std::error_code fault;
  const fs::path folder = fs::weakly_canonical(fs::absolute(file, fault).parent_path(), fault);
  GltfFileSource buffers = [&folder](const std::string& name, std::vector<unsigned char>* out) {
    if (!GltfNameStaysInFolder(name)) return false;
    std::error_code missing;
    // A link inside the folder may still lead out of it: the real path must start with the folder's.
    const fs::path real = fs::weakly_canonical(folder / name, missing);
    const auto inside = std::mismatch(folder.begin(), folder.end(), real.begin(), real.end());
    return !missing && inside.first == folder.end() && ReadWhole(real, out);
  };
  return ParseGltf(bytes.data(), bytes.size(), buffers, error, leftToAssimp, faces);
} catch (const std::bad_alloc&) {
  // A file too large for the machine is refused, not left to end the host.
  if (error != nullptr) *error = kOutOfMemory;
  return nullptr;
}
