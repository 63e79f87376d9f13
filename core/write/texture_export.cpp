/*
 * Decides, for each material's diffuse map, which image file the package holds, and records that
 * file's texture key on the material record. ResolveTexture first lowers the running opacity by
 * the material's own opacity. It then passes a bitmap map to ExportBitmap and any other map to
 * ExportRendered. Bitmaps are shared by source path. They are kept as they are when they are
 * power-of-two JPEG or PNG files without a mask. Otherwise they are re-encoded at power-of-two
 * size, either at once or through the context's encoder thread. Each new entry takes the next
 * counter value as its key and is appended to context.textures.
 */
#include "core/write/texture_export.h"

#include <algorithm>
#include <optional>

#include "core/host/bitmap_writing.h"
#include "core/host/host_log.h"
#include "core/host/material_reading.h"
#include "core/model/name_suffix.h"
#include "core/write/texture_encoder.h"
#include "sdk/asset_paths.h"
#include "sdk/material.h"

namespace {

// The counter lives in the context and moves on once per new entry; a shared bitmap reuses an old
// key and takes no new value.
std::wstring NextTextureKey(TextureContext& context) { return WithSuffix(L"texture", context.counters.texture++); }

// Any result other than Failed leaves writeFailed as it was.
void NoteWrite(ImageWrite result, TextureContext& context) {
  if (result == ImageWrite::Failed) context.writeFailed = true;
}

// Linear search with exact wide-string comparison; the first equal path wins.
const TextureEntry* FindBySourcePath(const std::vector<TextureEntry>& textures, const std::wstring& sourcePath) {
  for (const TextureEntry& entry : textures) {
    if (entry.sourcePath == sourcePath) return &entry;
  }
  return nullptr;
}

std::wstring Quoted(const std::wstring& text) { return L"\"" + text + L"\""; }

// Where the host looked for a missing bitmap, as one clause: the user learns which folders to
// check and that --map-path adds one.
std::wstring SearchedPlaces(const AssetSearch& searched) {
  // Example: the folders "a" and "b" give: in the map paths "a", "b".
  std::wstring maps = searched.mapFolders.empty()       ? L"in no map path"
                      : searched.mapFolders.size() == 1 ? L"in the map path"
                                                        : L"in the map paths";
  for (size_t i = 0; i < searched.mapFolders.size(); ++i) {
    maps += (i == 0 ? L" " : L", ") + Quoted(searched.mapFolders[i]);
  }
  // Without a scene folder, only the map-path clause is returned.
  if (searched.sceneFolder.empty()) return maps;
  return L"in the scene's folder " + Quoted(searched.sceneFolder) + L" and its subfolders " +
         std::to_wstring(kSceneSubfolderLevels) + L" levels down, and " + maps;
}

// One warning per bitmap without image, saying why: missing (and where the host looked), or
// there but not an image the host reads.
std::wstring UnreadableBitmapWarning(const ResolvedBitmap& bitmap, const std::wstring& materialName) {
  const std::wstring subject = L"The bitmap " + Quoted(bitmap.path) + L" of material " + Quoted(materialName);
  const std::wstring outcome = L"; the package is written without it.";
  if (bitmap.found) {
    return subject +
           L" cannot be read: the file is damaged or not an image of a format the host reads (PNG, JPEG, TGA, BMP, "
           L"TIFF, GIF, PSD, DDS, HDR, EXR)" +
           outcome;
  }
  // An empty searched name means the bitmap gave no file name to look for.
  if (bitmap.searched.fileName.empty()) return subject + L" names no file" + outcome;
  return subject + L" was not found: " + Quoted(bitmap.searched.fileName) + L" was searched for " +
         SearchedPlaces(bitmap.searched) + L" (add the folder that holds it with --map-path)" + outcome;
}

// Without an encoder, the host writes the file at once and a failure marks the export. With an
// encoder, the pixels are read here on the calling thread and only encoding and writing move to
// the worker, which reports failures later by step.
void WriteReencoded(BitmapTex* texture, Texmap* mask, TexturePackaging packaging, const std::wstring& path,
                    uint32_t width, uint32_t height, TextureContext& context) {
  if (context.encoder == nullptr) {
    NoteWrite(
        WriteReencodedBitmap(texture, mask, path, static_cast<int>(width), static_cast<int>(height), context.time),
        context);
    return;
  }
  TextureJob job;
  job.step = context.step;
  job.path = path;
  job.format = packaging == TexturePackaging::Jpeg ? TextureFormat::Jpeg : TextureFormat::Png;
  // A failed read submits nothing and marks no failure.
  if (!ReadReencodedBitmap(texture, mask, static_cast<int>(width), static_cast<int>(height), context.time, job.image)) {
    return;  // no image, no file, as the host's writer would leave it
  }
  context.encoder->Submit(std::move(job));
}

void ExportBitmap(BitmapTex* texture, Texmap* mask, bool transparent, const std::wstring& materialName,
                  MaterialRecord& record, TextureContext& context) {
  // The UV transform comes from this material's own map, even when the file itself is shared
  // below.
  UvTransform uv = ReadUvTransform(texture, context.time);
  std::copy(uv.values, uv.values + 4, record.uvTransform);

  const ResolvedBitmap resolved = ResolveBitmapPath(texture);
  const std::wstring& sourcePath = resolved.path;
  std::wstring extension;
  // ChoosePackaging compares the extension with exact lowercase strings, so ".JPG" is re-encoded
  // rather than kept.
  SplitFilename(sourcePath, nullptr, nullptr, &extension);

  // One file per source path: a later material takes the entry as it was decided first, whatever
  // its own mask and transparency.
  if (const TextureEntry* shared = FindBySourcePath(context.textures, sourcePath)) {
    record.textureKey = shared->key;
    return;
  }

  TextureEntry entry;
  entry.key = NextTextureKey(context);
  entry.sourcePath = sourcePath;
  const ImageSize size = ReadImageSize(texture, context.time);
  // The format keeps the texture in the document; only the file is missing from the package.
  if (size.width <= 0 || size.height <= 0) {
    WriteHostLog(SYSLOG_WARN, UnreadableBitmapWarning(resolved, materialName));
  }
  // Each side is rounded up for re-encoding, for example 300 x 200 becomes 512 x 256; the
  // packaging choice still sees the original size.
  const uint32_t width = PowerOfTwoAtLeast(static_cast<uint32_t>(size.width));
  const uint32_t height = PowerOfTwoAtLeast(static_cast<uint32_t>(size.height));
  const TexturePackaging packaging = ChoosePackaging(
      static_cast<uint32_t>(size.width), static_cast<uint32_t>(size.height), extension, mask != nullptr, transparent);
  // Unchanged keeps the source file itself: the uri keeps the source's extension and packagePath
  // points at the source, so nothing is written here.
  if (packaging == TexturePackaging::Unchanged) {
    entry.uri = entry.key + extension;
    entry.packagePath = sourcePath;
  } else {
    entry.uri = entry.key + (packaging == TexturePackaging::Jpeg ? L".jpg" : L".png");
    entry.packagePath = context.tempFolder + entry.uri;
    // An image that cannot be made leaves no file and the archive packs what exists; one that
    // cannot be written stops the export.
    WriteReencoded(texture, mask, packaging, entry.packagePath, width, height, context);
  }
  record.textureKey = entry.key;
  context.textures.push_back(std::move(entry));
}

// Rendered images are never shared: every use renders a file of its own.
void ExportRendered(Texmap* texture, bool transparent, MaterialRecord& record, TextureContext& context) {
  // The four UV values are set to 0, 0, 1, 1.
  std::fill(record.uvTransform, record.uvTransform + 4, 0.0f);
  record.uvTransform[2] = record.uvTransform[3] = 1.0f;

  TextureEntry entry;
  entry.key = NextTextureKey(context);
  // Transparent materials render to PNG and others to JPEG; the source path is the file's own
  // output path, which differs for every use.
  entry.uri = entry.key + (transparent ? L".png" : L".jpg");
  entry.packagePath = context.tempFolder + entry.uri;
  entry.sourcePath = entry.packagePath;
  NoteWrite(WriteRenderedTexture(texture, entry.packagePath, context.time), context);
  record.textureKey = entry.key;
  context.textures.push_back(std::move(entry));
}

}  // namespace

