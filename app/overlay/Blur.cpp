#include "app/overlay/Blur.h"

#include <QSemaphore>
#include <QThread>
#include <QThreadPool>

#include <QPaintDevice>
#include <QPixmap>
#include <QTransform>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <list>
#include <mutex>
#include <optional>
#include <vector>

namespace {

// Widths of three box passes whose sum of variances is sigma squared: the
// narrower odd width for the first `m` passes, two more for the rest.
std::array<int, 3> boxWidths(double sigma) {
  constexpr int passes = 3;
  const double ideal = std::sqrt(12 * sigma * sigma / passes + 1);
  int narrow = static_cast<int>(std::floor(ideal));
  if (narrow % 2 == 0) --narrow;
  const int wide = narrow + 2;
  const double m = (12 * sigma * sigma - passes * narrow * narrow - 4.0 * passes * narrow - 3.0 * passes) /
                   (-4.0 * narrow - 4);
  const int narrowCount = static_cast<int>(std::lround(m));
  std::array<int, 3> widths{};
  for (int i = 0; i < passes; ++i) widths[i] = i < narrowCount ? narrow : wide;
  return widths;
}

// A plane of `channels` interleaved floats per pixel, kept in floats between
// passes: rounding to bytes in between would lose the faint far ends of a
// wide blur. The floats live in buffers kept from one blur to the next, so
// that the few sizes the overlay blurs over and over allocate nothing.
struct Plane {
  float* values = nullptr;
  int width = 0;
  int height = 0;
  int channels = 4;

  std::size_t rowLength() const { return static_cast<std::size_t>(width) * channels; }
  std::size_t count() const { return rowLength() * height; }
  float* row(int y) const { return values + static_cast<std::size_t>(y) * rowLength(); }
};

// Buffers that a blur borrows. One set per thread; a set grown by a huge
// picture is given back after use rather than kept.
class Buffers {
 public:
  static constexpr int count = 4;
  float* get(int which, std::size_t floats) {
    std::vector<float>& b = buffers_[which];
    if (b.size() < floats) b.resize(floats);
    return b.data();
  }
  void trim() {
    constexpr std::size_t keepAtMost = std::size_t{1} << 20;  // floats, 4 MB
    for (std::vector<float>& b : buffers_) {
      if (b.size() > keepAtMost) std::vector<float>().swap(b);
    }
  }

 private:
  std::array<std::vector<float>, count> buffers_;
};

Buffers& buffers() {
  thread_local Buffers b;
  return b;
}

// Along each row, with a running sum; outside the plane counts as
// transparent. In place: each row is copied out first.
template <int N>
void boxRows(const Plane& plane, float* line, int radius) {
  const float scale = 1.0f / static_cast<float>(2 * radius + 1);
  const int w = plane.width;
  for (int y = 0; y < plane.height; ++y) {
    float* row = plane.row(y);
    std::copy(row, row + static_cast<std::size_t>(w) * N, line);
    std::array<float, N> sum{};
    for (int x = 0; x < std::min(radius, w); ++x) {
      for (int c = 0; c < N; ++c) sum[c] += line[x * N + c];
    }
    // Three stretches, so the inner loop has no tests: while the window
    // only grows, while it slides, while it only shrinks.
    const int slideFrom = std::min(radius + 1, w);
    const int slideTo = std::max(slideFrom, w - radius);
    int x = 0;
    for (; x < slideFrom; ++x) {
      if (x + radius < w) {
        for (int c = 0; c < N; ++c) sum[c] += line[(x + radius) * N + c];
      }
      for (int c = 0; c < N; ++c) row[x * N + c] = sum[c] * scale;
    }
    for (; x < slideTo; ++x) {
      for (int c = 0; c < N; ++c) {
        sum[c] += line[(x + radius) * N + c] - line[(x - radius - 1) * N + c];
        row[x * N + c] = sum[c] * scale;
      }
    }
    for (; x < w; ++x) {
      if (x + radius < w) {
        for (int c = 0; c < N; ++c) sum[c] += line[(x + radius) * N + c];
      }
      for (int c = 0; c < N; ++c) {
        sum[c] -= line[(x - radius - 1) * N + c];
        row[x * N + c] = sum[c] * scale;
      }
    }
  }
}

// Down each column: running sums for all columns at once, a row at a time,
// so memory is read in order. From `from` into `to`.
void boxColumns(const Plane& from, const Plane& to, float* sum, int radius) {
  const std::size_t n = from.rowLength();
  const float scale = 1.0f / static_cast<float>(2 * radius + 1);
  std::fill(sum, sum + n, 0.0f);
  for (int y = 0; y < std::min(radius, from.height); ++y) {
    const float* row = from.row(y);
    for (std::size_t i = 0; i < n; ++i) sum[i] += row[i];
  }
  for (int y = 0; y < from.height; ++y) {
    if (y + radius < from.height) {
      const float* entering = from.row(y + radius);
      for (std::size_t i = 0; i < n; ++i) sum[i] += entering[i];
    }
    if (y - radius - 1 >= 0) {
      const float* leaving = from.row(y - radius - 1);
      for (std::size_t i = 0; i < n; ++i) sum[i] -= leaving[i];
    }
    float* out = to.row(y);
    for (std::size_t i = 0; i < n; ++i) out[i] = sum[i] * scale;
  }
}

// Three box passes each way, in place; `spare` is a plane of the same size
// and `line` room for one row (or one set of column sums).
void blurPlane(Plane& plane, Plane& spare, float* line, double sigma) {
  const std::array<int, 3> widths = boxWidths(sigma);
  for (const int width : widths) {
    if (width <= 1) continue;
    if (plane.channels == 1) {
      boxRows<1>(plane, line, (width - 1) / 2);
    } else {
      boxRows<4>(plane, line, (width - 1) / 2);
    }
  }
  for (const int width : widths) {
    if (width <= 1) continue;
    boxColumns(plane, spare, line, (width - 1) / 2);
    std::swap(plane.values, spare.values);
  }
}

// Shrinking and growing keep a picture's centre of mass where it is: each
// pixel goes to (and comes back from) the two nearest small-grid points
// with linear weights. Small-grid point k lies at pixel k * factor +
// (factor - 1) / 2, less one point of margin on each side.
struct Grid {
  int factor = 1;
  int count = 0;  // small-grid points along the line
  std::vector<int> point;     // per pixel: the small-grid point before it
  std::vector<float> weight;  // per pixel: the share of the one after

