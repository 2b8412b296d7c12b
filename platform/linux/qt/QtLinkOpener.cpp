#include "platform/linux/qt/QtLinkOpener.h"

#include <QDesktopServices>
#include <QString>
#include <QUrl>

namespace platform::linux_qt {

bool QtLinkOpener::openChecked(const std::string& address) {
  // Strict: an address Qt would have to repair is not opened at all.
  const QUrl url(QString::fromStdString(address), QUrl::StrictMode);
  if (!url.isValid()) return false;
  return QDesktopServices::openUrl(url);
}

}  // namespace platform::linux_qt
