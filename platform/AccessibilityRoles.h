#pragma once

#include <string_view>

namespace platform {

// What an element is, in AT-SPI's words. Several AT-SPI roles that read
// alike share one: "text", "entry" and "editbar" are all `text` (one line or
// several by the multi-line state); "static" and "caption" are `label`;
// "icon" is `image`; the check, radio and tear-off menu items are
// `menuItem`; toggle buttons and push button menus are `pushButton`. A role
// the code has no use for is `unknown`.
enum class Role {
  unknown,
  application,
  frame,
  window,
  dialog,
  alert,
  text,
  passwordText,
  label,
  heading,
  paragraph,
  panel,
  filler,
  grouping,
  section,
  documentWeb,
  documentFrame,
  scrollPane,
  scrollBar,
  image,
  pushButton,
  checkBox,
  radioButton,
  menuBar,
  menu,
  menuItem,
  comboBox,
  list,
  listItem,
  link,
  table,
  tableRow,
  tableCell,
  treeTable,
  pageTabList,
  pageTab,
  toolBar,
  statusBar,
  slider,
  spinButton,
  separator,
};

// The states of an element that the code reads.
struct StateSet {
  bool reported = false;   // the element reports states at all
  bool showing = false;    // its toolkit draws it
  bool visible = false;    // it is meant to be seen
  bool multiLine = false;  // a text of several lines
  bool active = false;     // a window that holds the focus
  bool operator==(const StateSet&) const = default;

  // Shown on screen: false for an element its toolkit keeps but does not
  // show (the page of a hidden tab).
  bool onScreen() const { return showing && visible; }
};

// AT-SPI's own name of a role, as libatspi spells it ("push button").
std::string_view atspiName(Role role);

}  // namespace platform
