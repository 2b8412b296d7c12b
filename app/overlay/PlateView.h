#pragma once

#include <QColor>
#include <QFont>
#include <QPainter>
#include <QRectF>
#include <QString>
#include <QTextLayout>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/PlateStyle.h"
#include "app/overlay/OverlayController.h"
#include "app/overlay/OverlayModel.h"
#include "core/Glossary.h"
#include "core/PlateTheme.h"
#include "platform/Geometry.h"
#include "platform/Time.h"

// The plate and its parts, drawn with QPainter in logical pixels (points),
// y downwards. Each view is a value made from its fields; layout() says
// where everything goes and paint() draws it there, so that measuring a
// plate and drawing it can never disagree. Everything is laid out left to
// right, whatever the application's layout direction. Needs a Qt GUI
// application (fonts).

// Text wrapped into lines, ready to draw.
struct TextBlock {
  std::shared_ptr<QTextLayout> layout;  // lines placed from (0, 0)
  QFont font;
  double points = 0;  // the font's size
  QSizeF size;        // the widest line by the height of all lines

  // Wraps `text` (UTF-8; line breaks kept) at `width` points. A line spacing
  // of n adds n points between lines. Offered more than it needs, the block
  // is as wide as its longest line.
  static TextBlock make(const std::string& text, const QFont& font, double points, double lineSpacing,
                        double width);
  // From a picture kept per layout, colour and place within a pixel when
  // `fromKeptPicture` (for frames that pass; a few levels off at most),
  // unless the painter does more than move or its device has a share of a
  // pixel per point.
  void paint(QPainter& painter, QPointF topLeft, const QColor& colour, bool fromKeptPicture = false) const;
};

// When the waiting dots were made and what time it is (wall clock): the lit
// dot follows the time of day, so every plate's dots move in step.
struct DotsTime {
  platform::WallTime made{};
  platform::WallTime now{};
};

// Three dots; the lit one moves one place each step.
struct LoadingDots {
  bool reduceMotion = false;
  double step = 0.28;  // seconds

  static constexpr double height = 16;
  static constexpr double dotSize = 6;
  static constexpr double spacing = 5;
  static QSizeF size() { return {3 * dotSize + 2 * spacing, height}; }

  // The lit dot at a given time, 0 to 2; -1 (none) under Reduce Motion.
  int phaseAt(platform::WallTime time) const;
  void paint(QPainter& painter, QPointF topLeft, const QColor& colour, const DotsTime& time) const;
};

// One glossary term: its label on a chip, and what it means.
struct TermRow {
  GlossaryTerm term;
  PlateStyle style;

  static constexpr double spacing = 8;

  struct Layout {
    TextBlock label;
    QRectF chip;  // the label's chip
    QPointF labelAt;
    TextBlock meaning;
    QPointF meaningAt;
    QSizeF size;
  };
  // Laid out in `width` points: the label never wraps, the meaning does.
  Layout layout(double width) const;
  void paint(QPainter& painter, const Layout& layout, QPointF topLeft, bool keptText = false) const;
};

// The plate's text: the translation with its terms, a notice, or the dots.
struct PlateBody {
  OverlayController::Content content;
  PlateStyle style;

  static constexpr double marginX = 15;
  static constexpr double marginY = 12;
  static constexpr double spacing = 10;      // between the text and the terms
  static constexpr double termSpacing = 6;   // between two terms

  struct Layout {
    QSizeF size;  // the whole body with its margins
    std::optional<TextBlock> text;
    QPointF textAt;
    std::vector<TermRow::Layout> terms;
    std::vector<QPointF> termsAt;
    std::optional<QRectF> dots;
  };
  // Laid out in `proposal`: the text wraps at its width less the margins
  // and is never cut in height. The layouts of the last few bodies and
  // widths are kept (per thread), so a body drawn again is not laid out
  // again.
  Layout layout(platform::Size proposal) const;
  // `keptText`: its texts drawn from kept pictures (see TextBlock::paint).
  void paint(QPainter& painter, const Layout& layout, QPointF topLeft, const DotsTime& time, bool reduceMotion,
             bool keptText = false) const;

  // The size the body takes when offered `proposal`.
  static platform::Size measure(const OverlayController::Content& content, const PlateStyle& style,
                                platform::Size proposal);

