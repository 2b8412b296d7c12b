#include "app/overlay/OverlayScene.h"

#include <QTransform>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>

#include "app/overlay/Blur.h"
#include "app/overlay/PlateView.h"
#include "app/overlay/RingView.h"

namespace {

QRectF toQt(const platform::Rect& r) { return QRectF(r.x, r.y, r.width, r.height); }

// The plate's transform while it comes in.
QTransform transformOf(const PlateAppear::Effect& e) {
  QTransform t;
  t.translate(0, e.offsetY);
  t.translate(e.scaleAnchor.x(), e.scaleAnchor.y());
  t.scale(e.scale, e.scale);
  t.translate(-e.scaleAnchor.x(), -e.scaleAnchor.y());
  return t;
}

// Where a plate or ring is drawn. Gliding to a new place or size, it moves
// by whole device pixels: its kept shadows or glow then fit every step of
// the glide without a new blur, which a share of a pixel would ask for.
// One at rest stays exactly where it is.
QRectF shownFrame(const platform::Rect& now, const platform::Rect& heading, const QPainter& painter) {
  const QRectF frame = toQt(now);
  const QTransform& t = painter.worldTransform();
  if (now == heading || t.type() > QTransform::TxTranslate) return frame;
  const double ratio = painter.device()->devicePixelRatioF();
  const QRectF device = t.mapRect(frame);
  const auto snap = [&](double v) { return std::round(v * ratio) / ratio; };
  const QRectF snapped(QPointF(snap(device.left()), snap(device.top())),
                       QPointF(snap(device.right()), snap(device.bottom())));
  return t.inverted().mapRect(snapped);
}

// The smallest part of a premultiplied image outside which every pixel is
// clear.
QRect inkedPart(const QImage& image) {
  const auto clearRow = [&](int y, int from, int to) {
    const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
    return std::all_of(line + from, line + to, [](QRgb p) { return qAlpha(p) == 0; });
  };
  int top = 0;
  int bottom = image.height() - 1;
  while (top <= bottom && clearRow(top, 0, image.width())) ++top;
  while (bottom >= top && clearRow(bottom, 0, image.width())) --bottom;
  if (top > bottom) return {};
  int left = image.width();
  int right = -1;
  for (int y = top; y <= bottom; ++y) {
    const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
    int x = 0;
    while (x < left && qAlpha(line[x]) == 0) ++x;
    left = std::min(left, x);
    int r = image.width() - 1;
    while (r > right && qAlpha(line[r]) == 0) --r;
    right = std::max(right, r);
  }
  return QRect(QPoint(left, top), QPoint(right, bottom));
}

PlateAppear appearOf(const OverlayModel::PlateMoment& m) {
  return PlateAppear{m.plate.isAbove, m.entrance, m.entranceFadesOnly};
}

// Where a ring draws, its glow included; a share of a point more each way
// for its moves by whole device pixels.
QRectF ringArea(const OverlayModel::RingMoment& ring) {
  const double r = RingView::glowReach + 1;
  return toQt(ring.frame).adjusted(-r, -r, r, r);
}

// Where a plate draws, its shadows included, where it is and as its
// entrance moves it.
QRectF plateArea(const OverlayModel::PlateMoment& plate) {
  const double r = PlateView::shadowReach + 1;
  const QRectF frame = toQt(plate.frame);
  const QRectF area = frame.adjusted(-r, -r, r, r);
  return area | transformOf(appearOf(plate).effect(frame)).mapRect(area);
}

}  // namespace

PlateAppear::Effect PlateAppear::effect(const QRectF& plate) const {
  Effect e;
  e.scaleAnchor = fromAbove ? plate.bottomLeft() : plate.topLeft();
  if (reduceMotion) {
    e.opacity = std::clamp(entrance, 0.0, 1.0);
    return e;
  }
  e.scale = mix(0.9, 1, entrance);
  e.offsetY = mix(fromAbove ? 8 : -8, 0, entrance);
  e.blurRadius = std::max(mix(5, 0, entrance), 0.0);
  e.opacity = std::clamp(entrance, 0.0, 1.0);
  return e;
}

