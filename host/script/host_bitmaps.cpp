// Bitmap facilities: images opened from files or made new, fitted copies, pasting regions,
// saving as the PNG output settings ask.
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <memory>

#include "host/script/ast.h"
#include "host/script/host_objects.h"
#include "sdk/bitmap.h"
#include "sdk/image_files.h"

namespace script {
namespace {

// Larger images are refused rather than failing to allocate: 2^28 pixels (1 GiB) holds the
// widest strip a panorama renders, 12 faces of 4096 pixels.
constexpr int64_t kMaxPixels = int64_t(1) << 28;

// All the bitmaps scripts hold at once stay within ORVANE_SCRIPT_BITMAP_MB (default a quarter of
// the machine's memory): one bitmap is bounded above, but a loop could make thousands.
std::atomic<int64_t> bitmapBytesInUse{0};

// A valid setting must be a whole number of megabytes: "512" gives 536870912 bytes, while "512MB"
// or "-1" falls back to a quarter of physical memory (16 GiB gives 4 GiB), or 1 GiB if the system
// cannot report it.
int64_t BitmapBytesAllowed() {
  if (const char* setting = std::getenv("ORVANE_SCRIPT_BITMAP_MB")) {
    char* end = nullptr;
    const double megabytes = std::strtod(setting, &end);
    if (end != setting && *end == '\0' && megabytes > 0 && megabytes < 1e9) return int64_t(megabytes * 1024 * 1024);
  }
  const long pages = sysconf(_SC_PHYS_PAGES), pageSize = sysconf(_SC_PAGESIZE);
  return pages > 0 && pageSize > 0 ? int64_t(pages) * pageSize / 4 : int64_t(1) << 30;
}

// Counts bytes against the bound while it lives; a runtime error when they do not fit.
class BitmapCharge {
 public:
  BitmapCharge() = default;
  BitmapCharge(const BitmapCharge&) = delete;
  BitmapCharge& operator=(const BitmapCharge&) = delete;
  ~BitmapCharge() { bitmapBytesInUse -= bytes_; }

  // The bound is read again on each call. fetch_add reserves first and the check undoes it, so
  // concurrent charges each see the others' bytes.
  void Take(int64_t bytes, int line) {
    const int64_t allowed = BitmapBytesAllowed();
    const int64_t before = bitmapBytesInUse.fetch_add(bytes);
    if (before + bytes > allowed) {
      bitmapBytesInUse -= bytes;
      Fail(line, "the scripts' bitmaps would take " + std::to_string((before + bytes) >> 20) + " MiB, more than the " +
                     std::to_string(allowed >> 20) + " MiB allowed (ORVANE_SCRIPT_BITMAP_MB)");
    }
    bytes_ += bytes;
  }

 private:
  // What this charge holds, given back by the destructor.
  int64_t bytes_ = 0;
};

struct BitmapDeleter {
  void operator()(Bitmap* bitmap) const { bitmap->DeleteThis(); }
};

struct BitmapObject : HostObject {
  std::string ClassName() const override { return "Bitmap"; }
  // A bitmap with no file name prints as "BitMap:".
  std::string Text() const override { return "BitMap:" + (fileName.empty() ? std::string() : Utf8Text(fileName)); }
  bool Get(Engine&, const std::string& property, Value* out) override {
    if (property == "width") {
      *out = Value::Int(bitmap->Width());
    } else if (property == "height") {
      *out = Value::Int(bitmap->Height());
    } else if (property == "filename") {
      *out = String(Utf8Text(fileName));
    } else {
      return false;
    }
    return true;
  }
  bool Set(Engine&, const std::string& property, const Value& value) override {
    if (property != "filename") return false;
    if (value.kind != Kind::String) Fail(0, "a bitmap's filename must be a string");
    fileName = WideText(TextOf(value), 0);
    return true;
  }

