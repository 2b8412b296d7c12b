/*
 * Hands UTF-8 text, converted by its full length, to the clipboard and leaves the mouse selection
 * alone; without a clipboard object it does nothing.
 */
#include "platform/linux/qt/QtClipboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QString>

namespace platform::linux_qt {

void QtClipboard::setPlainText(const std::string& text) {
  if (QClipboard* clipboard = QGuiApplication::clipboard()) {
    clipboard->setText(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())), QClipboard::Clipboard);
  }
}

}  // namespace platform::linux_qt