void OverlayScene::paint(QPainter& painter, platform::MonotonicTime now) const {
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setRenderHint(QPainter::TextAntialiasing);
  const PlateStyle& style = model_.style();

  // A painter cut to part of the panel draws only what reaches into it.
  const QRectF within = painter.hasClipping() ? painter.clipBoundingRect() : QRectF();
  const auto outside = [&](const QRectF& area) { return !within.isNull() && !within.intersects(area); };

  const std::vector<OverlayModel::RingMoment> rings = model_.ringsAt(now);
  for (const OverlayModel::RingMoment& ring : rings) {
    if (outside(ringArea(ring))) continue;
    painter.save();
    painter.setOpacity(ring.opacity);
    const QRectF frame = shownFrame(ring.frame, ring.ring.frame, painter);
    if (ring.drawn >= 1) {
      // A whole ring is drawn once and kept while it rests or fades.
      drawnRing(painter, ring, frame, style.theme).drawOn(painter);
    } else {
      RingView{style.theme, ring.drawn}.paint(painter, frame);
    }
    painter.restore();
  }
  std::erase_if(drawnRings_, [&](const DrawnRing& d) {
    return std::none_of(rings.begin(), rings.end(), [&](const auto& r) { return r.ring.id == d.id; });
  });
  if (rings.empty()) smallRing_.reset();

  const platform::WallTime wallNow = model_.clock().wallNow();
  for (const OverlayModel::PlateMoment& plate : model_.platesAt(now)) {
    if (outside(plateArea(plate))) continue;
    const QRectF frame = shownFrame(plate.frame, plate.plate.frame, painter);
    const PlateAppear::Effect effect = appearOf(plate).effect(frame);
    const double opacity = effect.opacity * plate.opacity;
    if (opacity <= 0) continue;

    const PlateView view{plate.plate.content, style, platform::Size{frame.width(), frame.height()},
                         plate.copySign.to};
    Layer layer = drawnPlate(painter, plate, view, wallNow, now);
    if (layer.isNull()) continue;

    // The entrance moves the drawn plate as a whole: smaller, nearer the
    // text, blurred and faint at first.
    const QImage* image = &layer.image;
    const double sigma = effect.blurRadius / 2 * effect.scale * layer.image.devicePixelRatio();
    if (blurChangesPixels(sigma)) {
      // Into a copy kept from frame to frame: the plate keeps its size
      // while it comes in.
      if (blurred_.size() != layer.image.size() || !blurred_.isDetached()) {
        blurred_ = QImage(layer.image.size(), layer.image.format());
      }
      if (!blurred_.isNull() && blurred_.bytesPerLine() == layer.image.bytesPerLine()) {
        std::memcpy(blurred_.bits(), layer.image.constBits(), static_cast<std::size_t>(layer.image.sizeInBytes()));
        blurred_.setDevicePixelRatio(layer.image.devicePixelRatio());
        // A narrow blur changes only the card and the near shadow around
        // it: the wide shadow beyond is soft already, and blurring it
        // again would not show.
        const double ratio = layer.image.devicePixelRatio();
        const QRectF card = painter.worldTransform().mapRect(frame).translated(-layer.area.topLeft());
        const double margin = std::ceil(3 * sigma) + PlateAppear::nearShadowReach * ratio;
        const QRect only = QRectF(card.topLeft() * ratio, card.size() * ratio)
                               .adjusted(-margin, -margin, margin, margin)
                               .toAlignedRect();
        gaussianBlur(blurred_, sigma, PlateAppear::blurShrinkFrom, only);
        image = &blurred_;
      }
    }
    const QTransform onDevice = painter.worldTransform();
    const QTransform moved = transformOf(effect);
    painter.save();
    painter.setWorldTransform(onDevice.inverted() * moved * onDevice);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.setOpacity(opacity);
    if (moved.isIdentity()) {
      painter.drawImage(layer.area.topLeft(), *image);
    } else {
      // Scaled, only the part with anything in it is resampled: the far
      // shadow's room reaches further than the shadow shows. Clear pixels
      // left round it keep its edge as the whole picture's.
      const QRect inked = inkedPart(*image).adjusted(-2, -2, 2, 2) & image->rect();
      const double ratio = image->devicePixelRatio();
      if (!inked.isEmpty()) {
        painter.drawImage(QRectF(layer.area.topLeft() + QPointF(inked.topLeft()) / ratio, QSizeF(inked.size()) / ratio),
                          *image, QRectF(inked));
      }
    }
    painter.restore();
    // A layer drawn for this frame only serves the next one.
    spare_ = std::move(layer.image);
  }
  painter.restore();

  // Forget the plates that are gone, and with the last one the pictures
  // kept for drawing them.
  const std::vector<OverlayModel::PlateMoment> plates = model_.platesAt(now);
  std::erase_if(drawn_, [&](const Drawn& d) {
    return std::none_of(plates.begin(), plates.end(), [&](const auto& p) { return p.plate.id == d.id; });
  });
  std::erase_if(bare_, [&](const Drawn& d) {
    return std::none_of(plates.begin(), plates.end(), [&](const auto& p) { return p.plate.id == d.id; });
  });
  std::erase_if(rested_, [&](const Rested& r) {
    return std::none_of(plates.begin(), plates.end(), [&](const auto& p) { return p.plate.id == r.id; });
  });
  if (plates.empty()) {
    spare_ = QImage();
    blurred_ = QImage();
    forgetKeptPlatePictures();
  }
}

