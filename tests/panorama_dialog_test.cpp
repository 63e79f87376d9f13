// The panorama dialog as a user sees and works it: its first state, the camera list, the
// resolution and eye distance it hands to the render, and the focus rule of the token field.
#include <gtest/gtest.h>

#include <memory>

#include "app/scene_file/scene_file.h"
#include "base/text.h"
#include "core/core_resources.h"
#include "core/orvane_core.h"
#include "host/render/render.h"
#include "host/scene/scene_builder.h"
#include "host/window/user_input.h"
#include "sdk/bitmap.h"
#include "sdk/host.h"
#include "sdk/message_box.h"
#include "test_folder.h"

namespace {

struct PanoramaDialog : ::testing::Test {
  TestFolder folder;
  Interface host;
  PngOutputSettings savedPngio = ThePngIo();
  void SetUp() override {
    SetCOREInterface(&host);
    host.quickRender = QuickRender;
    ClearShownMessageBoxes();
  }
  void TearDown() override {
    for (HWND dialog : ListDialogs()) DestroyWindow(dialog);
    ThePngIo() = savedPngio;
    SetCOREInterface(nullptr);
  }
  INode* Camera(INode* parent, const std::wstring& name, bool hidden = false) {
    Object* camera = AddObject(host, std::make_unique<CameraObject>(L"Camera", 0.8f, 100.0f));
    INode* node = AddNode(host, parent, name, camera);
    node->hidden = hidden;
    return node;
  }
  std::wstring Text(HWND dialog, int id) {
    wchar_t text[512];
    GetDlgItemTextW(dialog, id, text, 512);
    return text;
  }
};

TEST_F(PanoramaDialog, OpensWithTheDefaultsAndTheFirstCamera) {
  Camera(nullptr, L"Camera001");
  Camera(nullptr, L"Camera0011");
  OrvaneCore core(false);
  core.ShowPanoramaDialog();
  HWND dialog = core.panoramaWindow;
  ASSERT_NE(dialog, nullptr);
  core.ShowPanoramaDialog();
  EXPECT_EQ(ListDialogs().size(), 1u) << "one dialog at a time";
  EXPECT_EQ(dialog->text, L"Export Panorama Image to Orvane");
  EXPECT_EQ(Text(dialog, IDC_RESOLUTION), L"512x512px");
  EXPECT_EQ(GetDlgItem(dialog, IDC_RESOLUTION)->items.size(), 5u);
  EXPECT_EQ(Text(dialog, IDC_EYE_DISTANCE_EDIT), L"6.5");
  ASSERT_NE(core.eyeSpinner, nullptr);
  EXPECT_FLOAT_EQ(core.eyeSpinner->GetFVal(), 6.5f);
  EXPECT_EQ(Text(dialog, IDC_CAMERA), L"Camera001");
  EXPECT_EQ(Text(dialog, IDC_PANORAMA_TOKEN), L"");
  EXPECT_FALSE(IsWindowVisible(GetDlgItem(dialog, IDC_PANORAMA_PROGRESS)));
  EXPECT_TRUE(host.IsDlgWndRegistered(dialog));

  // What the user types into the eye field is the spinner's value, kept within 0.1 to 100.
  const struct {
    const wchar_t* typed;
    float value;
  } eyes[] = {{L"12", 12}, {L"500", 100}, {L"0", 0.1f}, {L"six", 0.1f}, {L"6.25", 6.25f}};
  for (const auto& eye : eyes) {
    TypeText(dialog, IDC_EYE_DISTANCE_EDIT, eye.typed);
    EXPECT_FLOAT_EQ(core.eyeSpinner->GetFVal(), eye.value) << eye.typed;
  }

  FocusControl(dialog, IDC_PANORAMA_TOKEN);
  EXPECT_FALSE(host.AcceleratorsEnabled());
  LeaveControl(dialog, IDC_PANORAMA_TOKEN);
  EXPECT_TRUE(host.AcceleratorsEnabled());
  FocusControl(dialog, IDC_CAMERA);
  EXPECT_TRUE(host.AcceleratorsEnabled());

  CloseDialog(dialog);
  EXPECT_EQ(core.panoramaWindow, nullptr);
  EXPECT_EQ(core.eyeSpinner, nullptr);
  OrvaneCore debug(true);
  debug.ShowPanoramaDialog();
  EXPECT_EQ(debug.panoramaWindow->text, L"Export Panorama Image to Orvane (Debug)");
}

TEST_F(PanoramaDialog, ListsVisibleCamerasChildrenBeforeParents) {
  INode* parent = Camera(nullptr, L"Parent");
  Camera(parent, L"Child");
  Camera(nullptr, L"Hidden", true);
  Camera(nullptr, L"Last");
  AddNode(host, nullptr, L"Not a camera");
  EXPECT_EQ(CollectSceneCameras(), (std::vector<std::wstring>{L"Child", L"Parent", L"Last"}));
}

// The button renders with what the dialog holds: a typed resolution that is none of the choices
// renders at 512; the dialog closes after the run.
TEST_F(PanoramaDialog, RendersAtTheChosenSize) {
  std::string error;
  ASSERT_TRUE(ReadSceneFile(ORVANE_SOURCE_DIR "/examples/room.scene.json", host, &error)) << error;
  // Only the faces' size is looked at here: direct light renders them in a fraction of the time.
  host.renderSettings.rayTracer.gi = false;
  // A closed loopback port as the information server: the upload stops at its first step.
  setenv("ORVANE_INFO_SERVER", "http://127.0.0.1:9", 1);
  const struct {
    const wchar_t* resolution;
    const wchar_t* eye;
    int face;
  } cases[] = {{L"256x256px", L"6.5", 256}, {L"1000", L"12", 512}};
  for (const auto& c : cases) {
    ClearShownMessageBoxes();
    OrvaneCore core(false);
    core.ShowPanoramaDialog();
    HWND dialog = core.panoramaWindow;
    ASSERT_NE(dialog, nullptr);
    TypeText(dialog, IDC_RESOLUTION, c.resolution);
    TypeText(dialog, IDC_EYE_DISTANCE_EDIT, c.eye);
    PressButton(dialog, IDC_RENDER_AND_UPLOAD);
    EXPECT_EQ(core.panoramaWindow, nullptr) << "closed after the run";
    BitmapInfo info;
    info.SetName(Utf8ToWide(folder.File("panorama_left_posz.png")));
    Bitmap* loaded = TheManager->Load(&info);
    ASSERT_NE(loaded, nullptr) << c.resolution;
    EXPECT_EQ(loaded->Width(), c.face) << c.resolution;
    loaded->DeleteThis();
    ASSERT_EQ(ShownMessageBoxes().size(), 1u);
    EXPECT_EQ(ShownMessageBoxes()[0].text, L"Can't initialize uploading protocol!");
  }
  unsetenv("ORVANE_INFO_SERVER");
}

}  // namespace
