// Panoramas of the example room rendered and published to the local service, end to end, and
// every way the publishing can end.
#include <gtest/gtest.h>

#include <functional>

#include "app/scene_file/scene_file.h"
#include "base/text.h"
#include "client/panorama_upload.h"
#include "core/orvane_core.h"
#include "core/panorama/panorama_document.h"
#include "core/panorama/panorama_exporter.h"
#include "host/render/render.h"
#include "sdk/bitmap.h"
#include "sdk/host.h"
#include "sdk/message_box.h"
#include "tests/service_fixture.h"

namespace {

// Each test builds a fresh fixture: a local service, an info-server setting aimed at it, a host
// with the example room loaded, and a core. Members initialize in declaration order. `service`
// must come before `infoServer`, which reads its base address.
struct PanoramaFixture {
  ServiceFixture service;
  // Aims ORVANE_INFO_SERVER at this fixture's local service for as long as the fixture lives, so
  // publishing fetches its info document there.
  ScopedSetting infoServer{"ORVANE_INFO_SERVER", service.service->BaseAddress().c_str()};
  Interface host;
  OrvaneCore core{false};
  // A copy of the PNG output settings taken before any render. The destructor writes it back, so
  // settings a render changes do not carry into the next test.
  PngOutputSettings savedPngio = ThePngIo();

  PanoramaFixture() {
    // The host is installed before the scene file is read and before any render. The destructor
    // uninstalls it after the PNG settings are restored.
    SetCOREInterface(&host);
    host.quickRender = QuickRender;
    // Message boxes left by earlier tests are dropped, so OnlyMessage counts only this test's.
    ClearShownMessageBoxes();
    std::string error;
    EXPECT_TRUE(ReadSceneFile(ORVANE_SOURCE_DIR "/examples/room.scene.json", host, &error)) << error;
  }
  ~PanoramaFixture() {
    ThePngIo() = savedPngio;
    SetCOREInterface(nullptr);
  }

  // Renders the panorama, then publishes it with the given token. The boxes the render showed are
  // cleared in between, so OnlyMessage sees the publish's box alone. The last argument false
  // selects the ordinary info document; DevelopModeReadsTheDevelopmentDocument passes true.
  void RenderAndPublish(const std::wstring& token = Utf8ToWide(kTestToken),
                        const std::wstring& camera = L"Door Camera") {
    // In a void helper, ASSERT_TRUE returns from the helper only. A failed render skips
    // publishing, and the caller's checks still run.
    ASSERT_TRUE(core.RenderPanoramaAndTell(16, 6.5f, camera));
    ClearShownMessageBoxes();
    core.PublishPanoramaAndTell(token, L"room.scene.json", camera, false);
  }

  // The kinds of requests the service received, in arrival order, for comparison with Sequence.
  std::vector<std::string> Requests() const { return service.RequestKinds(); }