// Returns the smallest power of two not below size, capped at 2^31. For example, 1 gives 1, 300
// gives 512 and 1024 stays 1024; 0 stays 0.
uint32_t PowerOfTwoAtLeast(uint32_t size) {
  if (size == 0) return 0;
  uint32_t power = 1;
  while (power < size && power < 0x80000000u) power <<= 1;
  return power;
}

TexturePackaging ChoosePackaging(uint32_t width, uint32_t height, const std::wstring& extension, bool hasMask,
                                 bool transparent) {
  const bool powersOfTwo = PowerOfTwoAtLeast(width) == width && PowerOfTwoAtLeast(height) == height;
  const bool packable = extension == L".jpg" || extension == L".png" || extension == L".jpeg";
  // A 512 x 512 ".png" without a mask is kept. The same file at 500 x 500 becomes JPEG when opaque
  // and PNG when transparent, and any mask forces PNG.
  if (powersOfTwo && packable && !hasMask) return TexturePackaging::Unchanged;
  if (!hasMask && !transparent) return TexturePackaging::Jpeg;
  return TexturePackaging::Png;
}

void ResolveTexture(Mtl* material, float& opacity, MaterialRecord& record, TextureContext& context) {
  const MaterialKind kind = ClassifyMaterial(material);
  // opacity is read and written. The caller's value is lowered to the material's own opacity when
  // that is smaller and never raised, and the result decides transparency against kOpaqueFrom.
  if (std::optional<float> own = ReadOwnOpacity(material, kind, context.time); own && opacity > *own) {
    opacity = *own;
  }
  const bool transparent = opacity < kOpaqueFrom;

  const MaterialMaps maps = ReadMaterialMaps(material, kind);
  // A material without a diffuse map leaves the record's texture key and UV transform untouched.
  if (maps.diffuse == nullptr) return;
  // A failed cast also gives null, so such a map is rendered like any other non-bitmap map.
  BitmapTex* bitmap = IsBitmapTexture(maps.diffuse) ? dynamic_cast<BitmapTex*>(maps.diffuse) : nullptr;
  if (bitmap != nullptr) {
    ExportBitmap(bitmap, maps.mask, transparent, material->GetName(), record, context);
  } else {
    ExportRendered(maps.diffuse, transparent, record, context);
  }
}
