#include <assimp/GltfMaterial.h>
#include <assimp/material.h>
#include <assimp/scene.h>
#include <assimp/texture.h>

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "app/import/assimp_scene.h"
#include "base/files.h"
#include "base/text.h"
#include "host/scene/scene_builder.h"
#include "sdk/asset_paths.h"
#include "sdk/image_files.h"
#include "sdk/material.h"
#include "sdk/texmap.h"

namespace {

// Standard material slots: the diffuse map and the mask (opacity) map.
constexpr int kDiffuseSlot = 1;
constexpr int kMaskSlot = 6;

bool FileExists(const std::wstring& path) {
  std::error_code ignored;
  const std::string utf8 = WideToUtf8(path);
  return !utf8.empty() && std::filesystem::is_regular_file(utf8, ignored);
}

// D:/maps/a.png, C:\maps\a.png, \\server\maps\a.png: a path of the Windows machine the file was
// made on. It is kept as the file names it, for the host's search by file name and for the user
// to recognise in a warning; taken from the scene's folder it would name nothing either.
bool IsWindowsAbsolute(const std::string& text) {
  const bool drive = text.size() >= 3 && std::isalpha(static_cast<unsigned char>(text[0])) && text[1] == ':' &&
                     (text[2] == '/' || text[2] == '\\');
  return drive || text.rfind("\\\\", 0) == 0;
}

std::wstring InSceneFolder(const MaterialLibrary& library, const std::string& text) {
  std::wstring file = NameText(text);
  if (IsWindowsAbsolute(text)) return file;
  for (wchar_t& c : file) {
    if (c == L'\\') c = L'/';
  }
  if (!file.empty() && file[0] != L'/') file = library.sceneFolder + file;
  return file;
}

// The extension of a compressed embedded image: by its first bytes when they tell, else by
// Assimp's hint (letters and digits only: it names a file we write).
std::wstring CompressedImageExtension(const aiTexture& texture) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(texture.pcData);
  if (texture.mWidth >= 8 && std::memcmp(bytes, "\x89PNG\r\n\x1a\n", 8) == 0) return L".png";
  if (texture.mWidth >= 3 && bytes[0] == 0xFF && bytes[1] == 0xD8 && bytes[2] == 0xFF) return L".jpg";
  std::wstring hint;
  for (size_t i = 0; i < sizeof texture.achFormatHint && texture.achFormatHint[i] != '\0'; ++i) {
    const char c = texture.achFormatHint[i];
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (!plain) return L".bin";
    hint += static_cast<wchar_t>(c);
  }
  return hint.empty() ? L".bin" : L"." + hint;
}

bool WriteBytes(const std::wstring& path, const void* data, size_t size) {
  FILE* file = OpenFile(path, "wb");
  if (file == nullptr) return false;
  const bool written = std::fwrite(data, 1, size, file) == size;
  return std::fclose(file) == 0 && written;
}

// Raw texels are stored blue, green, red, alpha; the image writers take red first.
bool WriteTexelsAsPng(const std::wstring& path, const aiTexture& texture) {
  const size_t count = size_t{texture.mWidth} * texture.mHeight;
  std::vector<uint8_t> rgba(count * 4);
  for (size_t i = 0; i < count; ++i) {
    const aiTexel& texel = texture.pcData[i];
    rgba[4 * i] = texel.r;
    rgba[4 * i + 1] = texel.g;
    rgba[4 * i + 2] = texel.b;
    rgba[4 * i + 3] = texel.a;
  }
  return WriteImageFile(path, static_cast<int>(texture.mWidth), static_cast<int>(texture.mHeight), rgba.data());
}

std::wstring FourDigits(int value) {
  wchar_t text[16];
  std::swprintf(text, sizeof text / sizeof text[0], L"%04d", value);
  return text;
}

Texmap* NewBitmap(MaterialLibrary& library, const aiMaterial& source, aiTextureType type) {
  aiString path;
  if (source.Get(AI_MATKEY_TEXTURE(type, 0), path) != AI_SUCCESS || path.length == 0) return nullptr;
  const std::wstring file = TextureFilePath(library, path);
  if (file.empty()) return nullptr;

  std::wstring name, extension;
  SplitFilename(file, nullptr, &name, &extension);
  auto bitmap = std::make_unique<BitmapTex>(name + extension);
  bitmap->SetMapName(file);
  // Assimp's UV transformation works as the host's: scaled by the tiling, then moved by the offset.
  aiUVTransform transform;
  if (source.Get(AI_MATKEY_UVTRANSFORM(type, 0), transform) == AI_SUCCESS) {
    StdUVGen* uv = bitmap->GetTheUVGen();
    uv->uOffset = transform.mTranslation.x;
    uv->vOffset = transform.mTranslation.y;
    uv->uTiling = transform.mScaling.x;
    uv->vTiling = transform.mScaling.y;
  }
  return AddTexmap(*library.host, std::unique_ptr<Texmap>(std::move(bitmap)));
}

