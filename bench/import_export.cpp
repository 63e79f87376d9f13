// Opening a big file and exporting it, as the headless host does for "orvane FILE", against
// Debian's gltfpack converting the same file to GLB (`gltfpack -i IN -o OUT.glb -noq`, the fastest
// converter at hand) and Assimp's own command line (`assimp export IN OUT.glb -fglb2`), in turns:
//   textured terrains of about one and four million triangles (grids of 708 and 1416 quads a
//   side, each two triangles) as OBJ with a material and a small bitmap, and the same content as
//   GLB (gltfpack's conversion of the OBJ, made once before the runs).
// Our side imports the file (ImportAssimpFile: OBJ and GLB by our own readers in the process) and exports it to the package archive; the upload stops at once because the service
// information server is a closed port on loopback. Each side runs as a child process so that its
// peak memory (maximum resident set, of the largest process) is its own. Prints per input the
// best time of N runs (argument 1, default 3: the machine is shared, so the best run is the least
// disturbed) and the peak memory of each, then `ratio: R`, our time over gltfpack's, and the
// ratio of the peaks. The program links the host program's allocation functions
// (app/orvane/large_blocks.cpp), so that every figure is the host's own.
//   cmake --build build --target import_export && build/bin/import_export [runs]
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "app/import/assimp_import.h"
#include "base/files.h"
#include "base/text.h"
#include "core/orvane_core.h"
#include "sdk/host.h"
#include "sdk/image_files.h"

extern char** environ;

namespace {

// 2 * 708 * 708 = 1,002,528 and 2 * 1416 * 1416 = 4,010,112 triangles.
constexpr int kGrids[] = {708, 1416};

// A rolling terrain: positions on a grid with a wave for height, texture coordinates spanning it.
bool WriteGridObj(const std::string& folder, const std::string& obj, int grid) {
  FILE* file = std::fopen(obj.c_str(), "wb");
  if (file == nullptr) return false;
  std::fprintf(file, "mtllib terrain.mtl\no Terrain\n");
  for (int j = 0; j <= grid; ++j) {
    for (int i = 0; i <= grid; ++i) {
      std::fprintf(file, "v %.6f %.6f %.6f\n", i * 0.1, std::sin(i * 0.05) * std::cos(j * 0.07), j * 0.1);
    }
  }
  for (int j = 0; j <= grid; ++j) {
    for (int i = 0; i <= grid; ++i) std::fprintf(file, "vt %.6f %.6f\n", double(i) / grid, double(j) / grid);
  }
  std::fprintf(file, "usemtl Ground\n");
  for (int j = 0; j < grid; ++j) {
    for (int i = 0; i < grid; ++i) {
      const int a = j * (grid + 1) + i + 1, b = a + 1, c = a + grid + 1, d = c + 1;
      std::fprintf(file, "f %d/%d %d/%d %d/%d\nf %d/%d %d/%d %d/%d\n", a, a, c, c, b, b, b, b, c, c, d, d);
    }
  }
  const bool written = std::fclose(file) == 0;

  const std::string mtl = folder + "/terrain.mtl";  // one library for both sizes
  FILE* material = std::fopen(mtl.c_str(), "wb");
  if (material == nullptr) return false;
  std::fprintf(material, "newmtl Ground\nKd 1 1 1\nmap_Kd ground.png\n");
  std::vector<uint8_t> pixels(256 * 256 * 4, 255);
  for (size_t i = 0; i < pixels.size(); i += 4) pixels[i] = static_cast<uint8_t>(i / 4 % 256);
  return std::fclose(material) == 0 && written &&
         WriteImageFile(Utf8ToWide(folder + "/ground.png"), 256, 256, pixels.data());
}

struct RunResult {
  bool ok = false;
  double seconds = 0;
  double cpuSeconds = 0;  // user and system time of the process and every child it waited for
  long peakKiB = 0;
};

// Runs a program (no shell), its output discarded (its errors too unless showErrors); wall time
// and the child's peak memory.
RunResult Measure(const std::vector<std::string>& args, bool showErrors) {
  std::vector<char*> argv;
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  if (!showErrors) posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);

  RunResult result;
  const auto start = std::chrono::steady_clock::now();
  pid_t pid;
  const bool spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0;
  posix_spawn_file_actions_destroy(&actions);
  if (!spawned) return result;
  int status = 0;
  struct rusage usage {};
  const bool waited = wait4(pid, &status, 0, &usage) == pid;
  result.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  result.ok = waited && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  result.peakKiB = usage.ru_maxrss;
  result.cpuSeconds =
      usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
  return result;
}

