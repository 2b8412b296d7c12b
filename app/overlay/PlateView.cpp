#include "app/overlay/PlateView.h"

#include <QLinearGradient>
#include <QPainterPath>
#include <QTextOption>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <functional>
#include <mutex>

#include "app/overlay/Blur.h"
#include "app/overlay/KeptPictures.h"
#include "core/fonts/QtColor.h"
#include "core/fonts/ThemeFonts.h"

using Content = OverlayController::Content;
using CopySign = OverlayModel::CopySign;

namespace {

// Wide enough that a single line never wraps.
constexpr double unbounded = 1e6;
// The plate body is offered this much when nothing sizes the plate.
constexpr platform::Size defaultProposal{460, 1200};

QColor colourOf(RgbColor rgb, double opacity = 1) {
  QColor c = toQColor(rgb);
  c.setAlphaF(static_cast<float>(std::clamp(opacity, 0.0, 1.0)));
  return c;
}

// A border of `width` drawn inside the rounded rectangle, as a stroke along
// the outline inset by half the width.
void strokeInside(QPainter& painter, const QRectF& rect, double radius, double width, const QBrush& brush) {
  if (width <= 0) return;
  const double half = width / 2;
  painter.save();
  painter.setBrush(Qt::NoBrush);
  painter.setPen(QPen(brush, width));
  painter.drawRoundedRect(rect.adjusted(half, half, -half, -half), std::max(radius - half, 0.0),
                          std::max(radius - half, 0.0));
  painter.restore();
}

double secondsBetween(platform::WallTime from, platform::WallTime to) {
  return std::chrono::duration<double>(to - from).count();
}

// Seconds since 2001-01-01 00:00 UTC, the reference the dots keep time by.
double secondsSinceReference(platform::WallTime time) {
  constexpr std::chrono::seconds reference{978307200};
  return std::chrono::duration<double>(time.time_since_epoch() - reference).count();
}

// How far text may reach beyond its lines' boxes (accents, marks).
constexpr double inkOverhang = 4;

struct TextKey {
  std::shared_ptr<QTextLayout> layout;  // held, so that its address is not reused
  QRgb colour = 0;
  double shareX = 0, shareY = 0;
  double ratio = 1;
  friend bool operator==(const TextKey&, const TextKey&) = default;
};

KeptPictures<TextKey, Picture>& keptTexts() {
  static KeptPictures<TextKey, Picture> kept(16);
  return kept;
}

}  // namespace

// ---- TextBlock

TextBlock TextBlock::make(const std::string& text, const QFont& font, double points, double lineSpacing,
                          double width) {
  QString string = QString::fromUtf8(text);
  string.replace(QLatin1String("\r\n"), QString(QChar::LineSeparator));
  string.replace(QLatin1Char('\n'), QChar::LineSeparator);

  TextBlock block;
  block.font = font;
  block.points = points;
  block.layout = std::make_shared<QTextLayout>(string, font);
  QTextOption option;
  option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  option.setTextDirection(Qt::LeftToRight);
  option.setAlignment(Qt::AlignLeft);
  block.layout->setTextOption(option);
  block.layout->setCacheEnabled(true);

  double y = 0;
  double widest = 0;
  int lines = 0;
  block.layout->beginLayout();
  for (QTextLine line = block.layout->createLine(); line.isValid(); line = block.layout->createLine()) {
    line.setLineWidth(std::max(width, 1.0));
    line.setPosition(QPointF(0, y));
    y += line.height() + lineSpacing;
    widest = std::max(widest, line.naturalTextWidth());
    ++lines;
  }
  block.layout->endLayout();
  block.size = QSizeF(widest, lines > 0 ? y - lineSpacing : 0);
  return block;
}

void TextBlock::paint(QPainter& painter, QPointF topLeft, const QColor& colour, bool fromKeptPicture) const {
  if (!layout) return;
  // At a share of a pixel per point (1.5) glyphs drawn in place land other
  // than in a picture, by up to a pixel: those are drawn afresh.
  const double ratio = painter.device()->devicePixelRatioF();
  if (fromKeptPicture && painter.worldTransform().type() <= QTransform::TxTranslate && ratio == std::round(ratio)) {
    const DevicePlace place = devicePlaceOf(painter, topLeft);
    const TextKey key{layout, colour.rgba(), place.share.x(), place.share.y(), place.ratio};
    std::optional<Picture> picture = keptTexts().find(key);
    if (!picture) {
      picture = drawPicture(place, size, inkOverhang, [&](QPainter& q, QPointF at) {
        q.setPen(colour);
        layout->draw(&q, at);
      });
      if (!picture->image.isNull()) keptTexts().keep(key, *picture);
    }
    if (!picture->image.isNull()) {
      putPicture(painter, place, *picture);
      return;
    }
  }
  painter.save();
  painter.setPen(colour);
  layout->draw(&painter, topLeft);
  painter.restore();
}

