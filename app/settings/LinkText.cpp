/*
 * Builds either a plain label or a link-style button, depending on whether there is an address to
 * open.
 */
#include "app/settings/LinkText.h"

#include <utility>

#include "app/ui/Controls.h"
#include "app/ui/Text.h"
#include "platform/LinkOpener.h"

QWidget* makeLinkText(const QString& text, std::string address, platform::LinkOpener& links, const QFont& font) {
  if (address.empty()) return new ui::Label(text, font);
  auto* link = new ui::Button(text, ui::Button::Kind::link);
  link->setFont(font);
  link->setToolTip(QString());
  link->setAccessibleDescription(QString::fromStdString(address));
  // The address moves into the handler here, so the description above has to read it first.
  QObject::connect(link, &QPushButton::clicked, link,
                   [&links, address = std::move(address)] { links.open(address); });
  return link;
}
