// Packs generated scene packages ("mesh.bin" of terrain-like meshes of each size given,
// "main.m3d", three textures) with our writer, with `zip -8 -X` and with `pigz -8` (which
// compresses the mesh buffer alone, as a gzip file, on every core), runs alternating, and prints
// time, archive size and peak memory of each, and "ratio: R", zip's time over ours, per size.
//
// usage: package_archive [mesh.bin sizes in MB, comma-separated (default 200,400,800)] [runs (default 2)]
// Files go into a fresh folder under $TMPDIR (else /tmp), removed at the end.
#include <malloc.h>
#include <stb_image_write.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "base/text.h"
#include "package/scene_package.h"

namespace {

constexpr double kMB = 1e6;

struct GeneratedFile {
  std::string name;
  uint64_t bytes = 0;
};

// A small deterministic generator, so every run packs the same bytes.
struct Random {
  uint64_t state = 0x9E3779B97F4A7C15ull;
  uint32_t Next() {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return static_cast<uint32_t>(state >> 16);
  }
  float Unit() { return (Next() & 0xFFFFFF) / float(0xFFFFFF); }
};

template <typename T>
void Put(std::vector<unsigned char>& out, T value) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(&value);
  out.insert(out.end(), bytes, bytes + sizeof(T));
}

uint16_t EncodeNormal(float c) { return static_cast<uint16_t>(static_cast<int>(((c + 1.0f) * 65535.0f) * 0.5f)); }

// One grid mesh as "mesh.bin" lays it out: vertices of position, normal and texture coordinates
// (26 bytes), then two triangles per cell with the index width its vertex count selects.
std::vector<unsigned char> GridMesh(int side, float originX, Random& random) {
  std::vector<unsigned char> block;
  const int vertexCount = side * side;
  const float cell = 0.37f + random.Unit();
  auto height = [&](int x, int y) {
    return 4.0f * std::sin(x * 0.071f + originX) * std::cos(y * 0.053f) + 0.8f * std::sin((x + y) * 0.31f);
  };
  for (int y = 0; y < side; ++y) {
    for (int x = 0; x < side; ++x) {
      const float z = height(x, y) + 0.02f * random.Unit();
      Put(block, originX + x * cell);
      Put(block, y * cell);
      Put(block, z);
      const float dx = height(x + 1, y) - height(x - 1, y);
      const float dy = height(x, y + 1) - height(x, y - 1);
      const float length = std::sqrt(dx * dx + dy * dy + 4 * cell * cell);
      Put(block, EncodeNormal(-dx / length));
      Put(block, EncodeNormal(-dy / length));
      Put(block, EncodeNormal(2 * cell / length));
      Put(block, float(x) / (side - 1));
      Put(block, float(y) / (side - 1));
    }
  }
  const int width = vertexCount <= 254 ? 1 : vertexCount <= 65534 ? 2 : 4;
  auto index = [&](int value) {
    if (width == 1)
      Put(block, static_cast<uint8_t>(value));
    else if (width == 2)
      Put(block, static_cast<uint16_t>(value));
    else
      Put(block, static_cast<uint32_t>(value));
  };
  for (int y = 0; y + 1 < side; ++y) {
    for (int x = 0; x + 1 < side; ++x) {
      const int corner = y * side + x;
      index(corner);
      index(corner + 1);
      index(corner + side);
      index(corner + 1);
      index(corner + side + 1);
      index(corner + side);
    }
  }
  return block;
}

bool WriteBlock(FILE* file, const std::vector<unsigned char>& block) {
  return std::fwrite(block.data(), 1, block.size(), file) == block.size();
}

// Meshes of many sizes until the file reaches its size; streamed, so the generator holds one
// mesh at a time. Returns the mesh count, or -1 on a write error.
int WriteMeshBuffer(const std::string& path, uint64_t targetBytes) {
  FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return -1;
  Random random;
  uint64_t written = 0;
  int meshes = 0;
  bool ok = true;
  while (ok && written < targetBytes) {
    const int side = 8 + static_cast<int>(random.Next() % 700);
    std::vector<unsigned char> block = GridMesh(side, meshes * 13.0f, random);
    if (written + block.size() > targetBytes) block.resize(targetBytes - written);
    ok = WriteBlock(file, block);
    written += block.size();
    ++meshes;
  }
  return std::fclose(file) == 0 && ok ? meshes : -1;
}

