// Opening a big file and exporting it, as the headless host does for "orvane FILE", against
// Assimp's own command line converting the same file to GLB, in the same run:
//   a generated OBJ of about one million triangles (a 708 x 708 grid of quads, each two triangles)
//   with texture coordinates and a material with a small bitmap.
// Our side imports the file (ImportAssimpFile) and exports it to the package archive; the upload
// stops at once because the service information server is a closed port on loopback. The other
// side is `assimp export FILE out.glb -fglb2`. Each side runs as a child process so that its
// peak memory (maximum resident set) is its own. Prints both times (best of N runs, argument 1,
// default 3: the machine is shared, so the best run is the least disturbed), their ratio, and
// both peak memories with their ratio. Beside it, the import alone measured twice: as the host
// does it (Assimp's parse in a child process, the scene handed back as a stream) and with the
// parse in the same process as before the isolation, with the ratio of the two times. The peak
// of an isolated import is that of its largest process. The two imports run in turns, and
// their CPU time (child processes included) is printed too: it suffers less from a busy machine.
// The program links the host program's allocation functions (app/orvane/large_blocks.cpp), so
// that every figure is the host's own.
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

constexpr int kGrid = 708;  // 2 * 708 * 708 = 1,002,528 triangles

// A rolling terrain: positions on a grid with a wave for height, texture coordinates spanning it.
bool WriteGridObj(const std::string& folder) {
  const std::string obj = folder + "/terrain.obj";
  FILE* file = std::fopen(obj.c_str(), "wb");
  if (file == nullptr) return false;
  std::fprintf(file, "mtllib terrain.mtl\no Terrain\n");
  for (int j = 0; j <= kGrid; ++j) {
    for (int i = 0; i <= kGrid; ++i) {
      std::fprintf(file, "v %.6f %.6f %.6f\n", i * 0.1, std::sin(i * 0.05) * std::cos(j * 0.07), j * 0.1);
    }
  }
  for (int j = 0; j <= kGrid; ++j) {
    for (int i = 0; i <= kGrid; ++i) std::fprintf(file, "vt %.6f %.6f\n", double(i) / kGrid, double(j) / kGrid);
  }
  std::fprintf(file, "usemtl Ground\n");
  for (int j = 0; j < kGrid; ++j) {
    for (int i = 0; i < kGrid; ++i) {
      const int a = j * (kGrid + 1) + i + 1, b = a + 1, c = a + kGrid + 1, d = c + 1;
      std::fprintf(file, "f %d/%d %d/%d %d/%d\nf %d/%d %d/%d %d/%d\n", a, a, c, c, b, b, b, b, c, c, d, d);
    }
  }
  const bool written = std::fclose(file) == 0;

  const std::string mtl = folder + "/terrain.mtl";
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

RunResult Best(const std::vector<std::string>& args, int runs, bool showErrors) {
  RunResult best;
  for (int i = 0; i < runs; ++i) {
    const RunResult run = Measure(args, showErrors);
    if (!run.ok) return run;
    KeepBest(best, run);
  }
  return best;
}

// Two programs measured in turns, so that a busy spell of the shared machine falls on both.
void BestInTurns(const std::vector<std::string>& a, const std::vector<std::string>& b, int runs, RunResult& bestA,
                 RunResult& bestB) {
  for (int i = 0; i < runs; ++i) {
    const RunResult runA = Measure(a, true);
    const RunResult runB = Measure(b, true);
    if (!runA.ok || !runB.ok) {
      bestA.ok = runA.ok;
      bestB.ok = runB.ok;
      return;
    }
    KeepBest(bestA, runA);
    KeepBest(bestB, runB);
  }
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

// The child: the import alone, its parse isolated or in this process; 0 when it succeeded.
int ImportOnly(const std::string& mode, const std::string& path) {
  Interface host;
  SetCOREInterface(&host);
  ImportOptions options;
  options.isolated = mode == "isolated";
  std::string error;
  const bool imported = ImportAssimpFile(path, host, &error, options);
  if (!imported) std::fprintf(stderr, "%s\n", error.c_str());
  SetCOREInterface(nullptr);
  return imported ? 0 : 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "--import-export") == 0) return ImportAndExport(argv[2]);
  if (argc == 4 && std::strcmp(argv[1], "--import") == 0) return ImportOnly(argv[2], argv[3]);
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;

  std::string pattern = (std::filesystem::temp_directory_path() / "orvane-import-bench-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) return 1;
  const std::string folder = pattern;
  if (!WriteGridObj(folder)) {
    std::fprintf(stderr, "cannot write the test file into %s\n", folder.c_str());
    return 1;
  }
  const std::string obj = folder + "/terrain.obj";
  std::printf("file: %s (%.1f MB, %d triangles)\n", obj.c_str(), std::filesystem::file_size(obj) / 1e6,
              2 * kGrid * kGrid);
  std::fflush(stdout);  // before the children write

  // The export writes into TMPDIR; the upload must stop before it leaves the machine.
  setenv("TMPDIR", folder.c_str(), 1);
  setenv("ORVANE_INFO_SERVER", "http://127.0.0.1:9", 1);
  const std::string self = std::filesystem::canonical("/proc/self/exe").string();
  const RunResult ours = Best({self, "--import-export", obj}, runs, true);
  const RunResult assimp = Best({"assimp", "export", obj, folder + "/terrain.glb", "-fglb2"}, runs, false);
  RunResult isolated, inProcess;
  BestInTurns({self, "--import", "isolated", obj}, {self, "--import", "in-process", obj}, runs, isolated, inProcess);
  if (!ours.ok || !assimp.ok || !isolated.ok || !inProcess.ok) {
    std::fprintf(stderr, "a run failed: orvane %s, assimp export %s\n", ours.ok ? "ok" : "failed",
                 assimp.ok ? "ok" : "failed");
    return 1;
  }

  std::printf("import + export to archive: %.2f s, peak %.0f MB\n", ours.seconds, ours.peakKiB / 1024.0);
  std::printf("assimp export to GLB:       %.2f s, peak %.0f MB\n", assimp.seconds, assimp.peakKiB / 1024.0);
  std::printf("time ratio %.2f, memory ratio %.2f (best of %d runs)\n", ours.seconds / assimp.seconds,
              double(ours.peakKiB) / assimp.peakKiB, runs);
  std::printf("import, parse in a child:   %.2f s (CPU %.2f s), peak %.0f MB (largest process)\n", isolated.seconds,
              isolated.cpuSeconds, isolated.peakKiB / 1024.0);
  std::printf("import, parse in-process:   %.2f s (CPU %.2f s), peak %.0f MB\n", inProcess.seconds,
              inProcess.cpuSeconds, inProcess.peakKiB / 1024.0);
  std::printf("isolation cost %+.2f s (CPU %+.2f s), ratio: %.2f (CPU %.2f)\n", isolated.seconds - inProcess.seconds,
              isolated.cpuSeconds - inProcess.cpuSeconds, isolated.seconds / inProcess.seconds,
              isolated.cpuSeconds / inProcess.cpuSeconds);
  std::filesystem::remove_all(folder);
  return 0;
}