Layer OverlayScene::stretchedRing(const QPainter& painter, const QRectF& frame, const PlateTheme& theme) const {
  // Only a ring on whole pixels, wholly on the device, the painter only
  // moving: the pictures then fit pixel for pixel.
  if (painter.worldTransform().type() > QTransform::TxTranslate) return {};
  const double ratio = painter.device()->devicePixelRatioF();
  const DevicePlace place = devicePlaceOf(painter, frame.topLeft());
  const double width = frame.width() * ratio;
  const double height = frame.height() * ratio;
  if (!place.share.isNull() || width != std::round(width) || height != std::round(height)) return {};
  const double reach = RingView::glowReach + 1;
  if (!paintableArea(painter).contains(frame.adjusted(-reach, -reach, reach, reach))) return {};
  // Its corners, its line's width and its glow's blur lie within `band`
  // pixels of the frame's edge.
  const int band = static_cast<int>(std::ceil((RingView::cornerRadius + 2 + 3 * 2.5) * ratio)) + 2;
  if (width < 2 * band + 4 || height < 2 * band + 4) return {};
  if (!smallRing_ || smallRing_->theme != theme || smallRing_->ratio != ratio) {
    const QSizeF small((2 * band + 1) / ratio, (2 * band + 1) / ratio);
    const Picture picture = drawPicture(place, small, reach, [&](QPainter& q, QPointF at) {
      RingView{theme, 1}.paint(q, QRectF(at, small));
    });
    if (picture.image.isNull()) return {};
    smallRing_ = SmallRing{theme, ratio, picture};
  }
  const Picture& small = smallRing_->picture;
  const int middle = small.margin + band;
  const QSize full(static_cast<int>(width) + 2 * small.margin, static_cast<int>(height) + 2 * small.margin);
  Layer layer;
  layer.image = stretchedPicture(small.image, full, QPoint(middle, middle));
  if (layer.image.isNull()) return {};
  layer.area = QRectF(QPointF(place.pixel - QPoint(small.margin, small.margin)) / ratio, QSizeF(full) / ratio);
  return layer;
}

Layer OverlayScene::drawnRing(QPainter& painter, const OverlayModel::RingMoment& ring, const QRectF& frame,
                              const PlateTheme& theme) const {
  const double ratio = painter.device()->devicePixelRatioF();
  const auto found = std::find_if(drawnRings_.begin(), drawnRings_.end(), [&](const DrawnRing& d) {
    return d.id == ring.ring.id && d.frame == frame && d.theme == theme && d.ratio == ratio &&
           d.transform == painter.worldTransform();
  });
  if (found != drawnRings_.end()) return found->layer;
  const double reach = RingView::glowReach;
  // Gliding, it is put together from a small ring's picture, or drawn
  // for this frame only as one that passes.
  const bool gliding = ring.frame != ring.ring.frame;
  Layer layer = gliding ? stretchedRing(painter, frame, theme) : Layer();
  if (layer.isNull()) {
    layer = Layer::forArea(painter, frame.adjusted(-reach, -reach, reach, reach));
    if (!layer.isNull()) {
      QPainter p;
      layer.beginPainting(p);
      RingView{theme, 1, gliding}.paint(p, frame);
      p.end();
    }
  }
  std::erase_if(drawnRings_, [&](const DrawnRing& d) { return d.id == ring.ring.id; });
  drawnRings_.push_back(DrawnRing{ring.ring.id, frame, theme, ratio, painter.worldTransform(), layer});
  return layer;
}

