/*
 * Finds, fetches and reads the service information document. The server address comes from an
 * environment setting or the built-in production address, and the path picks the development or
 * the regular document. The HTTP answer is parsed into a JSON root that members are read from, and
 * IsNewerVersion compares version texts as raw bytes.
 */
#include "client/service_info.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "client/http_transfer.h"
#include "package/json_text.h"

const char kProductionInfoServer[] = "https://plugin.orvane.com";

std::string InfoServerAddress() {
  const char* setting = std::getenv("ORVANE_INFO_SERVER");
  std::string address = setting != nullptr && *setting != '\0' ? setting : kProductionInfoServer;
  while (!address.empty() && address.back() == '/') address.pop_back();
  return address;
}

const char* ServiceInfoPath(bool developMode) { return developMode ? "/info/3dsmax_dev.json" : "/info/3dsmax.json"; }

bool ParseServiceInfo(const std::string& text, ServiceInfo* info) {
  Json::Value root;
  if (!ParseJsonText(text, &root)) return false;
  // The root is moved only after a successful parse, so a failed parse leaves *info as it was.
  info->root = std::move(root);
  return true;
}

bool FetchServiceInfo(bool developMode, ServiceInfo* info) {
  std::string url = InfoServerAddress() + ServiceInfoPath(developMode);
  std::string answer;
  HttpGet(url.c_str(), &answer);
  return ParseServiceInfo(answer, info);
}

bool ServiceInfoText(const ServiceInfo& info, const char* member, std::string* text) {
  return JsonTextMember(info.root, member, text);
}

bool IsNewerVersion(const std::string& published, const std::string& running) {
  const size_t common = std::min(published.size(), running.size());
  const int order = std::memcmp(published.data(), running.data(), common);  // compares unsigned bytes
  if (order != 0) return order > 0;
  return published.size() > running.size();
}
