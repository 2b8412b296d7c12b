#include "app/ui/Render.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QFile>
#include <QImageWriter>
#include <QLayout>
#include <QPainter>
#include <QWidget>

#include <cmath>

#include "app/ui/Appearance.h"
#include "platform/AtomicFile.h"

namespace ui {

namespace {

// The size the widget is drawn at: a fixed size as it is, otherwise what it
// asks for, the height following the width where it wraps text.
QSize layOut(QWidget& widget) {
  widget.ensurePolished();
  if (QLayout* layout = widget.layout()) layout->activate();
  const bool fixed = widget.minimumSize() == widget.maximumSize();
  if (fixed) {
    widget.resize(widget.minimumSize());
  } else {
    QSize size = widget.sizeHint().expandedTo(widget.minimumSizeHint());
    if (widget.hasHeightForWidth()) size.setHeight(widget.heightForWidth(size.width()));
    widget.resize(size);
  }
  return widget.size();
}

void settle() {
  // Layout requests and polish are posted events; a few passes let nested
  // layouts (wrapping labels inside cards inside a scroll area) settle.
  for (int pass = 0; pass < 3; ++pass) {
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
  }
}

}  // namespace

QSize layOutOffscreen(QWidget& widget) {
  widget.setAttribute(Qt::WA_DontShowOnScreen, true);
  layOut(widget);
  widget.show();
  settle();
  const QSize size = layOut(widget);
  settle();
  return size;
}

QImage paintToImage(QWidget& widget, double scale, std::optional<QColor> background) {
  if (!(scale > 0) || !std::isfinite(scale)) return {};
  const QSize size = widget.size();
  // A widget without a size (or a picture too large for memory) leaves the
  // image null.
  QImage image(QSize(static_cast<int>(std::ceil(size.width() * scale)),
                     static_cast<int>(std::ceil(size.height() * scale))),
               QImage::Format_ARGB32_Premultiplied);
  if (image.isNull()) return image;
  image.setDevicePixelRatio(scale);
  image.fill(background.value_or(Qt::transparent));
  QPainter painter(&image);
  widget.render(&painter, QPoint(), QRegion(), QWidget::DrawChildren);
  return image;
}

std::optional<QByteArray> encodePng(const QImage& image) {
  if (image.isNull()) return std::nullopt;
  QByteArray png;
  QBuffer buffer(&png);
  buffer.open(QIODevice::WriteOnly);
  QImageWriter encoder(&buffer, "png");
  if (!encoder.write(image) || png.isEmpty()) return std::nullopt;
  return png;
}

std::expected<void, std::string> writeWhole(const std::filesystem::path& file, const QByteArray& data) {
  // A FIFO or a device named as the output is refused, never replaced.
  if (auto written = platform::writeFileAtomically(file, std::string_view(data.constData(), std::size_t(data.size())), 0644);
      !written) {
    return std::unexpected("could not write " + file.string() + ": " + written.error());
  }
  return {};
}

std::expected<QSize, std::string> renderToPng(QWidget& widget, const std::filesystem::path& file,
                                              double scale) {
  if (!(scale > 0) || !std::isfinite(scale)) return std::unexpected("the scale is not a positive number");
  const QSize size = layOutOffscreen(widget);
  const std::optional<QByteArray> png =
      encodePng(paintToImage(widget, scale, Appearance::shared().color(ColorRole::windowBackground)));
  if (!png) return std::unexpected(std::string("the picture could not be encoded as PNG"));
  if (auto written = writeWhole(file, *png); !written) return std::unexpected(written.error());
  return size;
}

}  // namespace ui
