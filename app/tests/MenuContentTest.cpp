/*
 * Checks which entries the menu has for a given state, without a menu or a running application.
 * MenuContent::entries turns a Facts value into a list of entries, so each test starts from
 * ordinary(), changes the facts it is about and compares the result. One test pins every field of
 * the ordinary menu, a table then compares titles alone over many states, and the last looks at
 * the switch, the shortcut and the copy command.
 */
#include "app/MenuContent.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/KeyModifiers.h"

namespace {

using Entry = MenuEntry;
using Kind = MenuEntry::Kind;
using Action = MenuEntry::Action;
using Facts = MenuContent::Facts;
namespace modifiers = platform::modifiers;

// A started application on a supported system: hover, no shortcut, switched
// on, nothing translated yet, reading allowed, translator not asked yet.
Facts ordinary() {
  // Only the facts set here differ from the defaults of Facts; the rest of the ordinary state,
  // such as being switched on and having an update feed, comes from those defaults. The version is
  // exactly the lowest supported one, 27.2.
  Facts f;
  f.currentVersion = {27, 2, 0};
  f.accessibilityGranted = true;
  return f;
}

// The titles, one per entry; a separator is "-".
std::vector<std::string> titles(const std::vector<Entry>& entries) {
  std::vector<std::string> out;
  for (const Entry& e : entries) out.push_back(e.kind == Kind::separator ? "-" : e.title);
  return out;
}

// The pointer leads into the vector passed in, so that vector must outlive it; keep the result of
// MenuContent::entries in a variable if the pointer is used later. The first match wins, and
// separators and plain text lines share Action::none.
const Entry* find(const std::vector<Entry>& entries, Action action) {
  for (const Entry& e : entries) {
    if (e.action == action) return &e;
  }
  return nullptr;
}

TEST(MenuContent, OrdinaryMenuHasEveryCommandInItsPlace) {
  // The fields are kind, title, enabled, checked, shortcut and action. Whole entries are compared,
  // so a change in any of them or in the order fails here, while the table in the next test sees
  // titles only.
  const std::vector<Entry> expected = {
      {Kind::text, "Rest the pointer on Hebrew to translate it", false, false, "", Action::none},
      {Kind::separator, "", false, false, "", Action::none},
      {Kind::toggle, "Translate Hebrew on Screen", true, true, "", Action::toggleEnabled},
      {Kind::button, "Translate Under Pointer", true, false, "", Action::translate},
      {Kind::button, "Copy Last Translation", false, false, "", Action::copyLastTranslation},
      {Kind::separator, "", false, false, "", Action::none},
      {Kind::button, "Settings…", true, false, "Ctrl+,", Action::openSettings},
      {Kind::button, "Setup Guide…", true, false, "", Action::openSetup},
      {Kind::button, "Check for Updates…", true, false, "", Action::checkForUpdates},
      {Kind::separator, "", false, false, "", Action::none},
      {Kind::button, "Quit Hovra", true, false, "Ctrl+Q", Action::quit},
  };
  EXPECT_EQ(MenuContent::entries(ordinary()), expected);
}

TEST(MenuContent, EntriesFollowTheState) {
  struct Case {
    const char* name;
    std::function<void(Facts&)> change;
    std::vector<std::string> titles;
  };
  const std::vector<std::string> tail = {"Settings…", "Setup Guide…", "Check for Updates…", "-", "Quit Hovra"};
  // Takes both lists by value, so the shared middle and tail stay unchanged from case to case.
  const auto with = [&](std::vector<std::string> head, std::vector<std::string> end) {
    head.insert(head.end(), end.begin(), end.end());
    return head;
  };
  const std::vector<std::string> middle = {"-", "Translate Hebrew on Screen", "Translate Under Pointer",
                                           "Copy Last Translation", "-"};
  // Builds an expected menu as top lines, the middle common to every case, an optional setup line
  // and the end. An empty `end` means the ordinary tail, so a case that differs there has to spell
  // out its whole end.
  const auto menu = [&](std::vector<std::string> top, std::vector<std::string> setup = {},
                        std::vector<std::string> end = {}) {
    auto all = with(with(std::move(top), middle), setup);
    return with(std::move(all), end.empty() ? tail : end);
  };
  const std::string hover = "Rest the pointer on Hebrew to translate it";
  // Notices about the system or the pointer stand above the hint and do not replace it. A patch
  // number of zero is left out of the version: 27.1.0 reads 27.1, while 26.4.1 is shown in full.
  const std::vector<Case> cases = {
      {"hold-key mode", [](Facts& f) {
         f.triggerMode = Preferences::TriggerMode::holdKey;
         // The flags are joined in another order than the title shows them: the names come out as
         // Fn, Ctrl, Alt whatever the order here.
         f.holdModifiers = modifiers::option | modifiers::control | modifiers::function;
       },
       menu({"Hold Fn+Ctrl+Alt and rest the pointer on Hebrew"})},
      {"older system", [](Facts& f) { f.currentVersion = {27, 1, 0}; },
       menu({"System version 27.1 is not supported. Update to 27.2 or later.", hover})},
      {"older system with a patch", [](Facts& f) { f.currentVersion = {26, 4, 1}; },
       menu({"System version 26.4.1 is not supported. Update to 27.2 or later.", hover})},
      {"the minimum itself", [](Facts& f) { f.currentVersion = {27, 2, 0}; }, menu({hover})},
      {"no pointer in a Wayland session",
       [](Facts& f) { f.pointerUnavailable = platform::PointerError::waylandSession; },
       menu({"Looking up text under the pointer needs an X11 session, not Wayland.", hover})},
      {"no X display", [](Facts& f) { f.pointerUnavailable = platform::PointerError::noDisplay; },
       menu({"Looking up text under the pointer needs an X11 display, and none was found.", hover})},
      {"reading not allowed, whatever the translator says",
       [](Facts& f) {
         // Both facts call for a setup line, but only the one for screen reading may appear.
         f.accessibilityGranted = false;
         f.translatorStatus = TranslatorStatus::unsupported;
       },
       menu({hover}, {"Finish Setup: Allow Screen Reading…"})},
      {"language to download", [](Facts& f) { f.translatorStatus = TranslatorStatus::needsDownload; },
       menu({hover}, {"Finish Setup: Translation Server…"})},
      {"translation impossible", [](Facts& f) { f.translatorStatus = TranslatorStatus::unsupported; },
       menu({hover}, {"The translation server doesn't offer Hebrew into this language"})},
      {"translator ready", [](Facts& f) { f.translatorStatus = TranslatorStatus::ready; }, menu({hover})},
      {"an update on offer", [](Facts& f) { f.availableVersion = "1.4"; },
       menu({hover}, {}, {"Settings…", "Setup Guide…", "Install Hovra 1.4…", "-", "Quit Hovra"})},
      // A build without an update feed has nothing to check.
      {"no update feed", [](Facts& f) { f.hasUpdateFeed = false; },
       menu({hover}, {}, {"Settings…", "Setup Guide…", "-", "Quit Hovra"})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Every case gets a fresh state, so no change carries over to the next.
    Facts f = ordinary();
    c.change(f);
    EXPECT_EQ(titles(MenuContent::entries(f)), c.titles);
  }
}

TEST(MenuContent, SwitchAndShortcutShowInTheirEntries) {
  Facts f = ordinary();
  f.isEnabled = false;
  f.hasLastTranslation = true;
  f.hotKey = HotKeyCombo::make(0x11, modifiers::control | modifiers::option);
  // Kept in a variable because the pointers from find lead into it.
  const auto entries = MenuContent::entries(f);
  const Entry* toggle = find(entries, Action::toggleEnabled);
  ASSERT_NE(toggle, nullptr);
  EXPECT_FALSE(toggle->checked);
  const Entry* translate = find(entries, Action::translate);
  ASSERT_NE(translate, nullptr);
  // The chosen shortcut is part of the title, after two spaces.
  EXPECT_EQ(translate->title, "Translate Under Pointer  Ctrl+Alt+T");
  EXPECT_FALSE(translate->enabled);
  // Copying depends on there being a last translation, not on the switch, so it stays available
  // while translating is off.
  EXPECT_TRUE(find(entries, Action::copyLastTranslation)->enabled);
  // The setup line is a line to read, never a command.
  f.translatorStatus = TranslatorStatus::unsupported;
  // The list is made again because `entries` still reflects the facts before this change. The loop
  // covers the hint as well as the setup line.
  for (const Entry& e : MenuContent::entries(f)) {
    if (e.kind == Kind::text) {
      EXPECT_FALSE(e.enabled) << e.title;
    }
  }
}

}  // namespace