  Grid(int pixels, int factor) : factor(factor), count((pixels + factor - 1) / factor + 2) {
    point.resize(static_cast<std::size_t>(pixels));
    weight.resize(static_cast<std::size_t>(pixels));
    for (int i = 0; i < pixels; ++i) {
      const double u = (i - (factor - 1) / 2.0) / factor + 1;
      const int k = static_cast<int>(std::floor(u));
      point[i] = k;
      weight[i] = static_cast<float>(u - k);
    }
  }
};

void shrinkRows(const Plane& from, const Plane& to, const Grid& grid) {
  const int n = from.channels;
  std::fill(to.values, to.values + to.count(), 0.0f);
  const float share = 1.0f / static_cast<float>(grid.factor);
  for (int y = 0; y < from.height; ++y) {
    const float* source = from.row(y);
    float* target = to.row(y);
    for (int x = 0; x < from.width; ++x) {
      const float w = grid.weight[x];
      float* first = target + static_cast<std::size_t>(grid.point[x]) * n;
      for (int c = 0; c < n; ++c) {
        first[c] += source[x * n + c] * (1 - w) * share;
        first[n + c] += source[x * n + c] * w * share;
      }
    }
  }
}

void shrinkColumns(const Plane& from, const Plane& to, const Grid& grid) {
  const std::size_t n = from.rowLength();
  std::fill(to.values, to.values + to.count(), 0.0f);
  const float share = 1.0f / static_cast<float>(grid.factor);
  for (int y = 0; y < from.height; ++y) {
    const float* source = from.row(y);
    float* first = to.row(grid.point[y]);
    float* second = to.row(grid.point[y] + 1);
    const float a = (1 - grid.weight[y]) * share;
    const float b = grid.weight[y] * share;
    for (std::size_t i = 0; i < n; ++i) {
      first[i] += source[i] * a;
      second[i] += source[i] * b;
    }
  }
}

void growColumns(const Plane& from, const Plane& to, const Grid& grid) {
  const std::size_t n = from.rowLength();
  for (int y = 0; y < to.height; ++y) {
    const float* first = from.row(grid.point[y]);
    const float* second = from.row(grid.point[y] + 1);
    const float w = grid.weight[y];
    float* out = to.row(y);
    for (std::size_t i = 0; i < n; ++i) out[i] = first[i] * (1 - w) + second[i] * w;
  }
}

void growRows(const Plane& from, const Plane& to, const Grid& grid) {
  const int n = from.channels;
  for (int y = 0; y < to.height; ++y) {
    const float* source = from.row(y);
    float* out = to.row(y);
    for (int x = 0; x < to.width; ++x) {
      const float w = grid.weight[x];
      const float* first = source + static_cast<std::size_t>(grid.point[x]) * n;
      for (int c = 0; c < n; ++c) out[x * n + c] = first[c] * (1 - w) + first[n + c] * w;
    }
  }
}

// The bytes of `area` of the image as floats, channel by channel in memory
// order (the blur treats every channel alike).
void readInto(const QImage& image, const QRect& area, const Plane& plane) {
  const std::size_t n = plane.rowLength();
  for (int y = 0; y < plane.height; ++y) {
    const uchar* bytes = image.constScanLine(area.top() + y) + static_cast<std::size_t>(area.left()) * plane.channels;
    float* row = plane.row(y);
    for (std::size_t i = 0; i < n; ++i) row[i] = bytes[i];
  }
}

// Writes `keep` of the image back from a plane of `area`, which holds it.
void writeBack(const Plane& plane, const QRect& area, const QRect& keep, QImage& image) {
  const std::size_t n = static_cast<std::size_t>(keep.width()) * plane.channels;
  for (int y = keep.top(); y <= keep.bottom(); ++y) {
    const float* row = plane.row(y - area.top()) + static_cast<std::size_t>(keep.left() - area.left()) * plane.channels;
    uchar* bytes = image.scanLine(y) + static_cast<std::size_t>(keep.left()) * plane.channels;
    for (std::size_t i = 0; i < n; ++i) {
      // Rounded to the nearest level; the sums never leave 0 to 255 but by
      // a float's rounding.
      bytes[i] = static_cast<uchar>(std::clamp(row[i], 0.0f, 255.0f) + 0.5f);
    }
  }
}

QSizeF logicalSize(const QPaintDevice* device) {
  switch (device->devType()) {
    case QInternal::Image:
      return static_cast<const QImage*>(device)->deviceIndependentSize();
    case QInternal::Pixmap:
      return static_cast<const QPixmap*>(device)->deviceIndependentSize();
    default:
      // Widgets and windows report their size in logical pixels already.
      return QSizeF(device->width(), device->height());
  }
}

// What the painter can reach, in the device's logical pixels.
// The device's whole area, whatever the painter's clip: a layer or picture
// made while the painter is cut to part of it (the panel drawing again
// where something changed) is kept and serves frames cut elsewhere.
QRectF reachableOnDevice(const QPainter& painter) { return QRectF(QPointF(0, 0), logicalSize(painter.device())); }

double scaleOf(const QTransform& t) { return std::sqrt(std::abs(t.determinant())); }

}  // namespace

