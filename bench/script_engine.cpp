// The host's script engine on a loop-heavy script (arithmetic and a function call per pass)
// beside the same loop in Python 3, run in the same benchmark run. Best of three for each.
//   cmake --build build --target script_engine && build/bin/script_engine [iterations]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "host/script/engine.h"
#include "sdk/host.h"

namespace {

constexpr char kScript[] = R"(
fn sq x = x * x + 1
fn bench n =
(
  local total = 0
  for i = 1 to n do total = total + (sq i) - i * 2
  total
)
bench %ITERATIONS%
)";

constexpr char kPython[] = R"(
import time
def sq(x):
    return x * x + 1
def bench(n):
    total = 0
    for i in range(1, n + 1):
        total = total + sq(i) - i * 2
    return total
start = time.perf_counter()
result = bench(%ITERATIONS%)
print(result, time.perf_counter() - start)
)";

std::string WithIterations(std::string text, long iterations) {
  const std::string marker = "%ITERATIONS%";
  text.replace(text.find(marker), marker.size(), std::to_string(iterations));
  return text;
}

// Seconds for one run of the script in a fresh engine, and its result as printed.
double RunEngine(long iterations, std::string* result) {
  Interface host;
  script::Engine engine(&host);
  const std::string text = WithIterations(kScript, iterations);
  const auto start = std::chrono::steady_clock::now();
  const script::RunResult run = engine.Run(text);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  *result = run.ok ? script::PrintForm(run.value) : "error: " + engine.ListenerLog();
  return seconds;
}

// Seconds Python reports for the same loop (its start-up not counted), or a negative number.
double RunPython(long iterations, std::string* result) {
  const std::string path = "/tmp/orvane_script_bench.py";
  FILE* file = std::fopen(path.c_str(), "w");
  if (file == nullptr) return -1;
  const std::string program = WithIterations(kPython, iterations);
  std::fwrite(program.data(), 1, program.size(), file);
  std::fclose(file);
  FILE* pipe = popen(("python3 " + path).c_str(), "r");
  if (pipe == nullptr) return -1;
  char line[256] = {};
  const bool read = std::fgets(line, sizeof line, pipe) != nullptr;
  pclose(pipe);
  std::remove(path.c_str());
  char value[128] = {};
  double seconds = -1;
  if (!read || std::sscanf(line, "%127s %lf", value, &seconds) != 2) return -1;
  *result = value;
  return seconds;
}

}  // namespace

int main(int argc, char** argv) {
  const long iterations = argc > 1 ? std::atol(argv[1]) : 1000000;
  if (iterations <= 0) {
    std::fprintf(stderr, "usage: script_engine [iterations]\n");
    return 2;
  }
  double engineBest = 1e30, pythonBest = 1e30;
  std::string engineResult, pythonResult;
  for (int round = 0; round < 3; ++round) {
    engineBest = std::min(engineBest, RunEngine(iterations, &engineResult));
    const double python = RunPython(iterations, &pythonResult);
    if (python < 0) {
      std::fprintf(stderr, "script_engine: python3 did not run\n");
      return 1;
    }
    pythonBest = std::min(pythonBest, python);
  }
  if (engineResult != pythonResult) {
    std::fprintf(stderr, "script_engine: results differ: engine %s, python %s\n", engineResult.c_str(),
                 pythonResult.c_str());
    return 1;
  }
  const double engineRate = iterations / engineBest;
  const double pythonRate = iterations / pythonBest;
  std::printf("loop of %ld passes (arithmetic and one function call each), result %s\n", iterations,
              engineResult.c_str());
  std::printf("script engine: %.3f s, %.0f passes/s\n", engineBest, engineRate);
  std::printf("python3:       %.3f s, %.0f passes/s\n", pythonBest, pythonRate);
  std::printf("ratio: %.2f\n", engineRate / pythonRate);
  return 0;
}
