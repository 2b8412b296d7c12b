/*
 * Translates between virtual key codes, X11 keysyms and Qt keys by scanning one constant table,
 * and turns Qt's modifiers into flag bits by separate tests. A scan runs from the top and stops at
 * the first match, so row order decides the answer wherever a code is listed twice. Going from a
 * keysym or a Qt key to a code can match any row, the shifted ones at the end included. Going from
 * a code to a keysym or label takes that code's first row. The table is fixed at compile time, so
 * no call depends on an earlier one.
 */
#include "platform/linux/x11/KeyTable.h"

#include <array>

#include <X11/keysym.h>

#include "platform/KeyModifiers.h"

namespace platform::linux_qt {

namespace {

// Marks rows whose Qt key comes with the keypad modifier. The digit row's 1 and the keypad's 1 are
// both Qt::Key_1, so only this flag tells 0x12 from 0x53.
constexpr bool kKeypad = true;
// Marks the other rows. Return is listed with this flag and Enter with kKeypad, so Qt::Key_Enter
// looked up as a main key finds nothing.
constexpr bool kMain = false;

// Where one virtual key has several keysyms or Qt keys (Insert and Help share
// a position; shift changes what a key reports), its first row is the one
// used to find the keysym.
constexpr auto kTable = std::to_array<KeyTableEntry>({
    // Letters.
    {0x00, XK_a, Qt::Key_A, kMain, "A"},
    {0x0B, XK_b, Qt::Key_B, kMain, "B"},
    {0x08, XK_c, Qt::Key_C, kMain, "C"},
    {0x02, XK_d, Qt::Key_D, kMain, "D"},
    {0x0E, XK_e, Qt::Key_E, kMain, "E"},
    {0x03, XK_f, Qt::Key_F, kMain, "F"},
    {0x05, XK_g, Qt::Key_G, kMain, "G"},
    {0x04, XK_h, Qt::Key_H, kMain, "H"},
    {0x22, XK_i, Qt::Key_I, kMain, "I"},
    {0x26, XK_j, Qt::Key_J, kMain, "J"},
    {0x28, XK_k, Qt::Key_K, kMain, "K"},
    {0x25, XK_l, Qt::Key_L, kMain, "L"},
    {0x2E, XK_m, Qt::Key_M, kMain, "M"},
    {0x2D, XK_n, Qt::Key_N, kMain, "N"},
    {0x1F, XK_o, Qt::Key_O, kMain, "O"},
    {0x23, XK_p, Qt::Key_P, kMain, "P"},
    {0x0C, XK_q, Qt::Key_Q, kMain, "Q"},
    {0x0F, XK_r, Qt::Key_R, kMain, "R"},
    {0x01, XK_s, Qt::Key_S, kMain, "S"},
    {0x11, XK_t, Qt::Key_T, kMain, "T"},
    {0x20, XK_u, Qt::Key_U, kMain, "U"},
    {0x09, XK_v, Qt::Key_V, kMain, "V"},
    {0x0D, XK_w, Qt::Key_W, kMain, "W"},
    {0x07, XK_x, Qt::Key_X, kMain, "X"},
    {0x10, XK_y, Qt::Key_Y, kMain, "Y"},
    {0x06, XK_z, Qt::Key_Z, kMain, "Z"},
    // The digit row.
    {0x1D, XK_0, Qt::Key_0, kMain, "0"},
    {0x12, XK_1, Qt::Key_1, kMain, "1"},
    {0x13, XK_2, Qt::Key_2, kMain, "2"},
    {0x14, XK_3, Qt::Key_3, kMain, "3"},
    {0x15, XK_4, Qt::Key_4, kMain, "4"},
    {0x17, XK_5, Qt::Key_5, kMain, "5"},
    {0x16, XK_6, Qt::Key_6, kMain, "6"},
    {0x1A, XK_7, Qt::Key_7, kMain, "7"},
    {0x1C, XK_8, Qt::Key_8, kMain, "8"},
    {0x19, XK_9, Qt::Key_9, kMain, "9"},
    // Punctuation.
    {0x1B, XK_minus, Qt::Key_Minus, kMain, "-"},
    {0x18, XK_equal, Qt::Key_Equal, kMain, "="},
    {0x21, XK_bracketleft, Qt::Key_BracketLeft, kMain, "["},
    {0x1E, XK_bracketright, Qt::Key_BracketRight, kMain, "]"},
    {0x2A, XK_backslash, Qt::Key_Backslash, kMain, "\\"},
    {0x29, XK_semicolon, Qt::Key_Semicolon, kMain, ";"},
    {0x27, XK_apostrophe, Qt::Key_Apostrophe, kMain, "'"},
    {0x2B, XK_comma, Qt::Key_Comma, kMain, ","},
    {0x2F, XK_period, Qt::Key_Period, kMain, "."},
    {0x2C, XK_slash, Qt::Key_Slash, kMain, "/"},
    {0x32, XK_grave, Qt::Key_QuoteLeft, kMain, "`"},
    // Editing and navigation.
    {0x31, XK_space, Qt::Key_Space, kMain, "Space"},
    {0x24, XK_Return, Qt::Key_Return, kMain, "Return"},
    {0x30, XK_Tab, Qt::Key_Tab, kMain, "Tab"},
    {0x33, XK_BackSpace, Qt::Key_Backspace, kMain, "Backspace"},
    {0x75, XK_Delete, Qt::Key_Delete, kMain, "Delete"},
    {0x35, XK_Escape, Qt::Key_Escape, kMain, "Escape"},
    {0x72, XK_Insert, Qt::Key_Insert, kMain, "Insert"},
    {0x72, XK_Help, Qt::Key_Help, kMain, "Insert"},
    {0x73, XK_Home, Qt::Key_Home, kMain, "Home"},
    {0x77, XK_End, Qt::Key_End, kMain, "End"},
    {0x74, XK_Page_Up, Qt::Key_PageUp, kMain, "Page Up"},
    {0x79, XK_Page_Down, Qt::Key_PageDown, kMain, "Page Down"},
    {0x7B, XK_Left, Qt::Key_Left, kMain, "Left"},
    {0x7C, XK_Right, Qt::Key_Right, kMain, "Right"},
    {0x7E, XK_Up, Qt::Key_Up, kMain, "Up"},
    {0x7D, XK_Down, Qt::Key_Down, kMain, "Down"},
    // Function keys.
    {0x7A, XK_F1, Qt::Key_F1, kMain, "F1"},
    {0x78, XK_F2, Qt::Key_F2, kMain, "F2"},
    {0x63, XK_F3, Qt::Key_F3, kMain, "F3"},
    {0x76, XK_F4, Qt::Key_F4, kMain, "F4"},
    {0x60, XK_F5, Qt::Key_F5, kMain, "F5"},
    {0x61, XK_F6, Qt::Key_F6, kMain, "F6"},
    {0x62, XK_F7, Qt::Key_F7, kMain, "F7"},
    {0x64, XK_F8, Qt::Key_F8, kMain, "F8"},
    {0x65, XK_F9, Qt::Key_F9, kMain, "F9"},
    {0x6D, XK_F10, Qt::Key_F10, kMain, "F10"},
    {0x67, XK_F11, Qt::Key_F11, kMain, "F11"},
    {0x6F, XK_F12, Qt::Key_F12, kMain, "F12"},
    {0x69, XK_F13, Qt::Key_F13, kMain, "F13"},
    {0x6B, XK_F14, Qt::Key_F14, kMain, "F14"},
    {0x71, XK_F15, Qt::Key_F15, kMain, "F15"},
    {0x6A, XK_F16, Qt::Key_F16, kMain, "F16"},
    {0x40, XK_F17, Qt::Key_F17, kMain, "F17"},
    {0x4F, XK_F18, Qt::Key_F18, kMain, "F18"},
    {0x50, XK_F19, Qt::Key_F19, kMain, "F19"},
    {0x5A, XK_F20, Qt::Key_F20, kMain, "F20"},
    // The numeric keypad (with Num Lock on, as its digits).
    {0x52, XK_KP_0, Qt::Key_0, kKeypad, "0"},
    {0x53, XK_KP_1, Qt::Key_1, kKeypad, "1"},
    {0x54, XK_KP_2, Qt::Key_2, kKeypad, "2"},
    {0x55, XK_KP_3, Qt::Key_3, kKeypad, "3"},
    {0x56, XK_KP_4, Qt::Key_4, kKeypad, "4"},
    {0x57, XK_KP_5, Qt::Key_5, kKeypad, "5"},
    {0x58, XK_KP_6, Qt::Key_6, kKeypad, "6"},
    {0x59, XK_KP_7, Qt::Key_7, kKeypad, "7"},
    {0x5B, XK_KP_8, Qt::Key_8, kKeypad, "8"},
    {0x5C, XK_KP_9, Qt::Key_9, kKeypad, "9"},
    {0x41, XK_KP_Decimal, Qt::Key_Period, kKeypad, "."},
    {0x43, XK_KP_Multiply, Qt::Key_Asterisk, kKeypad, "*"},
    {0x45, XK_KP_Add, Qt::Key_Plus, kKeypad, "+"},
    {0x4E, XK_KP_Subtract, Qt::Key_Minus, kKeypad, "-"},
    {0x4B, XK_KP_Divide, Qt::Key_Slash, kKeypad, "/"},
    {0x51, XK_KP_Equal, Qt::Key_Equal, kKeypad, "="},
    {0x4C, XK_KP_Enter, Qt::Key_Enter, kKeypad, "Enter"},
    // The same keys as reported with shift held (on the usual US layout), or
    // with Num Lock off for the keypad: found, never used to find a keysym.
    {0x12, XK_exclam, Qt::Key_Exclam, kMain, "1"},
    {0x13, XK_at, Qt::Key_At, kMain, "2"},
    {0x14, XK_numbersign, Qt::Key_NumberSign, kMain, "3"},
    {0x15, XK_dollar, Qt::Key_Dollar, kMain, "4"},
    {0x17, XK_percent, Qt::Key_Percent, kMain, "5"},
    {0x16, XK_asciicircum, Qt::Key_AsciiCircum, kMain, "6"},
    {0x1A, XK_ampersand, Qt::Key_Ampersand, kMain, "7"},
    {0x1C, XK_asterisk, Qt::Key_Asterisk, kMain, "8"},
    {0x19, XK_parenleft, Qt::Key_ParenLeft, kMain, "9"},
    {0x1D, XK_parenright, Qt::Key_ParenRight, kMain, "0"},
    {0x1B, XK_underscore, Qt::Key_Underscore, kMain, "-"},
    {0x18, XK_plus, Qt::Key_Plus, kMain, "="},
    {0x21, XK_braceleft, Qt::Key_BraceLeft, kMain, "["},
    {0x1E, XK_braceright, Qt::Key_BraceRight, kMain, "]"},
    {0x2A, XK_bar, Qt::Key_Bar, kMain, "\\"},
    {0x29, XK_colon, Qt::Key_Colon, kMain, ";"},
    {0x27, XK_quotedbl, Qt::Key_QuoteDbl, kMain, "'"},
    {0x2B, XK_less, Qt::Key_Less, kMain, ","},
    {0x2F, XK_greater, Qt::Key_Greater, kMain, "."},
    {0x2C, XK_question, Qt::Key_Question, kMain, "/"},
    {0x32, XK_asciitilde, Qt::Key_AsciiTilde, kMain, "`"},
    {0x30, XK_ISO_Left_Tab, Qt::Key_Backtab, kMain, "Tab"},
    {0x52, XK_KP_Insert, Qt::Key_Insert, kKeypad, "0"},
    {0x53, XK_KP_End, Qt::Key_End, kKeypad, "1"},
    {0x54, XK_KP_Down, Qt::Key_Down, kKeypad, "2"},
    {0x55, XK_KP_Next, Qt::Key_PageDown, kKeypad, "3"},
    {0x56, XK_KP_Left, Qt::Key_Left, kKeypad, "4"},
    {0x57, XK_KP_Begin, Qt::Key_Clear, kKeypad, "5"},
    {0x58, XK_KP_Right, Qt::Key_Right, kKeypad, "6"},
    {0x59, XK_KP_Home, Qt::Key_Home, kKeypad, "7"},
    {0x5B, XK_KP_Up, Qt::Key_Up, kKeypad, "8"},
    {0x5C, XK_KP_Prior, Qt::Key_PageUp, kKeypad, "9"},
    {0x41, XK_KP_Delete, Qt::Key_Delete, kKeypad, "."},
});

// Stops at the first row with the code: 0x12 is listed with XK_1 and further down with XK_exclam,
// and the result is the XK_1 row. A row added for a shifted or alternative keysym must therefore
// stand below the plain one. The pointer leads into kTable, which lives as long as the program,
// and is null for a code without a row.
const KeyTableEntry* findByVirtualKey(std::uint32_t virtualKey) {
  for (const auto& entry : kTable) {
    if (entry.virtualKey == virtualKey) return &entry;
  }
  return nullptr;
}

}  // namespace

// The span views kTable itself, so it stays valid for the whole run. A caller walking it meets
// some codes more than once, such as 0x72 for Insert and Help.
std::span<const KeyTableEntry> keyTable() { return kTable; }

// Folds capitals into small letters, then scans. XK_B is 0x42 and the two cases lie 0x20 apart, so
// it becomes 0x62, which is XK_b, and yields 0x0B. Other shifted keysyms are not folded but have
// rows of their own: XK_exclam yields 0x12 just as XK_1 does. The result is optional because 0 is
// a real code, that of A.
std::optional<std::uint32_t> virtualKeyForKeysym(std::uint32_t keysym) {
  // Shifted letters carry their capital keysym; the key is the same.
  if (keysym >= XK_A && keysym <= XK_Z) keysym += XK_a - XK_A;
  // A keysym stands in one row only, so row order does not matter to this scan.
  for (const auto& entry : kTable) {
    if (entry.keysym == keysym) return entry.virtualKey;
  }
  return std::nullopt;
}

// Both values must match, because a Qt key alone can be ambiguous: Qt::Key_Asterisk is 0x1C (shift
// and 8) without the keypad flag and 0x43 with it. Likewise Qt::Key_Left is the arrow key 0x7B
// without the flag and the keypad's 4, 0x56, with it. A pair with no row, such as Qt::Key_F1 with
// keypad true, gives an empty result.
std::optional<std::uint32_t> virtualKeyForQtKey(int qtKey, bool keypad) {
  for (const auto& entry : kTable) {
    if (entry.qtKey == qtKey && entry.keypad == keypad) return entry.virtualKey;
  }
  return std::nullopt;
}

// Shift and Num Lock do not survive a round trip: XK_exclam leads to 0x12, and 0x12 leads back to
// XK_1. For a letter the result is the small letter's keysym.
std::optional<std::uint32_t> keysymForVirtualKey(std::uint32_t virtualKey) {
  const KeyTableEntry* entry = findByVirtualKey(virtualKey);
  if (!entry) return std::nullopt;
  return entry->keysym;
}

// The view points at a string literal in the table, so it may be kept. Labels are not unique, as
// 0x12 and 0x53 both read "1", so a label cannot be turned back into a code.
std::optional<std::string_view> labelForVirtualKey(std::uint32_t virtualKey) {
  const KeyTableEntry* entry = findByVirtualKey(virtualKey);
  if (!entry) return std::nullopt;
  return entry->label;
}

// Each modifier is tested on its own, so combinations add up: Ctrl with Shift gives control |
// shift. A modifier without a test here is dropped, and with none held the result is 0.
std::uint64_t modifierFlagsForQt(Qt::KeyboardModifiers qtModifiers) {
  std::uint64_t flags = 0;
  if (qtModifiers & Qt::ShiftModifier) flags |= modifiers::shift;
  if (qtModifiers & Qt::ControlModifier) flags |= modifiers::control;
  if (qtModifiers & Qt::AltModifier) flags |= modifiers::option;
  if (qtModifiers & Qt::MetaModifier) flags |= modifiers::command;
  return flags;
}

}  // namespace platform::linux_qt
