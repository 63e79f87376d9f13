/*
 * Implements a headless subset of Win32 dialogs over in-memory Window objects. CreateDialogParamW
 * builds a dialog and its controls from a template, sends WM_INITDIALOG, and tracks the dialog in
 * a live list that IsWindow, EndDialog and DestroyWindow consult. Destroyed dialogs move to a
 * second list and are freed when the next dialog is created. SendMessageW gives the dialog
 * procedure the first chance at each message, then falls back to default handling for text, icons,
 * progress bars and combo boxes. Changes of progress position are reported to an optional
 * observer.
 */
#include "sdk/window.h"

#include <algorithm>
#include <cwctype>
#include <memory>

namespace {

// Owns every dialog not yet destroyed; each dialog's controls are raw pointers that DestroyWindow
// deletes.
std::vector<std::unique_ptr<Window>>& LiveDialogs() {
  static std::vector<std::unique_ptr<Window>> dialogs;
  return dialogs;
}

// Destroyed dialogs stay allocated until the next dialog is created: a dialog procedure may
// destroy its own window while it is still running.
std::vector<std::unique_ptr<Window>>& DestroyedDialogs() {
  static std::vector<std::unique_ptr<Window>> dialogs;
  return dialogs;
}

ProgressObserver progressObserver = nullptr;

// A destroyed dialog that is still allocated is not live, so a stale handle fails here.
bool IsLiveDialog(const Window* window) {
  for (const auto& dialog : LiveDialogs()) {
    if (dialog.get() == window) return true;
  }
  return false;
}

// Compares per code unit with towlower; an empty prefix matches any text.
bool StartsWithIgnoringCase(const std::wstring& text, const std::wstring& prefix) {
  if (prefix.size() > text.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    if (std::towlower(text[i]) != std::towlower(prefix[i])) return false;
  }
  return true;
}

LRESULT ProgressMessage(Window& bar, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case PBM_SETRANGE:
      // The range is packed with the minimum in the low word and the maximum in the high word, so
      // each limit is 0..65535. For example, 0x00640000 gives 0..100.
      bar.rangeMin = static_cast<int>(LOWORD(static_cast<WPARAM>(lParam)));
      bar.rangeMax = static_cast<int>(HIWORD(static_cast<WPARAM>(lParam)));
      return 0;
    case PBM_SETSTEP: {
      int previous = bar.step;
      bar.step = static_cast<int>(wParam);
      return previous;
    }
    case PBM_SETPOS: {
      int previous = bar.position;
      // With a range of 0..100, a position of 150 is stored and reported as 100. The observer is
      // called on every PBM_SETPOS, even when the position is unchanged.
      bar.position = std::clamp(static_cast<int>(wParam), bar.rangeMin, bar.rangeMax);
      if (progressObserver != nullptr) progressObserver(&bar, bar.position, bar.rangeMin, bar.rangeMax);
      return previous;
    }
    default:
      return 0;
  }
}

LRESULT ComboMessage(Window& combo, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case CB_RESETCONTENT:
      combo.items.clear();
      combo.selection = -1;
      combo.text.clear();
      return 0;
    case CB_ADDSTRING:
      combo.items.emplace_back(reinterpret_cast<const wchar_t*>(lParam));
      // Items are appended unsorted; the result is the new item's index.
      return static_cast<LRESULT>(combo.items.size() - 1);
    case CB_GETCOUNT:
      return static_cast<LRESULT>(combo.items.size());
    case CB_GETCURSEL:
      return combo.selection;
    case CB_SELECTSTRING: {
      // Searches from the item after wParam (-1: from the first), wrapping, for an item that
      // begins with the text, ignoring case.
      const std::wstring prefix = reinterpret_cast<const wchar_t*>(lParam);
      size_t count = combo.items.size();
      // A negative wParam starts at item 0. For {"Alpha", "beta", "Alps"} with wParam 0 and "al",
      // the search starts at 1, skips "beta", and returns 2. With no items the loop never runs, so
      // the modulo never divides by zero.
      size_t start = static_cast<intptr_t>(wParam) < 0 ? 0 : static_cast<size_t>(wParam) + 1;
      for (size_t k = 0; k < count; ++k) {
        size_t i = (start + k) % count;
        if (StartsWithIgnoringCase(combo.items[i], prefix)) {
          combo.selection = static_cast<int>(i);
          // Selecting also replaces the combo's edit text.
          combo.text = combo.items[i];
          return static_cast<LRESULT>(i);
        }
      }
      return CB_ERR;
    }
    default:
      return 0;
  }
}

