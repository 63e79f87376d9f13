#include "host/bitmap/oiio_images.h"

#include <dlfcn.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <cwctype>
#include <mutex>
#include <string>

#include "host/bitmap/oiio_codec.h"

namespace {

bool StartsWith(const std::string& bytes, const char* signature, size_t length) {
  return bytes.size() >= length && std::memcmp(bytes.data(), signature, length) == 0;
}

bool HasTgaExtension(const std::wstring& path) {
  if (path.size() < 4) return false;
  std::wstring extension = path.substr(path.size() - 4);
  for (wchar_t& c : extension) c = static_cast<wchar_t>(std::towlower(c));
  return extension == L".tga";
}

struct CodecEntries {
  DecodeWithOiioEntry decode = nullptr;
  DecodeLinearWithOiioEntry decodeLinear = nullptr;
};

// The codec module, loaded once, on the first bitmap that needs it, from the folder this library
// was loaded from (the build's lib/ folder, or lib/orvane/ when installed). Null entries when it
// cannot be loaded; that is said once on standard error, and such bitmaps are then unreadable.
const CodecEntries& Codec() {
  static CodecEntries entries;
  static std::once_flag loaded;
  std::call_once(loaded, [] {
    Dl_info self;
    std::string path = kOiioCodecModule;
    if (dladdr(reinterpret_cast<void*>(&Codec), &self) != 0 && self.dli_fname != nullptr) {
      const std::string library = self.dli_fname;
      const size_t slash = library.rfind('/');
      if (slash != std::string::npos) path = library.substr(0, slash + 1) + kOiioCodecModule;
    }
    // Never closed: a decoder may be running on another thread until the process ends.
    void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (module != nullptr) {
      entries.decode = reinterpret_cast<DecodeWithOiioEntry>(dlsym(module, kOiioCodecEntry));
      entries.decodeLinear = reinterpret_cast<DecodeLinearWithOiioEntry>(dlsym(module, kOiioLinearCodecEntry));
    }
    if (entries.decode == nullptr || entries.decodeLinear == nullptr) {
      entries = CodecEntries{};
      const char* error = dlerror();
      std::fprintf(stderr, "TGA, BMP, TIFF, GIF, PSD, DDS, HDR and EXR bitmaps cannot be read: %s\n",
                   error != nullptr ? error : path.c_str());
    }
  });
  return entries;
}

}  // namespace

const char* OiioFormatOf(const std::string& head, const std::string& tail, const std::wstring& path) {
  if (StartsWith(head, "II*\0", 4) || StartsWith(head, "MM\0*", 4) || StartsWith(head, "II+\0", 4) ||
      StartsWith(head, "MM\0+", 4)) {
    return "tiff";
  }
  if (StartsWith(head, "v/1\x01", 4)) return "openexr";
  if (StartsWith(head, "#?RADIANCE", 10) || StartsWith(head, "#?RGBE", 6)) return "hdr";
  if (StartsWith(head, "GIF87a", 6) || StartsWith(head, "GIF89a", 6)) return "gif";
  if (StartsWith(head, "8BPS", 4)) return "psd";
  if (StartsWith(head, "DDS ", 4)) return "dds";
  if (StartsWith(head, "BM", 2)) return "bmp";
  // A TGA 2 file ends in a footer; older ones are known only by their name.
  const bool tgaFooter =
      tail.size() >= 18 && std::memcmp(tail.data() + tail.size() - 18, "TRUEVISION-XFILE.\0", 18) == 0;
  if (tgaFooter || HasTgaExtension(path)) return "targa";
  return nullptr;
}

bool DecodeWithOiio(FILE* file, const char* format, RgbaImage& image) {
  const CodecEntries& codec = Codec();
  return codec.decode != nullptr && codec.decode(file, format, &image);
}

bool DecodeLinearWithOiio(FILE* file, const char* format, LinearImage& image) {
  const CodecEntries& codec = Codec();
  return codec.decodeLinear != nullptr && codec.decodeLinear(file, format, &image);
}

uint8_t ToneMappedByte(float linear) {
  if (!(linear > 0)) return 0;  // also NaN
  if (linear >= 1) return 255;
  const float encoded = linear <= 0.0031308f ? 12.92f * linear : 1.055f * std::pow(linear, 1.0f / 2.4f) - 0.055f;
  return static_cast<uint8_t>(encoded * 255.0f + 0.5f);
}

float SrgbToLinear(float encoded) {
  return encoded <= 0.04045f ? encoded / 12.92f : std::pow((encoded + 0.055f) / 1.055f, 2.4f);
}
