/*
 * Checks the value type of a shortcut: how it is stored as JSON, how it is named on a Linux
 * desktop, and how it is made from a Qt key event. Key codes and modifier bits are the stored
 * identity, while the display text is carried along and is not used for showing. Stored data that
 * does not fit gives nullopt, never a combination with altered numbers.
 */
#include <gtest/gtest.h>

#include <QKeyEvent>

#include <X11/keysym.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/HotKeyCombo.h"
#include "app/Preferences.h"
#include "platform/KeyModifiers.h"

namespace modifiers = platform::modifiers;

namespace {
platform::Bytes bytes(std::string_view text) { return {text.begin(), text.end()}; }
}  // namespace

TEST(HotKeyCombo, JsonFormRoundTripsWithItsThreeMembers) {
  const HotKeyCombo combo{0x11, modifiers::control | modifiers::option, "\u2303\u2325T"};
  const auto data = combo.jsonData();
  ASSERT_TRUE(data.has_value());
  const auto json = nlohmann::json::parse(data->begin(), data->end());
  // 0x11 is written as 17, and 0xC0000 is control (0x40000) together with option (0x80000).
  EXPECT_EQ(json, (nlohmann::json{{"keyCode", 17}, {"modifiers", 0xC0000}, {"display", "⌃⌥T"}}));
  EXPECT_EQ(HotKeyCombo::fromJsonData(*data), combo);

  // The widest values survive too.
  const HotKeyCombo wide{UINT32_MAX, UINT64_MAX, ""};
  // Both numbers must be written and read as unsigned integers. As a double, the largest 64-bit
  // value would be rounded and come back different.
  EXPECT_EQ(HotKeyCombo::fromJsonData(*wide.jsonData()), wide);

  // Text that is not UTF-8 cannot be written as JSON.
  EXPECT_FALSE((HotKeyCombo{1, 0, "\xff\xfe"}.jsonData()));
}

TEST(HotKeyCombo, ReadingTakesMembersByNameAndRefusesTheRest) {
  const HotKeyCombo k{40, 0x100000, "⌘K"};
  struct Case {
    std::string json;
    std::optional<HotKeyCombo> expected;
  };
  // Order, spacing and extra members do not matter, but all three members must be there with the
  // right type. Numbers must fit: 4294967296 is one past the 32-bit key code and would become 0 if
  // it were cut down, and 18446744073709551616 is one past the 64-bit modifiers.
  const std::vector<Case> cases = {
      {R"({"display":"⌘K","modifiers":1048576,"keyCode":40})", k},
      {R"({"keyCode":40,"modifiers":1048576,"display":"⌘K","extra":[1,2]})", k},
      {R"( { "keyCode" : 40 , "modifiers" : 1048576 , "display" : "⌘K" } )", k},
      {R"({"keyCode":40,"modifiers":1048576})", std::nullopt},  // no display
      {R"({"modifiers":1048576,"display":"⌘K"})", std::nullopt},
      {R"({"keyCode":40,"display":"⌘K"})", std::nullopt},
      {R"({"keyCode":4294967296,"modifiers":0,"display":""})", std::nullopt},  // 2^32
      {R"({"keyCode":-1,"modifiers":0,"display":""})", std::nullopt},
      {R"({"keyCode":40,"modifiers":-1,"display":""})", std::nullopt},
      {R"({"keyCode":40.5,"modifiers":0,"display":""})", std::nullopt},
      {R"({"keyCode":"40","modifiers":0,"display":""})", std::nullopt},
      {R"({"keyCode":40,"modifiers":0,"display":7})", std::nullopt},
      {R"({"keyCode":40,"modifiers":0,"display":null})", std::nullopt},
      {R"({"keyCode":40,"modifiers":18446744073709551616,"display":""})", std::nullopt},
      {R"([40,1048576,"⌘K"])", std::nullopt},
      {R"({"keyCode":40,"modifiers":1048576,"display":"⌘K")", std::nullopt},  // cut short
      {"", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    EXPECT_EQ(HotKeyCombo::fromJsonData(bytes(c.json)), c.expected);
  }
}

TEST(HotKeyCombo, NamesAreTheLinuxDesktopsOwn) {
  struct Case {
    std::uint64_t flags;
    std::string names;
  };
  // The order of names is fixed as Fn, Ctrl, Alt, Shift, Super, however the flags were combined.
  const std::vector<Case> cases = {
      {0, ""},
      {modifiers::function, "Fn"},
      {modifiers::command | modifiers::shift | modifiers::control, "Ctrl+Shift+Super"},
      {modifiers::all, "Fn+Ctrl+Alt+Shift+Super"},
      {modifiers::option | 0x1 | 0x10000 | 0x200000, "Alt"},  // other bits are ignored
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.names);
    EXPECT_EQ(Preferences::modifierNames(c.flags), c.names);
  }

  // Modifiers come first and the key last, joined by plus signs. The codes are given partly in
  // hexadecimal and partly in decimal: 0x33 is 51, while 49 is decimal.
  EXPECT_EQ(HotKeyCombo::make(0x11, modifiers::control | modifiers::option).display, "Ctrl+Alt+T");
  EXPECT_EQ(HotKeyCombo::make(49, modifiers::shift | modifiers::command).display, "Shift+Super+Space");
  EXPECT_EQ(HotKeyCombo::make(96, modifiers::command).display, "Super+F5");
  EXPECT_EQ(HotKeyCombo::make(36, modifiers::command).display, "Super+Return");
  EXPECT_EQ(HotKeyCombo::make(0x33, modifiers::control).display, "Ctrl+Backspace");
  EXPECT_EQ(HotKeyCombo::make(0x7B, modifiers::control).display, "Ctrl+Left");
  // A code without a name of its own is shown as its decimal number: 0x3F is 63.
  EXPECT_EQ(HotKeyCombo::keyName(0x3F), "Key 63");
  const HotKeyCombo combo = HotKeyCombo::make(0x28, modifiers::option | modifiers::command);
  // Option (0x80000) and command (0x100000) add up to 0x180000. The display text is no part of
  // what the desktop is asked for.
  EXPECT_EQ(combo.hotKey(), (platform::HotKey{0x28, 0x180000}));

  // A display stored by an older build keeps its place in the stored value
  // but never shows: the name is made from the key and the modifiers.
  const HotKeyCombo stored{0x04, modifiers::control | modifiers::option, "\u2303\u2325H"};
  // Made from code 0x04 and the two modifiers; the stored symbols are not read.
  EXPECT_EQ(stored.shownName(), "Ctrl+Alt+H");
  EXPECT_EQ(HotKeyCombo::fromJsonData(*stored.jsonData())->display, stored.display);
}