  // Expects exactly one box, shown without an owner, and returns "caption: text", e.g. "OK: Upload
  // succeed!". With no box it returns "(none)", so the caller's comparison fails with a readable
  // value.
  std::wstring OnlyMessage() const {
    const auto& boxes = ShownMessageBoxes();
    EXPECT_EQ(boxes.size(), 1u);
    if (boxes.empty()) return L"(none)";
    EXPECT_EQ(boxes[0].owner, nullptr);
    return boxes[0].caption + L": " + boxes[0].text;
  }
};

// The requests of a run that stops after `files` whole files and then `extra` of the next one's.
std::vector<std::string> Sequence(int files, const std::vector<std::string>& extra, bool asset) {
  // Every run starts by fetching the info document. Sequence(14, {}, true) gives 1 + 14 * 3 + 1 =
  // 44 entries, the count the develop-mode test expects. Sequence(1, {}, false) gives 4 entries.
  std::vector<std::string> requests = {"GET /info/3dsmax.json"};
  for (int i = 0; i < files; ++i) {
    // A whole file costs three requests in this order: a slot is asked for, the bytes are PUT to
    // storage, and the upload is confirmed.
    requests.insert(requests.end(), {"POST /api/asset/file", "PUT /storage/", "POST /api/asset/file/success"});
  }
  requests.insert(requests.end(), extra.begin(), extra.end());
  // The asset is added once, after the last file.
  if (asset) requests.push_back("POST /api/asset/add");
  return requests;
}

TEST(PanoramaUpload, PublishesTheFourteenFilesAsOneAsset) {
  PanoramaFixture f;
  f.RenderAndPublish();
  EXPECT_EQ(f.OnlyMessage(), L"OK: Upload succeed!");
  EXPECT_EQ(f.Requests(), Sequence(14, {}, true));

  // Fourteen stored objects and one asset. The asset's fileIds follow the order of kPanoramaFiles,
  // the order the files were uploaded in.
  const std::vector<StoredObject> objects = f.service.service->Objects();
  ASSERT_EQ(objects.size(), 14u);
  const std::vector<AssetRecord> assets = f.service.service->Assets();
  ASSERT_EQ(assets.size(), 1u);
  EXPECT_EQ(assets[0].type, "360image");
  EXPECT_EQ(assets[0].name, "room.scene.json");
  ASSERT_EQ(assets[0].fileIds.size(), 14u);
  for (int i = 0; i < kPanoramaFileCount; ++i) {
    const std::string name = kPanoramaFiles[i];
    SCOPED_TRACE(name);
    const StoredObject* object = nullptr;
    for (const StoredObject& o : objects) {
      // Scans every stored object for the id at position i; a later match would replace an earlier
      // one.
      if (o.fileId == assets[0].fileIds[static_cast<size_t>(i)]) object = &o;
    }
    ASSERT_NE(object, nullptr) << "the asset lists the files in upload order";
    EXPECT_EQ(object->fileName, name);
    // panorama.json is stored as "text/html"; every image as "image/png".
    EXPECT_EQ(object->contentType, name == "panorama.json" ? "text/html" : "image/png");
    EXPECT_TRUE(object->confirmed);
    // The local copy comes from the render's output folder and must be non-empty. The stored bytes
    // are compared with it exactly.
    const std::string local = ReadBytes(f.service.folder.File(name));
    ASSERT_FALSE(local.empty());
    EXPECT_EQ(ReadBytes(object->path), local) << "stored byte for byte";
    // The headers are stored beside the object as [name, value] pairs. Only three names are kept,
    // and they must appear in exactly this order.
    Json::Value headers = ParseJson(ReadBytes(object->path + ".headers.json"));
    std::vector<std::string> ours;
    for (const Json::Value& header : headers) {
      const std::string header0 = header[0].asString();
      if (header0 == "Content-Type" || header0 == "Access-Control-Allow-Origin" || header0 == "x-amz-acl") {
        ours.push_back(header0 + ": " + header[1].asString());
      }
    }
    EXPECT_EQ(ours, (std::vector<std::string>{"Content-Type: " + object->contentType, "Access-Control-Allow-Origin: *",
                                              "x-amz-acl: public-read"}));
  }
}

// A camera's name is data from the scene file: quotes, backslashes and a wildcard neither break
// the render script's call line nor the published description.
TEST(PanoramaUpload, ACameraNamedWithQuotesAndBackslashesIsPublished) {
  PanoramaFixture f;
  const std::wstring name = L"Door \"Cam\" \\ 'x' * \u00e9";
  INode* camera = nullptr;
  for (auto& node : f.host.nodes) {
    // Finds the example room's camera by its name in the scene file. The rename below happens
    // before rendering, so the render and the publish both see the new name.
    if (node->name == L"Door Camera") camera = node.get();
  }
  ASSERT_NE(camera, nullptr);
  camera->name = name;
  f.RenderAndPublish(Utf8ToWide(kTestToken), name);
  EXPECT_EQ(f.OnlyMessage(), L"OK: Upload succeed!");
  EXPECT_EQ(f.Requests(), Sequence(14, {}, true));
  // The description is read from the local folder, not from storage. Its camera name must come
  // back as the same UTF-8 text.
  const Json::Value description = ParseJson(ReadBytes(f.service.folder.File("panorama.json")));
  EXPECT_EQ(description["camera"]["name"].asString(), WideToUtf8(name));
}

TEST(PanoramaUpload, DevelopModeReadsTheDevelopmentDocument) {
  PanoramaFixture f;
  ASSERT_TRUE(f.core.RenderPanoramaAndTell(16, 6.5f, L"Door Camera"));
  // Develop mode is the last argument, true. The run is otherwise the full 44 requests; only the
  // first one names the development document.
  f.core.PublishPanoramaAndTell(Utf8ToWide(kTestToken), L"room.scene.json", L"Door Camera", true);
  EXPECT_EQ(f.OnlyMessage(), L"OK: Upload succeed!");
  const std::vector<std::string> requests = f.Requests();
  ASSERT_EQ(requests.size(), 44u);
  EXPECT_EQ(requests[0], "GET /info/3dsmax_dev.json");
}

TEST(PanoramaUpload, EachFailureEndsInItsOwnMessage) {
  // Builds an arranger that makes the service give a canned answer on one path.
  auto fault = [](const char* path, ServiceFault f) { return [=](LocalService& s) { s.SetFault(path, f); }; };
  // A well-formed info document whose upload URL is chosen by the case. The other two URLs point
  // at port 9 on the loopback address.
  auto document = [](const std::string& upload) {
    Json::Value d;
    d["version"] = "0.5.5";
    d["assetFileUploadUrl"] = upload;
    d["assetFileUploadSuccessUrl"] = "http://127.0.0.1:9/success";
    d["assetFileBlobAdd"] = "http://127.0.0.1:9/add";
    return CompactJsonText(d);
  };
  // Each case sets up the service, publishes with its token, and expects one message and the
  // requests made up to the stop. For example, a 403 from storage stops after the slot and the
  // PUT. A failed confirmation stops after the first file's three requests. A refused asset still
  // makes all 44 requests, under the caption "YES".
  const struct {
    const char* label;
    std::function<void(LocalService&)> arrange;
    std::wstring token;
    const wchar_t* message;
    std::vector<std::string> requests;
  } cases[] = {
      {"document is an HTML page", fault("/info/3dsmax.json", AnswerFault(200, "text/html", "<html>down</html>")),
       Utf8ToWide(kTestToken), L"Error: Can't initialize uploading protocol!", Sequence(0, {}, false)},
      {"newer version", [](LocalService& s) { s.SetVersion("0.5.6"); }, Utf8ToWide(kTestToken),
       L"Warning: A new version found! Please upgrade before export!", Sequence(0, {}, false)},
      {"unknown token", [](LocalService&) {}, L"not-a-token", L"Error: Can't connect to server or wrong upload token!",
       Sequence(0, {"POST /api/asset/file"}, false)},
      {"empty token", [](LocalService&) {}, L"", L"Error: Can't connect to server or wrong upload token!",
       Sequence(0, {"POST /api/asset/file"}, false)},
      {"null file id",
       fault("/api/asset/file", AnswerFault(200, "application/json", "{\"fileId\":null,\"signedUrl\":\"x\"}")),
       Utf8ToWide(kTestToken), L"Error: Can't connect to server or wrong upload token!",
       Sequence(0, {"POST /api/asset/file"}, false)},
      {"storage refuses with 403", fault("/storage/", AnswerFault(403, "application/xml", "<Error/>")),
       Utf8ToWide(kTestToken), L"Error: Can't upload to server!",
       Sequence(0, {"POST /api/asset/file", "PUT /storage/"}, false)},
      {"confirmation not JSON", fault("/api/asset/file/success", AnswerFault(200, "text/html", "<p>ok</p>")),
       Utf8ToWide(kTestToken), L"Error: Can't get status from upload server!", Sequence(1, {}, false)},
      {"confirmation refused: the file is not in the store",
       fault("/api/asset/file/success", AnswerFault(404, "application/json", "{\"error\": \"no such object\"}")),
       Utf8ToWide(kTestToken), L"Error: Can't get status from upload server!", Sequence(1, {}, false)},
      {"asset answer not JSON", fault("/api/asset/add", AnswerFault(500, "text/html", "<p>no</p>")),
       Utf8ToWide(kTestToken), L"YES: Can't add asset to project!", Sequence(14, {}, true)},
      {"asset refused", fault("/api/asset/add", AnswerFault(400, "application/json", "{\"error\": \"unconfirmed\"}")),
       Utf8ToWide(kTestToken), L"YES: Can't add asset to project!", Sequence(14, {}, true)},
      {"token for plain HTTP elsewhere",
       fault("/info/3dsmax.json", AnswerFault(200, "application/json", document("http://upload.orvane.example/f"))),
       Utf8ToWide(kTestToken), L"Error: Can't connect to server or wrong upload token!", Sequence(0, {}, false)},
  };
  // A fresh fixture per case keeps one case's faults and stored objects out of the next.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    PanoramaFixture f;
    c.arrange(*f.service.service);
    f.RenderAndPublish(c.token);
    EXPECT_EQ(f.OnlyMessage(), c.message);
    EXPECT_EQ(f.Requests(), c.requests);
  }
}

