#include "platform/linux/qt/QtModalAlerts.h"

#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include <algorithm>
#include <vector>

namespace platform::linux_qt {
namespace {

// Enough for about sixty characters a line: a paragraph reads comfortably.
constexpr int kExplanationWidth = 380;

QMessageBox::Icon icon(AlertStyle style) {
  switch (style) {
    case AlertStyle::informational: return QMessageBox::Information;
    case AlertStyle::warning: return QMessageBox::Warning;
    case AlertStyle::critical: return QMessageBox::Critical;
  }
  return QMessageBox::Warning;
}

}  // namespace

int QtModalAlerts::run(const Alert& alert) {
  QMessageBox box;
  box.setIcon(icon(alert.style));
  box.setTextFormat(Qt::PlainText);
  box.setText(QString::fromStdString(alert.message));
  box.setInformativeText(QString::fromStdString(alert.informativeText));
  // The message box guesses the format of its labels from their text; these
  // texts may come from outside, so both labels show exactly what they hold.
  for (QLabel* label : box.findChildren<QLabel*>()) {
    if (label->objectName() == QLatin1String("qt_msgbox_label")) {
      label->setTextFormat(Qt::PlainText);
    } else if (label->objectName() == QLatin1String("qt_msgbox_informativelabel")) {
      label->setTextFormat(Qt::PlainText);
      // The box is as wide as the headline; a short headline over a long
      // explanation would squeeze it into a narrow column of many lines.
      const int oneLine = label->fontMetrics().horizontalAdvance(label->text());
      label->setMinimumWidth(std::min(oneLine, kExplanationWidth));
    }
  }

  std::vector<std::string> titles = alert.buttons;
  if (titles.empty()) titles.push_back("OK");
  std::vector<QPushButton*> buttons;
  for (const std::string& title : titles) {
    // One role for all, so that the box keeps them in our order instead of
    // sorting them by the desktop's convention for roles.
    QPushButton* button = box.addButton(QString::fromStdString(title), QMessageBox::ActionRole);
    if (title == "Cancel") box.setEscapeButton(button);
    buttons.push_back(button);
  }
  box.setDefaultButton(buttons.front());

  // An application that lives in a tray has no window in front: bring the
  // alert there and give it the keyboard.
  QTimer::singleShot(0, &box, [&box] {
    box.raise();
    box.activateWindow();
  });
  box.exec();

  QAbstractButton* pressed = box.clickedButton();
  for (std::size_t i = 0; i < buttons.size(); ++i) {
    if (buttons[i] == pressed) return static_cast<int>(i);
  }
  return -1;
}

}  // namespace platform::linux_qt