bool blurChangesPixels(double sigma) {
  if (sigma <= 0) return false;
  if (sigma >= 2) return true;
  const std::array<int, 3> widths = boxWidths(sigma);
  return std::any_of(widths.begin(), widths.end(), [](int w) { return w > 1; });
}

void gaussianBlur(QImage& image, double sigma, double shrinkFrom, const QRect& only) {
  if (sigma <= 0 || image.isNull()) return;
  if (image.format() != QImage::Format_ARGB32_Premultiplied && image.format() != QImage::Format_Alpha8) {
    image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
  }
  if (!blurChangesPixels(sigma)) return;
  int factor = sigma >= shrinkFrom ? std::max(2, static_cast<int>(std::floor(sigma / 2))) : 1;
  // The small copy's blur must still take in a neighbour; narrower than
  // that, shrinking alone would spread it too far.
  const double smallVariance = sigma * sigma / (factor * factor) - 1.0 / 3;
  if (factor > 1 && (smallVariance <= 0 || !blurChangesPixels(std::sqrt(smallVariance)))) factor = 1;
  // Only `only` changes: it is blurred from the pixels within the boxes'
  // reach of it, which is all its blur takes in.
  QRect keep = image.rect();
  QRect area = image.rect();
  if (!only.isNull()) {
    keep &= only;
    if (keep.isEmpty()) return;
    int reach = 0;
    if (factor == 1) {
      for (const int width : boxWidths(sigma)) reach += std::max(width - 1, 0) / 2;
      area = keep.adjusted(-reach, -reach, reach, reach) & image.rect();
    } else {
      // On the smaller copy a pixel takes in the points of its cell and the
      // next, those the small blur reaches, and the points their own cells
      // were made from; the copy of the part starts where the whole
      // picture's cells do, so its cells are the same.
      for (const int width : boxWidths(std::sqrt(smallVariance))) reach += std::max(width - 1, 0) / 2;
      reach = (reach + 4) * factor;
      const int left = std::max(0, (keep.left() - reach) / factor * factor);
      const int top = std::max(0, (keep.top() - reach) / factor * factor);
      area = QRect(QPoint(left, top), keep.bottomRight() + QPoint(reach, reach)) & image.rect();
    }
  }
  Buffers& b = buffers();
  const int channels = image.format() == QImage::Format_Alpha8 ? 1 : 4;
  Plane plane{nullptr, area.width(), area.height(), channels};
  plane.values = b.get(0, plane.count());
  readInto(image, area, plane);
  if (factor == 1) {
    Plane spare = plane;
    spare.values = b.get(1, plane.count());
    float* line = b.get(2, plane.rowLength());
    blurPlane(plane, spare, line, sigma);
  } else {
    // A wide blur loses nothing to a smaller copy: blurred there and grown
    // back, it costs a fraction of the work. Shrinking and growing each
    // spread it by a sixth of the factor squared (in variance), which the
    // blur of the small copy leaves out.
    const Grid across(plane.width, factor);
    const Grid down(plane.height, factor);
    Plane narrow{nullptr, across.count, plane.height, channels};
    narrow.values = b.get(1, narrow.count());
    Plane small{nullptr, across.count, down.count, channels};
    small.values = b.get(2, small.count());
    Plane spare = small;
    spare.values = b.get(3, small.count());
    shrinkRows(plane, narrow, across);
    shrinkColumns(narrow, small, down);
    // The row pass borrows the narrow plane's buffer for its line: it is
    // done with by then and grown back into only after.
    blurPlane(small, spare, narrow.values, std::sqrt(smallVariance));
    growColumns(small, narrow, down);
    growRows(narrow, plane, across);
  }
  writeBack(plane, area, keep, image);
  b.trim();
}

