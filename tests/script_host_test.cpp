// The host's script facilities against the stand-in's state: render settings and presets,
// renderers, the stereoscopic helper, the viewport, bitmaps saved as PNG files, files, units,
// pop-up dialogs, message boxes, quick render and ExecuteMAXScriptScript.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

#include "app/scene_file/scene_file.h"
#include "base/files.h"
#include "base/text.h"
#include "host/scene/scene_builder.h"
#include "host/scene/stereo_helper.h"
#include "host/script/engine.h"
#include "sdk/bitmap.h"
#include "sdk/host.h"
#include "sdk/image_files.h"
#include "sdk/maxscript.h"
#include "sdk/message_box.h"
#include "tests/test_folder.h"

namespace {

struct ScriptHost : ::testing::Test {
  TestFolder folder;
  Interface host;
  // Declared after host on purpose: members are initialised in declaration order, so the Interface
  // exists before EngineOf binds an engine to it.
  script::Engine& engine = script::EngineOf(host);

  // pngio is the host process's own: a case that sets it must not change the next case's files.
  PngOutputSettings savedPngio = ThePngIo();

  // The host becomes the process-wide core interface for the case, so free functions such as
  // ExecuteMAXScriptScript act on it. TearDown restores pngio and then clears the pointer, so no
  // later case sees an interface that has been destroyed with this fixture.
  void SetUp() override { SetCOREInterface(&host); }
  void TearDown() override {
    ThePngIo() = savedPngio;
    SetCOREInterface(nullptr);
  }

  // Runs the script and hands back its value's print form; a failed run fails the test.
  std::string Run(const std::string& text) {
    // The print form is returned even when the run fails. The expectation's message carries the
    // script and the whole listener log, so the failing statement can be found.
    const script::RunResult result = engine.Run(text);
    EXPECT_TRUE(result.ok) << text << "\n" << engine.ListenerLog();
    return script::PrintForm(result.value);
  }

  // Converts the field of view from degrees to radians (45 gives about 0.785). It places the node
  // by writing transform row 3, which the script reads back as .pos, so every camera made here
  // starts at [10,20,30].
  INode* AddCamera(const std::wstring& name, float fovDegrees) {
    Object* camera = AddObject(host, std::make_unique<CameraObject>(L"Camera", fovDegrees * 3.14159265f / 180, 100.0f));
    INode* node = AddNode(host, nullptr, name, camera);
    node->transform.rows[3] = {10, 20, 30};
    return node;
  }

