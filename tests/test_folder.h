// A fresh temporary folder per test, installed as TMPDIR so every file the code writes lands there.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

class TestFolder {
 public:
  // mkdtemp fills in the six X's in place, which is why the pattern is a writable string. The old
  // TMPDIR is saved before it is overwritten, so the destructor can put it back.
  TestFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "orvane-test-XXXXXX").string();
    path_ = mkdtemp(pattern.data());
    const char* old = std::getenv("TMPDIR");
    if (old != nullptr) previous_ = old;
    hadPrevious_ = old != nullptr;
    setenv("TMPDIR", path_.c_str(), 1);
  }
  // TMPDIR is restored or unset first, then the folder is removed. Errors from the removal go into
  // an ignored error_code, so the destructor never throws.
  ~TestFolder() {
    if (hadPrevious_)
      setenv("TMPDIR", previous_.c_str(), 1);
    else
      unsetenv("TMPDIR");
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  // Copying is deleted because every copy would restore TMPDIR and delete the same folder.
  TestFolder(const TestFolder&) = delete;
  TestFolder& operator=(const TestFolder&) = delete;

  // The name is joined with "/", so File("") gives the folder's path with a trailing slash.
  std::string File(const std::string& name) const { return path_ + "/" + name; }
  bool Exists(const std::string& name) const { return std::filesystem::exists(File(name)); }

 private:
  std::string path_;
  std::string previous_;
  bool hadPrevious_ = false;
};

// Reads the whole file as raw bytes; a file that cannot be opened yields an empty string.
inline std::string ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}