QRectF paintableArea(const QPainter& painter) {
  return painter.worldTransform().inverted().mapRect(reachableOnDevice(painter));
}

Layer Layer::forArea(const QPainter& painter, const QRectF& area, QImage* reuse) {
  const QRectF onDevice = painter.worldTransform().mapRect(area) & reachableOnDevice(painter);
  if (onDevice.isEmpty()) return {};
  const double ratio = painter.device()->devicePixelRatioF();
  // Whole device pixels, so that the layer lands exactly on the pixel grid.
  const double left = std::floor(onDevice.left() * ratio);
  const double top = std::floor(onDevice.top() * ratio);
  const double right = std::ceil(onDevice.right() * ratio);
  const double bottom = std::ceil(onDevice.bottom() * ratio);
  const QSize size(static_cast<int>(right - left), static_cast<int>(bottom - top));
  Layer layer;
  if (reuse != nullptr && reuse->size() == size && reuse->format() == QImage::Format_ARGB32_Premultiplied &&
      reuse->isDetached()) {
    layer.image = std::move(*reuse);
    *reuse = QImage();
  } else {
    layer.image = QImage(size, QImage::Format_ARGB32_Premultiplied);
  }
  if (layer.image.isNull()) return {};
  layer.image.setDevicePixelRatio(ratio);
  layer.image.fill(Qt::transparent);
  layer.area = QRectF(left / ratio, top / ratio, (right - left) / ratio, (bottom - top) / ratio);
  layer.transform = painter.worldTransform() * QTransform::fromTranslate(-layer.area.left(), -layer.area.top());
  return layer;
}

void Layer::beginPainting(QPainter& onLayer) const {
  onLayer.begin(const_cast<QImage*>(&image));
  onLayer.setRenderHint(QPainter::Antialiasing);
  onLayer.setRenderHint(QPainter::TextAntialiasing);
  onLayer.setWorldTransform(transform);
}

void Layer::drawOn(QPainter& painter) const {
  if (isNull()) return;
  painter.save();
  painter.setWorldTransform(QTransform());
  painter.drawImage(area.topLeft(), image);
  painter.restore();
}

namespace {

// The colour at each pixel's alpha, premultiplied.
QImage tinted(const QImage& mask, QRgb colour) {
  QImage shadow(mask.size(), QImage::Format_ARGB32_Premultiplied);
  if (shadow.isNull()) return shadow;
  const int red = qRed(colour), green = qGreen(colour), blue = qBlue(colour);
  for (int y = 0; y < mask.height(); ++y) {
    const uchar* alpha = mask.constScanLine(y);
    auto* out = reinterpret_cast<QRgb*>(shadow.scanLine(y));
    for (int x = 0; x < mask.width(); ++x) {
      const int a = alpha[x];
      out[x] = qRgba((red * a + 127) / 255, (green * a + 127) / 255, (blue * a + 127) / 255, a);
    }
  }
  return shadow;
}

}  // namespace

