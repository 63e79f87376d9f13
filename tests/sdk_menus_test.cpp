// The host stand-in's menus: the main menu bar, insertion positions, the register of menus.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sdk/host.h"
#include "sdk/menus.h"

namespace {

// Titles in index order, so comparing the vectors checks both which items exist and their order.
std::vector<std::wstring> Titles(const IMenu& menu) {
  std::vector<std::wstring> titles;
  for (int i = 0; i < menu.NumItems(); ++i) titles.push_back(menu.GetItem(i)->GetTitle());
  return titles;
}

// Wraps a menu in a fresh item, the form in which a menu is placed inside the bar or another menu.
IMenuItem* SubMenuItem(IMenu* menu) {
  IMenuItem* item = GetIMenuItem();
  item->SetSubMenu(menu);
  return item;
}

TEST(MenuBar, StartsWithTheHostMenus) {
  Interface host;
  IMenuManager& menus = *host.GetMenuManager();
  IMenuContext* context = menus.GetContext(kMainMenuBar);
  ASSERT_NE(context, nullptr);
  // The type is checked first because the static_cast below is only valid for a menu-bar context.
  ASSERT_EQ(context->GetType(), kMenuContextMenuBar);
  IMenu* bar = static_cast<IMenuBarContext*>(context)->GetMenu();
  ASSERT_NE(bar, nullptr);
  EXPECT_EQ(Titles(*bar), (std::vector<std::wstring>{L"&File", L"&Edit", L"&Tools", L"&Group", L"&Views", L"&Create",
                                                     L"&Modifiers", L"&Animation", L"Graph &Editors", L"&Rendering",
                                                     L"&Customize", L"&Scripting", L"&Help"}));
  EXPECT_NE(menus.FindMenu(L"&Help"), nullptr);
  // An id with no context gives null rather than some other context.
  EXPECT_EQ(menus.GetContext(2), nullptr);
}

TEST(Menu, InsertsAtThePositionOrAppends) {
  const struct {
    int position;
    std::vector<std::wstring> titles;
  } cases[] = {
      {0, {L"new", L"a", L"b"}}, {1, {L"a", L"new", L"b"}},  {2, {L"a", L"b", L"new"}},
      {3, {L"a", L"b", L"new"}}, {-1, {L"a", L"b", L"new"}},
  };
  for (const auto& c : cases) {
    IMenu* menu = GetIMenu();
    for (const wchar_t* title : {L"a", L"b", L"new"}) {
      IMenuItem* item = GetIMenuItem();
      item->SetTitle(title);
      // Only "new" gets the case's position; "a" and "b" are appended with -1, so the menu holds
      // a, b when "new" arrives.
      menu->AddItem(item, std::wstring(title) == L"new" ? c.position : -1);
    }
    EXPECT_EQ(Titles(*menu), c.titles) << c.position;
  }
}

TEST(MenuRegister, TitlesNameOneMenu) {
  Interface host;
  IMenuManager& menus = *host.GetMenuManager();
  IMenu* first = GetIMenu();
  first->SetTitle(L"Mine");
  IMenu* second = GetIMenu();
  second->SetTitle(L"Mine");
  EXPECT_TRUE(menus.RegisterMenu(first));
  EXPECT_FALSE(menus.RegisterMenu(first));
  // The title is the register's key: a different menu with an already registered title is refused,
  // like the same menu twice.
  EXPECT_FALSE(menus.RegisterMenu(second));
  EXPECT_EQ(menus.FindMenu(L"Mine"), first);
  EXPECT_TRUE(menus.UnRegisterMenu(first));
  EXPECT_FALSE(menus.UnRegisterMenu(first));
  // Unregistering frees the title, so the second menu now registers under it.
  EXPECT_TRUE(menus.RegisterMenu(second));
  EXPECT_EQ(menus.FindMenu(L"Mine"), second);
}

TEST(MenuRegister, UnregisteringTakesTheMenuOutOfTheBarAndOtherMenus) {
  Interface host;
  IMenuManager& menus = *host.GetMenuManager();
  IMenu* mine = GetIMenu();
  mine->SetTitle(L"Mine");
  menus.RegisterMenu(mine);
  IMenu* bar = menus.GetMainMenuBar();
  int barItems = bar->NumItems();
  bar->AddItem(SubMenuItem(mine), 2);
  IMenu* tools = menus.FindMenu(L"&Tools");
  tools->AddItem(SubMenuItem(mine));

  ASSERT_TRUE(menus.UnRegisterMenu(mine));
  // The bar's count returns to what it was, so unregistering removes the items that hold the menu,
  // not only the register entry.
  EXPECT_EQ(bar->NumItems(), barItems);
  // Tools is expected to have no items apart from the one added above.
  EXPECT_EQ(tools->NumItems(), 0);
  EXPECT_EQ(menus.FindMenu(L"Mine"), nullptr);
}

}  // namespace
