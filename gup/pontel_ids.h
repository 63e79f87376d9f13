// Identifiers of the host plug-in's action table, commands and strings: shared by the plug-in
// and by whatever works its menu as a user would (the headless host, tests). Nothing else here.
#pragma once

// The table of the three commands, and the action context in which their shortcuts work.
constexpr int kOrvaneActionTableId = 0x79D743FD;
constexpr int kOrvaneActionContextId = 0x79D743FD;

// The plug-in's commands.
constexpr int ID_EXPORT_SCENE = 40001;
constexpr int ID_EXPORT_PANORAMA = 40002;
constexpr int ID_ABOUT = 40004;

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
