// The service information document on any bytes: parsed or refused, then every member the
// plug-in reads and the version rule applied to what it announces.
#include <cstddef>
#include <cstdint>
#include <string>

#include "client/service_info.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  ServiceInfo info;
  if (!ParseServiceInfo(text, &info)) return 0;
  for (const char* member : {"version", "tokenAccessUrl", "tokenUploadSuccessUrl", "assetFileUploadUrl",
                             "assetFileUploadSuccessUrl", "assetFileBlobAdd", "plugin"}) {
    std::string value;
    if (ServiceInfoText(info, member, &value)) {
      IsNewerVersion(value, "0.5.5");
      IsNewerVersion("0.5.5", value);
    }
  }
  return 0;
}
