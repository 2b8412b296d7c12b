#pragma once

#include <QPainter>
#include <QPainterPath>
#include <QPointF>
#include <QRectF>

#include <optional>
#include <vector>

#include "app/overlay/Blur.h"
#include "app/overlay/OverlayModel.h"
#include "app/overlay/PlateView.h"
#include "platform/Time.h"

// How a new plate comes in: from 0.9 of its size, 8 points nearer the text,
// blurred and transparent, to its place; under Reduce Motion it only fades.
struct PlateAppear {
  bool fromAbove = false;        // the plate lies above its anchor
  double entrance = 1;           // 0 when it came, 1 once settled
  bool reduceMotion = false;     // as it was when the plate came

  struct Effect {
    double scale = 1;
    QPointF scaleAnchor;  // the corner it grows from
    double offsetY = 0;   // points, y downwards
    double blurRadius = 0;
    double opacity = 1;
  };
  Effect effect(const QRectF& plate) const;

  // The entrance's blur, drawn every frame while the plate comes in, is
  // made on a half-size copy from this many device pixels on (see
  // gaussianBlur): the plate is faint and moving then.
  static constexpr double blurShrinkFrom = 1.7;
  // Narrower, it blurs only the card and this many points around it (its
  // near shadow) and leaves the wide shadow beyond as it is.
  static constexpr double nearShadowReach = 4;
};

// Everything the overlay model holds, drawn in the panel's coordinates
// (points, origin at its top left): rings under plates, and whatever is
// still fading out under what came after it.
class OverlayScene {
 public:
  explicit OverlayScene(const OverlayModel& model) : model_(model) {}

  // Draws what shows at `now` (the model's clock). Plates that rest are
  // kept as drawn, so frames that only move them cost little.
  void paint(QPainter& painter, platform::MonotonicTime now) const;

  // Where anything is drawn at `now`, shadows and glow included.
  QRectF drawnArea(platform::MonotonicTime now) const;

  // Where the look changed since the last call, in the panel's points: the
  // places, before and now, of each ring or plate that moved, changed, came
  // or went. The first call gives all that is drawn. A ring resting under a
  // plate that comes in is left out, so the panel draws again only where
  // something changed; a frame that would look as the last gives nothing.
  std::vector<QRectF> changedAreas(platform::MonotonicTime now) const;

  // The outline of what must stay visible on a screen that cannot show
  // translucent windows: the plates and the traced ring lines, without the
  // shadows, glow and faint fill that need the screen behind them. Only
  // what lies in `area` (the panel's coordinates) counts. While nothing in
  // it moves, the very path given last time (equal to it at no cost).
  QPainterPath solidShape(platform::MonotonicTime now, const QRectF& area) const;

  // What assistive technology reads for the panel: the plate's words (the
  // translation, the notice, or "Translating" while it waits) as the name,
  // and what the copy mark offers as the description. Empty without a plate.
  struct Spoken {
    QString name;
    QString description;
    friend bool operator==(const Spoken&, const Spoken&) = default;
  };
  static Spoken spoken(const std::optional<OverlayModel::Plate>& plate, OverlayModel::CopySign copySign);

 private:
  // A plate as last drawn, with what it was drawn from.
  struct Drawn {
    int id = 0;
    OverlayController::Content content;
    PlateStyle style;
    QSizeF size;
    OverlayModel::CopySign copySign = OverlayModel::CopySign::hidden;
    double ratio = 1;
    QTransform transform;
    Layer layer;
  };

  // The plate with its shadows in a layer at the painter's place, drawn
  // anew unless it rests as it was last drawn.
  Layer drawnPlate(QPainter& painter, const OverlayModel::PlateMoment& plate, const PlateView& view,
                   platform::WallTime wallNow, platform::MonotonicTime now) const;

  // A whole ring as last drawn.
  struct DrawnRing {
    int id = 0;
    QRectF frame;
    PlateTheme theme;
    double ratio = 1;
    QTransform transform;
    Layer layer;
  };
  // The whole ring in `frame` in a layer at the painter's place, drawn anew
  // unless it is as it was last drawn.
  Layer drawnRing(QPainter& painter, const OverlayModel::RingMoment& ring, const QRectF& frame,
                  const PlateTheme& theme) const;
  // A whole ring in `frame` stretched from a small one's picture; null
  // when it does not lie on whole pixels or is too small for that.
  Layer stretchedRing(const QPainter& painter, const QRectF& frame, const PlateTheme& theme) const;

  // The size each plate last rested at, with what it showed then: its text,
  // when it fades out during a glide, stays laid out as it rested.
  struct Rested {
    int id = 0;
    OverlayController::Content content;
    platform::Size size;
  };

  // A ring or plate as changedAreas() saw it last: what decides its look,
  // and where it was drawn.
  struct Seen {
    bool isRing = false;
    int id = 0;
    std::vector<double> look;
    std::optional<OverlayModel::Plate> plate;
    std::optional<OverlayController::Content> fadingContent;
    QRectF area;
  };

  const OverlayModel& model_;
  mutable std::vector<Seen> seen_;
  mutable std::optional<PlateStyle> seenStyle_;
  mutable bool seenReduceMotion_ = false;
  mutable std::vector<Drawn> drawn_;
  // Each plate as it rests without its copy mark: the card the mark is
  // drawn over while only the mark moves.
  mutable std::vector<Drawn> bare_;
  mutable std::vector<Rested> rested_;
  mutable std::vector<DrawnRing> drawnRings_;
  // A small ring's picture, whole, that a gliding ring is stretched from.
  struct SmallRing {
    PlateTheme theme;
    double ratio = 1;
    Picture picture;
  };
  mutable std::optional<SmallRing> smallRing_;
  // The outlines of the ring lines as last given by solidShape().
  struct RingOutline {
    QRectF frame;
    double drawn = 0;
    QPainterPath outline;
  };
  mutable std::vector<RingOutline> ringOutlines_;
  // The shape solidShape() gave last, with what decided it.
  mutable std::vector<double> shapeDecidedBy_;
  mutable QPainterPath shape_;
  // Pictures of the last frame, drawn into again when the next one needs
  // the same size: the plate's layer while it changes, and its blurred
  // copy while it comes in.
  mutable QImage spare_;
  mutable QImage blurred_;
};
