#include "app/import/isolated_parse.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <assimp/scene.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kAddressSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kAddressSanitizer = true;
#else
constexpr bool kAddressSanitizer = false;
#endif
#else
constexpr bool kAddressSanitizer = false;
#endif

using Clock = std::chrono::steady_clock;

// What the child reports when the parser ran out of its memory bound: the parent words it.
constexpr char kOutOfMemory[] = "\x01out-of-memory";
// The child's exit status when its scene did not fit the memory file's bound.
constexpr int kWriteFailed = 3;

uint64_t PhysicalMemory() {
  const long pages = sysconf(_SC_PHYS_PAGES);
  const long pageSize = sysconf(_SC_PAGESIZE);
  return pages > 0 && pageSize > 0 ? uint64_t(pages) * uint64_t(pageSize) : 0;
}

uint64_t MemoryBound(const ParseLimits& limits) {
  return limits.memoryBytes != 0 ? limits.memoryBytes : PhysicalMemory();
}

double PositiveSetting(const char* name, double fallback) {
  const char* text = std::getenv(name);
  if (text == nullptr || *text == '\0') return fallback;
  char* end = nullptr;
  const double value = std::strtod(text, &end);
  return (*end == '\0' && std::isfinite(value) && value > 0) ? value : fallback;
}

bool WriteAll(int fd, const void* bytes, size_t size) {
  const char* next = static_cast<const char*>(bytes);
  while (size > 0) {
    const ssize_t written = write(fd, next, size);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    next += written;
    size -= static_cast<size_t>(written);
  }
  return true;
}

// The child: bounds itself, parses, writes the scene or the reason to the memory file fd, and
// leaves without running the parent's exit handlers or flushing its copied output buffers.
// Once the stream is whole it says so with one byte on notice: the host reads the stream while
// the child's exit still tears down its memory.
[[noreturn]] void RunChild(const ChildParse& parse, const ParseLimits& limits, int fd, int notice) {
  // Dies with the host rather than parse on as an orphan.
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  const int quiet = open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (quiet >= 0) dup2(quiet, STDERR_FILENO);
  const rlimit noCore{0, 0};
  setrlimit(RLIMIT_CORE, &noCore);
  // CPU time as a second bound in case the parent cannot end the child itself.
  const rlim_t cpu = static_cast<rlim_t>(std::ceil(limits.seconds)) + 1;
  const rlimit cpuLimit{cpu, cpu};
  setrlimit(RLIMIT_CPU, &cpuLimit);
  const uint64_t memory = MemoryBound(limits);
  if (AddressSpaceIsBounded() && memory != 0) {
    const rlimit memoryLimit{static_cast<rlim_t>(memory), static_cast<rlim_t>(memory)};
    setrlimit(RLIMIT_AS, &memoryLimit);
  }
  // The memory file holds the scene in memory too; past the bound a write fails (no signal).
  signal(SIGXFSZ, SIG_IGN);
  if (memory != 0) {
    const rlimit fileLimit{static_cast<rlim_t>(memory), static_cast<rlim_t>(memory)};
    setrlimit(RLIMIT_FSIZE, &fileLimit);
  }

  const WireSink sink = [fd](const void* bytes, size_t size) { return WriteAll(fd, bytes, size); };
  std::string reason;
  bool written = false;
  try {
    ScenePointer scene = parse(&reason);
    if (scene == nullptr && reason.find("bad_alloc") != std::string::npos) reason = kOutOfMemory;
    written = scene != nullptr ? WriteSceneWire(*scene, sink) : WriteFailureWire(reason, sink);
  } catch (const std::bad_alloc&) {
    written = WriteFailureWire(kOutOfMemory, sink);
  } catch (const std::exception& e) {
    written = WriteFailureWire(e.what(), sink);
  }
  if (written) WriteAll(notice, "1", 1);
  _exit(written ? 0 : kWriteFailed);
}

// True when the child's notice came before the deadline; false when it ended without one (the
// pipe then reads as closed) or is still busy.
bool StreamWritten(int notice, Clock::time_point deadline) {
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return false;
    pollfd ready{notice, POLLIN, 0};
    const int polled = poll(&ready, 1, static_cast<int>(std::min<long long>(left, 1000)));
    if (polled < 0 && errno != EINTR) return false;
    if (polled <= 0) continue;
    char byte = 0;
    ssize_t got;
    while ((got = read(notice, &byte, 1)) < 0 && errno == EINTR) {
    }
    return got == 1;
  }
}

// Reads the stream the child left in its memory file, in large pieces.
class FileSource {
 public:
  explicit FileSource(int fd) : fd_(fd), buffer_(1 << 20) {}

  bool Fill(void* bytes, size_t size) {
    char* out = static_cast<char*>(bytes);
    while (size > 0) {
      // Large arrays go straight to their place, without a copy through the buffer.
      if (next_ == end_ && size >= buffer_.size()) {
        const ssize_t got = read(fd_, out, size);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;
        out += got;
        size -= static_cast<size_t>(got);
        continue;
      }
      if (next_ == end_ && !Refill()) return false;
      const size_t piece = std::min(size, end_ - next_);
      std::memcpy(out, buffer_.data() + next_, piece);
      next_ += piece;
      out += piece;
      size -= piece;
    }
    return true;
  }