// ---- LoadingDots

int LoadingDots::phaseAt(platform::WallTime time) const {
  if (reduceMotion) return -1;
  const auto beat = static_cast<long long>(std::floor(secondsSinceReference(time) / step));
  return static_cast<int>(((beat % 3) + 3) % 3);
}

void LoadingDots::paint(QPainter& painter, QPointF topLeft, const QColor& colour, const DotsTime& time) const {
  // The timeline fires every step from when the dots were made; each firing
  // lights the dot of that moment, and the change eases over one step.
  const double elapsed = std::max(secondsBetween(time.made, time.now), 0.0);
  const auto firing = static_cast<long long>(std::floor(elapsed / step));
  const auto at = [&](long long k) {
    return time.made + std::chrono::duration_cast<platform::WallTime::duration>(std::chrono::duration<double>(k * step));
  };
  const int lit = phaseAt(at(firing));
  const int before = firing > 0 ? phaseAt(at(firing - 1)) : lit;
  const double progress =
      firing > 0 ? Animation::easeInOut(platform::secondsToDuration(step))
                       .progress(platform::secondsToDuration(elapsed - firing * step))
                 : 1.0;

  painter.save();
  painter.setPen(Qt::NoPen);
  for (int i = 0; i < 3; ++i) {
    const double opacity = mix(i == before ? 1 : 0.45, i == lit ? 1 : 0.45, progress);
    const double scale = mix(i == before ? 1.15 : 1, i == lit ? 1.15 : 1, progress);
    const QPointF centre(topLeft.x() + i * (dotSize + spacing) + dotSize / 2, topLeft.y() + height / 2);
    QColor c = colour;
    c.setAlphaF(static_cast<float>(opacity * colour.alphaF()));
    painter.setBrush(c);
    painter.drawEllipse(centre, dotSize / 2 * scale, dotSize / 2 * scale);
  }
  painter.restore();
}

// ---- TermRow

TermRow::Layout TermRow::layout(double width) const {
  Layout l;
  const double labelPoints = style.textSize - 3.5;
  const double meaningPoints = style.textSize - 2.5;
  l.label = TextBlock::make(term.transliteration,
                            Theme::translationFont(term.transliteration, labelPoints, QFont::Bold), labelPoints, 0,
                            unbounded);
  const QSizeF chip(l.label.size.width() + 12, l.label.size.height() + 4);
  l.meaning = TextBlock::make(term.meaning, Theme::translationFont(term.meaning, meaningPoints), meaningPoints, 0,
                              std::max(width - chip.width() - spacing, 1.0));

  // Label and meaning share their first baseline.
  const auto firstAscent = [](const TextBlock& b) {
    return b.layout->lineCount() > 0 ? b.layout->lineAt(0).ascent() : 0.0;
  };
  const double labelBaseline = 2 + firstAscent(l.label);
  const double meaningBaseline = firstAscent(l.meaning);
  const double chipTop = std::max(0.0, meaningBaseline - labelBaseline);
  const double meaningTop = std::max(0.0, labelBaseline - meaningBaseline);
  l.chip = QRectF(QPointF(0, chipTop), chip);
  l.labelAt = QPointF(6, chipTop + 2);
  l.meaningAt = QPointF(chip.width() + spacing, meaningTop);
  l.size = QSizeF(chip.width() + spacing + l.meaning.size.width(),
                  std::max(chipTop + chip.height(), meaningTop + l.meaning.size.height()));
  return l;
}

void TermRow::paint(QPainter& painter, const Layout& l, QPointF topLeft, bool keptText) const {
  const PlateTheme& theme = style.theme;
  const QRectF chip = l.chip.translated(topLeft);
  painter.save();
  painter.setPen(Qt::NoPen);
  painter.setBrush(colourOf(theme.chipFillColor()));
  painter.drawRoundedRect(chip, 4, 4);
  painter.restore();
  strokeInside(painter, chip, 4, 1, colourOf(theme.chipBorderColor(), 0.55));
  l.label.paint(painter, topLeft + l.labelAt, colourOf(theme.chipTextColor()), keptText);
  l.meaning.paint(painter, topLeft + l.meaningAt, colourOf(theme.textColor(), 0.92), keptText);
}

// ---- PlateBody

namespace {

// Bodies laid out lately, most recently used first. A plate draws the same
// body frame after frame (while it comes in, glides, cross-fades or shows
// its copy mark); its text is laid out once per width, font and text.
class BodyLayouts {
 public:
  std::optional<PlateBody::Layout> find(const PlateBody& body, double width) {
    // A body laid out wider whose every line fits `width` wraps the same
    // there: each line holds what fits, and what did not fit in more room
    // does not fit in less. A plate measured in the width it is offered and
    // then drawn at the width it takes is laid out once.
    const auto found = std::find_if(kept_.begin(), kept_.end(), [&](const Kept& k) {
      return (k.width == width || (k.width > width && k.layout.size.width() <= width)) &&
             k.body.content == body.content && k.body.style == body.style;
    });
    if (found == kept_.end()) return std::nullopt;
    std::rotate(kept_.begin(), found, found + 1);
    return kept_.front().layout;
  }
  void keep(const PlateBody& body, double width, const PlateBody::Layout& layout) {
    kept_.insert(kept_.begin(), Kept{body, width, layout});
    if (kept_.size() > maxCount) kept_.pop_back();
  }

