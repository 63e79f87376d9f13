// The host plug-in's resources: its string table and its accelerator table.
#pragma once

#include "sdk/module.h"

// Strings the code reads.
constexpr int IDS_LIB_DESCRIPTION = 2;  // "Orvane Uploader"
constexpr int IDS_CATEGORY = 3;         // "Global Utility Plug-In"
constexpr int IDS_ACTION_TABLE = 4;     // "Orvane": the action table, its context and its category
constexpr int IDS_EXPORT_SCENE = 5;
constexpr int IDS_ABOUT = 6;
constexpr int IDS_CLASS_NAME = 8;
constexpr int IDS_EXPORT_PANORAMA = 10;
constexpr int IDS_MENU_TITLE = 11;  // "Orvane(&Q)"

constexpr int IDR_ACCELERATORS = 101;

// The About box and its controls.
constexpr int IDD_ABOUT = 108;
constexpr int IDC_UPDATE_PROGRESS = 1013;
constexpr int IDC_CHECK_UPDATES = 1016;
constexpr int IDC_VERSION_TEXT = 1017;
constexpr int IDC_PROGRESS_TEXT = 1018;

// The plug-in's commands.
constexpr int ID_EXPORT_SCENE = 40001;
constexpr int ID_EXPORT_PANORAMA = 40002;
constexpr int ID_ABOUT = 40004;

const ModuleResources& PontelResources();