TEST(HotKeyCombo, KeyEventsByKeysymOrQtKey) {
  // The keysym goes in as the event's native virtual key, where Qt puts it on X11. Scan code and
  // native modifiers stay 0, so the result cannot depend on them.
  const auto event = [](int key, Qt::KeyboardModifiers mods, quint32 keysym) {
    return QKeyEvent(QEvent::KeyPress, key, mods, 0, keysym, 0);
  };
  // On X11 the keysym decides; shifted keys are the same key.
  EXPECT_EQ(HotKeyCombo::keyCodeOf(event(Qt::Key_T, Qt::ControlModifier, XK_t)), 0x11u);
  // The exclamation mark is typed on the 1 key, so it gives that key's code, 0x12. The keypad's 1
  // is a different key with its own code, 0x53.
  EXPECT_EQ(HotKeyCombo::keyCodeOf(event(Qt::Key_Exclam, Qt::ShiftModifier, XK_exclam)), 0x12u);
  EXPECT_EQ(HotKeyCombo::keyCodeOf(event(Qt::Key_1, Qt::KeypadModifier, XK_KP_1)), 0x53u);
  // Without a keysym (other platforms), the Qt key does.
  EXPECT_EQ(HotKeyCombo::keyCodeOf(event(Qt::Key_F5, Qt::NoModifier, 0)), 96u);
  // Qt uses Key_1 for both digits, so here only the keypad modifier leads to 0x53.
  EXPECT_EQ(HotKeyCombo::keyCodeOf(event(Qt::Key_1, Qt::KeypadModifier, 0)), 0x53u);
  // A keysym outside the table falls back to the Qt key, then to nothing.
  EXPECT_EQ(HotKeyCombo::keyCodeOf(event(Qt::Key_K, Qt::NoModifier, XK_hebrew_lamed)), 0x28u);
  // A modifier pressed alone is no key for a shortcut, so both the keysym and the Qt key give
  // nothing.
  EXPECT_FALSE(HotKeyCombo::keyCodeOf(event(Qt::Key_Control, Qt::ControlModifier, XK_Control_L)));

  // Qt reports the Super key as Meta on Linux, so Meta becomes command and Alt becomes option.
  EXPECT_EQ(HotKeyCombo::modifiersOf(event(Qt::Key_K, Qt::AltModifier | Qt::MetaModifier, XK_k)),
            modifiers::option | modifiers::command);
}
