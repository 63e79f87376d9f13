// The local service itself: signed storage, the token exchange, the asset endpoints and a request
// log without secrets.
#include "app/local_service/local_service.h"

#include <gtest/gtest.h>

#include <cstring>
#include <ctime>
#include <mutex>

#include "app/local_service/request_record.h"
#include "app/local_service/storage_signature.h"
#include "tests/service_fixture.h"

namespace {

// Adding the comparison result counts 1 for each object whose slot reached SlotState::Stored.
int StoredCount(const LocalService& service) {
  int count = 0;
  for (const StoredObject& object : service.Objects()) count += object.state == SlotState::Stored;
  return count;
}

// Request body for the token exchange; only the token varies between calls, so any refusal is down
// to the token alone.
Json::Value SlotRequest(const std::string& token) {
  Json::Value request(Json::objectValue);
  request["fileName"] = "house.max.m3d";
  request["fileContentType"] = "multipart";
  request["uploadToken"] = token;
  request["fileSize"] = 10;
  return request;
}

TEST(LocalService, SignedAddressStoresTheSentBytesOnce) {
  ServiceFixture f;
  // A body of 5 MiB plus 3 bytes; the log must record the full size and the stored file must equal
  // it byte for byte.
  const std::string bytes = PatternBytes(5 * 1024 * 1024 + 3);
  const std::string file = WriteTestFile(f.folder, "archive.zip", bytes);
  const std::string address = f.SignedAddress();
  ASSERT_EQ(PutToStorage(address, file), static_cast<int32_t>(bytes.size()));
  EXPECT_EQ(f.LastLogEntry()["status"], 200);
  EXPECT_EQ(f.LastLogEntry()["bodySize"].asUInt64(), bytes.size());
  const std::vector<StoredObject> objects = f.service->Objects();
  ASSERT_EQ(objects.size(), 1u);
  EXPECT_EQ(objects[0].size, static_cast<int64_t>(bytes.size()));
  EXPECT_TRUE(ReadBytes(objects[0].path) == bytes);

  // A second PUT to the same still-valid address must be refused with 403 and leave the first
  // bytes in place, so one address stores only once.
  const std::string other = WriteTestFile(f.folder, "other.zip", "replacement");
  EXPECT_EQ(PutToStorage(address, other), -1);  // the transfer completes, the storage refuses
  EXPECT_EQ(f.LastLogEntry()["status"], 403);
  EXPECT_TRUE(ReadBytes(objects[0].path) == bytes);
}

TEST(LocalService, AlteredOrExpiredAddressesAreRefused) {
  ServiceFixture f;
  const std::string file = WriteTestFile(f.folder, "archive.zip", PatternBytes(300000));
  const Json::Value slot = f.StorageSlot();
  const std::string signedUrl = slot["signedUrl"].asString();
  const std::string path = "/storage/" + slot["fileId"].asString();
  const std::string otherPath = "/storage/" + f.StorageSlot()["fileId"].asString();
  // expires is read from the digits after "expires="; stoll stops at the following '&'.
  const size_t query = signedUrl.find('?');
  const int64_t expires = std::stoll(signedUrl.substr(signedUrl.find("expires=") + 8));

  // The signature ends the query, so changing the last character alters it; picking 'b' when the
  // character is already 'a' guarantees that it changes.
  std::string flipped = signedUrl;
  flipped.back() = flipped.back() == 'a' ? 'b' : 'a';
  const std::string refused[] = {
      flipped,                                                      // signature altered
      f.Url(otherPath) + signedUrl.substr(query),                   // another slot's path
      f.Url(path) + "?expires=" + std::to_string(expires + 3600) +  // later expiry
          signedUrl.substr(signedUrl.find("&signature")),
      f.Url(path) + SignedStorageQuery(kTestSecret, "PUT", path, std::time(nullptr) - 1),  // expired
      f.Url(path) + SignedStorageQuery("another secret", "PUT", path, expires),            // wrong key
      f.Url(path) + SignedStorageQuery(kTestSecret, "GET", path, expires),                 // signed for another method
      f.Url(path),                                                                         // unsigned
  };
  // Each altered address must be refused with 403, and no bytes may be stored.
  for (const std::string& address : refused) {
    EXPECT_EQ(PutToStorage(address, file), -1) << address;
    EXPECT_EQ(f.LastLogEntry()["status"], 403) << address;
  }
  EXPECT_EQ(StoredCount(*f.service), 0);
  // The same path, signed correctly with the original expiry, is still accepted, so the refused
  // attempts did not use up the slot.
  EXPECT_EQ(PutToStorage(f.Url(path) + SignedStorageQuery(kTestSecret, "PUT", path, expires), file), 300000);
  EXPECT_EQ(StoredCount(*f.service), 1);  // the slot itself was still good
}

TEST(LocalService, TokenExchangeAnswersOnlyKnownTokens) {
  ServiceFixture f;
  const Json::Value granted = f.PostJson("/api/upload/token", SlotRequest(kTestToken));
  EXPECT_TRUE(granted["fileId"].isString());
  // rfind at position 0 tests that signedUrl begins with this slot's storage address followed by
  // '?'.
  EXPECT_EQ(granted["signedUrl"].asString().rfind(f.Url("/storage/" + granted["fileId"].asString()) + "?", 0), 0u);

  // An empty token and tokens other than kTestToken must each get an object with an error member
  // and no signedUrl.
  for (const char* token : {"", "test-token", "unknown"}) {
    const Json::Value refused = f.PostJson("/api/upload/token", SlotRequest(token));
    EXPECT_TRUE(refused.isObject()) << token;
    EXPECT_TRUE(refused.isMember("error")) << token;
    EXPECT_FALSE(refused.isMember("signedUrl")) << token;
  }
  std::string answer;
  // A body that is not JSON must not yield a signed address either.
  HttpPostJson(f.Url("/api/upload/token").c_str(), &answer, "not json");
  EXPECT_FALSE(ParseJson(answer).isMember("signedUrl"));
}

TEST(LocalService, NotificationConfirmsAStoredUpload) {
  ServiceFixture f;
  const Json::Value slot = f.StorageSlot();
  Json::Value notice(Json::objectValue);
  notice["fileId"] = slot["fileId"];
  notice["fileSpace"] = 4;
  notice["fileContentType"] = "multipart";
  notice["uploadToken"] = kTestToken;
  EXPECT_TRUE(f.PostJson("/api/upload/success", notice).isMember("error"));  // nothing stored yet

  ASSERT_EQ(PutToStorage(slot["signedUrl"].asString(), WriteTestFile(f.folder, "a.zip", "data")), 4);
  // Once four bytes are stored, the same notice is accepted and the object is marked confirmed.
  EXPECT_EQ(f.PostJson("/api/upload/success", notice)["status"], "ok");
  EXPECT_TRUE(f.service->Objects()[0].confirmed);
}

TEST(LocalService, AssetNamesOnlyFilesItStored) {
  ServiceFixture f;
  // Each file goes through the asset slot, the storage PUT and the confirmation; ids keeps their
  // file ids in order.
  std::vector<std::string> ids;
  for (const char* name : {"panorama.json", "thumb.png"}) {
    Json::Value request(Json::objectValue);
    request["fileName"] = name;
    request["fileContentType"] = "image/png";
    request["uploadToken"] = kTestToken;
    const Json::Value slot = f.PostJson("/api/asset/file", request);
    ASSERT_EQ(PutToStorage(slot["signedUrl"].asString(), WriteTestFile(f.folder, name, name)),
              int32_t(std::strlen(name)));
    Json::Value confirmation(Json::objectValue);
    confirmation["fileId"] = slot["fileId"];
    confirmation["uploadToken"] = kTestToken;
    EXPECT_EQ(f.PostJson("/api/asset/file/success", confirmation)["status"], "ok");
    ids.push_back(slot["fileId"].asString());
  }
  const std::string sceneFile = f.StorageSlot()["fileId"].asString();  // a slot, but never stored

  Json::Value asset(Json::objectValue);
  asset["type"] = "360image";
  asset["name"] = "house.max";
  asset["uploadToken"] = kTestToken;
  // An asset that lists an unknown id, or a slot that was granted but never stored, is refused as
  // a whole, even though the stranger sits between two good ids.
  for (const std::string& stranger : {std::string("0123"), sceneFile}) {
    asset["fileIds"] = Json::Value(Json::arrayValue);
    for (const std::string& id : {ids[0], stranger, ids[1]}) asset["fileIds"].append(id);
    EXPECT_TRUE(f.PostJson("/api/asset/add", asset).isMember("error")) << stranger;
  }
  asset["fileIds"] = Json::Value(Json::arrayValue);
  for (const std::string& id : ids) asset["fileIds"].append(id);
  // The accepted asset keeps the ids in the order given, and its record on disk leaves out the
  // upload token.
  const Json::Value added = f.PostJson("/api/asset/add", asset);
  ASSERT_TRUE(added["assetId"].isString());
  ASSERT_EQ(f.service->Assets().size(), 1u);
  EXPECT_EQ(f.service->Assets()[0].fileIds, ids);
  const Json::Value record =
      ParseJson(ReadBytes(f.service->DataFolder() + "/assets/" + added["assetId"].asString() + ".json"));
  EXPECT_EQ(record["type"], "360image");
  EXPECT_FALSE(record.isMember("uploadToken"));
}

TEST(LocalService, TokensNeverReachTheLogOrItsOutput) {
  std::vector<std::string> output;
  std::mutex outputMutex;
  LocalServiceOptions options;
  // The callback appends under a mutex, and the test reads output under the same lock.
  options.onRequest = [&](const std::string& line) {
    std::lock_guard<std::mutex> lock(outputMutex);
    output.push_back(line);
  };
  ServiceFixture f(options);
  const std::string address = f.SignedAddress();
  // The upload sends the token and two credential headers; none of them may reach the log lines,
  // the callback output or the stored headers file.
  const std::vector<std::string> lines = {std::string("X-Upload-Token: ") + kTestToken,
                                          "Authorization: Bearer private-credential", "Cookie: session=private-cookie"};
  ASSERT_EQ(HttpPutFile(address.c_str(), WriteTestFile(f.folder, "a.zip", "data").c_str(), lines, nullptr, NoProgress),
            4);
  std::string response;
  // The token also appears in this request's path, which the log must redact.
  HttpGet(f.Url(std::string("/info/") + kTestToken).c_str(), &response);

  const std::vector<std::string> logLines = f.LogLines();
  // The log and the callback output must hold the same three lines in the same order.
  ASSERT_EQ(logLines.size(), 3u);
  {
    std::lock_guard<std::mutex> lock(outputMutex);
    EXPECT_EQ(output, logLines);
  }
  const std::string stored = ReadBytes(f.service->Objects()[0].path + ".headers.json");
  for (const std::string& text : {logLines[0], logLines[1], logLines[2], stored}) {
    // "signature=" is barred as well, so the signed query string never appears in these texts.
    for (const char* secret : {kTestToken, "private-credential", "private-cookie", "signature="}) {
      EXPECT_EQ(text.find(secret), std::string::npos) << secret << " in " << text;
    }
  }
  // The token in the path is replaced rather than dropped, so the logged path keeps its shape.
  EXPECT_EQ(ParseJson(logLines[2])["path"], "/info/[redacted]");
}

TEST(LocalService, FaultsApplyByExactPathOrFolderPrefix) {
  ServiceFixture f;
  // A fault on "/api/" applies to every path under that folder; one on a file path applies only to
  // that exact path, so 3dsmax_dev.json is served without delay.
  f.service->SetFault("/api/", AnswerFault(502, "text/html", "<html>Bad Gateway</html>"));
  f.service->SetFault("/info/3dsmax.json", DelayFault(20));
  std::string answer;
  HttpPostJson(f.Url("/api/upload/token").c_str(), &answer, "{}");
  EXPECT_EQ(answer, "<html>Bad Gateway</html>");
  EXPECT_EQ(f.LastLogEntry()["status"], 502);
  std::string document;
  HttpGet(f.Url("/info/3dsmax.json").c_str(), &document);  // delayed, then served as usual
  EXPECT_EQ(ParseJson(document)["version"], "0.5.5");
  std::string other;
  HttpGet(f.Url("/info/3dsmax_dev.json").c_str(), &other);
  EXPECT_EQ(ParseJson(other)["version"], "0.5.5");

  // After ClearFaults the token exchange answers normally again.
  f.service->ClearFaults();
  EXPECT_TRUE(f.StorageSlot().isMember("signedUrl"));
}

TEST(RequestHead, KeepsOrderDuplicatesAndTheTargetWithoutQuery) {
  // Headers keep their order, duplicates and name case, values lose surrounding spaces, and the
  // path drops its query.
  RequestHead head;
  ASSERT_TRUE(
      ParseRequestHead("PUT /storage/ab?expires=1&signature=2 HTTP/1.1\r\n"
                       "Host: 127.0.0.1\r\nx-b:  two \r\nX-A: one\r\nx-b: again\r\n\r\n",
                       &head));
  EXPECT_EQ(head.method, "PUT");
  EXPECT_EQ(head.path, "/storage/ab");
  const std::vector<HeaderLine> expected = {{"Host", "127.0.0.1"}, {"x-b", "two"}, {"X-A", "one"}, {"x-b", "again"}};
  EXPECT_EQ(head.headers, expected);
  // Empty input, and a head with no request line, are both refused.
  EXPECT_FALSE(ParseRequestHead("", &head));
  EXPECT_FALSE(ParseRequestHead("\r\n\r\n", &head));
}

}  // namespace
