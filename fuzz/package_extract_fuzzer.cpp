// libFuzzer harness of the update package extraction: any bytes as the downloaded package,
// unpacked over an empty plug-in folder. Besides the sanitizers' findings, it stops at once when
// anything appears outside the plug-in folder, or when a refused package left files in it.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "gup/package_extract.h"

namespace {

namespace fs = std::filesystem;

struct Place {
  std::string base, root, package;
  Place() {
    std::string pattern = (fs::temp_directory_path() / "package_extract_fuzz-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) std::abort();
    base = pattern;
    root = base + "/plugins";
    package = base + "/3dsmax.plugin";
  }
};

Place& ThePlace() {
  static Place place;
  return place;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Place& place = ThePlace();
  fs::remove_all(place.root);
  fs::create_directory(place.root);
  std::ofstream(place.package, std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));

  ExtractOptions options;
  // Small bounds keep every run short; the rules are the same.
  options.limits.maxUnpackedBytes = 8 << 20;
  options.limits.maxEntries = 512;
  options.protectedNames = {"Pontel.gup"};
  ExtractReport report;
  const bool installed = ExtractPackage(place.package, place.root, options, &report);

  for (const auto& item : fs::directory_iterator(place.base)) {
    const std::string name = item.path().filename().string();
    if (name != "plugins" && name != "3dsmax.plugin") {
      std::fprintf(stderr, "written outside the plug-in folder: %s\n", name.c_str());
      std::abort();
    }
  }
  if (!installed && !fs::is_empty(place.root)) {
    std::fprintf(stderr, "a refused package changed the plug-in folder: %s\n", report.reason.c_str());
    std::abort();
  }
  if (fs::exists(place.root + "/Pontel.gup")) {
    std::fprintf(stderr, "the host plug-in was replaced\n");
    std::abort();
  }
  return 0;
}