 private:
  static constexpr std::size_t maxCount = 12;
  struct Kept {
    PlateBody body;
    double width = 0;
    PlateBody::Layout layout;
  };
  std::vector<Kept> kept_;
};

// Bodies are laid out on the main thread and painted there or on a
// painting thread while it waits; a lock keeps the list whole.
std::mutex bodyLayoutsMutex;
BodyLayouts bodyLayouts;

}  // namespace

PlateBody::Layout PlateBody::layout(platform::Size proposal) const {
  // Only the width offered shapes the body: its height is never cut.
  {
    const std::lock_guard lock(bodyLayoutsMutex);
    if (std::optional<Layout> kept = bodyLayouts.find(*this, proposal.width)) return *kept;
  }
  Layout l = laidOut(proposal.width);
  const std::lock_guard lock(bodyLayoutsMutex);
  bodyLayouts.keep(*this, proposal.width, l);
  return l;
}

PlateBody::Layout PlateBody::laidOut(double proposalWidth) const {
  Layout l;
  const double inner = std::max(proposalWidth - 2 * marginX, 1.0);
  const double size = style.textSize;
  double width = 0;
  double y = marginY;
  switch (content.kind) {
    case Content::Kind::loading:
      l.dots = QRectF(QPointF(marginX, marginY), LoadingDots::size());
      width = LoadingDots::size().width();
      y += LoadingDots::size().height();
      break;
    case Content::Kind::notice:
      l.text = TextBlock::make(content.text, Theme::font(size - 2), size - 2, 1.5, inner);
      break;
    case Content::Kind::translation:
      l.text = TextBlock::make(content.text, Theme::translationFont(content.text, size), size, 2, inner);
      break;
  }
  if (l.text) {
    l.textAt = QPointF(marginX, marginY);
    width = l.text->size.width();
    y += l.text->size.height();
  }
  if (content.kind == Content::Kind::translation && style.showTerms && !content.terms.empty()) {
    y += spacing;
    for (std::size_t i = 0; i < content.terms.size(); ++i) {
      if (i > 0) y += termSpacing;
      TermRow::Layout row = TermRow{content.terms[i], style}.layout(inner);
      l.termsAt.emplace_back(marginX, y);
      y += row.size.height();
      width = std::max(width, row.size.width());
      l.terms.push_back(std::move(row));
    }
  }
  l.size = QSizeF(width + 2 * marginX, y + marginY);
  return l;
}

void PlateBody::paint(QPainter& painter, const Layout& l, QPointF topLeft, const DotsTime& time,
                      bool reduceMotion, bool keptText) const {
  const QColor text = colourOf(style.theme.textColor());
  if (l.dots) LoadingDots{reduceMotion}.paint(painter, topLeft + l.dots->topLeft(), text, time);
  if (l.text) l.text->paint(painter, topLeft + l.textAt, text, keptText);
  for (std::size_t i = 0; i < l.terms.size(); ++i) {
    TermRow{content.terms[i], style}.paint(painter, l.terms[i], topLeft + l.termsAt[i], keptText);
  }
}

platform::Size PlateBody::measure(const Content& content, const PlateStyle& style, platform::Size proposal) {
  const QSizeF size = PlateBody{content, style}.layout(proposal).size;
  return {size.width(), size.height()};
}

// ---- CopySignView

