#pragma once

#include <QColor>
#include <QImage>
#include <QPainter>
#include <QRectF>
#include <QTransform>

#include <cstdint>
#include <functional>

// Soft edges of the overlay: shadows, the ring's glow and the plate's blur as
// it comes in. A blur "radius" r is drawn as a Gaussian of sigma r / 2.

// Blurs a premultiplied ARGB image, or an alpha-only one, in place with a
// Gaussian of `sigma` pixels (three box passes each way, within a few
// percent of the true curve; a wide one on a smaller copy). Other formats
// are converted to premultiplied ARGB first. Nothing for sigma <= 0, and
// no change below about 0.58 pixels, where no box takes in a neighbour.
// Its working memory is kept per thread for the next blur. A blur of
// `shrinkFrom` pixels or more is made on a copy of half the size or less
// and grown back, the spread of shrinking and growing taken out of the
// small copy's blur: the same curve to the eye, at a fraction of the work.
// Given `only` (pixels), a blur on the image itself changes only those
// pixels, exactly as blurring the whole image would (within a level when
// made on a smaller copy), and works only on what lies within its reach.
void gaussianBlur(QImage& image, double sigma, double shrinkFrom = 4, const QRect& only = QRect());

// Whether a blur of `sigma` pixels changes any pixel at all: a blur too
// narrow for any box to take in a neighbour (below about 0.58) does not.
bool blurChangesPixels(double sigma);

// The painter's device, in the painter's own coordinates, its clip aside.
// Offscreen images are cut to it, so that a frame far larger than the
// screen never becomes an image of that size.
QRectF paintableArea(const QPainter& painter);

// An offscreen image for drawing what lies in `area` (the painter's
// coordinates) at the painter's pixel density, transparent, cut to what the
// painter can reach. Null when nothing of it can show.
struct Layer {
  QImage image;
  QRectF area;           // what the image covers, in the device's logical pixels
  QTransform transform;  // from the original painter's coordinates to the image's

  // `reuse`, when given, is an image no longer needed: taken (and cleared)
  // instead of a new one when it has the size the layer needs and nothing
  // else shares it.
  static Layer forArea(const QPainter& painter, const QRectF& area, QImage* reuse = nullptr);
  bool isNull() const { return image.isNull(); }
  // A painter on the image in the same coordinates as the original painter.
  void beginPainting(QPainter& onLayer) const;
  // Draws the layer back where it belongs.
  void drawOn(QPainter& painter) const;
};

// Draws the shadow that `layer`'s shape casts: its alpha in `colour`,
// blurred with `radius` points and moved by `offset` points.
void drawShadow(QPainter& painter, const Layer& layer, const QColor& colour, double radius, QPointF offset);

// A shape whose look depends on nothing but the size of its box: `kind`
// tells such shapes apart (with whatever numbers shape them), `paint` draws
// it opaque filling the box it is given (painter's coordinates, pen and
// brush already black). A shape whose edges run straight but within
// `cornerReach` points of its box's corners (a rectangle with rounded
// corners) says so: its shadow is then stretched from a small one.
struct ShadowShape {
  std::uint64_t kind = 0;
  std::function<void(QPainter&, const QRectF& box)> paint;
  double cornerReach = 0;
};

// Draws the shadow that a shape within `box` casts, as drawShadow does, from
// a picture kept for the process: it is blurred only the first time the
// same shape, size, place within a pixel, scale, blur and colour come, and
// drawn from what was kept while they come back. A painter that turns or
// stretches has it drawn afresh. `covered` (painter's coordinates) is an
// area the caller paints over opaquely next: the shadow is left out of the
// whole pixels within it. `passing` marks a frame that only passes (a
// glide): a shape with straight edges too short to stretch its shadow is
// then cut from a longer one, within a level or two of its own blur, so
// that each size a glide passes through costs no blur.
void drawKeptShadow(QPainter& painter, const QRectF& box, const ShadowShape& shape, const QColor& colour,
                    double radius, QPointF offset, const QRectF& covered = QRectF(), bool passing = false);

// The kept shadow of a rectangle with rounded corners.
void drawRoundedRectShadow(QPainter& painter, const QRectF& rect, double cornerRadius, const QColor& colour,
                           double radius, QPointF offset, const QRectF& covered = QRectF(),
                           bool passing = false);

// Lets go of every kept shadow.
void forgetKeptShadows();

// Where a point lands on the painter's device: a whole device pixel, and
// the share of a pixel past it, exactly (text drawn at a share a rounding
// away could land a pixel off).
struct DevicePlace {
  QPoint pixel;
  QPointF share;
  double ratio = 1;
};
DevicePlace devicePlaceOf(const QPainter& painter, QPointF point);

// What was drawn around a point, to be put back where the same point lands
// at the same share of a pixel: `size` points from it with a margin of
// device pixels each way.
struct Picture {
  QImage image;
  int margin = 0;
};
// `paint` draws (antialiased) with the point at the place it is given.
Picture drawPicture(const DevicePlace& place, QSizeF size, double marginPoints,
                    const std::function<void(QPainter&, QPointF)>& paint);
// Puts a picture back pixel for pixel where it was drawn for.
void putPicture(QPainter& painter, const DevicePlace& place, const Picture& picture);

// A picture `full` pixels large grown from `small`: its rows and columns
// before `middle` as they are, the middle row and column repeated, and
// those after it put at the end as they are. For shapes whose edges run
// straight between corners that lie within `middle` of the picture's edges.
QImage stretchedPicture(const QImage& small, QSize full, QPoint middle);

// Runs `work` on a thread of Qt's global thread pool and waits for it, or
// runs it here when the pool has no thread free. Meant for painting into
// offscreen images: the raster engine splits a fill of more than a few
// dozen lines across that pool unless it already runs on one of its
// threads, and for images of a plate's size the wake-ups cost more than
// the split saves. `work` must not touch widgets.
void paintOnPoolThread(const std::function<void()>& work);
