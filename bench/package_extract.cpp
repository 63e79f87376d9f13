// Unpacks a generated update package of about 100 MB of mixed files (a few large modules of
// machine-code-like bytes, many small text and image-like files, some incompressible data)
// with ExtractPackage and with Info-ZIP `unzip -o`, each into an empty folder, in the same run.
// Prints the best time of each and `ratio: R` (unzip's time over ours: 1.0 or more means at
// least as fast).
//
// usage: package_extract [package MB (default 100)] [runs (default 3)]
// Files go into a fresh folder under $TMPDIR (else /tmp), removed at the end.
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "gup/package_extract.h"

namespace {

namespace fs = std::filesystem;

struct Random {
  uint64_t state = 0x9E3779B97F4A7C15ull;
  uint32_t Next() {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return static_cast<uint32_t>(state >> 16);
  }
};

// Bytes of a kind: 0 incompressible, 1 code-like (repeating short patterns with noise), 2 text.
std::string MakeBytes(size_t size, int kind, Random& random) {
  static const char* words[] = {"mesh ", "node ", "material ", "texture ", "camera ", "light ", "0.5 ", "\n"};
  std::string bytes;
  bytes.reserve(size);
  while (bytes.size() < size) {
    if (kind == 0) {
      const uint32_t value = random.Next();
      bytes.append(reinterpret_cast<const char*>(&value), 4);
    } else if (kind == 1) {
      const uint32_t value = random.Next();
      const char op[8] = {'\x48',
                          '\x89',
                          static_cast<char>(value & 0x7),
                          '\x24',
                          static_cast<char>(value >> 8 & 0xF),
                          '\xE8',
                          static_cast<char>(value >> 16 & 0x3),
                          '\0'};
      bytes.append(op, (value >> 24) % 8 + 1);
    } else {
      bytes += words[random.Next() % 8];
    }
  }
  bytes.resize(size);
  return bytes;
}

double Seconds(std::chrono::steady_clock::duration d) { return std::chrono::duration<double>(d).count(); }

// The files of a release-like plug-in folder, written below `folder`; their total size.
uint64_t WriteMixedFiles(const std::string& folder, uint64_t target) {
  Random random;
  uint64_t total = 0;
  int index = 0;
  while (total < target) {
    const int kind = index % 3;
    // One large file in ten, the rest small: a few modules among many resources.
    const size_t size = index % 10 == 0 ? 6000000 + random.Next() % 4000000 : 20000 + random.Next() % 400000;
    const std::string name = folder + "/" +
                             (kind == 2   ? "scripts/"
                              : kind == 1 ? "modules/"
                                          : "maps/") +
                             "file" + std::to_string(index) +
                             (kind == 1   ? ".so"
                              : kind == 2 ? ".ms"
                                          : ".png");
    fs::create_directories(fs::path(name).parent_path());
    std::ofstream(name, std::ios::binary) << MakeBytes(size, kind, random);
    total += size;
    ++index;
  }
  return total;
}

}  // namespace

int main(int argc, char** argv) {
  const uint64_t megabytes = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 100;
  const int runs = argc > 2 ? std::atoi(argv[2]) : 3;
  const char* tmp = std::getenv("TMPDIR");
  std::string base = (fs::path(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") / "package_extract-XXXXXX").string();
  if (mkdtemp(base.data()) == nullptr) {
    std::perror("mkdtemp");
    return 1;
  }
  const std::string source = base + "/source", package = base + "/3dsmax.plugin";
  const uint64_t bytes = WriteMixedFiles(source, megabytes * 1000000);
  const std::string pack = "cd '" + source + "' && zip -q -r -X '" + package + "' .";
  if (std::system(pack.c_str()) != 0) {
    std::fprintf(stderr, "zip failed\n");
    fs::remove_all(base);
    return 1;
  }
  std::printf("package: %.1f MB of files, %.1f MB packed (zip -r)\n", bytes / 1e6, fs::file_size(package) / 1e6);

  double ours = 1e9, theirs = 1e9;
  for (int run = 0; run < runs; ++run) {
    const std::string root = base + "/ours", other = base + "/unzip";
    fs::remove_all(root);
    fs::remove_all(other);
    fs::create_directory(root);
    fs::create_directory(other);
    // Each side starts from the same cache state: the package was just read by the other.
    auto start = std::chrono::steady_clock::now();
    ExtractReport report;
    if (!ExtractPackage(package, root, ExtractOptions{}, &report)) {
      std::fprintf(stderr, "ExtractPackage refused the package: %s\n", report.reason.c_str());
      fs::remove_all(base);
      return 1;
    }
    ours = std::min(ours, Seconds(std::chrono::steady_clock::now() - start));
    const std::string unzip = "unzip -o -q '" + package + "' -d '" + other + "'";
    start = std::chrono::steady_clock::now();
    if (std::system(unzip.c_str()) != 0) {
      std::fprintf(stderr, "unzip failed\n");
      fs::remove_all(base);
      return 1;
    }
    theirs = std::min(theirs, Seconds(std::chrono::steady_clock::now() - start));
  }
  std::printf("ExtractPackage (staged, then renamed): %.3f s  %.0f MB/s\n", ours, bytes / 1e6 / ours);
  std::printf("unzip -o:                              %.3f s  %.0f MB/s\n", theirs, bytes / 1e6 / theirs);
  std::printf("ratio: %.2f\n", theirs / ours);
  fs::remove_all(base);
  return 0;
}