  // Declared first, so the pixels are freed before their bytes are given back.
  BitmapCharge charge;
  std::unique_ptr<Bitmap, BitmapDeleter> bitmap;
  std::wstring fileName;
};

// Null for any value that is not a host object holding a bitmap.
BitmapObject* BitmapOf(const Value& v) {
  return v.kind == Kind::Host ? dynamic_cast<BitmapObject*>(v.As<HostObject>()) : nullptr;
}

BitmapObject& BitmapArg(const CallArgs& args, size_t n, const char* function) {
  BitmapObject* bitmap = BitmapOf(Arg(args, n, function));
  if (bitmap == nullptr)
    Fail(args.line, std::string(function) + " needs a bitmap, got " + PrintForm(args.positional[n]));
  return *bitmap;
}

Value NewBitmap(int64_t width, int64_t height, std::wstring fileName, int line) {
  // 65535 keeps each side within the uint16_t the info takes; the product bound also refuses e.g.
  // 32768 x 16384, which is 2^29 pixels.
  if (width < 1 || height < 1 || width > 65535 || height > 65535 || width * height > kMaxPixels) {
    Fail(line, "bitmap size out of range: " + std::to_string(width) + " x " + std::to_string(height));
  }
  BitmapInfo info;
  info.SetType(BMM_TRUE_32);
  info.SetWidth(static_cast<uint16_t>(width));
  info.SetHeight(static_cast<uint16_t>(height));
  auto object = std::make_shared<BitmapObject>();
  // Four bytes a pixel for BMM_TRUE_32. Charged before the pixels are made, so a size over the
  // budget is refused without allocating.
  object->charge.Take(width * height * 4, line);
  object->bitmap.reset(TheManager->Create(&info));
  if (!object->bitmap) Fail(line, "cannot make a bitmap of that size");
  object->fileName = std::move(fileName);
  return HostValue(object);
}

// Copies the region of src into dst at (x, y), both clipped to their images. #composite
// blends by the source's alpha; #paste replaces.
void Paste(Bitmap& src, Bitmap& dst, int64_t sx, int64_t sy, int64_t w, int64_t h, int64_t dx, int64_t dy, bool blend) {
  // Clip the source rectangle to the source, moving the destination with it.
  if (sx < 0) {
    // E.g. sx = -3, w = 10, dx = 5 gives sx = 0, w = 7, dx = 8: the columns left of the image are
    // dropped at both ends.
    w += sx;
    dx -= sx;
    sx = 0;
  }
  if (sy < 0) {
    h += sy;
    dy -= sy;
    sy = 0;
  }
  if (dx < 0) {
    w += dx;
    sx -= dx;
    dx = 0;
  }
  if (dy < 0) {
    h += dy;
    sy -= dy;
    dy = 0;
  }
  // The width also ends at whichever right edge comes first, source or destination.
  w = std::min({w, int64_t(src.Width()) - sx, int64_t(dst.Width()) - dx});
  h = std::min({h, int64_t(src.Height()) - sy, int64_t(dst.Height()) - dy});
  // Nothing overlaps, e.g. a region wholly off either image.
  if (w <= 0 || h <= 0) return;
  const auto& from = src.Storage()->rgba;
  auto& to = dst.Storage()->rgba;
  for (int64_t row = 0; row < h; ++row) {
    const uint8_t* s = &from[static_cast<size_t>(((sy + row) * src.Width() + sx) * 4)];
    uint8_t* d = &to[static_cast<size_t>(((dy + row) * dst.Width() + dx) * 4)];
    if (!blend) {
      std::copy(s, s + w * 4, d);
      continue;
    }
    for (int64_t k = 0; k < w * 4; k += 4) {
      const int a = s[k + 3];
      // Rounded blend: alpha 128 over source 200 and destination 100 gives (25600 + 12700 + 127) /
      // 255 = 150.
      for (int c = 0; c < 3; ++c) d[k + c] = static_cast<uint8_t>((s[k + c] * a + d[k + c] * (255 - a) + 127) / 255);
      // The destination keeps the larger alpha of the two.
      d[k + 3] = static_cast<uint8_t>(std::max<int>(d[k + 3], a));
    }
  }
}

}  // namespace

bool CopyBitmap(Engine&, CallArgs& args, Value* out) {
  // False rather than an error, so `copy` can treat non-bitmap values itself.
  BitmapObject* source = args.positional.empty() ? nullptr : BitmapOf(args.positional[0]);
  if (source == nullptr) return false;
  // One bitmap: a new image of the same size with its pixels copied byte for byte and no file
  // name.
  if (args.positional.size() == 1) {
    *out = NewBitmap(source->bitmap->Width(), source->bitmap->Height(), L"", args.line);
    auto& to = BitmapOf(*out)->bitmap->Storage()->rgba;
    const auto& from = source->bitmap->Storage()->rgba;
    std::copy(from.begin(), from.end(), to.begin());
    return true;
  }
  BitmapObject& target = BitmapArg(args, 1, "copy");
  // The host's bitmap copy fits the source to the destination's size.
  if (target.bitmap->CopyImage(source->bitmap.get(), COPY_IMAGE_RESIZE_LO_QUALITY, BMM_Color_fl{}) == 0) {
    Fail(args.line, "copy: the bitmap could not be resized");
  }
  *out = args.positional[1];
  return true;
}

void AddBitmapFacilities(Engine& engine) {
  engine.DefineFunction("bitmap", [](Engine&, CallArgs& args) {
    const int64_t width = IntArg(args, 0, "bitmap");
    const int64_t height = IntArg(args, 1, "bitmap");
    std::wstring fileName;
    if (const Value* name = args.Keyword("filename")) {
      if (name->kind != Kind::String) Fail(args.line, "filename: must be a string");
      fileName = WideText(TextOf(*name), args.line);
    }
    return NewBitmap(width, height, std::move(fileName), args.line);
  });

  engine.DefineFunction("openBitMap", [](Engine&, CallArgs& args) {
    const std::wstring path = WideText(TextArg(args, 0, "openBitMap"), args.line);
    BitmapInfo info;
    info.SetName(path);
    BMMRES status = BMMRES_SUCCESS;
    // The loaded bitmap is owned at once, so it is freed if the charge below turns out not to fit.
    std::unique_ptr<Bitmap, BitmapDeleter> loaded(TheManager->Load(&info, &status));
    // A missing or unreadable file gives undefined, for the script to test.
    if (!loaded) return Value();
    auto object = std::make_shared<BitmapObject>();
    // Charged like a new bitmap, at four bytes a pixel of the loaded size.
    object->charge.Take(int64_t(loaded->Width()) * loaded->Height() * 4, args.line);
    object->bitmap = std::move(loaded);
    object->fileName = path;
    return HostValue(object);
  });

  engine.DefineFunction("pasteBitmap", [](Engine&, CallArgs& args) {
    if (args.positional.size() != 4) Fail(args.line, "pasteBitmap takes source, destination, a Box2 and a Point2");
    BitmapObject& source = BitmapArg(args, 0, "pasteBitmap");
    BitmapObject& target = BitmapArg(args, 1, "pasteBitmap");
    const Value& box = args.positional[2];
    const Value& at = args.positional[3];
    // The region's four numbers are x, y, width and height.
    if (box.kind != Kind::Box2 && box.kind != Kind::Point2) {
      Fail(args.line, "pasteBitmap: the source region must be a Box2, or a Point2 where it starts");
    }
    if (at.kind != Kind::Point2) Fail(args.line, "pasteBitmap: the destination must be a Point2");
    bool blend = false;
    if (const Value* type = args.Keyword("type")) {
      if (type->kind != Kind::Name ||
          (!EqualNoCase(TextOf(*type), "paste") && !EqualNoCase(TextOf(*type), "composite"))) {
        Fail(args.line, "pasteBitmap type: must be #paste or #composite");
      }
      blend = EqualNoCase(TextOf(*type), "composite");
    }
    // A Point2 source takes everything of the source from that point on.
    double b[4] = {box.As<VectorHeap>()->v[0], box.As<VectorHeap>()->v[1], box.As<VectorHeap>()->v[2],
                   box.As<VectorHeap>()->v[3]};
    if (box.kind == Kind::Point2) {
      b[2] = source.bitmap->Width();
      b[3] = source.bitmap->Height();
    }
    const double* p = at.As<VectorHeap>()->v;
    for (double v : {b[0], b[1], b[2], b[3], p[0], p[1]}) {
      // The negated test also refuses NaN, and the bound keeps the int64 casts and the clipping
      // sums from overflowing.
      if (!(v > -1e9 && v < 1e9)) Fail(args.line, "pasteBitmap: coordinates out of range");
    }
    Paste(*source.bitmap, *target.bitmap, static_cast<int64_t>(b[0]), static_cast<int64_t>(b[1]),
          static_cast<int64_t>(b[2]), static_cast<int64_t>(b[3]), static_cast<int64_t>(p[0]),
          static_cast<int64_t>(p[1]), blend);
    return Value::Bool(true);
  });

  engine.DefineFunction("save", [](Engine&, CallArgs& args) {
    BitmapObject& bitmap = BitmapArg(args, 0, "save");
    // A filename: keyword renames the bitmap for good, not just for this save.
    if (const Value* name = args.Keyword("filename")) {
      if (name->kind != Kind::String) Fail(args.line, "filename: must be a string");
      bitmap.fileName = WideText(TextOf(*name), args.line);
    }
    if (bitmap.fileName.empty()) Fail(args.line, "save: the bitmap has no file name");
    Bitmap& image = *bitmap.bitmap;
    const uint8_t* pixels = image.Storage()->rgba.data();
    // Checked before writing, so an unknown extension gets its own message naming the kinds that
    // can be written.
    if (ImageFileKindOf(bitmap.fileName) == ImageFileKind::Unknown) {
      Fail(args.line, "save: no writer for \"" + Utf8Text(bitmap.fileName) + "\" (.png, .jpg)");
    }
    const bool written = WriteImageFile(bitmap.fileName, image.Width(), image.Height(), pixels, ThePngIo());
    if (!written) Fail(args.line, "save: cannot write \"" + Utf8Text(bitmap.fileName) + "\"");
    return Value::Ok();
  });

  engine.DefineFunction("close", [](Engine&, CallArgs& args) {
    BitmapArg(args, 0, "close");  // the stand-in shows no frame-buffer window to close
    return Value::Ok();
  });
}

}  // namespace script
