// Stand-in for message boxes. There is no screen: every box is recorded and handed to the
// handler the host program installed (the headless host prints it), then answered with OK.
#pragma once

#include <string>
#include <vector>

#include "sdk/window.h"

constexpr UINT MB_OK = 0x0;
constexpr UINT MB_ICONERROR = 0x10;
constexpr UINT MB_ICONWARNING = 0x30;
constexpr UINT MB_ICONINFORMATION = 0x40;
constexpr int IDOK = 1;

struct MessageBoxRecord {
  HWND owner;
  std::wstring text;
  std::wstring caption;
  UINT type;
};

int MessageBoxW(HWND owner, const std::wstring& text, const std::wstring& caption, UINT type);

using MessageBoxHandler = void (*)(const MessageBoxRecord& box);
void SetMessageBoxHandler(MessageBoxHandler handler);
// Every box shown since the last clear, oldest first.
const std::vector<MessageBoxRecord>& ShownMessageBoxes();
void ClearShownMessageBoxes();