void drawShadow(QPainter& painter, const Layer& layer, const QColor& colour, double radius, QPointF offset) {
  if (layer.isNull()) return;
  const double scale = scaleOf(painter.worldTransform());
  const double ratio = layer.image.devicePixelRatio();
  const double sigmaPixels = radius / 2 * scale * ratio;
  // Room for the blur to spread: three sigmas each way.
  const int spread = static_cast<int>(std::ceil(3 * sigmaPixels)) + 1;

  // Only the shape's alpha is blurred, then tinted.
  QImage shape(layer.image.width() + 2 * spread, layer.image.height() + 2 * spread, QImage::Format_Alpha8);
  if (shape.isNull()) return;
  shape.fill(0);
  {
    // Pixel for pixel: both images at the same density.
    shape.setDevicePixelRatio(ratio);
    QPainter p(&shape);
    p.drawImage(QPointF(spread / ratio, spread / ratio), layer.image);
  }
  gaussianBlur(shape, sigmaPixels);
  QImage shadow = tinted(shape, qRgb(colour.red(), colour.green(), colour.blue()));
  if (shadow.isNull()) return;
  shadow.setDevicePixelRatio(ratio);

  const QPointF shift = painter.worldTransform().map(offset) - painter.worldTransform().map(QPointF(0, 0));
  painter.save();
  painter.setWorldTransform(QTransform());
  painter.setOpacity(painter.opacity() * colour.alphaF());
  painter.drawImage(layer.area.topLeft() + shift - QPointF(spread / ratio, spread / ratio), shadow);
  painter.restore();
}

namespace {

// What decides a kept shadow's picture. Lengths are in device pixels,
// rounded to 1/64 of a pixel: shapes that differ by less look the same.
struct ShadowKey {
  std::uint64_t shape = 0;
  std::int64_t width = 0, height = 0;  // the box
  std::int64_t left = 0, top = 0;      // the box's offset within its first pixel
  std::int64_t scale = 0;              // device pixels per point
  std::int64_t ratio = 0;              // device pixels per logical pixel
  std::int64_t sigma = 0;
  QRgb colour = 0;
  friend bool operator==(const ShadowKey&, const ShadowKey&) = default;
};

std::int64_t sixtyFourths(double value) { return std::llround(value * 64); }

// How many sigmas long a box must be for its shadow to be cut from a
// longer one's: the far edge then adds under 0.7 % at the cut.
constexpr double cutFrom = 5;
double fromSixtyFourths(std::int64_t value) { return static_cast<double>(value) / 64; }

// The shadows drawn lately, most recently used first. A shadow that was
// never drawn twice (a plate caught mid-glide) goes before any that was.
class ShadowStore {
 public:
  std::optional<QImage> find(const ShadowKey& key) {
    const std::lock_guard lock(mutex_);
    const auto found = std::find_if(kept_.begin(), kept_.end(), [&](const Kept& k) { return k.key == key; });
    if (found == kept_.end()) return std::nullopt;
    found->reused = true;
    kept_.splice(kept_.begin(), kept_, found);
    return kept_.front().image;
  }

  void keep(const ShadowKey& key, const QImage& image) {
    const std::size_t bytes = static_cast<std::size_t>(image.sizeInBytes());
    if (bytes > budget / 4) return;
    const std::lock_guard lock(mutex_);
    kept_.push_front(Kept{key, image, false});
    bytes_ += bytes;
    while (bytes_ > budget || kept_.size() > maxCount) {
      auto victim = std::find_if(kept_.rbegin(), kept_.rend(), [](const Kept& k) { return !k.reused; });
      if (victim == kept_.rend()) victim = kept_.rbegin();
      bytes_ -= static_cast<std::size_t>(victim->image.sizeInBytes());
      kept_.erase(std::next(victim).base());
    }
  }

  void clear() {
    const std::lock_guard lock(mutex_);
    kept_.clear();
    bytes_ = 0;
  }

 private:
  static constexpr std::size_t budget = std::size_t{16} << 20;
  static constexpr std::size_t maxCount = 48;
  struct Kept {
    ShadowKey key;
    QImage image;
    bool reused = false;
  };
  std::mutex mutex_;
  std::list<Kept> kept_;
  std::size_t bytes_ = 0;
};

ShadowStore& shadowStore() {
  static ShadowStore store;
  return store;
}

// The shape's alpha, blurred and tinted: the shadow's picture, for a box of
// `width` x `height` pixels at (spread + left, spread + top).
QImage makeShadow(const ShadowShape& shape, double width, double height, double scale, double left, double top,
                  double sigma, int spread, QRgb colour) {
  QImage mask(static_cast<int>(std::ceil(left + width)) + 2 * spread,
              static_cast<int>(std::ceil(top + height)) + 2 * spread, QImage::Format_Alpha8);
  if (mask.isNull()) return {};
  mask.fill(0);
  {
    QPainter p(&mask);
    p.setRenderHint(QPainter::Antialiasing);
    p.translate(spread + left, spread + top);
    p.scale(scale, scale);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::black);
    shape.paint(p, QRectF(0, 0, width / scale, height / scale));
  }
  gaussianBlur(mask, sigma);
  return tinted(mask, colour);
}