void KeepBest(RunResult& best, const RunResult& run) {
  if (!best.ok || run.seconds < best.seconds) best.seconds = run.seconds;
  if (!best.ok || run.cpuSeconds < best.cpuSeconds) best.cpuSeconds = run.cpuSeconds;
  best.peakKiB = std::max(best.peakKiB, run.peakKiB);
  best.ok = true;
}

// The programs measured in turns, so that a busy spell of the shared machine falls on each.
std::vector<RunResult> BestInTurns(const std::vector<std::vector<std::string>>& programs, int runs) {
  std::vector<RunResult> best(programs.size());
  for (int i = 0; i < runs; ++i) {
    for (size_t p = 0; p < programs.size(); ++p) {
      const RunResult run = Measure(programs[p], p == 0);
      if (!run.ok) return std::vector<RunResult>(programs.size());
      KeepBest(best[p], run);
    }
  }
  return best;
}

// The child: import and export as the headless host does; 0 when the archive was written.
int ImportAndExport(const std::string& path) {
  Interface host;
  SetCOREInterface(&host);
  std::string error;
  if (!ImportAssimpFile(path, host, &error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 2;
  }
  OrvaneCore core(false);
  core.ExportSceneAndTell(L"token", L"terrain.m3d", false);
  SetCOREInterface(nullptr);
  return std::filesystem::exists(WideToUtf8(GetTempFolder()) + "terrain.m3d") ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "--import-export") == 0) return ImportAndExport(argv[2]);
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;

  std::string pattern = (std::filesystem::temp_directory_path() / "orvane-import-bench-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) return 1;
  const std::string folder = pattern;
  // The export writes into TMPDIR; the upload must stop before it leaves the machine.
  setenv("TMPDIR", folder.c_str(), 1);
  setenv("ORVANE_INFO_SERVER", "http://127.0.0.1:9", 1);
  const std::string self = std::filesystem::canonical("/proc/self/exe").string();

  int failures = 0;
  for (int grid : kGrids) {
    const std::string stem = folder + "/terrain" + std::to_string(grid);
    if (!WriteGridObj(folder, stem + ".obj", grid) ||
        !Measure({"gltfpack", "-i", stem + ".obj", "-o", stem + ".glb", "-noq"}, false).ok) {
      std::fprintf(stderr, "cannot write the test files into %s\n", folder.c_str());
      return 1;
    }
    for (const std::string& input : {stem + ".obj", stem + ".glb"}) {
      std::printf("file: %s (%.1f MB, %d triangles)\n", std::filesystem::path(input).filename().c_str(),
                  std::filesystem::file_size(input) / 1e6, 2 * grid * grid);
      std::fflush(stdout);  // before the children write
      const std::vector<RunResult> best =
          BestInTurns({{self, "--import-export", input},
                       {"gltfpack", "-i", input, "-o", folder + "/out.glb", "-noq"},
                       {"assimp", "export", input, folder + "/out_assimp.glb", "-fglb2"}},
                      runs);
      const RunResult &ours = best[0], &gltfpack = best[1], &assimp = best[2];
      if (!ours.ok || !gltfpack.ok || !assimp.ok) {
        std::printf("  a run failed: orvane %s, gltfpack %s, assimp export %s\n", ours.ok ? "ok" : "failed",
                    gltfpack.ok ? "ok" : "failed", assimp.ok ? "ok" : "failed");
        ++failures;
        continue;
      }
      std::printf("  import + export to archive: %.2f s, peak %.0f MB\n", ours.seconds, ours.peakKiB / 1024.0);
      std::printf("  gltfpack to GLB:            %.2f s, peak %.0f MB\n", gltfpack.seconds, gltfpack.peakKiB / 1024.0);
      std::printf("  assimp export to GLB:       %.2f s, peak %.0f MB\n", assimp.seconds, assimp.peakKiB / 1024.0);
      std::printf("  memory ratio %.2f (ours / gltfpack), best of %d runs\n", double(ours.peakKiB) / gltfpack.peakKiB,
                  runs);
      std::printf("ratio: %.2f\n", ours.seconds / gltfpack.seconds);
      std::fflush(stdout);
    }
  }
  std::filesystem::remove_all(folder);
  return failures == 0 ? 0 : 1;
}
