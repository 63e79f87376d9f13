// A local service on a free loopback port for tests of the clients, its data in a fresh TMPDIR.
#pragma once

#include <gtest/gtest.h>
#include <json/reader.h>
#include <json/value.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "app/local_service/local_service.h"
#include "client/http_transfer.h"
#include "package/json_text.h"
#include "tests/test_folder.h"

constexpr char kTestToken[] = "test-token-5f1d";
constexpr char kTestSecret[] = "test-signing-secret";

inline Json::Value ParseJson(const std::string& text) {
  Json::Value root;
  std::istringstream in(text);
  Json::CharReaderBuilder builder;
  std::string errors;
  if (!Json::parseFromStream(builder, in, &root, &errors)) return Json::Value();
  return root;
}

// Sets an environment variable (a setting) for the scope; unset when value is null.
class ScopedSetting {
 public:
  ScopedSetting(const char* name, const char* value) : name_(name) {
    const char* old = std::getenv(name);
    hadOld_ = old != nullptr;
    if (hadOld_) old_ = old;
    if (value != nullptr)
      setenv(name, value, 1);
    else
      unsetenv(name);
  }
  ~ScopedSetting() {
    if (hadOld_)
      setenv(name_.c_str(), old_.c_str(), 1);
    else
      unsetenv(name_.c_str());
  }
  ScopedSetting(const ScopedSetting&) = delete;
  ScopedSetting& operator=(const ScopedSetting&) = delete;

 private:
  std::string name_;
  std::string old_;
  bool hadOld_ = false;
};

inline int NoProgress(void*, double, double, double, double) { return 0; }

class ServiceFixture {
 public:
  // Starts the service; a test that cannot start it fails at once.
  explicit ServiceFixture(LocalServiceOptions options = {}) {
    if (options.dataFolder.empty()) options.dataFolder = folder.File("service");
    if (options.tokens.empty()) options.tokens = {kTestToken};
    if (options.signingSecret.empty()) options.signingSecret = kTestSecret;
    service = std::make_unique<LocalService>(options);
    std::string error;
    started = service->Start(&error);
    EXPECT_TRUE(started) << error;
  }

  std::string Url(const std::string& path) const { return service->BaseAddress() + path; }

  std::vector<std::string> LogLines() const {
    std::vector<std::string> lines;
    std::ifstream in(service->RequestLogPath());
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }

  // "METHOD /path" of each request so far, in order. Storage addresses carry a fresh file id, so
  // they read "/storage/": the folder tells the kind of request.
  std::vector<std::string> RequestKinds() const {
    std::vector<std::string> kinds;
    for (const std::string& line : LogLines()) {
      Json::Value entry = ParseJson(line);
      std::string path = entry["path"].asString();
      if (path.rfind("/storage/", 0) == 0) path = "/storage/";
      kinds.push_back(entry["method"].asString() + " " + path);
    }
    return kinds;
  }

  Json::Value LastLogEntry() const {
    std::vector<std::string> lines = LogLines();
    return lines.empty() ? Json::Value() : ParseJson(lines.back());
  }

  // POSTs the request as the plug-in does; the answer parsed (null when it is no JSON).
  Json::Value PostJson(const std::string& path, const Json::Value& request) const {
    std::string answer;
    HttpPostJson(Url(path).c_str(), &answer, CompactJsonText(request));
    return ParseJson(answer);
  }

  // Trades the test token for a storage slot through the token exchange; the whole answer.
  Json::Value StorageSlot(const std::string& fileName = "scene.max.m3d") const {
    Json::Value request(Json::objectValue);
    request["fileName"] = fileName;
    request["fileContentType"] = "multipart";
    request["uploadToken"] = kTestToken;
    request["fileSize"] = 0;
    return PostJson("/api/upload/token", request);
  }

  std::string SignedAddress() const { return StorageSlot()["signedUrl"].asString(); }

  TestFolder folder;
  std::unique_ptr<LocalService> service;
  bool started = false;
};

// PUTs the file to a storage address with the scene package's content type; HttpPutFile's result.
inline int32_t PutToStorage(const std::string& address, const std::string& file) {
  return HttpPutFile(address.c_str(), file.c_str(), {"Content-Type: multipart"}, nullptr, NoProgress);
}

inline std::string WriteTestFile(const TestFolder& folder, const std::string& name, const std::string& bytes) {
  std::ofstream(folder.File(name), std::ios::binary) << bytes;
  return folder.File(name);
}

// Bytes that differ from position to position, so a shifted or truncated copy shows.
inline std::string PatternBytes(size_t size) {
  std::string bytes(size, '\0');
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 131 + i / 251) & 0xff);
  return bytes;
}
