/*
 * Builds the resource tables that AttachPontelModule registers for the module: the About dialog
 * template, the string table read through LoadResourceText, and Shift-key accelerators bound to
 * the three command ids. The tables are built once, on the first call. The dialog and accelerator
 * entries use the ids declared in pontel_resources.h, so a changed id must match there.
 */
#include "gup/pontel_resources.h"

#include "sdk/window.h"

namespace {

// The template asks for the shell dialog font (DS_SHELLFONT, 0x48): 0x90C800C8 in all.
constexpr uint32_t kAboutStyle = WS_POPUP | WS_VISIBLE | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | 0x48;
// The BS_DEFPUSHBUTTON bit, so Enter presses Check Updates.
constexpr uint32_t kDefaultPushButton = 0x1;

DialogTemplate AboutDialog() {
  // Sizes are in dialog units. The progress bar and its percentage text lack WS_VISIBLE and stay
  // hidden until shown; -1 marks labels that no code addresses.
  return {IDD_ABOUT,
          L"About Orvane 3ds max plugin",
          0,
          0,
          309,
          84,
          kAboutStyle,
          L"MS Shell Dlg",
          8,
          {
              {IDC_CHECK_UPDATES, L"Button", L"Check Updates", 230, 63, 68, 14,
               WS_VISIBLE | WS_TABSTOP | kDefaultPushButton},
              {-1, L"Static", L"Copyright (C) Orvane. All rights reserved.", 12, 26, 221, 8, WS_VISIBLE},
              {IDC_UPDATE_PROGRESS, L"msctls_progress32", L"", 12, 43, 285, 12, WS_BORDER},
              {-1, L"Static", L"Version:", 12, 11, 32, 8, WS_VISIBLE},
              {IDC_VERSION_TEXT, L"Static", L"1.0.0", 41, 11, 85, 8, WS_VISIBLE},
              {IDC_PROGRESS_TEXT, L"Static", L"(0%)", 12, 60, 28, 8, 0},
          }};
}

}  // namespace

const ModuleResources& PontelResources() {
  // A function-local static lives until the process exits, so the reference handed to
  // RegisterModuleResources stays valid.
  static const ModuleResources resources{
      {AboutDialog()},
      {
          {1, L"Orvane"},
          {IDS_LIB_DESCRIPTION, L"Orvane Uploader"},
          {IDS_CATEGORY, L"Global Utility Plug-In"},
          {IDS_ACTION_TABLE, L"Orvane"},
          {IDS_EXPORT_SCENE, L"Export Scene to Orvane"},
          {IDS_ABOUT, L"About"},
          {7, L"Publishes scenes and stereo panoramas to the Orvane online 3D viewer. Made by Orvane."},
          {IDS_CLASS_NAME, L"Orvane"},
          {9, L"About"},
          {IDS_EXPORT_PANORAMA, L"Export Panoram to Orvane"},
          {IDS_MENU_TITLE, L"Orvane(&Q)"},
      },
      {},
      {
          {IDR_ACCELERATORS,
           {
               {FVIRTKEY | FSHIFT, 'A', ID_ABOUT},
               {FVIRTKEY | FSHIFT, VK_F10, ID_EXPORT_SCENE},
               {FVIRTKEY | FSHIFT, VK_F11, ID_EXPORT_PANORAMA},
           }},
      },
  };
  return resources;
}
