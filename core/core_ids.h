// Identifiers of the core module's dialogs, controls and strings: shared by the module and by
// whatever drives its dialogs as a user would (the headless host, tests). Nothing else here.
#pragma once

constexpr int IDD_EXPORT_SCENE = 103;
constexpr int IDD_EXPORT_PANORAMA = 104;

// Scene export dialog controls.
constexpr int IDC_UPLOAD = 1000;
constexpr int IDC_TOKEN = 1006;
constexpr int IDC_EXPORT_PROGRESS = 1013;

// Panorama dialog controls.
constexpr int IDC_RENDER_AND_UPLOAD = 1014;
constexpr int IDC_RESOLUTION = 1015;
constexpr int IDC_EYE_DISTANCE_EDIT = 1016;
constexpr int IDC_EYE_DISTANCE_SPINNER = 1018;
constexpr int IDC_PANORAMA_PROGRESS = 1019;
constexpr int IDC_PANORAMA_TOKEN = 1020;
constexpr int IDC_CAMERA = 1023;

// Resolution choices "256x256px" to "4096x4096px".
constexpr int IDS_RESOLUTION_FIRST = 12;
constexpr int IDS_RESOLUTION_LAST = 16;
