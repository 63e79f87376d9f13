#include "gup/pontel_resources.h"

#include "sdk/window.h"

const ModuleResources& PontelResources() {
  static const ModuleResources resources{
      {},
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
