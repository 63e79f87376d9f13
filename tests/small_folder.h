// A folder with little room: a tmpfs of a given size, mounted for the test's scope. Mounting
// needs the privilege to mount; tests skip with the reason when the machine does not allow it.
#pragma once

#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>

class SmallFolder {
 public:
  // bytes is rounded up to whole pages by the file system; it must not be 0 (tmpfs: no limit).
  explicit SmallFolder(size_t bytes) {
    std::string pattern = (std::filesystem::temp_directory_path() / "orvane-small-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) {
      reason_ = std::string("mkdtemp: ") + std::strerror(errno);
      return;
    }
    path_ = pattern;
    const std::string options = "size=" + std::to_string(bytes) + ",mode=0700";
    if (mount("tmpfs", path_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) != 0) {
      reason_ = "cannot mount a small tmpfs here (" + std::string(std::strerror(errno)) + ")";
      return;
    }
    mounted_ = true;
  }
  ~SmallFolder() {
    if (mounted_) umount2(path_.c_str(), MNT_DETACH);
    if (!path_.empty()) rmdir(path_.c_str());
  }
  SmallFolder(const SmallFolder&) = delete;
  SmallFolder& operator=(const SmallFolder&) = delete;

  bool Mounted() const { return mounted_; }
  const std::string& Reason() const { return reason_; }
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
  std::string reason_;
  bool mounted_ = false;
};