Layer OverlayScene::drawnPlate(QPainter& painter, const OverlayModel::PlateMoment& plate, const PlateView& view,
                               platform::WallTime wallNow, platform::MonotonicTime now) const {
  // A plate that looks the same as last time is not drawn again: nothing
  // in it moves while it only comes in, fades out or rests.
  const bool still = (!plate.fadingContent || plate.contentProgress >= 1) && plate.copySign.progress >= 1 &&
                     (plate.plate.content.kind != OverlayController::Content::Kind::loading || model_.reduceMotion());
  const QSizeF size(view.size->width, view.size->height);
  const platform::Size target{plate.plate.frame.width, plate.plate.frame.height};
  const bool gliding = target.width != size.width() || target.height != size.height();
  if (!gliding) {
    std::erase_if(rested_, [&](const Rested& r) { return r.id == plate.plate.id; });
    rested_.push_back(Rested{plate.plate.id, plate.plate.content, target});
  }
  const double ratio = painter.device()->devicePixelRatioF();
  const auto same = [&](const Drawn& d) {
    return d.id == plate.plate.id && d.content == view.content && d.style == view.style && d.size == size &&
           d.copySign == view.copySign && d.ratio == ratio && d.transform == painter.worldTransform();
  };
  if (still) {
    const auto found = std::find_if(drawn_.begin(), drawn_.end(), same);
    if (found != drawn_.end()) return found->layer;
  }
  const QRectF frame = shownFrame(plate.frame, plate.plate.frame, painter);
  const double reach = PlateView::shadowReach;
  const bool loadingMoves =
      plate.plate.content.kind == OverlayController::Content::Kind::loading && !model_.reduceMotion();
  if (!still && !gliding && !loadingMoves && (!plate.fadingContent || plate.contentProgress >= 1)) {
    // Only the copy mark moves: it is drawn over the card as it rests
    // without one, kept from frame to frame.
    Drawn bare{plate.plate.id, view.content, view.style, size, OverlayModel::CopySign::hidden, ratio,
               painter.worldTransform(), Layer()};
    const auto kept = std::find_if(bare_.begin(), bare_.end(), [&](const Drawn& d) {
      return d.id == bare.id && d.content == bare.content && d.style == bare.style && d.size == bare.size &&
             d.ratio == ratio && d.transform == bare.transform;
    });
    if (kept != bare_.end()) {
      bare.layer = kept->layer;
    } else {
      bare.layer = Layer::forArea(painter, frame.adjusted(-reach, -reach, reach, reach));
      if (bare.layer.isNull()) return bare.layer;
      PlateView card = view;
      card.copySign = OverlayModel::CopySign::hidden;
      paintOnPoolThread([&] {
        QPainter p;
        bare.layer.beginPainting(p);
        card.paint(p, frame.topLeft());
        p.end();
      });
      std::erase_if(bare_, [&](const Drawn& d) { return d.id == bare.id; });
      bare_.push_back(bare);
    }
    Layer layer = bare.layer;
    layer.image = bare.layer.image.copy();
    if (layer.isNull()) return layer;
    PlateView::Motion motion;
    motion.copySign = plate.copySign;
    QPainter p;
    layer.beginPainting(p);
    view.paintCopyMark(p, frame.topLeft(), motion);
    p.end();
    std::erase_if(drawn_, [&](const Drawn& d) { return d.id == plate.plate.id; });
    return layer;
  }

  PlateView::Motion motion;
  motion.fadingContent = plate.fadingContent;
  motion.contentProgress = plate.contentProgress;
  motion.copySign = plate.copySign;
  motion.dots =
      DotsTime{wallNow - std::chrono::duration_cast<platform::WallTime::duration>(now - plate.since), wallNow};
  motion.reduceMotion = model_.reduceMotion();
  // A frame that passes is put together from kept pictures of the card's
  // parts; the one it comes to rest in is drawn afresh, as any still plate.
  motion.fromKeptPictures = !still;
  motion.ontoClear = true;
  if (gliding) {
    // Both texts keep the layout they rest in: the new one as it will
    // rest, the old one as it rested; the card's edge cuts what does not
    // fit yet.
    motion.bodyProposal = target;
    const auto rested = std::find_if(rested_.begin(), rested_.end(), [&](const Rested& r) {
      return r.id == plate.plate.id && plate.fadingContent && r.content == *plate.fadingContent;
    });
    if (rested != rested_.end()) motion.fadingProposal = rested->size;
  }

  // Drawn whole into a layer, so that it fades (and blurs) as one.
  Layer layer = Layer::forArea(painter, frame.adjusted(-reach, -reach, reach, reach), &spare_);
  if (layer.isNull()) return layer;
  paintOnPoolThread([&] {
    QPainter p;
    layer.beginPainting(p);
    view.paint(p, frame.topLeft(), motion);
    p.end();
  });

  std::erase_if(drawn_, [&](const Drawn& d) { return d.id == plate.plate.id; });
  if (still) {
    drawn_.push_back(Drawn{plate.plate.id, view.content, view.style, size, view.copySign, ratio,
                           painter.worldTransform(), layer});
    if (view.copySign == OverlayModel::CopySign::hidden) {
      // Resting without a mark, it is the card a mark that comes is drawn over.
      std::erase_if(bare_, [&](const Drawn& d) { return d.id == plate.plate.id; });
      bare_.push_back(drawn_.back());
    }
  }
  return layer;
}

