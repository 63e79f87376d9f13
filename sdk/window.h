// Stand-in for the windowing calls the dialogs make: dialogs created from a module's templates,
// child controls, messages, and the few common controls used (progress bar, combo box, edit).
// A headless host drives dialogs with the same messages a user's actions send (host/window/user_input.h).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "sdk/module.h"

struct Window;
using HWND = Window*;
using HICON = void*;
using UINT = unsigned;
using WPARAM = uintptr_t;
using LPARAM = intptr_t;
using LRESULT = intptr_t;
using INT_PTR = intptr_t;
using LONG_PTR = intptr_t;
using DLGPROC = INT_PTR (*)(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

#ifndef TRUE
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif

constexpr UINT WM_DESTROY = 0x0002;
constexpr UINT WM_SETTEXT = 0x000C;
constexpr UINT WM_GETTEXT = 0x000D;
constexpr UINT WM_CLOSE = 0x0010;
constexpr UINT WM_SETICON = 0x0080;
constexpr UINT WM_INITDIALOG = 0x0110;
constexpr UINT WM_COMMAND = 0x0111;
constexpr UINT WM_USER = 0x0400;

constexpr WPARAM ICON_SMALL = 0;
constexpr UINT BN_CLICKED = 0;
constexpr UINT EN_SETFOCUS = 0x0100;
constexpr UINT EN_KILLFOCUS = 0x0200;

constexpr UINT PBM_SETRANGE = WM_USER + 1;
constexpr UINT PBM_SETPOS = WM_USER + 2;
constexpr UINT PBM_SETSTEP = WM_USER + 4;

constexpr UINT CB_ADDSTRING = 0x0143;
constexpr UINT CB_GETCOUNT = 0x0146;
constexpr UINT CB_GETCURSEL = 0x0147;
constexpr UINT CB_RESETCONTENT = 0x014B;
constexpr UINT CB_SELECTSTRING = 0x014D;
constexpr LRESULT CB_ERR = -1;

constexpr int SW_HIDE = 0;
constexpr int SW_SHOW = 5;
constexpr int GWLP_USERDATA = -21;
constexpr int GCLP_HICONSM = -34;

// Window styles the templates use.
constexpr uint32_t WS_VISIBLE = 0x10000000;
constexpr uint32_t WS_TABSTOP = 0x00010000;
constexpr uint32_t WS_BORDER = 0x00800000;
constexpr uint32_t WS_POPUP = 0x80000000;
constexpr uint32_t WS_CAPTION = 0x00C00000;
constexpr uint32_t WS_SYSMENU = 0x00080000;
constexpr uint32_t WS_MINIMIZEBOX = 0x00020000;
constexpr uint32_t DS_MODALFRAME = 0x80;
constexpr uint32_t ES_AUTOHSCROLL = 0x0080;
constexpr uint32_t SS_CENTER = 0x0001;
constexpr uint32_t CBS_DROPDOWN = 0x0002;
constexpr uint32_t CBS_AUTOHSCROLL = 0x0040;
constexpr uint32_t WS_VSCROLL = 0x00200000;

constexpr WPARAM MAKEWPARAM(unsigned low, unsigned high) { return (low & 0xFFFF) | ((high & 0xFFFF) << 16); }
constexpr unsigned LOWORD(WPARAM value) { return value & 0xFFFF; }
constexpr unsigned HIWORD(WPARAM value) { return (value >> 16) & 0xFFFF; }

// One control of a dialog template; positions and sizes in dialog units.
struct ControlTemplate {
  int id;                  // -1 for a static text without id
  std::wstring className;  // "Button", "Edit", "Static", "ComboBox", "msctls_progress32", host classes
  std::wstring text;
  int x, y, width, height;
  uint32_t style;
};

struct DialogTemplate {
  int id;
  std::wstring caption;
  int x, y, width, height;
  uint32_t style;
  std::wstring font;
  int fontSize;
  std::vector<ControlTemplate> controls;  // in tab order
};

// A window: a dialog or one of its controls.
struct Window {
  std::wstring className;
  int id = -1;
  std::wstring text;
  uint32_t style = 0;
  bool visible = false;
  Window* parent = nullptr;  // the dialog of a control
  Window* owner = nullptr;   // the owner of a dialog
  DLGPROC proc = nullptr;
  LONG_PTR userData = 0;
  HICON smallIcon = nullptr;
  int templateId = 0;
  bool ended = false;
  std::vector<Window*> controls;
  // Common-control state.
  int rangeMin = 0, rangeMax = 100, step = 10, position = 0;
  std::vector<std::wstring> items;
  int selection = -1;
};

// A modeless dialog from template `templateId` of `module`; sends WM_INITDIALOG with `param`.
// nullptr when the module has no such template.
HWND CreateDialogParamW(HINSTANCE module, int templateId, HWND owner, DLGPROC proc, LPARAM param);
LRESULT SendMessageW(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
HWND GetDlgItem(HWND dialog, int id);
bool SetWindowTextW(HWND window, const std::wstring& text);
// Copies at most capacity - 1 characters and a terminating NUL; returns the count copied.
int GetDlgItemTextW(HWND dialog, int id, wchar_t* buffer, int capacity);
bool ShowWindow(HWND window, int command);
bool IsWindowVisible(HWND window);
bool EndDialog(HWND dialog, INT_PTR result);
// Sends WM_DESTROY; the handle is invalid afterwards.
bool DestroyWindow(HWND window);
bool IsWindow(HWND window);
LONG_PTR SetWindowLongPtrW(HWND window, int index, LONG_PTR value);
LONG_PTR GetWindowLongPtrW(HWND window, int index);
// The small icon of the window's class (GCLP_HICONSM).
LONG_PTR GetClassLongPtrW(HWND window, int index);
// Places window in the middle of parent; the stand-in keeps no geometry, so this only checks.
bool CenterWindow(HWND window, HWND parent);

// Every live dialog, oldest first: how a headless host finds what a plug-in opened.
std::vector<HWND> ListDialogs();
HWND FindDialog(int templateId);

// Called whenever a progress bar moves, so a headless host can show it.
using ProgressObserver = void (*)(HWND bar, int position, int rangeMin, int rangeMax);
void SetProgressObserver(ProgressObserver observer);