  std::string Path(const std::string& name) const { return folder.File(name); }
};

// Script variables read and write host.renderSettings directly. A host-side change is visible to
// the next script, and a rejected assignment such as a zero width fails the run and leaves the old
// value (800) in place.
TEST_F(ScriptHost, RenderVariablesAreTheHostsSettings) {
  Run("renderWidth = 3072; renderHeight = 256; rendOutputFilename = \"" + Path("strip.png") +
      "\"; rendSaveFile = true; rendShowVFB = false; fileOutGamma = 1.8");
  const RenderSettings& s = host.renderSettings;
  EXPECT_EQ(s.renderWidth, 3072);
  EXPECT_EQ(s.renderHeight, 256);
  EXPECT_EQ(WideToUtf8(s.rendOutputFilename), Path("strip.png"));
  EXPECT_TRUE(s.rendSaveFile);
  EXPECT_FALSE(s.rendShowVFB);
  EXPECT_FLOAT_EQ(s.fileOutGamma, 1.8f);

  host.renderSettings.renderWidth = 800;
  EXPECT_EQ(Run("renderWidth"), "800");
  EXPECT_FALSE(engine.Run("renderWidth = 0").ok) << "a render is at least one pixel wide";
  EXPECT_EQ(host.renderSettings.renderWidth, 800);
}

TEST_F(ScriptHost, RenderersAndTheirProperties) {
  // The current renderer starts as the ray tracer. Its print form carries the V_Ray name, which is
  // what scripts match with wildcards.
  EXPECT_EQ(Run("renderers.current as string"), "\"V_Ray_Tracer:V_Ray_Tracer\"");
  EXPECT_EQ(Run("matchPattern (renderers.current as string) pattern:\"*V_Ray*\""), "true");
  // Properties are set both directly and through execute strings. colorMapping_gamma is built from
  // fileOutGamma's print form, so the expected 2.2 shows that the default fileOutGamma is 2.2 and
  // survives the round trip through text.
  Run("r = renderers.current\n"
      "r.filter_kernel = VRayBoxFilter()\nr.filter_size = 1\n"
      "execute \"renderers.current.camera_type = 10\"\n"
      "execute \"renderers.current.output_on = false\"\n"
      "execute (\"renderers.current.colorMapping_gamma = \" + (fileOutGamma as string))");
  const RendererProperties& tracer = host.renderSettings.rayTracer;
  EXPECT_EQ(tracer.filterKernel, L"VRayBoxFilter");
  EXPECT_FLOAT_EQ(tracer.filterSize, 1);
  EXPECT_EQ(tracer.cameraType, 10);
  EXPECT_FALSE(tracer.outputOn);
  EXPECT_FLOAT_EQ(tracer.colorMappingGamma, 2.2f);
  EXPECT_EQ(Run("renderers.current.filter_kernel as string"), "\"VRayBoxFilter:VRayBoxFilter\"");

  // After switching to the default renderer, ray-tracer-only properties are unknown. Reading one
  // fails the run and logs an error naming the property.
  Run("renderers.current = Default_Scanline_Renderer()");
  EXPECT_EQ(host.renderSettings.current, RendererKind::Default);
  EXPECT_EQ(Run("matchPattern (renderers.current as string) pattern:\"*V_Ray*\""), "false");
  EXPECT_FALSE(engine.Run("renderers.current.camera_type").ok) << "the default renderer has no camera type";
  EXPECT_NE(engine.ListenerLog().find("Unknown property: \"camera_type\""), std::string::npos);
}

// GetDir #renderPresets resolves to the renderpresets folder inside the test folder, as the
// existence check shows. The dialog is opened and closed first, so a preset is saved with it shut.
TEST_F(ScriptHost, PresetRestoresEverySettingItSaved) {
  const std::string preset = "(GetDir #renderPresets) + \"/vsai.tmp.rps\"";
  EXPECT_EQ(Run("renderSceneDialog.open(); renderSceneDialog.close(); renderSceneDialog.isOpen()"), "false");
  const RenderSettings before = host.renderSettings;
  EXPECT_EQ(Run("renderPresets.save 0 (" + preset + ") #{32}"), "true");
  EXPECT_TRUE(std::filesystem::exists(Path("renderpresets/vsai.tmp.rps")));

  Run("renderWidth = 12; renderHeight = 13; rendOutputFilename = \"elsewhere.png\"; rendSaveFile = true\n"
      "rendShowVFB = false; fileOutGamma = 1.0; setRenderType #region\n"
      "renderers.current.filter_kernel = VRayBoxFilter(); renderers.current.filter_size = 4\n"
      "renderers.current.camera_type = 10; renderers.current.output_on = false\n"
      "renderers.current.colorMapping_gamma = 3.0\n"
      "renderers.current = Default_Scanline_Renderer()");
  // This guards the checks below: if the script had failed to change anything, every equality
  // after the load would pass without proving that the load restored a value.
  ASSERT_NE(host.renderSettings.renderWidth, before.renderWidth);

  EXPECT_EQ(Run("renderPresets.load 0 (" + preset + ") #{32}"), "true");
  const RenderSettings& after = host.renderSettings;
  EXPECT_EQ(after.renderWidth, before.renderWidth);
  EXPECT_EQ(after.renderHeight, before.renderHeight);
  EXPECT_EQ(after.rendOutputFilename, before.rendOutputFilename);
  EXPECT_EQ(after.rendSaveFile, before.rendSaveFile);
  EXPECT_EQ(after.rendShowVFB, before.rendShowVFB);
  EXPECT_EQ(after.fileOutGamma, before.fileOutGamma);
  EXPECT_EQ(after.renderType, before.renderType);
  EXPECT_EQ(after.current, before.current);
  EXPECT_EQ(after.rayTracer.filterKernel, before.rayTracer.filterKernel);
  EXPECT_EQ(after.rayTracer.filterSize, before.rayTracer.filterSize);
  EXPECT_EQ(after.rayTracer.cameraType, before.rayTracer.cameraType);
  EXPECT_EQ(after.rayTracer.outputOn, before.rayTracer.outputOn);
  EXPECT_EQ(after.rayTracer.colorMappingGamma, before.rayTracer.colorMappingGamma);
}

// Four ways a load can fail: a value that is not a number, an unknown key, a file without the
// format line first, and a file that does not exist. Each returns false and leaves the default
// width of 640, so a partly read file applies none of its lines.
TEST_F(ScriptHost, PresetThatCannotBeReadChangesNothing) {
  const std::string presets = Path("renderpresets/");
  std::filesystem::create_directories(presets);
  WriteWholeFile(Utf8ToWide(presets + "bad.rps"), "orvane-render-preset/1\nrenderWidth=100\nrenderHeight=tall\n");
  WriteWholeFile(Utf8ToWide(presets + "unknown.rps"), "orvane-render-preset/1\nrenderWidth=100\nlaser=on\n");
  WriteWholeFile(Utf8ToWide(presets + "foreign.rps"), "renderWidth=100\n");
  for (const char* name : {"bad.rps", "unknown.rps", "foreign.rps", "missing.rps"}) {
    EXPECT_EQ(Run(std::string("renderPresets.load 0 ((GetDir #renderPresets) + \"/") + name + "\") #{32}"), "false")
        << name;
    EXPECT_EQ(host.renderSettings.renderWidth, 640) << name;
  }
}

TEST_F(ScriptHost, PresetKeepsTextsWithEqualsSignsAndUnicode) {
  host.renderSettings.rendOutputFilename = L"/tmp/a=b/Ωmega.png";
  // The filename is cleared after saving, so only the load can bring back the text. Its '=' inside
  // a value and its non-ASCII letter must both survive.
  Run("renderPresets.save 0 ((GetDir #renderPresets) + \"/t.rps\") #{32}\nrendOutputFilename = \"\"");
  Run("renderPresets.load 0 ((GetDir #renderPresets) + \"/t.rps\") #{32}");
  EXPECT_EQ(host.renderSettings.rendOutputFilename, L"/tmp/a=b/Ωmega.png");
}

// Creating the helper adds exactly one child to the root, named with the 001 counter. A worked
// value: 6.5cm decoded in the default inch system gives 6.5 / 2.54 ≈ 2.559, which is why the
// script-side check uses > 2.5.
TEST_F(ScriptHost, StereoscopicHelperCreatedAndDeleted) {
  const size_t nodesBefore = host.GetRootNode()->children.size();
  Run("global helper = VRayStereoscopic pos:[0,0,0]\n"
      "helper.eye_distance = units.decodeValue ((6.5 as string) + \"cm\")\n"
      "helper.focus_method = 2");
  ASSERT_EQ(host.GetRootNode()->children.size(), nodesBefore + 1);
  INode* node = host.GetRootNode()->children.back();
  auto* helper = dynamic_cast<StereoscopicHelper*>(node->object);
  ASSERT_NE(helper, nullptr);
  EXPECT_EQ(node->object->SuperClassID(), HELPER_CLASS_ID);
  EXPECT_EQ(node->name, L"VRayStereoscopic001");
  EXPECT_NEAR(helper->eyeDistance, 6.5 / 2.54, 1e-5) << "centimetres into the default system unit, inches";
  EXPECT_EQ(helper->focusMethod, 2);
  EXPECT_EQ(Run("helper.eye_distance > 2.5 and helper.focus_method == 2"), "true");

  // After delete the node leaves the root, but the script variable remains. isDeleted reports
  // true, and any property access on it fails with a deleted-object error.
  Run("delete helper");
  EXPECT_EQ(host.GetRootNode()->children.size(), nodesBefore);
  EXPECT_EQ(Run("isDeleted helper"), "true");
  EXPECT_FALSE(engine.Run("helper.name").ok);
  EXPECT_NE(engine.ListenerLog().find("Attempt to access deleted scene object"), std::string::npos);
}

// "Camera 001" and "Camera0011" differ only by a trailing digit, so a path lookup must match whole
// names and not prefixes. A missing name gives undefined rather than an error.
TEST_F(ScriptHost, NodesByPathNameAndTheirProperties) {
  INode* camera = AddCamera(L"Camera 001", 45);
  AddCamera(L"Camera0011", 60);
  EXPECT_EQ(Run("$'Camera 001'.name"), "\"Camera 001\"");
  // fov is shown to scripts in degrees but stored in radians: 60 reads back as "60.0", and setting
  // 90 below stores π/2.
  EXPECT_EQ(Run("$Camera0011.fov"), "60.0");
  EXPECT_EQ(Run("$'camera 001' == $'Camera 001'"), "true") << "names are found without regard to case";
  EXPECT_EQ(Run("$'Camera 001'.pos"), "[10,20,30]");
  EXPECT_EQ(Run("$'No Such Camera'"), "undefined");
  EXPECT_EQ(Run("execute (\"$'\" + \"Camera 001\" + \"'\") != undefined"), "true");
  Run("c = $'Camera 001'; c.fov = 90; c.pos = [1, 2, 3]; c.transform.row1 = [0, 1, 0]");
  EXPECT_NEAR(dynamic_cast<CameraObject*>(camera->object)->fov, 3.14159265f / 2, 1e-6);
  EXPECT_EQ(camera->transform.rows[3], (Point3{1, 2, 3}));
  // Script row1 is transform row 0, and .pos writes row 3.
  EXPECT_EQ(camera->transform.rows[0], (Point3{0, 1, 0}));
  // A node's name is data: a name with a quote in it is never evaluated.
  AddCamera(L"Evil\" + (deleteFile \"x\") + \"", 45);
  // The wildcard path collects the node whose name holds quotes and script text. The name comes
  // back only as an escaped string literal.
  EXPECT_EQ(Run("for n in #($'Evil*') collect n.name"), "#(\"Evil\\\" + (deleteFile \\\"x\\\") + \\\"\")");
}

// The view starts as a user perspective with no camera. Asking for a camera view while none has
// been chosen returns false instead of switching.
TEST_F(ScriptHost, ViewportSwitchedToACameraAndBack) {
  INode* camera = AddCamera(L"Camera001", 45);
  EXPECT_EQ(Run("viewport.getType()"), "#view_persp_user");
  EXPECT_EQ(Run("viewport.getCamera()"), "undefined");
  EXPECT_EQ(Run("viewport.setType #view_camera"), "false") << "no camera to look through yet";

  // copy makes a separate node, numbered Camera002. The new transform keeps the copy's position
  // (row4) and rotates its axes, and setCamera switches the viewport to look through it.
  Run("global oldType = viewport.getType()\n"
      "global cube = copy $Camera001\n"
      "cube.fov = 90\n"
      "cube.transform = matrix3 [0,1,0] [-1,0,0] [0,0,1] cube.transform.row4\n"
      "viewport.setCamera cube");
  const ViewExp& view = host.GetActiveViewExp();
  ASSERT_EQ(view.viewType, ViewType::Camera);
  ASSERT_NE(view.camera, nullptr);
  EXPECT_NE(view.camera, camera) << "the copy is a node of its own";
  EXPECT_EQ(view.camera->name, L"Camera002");
  EXPECT_NEAR(dynamic_cast<CameraObject*>(view.camera->object)->fov, 3.14159265f / 2, 1e-6);
  EXPECT_NEAR(dynamic_cast<CameraObject*>(camera->object)->fov, 3.14159265f / 4, 1e-6) << "the original keeps its own";
  EXPECT_EQ(view.camera->transform.rows[3], camera->transform.rows[3]);
  EXPECT_EQ(Run("viewport.getType()"), "#view_camera");
  EXPECT_EQ(Run("viewport.getCamera() == cube"), "true");

  Run("viewport.setType oldType; delete cube");
  EXPECT_EQ(view.viewType, ViewType::PerspUser);
  EXPECT_EQ(Run("viewport.getCamera()"), "undefined");
  // After the copy is deleted, $Camera002 is undefined, so the where clause leaves only the
  // original's name.
  EXPECT_EQ(Run("(for n in #($Camera001, $Camera002) where n != undefined collect n.name)"), "#(\"Camera001\")");
}

// One decode check: the system unit in force, the text to decode, and the expected value in that
// unit.
struct UnitCase {
  const char* system;
  const char* text;
  double value;
};

// Each text is converted into the current system unit. For example, feet with "6in" gives 6 / 12 =
// 0.5, and text without a unit ("10") is taken as already in the system unit. An unknown unit, or
// a unit with no number, fails the run.
TEST_F(ScriptHost, UnitsDecodeIntoTheSystemUnit) {
  const UnitCase cases[] = {
      {"inches", "6.5cm", 6.5 / 2.54},
      {"centimeters", "6.5cm", 6.5},
      {"centimeters", "1m", 100},
      {"meters", "6.5cm", 0.065},
      {"millimeters", "2in", 50.8},
      {"centimeters", "10", 10},
      {"feet", "6in", 0.5},
  };
  for (const UnitCase& c : cases) {
    Run(std::string("units.SystemType = #") + c.system);
    const script::RunResult result = engine.Run(std::string("units.decodeValue \"") + c.text + "\"");
    ASSERT_TRUE(result.ok) << c.text;
    EXPECT_NEAR(result.value.f, c.value, 1e-9) << c.system << " " << c.text;
  }
  EXPECT_FALSE(engine.Run("units.decodeValue \"6.5 parsecs\"").ok);
  EXPECT_FALSE(engine.Run("units.decodeValue \"cm\"").ok);
}

TEST_F(ScriptHost, BitmapPastedAndSavedAsPng) {
  // A 4 x 2 strip of two squares: left square red shades, right square blue shades.
  const std::string strip = Path("strip.png");
  // Green is y * 0.5, so row 0 is 0 and row 1 is 0.5, which is stored as about 128 in 8 bits. The
  // right square's alpha of 0.5 tests that an alpha-less save writes it opaque.
  ASSERT_TRUE(PaintImageFile(Utf8ToWide(strip), 4, 2, [](int x, int y) {
    return x < 2 ? BMM_Color_fl{1, y * 0.5f, 0, 1} : BMM_Color_fl{0, y * 0.5f, 1, 0.5f};
  }));
  const std::string face = Path("face_1.png");
  const std::string fromPoint = Path("face_1_from_point.png");
  // box2 2 0 2 2 and the point form [2,0] both take the 2 x 2 right (blue) square, so both saved
  // files must hold the same pixels.
  Run("pngio.setType #true24; pngio.setInterlaced false; pngio.setAlpha false\n"
      "src = openBitMap \"" +
      strip +
      "\"\n"
      "dst = bitmap 2 2 filename:\"" +
      face +
      "\"\n"
      "pasteBitmap src dst (box2 2 0 2 2) [0,0]\n"
      "save dst\nclose dst\n"
      "other = bitmap 2 2 filename:\"" +
      fromPoint +
      "\"\n"
      "pasteBitmap src other [2,0] [0,0]\nsave other\nclose src\n"
      "#(src.width, src.height, dst.width)");
  for (const std::string& file : {face, fromPoint}) {
    RgbaImage saved;
    ASSERT_TRUE(LoadImageFile(Utf8ToWide(file), saved)) << file;
    ASSERT_EQ(saved.width, 2);
    ASSERT_EQ(saved.height, 2);
    for (int y = 0; y < 2; ++y) {
      for (int x = 0; x < 2; ++x) {
        // Pixels are 4 bytes (RGBA) in rows of 2, so the byte offset is (y * 2 + x) * 4.
        const uint8_t* p = &saved.pixels[static_cast<size_t>((y * 2 + x) * 4)];
        EXPECT_EQ(p[0], 0) << file << " " << x << "," << y;
        EXPECT_NEAR(p[1], y * 128, 1) << file << " " << x << "," << y;
        EXPECT_EQ(p[2], 255) << file << " " << x << "," << y;
        EXPECT_EQ(p[3], 255) << "no alpha channel: opaque";
      }
    }
  }
  // 24-bit true colour without alpha (colour type 2), 8 bits, not interlaced.
  const std::string bytes = ReadBytes(face);
  // In a PNG, byte 24 is bit depth, byte 25 is colour type and byte 28 is the interlace method.
  // The file must therefore be longer than 29 bytes before they are read.
  ASSERT_GT(bytes.size(), 29u);
  EXPECT_EQ(bytes[24], 8);
  EXPECT_EQ(bytes[25], 2);
  EXPECT_EQ(bytes[28], 0);

  // pngio settings persist between scripts in the process. Turning on alpha and interlacing here
  // gives colour type 6 and interlace method 1, and TearDown restores the saved settings for later
  // cases.
  Run("pngio.setAlpha true; pngio.setInterlaced true\n"
      "b = bitmap 3 1 filename:\"" +
      Path("alpha.png") + "\"; save b");
  const std::string alpha = ReadBytes(Path("alpha.png"));
  EXPECT_EQ(alpha[25], 6) << "RGBA";
  EXPECT_EQ(alpha[28], 1) << "Adam7";
}

// copy scales the 8 x 8 green image into 2 x 2. Pasting that at [2,0] into a black 6 x 2 image
// makes columns 2 and 3 green and leaves the rest at 0, checked along row 0, whose green byte is
// at x * 4 + 1.
TEST_F(ScriptHost, BitmapCopyFitsTheDestination) {
  const std::string face = Path("face.png");
  ASSERT_TRUE(PaintImageFile(Utf8ToWide(face), 8, 8, [](int, int) { return BMM_Color_fl{0, 1, 0, 1}; }));
  const std::string thumb = Path("thumb.png");
  Run("f = openBitMap \"" + face +
      "\"\n"
      "small = bitmap 2 2\ncopy f small\n"
      "t = bitmap 6 2 filename:\"" +
      thumb +
      "\"\n"
      "pasteBitmap small t (box2 0 0 2 2) [2,0]\nsave t");
  RgbaImage saved;
  ASSERT_TRUE(LoadImageFile(Utf8ToWide(thumb), saved));
  ASSERT_EQ(saved.width, 6);
  for (int x = 0; x < 6; ++x) {
    const uint8_t green = saved.pixels[static_cast<size_t>(x * 4 + 1)];
    EXPECT_EQ(green, x >= 2 && x < 4 ? 255 : 0) << x;
  }
}

// A null error marks the one case that must succeed: opening a missing file yields undefined
// instead of failing. Every other case must fail and log its message.
TEST_F(ScriptHost, BitmapFaults) {
  const struct {
    std::string script;
    const char* error;
  } cases[] = {
      {"openBitMap \"" + Path("missing.png") + "\"", nullptr},
      {"bitmap 0 10", "bitmap size out of range"},
      {"bitmap 70000 1", "bitmap size out of range"},
      {"bitmap 65535 65535", "bitmap size out of range"},
      {"save (bitmap 2 2)", "the bitmap has no file name"},
      {"save (bitmap 2 2 filename:\"" + Path("x.tga") + "\")", "no writer"},
      {"save (bitmap 2 2 filename:\"" + Path("no/folder/x.png") + "\")", "cannot write"},
      {"pasteBitmap (bitmap 2 2) (bitmap 2 2) (box2 0 0 2 2) [1e300, 0]", "coordinates out of range"},
  };
  for (const auto& c : cases) {
    const script::RunResult result = engine.Run(c.script);
    if (c.error == nullptr) {
      EXPECT_TRUE(result.ok) << c.script;
      EXPECT_EQ(result.value.kind, script::Kind::Undefined) << "a missing file opens as undefined";
      continue;
    }
    EXPECT_FALSE(result.ok) << c.script;
    EXPECT_NE(engine.ListenerLog().find(c.error), std::string::npos) << c.script;
  }
  // Pasting outside either image is clipped, not written past the end.
  EXPECT_EQ(Run("pasteBitmap (bitmap 4 4) (bitmap 2 2) (box2 -3 -3 10 10) [1, -5]"), "true");
}

// The bitmaps a script holds at once stay within their bound; bitmaps let go give their bytes
// back, so a loop that replaces one runs for ever within it.
TEST_F(ScriptHost, BitmapsTogetherStayWithinTheirBound) {
  // The environment variable sets the bitmap budget to 8 MiB. At 4 bytes a pixel, 1000 x 1000 is
  // 4,000,000 bytes ≈ 3.81 MiB, so two bitmaps (≈ 7.63 MiB) fit and a third (≈ 11.4 MiB) does not.
  // The 40-step loop only passes because each replaced bitmap returns its bytes.
  setenv("ORVANE_SCRIPT_BITMAP_MB", "8", 1);
  // 1000 x 1000 takes 3.8 MiB: two fit, three do not.
  EXPECT_EQ(Run("for i = 1 to 40 do (b = bitmap 1000 1000)\nb.width"), "1000");
  // b is let go first. Otherwise the loop's last bitmap plus a and the new b would be three.
  EXPECT_EQ(Run("b = undefined; a = bitmap 1000 1000; b = bitmap 1000 1000; a.width"), "1000");
  const script::RunResult third = engine.Run("c = bitmap 1000 1000");
  EXPECT_FALSE(third.ok);
  EXPECT_NE(engine.ListenerLog().find("more than the 8 MiB allowed (ORVANE_SCRIPT_BITMAP_MB)"), std::string::npos)
      << engine.ListenerLog();
  // Opened files count too.
  const std::string big = Path("big.png");
  // a is still held, so the unnamed bitmap that is saved must be let go before b is made. That
  // leaves a and b held, and opening the file as a third bitmap fails.
  Run("b = undefined; save (bitmap 1000 1000 filename:\"" + big + "\"); b = bitmap 1000 1000");
  EXPECT_FALSE(engine.Run("d = openBitMap \"" + big + "\"").ok);
  EXPECT_EQ(Run("a = undefined; b = undefined; d = openBitMap \"" + big + "\"; d.height"), "1000");
  // The variable is cleared at the end, so later cases run without the 8 MiB budget.
  unsetenv("ORVANE_SCRIPT_BITMAP_MB");
}

// The pattern must match the two lower-case files and the upper-case .PNG name (3 in all). It must
// skip other.txt and the folder whose name also matches.
TEST_F(ScriptHost, FilesFoundAndDeleted) {
  for (const char* name : {"panorama_left_posx.png", "panorama_left_negx.png", "Panorama_thumbnail.PNG", "other.txt"}) {
    WriteWholeFile(Utf8ToWide(Path(name)), "x");
  }
  std::filesystem::create_directory(Path("panorama_folder.png"));
  const std::string dir = Path("");
  EXPECT_EQ(Run("(getFiles \"" + dir + "panorama_*.png\").count"), "3") << "files only, case ignored";
  EXPECT_EQ(Run("(getFiles \"" + dir + "nothing*.png\").count"), "0");
  // The first delete removes the file and returns true. The second finds nothing and returns
  // false.
  EXPECT_EQ(Run("deleteFile \"" + dir + "panorama_left_posx.png\""), "true");
  EXPECT_EQ(Run("deleteFile \"" + dir + "panorama_left_posx.png\""), "false");
  EXPECT_EQ(Run("deleteFile \"" + dir + "panorama_folder.png\""), "false") << "a folder is never deleted";
  EXPECT_TRUE(std::filesystem::exists(Path("panorama_folder.png")));
  EXPECT_EQ(Run("doesFileExist \"" + dir + "other.txt\""), "true");
}

// vrayCloseMsgLogWindow removes only the message log entry. The loop then closes only handles
// absent from the earlier list (findItem gives 0 when absent), so 9 goes and 7 stays. An unknown
// handle returns false.
TEST_F(ScriptHost, PopupDialogsListedAndClosed) {
  host.renderSettings.popupDialogs = {7, kMessageLogWindow};
  Run("global before = UIAccessor.GetPopupDialogs()\nvrayCloseMsgLogWindow()");
  EXPECT_EQ(host.renderSettings.popupDialogs, (std::vector<long long>{7}));
  host.renderSettings.popupDialogs.push_back(9);
  Run("for h in UIAccessor.GetPopupDialogs() where findItem before h == 0 do UIAccessor.CloseDialog h");
  EXPECT_EQ(host.renderSettings.popupDialogs, (std::vector<long long>{7}));
  EXPECT_EQ(Run("UIAccessor.CloseDialog 12345"), "false");
}

TEST_F(ScriptHost, MessageBoxIsTheHosts) {
  // Shown boxes are recorded globally, so the record is cleared before and after the case. Without
  // title:, the caption is "MAXScript".
  ClearShownMessageBoxes();
  Run("messageBox \"Invalid camera!\"\nmessageBox \"Done\" title:\"Panorama\"");
  ASSERT_EQ(ShownMessageBoxes().size(), 2u);
  EXPECT_EQ(ShownMessageBoxes()[0].text, L"Invalid camera!");
  EXPECT_EQ(ShownMessageBoxes()[0].caption, L"MAXScript");
  EXPECT_EQ(ShownMessageBoxes()[1].caption, L"Panorama");
  ClearShownMessageBoxes();
}

TEST_F(ScriptHost, QuickRenderCallsTheRendererHook) {
  const std::string output = Path("panorama.png");
  const std::string script = "rendOutputFilename = \"" + output +
                             "\"; setRenderType #view; max quick render\n"
                             "doesFileExist rendOutputFilename";
  // With no quickRender hook, the command writes no file, and the script's own check returns
  // false.
  EXPECT_EQ(Run(script), "false") << "no renderer plugged in: nothing is written";

  int calls = 0;
  // The hook paints a black image of the current render size at the output path, so a second run
  // of the same script finds the file. setRenderType #view is stored as the text "view".
  host.quickRender = [&calls](Interface& h) {
    ++calls;
    const RenderSettings& s = h.renderSettings;
    return PaintImageFile(s.rendOutputFilename, s.renderWidth, s.renderHeight, [](int, int) { return BMM_Color_fl{}; });
  };
  EXPECT_EQ(Run(script), "true");
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(host.renderSettings.renderType, L"view");

  // A hook that returns false does not fail the run; it logs a line instead. An unknown max
  // command does fail the run.
  host.quickRender = [](Interface&) { return false; };
  Run("max quick render");
  EXPECT_NE(engine.ListenerLog().find("-- The renderer reported a failed render"), std::string::npos);
  EXPECT_FALSE(engine.Run("max fly to the moon").ok);
}

// The low byte is the result a caller reads: "40 + 2" gives TYPE_INT with 42, check 1 evaluates 1
// > 2 and gives 0, and a string gives 0. Syntax and runtime failures both return false with
// TYPE_VOID.
TEST_F(ScriptHost, ExecuteMAXScriptScriptGivesTheFinalValue) {
  const struct {
    std::wstring script;
    int type;
    int low;  // the low byte of the value: what the caller reads as the result
    bool ran;
  } cases[] = {
      {L"1 == 1", TYPE_BOOL, 1, true},
      {L"fn check x = x > 2\ncheck 1", TYPE_BOOL, 0, true},
      {L"40 + 2", TYPE_INT, 42, true},
      {L"\"text\"", TYPE_TSTR, 0, true},
      {L"1 +", TYPE_VOID, 0, false},
      {L"nosuch()", TYPE_VOID, 0, false},
      // A call line whose camera name holds a double quote cannot be read: nothing runs.
      {L"fn RenderCubemaps t e s c = true\nRenderCubemaps \"C:/Temp/\" 6.500000 512 \"Cam\"era\"", TYPE_VOID, 0, false},
  };
  for (const auto& c : cases) {
    FPValue value;
    // The value is reset for each case, so a type left by the previous call cannot satisfy the
    // next check.
    value.Init();
    EXPECT_EQ(ExecuteMAXScriptScript(c.script, 1, &value), c.ran);
    EXPECT_EQ(value.type, c.type);
    EXPECT_EQ(value.i & 0xFF, c.low);
  }
  EXPECT_NE(ScriptListenerLog(host).find("-- Syntax error: line 2"), std::string::npos);
}

// The example round trip on a host with its camera: whole, it restores everything; cut
// anywhere, it runs or ends in an error line, and never crashes.
TEST_F(ScriptHost, RoundTripExampleWholeAndTruncated) {
  // Whole, the example must return true, restore width, camera type and filter kernel, and return
  // the viewport to user perspective. It must also leave only the Door Camera under the root.
  const std::string text = ReadBytes(ORVANE_SOURCE_DIR "/examples/scripts/render_round_trip.ms");
  ASSERT_FALSE(text.empty());
  AddCamera(L"Door Camera", 50);
  const RenderSettings before = host.renderSettings;
  EXPECT_EQ(Run(text), "true");
  EXPECT_EQ(host.renderSettings.renderWidth, before.renderWidth);
  EXPECT_EQ(host.renderSettings.rayTracer.cameraType, before.rayTracer.cameraType);
  EXPECT_EQ(host.renderSettings.rayTracer.filterKernel, before.rayTracer.filterKernel);
  EXPECT_EQ(host.GetActiveViewExp().viewType, ViewType::PerspUser);
  EXPECT_EQ(host.GetRootNode()->children.size(), 1u) << "helper and cube camera deleted";

  // Every prefix of length 1 to size - 1 runs on a new Interface with its own camera, so one
  // prefix's leftovers cannot affect the next. A failing prefix must have logged a syntax or
  // runtime error line.
  for (size_t length = 1; length < text.size(); ++length) {
    Interface other;
    SetCOREInterface(&other);
    Object* camera = AddObject(other, std::make_unique<CameraObject>(L"Camera", 0.8f, 100.0f));
    AddNode(other, nullptr, L"Door Camera", camera);
    script::Engine& fresh = script::EngineOf(other);
    const script::RunResult result = fresh.Run(text.substr(0, length));
    if (!result.ok) {
      const std::string& log = fresh.ListenerLog();
      EXPECT_TRUE(log.find("-- Syntax error: line ") != std::string::npos ||
                  log.find("-- Runtime error: line ") != std::string::npos)
          << length << "\n"
          << log;
    }
  }
  // other is destroyed at the end of each iteration, so the core interface is pointed back at
  // host. Otherwise it would keep pointing at a destroyed object.
  SetCOREInterface(&host);
}

// With no core interface, the call returns false and the value's type is TYPE_VOID.
TEST_F(ScriptHost, ExecuteWithoutHostFails) {
  SetCOREInterface(nullptr);
  FPValue value;
  EXPECT_FALSE(ExecuteMAXScriptScript(L"true", 1, &value));
  EXPECT_EQ(value.type, TYPE_VOID);
}

// A missing renderer member means the ray tracer. An unknown name, or a value that is not a
// string, fails the read. rfind(..., 0) == 0 checks that the error starts with the member's path
// "$.renderer".
TEST_F(ScriptHost, SceneDescriptionChoosesTheRenderer) {
  const struct {
    const char* member;
    bool ok;
    RendererKind kind;
  } cases[] = {
      {"", true, RendererKind::RayTracer},
      {", \"renderer\": \"ray tracer\"", true, RendererKind::RayTracer},
      {", \"renderer\": \"default\"", true, RendererKind::Default},
      {", \"renderer\": \"mental ray\"", false, RendererKind::RayTracer},
      {", \"renderer\": 1", false, RendererKind::RayTracer},
  };
  for (const auto& c : cases) {
    Interface scene;
    std::string error;
    const std::string text = std::string("{\"format\": \"orvane-scene/1\"") + c.member + "}";
    EXPECT_EQ(ReadSceneText(text, "", scene, &error), c.ok) << text << " " << error;
    if (c.ok) {
      EXPECT_EQ(scene.renderSettings.current, c.kind) << text;
    } else {
      EXPECT_EQ(error.rfind("$.renderer", 0), 0u) << error;
    }
  }
}

}  // namespace