// Along one axis, a shadow splits into its start, a middle that is the
// same at every step (where the shape's edge runs straight) and its end.
// `from` is the line in the small picture that stands for the middle.
// A picture longer than the one asked for is cut instead: its start and
// its end, joined where they meet, with no middle at all.
struct Stretch {
  int from = 0;       // the small picture's middle line
  int rest = 0;       // lines at the end, kept as they are
  int length = 0;     // lines of the stretched picture
  int restFrom = 0;   // where those end lines start in the small picture
  int source(int i) const {
    if (i < from) return i;
    if (i >= length - rest) return i - (length - rest) + restFrom;
    return from;
  }
};

// `part` of the small picture grown by repeating its middle lines and
// columns.
QImage stretched(const QImage& small, const Stretch& across, const Stretch& down, const QRect& part) {
  QImage image(part.size(), QImage::Format_ARGB32_Premultiplied);
  if (image.isNull()) return image;
  // Along a line: the start as it is, the middle column repeated, the end
  // as it is; each cut to the part.
  const int middleEnd = across.length - across.rest;
  const int left = part.left();
  const int right = part.left() + part.width();
  const int copyTo = std::clamp(across.from, left, right);
  const int fillTo = std::clamp(middleEnd, left, right);
  for (int y = 0; y < part.height(); ++y) {
    const auto* in = reinterpret_cast<const QRgb*>(small.constScanLine(down.source(part.top() + y)));
    auto* out = reinterpret_cast<QRgb*>(image.scanLine(y));
    std::copy(in + left, in + copyTo, out);
    std::fill(out + (copyTo - left), out + (fillTo - left), in[across.from]);
    const int endFrom = fillTo - middleEnd + across.restFrom;
    std::copy(in + endFrom, in + endFrom + (right - fillTo), out + (fillTo - left));
  }
  return image;
}

}  // namespace

