#include "base/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "base/text.h"

namespace {

// Opens for reading only what is a regular file. A FIFO would block the caller in open() until a
// writer came, a device can stream for ever and a folder reads as nothing, so each is refused at
// once; O_NONBLOCK lets the open itself return for a FIFO so that fstat can tell.
FILE* OpenRegularFileForReading(const std::string& utf8, const char* mode) {
  const int fd = open(utf8.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return nullptr;
  struct stat status;
  if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
    const int reason = S_ISDIR(status.st_mode) ? EISDIR : EINVAL;
    close(fd);
    errno = reason;  // for the caller's message
    return nullptr;
  }
  // Back to blocking reads: stdio expects them.
  const int flags = fcntl(fd, F_GETFL);
  if (flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
    close(fd);
    return nullptr;
  }
  FILE* file = fdopen(fd, mode);
  if (file == nullptr) close(fd);
  return file;
}

bool IsReadOnlyMode(const char* mode) { return mode[0] == 'r' && std::strchr(mode, '+') == nullptr; }

}  // namespace

std::wstring GetTempFolder() {
  const char* dir = std::getenv("TMPDIR");
  std::wstring folder = (dir != nullptr && *dir != '\0') ? Utf8ToWide(dir) : L"";
  if (folder.empty()) folder = L"/tmp";
  if (folder.back() != L'/') folder += L'/';
  return folder;
}

FILE* OpenFile(const std::wstring& path, const char* mode) {
  std::string utf8 = WideToUtf8(path);
  if (utf8.empty() || mode == nullptr) return nullptr;
  if (IsReadOnlyMode(mode)) return OpenRegularFileForReading(utf8, mode);
  return std::fopen(utf8.c_str(), mode);
}

bool WriteWholeFile(const std::wstring& path, const std::string& bytes) {
  FILE* file = OpenFile(path, "wb");
  if (file == nullptr) return false;
  bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  return std::fclose(file) == 0 && written;
}

bool ReadWholeFile(const std::wstring& path, std::string* bytes, std::string* error) {
  errno = 0;
  std::unique_ptr<FILE, int (*)(FILE*)> file(OpenFile(path, "rb"), std::fclose);
  if (file == nullptr) {
    // OpenFile's refusal of a FIFO or a device; the system's own reason otherwise.
    *error = errno == EINVAL ? "not a regular file" : std::strerror(errno != 0 ? errno : ENOENT);
    return false;
  }
  char buffer[65536];
  size_t count = 0;
  while ((count = std::fread(buffer, 1, sizeof buffer, file.get())) > 0) bytes->append(buffer, count);
  if (std::ferror(file.get())) {
    *error = std::strerror(errno);
    return false;
  }
  return true;
}
