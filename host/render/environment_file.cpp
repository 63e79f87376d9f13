// Environment maps from bitmap files, through the host's bitmap reading as linear light.
#include <sys/stat.h>

#include <mutex>

#include "base/text.h"
#include "host/render/path_parts.h"
#include "sdk/image_files.h"

namespace {

// What tells one state of a file from another without reading it.
struct FileStamp {
  std::wstring path;
  long long size = -1;
  long long modified = 0;
  bool operator==(const FileStamp& other) const {
    return path == other.path && size == other.size && modified == other.modified;
  }
};

bool StampOf(const std::wstring& path, FileStamp* stamp) {
  struct stat status;
  // Only regular files get a stamp; a missing path, a directory or a failed stat returns false and
  // leaves *stamp unchanged.
  if (stat(WideToUtf8(path).c_str(), &status) != 0 || !S_ISREG(status.st_mode)) return false;
  stamp->path = path;
  stamp->size = status.st_size;
  // Whole nanoseconds, so two saves within one second still differ: 5 s and 20 ns gives
  // 5000000020.
  stamp->modified = status.st_mtim.tv_sec * 1000000000LL + status.st_mtim.tv_nsec;
  return true;
}

}  // namespace

std::shared_ptr<const EnvironmentMap> LoadEnvironmentMap(const std::wstring& path, std::string* fault) {
  // The cache is shared by every caller, and the lock covers both the comparison and the
  // replacement, so two threads never both swap it.
  static std::mutex guard;
  static FileStamp lastStamp;
  static std::shared_ptr<const EnvironmentMap> last;

  FileStamp stamp;
  if (!StampOf(path, &stamp)) {
    *fault = "no such file";
    return nullptr;
  }
  std::lock_guard<std::mutex> lock(guard);
  // A hit hands back the same shared map, with no read of the file.
  if (last != nullptr && stamp == lastStamp) return last;
  LinearImage image;
  if (!LoadLinearImageFile(path, image)) {
    *fault = "not a bitmap the host reads, or damaged";
    return nullptr;
  }
  auto map = std::make_shared<EnvironmentMap>();
  map->width = image.width;
  map->height = image.height;
  map->rgb = std::move(image.rgb);
  PrepareEnvironmentMap(map.get());
  // The cache changes only after a successful read and preparation; a failed load keeps the
  // previous map.
  lastStamp = stamp;
  last = map;
  return last;
}