void drawKeptShadow(QPainter& painter, const QRectF& box, const ShadowShape& shape, const QColor& colour,
                    double radius, QPointF offset, const QRectF& covered, bool passing) {
  if (box.isEmpty() || colour.alpha() == 0) return;
  const QTransform& t = painter.worldTransform();
  if (t.type() > QTransform::TxScale || t.m11() <= 0 || std::abs(t.m11() - t.m22()) > 1e-9) {
    // Turned, sheared or stretched: through a layer, as any other shape.
    const Layer layer = Layer::forArea(painter, box);
    if (layer.isNull()) return;
    QPainter p;
    layer.beginPainting(p);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::black);
    shape.paint(p, box);
    p.end();
    drawShadow(painter, layer, colour, radius, offset);
    return;
  }

  const double ratio = painter.device()->devicePixelRatioF();
  const double scale = t.m11() * ratio;
  // Where the shadow's box lands on the device, in pixels: the shape's box
  // moved by the offset.
  const QPointF origin = (t.map(box.topLeft()) + QPointF(offset.x() * t.m11(), offset.y() * t.m22())) * ratio;
  ShadowKey key;
  key.shape = shape.kind;
  key.scale = sixtyFourths(scale);
  key.ratio = sixtyFourths(ratio);
  key.sigma = sixtyFourths(radius / 2 * scale);
  key.colour = qRgb(colour.red(), colour.green(), colour.blue());
  const double sigma = fromSixtyFourths(key.sigma);
  // A wide shadow's edges are set on half pixels, which moves them by a
  // quarter of a pixel at most (a few hundredths of the shadow's depth
  // where it falls off fastest): a plate gliding between pixels then finds
  // its shadow kept.
  const bool onHalfPixels = sigma >= 4;
  const auto snapped = [&](double pixels) { return onHalfPixels ? std::round(pixels * 2) / 2 : pixels; };
  const double boxLeft = snapped(origin.x());
  const double boxTop = snapped(origin.y());
  key.width = sixtyFourths(std::max(snapped(origin.x() + box.width() * scale) - boxLeft, 0.5));
  key.height = sixtyFourths(std::max(snapped(origin.y() + box.height() * scale) - boxTop, 0.5));
  double left = std::floor(boxLeft);
  double top = std::floor(boxTop);
  key.left = sixtyFourths(boxLeft - left);
  key.top = sixtyFourths(boxTop - top);
  if (key.left == 64) key.left = 0, left += 1;
  if (key.top == 64) key.top = 0, top += 1;
  // Room for the blur to spread: three sigmas each way.
  const int spread = static_cast<int>(std::ceil(3 * sigma)) + 1;

  // The picture, or the small one it is stretched from and how.
  std::optional<QImage> shadow = shadowStore().find(key);
  std::optional<QImage> small;
  Stretch stretchAcross, stretchDown;
  if (!shadow) {
    // A shape with straight edges between its corners casts, along those
    // edges, the same shadow at every step. Its shadow is then made for a
    // small box (with the same corners, the same share of a pixel at each
    // end, and a middle out of the corners' and the blur's reach) and
    // stretched: a plate that changes size costs no new blur. How far the
    // blur reaches includes the small copy a wide blur is made on.
    const int factor = std::max(1, static_cast<int>(std::floor(sigma / 2)));
    const int reach = shape.cornerReach > 0
                          ? static_cast<int>(std::ceil(shape.cornerReach * scale + 3 * sigma)) + 2 * factor + 4
                          : 0;
    const double width = fromSixtyFourths(key.width);
    const double height = fromSixtyFourths(key.height);
    const bool longAcross = reach > 0 && width > 2 * reach + 2;
    const bool longDown = reach > 0 && height > 2 * reach + 2;
    // In a frame that only passes, a box too short for that is cut from
    // the small one, which is longer: its two ends joined halfway. What
    // is left out is the far edge's share of the blur at the cut, under
    // a hundredth of the shadow's depth for a box at least `cutFrom`
    // sigmas long; its corners stay clear of each other.
    const auto cuttable = [&](double length) {
      return passing && reach > 0 && length >= std::max(cutFrom * sigma, 2 * shape.cornerReach * scale + 2);
    };
    const bool across = longAcross || cuttable(width);
    const bool down = longDown || cuttable(height);
    ShadowKey smallKey = key;
    if (across) smallKey.width = 64 * (2 * reach + 1) + key.width % 64;
    if (down) smallKey.height = 64 * (2 * reach + 1) + key.height % 64;
    small = (across || down) ? shadowStore().find(smallKey) : std::nullopt;
    if (!small) {
      small = makeShadow(shape, fromSixtyFourths(smallKey.width), fromSixtyFourths(smallKey.height), scale,
                         fromSixtyFourths(key.left), fromSixtyFourths(key.top), sigma, spread, key.colour);
      if (small->isNull()) return;
      small->setDevicePixelRatio(ratio);
      if (across || down) shadowStore().keep(smallKey, *small);
    }
    if (across || down) {
      // Only the small picture is kept, and only the parts drawn are
      // stretched: stretched pictures of every size a plate passes through
      // while it glides would push the small ones of other plates out.
      const auto stretch = [&](bool on, bool isLong, int smallLength, double length, double start) {
        const int full = static_cast<int>(std::ceil(start + length)) + 2 * spread;
        if (!on) return Stretch{0, smallLength - 1, smallLength, 1};
        if (!isLong) {
          const int half = (full + 1) / 2;
          return Stretch{half, full - half, full, smallLength - (full - half)};
        }
        const int from = spread + reach;
        return Stretch{from, smallLength - from - 1, full, from + 1};
      };
      stretchAcross = stretch(across, longAcross, small->width(), width, fromSixtyFourths(key.left));
      stretchDown = stretch(down, longDown, small->height(), height, fromSixtyFourths(key.top));
    } else {
      shadow = small;
      small.reset();
      shadowStore().keep(key, *shadow);
    }
  }
  const QRect all = shadow ? shadow->rect() : QRect(0, 0, stretchAcross.length, stretchDown.length);
  const auto partOf = [&](const QRect& part) {
    QImage image = shadow ? (part == all ? *shadow : shadow->copy(part)) : stretched(*small, stretchAcross, stretchDown, part);
    image.setDevicePixelRatio(ratio);
    return image;
  };
  painter.save();
  painter.setWorldTransform(QTransform());
  painter.setOpacity(painter.opacity() * colour.alphaF());
  const QPoint corner(static_cast<int>(left) - spread, static_cast<int>(top) - spread);
  // The whole pixels that what comes next hides, in the picture's pixels.
  QRect hidden;
  if (!covered.isEmpty()) {
    const QRectF onDevice(t.map(covered.topLeft()) * ratio, t.map(covered.bottomRight()) * ratio);
    const QPoint from(static_cast<int>(std::ceil(onDevice.left())), static_cast<int>(std::ceil(onDevice.top())));
    const QPoint to(static_cast<int>(std::floor(onDevice.right())), static_cast<int>(std::floor(onDevice.bottom())));
    hidden = QRect(from - corner, to - corner - QPoint(1, 1)) & all;
  }
  const std::vector<QRect> parts =
      hidden.isEmpty()
          ? std::vector<QRect>{all}
          // Around what is hidden only: above, below, left and right of it.
          : std::vector<QRect>{QRect(0, 0, all.width(), hidden.top()),
                               QRect(0, hidden.bottom() + 1, all.width(), all.height() - hidden.bottom() - 1),
                               QRect(0, hidden.top(), hidden.left(), hidden.height()),
                               QRect(hidden.right() + 1, hidden.top(), all.width() - hidden.right() - 1,
                                     hidden.height())};
  for (const QRect& part : parts) {
    if (part.isEmpty()) continue;
    const QImage image = partOf(part);
    if (image.isNull()) break;
    painter.drawImage(QPointF(corner + part.topLeft()) / ratio, image);
  }
  painter.restore();
}