 private:
  Layout laidOut(double proposalWidth) const;
};

// The copy mark: a symbol, and unless compact the word "Copy" or "Copied".
struct CopySignView {
  bool isDone = false;
  bool isCompact = false;
  PlateTheme theme;

  QSizeF size() const;
  // The mark with its own small shadow, or without it when `withShadow` is
  // false (paintShadow() then draws that shadow separately).
  void paint(QPainter& painter, QPointF topLeft, bool withShadow = true, bool keptText = false) const;
  void paintShadow(QPainter& painter, QPointF topLeft) const;
  // How far that shadow reaches beyond the mark, in points.
  static constexpr double shadowReach = 6;
  // What assistive technology reads out.
  QString accessibleName() const;
};

// The plate's face: the theme's gradient with a white gloss on top.
struct PlateSurface {
  PlateTheme theme;
  void paint(QPainter& painter, const QRectF& rect) const;
};

// The plate card: surface, text, gloss edge, keyline, copy mark, shadows.
struct PlateView {
  OverlayController::Content content;
  PlateStyle style;
  std::optional<platform::Size> size;  // none: the plate sizes itself to its body
  OverlayModel::CopySign copySign = OverlayModel::CopySign::hidden;

  static constexpr double cornerRadius = 10;
  static constexpr double keylineInset = 4;
  static constexpr double keylineRadius = 6;
  static constexpr double chipInset = 7;
  // The mark is compact on plates narrower than this.
  static constexpr double compactBelow = 190;
  // How far the shadows reach beyond the plate.
  static constexpr double shadowReach = 34;

  struct Layout {
    QSizeF plate;
    PlateBody::Layout body;
    bool chipCompact = false;
  };
  // The body laid out in `bodyProposal` when given, else in the plate's size.
  Layout layout(std::optional<platform::Size> bodyProposal = std::nullopt) const;

  // Where the copy mark sits on a plate of `plate` size.
  static QRectF chipRect(const CopySignView& sign, QSizeF plate);

  // What moves inside the card at the instant of painting.
  struct Motion {
    std::optional<OverlayController::Content> fadingContent;  // the text fading out
    double contentProgress = 1;                              // 0: old text, 1: new
    std::optional<OverlayModel::CopySignMoment> copySign;      // the mark on its way
    DotsTime dots;
    bool reduceMotion = false;
    // What the text and the text fading out are laid out in, when not the
    // plate's size: a plate gliding to a new size sets its new text as it
    // will rest and keeps the old one as it rested, so neither is wrapped
    // anew at every step of the glide.
    std::optional<platform::Size> bodyProposal;
    std::optional<platform::Size> fadingProposal;
    // A frame that only passes (the plate is animating): its parts are
    // drawn from pictures kept between frames (the card's face with its
    // shadows and edges once the size holds, each text, the copy mark), a
    // level off at most from drawing them afresh. Only for a painter that
    // does no more than move (and a card that hides its shadow): any other
    // draws afresh.
    bool fromKeptPictures = false;
    // The painter's device is clear where the card and its shadows go (a
    // layer made for this frame): the kept face is copied there rather than
    // laid over.
    bool ontoClear = false;
  };
  void paint(QPainter& painter, QPointF topLeft, const Motion& motion) const;
  // Still: the text and the mark as they are.
  void paint(QPainter& painter, QPointF topLeft) const;
  // The copy mark alone as `motion` has it, over a card drawn without one:
  // a frame in which only the mark comes, goes or changes.
  void paintCopyMark(QPainter& painter, QPointF topLeft, const Motion& motion) const;

 private:
  // The frame drawn from kept pictures; false when this painter or card
  // cannot be (nothing drawn then).
  bool paintFromKept(QPainter& painter, QPointF topLeft, const Motion& motion, const Layout& layout) const;
  // The copy mark as `motion` has it, its word from a kept picture when
  // `keptText`.
  void paintCopySigns(QPainter& painter, const Layout& layout, QPointF topLeft, const Motion& motion,
                      bool keptText) const;
};

// Lets go of every kept picture of a card's parts (the scene does once no
// plate shows).
void forgetKeptPlatePictures();
