/*
 * Records each message box instead of showing it, passes the record to an optional handler, and
 * always answers IDOK.
 */
#include "sdk/message_box.h"

namespace {
MessageBoxHandler handler = nullptr;
std::vector<MessageBoxRecord> shown;
}  // namespace

int MessageBoxW(HWND owner, const std::wstring& text, const std::wstring& caption, UINT type) {
  shown.push_back({owner, text, caption, type});
  // The handler sees the record after it has been stored.
  if (handler != nullptr) handler(shown.back());
  return IDOK;
}

void SetMessageBoxHandler(MessageBoxHandler newHandler) { handler = newHandler; }
const std::vector<MessageBoxRecord>& ShownMessageBoxes() { return shown; }
void ClearShownMessageBoxes() { shown.clear(); }