// The exact text has sorted keys, three-space indentation and ".0" on whole coordinates. It has 16
// top-level keys: camera, twelve faces, sourcefile, thumbnail and version.
TEST(PanoramaDocument, LaysOutTheFacesTheCameraAndTheSource) {
  const std::string text = PanoramaDocumentText(L"Camera001", {100, -250.5f, 160}, "0.5.5", L"House.max");
  EXPECT_EQ(text,
            "{\n"
            "   \"camera\" : {\n"
            "      \"name\" : \"Camera001\",\n"
            "      \"position\" : [ 100.0, -250.5, 160.0 ],\n"
            "      \"type\" : \"rotation\"\n"
            "   },\n"
            "   \"left-negx\" : \"panorama_left_negx.png\",\n"
            "   \"left-negy\" : \"panorama_left_negy.png\",\n"
            "   \"left-negz\" : \"panorama_left_negz.png\",\n"
            "   \"left-posx\" : \"panorama_left_posx.png\",\n"
            "   \"left-posy\" : \"panorama_left_posy.png\",\n"
            "   \"left-posz\" : \"panorama_left_posz.png\",\n"
            "   \"right-negx\" : \"panorama_right_negx.png\",\n"
            "   \"right-negy\" : \"panorama_right_negy.png\",\n"
            "   \"right-negz\" : \"panorama_right_negz.png\",\n"
            "   \"right-posx\" : \"panorama_right_posx.png\",\n"
            "   \"right-posy\" : \"panorama_right_posy.png\",\n"
            "   \"right-posz\" : \"panorama_right_posz.png\",\n"
            "   \"sourcefile\" : \"House.max\",\n"
            "   \"thumbnail\" : \"panorama_thumbnail.png\",\n"
            "   \"version\" : \"0.5.5\"\n"
            "}\n");
  // The wide é comes back as its two UTF-8 bytes, and the quotes parse back unchanged. An empty
  // source name still yields all 16 keys.
  const Json::Value parsed = ParseJson(PanoramaDocumentText(L"Kamera \"\xe9\"", {0, 0, 0}, "0.5.5", L""));
  EXPECT_EQ(parsed["camera"]["name"].asString(), "Kamera \"\xc3\xa9\"");
  EXPECT_EQ(parsed.size(), 16u);
}