LRESULT DefaultMessage(Window& window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_SETTEXT:
      window.text = reinterpret_cast<const wchar_t*>(lParam);
      return TRUE;
    case WM_GETTEXT: {
      if (wParam == 0) return 0;
      auto* buffer = reinterpret_cast<wchar_t*>(lParam);
      // Leaves room for the terminator: "Hello" into a capacity of 4 gives "Hel" and returns 3.
      size_t count = std::min(window.text.size(), static_cast<size_t>(wParam - 1));
      window.text.copy(buffer, count);
      buffer[count] = L'\0';
      return static_cast<LRESULT>(count);
    }
    case WM_SETICON: {
      HICON previous = window.smallIcon;
      // Only the small icon is stored, but the previous small icon is returned for either kind.
      if (wParam == ICON_SMALL) window.smallIcon = reinterpret_cast<HICON>(lParam);
      return reinterpret_cast<LRESULT>(previous);
    }
    default:
      // Class-specific messages are reached only for messages not handled above.
      if (window.className == L"msctls_progress32") return ProgressMessage(window, message, wParam, lParam);
      if (window.className == L"ComboBox") return ComboMessage(window, message, wParam, lParam);
      return 0;
  }
}

}  // namespace

HWND CreateDialogParamW(HINSTANCE module, int templateId, HWND owner, DLGPROC proc, LPARAM param) {
  const DialogTemplate* dialogTemplate = FindDialogTemplate(module, templateId);
  if (dialogTemplate == nullptr) return nullptr;
  DestroyedDialogs().clear();

  auto dialog = std::make_unique<Window>();
  dialog->className = L"#32770";
  dialog->templateId = templateId;
  dialog->text = dialogTemplate->caption;
  dialog->style = dialogTemplate->style;
  dialog->owner = owner;
  dialog->proc = proc;
  HWND window = dialog.get();
  LiveDialogs().push_back(std::move(dialog));
  for (const ControlTemplate& control : dialogTemplate->controls) {
    // Controls are owned by the dialog and deleted in DestroyWindow.
    auto child = new Window();
    child->className = control.className;
    child->id = control.id;
    child->text = control.text;
    child->style = control.style;
    child->visible = (control.style & WS_VISIBLE) != 0;
    child->parent = window;
    window->controls.push_back(child);
  }
  // The procedure may destroy the dialog while handling WM_INITDIALOG; it is then not touched
  // again, and null is returned.
  SendMessageW(window, WM_INITDIALOG, 0, param);
  // The dialog's visibility comes from the template's WS_VISIBLE and is applied after
  // initialisation.
  if (IsLiveDialog(window)) window->visible = (dialogTemplate->style & WS_VISIBLE) != 0;
  return IsLiveDialog(window) ? window : nullptr;
}

LRESULT SendMessageW(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (window == nullptr) return 0;
  if (window->proc != nullptr) {
    // A nonzero result means the message was handled. If the procedure destroyed the window during
    // the call, default handling is skipped.
    INT_PTR handled = window->proc(window, message, wParam, lParam);
    if (handled != FALSE || !IsLiveDialog(window)) return handled;
  }
  return DefaultMessage(*window, message, wParam, lParam);
}