void drawRoundedRectShadow(QPainter& painter, const QRectF& rect, double cornerRadius, const QColor& colour,
                           double radius, QPointF offset, const QRectF& covered, bool passing) {
  // The corner radius in 1/64 points tells the shapes apart.
  const ShadowShape shape{0x100000000ULL | static_cast<std::uint64_t>(sixtyFourths(cornerRadius)),
                          [cornerRadius](QPainter& p, const QRectF& box) {
                            p.drawRoundedRect(box, cornerRadius, cornerRadius);
                          },
                          cornerRadius};
  drawKeptShadow(painter, rect, shape, colour, radius, offset, covered, passing);
}

void forgetKeptShadows() { shadowStore().clear(); }

DevicePlace devicePlaceOf(const QPainter& painter, QPointF point) {
  DevicePlace place;
  place.ratio = painter.device()->devicePixelRatioF();
  const QPointF onDevice = painter.worldTransform().map(point) * place.ratio;
  const QPointF whole(std::floor(onDevice.x()), std::floor(onDevice.y()));
  place.pixel = whole.toPoint();
  place.share = onDevice - whole;
  return place;
}

Picture drawPicture(const DevicePlace& place, QSizeF size, double marginPoints,
                    const std::function<void(QPainter&, QPointF)>& paint) {
  const double ratio = place.ratio;
  const int margin = static_cast<int>(std::ceil(marginPoints * ratio)) + 1;
  const double sx = place.share.x();
  const double sy = place.share.y();
  const QSize pixels(static_cast<int>(std::ceil(sx + size.width() * ratio)) + 2 * margin,
                     static_cast<int>(std::ceil(sy + size.height() * ratio)) + 2 * margin);
  Picture picture{QImage(pixels, QImage::Format_ARGB32_Premultiplied), margin};
  if (picture.image.isNull()) return {};
  picture.image.setDevicePixelRatio(ratio);
  picture.image.fill(Qt::transparent);
  QPainter q(&picture.image);
  q.setRenderHint(QPainter::Antialiasing);
  q.setRenderHint(QPainter::TextAntialiasing);
  paint(q, QPointF((margin + sx) / ratio, (margin + sy) / ratio));
  return picture;
}

void putPicture(QPainter& painter, const DevicePlace& place, const Picture& picture) {
  painter.save();
  painter.setWorldTransform(QTransform());
  painter.drawImage(QPointF(place.pixel.x() - picture.margin, place.pixel.y() - picture.margin) / place.ratio,
                    picture.image);
  painter.restore();
}

QImage stretchedPicture(const QImage& small, QSize full, QPoint middle) {
  const int restX = small.width() - middle.x() - 1;
  const int restY = small.height() - middle.y() - 1;
  if (middle.x() < 0 || middle.y() < 0 || restX < 0 || restY < 0 || full.width() < middle.x() + 1 + restX ||
      full.height() < middle.y() + 1 + restY || small.format() != QImage::Format_ARGB32_Premultiplied) {
    return {};
  }
  QImage image(full, QImage::Format_ARGB32_Premultiplied);
  if (image.isNull()) return image;
  image.setDevicePixelRatio(small.devicePixelRatio());
  const int fillTo = full.width() - restX;
  for (int y = 0; y < full.height(); ++y) {
    const int from = y < middle.y() ? y : y >= full.height() - restY ? y - (full.height() - restY) + middle.y() + 1
                                                                     : middle.y();
    const auto* in = reinterpret_cast<const QRgb*>(small.constScanLine(from));
    auto* out = reinterpret_cast<QRgb*>(image.scanLine(y));
    std::copy(in, in + middle.x(), out);
    std::fill(out + middle.x(), out + fillTo, in[middle.x()]);
    std::copy(in + middle.x() + 1, in + small.width(), out + fillTo);
  }
  return image;
}

void paintOnPoolThread(const std::function<void()>& work) {
  QThreadPool* pool = QThreadPool::globalInstance();
  if (pool == nullptr || pool->contains(QThread::currentThread())) {
    work();
    return;
  }
  QSemaphore done;
  const bool started = pool->tryStart([&] {
    work();
    done.release();
  });
  if (!started) {
    work();
    return;
  }
  done.acquire();
}