OverlayScene::Spoken OverlayScene::spoken(const std::optional<OverlayModel::Plate>& plate,
                                         OverlayModel::CopySign copySign) {
  if (!plate) return {};
  using Kind = OverlayController::Content::Kind;
  Spoken spoken;
  spoken.name = plate->content.kind == Kind::loading ? QStringLiteral("Translating")
                                                     : QString::fromStdString(plate->content.text);
  if (plate->content.kind == Kind::translation && copySign != OverlayModel::CopySign::hidden) {
    CopySignView sign;
    sign.isDone = copySign == OverlayModel::CopySign::done;
    spoken.description = sign.accessibleName();
  }
  return spoken;
}

QRectF OverlayScene::drawnArea(platform::MonotonicTime now) const {
  QRectF area;
  for (const OverlayModel::RingMoment& ring : model_.ringsAt(now)) {
    const double r = RingView::glowReach;
    area |= toQt(ring.frame).adjusted(-r, -r, r, r);
  }
  for (const OverlayModel::PlateMoment& plate : model_.platesAt(now)) {
    const double r = PlateView::shadowReach;
    area |= toQt(plate.frame).adjusted(-r, -r, r, r);
  }
  return area;
}

std::vector<QRectF> OverlayScene::changedAreas(platform::MonotonicTime now) const {
  std::vector<Seen> seen;
  for (const OverlayModel::RingMoment& ring : model_.ringsAt(now)) {
    const platform::Rect& f = ring.frame;
    const platform::Rect& to = ring.ring.frame;
    seen.push_back(Seen{true, ring.ring.id,
                        {f.x, f.y, f.width, f.height, to.x, to.y, to.width, to.height, ring.drawn, ring.opacity},
                        std::nullopt, std::nullopt, ringArea(ring)});
  }
  for (const OverlayModel::PlateMoment& plate : model_.platesAt(now)) {
    const platform::Rect& f = plate.frame;
    std::vector<double> look{f.x,
                             f.y,
                             f.width,
                             f.height,
                             plate.contentProgress,
                             plate.entrance,
                             plate.entranceFadesOnly ? 1.0 : 0.0,
                             static_cast<double>(plate.copySign.from),
                             static_cast<double>(plate.copySign.to),
                             plate.copySign.progress,
                             plate.opacity};
    // The waiting dots move for as long as they show.
    if (plate.plate.content.kind == OverlayController::Content::Kind::loading && !model_.reduceMotion()) {
      look.push_back(std::chrono::duration<double>(now).count());
    }
    seen.push_back(Seen{false, plate.plate.id, std::move(look), plate.plate, plate.fadingContent, plateArea(plate)});
  }

  std::vector<QRectF> changed;
  const bool restyled = !seenStyle_ || !(*seenStyle_ == model_.style()) || seenReduceMotion_ != model_.reduceMotion();
  for (const Seen& s : seen) {
    const auto before = std::find_if(seen_.begin(), seen_.end(),
                                     [&](const Seen& b) { return b.isRing == s.isRing && b.id == s.id; });
    if (before == seen_.end()) {
      changed.push_back(s.area);
    } else if (restyled || before->look != s.look || before->plate != s.plate ||
               before->fadingContent != s.fadingContent) {
      changed.push_back(before->area);
      changed.push_back(s.area);
    }
  }
  for (const Seen& b : seen_) {
    const bool stays = std::any_of(seen.begin(), seen.end(),
                                   [&](const Seen& s) { return b.isRing == s.isRing && b.id == s.id; });
    if (!stays) changed.push_back(b.area);
  }
  seen_ = std::move(seen);
  seenStyle_ = model_.style();
  seenReduceMotion_ = model_.reduceMotion();
  return changed;
}

