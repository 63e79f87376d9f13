/*
 * Prints the host's main menu bar as indented text. Each bar entry's title comes first, then the
 * entries of its submenu, with their default shortcuts lined up in one column. ListMenus walks the
 * bar and ListSubMenu pads the titles. ShortcutText and KeyName turn an accelerator into text such
 * as Ctrl+Shift+F5.
 */
#include <algorithm>
#include <cstdio>

#include "app/orvane/headless_host.h"
#include "base/text.h"
#include "sdk/actions.h"
#include "sdk/menus.h"

namespace {

constexpr unsigned short kFirstFunctionKey = 0x70;  // F1; F24 is 0x87

std::string KeyName(unsigned short key) {
  if ((key >= 'A' && key <= 'Z') || (key >= '0' && key <= '9')) return std::string(1, static_cast<char>(key));
  // Only F1 to F24 are named: key 0x74 gives 0x74 - 0x70 + 1, so F5. Keys that are not letters,
  // digits or in this range fall through to the hex form.
  if (key >= kFirstFunctionKey && key < kFirstFunctionKey + 24) {
    return "F" + std::to_string(key - kFirstFunctionKey + 1);
  }
  char text[16];
  std::snprintf(text, sizeof text, "Key 0x%02X", key);
  return text;
}

std::string ItemShortcut(const IMenuItem& item) {
  ActionItem* action = item.GetActionItem();
  ACCEL shortcut{};
  // An empty result means there is no shortcut column, either because there is no action or
  // because its table has no default shortcut.
  if (action == nullptr || !action->GetTable()->GetDefaultShortcut(action->GetId(), shortcut)) return "";
  return ShortcutText(shortcut);
}

void ListSubMenu(const IMenu& menu, std::string* out) {
  size_t width = 0;
  for (int i = 0; i < menu.NumItems(); ++i) width = std::max(width, WideToUtf8(menu.GetItem(i)->GetTitle()).size());
  for (int i = 0; i < menu.NumItems(); ++i) {
    const IMenuItem& item = *menu.GetItem(i);
    std::string line = "    " + WideToUtf8(item.GetTitle());
    const std::string shortcut = ItemShortcut(item);
    // Pads to two columns past the widest title, counted in UTF-8 bytes: width 10 and a 4-byte
    // title give 8 spaces.
    if (!shortcut.empty()) line += std::string(width + 2 - WideToUtf8(item.GetTitle()).size(), ' ') + shortcut;
    *out += line + "\n";
  }
}

}  // namespace

std::string ShortcutText(const ACCEL& shortcut) {
  std::string text;
  if (shortcut.fVirt & FCONTROL) text += "Ctrl+";
  if (shortcut.fVirt & FALT) text += "Alt+";
  if (shortcut.fVirt & FSHIFT) text += "Shift+";
  return text + KeyName(shortcut.key);
}

std::string ListMenus(IMenuManager& menus) {
  std::string out = "Main menu bar:\n";
  IMenu* bar = menus.GetMainMenuBar();
  for (int i = 0; bar != nullptr && i < bar->NumItems(); ++i) {
    const IMenuItem& item = *bar->GetItem(i);
    out += "  " + WideToUtf8(item.GetTitle()) + "\n";
    if (item.GetSubMenu() != nullptr) ListSubMenu(*item.GetSubMenu(), &out);
  }
  return out;
}