// A styled document of the same shape as "main.m3d": one member per mesh.
bool WriteSceneDocument(const std::string& path, int meshes) {
  FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return false;
  std::fputs("{\n   \"meshes\" : {\n", file);
  for (int i = 0; i < meshes; ++i) {
    std::fprintf(file,
                 "      \"Mesh_%04d\" : {\n         \"attributes\" : \"vf30\",\n         \"byteOffset\" : %d,\n"
                 "         \"indexType\" : \"int\",\n         \"material\" : \"Material_%04d\"\n      }%s\n",
                 i, i * 26000, i % 40, i + 1 < meshes ? "," : "");
  }
  std::fputs("   }\n}\n", file);
  return std::fclose(file) == 0;
}

// A procedural 1024 x 1024 texture with grain noise, as PNG (with alpha) or JPEG.
bool WriteTexture(const std::string& path, bool png, int seed) {
  const int side = 1024;
  std::vector<unsigned char> pixels(side * side * 4);
  Random random;
  random.state += seed;
  for (int y = 0; y < side; ++y) {
    for (int x = 0; x < side; ++x) {
      const float ring = std::sin((x * 0.02f + seed) + 6.0f * std::sin(y * 0.013f));
      unsigned char* p = &pixels[(y * side + x) * 4];
      const int grain = static_cast<int>(random.Next() % 24);
      p[0] = static_cast<unsigned char>(140 + 50 * ring + grain);
      p[1] = static_cast<unsigned char>(90 + 35 * ring + grain);
      p[2] = static_cast<unsigned char>(50 + 20 * ring + grain / 2);
      p[3] = static_cast<unsigned char>(png ? 128 + 100 * ring : 255);
    }
  }
  return png ? stbi_write_png(path.c_str(), side, side, 4, pixels.data(), side * 4) != 0
             : stbi_write_jpg(path.c_str(), side, side, 4, pixels.data(), 90) != 0;
}

double Seconds(std::chrono::steady_clock::duration duration) { return std::chrono::duration<double>(duration).count(); }

uint64_t FileBytes(const std::string& path) {
  std::error_code error;
  const auto size = std::filesystem::file_size(path, error);
  return error ? 0 : size;
}

struct Measured {
  double seconds = -1;  // best run; -1 when a run failed
  double peakMiB = 0;   // largest resident set of any run
};

// Runs the work in a child process, several times, so each run's peak memory is its own and
// not the generator's. The work is the child's exit status: 0 for success.
template <typename Work>
Measured MeasureInChildren(int runs, Work work) {
  Measured measured;
  for (int run = 0; run < runs; ++run) {
    const auto start = std::chrono::steady_clock::now();
    const pid_t child = fork();
    if (child == 0) _exit(work());
    int status = 0;
    struct rusage usage {};
    if (child < 0 || wait4(child, &status, 0, &usage) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      return {};
    }
    const double seconds = Seconds(std::chrono::steady_clock::now() - start);
    if (measured.seconds < 0 || seconds < measured.seconds) measured.seconds = seconds;
    measured.peakMiB = std::max(measured.peakMiB, usage.ru_maxrss / 1024.0);
  }
  return measured;
}

Measured MeasureOurs(const std::string& archive, const std::vector<PackageEntry>& entries, int runs) {
  return MeasureInChildren(runs, [&] {
    return WritePackageArchive(Utf8ToWide(archive), entries) == static_cast<int>(entries.size()) ? 0 : 1;
  });
}

// `zip -8 -X -q` in the folder, started afresh each run: zip adds to an existing archive.
Measured MeasureZip(const std::string& folder, const std::vector<GeneratedFile>& files, int runs) {
  return MeasureInChildren(runs, [&] {
    std::filesystem::remove(folder + "/reference.zip");
    std::vector<const char*> argv = {"zip", "-8", "-X", "-q", "reference.zip"};
    for (const GeneratedFile& file : files) argv.push_back(file.name.c_str());
    argv.push_back(nullptr);
    if (chdir(folder.c_str()) == 0) execvp("zip", const_cast<char* const*>(argv.data()));
    return 127;
  });
}

// `pigz -8 -k -f mesh.bin`: the parallel gzip, on the largest file only (it makes no archives).
Measured MeasurePigz(const std::string& folder, int runs) {
  return MeasureInChildren(runs, [&] {
    if (chdir(folder.c_str()) == 0) execlp("pigz", "pigz", "-8", "-k", "-f", "mesh.bin", static_cast<char*>(nullptr));
    return 127;
  });
}

void Keep(Measured& best, const Measured& run) {
  if (run.seconds < 0 || best.seconds < 0) {
    best.seconds = -1;
    return;
  }
  best.seconds = best.seconds == 0 ? run.seconds : std::min(best.seconds, run.seconds);
  best.peakMiB = std::max(best.peakMiB, run.peakMiB);
}

