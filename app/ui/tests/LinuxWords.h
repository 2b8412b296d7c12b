#pragma once

// Finding words that are false on a Linux desktop in what a window shows:
// every text a user can read or hear from a widget tree, and a check that
// none of them speaks of a Mac, macOS, Apple, the menu bar, System Settings
// or the Mac's modifier glyphs.

#include <QAbstractButton>
#include <QAccessible>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <string>
#include <vector>

#include "app/ui/Controls.h"

namespace linux_words {

// "Mac" and "Apple" as words (not inside "MacOS" paths or other words),
// "macOS", "menu bar", "System Settings", and ⌃ ⌥ ⇧ ⌘.
inline const QRegularExpression& falseOnLinux() {
  static const QRegularExpression pattern(
      QStringLiteral("\\bMac\\b|macOS|\\bApple\\b|[Mm]enu [Bb]ar|System Settings|[\u2303\u2325\u21E7\u2318]"));
  return pattern;
}

// The texts of `root` and every widget in it, whether shown now or not: what
// labels, buttons, fields and pickers say, their help tags, and what
// assistive technologies read out.
inline QStringList textsOf(const QWidget& root) {
  QStringList texts;
  QList<QWidget*> widgets = root.findChildren<QWidget*>();
  widgets.prepend(const_cast<QWidget*>(&root));
  for (QWidget* widget : widgets) {
    texts << widget->windowTitle() << widget->toolTip() << widget->accessibleName()
          << widget->accessibleDescription() << widget->whatsThis();
    if (auto* label = qobject_cast<QLabel*>(widget)) texts << label->text();
    if (auto* button = qobject_cast<ui::Button*>(widget)) texts << button->title();
    if (auto* button = qobject_cast<QAbstractButton*>(widget)) texts << button->text();
    if (auto* field = qobject_cast<QLineEdit*>(widget)) texts << field->placeholderText() << field->text();
    if (auto* picker = qobject_cast<QComboBox*>(widget)) {
      for (int i = 0; i < picker->count(); ++i) texts << picker->itemText(i);
    }
    if (QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(widget)) {
      for (const QAccessible::Text kind : {QAccessible::Name, QAccessible::Description, QAccessible::Value,
                                           QAccessible::Help}) {
        texts << accessible->text(kind);
      }
    }
  }
  texts.removeAll(QString());
  texts.removeDuplicates();
  return texts;
}

// The texts that hold a word false on Linux, each with where it was seen.
inline std::vector<std::string> falseWords(const QStringList& texts, const std::string& where) {
  std::vector<std::string> found;
  for (const QString& text : texts) {
    if (falseOnLinux().match(text).hasMatch()) found.push_back(where + ": " + text.toStdString());
  }
  return found;
}

}  // namespace linux_words
