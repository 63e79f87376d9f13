// The panorama render script: its resource bytes, the call line, and whole renders of the
// example room through the host's engine and ray tracer.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "app/scene_file/scene_file.h"
#include "base/files.h"
#include "base/text.h"
#include "core/orvane_core.h"
#include "core/panorama/render_script.h"
#include "host/render/render.h"
#include "host/scene/scene_builder.h"
#include "sdk/bitmap.h"
#include "sdk/host.h"
#include "sdk/maxscript.h"
#include "sdk/message_box.h"
#include "test_folder.h"

namespace {

std::string ReadFileBytes(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

// The resource is the source's text, UTF-16 little-endian without a mark, CR LF between lines and
// no line end after the last line, which is a comment.
TEST(RenderScriptResource, IsTheSourceInUtf16WithCrLfAndAClosingComment) {
  const std::string& bytes = RenderScriptResource();
  ASSERT_GT(bytes.size(), 4u);
  ASSERT_EQ(bytes.size() % 2, 0u);
  EXPECT_FALSE(bytes[0] == '\xFF' && bytes[1] == '\xFE') << "no byte-order mark";
  std::string ascii;  // the script is ASCII: every high byte is 0
  for (size_t i = 0; i < bytes.size(); i += 2) {
    ASSERT_EQ(bytes[i + 1], '\0') << "at " << i;
    ascii += bytes[i];
  }
  for (size_t i = 0; i < ascii.size(); ++i) {
    if (ascii[i] == '\n') {
      ASSERT_TRUE(i > 0 && ascii[i - 1] == '\r') << "bare line feed at " << i;
    }
    if (ascii[i] == '\r') {
      ASSERT_TRUE(i + 1 < ascii.size() && ascii[i + 1] == '\n') << "bare CR at " << i;
    }
  }
  EXPECT_NE(ascii.back(), '\n');
  const std::string lastLine = ascii.substr(ascii.rfind("\r\n") + 2);
  EXPECT_EQ(lastLine.substr(0, 2), "--") << lastLine;

  std::string source = ReadFileBytes(ORVANE_SOURCE_DIR "/core/panorama/render_cubemaps.ms");
  while (!source.empty() && source.back() == '\n') source.pop_back();
  std::string crlf;
  for (char c : source) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  EXPECT_EQ(ascii, crlf);
  for (const char* function :
       {"fn CheckVrayRenderer", "fn existFile", "fn RemoveLastCubemapFiles", "fn GenerateThumbnail",
        "fn SaveSubBitmapFromCubemap", "fn SplitImages", "fn RenderCubemaps"}) {
    EXPECT_NE(ascii.find(function), std::string::npos) << function;
  }
}

// Folder and camera are string literals whatever they hold; the numbers as the host prints them.
TEST(RenderCallLine, QuotesTheFolderAndTheCameraAsData) {
  const struct {
    const wchar_t* folder;
    float eye;
    int size;
    const wchar_t* camera;
    const wchar_t* line;
  } cases[] = {
      {L"C:\\Temp\\", 6.5f, 512, L"Camera001", L"\nRenderCubemaps \"C:/Temp/\" 6.500000 512 \"Camera001\""},
      {L"/tmp/x", 10, 256, L"Cam", L"\nRenderCubemaps \"/tmp/x/\" 10.000000 256 \"Cam\""},
      {L"/tmp/", 6.5f, 1024, L"say \"hi\" \\ 'q'",
       L"\nRenderCubemaps \"/tmp/\" 6.500000 1024 \"say \\\"hi\\\" \\\\ 'q'\""},
      {L"/tmp/a\"b/", 6.5f, 256, L"two\nlines", L"\nRenderCubemaps \"/tmp/a\\\"b/\" 6.500000 256 \"two\\nlines\""},
      {L"/tmp/", 6.5f, 256, L"\"); messageBox \"x",
       L"\nRenderCubemaps \"/tmp/\" 6.500000 256 \"\\\"); messageBox \\\"x\""},
  };
  for (const auto& c : cases) EXPECT_EQ(RenderCallLine(c.folder, c.eye, c.size, c.camera), c.line);
}

struct PngSize {
  uint32_t width = 0, height = 0;
  int colourType = -1;
};

PngSize ReadPngSize(const std::string& path) {
  const std::string bytes = ReadFileBytes(path);
  if (bytes.size() < 26 || bytes.substr(12, 4) != "IHDR") return {};
  auto big = [&bytes](size_t at) {
    return uint32_t(uint8_t(bytes[at])) << 24 | uint32_t(uint8_t(bytes[at + 1])) << 16 |
           uint32_t(uint8_t(bytes[at + 2])) << 8 | uint8_t(bytes[at + 3]);
  };
  return {big(16), big(20), uint8_t(bytes[25])};
}

const char* const kFaces[] = {
    "panorama_left_posx.png",  "panorama_left_negx.png",  "panorama_left_posy.png",  "panorama_left_negy.png",
    "panorama_left_posz.png",  "panorama_left_negz.png",  "panorama_right_posx.png", "panorama_right_negx.png",
    "panorama_right_posy.png", "panorama_right_negy.png", "panorama_right_posz.png", "panorama_right_negz.png",
};

struct PanoramaRender : ::testing::Test {
  TestFolder folder;
  Interface host;
  OrvaneCore core{false};
  PngOutputSettings savedPngio = ThePngIo();

  void SetUp() override {
    SetCOREInterface(&host);
    host.quickRender = QuickRender;
    ClearShownMessageBoxes();
    std::string error;
    ASSERT_TRUE(ReadSceneFile(ORVANE_SOURCE_DIR "/examples/room.scene.json", host, &error)) << error;
  }
  void TearDown() override {
    ThePngIo() = savedPngio;
    SetCOREInterface(nullptr);
  }
  INode* Node(const std::wstring& name) {
    for (auto& node : host.nodes) {
      if (node->name == name) return node.get();
    }
    return nullptr;
  }
  std::vector<std::wstring> Messages() {
    std::vector<std::wstring> texts;
    for (const auto& box : ShownMessageBoxes()) texts.push_back(box.text);
    return texts;
  }
};

// Twelve faces and the thumbnail; the host's settings, viewport and camera as they were; the helper
// and the cube camera gone; the files of an earlier run replaced.
TEST_F(PanoramaRender, RendersTheFacesAndThumbnailAndRestoresTheHost) {
  std::ofstream(folder.File("panorama_left_posx.png")) << "old";
  host.renderSettings.renderWidth = 320;
  host.renderSettings.rendOutputFilename = L"/elsewhere/picture.png";
  host.renderSettings.rendShowVFB = true;
  host.renderSettings.popupDialogs = {0x99};  // open before the run: stays open
  const size_t nodesBefore = host.nodes.size();
  const ViewExp viewBefore = host.GetActiveViewExp();
  INode* camera = Node(L"Door Camera");
  ASSERT_NE(camera, nullptr);
  const float fovBefore = static_cast<CameraObject*>(camera->GetObjectRef())->fov;

  ASSERT_TRUE(core.RenderPanoramaAndTell(32, 6.5f, L"Door Camera")) << ScriptListenerLog(host);
  EXPECT_TRUE(Messages().empty());
  const PngSize strip = ReadPngSize(folder.File("panorama.png"));
  EXPECT_EQ(strip.width, 12u * 32);
  EXPECT_EQ(strip.height, 32u);
  for (const char* face : kFaces) {
    const PngSize size = ReadPngSize(folder.File(face));
    EXPECT_EQ(size.width, 32u) << face;
    EXPECT_EQ(size.height, 32u) << face;
    EXPECT_EQ(size.colourType, 2) << face << ": 24-bit colour, no alpha";
  }
  const PngSize thumbnail = ReadPngSize(folder.File("panorama_thumbnail.png"));
  EXPECT_EQ(thumbnail.width, 600u);
  EXPECT_EQ(thumbnail.height, 200u);

  EXPECT_EQ(host.renderSettings.renderWidth, 320);
  EXPECT_EQ(host.renderSettings.renderHeight, 480);
  EXPECT_EQ(host.renderSettings.rendOutputFilename, L"/elsewhere/picture.png");
  EXPECT_TRUE(host.renderSettings.rendShowVFB);
  EXPECT_FALSE(host.renderSettings.rendSaveFile);
  EXPECT_EQ(host.renderSettings.rayTracer.cameraType, 0);
  EXPECT_EQ(host.renderSettings.popupDialogs, std::vector<long long>{0x99}) << "the render's message log closed";
  EXPECT_EQ(host.GetActiveViewExp().viewType, viewBefore.viewType);
  EXPECT_EQ(host.GetActiveViewExp().camera, viewBefore.camera);
  EXPECT_EQ(static_cast<CameraObject*>(camera->GetObjectRef())->fov, fovBefore);
  EXPECT_EQ(host.nodes.size(), nodesBefore) << "helper and cube camera deleted";
}

// A render that writes no strip: the faces and thumbnail of the last panorama are gone (deleted
// before the render), the result is false and the settings are back.
TEST_F(PanoramaRender, ARenderWithoutAStripLeavesNoOldFacesAndRestores) {
  for (const char* name :
       {"panorama_left_posx.png", "panorama_right_negz.png", "panorama_thumbnail.png", "panorama.png"}) {
    std::ofstream(folder.File(name)) << "old";
  }
  host.quickRender = [](Interface&) { return false; };
  const size_t nodesBefore = host.nodes.size();
  EXPECT_FALSE(core.RenderPanoramaAndTell(16, 6.5f, L"Door Camera"));
  for (const char* name :
       {"panorama_left_posx.png", "panorama_right_negz.png", "panorama_thumbnail.png", "panorama.png"}) {
    EXPECT_FALSE(folder.Exists(name)) << name;
  }
  EXPECT_EQ(host.renderSettings.renderWidth, 640);
  EXPECT_EQ(host.renderSettings.rayTracer.cameraType, 0);
  EXPECT_EQ(host.nodes.size(), nodesBefore);
  const std::wstring tempFolder = GetTempFolder();
  EXPECT_EQ(Messages(), std::vector<std::wstring>{L"The panorama was not rendered in " + tempFolder +
                                                  L": the render was not written to " + tempFolder + L"panorama.png."});
}

// A face that cannot be written (a folder stands where it goes, as a full disk would refuse it)
// ends the render as failed, with the scene and the settings back as they were.
TEST_F(PanoramaRender, AFaceThatCannotBeWrittenFailsAndStillRestores) {
  std::filesystem::create_directory(folder.File("panorama_right_negz.png"));
  host.renderSettings.renderWidth = 320;
  const size_t nodesBefore = host.nodes.size();
  const ViewExp viewBefore = host.GetActiveViewExp();
  EXPECT_FALSE(core.RenderPanoramaAndTell(16, 6.5f, L"Door Camera"));
  EXPECT_EQ(host.renderSettings.renderWidth, 320);
  EXPECT_EQ(host.renderSettings.renderHeight, 480);
  EXPECT_EQ(host.renderSettings.rayTracer.cameraType, 0);
  EXPECT_EQ(host.GetActiveViewExp().camera, viewBefore.camera);
  EXPECT_EQ(host.nodes.size(), nodesBefore) << "helper and cube camera deleted";
  EXPECT_FALSE(folder.Exists("panorama_thumbnail.png"));
  // One "Error" that names what failed (the script's own words for the face that was refused).
  ASSERT_EQ(ShownMessageBoxes().size(), 1u);
  EXPECT_EQ(ShownMessageBoxes()[0].caption, L"Error");
  EXPECT_EQ(ShownMessageBoxes()[0].text.rfind(
                L"The panorama was not rendered in " + GetTempFolder() + L": the faces were not written: ", 0),
            0u)
      << WideToUtf8(ShownMessageBoxes()[0].text);
}

// Any camera name renders that camera: quotes, backslashes and wildcards are data.
TEST_F(PanoramaRender, ACameraNamedWithQuotesAndBackslashesRenders) {
  const std::wstring name = L"Door \"Cam\" \\ 'x' *";
  Node(L"Door Camera")->name = name;
  EXPECT_TRUE(core.RenderPanoramaAndTell(16, 6.5f, name)) << ScriptListenerLog(host);
  EXPECT_EQ(ReadPngSize(folder.File("panorama_right_negz.png")).width, 16u);
}

// The cube camera is the camera levelled. One looking straight down faces the way the top of its
// picture points, one looking straight up the way its bottom points: both render the panorama of
// the level camera facing there, face for face.
TEST_F(PanoramaRender, ACameraLookingStraightUpOrDownFacesTheWayItsPictureStands) {
  INode* camera = Node(L"Door Camera");
  ASSERT_NE(camera, nullptr);
  const Point3 eye = camera->transform.GetRow(3);
  auto facesOf = [&](const Matrix3& placement) {
    camera->transform = placement;
    std::vector<std::string> faces;
    if (!core.RenderPanoramaAndTell(16, 6.5f, L"Door Camera")) return faces;
    for (const char* face : kFaces) faces.push_back(ReadFileBytes(folder.File(face)));
    return faces;
  };
  const std::vector<std::string> level = facesOf(MakeMatrix({1, 0, 0}, {0, 0, 1}, {0, -1, 0}, eye));
  ASSERT_EQ(level.size(), 12u) << ScriptListenerLog(host);
  const struct {
    const char* name;
    Matrix3 placement;
  } cases[] = {
      {"straight down, the picture's top towards +Y", MakeMatrix({1, 0, 0}, {0, 1, 0}, {0, 0, 1}, eye)},
      {"straight up, the picture's bottom towards +Y", MakeMatrix({1, 0, 0}, {0, -1, 0}, {0, 0, -1}, eye)},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(facesOf(c.placement), level) << c.name;
  }
}

// The script's refusals: its message, a false result and no faces.
TEST_F(PanoramaRender, RefusesWithoutACameraOrTheRayTracer) {
  const struct {
    const char* name;
    std::wstring camera;
    bool defaultRenderer;
    const wchar_t* message;
  } cases[] = {
      {"no camera", L"", false, L"The camera has not been specified!"},
      {"unknown camera", L"Nobody", false, L"Invalid camera!"},
      {"a pattern is no name", L"Door*", false, L"Invalid camera!"},
      {"default renderer", L"Door Camera", true, L"Need > 3.4.0 Vray or VRAY is not the current renderer!"},
  };
  for (const auto& c : cases) {
    ClearShownMessageBoxes();
    host.renderSettings.current = c.defaultRenderer ? RendererKind::Default : RendererKind::RayTracer;
    EXPECT_FALSE(core.RenderPanoramaAndTell(16, 6.5f, c.camera)) << c.name;
    EXPECT_EQ(Messages(), std::vector<std::wstring>{c.message}) << c.name;
    EXPECT_FALSE(folder.Exists("panorama_left_posx.png")) << c.name;
  }
}

}  // namespace