namespace {

// The symbols are drawn in a box about as big as a bold 9.5-point glyph.
constexpr QSizeF symbolBox{10, 11};
constexpr double signFontPoints = 11.5;

// A tick: a short stroke down, a long one up.
void paintCheckmark(QPainter& painter, const QRectF& box, const QColor& colour) {
  QPainterPath tick;
  tick.moveTo(box.left() + 0.08 * box.width(), box.top() + 0.56 * box.height());
  tick.lineTo(box.left() + 0.38 * box.width(), box.top() + 0.84 * box.height());
  tick.lineTo(box.left() + 0.94 * box.width(), box.top() + 0.18 * box.height());
  painter.save();
  painter.setBrush(Qt::NoBrush);
  painter.setPen(QPen(colour, 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  painter.drawPath(tick);
  painter.restore();
}

// Two sheets, one over the other, the front one hiding the back one's corner.
void paintTwoSheets(QPainter& painter, const QRectF& box, const QColor& colour, const QColor& paper) {
  const QRectF back(box.left() + 0.34 * box.width(), box.top(), 0.62 * box.width(), 0.66 * box.height());
  const QRectF front(box.left() + 0.04 * box.width(), box.top() + 0.3 * box.height(), 0.62 * box.width(),
                     0.68 * box.height());
  painter.save();
  painter.setPen(QPen(colour, 1.3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  painter.setBrush(Qt::NoBrush);
  painter.drawRoundedRect(back, 1.6, 1.6);
  painter.setBrush(paper);
  painter.drawRoundedRect(front, 1.6, 1.6);
  painter.restore();
}

QString signWord(bool isDone) { return isDone ? QStringLiteral("Copied") : QStringLiteral("Copy"); }

// The two words, laid out once: the mark is measured and drawn often.
const TextBlock& signText(bool isDone) {
  static const std::array<TextBlock, 2> words = [] {
    std::array<TextBlock, 2> made;
    for (const bool done : {false, true}) {
      made[done ? 1 : 0] = TextBlock::make(signWord(done).toStdString(), Theme::font(signFontPoints, QFont::Bold),
                                           signFontPoints, 0, unbounded);
    }
    return made;
  }();
  return words[isDone ? 1 : 0];
}

}  // namespace

QSizeF CopySignView::size() const {
  double width = 7 + symbolBox.width() + 7;
  double height = symbolBox.height();
  if (!isCompact) {
    const TextBlock& word = signText(isDone);
    width += 4 + word.size.width();
    height = std::max(height, word.size.height());
  }
  return {width, height + 6};
}

void CopySignView::paintShadow(QPainter& painter, QPointF topLeft) const {
  drawRoundedRectShadow(painter, QRectF(topLeft, size()), 5, QColor::fromRgbF(0, 0, 0, 0.28f), 2.5, QPointF(0, 1));
}

void CopySignView::paint(QPainter& painter, QPointF topLeft, bool withShadow, bool keptText) const {
  const QRectF chip(topLeft, size());
  // Its own small shadow, so it reads as laid on the plate.
  if (withShadow) paintShadow(painter, topLeft);

  const QColor fill = colourOf(theme.chipFillColor());
  const QColor ink = colourOf(theme.chipTextColor());
  painter.save();
  painter.setPen(Qt::NoPen);
  painter.setBrush(fill);
  painter.drawRoundedRect(chip, 5, 5);
  painter.restore();
  strokeInside(painter, chip, 5, 1, colourOf(theme.chipBorderColor(), 0.55));

  const QRectF symbol(QPointF(chip.left() + 7, chip.center().y() - symbolBox.height() / 2), symbolBox);
  if (isDone) {
    paintCheckmark(painter, symbol, ink);
  } else {
    paintTwoSheets(painter, symbol, ink, fill);
  }
  if (!isCompact) {
    const TextBlock& word = signText(isDone);
    word.paint(painter, QPointF(symbol.right() + 4, chip.center().y() - word.size.height() / 2), ink, keptText);
  }
}

QString CopySignView::accessibleName() const {
  return isDone ? QStringLiteral("Translation copied") : QStringLiteral("Click to copy the translation");
}

// ---- PlateSurface

void PlateSurface::paint(QPainter& painter, const QRectF& rect) const {
  const std::vector<RgbColor> colours = theme.surfaceColors();
  QLinearGradient surface(rect.topLeft(), rect.bottomLeft());
  if (colours.empty()) {
    surface.setColorAt(0, Qt::transparent);
  } else if (colours.size() == 1) {
    surface.setColorAt(0, colourOf(colours.front()));
    surface.setColorAt(1, colourOf(colours.front()));
  } else {
    for (std::size_t i = 0; i < colours.size(); ++i) {
      surface.setColorAt(static_cast<double>(i) / static_cast<double>(colours.size() - 1), colourOf(colours[i]));
    }
  }
  painter.fillRect(rect, surface);

  QLinearGradient gloss(rect.topLeft(), QPointF(rect.left(), rect.center().y()));
  gloss.setColorAt(0, QColor::fromRgbF(1, 1, 1, static_cast<float>(std::clamp(theme.gloss, 0.0, 1.0))));
  gloss.setColorAt(1, QColor::fromRgbF(1, 1, 1, 0));
  painter.fillRect(rect, gloss);
}

// ---- PlateView

namespace {

// The face of an opaque card: its surface inside the rounded outline.
void paintFace(QPainter& painter, const QRectF& plate, const PlateTheme& theme) {
  QPainterPath outline;
  outline.addRoundedRect(plate, PlateView::cornerRadius, PlateView::cornerRadius);
  painter.save();
  painter.setClipPath(outline);
  PlateSurface{theme}.paint(painter, plate);
  painter.restore();
}

// The gloss edge and the keyline, over the text.
void paintEdges(QPainter& painter, const QRectF& plate, const PlateTheme& theme) {
  // The gloss edge catches the light at the top.
  QLinearGradient edge(plate.topLeft(), plate.bottomLeft());
  edge.setColorAt(0, QColor::fromRgbF(1, 1, 1, 0.42f));
  edge.setColorAt(1, QColor::fromRgbF(1, 1, 1, 0.06f));
  strokeInside(painter, plate, PlateView::cornerRadius, 1, edge);
  const double inset = PlateView::keylineInset;
  strokeInside(painter, plate.adjusted(inset, inset, -inset, -inset), PlateView::keylineRadius, theme.keylineWidth,
               colourOf(theme.keylineColor(), theme.keylineOpacity));
}

QColor farShadowOf(const PlateTheme& theme) { return colourOf(theme.shadowColor(), 0.36); }
QColor nearShadowOf() { return QColor::fromRgbF(0, 0, 0, 0.26f); }

// The shadows an opaque card casts: those of its outline, whatever it
// shows, blurred once per size and kept.
// Drawn whole, the card hides them 3 points inside its edges, where its
// rounded corners have ended: they are not drawn there.
// In a frame that only passes, a size too small to stretch a kept shadow
// to has it cut from a larger one.
void paintOutlineShadows(QPainter& painter, const QRectF& plate, const PlateTheme& theme, bool passing = false) {
  const QRectF covered = painter.opacity() >= 1 ? plate.adjusted(3, 3, -3, -3) : QRectF();
  drawRoundedRectShadow(painter, plate, PlateView::cornerRadius, farShadowOf(theme), 16, QPointF(0, 9), covered,
                        passing);
  drawRoundedRectShadow(painter, plate, PlateView::cornerRadius, nearShadowOf(), 1.5, QPointF(0, 1), covered,
                        passing);
}

struct FaceKey {
  double width = 0, height = 0;
  PlateTheme theme;
  double shareX = 0, shareY = 0;
  double ratio = 1;
  friend bool operator==(const FaceKey&, const FaceKey&) = default;
};
struct Face {
  Picture under;  // the shadows and the surface
  Picture over;   // the gloss edge and the keyline
};

// A face is kept once a size is asked for twice in a row: a plate gliding
// to a new size asks for each size once.
KeptPictures<FaceKey, Face>& keptFaces() {
  static KeptPictures<FaceKey, Face> kept(4);
  return kept;
}

// The card's edges for a size passed through once (a glide), put together
// from pictures of a small card's: its corners as they are, its straight
// runs repeated. The keyline is one colour all along; the gloss edge's
// picture is drawn in opaque white and given, row by row, the gradient's
// opacity for the card's real height. Everything lies within `band`
// device pixels of the card's edge. A thin line drawn at one pixel per
// point may cover a pixel of a corner twice, which a translucent colour
// shows otherwise than an opaque one: the top corners are drawn as white
// at the gradient's top opacity, the bottom ones at its bottom opacity,
// the straight sides opaque.
struct EdgeKey {
  PlateTheme theme;
  double shareX = 0, shareY = 0;  // where the card starts within a pixel
  int endX = 0, endY = 0;         // where it ends within one, in 1/64 pixel
  double ratio = 1;
  friend bool operator==(const EdgeKey&, const EdgeKey&) = default;
};
constexpr double glossTop = 0.42;
constexpr double glossBottom = 0.06;

struct SmallEdges {
  Picture gloss;        // the gloss edge in opaque white
  Picture glossTopped;  // in white at the gradient's top opacity
  Picture glossBottomed;  // at its bottom opacity
  Picture keyline;      // the keyline as drawn
  int band = 0;         // device pixels from the edge that hold the corners
};

KeptPictures<EdgeKey, SmallEdges>& keptEdges() {
  static KeptPictures<EdgeKey, SmallEdges> kept(4);
  return kept;
}

// Draws the edges of a card of `size` at `place` from kept small pictures;
// false when the card is too small for them or lies between pixels
// (nothing drawn then).
bool paintStretchedEdges(QPainter& painter, const DevicePlace& place, QSizeF size, const PlateTheme& theme) {
  const double ratio = place.ratio;
  const int band = static_cast<int>(std::ceil(PlateView::cornerRadius * ratio)) + 2;
  const double width = size.width() * ratio;
  const double height = size.height() * ratio;
  // A card gliding lies on whole pixels; one between them is drawn as
  // ever (its corners' lines land a few levels otherwise in a small card).
  if (width < 2 * band + 4 || height < 2 * band + 4 || !place.share.isNull()) return false;
  const auto endOf = [](double start, double length) {
    return static_cast<int>(std::llround((start + length - std::floor(start + length)) * 64)) % 64;
  };
  const EdgeKey key{theme, place.share.x(), place.share.y(), endOf(place.share.x(), width),
                    endOf(place.share.y(), height), ratio};
  std::optional<SmallEdges> small = keptEdges().find(key);
  if (!small) {
    // A small card ending at the same share of a pixel.
    const QSizeF smallSize((2 * band + 1 + key.endX / 64.0 - (place.share.x() - std::floor(place.share.x()))) / ratio,
                           (2 * band + 1 + key.endY / 64.0 - (place.share.y() - std::floor(place.share.y()))) / ratio);
    SmallEdges made;
    made.band = band;
    const auto glossIn = [&](double opacity) {
      return drawPicture(place, smallSize, 0, [&](QPainter& q, QPointF at) {
        strokeInside(q, QRectF(at, smallSize), PlateView::cornerRadius, 1, QColor::fromRgbF(1, 1, 1, opacity));
      });
    };
    made.gloss = glossIn(1);
    made.glossTopped = glossIn(glossTop);
    made.glossBottomed = glossIn(glossBottom);
    made.keyline = drawPicture(place, smallSize, 0, [&](QPainter& q, QPointF at) {
      const double inset = PlateView::keylineInset;
      strokeInside(q, QRectF(at, smallSize).adjusted(inset, inset, -inset, -inset), PlateView::keylineRadius,
                   theme.keylineWidth, colourOf(theme.keylineColor(), theme.keylineOpacity));
    });
    if (made.gloss.image.isNull() || made.glossTopped.image.isNull() || made.glossBottomed.image.isNull() ||
        made.keyline.image.isNull()) {
      return false;
    }
    keptEdges().keep(key, made);
    small = std::move(made);
  }
  const QImage& gloss = small->gloss.image;
  const QImage& keyline = small->keyline.image;
  const int margin = small->gloss.margin;
  // The whole picture's size, and which small column or row each of its
  // columns and rows comes from.
  const int fullWidth = static_cast<int>(std::ceil(place.share.x() + width)) + 2 * margin;
  const int fullHeight = static_cast<int>(std::ceil(place.share.y() + height)) + 2 * margin;
  const int middle = margin + band;
  const auto source = [&](int i, int full, int smallLength) {
    const int rest = smallLength - middle - 1;
    if (i < middle) return i;
    if (i >= full - rest) return i - (full - rest) + middle + 1;
    return middle;
  };
  // The gloss edge's gradient runs from the card's top to its bottom.
  const double top = place.share.y();
  const auto glossAt = [&](int row) {
    const double t = std::clamp((row - margin + 0.5 - top) / height, 0.0, 1.0);
    return glossTop + (glossBottom - glossTop) * t;
  };
  const auto part = [&](const QRect& r) {
    QImage image(r.size(), QImage::Format_ARGB32_Premultiplied);
    if (image.isNull()) return image;
    for (int y = 0; y < r.height(); ++y) {
      const int row = r.top() + y;
      const int from = source(row, fullHeight, gloss.height());
      const bool topBand = row < middle;
      const bool bottomBand = row >= fullHeight - middle;
      const QImage& drawn = topBand ? small->glossTopped.image : bottomBand ? small->glossBottomed.image : gloss;
      const double drawnAt = topBand ? glossTop : bottomBand ? glossBottom : 1;
      const auto* g = reinterpret_cast<const QRgb*>(drawn.constScanLine(from));
      const auto* k = reinterpret_cast<const QRgb*>(keyline.constScanLine(from));
      auto* out = reinterpret_cast<QRgb*>(image.scanLine(y));
      // The gradient's share for this row, in 1/65536.
      const auto factor = static_cast<std::uint32_t>(std::lround(glossAt(row) / drawnAt * 65536));
      const auto at = [&](int column) {
        const QRgb kp = k[column];
        const std::uint32_t shade = std::min<std::uint32_t>((qAlpha(g[column]) * factor + 32768) >> 16, 255);
        if (shade == 0) return kp;
        // The gloss under the keyline, though the two never meet.
        const std::uint32_t under = (shade * (255 - qAlpha(kp)) + 127) / 255;
        return qRgba(static_cast<int>(qRed(kp) + under), static_cast<int>(qGreen(kp) + under),
                     static_cast<int>(qBlue(kp) + under), static_cast<int>(qAlpha(kp) + under));
      };
      // Along the row: the start as drawn, the middle column repeated, the
      // end as drawn.
      const int rest = gloss.width() - middle - 1;
      const int fillFrom = std::clamp(middle, r.left(), r.left() + r.width());
      const int fillTo = std::clamp(fullWidth - rest, fillFrom, r.left() + r.width());
      for (int x = r.left(); x < fillFrom; ++x) out[x - r.left()] = at(x);
      std::fill(out + (fillFrom - r.left()), out + (fillTo - r.left()), at(middle));
      for (int x = fillTo; x < r.left() + r.width(); ++x) out[x - r.left()] = at(x - (fullWidth - rest) + middle + 1);
    }
    image.setDevicePixelRatio(ratio);
    return image;
  };
  const int inner = fullHeight - 2 * (margin + band);
  const std::array<QRect, 4> parts{QRect(0, 0, fullWidth, margin + band),
                                   QRect(0, fullHeight - margin - band, fullWidth, margin + band),
                                   QRect(0, margin + band, margin + band, inner),
                                   QRect(fullWidth - margin - band, margin + band, margin + band, inner)};
  painter.save();
  painter.setWorldTransform(QTransform());
  for (const QRect& r : parts) {
    if (r.isEmpty()) continue;
    const QImage image = part(r);
    if (image.isNull()) break;
    painter.drawImage(QPointF(place.pixel.x() - margin + r.left(), place.pixel.y() - margin + r.top()) / ratio, image);
  }
  painter.restore();
  return true;
}

}  // namespace

void forgetKeptPlatePictures() {
  keptEdges().clear();
  keptFaces().clear();
  keptTexts().clear();
}

PlateView::Layout PlateView::layout(std::optional<platform::Size> bodyProposal) const {
  Layout l;
  l.body = PlateBody{content, style}.layout(bodyProposal.value_or(size.value_or(defaultProposal)));
  l.plate = size ? QSizeF(size->width, size->height) : l.body.size;
  l.chipCompact = size && size->width < compactBelow;
  return l;
}

QRectF PlateView::chipRect(const CopySignView& sign, QSizeF plate) {
  const QSizeF s = sign.size();
  return QRectF(QPointF(plate.width() - chipInset - s.width(), plate.height() - chipInset - s.height()), s);
}

void PlateView::paint(QPainter& painter, QPointF topLeft) const { paint(painter, topLeft, Motion{}); }

void PlateView::paint(QPainter& painter, QPointF topLeft, const Motion& motion) const {
  const Layout l = layout(motion.bodyProposal);
  if (motion.fromKeptPictures && paintFromKept(painter, topLeft, motion, l)) return;
  const QRectF plate(topLeft, l.plate);
  const PlateTheme& theme = style.theme;

  // The card goes to a layer first: its shape casts the shadows.
  const Layer card = Layer::forArea(painter, plate);
  if (card.isNull()) return;
  QPainter p;
  card.beginPainting(p);

  QPainterPath outline;
  outline.addRoundedRect(plate, cornerRadius, cornerRadius);
  p.save();
  p.setClipPath(outline);
  PlateSurface{theme}.paint(p, plate);
  const PlateBody body{content, style};
  if (motion.fadingContent && motion.contentProgress < 1) {
    // Old text out, new text in.
    const PlateBody old{*motion.fadingContent, style};
    p.setOpacity(1 - std::clamp(motion.contentProgress, 0.0, 1.0));
    old.paint(p, old.layout(motion.fadingProposal.value_or(size.value_or(defaultProposal))), topLeft, motion.dots,
              motion.reduceMotion);
    p.setOpacity(std::clamp(motion.contentProgress, 0.0, 1.0));
  }
  body.paint(p, l.body, topLeft, motion.dots, motion.reduceMotion);
  p.restore();

  paintEdges(p, plate, theme);

  paintCopySigns(p, l, topLeft, motion, false);
  p.end();

  if (theme.surfaceColors().empty()) {
    // A see-through card: only what is drawn on it casts a shadow.
    drawShadow(painter, card, farShadowOf(theme), 16, QPointF(0, 9));
    drawShadow(painter, card, nearShadowOf(), 1.5, QPointF(0, 1));
  } else {
    paintOutlineShadows(painter, plate, theme);
  }
  card.drawOn(painter);
}

void PlateView::paintCopyMark(QPainter& painter, QPointF topLeft, const Motion& motion) const {
  paintCopySigns(painter, layout(motion.bodyProposal), topLeft, motion, true);
}

void PlateView::paintCopySigns(QPainter& p, const Layout& l, QPointF topLeft, const Motion& motion,
                               bool keptText) const {
  // The copy mark: it comes and goes by growing from 0.9 at its bottom-right
  // corner as it fades; "Copy" and "Copied" cross-fade.
  const PlateTheme& theme = style.theme;
  const OverlayModel::CopySignMoment sign = motion.copySign.value_or(OverlayModel::CopySignMoment{copySign, copySign, 1});
  const auto drawSign = [&](CopySign which, double opacity, double scale) {
    if (which == CopySign::hidden || opacity <= 0) return;
    const CopySignView view{which == CopySign::done, l.chipCompact, theme};
    const QRectF at = chipRect(view, l.plate).translated(topLeft);
    p.save();
    p.setOpacity(p.opacity() * opacity);
    if (scale != 1) {
      // A growing mark's shadow is drawn at full size (kept from the first
      // frame on) and its picture scaled with the mark: a shadow blurred
      // for every scale would cost a blur per frame and push the plate's
      // kept shadows out.
      const double reach = CopySignView::shadowReach;
      const Layer shade = Layer::forArea(p, at.adjusted(-reach, -reach, reach, reach));
      if (!shade.isNull()) {
        QPainter onShade;
        shade.beginPainting(onShade);
        view.paintShadow(onShade, at.topLeft());
        onShade.end();
        const QTransform onDevice = p.worldTransform();
        QTransform grow;
        grow.translate(at.right(), at.bottom());
        grow.scale(scale, scale);
        grow.translate(-at.right(), -at.bottom());
        p.save();
        p.setWorldTransform(onDevice.inverted() * grow * onDevice);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.drawImage(shade.area.topLeft(), shade.image);
        p.restore();
      }
    }
    p.translate(at.bottomRight());
    p.scale(scale, scale);
    p.translate(-at.bottomRight());
    view.paint(p, at.topLeft(), scale == 1, keptText);
    p.restore();
  };
  const double progress = std::clamp(sign.progress, 0.0, 1.0);
  if (sign.from == sign.to || progress >= 1) {
    drawSign(sign.to, 1, 1);
  } else {
    drawSign(sign.from, 1 - progress, sign.to == CopySign::hidden ? mix(1, 0.9, progress) : 1);
    drawSign(sign.to, progress, sign.from == CopySign::hidden ? mix(0.9, 1, progress) : 1);
  }
}

bool PlateView::paintFromKept(QPainter& painter, QPointF topLeft, const Motion& motion, const Layout& l) const {
  const PlateTheme& theme = style.theme;
  // Pictures fit pixel for pixel only where the painter just moves; a
  // see-through card's shadow depends on what it shows.
  if (painter.worldTransform().type() > QTransform::TxTranslate || theme.surfaceColors().empty()) return false;
  const QRectF plate(topLeft, l.plate);
  const DevicePlace place = devicePlaceOf(painter, topLeft);

  // The face under the text and its edges over it, kept once the size holds.
  const FaceKey faceKey{l.plate.width(), l.plate.height(), theme, place.share.x(), place.share.y(), place.ratio};
  std::optional<Face> face = keptFaces().find(faceKey);
  if (!face && keptFaces().askedLastTime(faceKey)) {
    Face made{drawPicture(place, l.plate, shadowReach,
                          [&](QPainter& q, QPointF at) {
                            paintOutlineShadows(q, QRectF(at, l.plate), theme);
                            paintFace(q, QRectF(at, l.plate), theme);
                          }),
              drawPicture(place, l.plate, 0, [&](QPainter& q, QPointF at) { paintEdges(q, QRectF(at, l.plate), theme); })};
    if (!made.under.image.isNull() && !made.over.image.isNull()) {
      keptFaces().keep(faceKey, made);
      face = std::move(made);
    }
  }
  if (face && motion.ontoClear && painter.opacity() >= 1) {
    // Over nothing, laying it over is copying it.
    painter.save();
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    putPicture(painter, place, face->under);
    painter.restore();
  } else if (face) {
    putPicture(painter, place, face->under);
  } else {
    paintOutlineShadows(painter, plate, theme, true);
    paintFace(painter, plate, theme);
  }

  // The texts from pictures kept per layout, the chips and dots drawn as
  // ever; the card's edge cuts what does not fit yet while it glides. Ink
  // stays well inside the body's margins.
  const QRectF withinCorners = plate.adjusted(3, 3, -3, -3);
  const auto paintBody = [&](const Content& content, std::optional<platform::Size> proposal, double opacity) {
    const PlateBody body{content, style};
    const PlateBody::Layout bl = body.layout(proposal.value_or(size.value_or(defaultProposal)));
    const double inset = std::min(PlateBody::marginX, PlateBody::marginY) - inkOverhang;
    painter.save();
    painter.setOpacity(opacity);
    if (!withinCorners.contains(QRectF(topLeft, bl.size).adjusted(inset, inset, -inset, -inset))) {
      QPainterPath outline;
      outline.addRoundedRect(plate, cornerRadius, cornerRadius);
      painter.setClipPath(outline, Qt::IntersectClip);
    }
    body.paint(painter, bl, topLeft, motion.dots, motion.reduceMotion, true);
    painter.restore();
  };
  const double progress = std::clamp(motion.contentProgress, 0.0, 1.0);
  const double opacity = painter.opacity();
  if (motion.fadingContent && progress < 1) {
    // Old text out, new text in.
    paintBody(*motion.fadingContent, motion.fadingProposal, opacity * (1 - progress));
    paintBody(content, motion.bodyProposal, opacity * progress);
  } else {
    paintBody(content, motion.bodyProposal, opacity);
  }

  if (face) {
    putPicture(painter, place, face->over);
  } else if (!paintStretchedEdges(painter, place, l.plate, theme)) {
    paintEdges(painter, plate, theme);
  }
  paintCopySigns(painter, l, topLeft, motion, true);
  return true;
}
