// The local service in S3 mode without a real store: a store that is down, and a stand-in store
// (another local service answering fixed HEAD results) for objects that are missing, short or
// unreadable at notification time. The real round trip is ceph_storage_test.
#include <gtest/gtest.h>

#include "core/orvane_core.h"
#include "examples/example_scene.h"
#include "sdk/message_box.h"
#include "sdk/scene_builder.h"
#include "sdk/text.h"
#include "tests/service_fixture.h"

namespace {

const char kAccessKey[] = "TESTACCESSKEY";
const char kSecretKey[] = "test-secret-key-never-shown";
// No service listens here.
const char kClosedPort[] = "http://127.0.0.1:9";

LocalServiceOptions S3Options(const std::string& endpoint) {
  LocalServiceOptions options;
  options.storage = LocalServiceOptions::Storage::S3;
  options.s3.endpoint = endpoint;
  options.s3.bucket = "uploads";
  options.s3.accessKeyId = kAccessKey;
  options.s3.secretAccessKey = kSecretKey;
  return options;
}

Json::Value SlotRequest(const std::string& fileName, const std::string& contentType) {
  Json::Value request(Json::objectValue);
  request["fileName"] = fileName;
  request["fileContentType"] = contentType;
  request["uploadToken"] = kTestToken;
  return request;
}

Json::Value Confirmation(const std::string& fileId, int64_t fileSpace) {
  Json::Value request(Json::objectValue);
  request["fileId"] = fileId;
  request["fileSpace"] = static_cast<Json::Int64>(fileSpace);
  request["uploadToken"] = kTestToken;
  return request;
}

TEST(S3Service, SignsPathStyleUploadsWithThePluginsHeaders) {
  ServiceFixture store;  // stands in for the store: the bucket exists
  store.service->SetFault("/uploads", AnswerFault(200, "application/xml", ""));
  ServiceFixture f(S3Options(store.service->BaseAddress()));
  const struct {
    const char* path;
    const char* fileName;
    const char* contentType;
    std::string keyPrefix;
  } cases[] = {
      {"/api/upload/token", "room.max.m3d", "multipart", "/uploads/scenes/"},
      {"/api/asset/file", "panorama_right_posz.png", "image/png", "/uploads/assets/"},
  };
  for (const auto& c : cases) {
    const Json::Value answer = f.PostJson(c.path, SlotRequest(c.fileName, c.contentType));
    const std::string url = answer["signedUrl"].asString();
    EXPECT_EQ(url.rfind(store.service->BaseAddress() + c.keyPrefix + answer["fileId"].asString() + "/" + c.fileName +
                            "?X-Amz-Algorithm=AWS4-HMAC-SHA256&X-Amz-Credential=" + kAccessKey + "%2F",
                        0),
              0u)
        << url;
    EXPECT_NE(url.find("&X-Amz-Expires=900&X-Amz-SignedHeaders=content-type%3Bhost%3Bx-amz-acl&X-Amz-Signature="),
              std::string::npos)
        << url;
    EXPECT_EQ(url.find(kSecretKey), std::string::npos);
  }
  // Two slots for the same name are two objects.
  EXPECT_NE(f.PostJson("/api/upload/token", SlotRequest("a.zip", "multipart"))["signedUrl"],
            f.PostJson("/api/upload/token", SlotRequest("a.zip", "multipart"))["signedUrl"]);
  EXPECT_EQ(ReadBytes(f.service->RequestLogPath()).find(kSecretKey), std::string::npos);
}

// A store that cannot be reached: the token exchange and the file slot answer an error instead of
// an address that would fail only after the whole upload, and the plug-in tells the user.
TEST(S3Service, StoreDownRefusesSlotsAndThePluginSaysSo) {
  ServiceFixture f(S3Options(kClosedPort));
  ASSERT_TRUE(f.started);
  for (const char* path : {"/api/upload/token", "/api/asset/file"}) {
    const Json::Value answer = f.PostJson(path, SlotRequest("room.zip", "multipart"));
    EXPECT_EQ(answer["error"], "The storage is not available.") << path;
    EXPECT_FALSE(answer.isMember("signedUrl")) << path;
  }
  EXPECT_EQ(f.LastLogEntry()["status"], 503);

  ScopedSetting infoServer("ORVANE_INFO_SERVER", f.service->BaseAddress().c_str());
  Interface host;
  SetCOREInterface(&host);
  ClearShownMessageBoxes();
  BuildExampleScene(host);
  {
    OrvaneCore core(false);
    core.sceneExporter.ExportScene(Utf8ToWide(kTestToken), L"Example Studio.m3d", false);
  }
  SetCOREInterface(nullptr);
  const auto& boxes = ShownMessageBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].caption + L": " + boxes[0].text, L"Error: Can't connect to upload server!");
  EXPECT_TRUE(f.service->Objects().empty());
}