void PrintRun(const char* label, const Measured& run, uint64_t inputBytes, uint64_t archiveBytes) {
  std::printf("  %-26s %7.2f s %7.1f MB/s   size %8.2f MB   peak memory %6.1f MiB\n", label, run.seconds,
              inputBytes / kMB / run.seconds, archiveBytes / kMB, run.peakMiB);
}

// Generates the package of one mesh buffer size in the folder; false on a write error.
bool GeneratePackage(const std::string& folder, double meshMB, std::vector<GeneratedFile>& files, int& meshes) {
  files = {{"mesh.bin"}, {"main.m3d"}, {"texture_0000.jpg"}, {"texture_0001.png"}, {"texture_0002.png"}};
  bool ok = WriteTexture(folder + "/texture_0000.jpg", false, 1) &&
            WriteTexture(folder + "/texture_0001.png", true, 2) && WriteTexture(folder + "/texture_0002.png", true, 3);
  meshes = ok ? WriteMeshBuffer(folder + "/mesh.bin", static_cast<uint64_t>(meshMB * kMB)) : -1;
  ok = meshes > 0 && WriteSceneDocument(folder + "/main.m3d", meshes);
  for (GeneratedFile& file : files) file.bytes = FileBytes(folder + "/" + file.name);
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<double> sizes;
  for (std::string list = argc > 1 ? argv[1] : "200,400,800"; !list.empty();) {
    const size_t comma = list.find(',');
    sizes.push_back(std::atof(list.substr(0, comma).c_str()));
    list = comma == std::string::npos ? "" : list.substr(comma + 1);
  }
  const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 2;
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/package-archive-XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) {
    std::perror("mkdtemp");
    return 1;
  }
  const std::string folder = pattern;
  std::printf("%u cores; best time of %d alternating runs each, largest peak\n", std::thread::hardware_concurrency(),
              runs);
  bool failed = false;
  for (double meshMB : sizes) {
    std::vector<GeneratedFile> files;
    int meshes = 0;
    if (!GeneratePackage(folder, meshMB, files, meshes)) {
      std::fprintf(stderr, "could not generate the package in %s\n", folder.c_str());
      failed = true;
      break;
    }
    uint64_t inputBytes = 0;
    std::vector<PackageEntry> entries;
    for (const GeneratedFile& file : files) {
      inputBytes += file.bytes;
      entries.push_back({Utf8ToWide(file.name), Utf8ToWide(folder + "/" + file.name)});
    }
    std::printf("mesh.bin %.0f MB (%d meshes), package %.1f MB in %zu files\n", files[0].bytes / kMB, meshes,
                inputBytes / kMB, files.size());
    // The children start from this process's resident set: hand the generator's memory back first.
    malloc_trim(0);

    const std::string ours = folder + "/ours.m3d";
    Measured oursRun{0, 0}, zipRun{0, 0}, pigzRun{0, 0};
    for (int run = 0; run < runs; ++run) {
      Keep(oursRun, MeasureOurs(ours, entries, 1));
      Keep(zipRun, MeasureZip(folder, files, 1));
      Keep(pigzRun, MeasurePigz(folder, 1));
    }
    const uint64_t oursBytes = FileBytes(ours);
    const uint64_t zipBytes = FileBytes(folder + "/reference.zip");
    const uint64_t pigzBytes = FileBytes(folder + "/mesh.bin.gz");
    for (const char* name : {"ours.m3d", "reference.zip", "mesh.bin.gz"}) std::filesystem::remove(folder + "/" + name);
    if (oursRun.seconds < 0 || zipRun.seconds < 0 || pigzRun.seconds < 0) {
      std::fprintf(stderr, "a packing run failed\n");
      failed = true;
      break;
    }
    PrintRun("ours (package):", oursRun, inputBytes, oursBytes);
    PrintRun("zip -8 -X (package):", zipRun, inputBytes, zipBytes);
    PrintRun("pigz -8 (mesh.bin alone):", pigzRun, files[0].bytes, pigzBytes);
    const double limitMiB = files[0].bytes / 1048576.0 + 64;
    std::printf("  size %.4f of zip's; peak %.1f MiB (largest entry + 64 MiB: %.1f MiB)\n",
                double(oursBytes) / zipBytes, oursRun.peakMiB, limitMiB);
    std::printf("  ratio: %.2f\n", zipRun.seconds / oursRun.seconds);
  }
  std::filesystem::remove_all(folder);
  return failed ? 1 : 0;
}