 private:
  bool Refill() {
    ssize_t got;
    do {
      got = read(fd_, buffer_.data(), buffer_.size());
    } while (got < 0 && errno == EINTR);
    if (got <= 0) return false;
    next_ = 0;
    end_ = static_cast<size_t>(got);
    return true;
  }

  int fd_;
  std::vector<char> buffer_;
  size_t next_ = 0, end_ = 0;
};

// Sleeps until the child ends or the deadline passes: on a descriptor of the process where the
// system has one (woken the moment it exits), else in short naps.
void WaitUntilEnded(pid_t child, Clock::time_point deadline) {
  const int process = static_cast<int>(syscall(SYS_pidfd_open, child, 0));
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) break;
    if (process >= 0) {
      pollfd ended{process, POLLIN, 0};
      const int ready = poll(&ended, 1, static_cast<int>(std::min<long long>(left, 1000)));
      if (ready > 0 || (ready < 0 && errno != EINTR)) break;
    } else {
      siginfo_t info{};
      if (waitid(P_PID, static_cast<id_t>(child), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == child) {
        break;
      }
      usleep(2000);
    }
  }
  if (process >= 0) close(process);
}

// The child's status once it has ended; past the deadline it is killed first.
int ReapChild(pid_t child, Clock::time_point deadline, bool* killed) {
  WaitUntilEnded(child, deadline);
  int status = 0;
  pid_t done;
  while ((done = waitpid(child, &status, WNOHANG)) < 0 && errno == EINTR) {
  }
  if (done == child) return status;
  *killed = true;
  kill(child, SIGKILL);
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  return status;
}

std::string Seconds(double seconds) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", seconds);
  return text;
}

}  // namespace

bool AddressSpaceIsBounded() { return !kAddressSanitizer; }

ParseLimits ParseLimitsFromEnvironment() {
  ParseLimits limits;
  limits.seconds = PositiveSetting("ORVANE_IMPORT_SECONDS", limits.seconds);
  const double megabytes = PositiveSetting("ORVANE_IMPORT_MEMORY_MB", 0);
  if (megabytes > 0) limits.memoryBytes = static_cast<uint64_t>(megabytes * 1024 * 1024);
  return limits;
}

ScenePointer ParseIsolated(const ChildParse& parse, const ParseLimits& limits, std::string* error) {
  auto fail = [error](const std::string& reason) {
    if (error != nullptr) *error = reason;
    return nullptr;
  };
  // The scene crosses in a memory file rather than a pipe: the child writes it without waiting
  // for the host to drain a small pipe, which on a busy machine cost a turn of the scheduler for
  // every megabyte.
  const int file = memfd_create("orvane-import", MFD_CLOEXEC);
  if (file < 0) return fail(std::string("cannot start the importer: ") + std::strerror(errno));
  int notice[2];
  if (pipe2(notice, O_CLOEXEC) != 0) {
    close(file);
    return fail(std::string("cannot start the importer: ") + std::strerror(errno));
  }
  const Clock::time_point deadline =
      Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(limits.seconds));
  const pid_t child = fork();
  if (child < 0) {
    close(file);
    close(notice[0]);
    close(notice[1]);
    return fail(std::string("cannot start the importer: ") + std::strerror(errno));
  }
  if (child == 0) {
    close(notice[0]);
    RunChild(parse, limits, file, notice[1]);
  }
  close(notice[1]);

  const bool streamWritten = StreamWritten(notice[0], deadline);
  close(notice[0]);
  std::string reason;
  ScenePointer scene;
  // The stream stands on its own (counted, bounded, ended by a mark); what the child does after
  // its notice cannot change it.
  if (streamWritten && lseek(file, 0, SEEK_SET) == 0) {
    FileSource source(file);
    const uint64_t budget = MemoryBound(limits) != 0 ? MemoryBound(limits) : ~uint64_t{0};
    scene = ReadSceneWire([&source](void* bytes, size_t size) { return source.Fill(bytes, size); }, budget, &reason);
  }
  close(file);
  bool killed = false;
  const int status = ReapChild(child, deadline, &killed);
  const bool clean = !killed && WIFEXITED(status) && WEXITSTATUS(status) == 0;

  if (scene != nullptr) return scene;
  if (killed || (WIFSIGNALED(status) && WTERMSIG(status) == SIGXCPU)) {
    return fail("reading took longer than " + Seconds(limits.seconds) + " s; the file may be damaged");
  }
  if (WIFSIGNALED(status)) {
    return fail(std::string("the importer crashed reading it (") + strsignal(WTERMSIG(status)) +
                "); the file may be damaged");
  }
  if (reason == kOutOfMemory || (!killed && WIFEXITED(status) && WEXITSTATUS(status) == kWriteFailed)) {
    return fail("reading needs more than " + std::to_string(MemoryBound(limits) >> 20) + " MiB of memory");
  }
  if (clean && streamWritten) return fail(reason);
  // Under AddressSanitizer a crash ends in an exit status of its own rather than a signal.
  return fail("the importer ended without a result (exit status " + std::to_string(WEXITSTATUS(status)) +
              "); the file may be damaged");
}