// What the store says at notification time decides: the object must be there, and for the scene
// be of the announced size; a store that answers anything else is not taken for "missing".
TEST(S3Service, NotificationBelievesTheStore) {
  const struct {
    const char* what;
    const char* slotPath;
    const char* confirmPath;
    ServiceFault head;  // the stand-in store's answer to the HEAD of the object
    int64_t fileSpace;
    const char* error;  // nullptr: confirmed
  } cases[] = {
      {"scene stored whole", "/api/upload/token", "/api/upload/success",
       AnswerFault(200, "application/octet-stream", "0123456789"), 10, nullptr},
      {"scene missing", "/api/upload/token", "/api/upload/success", AnswerFault(404, "application/xml", "<Error/>"), 10,
       "No such stored file."},
      {"scene short", "/api/upload/token", "/api/upload/success", AnswerFault(200, "application/octet-stream", "01234"),
       10, "fileSpace does not match the stored size."},
      {"scene longer", "/api/upload/token", "/api/upload/success",
       AnswerFault(200, "application/octet-stream", "0123456789ab"), 10, "fileSpace does not match the stored size."},
      {"store refuses", "/api/upload/token", "/api/upload/success", AnswerFault(403, "application/xml", "<Error/>"), 10,
       "The storage is not available."},
      {"store fails", "/api/upload/token", "/api/upload/success", AnswerFault(500, "text/html", "oops"), 10,
       "The storage is not available."},
      {"store hangs up", "/api/upload/token", "/api/upload/success", CloseConnectionFault(), 10,
       "The storage is not available."},
      {"panorama file stored", "/api/asset/file", "/api/asset/file/success", AnswerFault(200, "image/png", "png"), 0,
       nullptr},
      {"panorama file missing", "/api/asset/file", "/api/asset/file/success",
       AnswerFault(404, "application/xml", "<Error/>"), 0, "No such stored file."},
  };
  for (const auto& c : cases) {
    ServiceFixture store;
    store.service->SetFault("/uploads", AnswerFault(200, "application/xml", ""));
    store.service->SetFault("/uploads/", c.head);
    ServiceFixture f(S3Options(store.service->BaseAddress()));
    const std::string fileId = f.PostJson(c.slotPath, SlotRequest("x.bin", "multipart"))["fileId"].asString();
    ASSERT_FALSE(fileId.empty()) << c.what;
    const Json::Value answer = f.PostJson(c.confirmPath, Confirmation(fileId, c.fileSpace));
    if (c.error == nullptr) {
      EXPECT_EQ(answer["status"], "ok") << c.what;
    } else {
      EXPECT_EQ(answer["error"], c.error) << c.what;
    }
    // The store was asked about this upload's own key.
    EXPECT_NE(store.LastLogEntry()["path"].asString().find("/uploads/"), std::string::npos) << c.what;
    EXPECT_EQ(store.LastLogEntry()["method"], "HEAD") << c.what;
  }
}

// Someone else's file id, or an unknown token, is answered without asking the store.
TEST(S3Service, OnlyTheOwnersUploadIsLookedUp) {
  ServiceFixture store;
  store.service->SetFault("/uploads", AnswerFault(200, "application/xml", ""));
  store.service->SetFault("/uploads/", AnswerFault(200, "application/octet-stream", "0123456789"));
  LocalServiceOptions options = S3Options(store.service->BaseAddress());
  options.tokens = {kTestToken, "other-token"};
  ServiceFixture f(options);
  const std::string fileId = f.PostJson("/api/upload/token", SlotRequest("x.bin", "multipart"))["fileId"].asString();
  const size_t storeRequests = store.LogLines().size();
  Json::Value other = Confirmation(fileId, 10);
  other["uploadToken"] = "other-token";
  EXPECT_EQ(f.PostJson("/api/upload/success", other)["error"], "No such stored file.");
  Json::Value unknown = Confirmation(fileId, 10);
  unknown["uploadToken"] = "nobody";
  EXPECT_EQ(f.PostJson("/api/upload/success", unknown)["error"], "No such stored file.");
  Json::Value unknownSlot = SlotRequest("x.bin", "multipart");
  unknownSlot["uploadToken"] = "nobody";
  EXPECT_EQ(f.PostJson("/api/upload/token", unknownSlot)["error"], "Invalid upload token.");
  EXPECT_EQ(store.LogLines().size(), storeRequests);
}

}  // namespace