QPainterPath OverlayScene::solidShape(platform::MonotonicTime now, const QRectF& area) const {
  // What decides the shape: each ring line's frame and how far it is drawn,
  // each card's frame as the entrance moves it. The same as last time, the
  // shape is the one given then (the very same path, so comparing the two
  // costs nothing).
  std::vector<double> decides{area.x(), area.y(), area.width(), area.height()};
  const std::vector<OverlayModel::RingMoment> rings = model_.ringsAt(now);
  const std::vector<OverlayModel::PlateMoment> plates = model_.platesAt(now);
  for (const OverlayModel::RingMoment& ring : rings) {
    const QRectF frame = RingView::withinReach(toQt(ring.frame), area);
    decides.insert(decides.end(), {frame.x(), frame.y(), frame.width(), frame.height(), ring.drawn});
  }
  for (const OverlayModel::PlateMoment& plate : plates) {
    const QRectF frame = toQt(plate.frame);
    const PlateAppear::Effect effect = appearOf(plate).effect(frame);
    const bool shows = effect.opacity * plate.opacity > 0;
    decides.insert(decides.end(), {frame.x(), frame.y(), frame.width(), frame.height(), shows ? 1.0 : 0.0,
                                   effect.scale, effect.offsetY});
  }
  if (decides == shapeDecidedBy_) return shape_;

  QPainterPath shape;
  shape.setFillRule(Qt::WindingFill);
  // A ring line that has not changed since the last call keeps its outline.
  std::vector<RingOutline> outlines;
  for (const OverlayModel::RingMoment& ring : rings) {
    const QRectF frame = RingView::withinReach(toQt(ring.frame), area);
    const auto kept = std::find_if(ringOutlines_.begin(), ringOutlines_.end(), [&](const RingOutline& o) {
      return o.frame == frame && o.drawn == ring.drawn;
    });
    if (kept != ringOutlines_.end()) {
      outlines.push_back(*kept);
    } else {
      QPainterPath path;
      path.setFillRule(Qt::WindingFill);
      path.addPolygon(RingView::lineShape(frame, ring.drawn));
      path.closeSubpath();
      outlines.push_back(RingOutline{frame, ring.drawn, path});
    }
    shape.addPath(outlines.back().outline);
  }
  ringOutlines_ = std::move(outlines);
  for (const OverlayModel::PlateMoment& plate : plates) {
    const QRectF frame = toQt(plate.frame);
    const PlateAppear::Effect effect = appearOf(plate).effect(frame);
    if (effect.opacity * plate.opacity <= 0) continue;
    QPainterPath card;
    card.addRoundedRect(frame, PlateView::cornerRadius, PlateView::cornerRadius);
    shape.addPath(transformOf(effect).map(card));
  }
  shapeDecidedBy_ = std::move(decides);
  shape_ = shape;
  return shape;
}
