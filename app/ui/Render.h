#pragma once

#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QSize>

#include <expected>
#include <filesystem>
#include <optional>
#include <string>

class QWidget;

namespace ui {

// Draws a widget into a PNG file without ever putting it on screen: lays it
// out at its fixed size (or, when it has none, the size it asks for), lets
// pending layout and polish run, paints it over the window background of
// the appearance and writes the picture, replacing any file at the path.
// `scale` is the number of pixels per point (2 gives a sharp picture to
// look at). The answer is the widget's size in points, or why nothing was
// written: the PNG could not be made (a widget of no size makes none) or
// the file could not be written, each with the reason given.
std::expected<QSize, std::string> renderToPng(QWidget& widget, const std::filesystem::path& file,
                                              double scale = 2.0);

// The steps of renderToPng, for callers that wait between them or tell
// their failures apart.

// Shows the widget off screen (never on a screen) so that it lays out and
// polishes as a window would, at its fixed size or the size it asks for;
// pending layout and polish run before it returns. Its size in points.
QSize layOutOffscreen(QWidget& widget);

// Paints the widget into an image `scale` pixels per point, over
// `background` (transparent without one). A null image when the widget has
// no size or the picture is too large for memory.
QImage paintToImage(QWidget& widget, double scale, std::optional<QColor> background);

// The image as PNG data; none when it gives no data (a null image).
std::optional<QByteArray> encodePng(const QImage& image);

// Writes `data` to `file` all at once: into a temporary file beside it,
// which then replaces any file at the path, so that a failed write leaves
// neither a partial file nor a changed old one. A FIFO, device or folder at
// the path is refused and left as it is. The error says which file and why.
std::expected<void, std::string> writeWhole(const std::filesystem::path& file, const QByteArray& data);

}  // namespace ui