HWND GetDlgItem(HWND dialog, int id) {
  if (dialog == nullptr) return nullptr;
  for (Window* control : dialog->controls) {
    if (control->id == id) return control;
  }
  return nullptr;
}

bool SetWindowTextW(HWND window, const std::wstring& text) {
  if (window == nullptr) return false;
  window->text = text;
  return true;
}

// Reads through DefaultMessage and bypasses the procedure. A missing control yields an empty
// string whenever there is room for one.
int GetDlgItemTextW(HWND dialog, int id, wchar_t* buffer, int capacity) {
  HWND control = GetDlgItem(dialog, id);
  if (control == nullptr || capacity <= 0) {
    if (capacity > 0) buffer[0] = L'\0';
    return 0;
  }
  return static_cast<int>(
      DefaultMessage(*control, WM_GETTEXT, static_cast<WPARAM>(capacity), reinterpret_cast<LPARAM>(buffer)));
}

bool ShowWindow(HWND window, int command) {
  if (window == nullptr) return false;
  bool wasVisible = window->visible;
  // Any command other than SW_HIDE shows the window; the previous visibility is returned.
  window->visible = command != SW_HIDE;
  return wasVisible;
}

bool IsWindowVisible(HWND window) { return window != nullptr && window->visible; }

// Only sets the ended flag, and the result value is ignored. The dialog stays live until
// DestroyWindow.
bool EndDialog(HWND dialog, INT_PTR) {
  if (!IsLiveDialog(dialog)) return false;
  dialog->ended = true;
  return true;
}

bool DestroyWindow(HWND window) {
  if (!IsLiveDialog(window)) return false;
  // WM_DESTROY is sent while the controls still exist, so the procedure can read them.
  SendMessageW(window, WM_DESTROY, 0, 0);
  auto& live = LiveDialogs();
  auto found = std::find_if(live.begin(), live.end(), [&](const auto& d) { return d.get() == window; });
  if (found == live.end()) return false;  // destroyed again while handling WM_DESTROY
  for (Window* control : (*found)->controls) delete control;
  (*found)->controls.clear();
  (*found)->proc = nullptr;
  DestroyedDialogs().push_back(std::move(*found));
  live.erase(found);
  return true;
}

// Controls of live dialogs count too; controls of destroyed dialogs have already been deleted.
bool IsWindow(HWND window) {
  if (IsLiveDialog(window)) return true;
  for (const auto& dialog : LiveDialogs()) {
    if (std::find(dialog->controls.begin(), dialog->controls.end(), window) != dialog->controls.end()) return true;
  }
  return false;
}

LONG_PTR SetWindowLongPtrW(HWND window, int index, LONG_PTR value) {
  // GWLP_USERDATA is the only index supported; any other index reads and writes nothing.
  if (window == nullptr || index != GWLP_USERDATA) return 0;
  LONG_PTR previous = window->userData;
  window->userData = value;
  return previous;
}

LONG_PTR GetWindowLongPtrW(HWND window, int index) {
  if (window == nullptr || index != GWLP_USERDATA) return 0;
  return window->userData;
}

LONG_PTR GetClassLongPtrW(HWND window, int index) {
  if (window == nullptr || index != GCLP_HICONSM) return 0;
  return reinterpret_cast<LONG_PTR>(window->smallIcon);
}

// No geometry is kept; the call only reports whether both handles are non-null.
bool CenterWindow(HWND window, HWND parent) { return window != nullptr && parent != nullptr; }

std::vector<HWND> ListDialogs() {
  std::vector<HWND> dialogs;
  for (const auto& dialog : LiveDialogs()) dialogs.push_back(dialog.get());
  return dialogs;
}

// Returns the first live dialog made from the template, in creation order.
HWND FindDialog(int templateId) {
  for (const auto& dialog : LiveDialogs()) {
    if (dialog->templateId == templateId) return dialog.get();
  }
  return nullptr;
}

void SetProgressObserver(ProgressObserver observer) { progressObserver = observer; }
