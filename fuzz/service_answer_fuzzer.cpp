// The reader of the service's JSON answers (token grant, upload notification) on any bytes, then
// the members the upload reads and the writers on whatever was parsed: a parsed answer written
// out again must parse again.
#include <json/value.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "package/json_text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  Json::Value answer;
  if (!ParseJsonText(text, &answer)) return 0;
  std::string member;
  for (const char* name : {"signedUrl", "fileId", "status", "message"}) JsonTextMember(answer, name, &member);
  Json::Value again;
  if (!ParseJsonText(CompactJsonText(answer), &again)) std::abort();
  if (!ParseJsonText(StyledJsonText(answer), &again)) std::abort();
  return 0;
}
