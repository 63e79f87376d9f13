// Texture re-encoding as the scene export does it (load the bitmap, scaled copy, mask, write),
// against ImageMagick's convert doing the same resize and encode, in the same run:
//   1. a 4096 x 4096 photo-like JPEG re-encoded as a 4096 x 4096 JPEG;
//   2. a 3000 x 2000 PNG with a gradient mask re-encoded as a 4096 x 2048 PNG with alpha.
// Both sides use the same encoder settings (JPEG quality 90, 4:2:0, no Huffman optimisation;
// PNG zlib level 4 with adaptive filters). Prints output megapixels per second, best of N runs
// (argument 1, default 3): the machine is shared, so the best run is the least disturbed.
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "base/text.h"
#include "core/host/bitmap_writing.h"
#include "sdk/host.h"
#include "sdk/image_files.h"

extern char** environ;

namespace {

// Smooth shapes, soft gradients and a little grain: close enough to a photograph for the codecs.
RgbaImage PhotoLike(int width, int height) {
  RgbaImage image{width, height, PixelBytes(size_t(width) * height * 4)};
  std::vector<float> waveX(width), waveY(height);
  for (int x = 0; x < width; ++x) waveX[x] = 40 * std::sin(x * 0.013f) + 25 * std::sin(x * 0.071f + 1);
  for (int y = 0; y < height; ++y) waveY[y] = 35 * std::sin(y * 0.009f + 2) + 20 * std::sin(y * 0.053f);
  uint32_t seed = 12345;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      seed = seed * 1664525u + 1013904223u;
      const float grain = static_cast<float>(seed >> 28) - 7.5f;
      const float base = 128 + waveX[x] + waveY[y];
      uint8_t* p = &image.pixels[(size_t(y) * width + x) * 4];
      p[0] = static_cast<uint8_t>(std::clamp(base + 30.0f * x / width + grain, 0.0f, 255.0f));
      p[1] = static_cast<uint8_t>(std::clamp(base * 0.8f + 40.0f * y / height + grain, 0.0f, 255.0f));
      p[2] = static_cast<uint8_t>(std::clamp(255 - base * 0.7f + grain, 0.0f, 255.0f));
      p[3] = 255;
    }
  }
  return image;
}

double Seconds(const std::function<bool()>& run, int runs, bool& ok) {
  double best = 1e30;
  ok = true;
  for (int i = 0; i < runs; ++i) {
    auto start = std::chrono::steady_clock::now();
    ok = run() && ok;
    best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  return best;
}

// Runs a program by name with arguments (no shell); true when it exits with 0.
bool Run(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  pid_t pid;
  if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return false;
  int status = 0;
  return waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool HasSize(const std::string& path, int width, int height) {
  RgbaImage image;
  return LoadImageFile(Utf8ToWide(path), image) && image.width == width && image.height == height;
}

long FileSize(const std::string& path) {
  std::error_code ignored;
  auto size = std::filesystem::file_size(path, ignored);
  return ignored ? -1 : static_cast<long>(size);
}

struct Case {
  const char* name;
  std::string source;
  int width, height;  // of the output
  bool mask;
  std::string ours, reference;
  std::vector<std::string> convert;
};

void Report(const Case& c, int runs) {
  const double megapixels = c.width * double(c.height) / 1e6;
  bool ok = false;
  double ours = Seconds(
      [&] {
        // A fresh texture each run, so that loading the source counts as the reference's does.
        BitmapTex texture;
        texture.SetMapName(Utf8ToWide(c.source));
        GradientTex mask(L"Mask", AColor{0, 0, 0, 1}, AColor{1, 1, 1, 1});
        return WriteReencodedBitmap(&texture, c.mask ? &mask : nullptr, Utf8ToWide(c.ours), c.width, c.height, 0) ==
               ImageWrite::Written;
      },
      runs, ok);
  ok = ok && HasSize(c.ours, c.width, c.height);
  std::printf("%-38s ours      %7.3f s  %7.1f MP/s  %9ld bytes%s\n", c.name, ours, megapixels / ours, FileSize(c.ours),
              ok ? "" : "  (FAILED)");

  bool refOk = false;
  double reference = Seconds([&] { return Run(c.convert); }, runs, refOk);
  refOk = refOk && HasSize(c.reference, c.width, c.height);
  if (!refOk) {
    std::printf("%-38s convert   not available or failed\n", "");
    return;
  }
  std::printf("%-38s convert   %7.3f s  %7.1f MP/s  %9ld bytes\n", "", reference, megapixels / reference,
              FileSize(c.reference));
  std::printf("%-38s ours / convert speed: %.2fx\n", "", reference / ours);
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/orvane-texture-bench-XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) {
    std::perror("mkdtemp");
    return 1;
  }
  const std::string folder = pattern + "/";

  Interface host;
  SetCOREInterface(&host);

  std::printf("generating sources in %s\n", folder.c_str());
  RgbaImage photo = PhotoLike(4096, 4096);
  RgbaImage scan = PhotoLike(3000, 2000);
  if (!WriteImageFile(Utf8ToWide(folder + "photo.jpg"), photo.width, photo.height, photo.pixels.data()) ||
      !WriteImageFile(Utf8ToWide(folder + "scan.png"), scan.width, scan.height, scan.pixels.data())) {
    std::fprintf(stderr, "cannot write the source images\n");
    return 1;
  }
  photo = {};
  scan = {};

  const std::vector<Case> cases = {
      {"4096x4096 JPEG -> 4096x4096 JPEG",
       folder + "photo.jpg",
       4096,
       4096,
       false,
       folder + "ours.jpg",
       folder + "reference.jpg",
       {"convert", folder + "photo.jpg", "-resize", "4096x4096!", "-sampling-factor", "2x2", "-quality",
        std::to_string(kJpegQuality), "-define", "jpeg:optimize-coding=false", folder + "reference.jpg"}},
      // convert's PNG "quality" 45 is zlib level 4 with adaptive filtering, as ours.
      {"3000x2000 PNG + mask -> 4096x2048 PNG",
       folder + "scan.png",
       4096,
       2048,
       true,
       folder + "ours.png",
       folder + "reference.png",
       {"convert", folder + "scan.png", "-resize", "4096x2048!", "(", "-size", "4096x2048", "gradient:white-black", ")",
        "-alpha", "off", "-compose", "CopyOpacity", "-composite", "-quality", "45", folder + "reference.png"}},
  };
  std::printf("best of %d runs\n", runs);
  for (const Case& c : cases) Report(c, runs);

  SetCOREInterface(nullptr);
  std::error_code ignored;
  std::filesystem::remove_all(pattern, ignored);
  return 0;
}
