// The service information document: where it is fetched, how leniently it parses, how its
// members are read, and the version rule.
#include "client/service_info.h"
#include "client/address_rule.h"

#include <gtest/gtest.h>

#include "tests/service_fixture.h"

namespace {

// A local service that the information document is fetched from.
struct InfoServer {
  // The fixture is declared first so its service exists when the setting below reads its address,
  // and the setting is destroyed first, restoring the variable before the service goes away.
  ServiceFixture fixture;
  ScopedSetting setting{"ORVANE_INFO_SERVER", fixture.service->BaseAddress().c_str()};
};

TEST(ServiceInfo, InfoServerComesFromTheSettingElseProduction) {
  {
    ScopedSetting unset("ORVANE_INFO_SERVER", nullptr);
    EXPECT_EQ(InfoServerAddress(), kProductionInfoServer);
  }
  {
    ScopedSetting empty("ORVANE_INFO_SERVER", "");
    // An empty value counts as unset, so both fall back to kProductionInfoServer.
    EXPECT_EQ(InfoServerAddress(), kProductionInfoServer);
  }
  ScopedSetting local("ORVANE_INFO_SERVER", "http://127.0.0.1:8080/");
  // The trailing slash is dropped from the configured address.
  EXPECT_EQ(InfoServerAddress(), "http://127.0.0.1:8080");
}

TEST(ServiceInfo, DevelopFlagChoosesTheDevelopmentDocument) {
  InfoServer server;
  for (bool develop : {true, false}) {
    ServiceInfo info;
    ASSERT_TRUE(FetchServiceInfo(develop, &info));
    // The flag chooses only the document's path; the token address is expected to point back at
    // the local service in both documents.
    EXPECT_EQ(server.fixture.LastLogEntry()["path"], develop ? "/info/3dsmax_dev.json" : "/info/3dsmax.json");
    std::string tokenAddress;
    EXPECT_TRUE(ServiceInfoText(info, "tokenAccessUrl", &tokenAddress));
    EXPECT_EQ(tokenAddress, server.fixture.Url("/api/upload/token"));
  }
}

TEST(ServiceInfo, FetchedAfreshEveryTime) {
  InfoServer server;
  // The version changes between two fetches and the second must see it, so no earlier document may
  // be reused.
  for (const char* version : {"0.5.5", "0.5.6"}) {
    server.fixture.service->SetVersion(version);
    ServiceInfo info;
    std::string published;
    ASSERT_TRUE(FetchServiceInfo(false, &info));
    ASSERT_TRUE(ServiceInfoText(info, "version", &published));
    EXPECT_EQ(published, version);
  }
}

TEST(ServiceInfo, AnnouncedVersionGatesByTheByteRule) {
  InfoServer server;
  struct Case {
    const char* published;
    bool newer;
  };
  // "0.5.10" is not newer than "0.5.5" because the rule compares bytes: at index 4, '1' is below
  // '5'.
  const Case cases[] = {{"0.5.5", false}, {"0.5.10", false}, {"0.5.4", false}, {"0.5.6", true}, {"0.5.5.1", true}};
  for (const Case& c : cases) {
    server.fixture.service->SetVersion(c.published);
    ServiceInfo info;
    std::string published;
    ASSERT_TRUE(FetchServiceInfo(false, &info));
    ASSERT_TRUE(ServiceInfoText(info, "version", &published));
    EXPECT_EQ(IsNewerVersion(published, "0.5.5"), c.newer) << c.published;
  }
}

TEST(ServiceInfo, VersionRuleComparesBytesThenLength) {
  struct Case {
    std::string published;
    std::string running;
    bool newer;
  };
  const Case cases[] = {
      {"0.5.5", "0.5.5", false},
      {"0.5.10", "0.5.5", false},
      {"0.6", "0.5.5", true},
      {"0.5.5.1", "0.5.5", true},
      {"0.5", "0.5.5", false},
      {"", "0.5.5", false},
      {"0.5.5", "", true},
      {"1", "0.9.9", true},
      {"0.5.\xC3", "0.5.5", true},  // bytes compare unsigned: 0xC3 is above '5'
      {std::string("0.5.5\0", 6), "0.5.5", true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(IsNewerVersion(c.published, c.running), c.newer) << c.published << " vs " << c.running;
}

struct DocumentCase {
  const char* label;
  std::string body;
  bool parses;
  const char* version;  // the "version" text read, or null when reading it is refused
};

TEST(ServiceInfo, DocumentsAreReadLenientlyAndRefusedInOrder) {
  InfoServer server;
  const DocumentCase cases[] = {
      {"comments", "// current release\n{ \"version\" : \"0.5.5\" /* plain */ }\n", true, "0.5.5"},
      {"trailing text", "{\"version\":\"0.5.5\"} <html>", true, "0.5.5"},
      {"members nobody reads", "{\"version\":\"0.5.5\",\"news\":[1,2],\"motd\":null}", true, "0.5.5"},
      {"empty answer", "", false, nullptr},
      {"html page", "<html><body>502 Bad Gateway</body></html>", false, nullptr},
      {"truncated", "{\"version\":\"0.5", false, nullptr},
      {"nested past the parser's limit", std::string(5000, '[') + std::string(5000, ']'), false, nullptr},
      {"array root", "[\"0.5.5\"]", true, nullptr},
      {"string root", "\"0.5.5\"", true, nullptr},
      {"version missing", "{\"plugin\":\"http://127.0.0.1/p\"}", true, nullptr},
      {"version null", "{\"version\":null}", true, nullptr},
      {"version a number", "{\"version\":0.55}", true, nullptr},
      {"version an object", "{\"version\":{\"major\":0}}", true, nullptr},
  };
  for (const DocumentCase& c : cases) {
    // Each case replaces the answer for the release path with its body at status 200, so only
    // parsing decides the outcome.
    server.fixture.service->SetFault("/info/3dsmax.json", AnswerFault(200, "application/json", c.body));
    ServiceInfo info;
    // Comments and text after the root are accepted; an empty answer, HTML, a cut document and
    // nesting past the parser's limit are refused outright.
    EXPECT_EQ(FetchServiceInfo(false, &info), c.parses) << c.label;
    if (!c.parses) continue;
    // The sentinel shows that a refused read leaves the output string as it was.
    std::string version = "untouched";
    // An array or string root, or a version that is missing or not a string, still parses, but
    // reading "version" as text is refused.
    EXPECT_EQ(ServiceInfoText(info, "version", &version), c.version != nullptr) << c.label;
    EXPECT_EQ(version, c.version != nullptr ? c.version : "untouched") << c.label;
  }
}

TEST(ServiceInfo, CommentsAreKeptWithTheValue) {
  ServiceInfo info;
  ASSERT_TRUE(ParseServiceInfo("{\n  // release channel\n  \"version\" : \"0.5.5\"\n}", &info));
  // A comment before a member is expected to stay attached to that member's value as its
  // before-comment.
  EXPECT_NE(info.root["version"].getComment(Json::commentBefore).find("release channel"), std::string::npos);
}

TEST(ServiceInfo, NoAnswerIsUnavailable) {
  ServiceFixture fixture;
  fixture.service->SetFault("/info/3dsmax.json", CloseConnectionFault());
  ScopedSetting setting("ORVANE_INFO_SERVER", fixture.service->BaseAddress().c_str());
  ServiceInfo info;
  // The failed fetch writes curl's error to stderr; it is captured so the test can require that
  // message.
  testing::internal::CaptureStderr();
  EXPECT_FALSE(FetchServiceInfo(false, &info));
  EXPECT_NE(testing::internal::GetCapturedStderr().find("curl_easy_perform() failed"), std::string::npos);
}

}  // namespace

// The addresses a document names receive the token only over a verified or a local connection.
TEST(AddressRule, TokenGoesOnlyToHttpsOrLoopback) {
  struct Case {
    const char* address;
    bool allowed;
  };
  const Case cases[] = {
      {"https://api.orvane.com/api/upload/token", true},
      {"HTTPS://api.orvane.com/x", true},
      {"https://203.0.113.9:8443/x", true},
      {"http://127.0.0.1:40213/api/upload/token", true},
      {"http://127.255.3.4/x", true},
      {"http://[::1]:8080/x", true},
      {"http://api.orvane.com/api/upload/token", false},
      {"http://localhost:8080/x", false},  // a name: the lookup decides where it goes
      {"http://128.0.0.1/x", false},
      {"http://10.0.0.1/x", false},
      {"http://[::2]/x", false},
      {"http://[::ffff:127.0.0.1]/x", false},
      {"http://127.0.0.1.evil.example/x", false},
      {"http://127.0.0.1@evil.example/x", false},  // user info, then the real host
      {"ftp://127.0.0.1/x", false},
      {"file:///etc/passwd", false},
      {"127.0.0.1:8080/x", false},  // no scheme
      {"", false},
      {"not an address", false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsSecureOrLoopbackAddress(c.address), c.allowed) << c.address;
}
