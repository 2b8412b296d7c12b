#pragma once

#include <QFont>
#include <QString>

#include <string>

class QWidget;

namespace platform {
class LinkOpener;
}

// A text that opens `address` through `links` when clicked, drawn in the
// accent colour like a link; with an empty address, the same text as plain
// text that does nothing. The address is opened only if the opener lets it
// through. `links` must outlive the widget.
QWidget* makeLinkText(const QString& text, std::string address, platform::LinkOpener& links, const QFont& font);