float OpacityOf(const aiMaterial& source, const aiColor4D* baseColor) {
  float opacity = 1;
  if (source.Get(AI_MATKEY_OPACITY, opacity) != AI_SUCCESS && baseColor != nullptr) opacity = baseColor->a;
  // glTF's opaque mode ignores the base colour's alpha, which Assimp reports as the opacity.
  aiString alphaMode;
  if (source.Get(AI_MATKEY_GLTF_ALPHAMODE, alphaMode) == AI_SUCCESS && std::strcmp(alphaMode.C_Str(), "OPAQUE") == 0) {
    opacity = 1;
  }
  if (!(opacity >= 0)) return 1;  // NaN
  return opacity > 1 ? 1 : opacity;
}

StdMat* NewStandard(MaterialLibrary& library, const aiMaterial& source) {
  aiString name;
  source.Get(AI_MATKEY_NAME, name);
  std::wstring text = NameText(name);
  auto material = NewDefaultStdMat(text.empty() ? L"Material" : text);

  // The PBR base colour where the file has one (glTF, FBX's PBR materials), else the diffuse.
  aiColor4D color(0.5f, 0.5f, 0.5f, 1);
  const bool hasBaseColor = source.Get(AI_MATKEY_BASE_COLOR, color) == AI_SUCCESS;
  if (!hasBaseColor) source.Get(AI_MATKEY_COLOR_DIFFUSE, color);
  material->diffuse = {color.r, color.g, color.b};
  material->SetOpacity(OpacityOf(source, hasBaseColor ? &color : nullptr), 0);

  const aiTextureType diffuseType =
      source.GetTextureCount(aiTextureType_DIFFUSE) == 0 && source.GetTextureCount(aiTextureType_BASE_COLOR) > 0
          ? aiTextureType_BASE_COLOR
          : aiTextureType_DIFFUSE;
  material->SetSubTexmap(kDiffuseSlot, NewBitmap(library, source, diffuseType));
  material->SetSubTexmap(kMaskSlot, NewBitmap(library, source, aiTextureType_OPACITY));
  return AddMaterial(*library.host, std::move(material));
}

StdMat* Standard(MaterialLibrary& library, unsigned index) {
  if (index >= library.standard.size() || library.scene->mMaterials[index] == nullptr) return nullptr;
  StdMat*& made = library.standard[index];
  if (made == nullptr) made = NewStandard(library, *library.scene->mMaterials[index]);
  return made;
}

}  // namespace

MaterialLibrary NewMaterialLibrary(const aiScene* scene, Interface& host, const std::wstring& scenePath) {
  MaterialLibrary library;
  library.scene = scene;
  library.host = &host;
  std::wstring stem;
  SplitFilename(scenePath, &library.sceneFolder, &stem, nullptr);
  library.embeddedFileStem = GetTempFolder() + stem + L"_embedded_";
  library.standard.assign(scene->mMaterials != nullptr ? scene->mNumMaterials : 0, nullptr);
  return library;
}

Mtl* MaterialForNode(MaterialLibrary& library, const std::vector<unsigned>& materials) {
  if (materials.empty()) return nullptr;
  if (materials.size() == 1) return Standard(library, materials[0]);
  if (auto found = library.multi.find(materials); found != library.multi.end()) return found->second;

  auto multi = NewDefaultMultiMtl(L"Multimaterial", static_cast<int>(materials.size()));
  // An index the file does not have leaves its slot empty: the export shows it as an error.
  for (size_t slot = 0; slot < materials.size(); ++slot) multi->subMaterials[slot] = Standard(library, materials[slot]);
  Mtl* added = AddMaterial(*library.host, std::move(multi));
  library.multi.emplace(materials, added);
  return added;
}

std::wstring TextureFilePath(MaterialLibrary& library, const aiString& path) {
  const size_t length = path.length < MAXLEN ? path.length : MAXLEN - 1;
  const std::string text(path.data, length);
  const auto [embedded, index] = library.scene->GetEmbeddedTextureAndIndex(text.c_str());
  if (embedded != nullptr) return EmbeddedTextureFile(library, index);
  // "*N" names embedded image N; one the file does not have is no texture at all.
  if (!text.empty() && text[0] == '*') return {};

  std::wstring file = InSceneFolder(library, text);
  if (text.find('%') != std::string::npos && !FileExists(file)) {
    std::wstring decoded = InSceneFolder(library, PercentDecoded(text));
    if (FileExists(decoded)) return decoded;
  }
  return file;
}

std::wstring EmbeddedTextureFile(MaterialLibrary& library, int textureIndex) {
  const aiScene* scene = library.scene;
  if (textureIndex < 0 || static_cast<unsigned>(textureIndex) >= scene->mNumTextures) return {};
  const aiTexture* texture = scene->mTextures[textureIndex];
  if (texture == nullptr || texture->pcData == nullptr) return {};
  if (auto written = library.embeddedFiles.find(textureIndex); written != library.embeddedFiles.end()) {
    return written->second;
  }

  std::wstring file = library.embeddedFileStem + FourDigits(textureIndex);
  // A file that cannot be written is left out of the package like any missing bitmap.
  if (texture->mHeight == 0) {
    file += CompressedImageExtension(*texture);
    WriteBytes(file, texture->pcData, texture->mWidth);
  } else {
    file += L".png";
    WriteTexelsAsPng(file, *texture);
  }
  library.embeddedFiles.emplace(textureIndex, file);
  return file;
}