// The document is stored as "text/html": names that are markup come back as themselves, yet no
// '<', '>' or '&' stands in the text a browser would read.
TEST(PanoramaDocument, MarkupInNamesIsInertAndParsesBackToItself) {
  const std::wstring camera = L"<script>alert(document.domain)</script> & <b>";
  const std::wstring scene = L"R&D <draft>.max";
  const std::string text = PanoramaDocumentText(camera, {1, 2, 3}, "0.5.5", scene);
  EXPECT_EQ(text.find_first_of("<>&"), std::string::npos) << text;
  EXPECT_NE(text.find("\"name\" : \"\\u003cscript\\u003ealert(document.domain)\\u003c/script\\u003e \\u0026 "),
            std::string::npos)
      << text;
  const Json::Value parsed = ParseJson(text);
  EXPECT_EQ(parsed["camera"]["name"].asString(), WideToUtf8(camera));
  EXPECT_EQ(parsed["sourcefile"].asString(), WideToUtf8(scene));
}

// With no rotation the viewpoint is the negated translation row. (-100, 250.5, -160) gives (100,
// -250.5, 160), the position the document test writes.
TEST(PanoramaDocument, ViewpointIsTheInverseOfTheViewTransformation) {
  Matrix3 worldToView;
  worldToView.rows[3] = {-100, 250.5f, -160};  // no rotation: the viewpoint is the negated offset
  const Point3 p = ViewpointOf(worldToView);
  EXPECT_FLOAT_EQ(p.x, 100);
  EXPECT_FLOAT_EQ(p.y, -250.5f);
  EXPECT_FLOAT_EQ(p.z, 160);
}

// The bodies are compact JSON with keys in alphabetical order and a trailing newline. An empty
// token is still written, as "".
TEST(PanoramaUpload, RequestBodiesAreCompact) {
  EXPECT_EQ(FileSlotBody("panorama.json", "text/html", "t"),
            "{\"fileContentType\":\"text/html\",\"fileName\":\"panorama.json\",\"uploadToken\":\"t\"}\n");
  EXPECT_EQ(FileConfirmationBody("f-1", ""), "{\"fileId\":\"f-1\",\"uploadToken\":\"\"}\n");
  EXPECT_EQ(AssetBody({"a", "b"}, "room", "t"),
            "{\"fileIds\":[\"a\",\"b\"],\"name\":\"room\",\"type\":\"360image\",\"uploadToken\":\"t\"}\n");
}

}  // namespace
