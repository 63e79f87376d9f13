/*
 * Builds the core module's resources in memory as tables rather than a compiled resource script:
 * two dialog templates, the five resolution strings and the render script as a custom resource.
 * CoreResources builds them once, on its first call, and returns the same object after that. The
 * module's load notification registers this object under the module handle, so the dialogs and
 * strings are found through that handle.
 */
#include "core/core_resources.h"

#include "core/panorama/render_script.h"
#include "sdk/window.h"

namespace {

// WS_VISIBLE in the template shows a modeless dialog as soon as CreateDialogParamW makes it, with
// no separate ShowWindow call.
constexpr uint32_t kDialogStyle = WS_POPUP | WS_VISIBLE | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | DS_MODALFRAME;
// Token fields scroll horizontally: a pasted token longer than the field's width must arrive
// whole, not cut at the width.
constexpr uint32_t kTokenEditStyle = WS_VISIBLE | WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL;

// Controls are listed as id, class, text, x, y, width, height and style, in dialog units; -1 marks
// labels that no code addresses. The progress bar lacks WS_VISIBLE and stays hidden until the run
// button shows it.
DialogTemplate ExportSceneDialog() {
  return {IDD_EXPORT_SCENE,
          L"Export Max Scene to Orvane",
          0,
          0,
          317,
          89,
          kDialogStyle,
          L"MS Sans Serif",
          8,
          {
              {IDC_UPLOAD, L"Button", L"Upload", 251, 60, 50, 14, WS_VISIBLE | WS_TABSTOP},
              {IDC_TOKEN, L"Edit", L"", 76, 14, 225, 14, kTokenEditStyle},
              {-1, L"Static", L"Upload Token:", 14, 17, 57, 11, WS_VISIBLE | SS_CENTER},
              {IDC_EXPORT_PROGRESS, L"msctls_progress32", L"", 16, 37, 285, 14, WS_BORDER},
          }};
}

DialogTemplate ExportPanoramaDialog() {
  // A drop-down combo box lets the user type a value as well as pick one; its 30-unit height
  // includes the list that drops down.
  constexpr uint32_t kCombo = WS_VISIBLE | WS_TABSTOP | WS_VSCROLL | CBS_DROPDOWN;
  return {IDD_EXPORT_PANORAMA,
          L"Export Panorama Image to Orvane",
          0,
          0,
          317,
          144,
          kDialogStyle,
          L"MS Sans Serif",
          8,
          {
              {IDC_RENDER_AND_UPLOAD, L"Button", L"Render And Upload", 206, 116, 97, 14, WS_VISIBLE | WS_TABSTOP},
              {-1, L"Static", L"Resolution:", 15, 74, 45, 11, WS_VISIBLE},
              {-1, L"Static", L"Eye Distance(cm):", 170, 74, 71, 11, WS_VISIBLE},
              {IDC_EYE_DISTANCE_EDIT, L"CustEdit", L"", 246, 73, 44, 11, WS_VISIBLE},
              {IDC_EYE_DISTANCE_SPINNER, L"SpinnerControl", L"", 292, 73, 10, 11, WS_VISIBLE},
              {IDC_PANORAMA_PROGRESS, L"msctls_progress32", L"", 14, 94, 289, 14, WS_BORDER},
              {IDC_PANORAMA_TOKEN, L"Edit", L"", 82, 51, 221, 14, kTokenEditStyle},
              {-1, L"Static", L"Upload Token:", 15, 53, 57, 11, WS_VISIBLE},
              {IDC_RESOLUTION, L"ComboBox", L"", 64, 72, 86, 30, kCombo},
              {-1, L"Static", L"Please make sure you have VRay 3.4 or later installed.", 15, 15, 217, 8, WS_VISIBLE},
              {IDC_CAMERA, L"ComboBox", L"", 82, 30, 221, 30, kCombo | CBS_AUTOHSCROLL},
              {-1, L"Static", L"Camera:", 16, 34, 29, 8, WS_VISIBLE},
          }};
}

}  // namespace

const ModuleResources& CoreResources() {
  // A function-local static is initialised once, and thread-safely, on first use, and the returned
  // reference stays valid until the program ends. String ids 12 to 16 must stay in step with
  // IDS_RESOLUTION_FIRST and IDS_RESOLUTION_LAST.
  static const ModuleResources resources{
      {ExportSceneDialog(), ExportPanoramaDialog()},
      {
          {12, L"256x256px"},
          {13, L"512x512px"},
          {14, L"1024x1024px"},
          {15, L"2048x2048px"},
          {16, L"4096x4096px"},
      },
      {{{kRenderScriptResourceType, kRenderScriptResourceId}, RenderScriptResource()}},
  };
  return resources;
}
