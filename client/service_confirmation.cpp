/*
 * Sends one JSON confirmation and accepts it only when the answer both parses as JSON and carries
 * a 2xx status.
 */
#include "client/service_confirmation.h"

#include <json/value.h>

#include "client/http_transfer.h"
#include "package/json_text.h"

bool PostAccepted(const std::string& url, const std::string& body) {
  std::string answer;
  long status = 0;
  HttpPostJson(url.c_str(), &answer, body, &status);
  Json::Value parsed;
  return ParseJsonText(answer, &parsed) && IsSuccessStatus(status);
}
