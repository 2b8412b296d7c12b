/*
 * Shows a preview of the translation plate and the controls that change its look. A control writes
 * to the Preferences and nothing else; their change signals lead to refresh(), which sets the
 * swatches, controls and preview from the stored values, so the widgets do not update one another.
 * PreviewStage lays out and paints a sample for a given Look, a style with a language, and
 * cross-fades from the last Look to the new one. ThemeSwatch is a button that paints one preset
 * and is told by refresh() whether it is selected.
 */
#include "app/settings/AppearancePane.h"

#include <QEasingCurve>
#include <QHBoxLayout>
#include <QPainter>
#include <QSlider>
#include <QTextOption>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <algorithm>
#include <cmath>

#include "app/Preferences.h"
#include "app/overlay/PlateView.h"
#include "app/overlay/RingView.h"
#include "app/ui/Accessibility.h"
#include "app/ui/Animations.h"
#include "app/ui/Controls.h"
#include "app/ui/Form.h"
#include "app/ui/Shapes.h"
#include "app/ui/Text.h"
#include "core/Glossary.h"
#include "core/fonts/QtColor.h"
#include "core/fonts/ThemeFonts.h"

namespace {

// --- the preview's measures
constexpr double kStagePadding = 16;
constexpr double kStageSpacing = 8;  // between the Hebrew line and the plate
// A floor for the stage's height; shorter content leaves the rest of it free at the bottom.
constexpr double kStageMinimumHeight = 150;
constexpr double kStageRadius = 12;
// Room at the left and right of the Hebrew text, inside the rectangle the ring is drawn around;
// kLineEnds is the room above and below.
constexpr double kLineSides = 9;
constexpr double kLineEnds = 6;
constexpr double kLinePoints = 13;
constexpr int kFadeMilliseconds = 180;

// --- the swatch's measures
constexpr double kChipMaxWidth = 88;
constexpr double kChipHeight = 46;
constexpr double kChipRadius = 8;
constexpr double kChipMargin = 4;  // between the chip and the selection ring
constexpr double kRingRadius = 11;
constexpr double kSwatchSpacing = 6;  // between the chip and the name
constexpr double kNamePoints = 11;
constexpr double kNameSmallest = 0.8;  // of its size, before it is cut

// One source for measuring and for painting: with two different fonts the text would not fit the
// room measured for it.
QFont hebrewLineFont() { return ui::text::system(kLinePoints); }

// Wraps a right-to-left paragraph: its lines run from the right edge.
QTextOption rightToLeft() {
  QTextOption option(Qt::AlignRight);
  // Set outright rather than left to the widget's direction, so that the closing full stop lands
  // at the left end of the Hebrew.
  option.setTextDirection(Qt::RightToLeft);
  option.setWrapMode(QTextOption::WordWrap);
  return option;
}

}  // namespace

// --- PreviewStage ------------------------------------------------------------

const std::string& PreviewStage::sampleHebrew() {
  // The escape is the Hebrew gershayim mark, which stands inside the abbreviation for shekels.
  static const std::string sample = "ועד הבית גובה 150 ש\u05F4ח מכל דירה עבור תיקון המעלית.";
  return sample;
}

// Returns references to texts made once, since the sample is asked for at each measuring and each
// painting.
const std::string& PreviewStage::sampleTranslation(TargetLanguage language) {
  static const std::string english =
      "The building committee is collecting 150 shekels from each apartment for the elevator repair.";
  static const std::string russian = "Домовой комитет собирает по 150 шекелей с каждой квартиры на ремонт лифта.";
  static const std::string french =
      "Le comité de l'immeuble collecte 150 shekels par appartement pour la réparation de l'ascenseur.";
  switch (language.value()) {
    case TargetLanguage::Case::english: return english;
    case TargetLanguage::Case::russian: return russian;
    case TargetLanguage::Case::french: return french;
  }
  // Reached by a value outside the cases. The switch has no default, so a compiler can point out a
  // language added later.
  return english;
}

PreviewStage::PreviewStage(const PlateStyle& style, TargetLanguage language, std::string hebrew, QWidget* parent)
    : QWidget(parent),
      style_(style),
      language_(language),
      hebrew_(std::move(hebrew)),
      from_{style, language},
      fade_(new QVariantAnimation(this)) {
  setAccessibleName(QStringLiteral("Preview of the translation plate"));
  // The width takes what the layout gives; the height is held to that of sizeHint(), which follows
  // the content.
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  fade_->setDuration(kFadeMilliseconds);
  fade_->setStartValue(0.0);
  fade_->setEndValue(1.0);
  // The overlay's own ease-out is this cubic curve.
  fade_->setEasingCurve(QEasingCurve::OutCubic);
  // Each tick of the animation just stores the progress and asks for a repaint; paintEvent() does
  // the mixing.
  connect(fade_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
    progress_ = value.toDouble();
    update();
  });
  connect(&ui::Appearance::shared(), &ui::Appearance::changed, this, qOverload<>(&QWidget::update));
}

void PreviewStage::setStyle(const PlateStyle& style) {
  // refresh() passes the style on after any preference change, so an equal one must not restart
  // the fade.
  if (style == style_) return;
  // The old look is copied before the member is overwritten, as change() needs it to fade from.
  const Look before{style_, language_};
  style_ = style;
  change(before);
}

void PreviewStage::setLanguage(TargetLanguage language) {
  if (language == language_) return;
  const Look before{style_, language_};
  language_ = language;
  change(before);
}

// Called in the middle of a fade, it begins again from the look that was last set, not from the
// mixture on the screen.
void PreviewStage::change(const Look& before) {
  fade_->stop();
  from_ = before;
  // A stage that is hidden, or a user interface without animations, goes straight to the new look.
  if (ui::animationsEnabled() && isVisible()) {
    // Set here so that a paint before the first tick shows the old look and not a flash of the
    // finished new one.
    progress_ = 0;
    fade_->start();
  } else {
    progress_ = 1;
  }
  // The height is that of the new look from the start of the fade, as sizeHint() measures the
  // current members.
  updateGeometry();
  update();
}

bool PreviewStage::isFading() const { return progress_ < 1; }

OverlayController::Content PreviewStage::content() const {
  // Built from the same arguments as in layoutOf() and paintLook(); the three have to stay alike
  // for this to be what the preview shows.
  return OverlayController::Content::translation(sampleTranslation(language_), Glossary::terms(hebrew_, language_, 3));
}

// Measures the look passed in rather than the current one, so that both sides of a fade can be
// laid out. At a width of 520, inner is 520 - 32 = 488 and the text may take 488 - 18 = 470 before
// it wraps.
PreviewStage::Layout PreviewStage::layoutOf(const Look& look) const {
  Layout l;
  // A widget narrower than its padding would give a negative width; the floors here and below keep
  // inner at 0 and the text room at 1.
  const double inner = std::max(0.0, width() - 2 * kStagePadding);
  const QFontMetricsF metrics(hebrewLineFont());
  const QString hebrew = QString::fromStdString(hebrew_);
  const double textRoom = std::max(1.0, inner - 2 * kLineSides);
  // The rectangle is high enough to count as endless, so the width alone decides where the text
  // wraps.
  const QRectF text = metrics.boundingRect(QRectF(0, 0, textRoom, 1e6), Qt::AlignRight | Qt::TextWordWrap, hebrew);
  // The line sits at the stage's left edge; inside it the text runs from
  // the right.
  l.line = QRectF(kStagePadding, kStagePadding, std::ceil(text.width()) + 2 * kLineSides,
                  std::ceil(text.height()) + 2 * kLineEnds);
  // Takes off the padding just added and leaves the measured text size rounded up, so a lost
  // fraction of a point does not force another line break.
  l.text = l.line.adjusted(kLineSides, kLineEnds, -kLineSides, -kLineEnds);

  // Made just to be measured. paintLook() builds its plate from the same arguments, or the plate
  // would not match the room kept for it.
  const PlateView plate{OverlayController::Content::translation(sampleTranslation(look.language),
                                                                Glossary::terms(hebrew_, look.language, 3)),
                        look.style, std::nullopt, OverlayModel::CopySign::hidden};
  l.plate = QRectF(QPointF(kStagePadding, l.line.bottom() + kStageSpacing), plate.layout().plate);
  // A plate that ends at 120.4 gives 137, which the minimum raises to 150; one that ends at 170.4
  // gives 187.
  l.height = std::max(kStageMinimumHeight, std::ceil(l.plate.bottom() + kStagePadding));
  return l;
}

QRectF PreviewStage::lineRect() const { return layoutOf({style_, language_}).line; }

QRectF PreviewStage::plateRect() const { return layoutOf({style_, language_}).plate; }

QSize PreviewStage::sizeHint() const {
  // The 40 taken off the width is the 20 that AppearancePane leaves on each side of the stage. The
  // height is measured at the present width, since the text wraps to it.
  return QSize(560 - 40, static_cast<int>(layoutOf({style_, language_}).height));
}

// The stage may be squeezed in width, where its text can wrap, but not in height, where it would
// be cut.
QSize PreviewStage::minimumSizeHint() const { return QSize(0, sizeHint().height()); }

// Works out the layout for its own look each time, so it paints the old and the new look of a fade
// equally well.
void PreviewStage::paintLook(QPainter& painter, const Look& look) const {
  const Layout l = layoutOf(look);
  if (look.style.showRing) {
    // Already drawn: the preview shows the ring whole, without its draw-in.
    RingView{look.style.theme, 1}.paint(painter, l.line);
  }
  // Saved and restored, so the font and pen of the Hebrew line do not carry over to the plate.
  painter.save();
  painter.setFont(hebrewLineFont());
  painter.setPen(ui::Appearance::shared().color(ui::ColorRole::primaryText));
  painter.drawText(l.text, QString::fromStdString(hebrew_), rightToLeft());
  painter.restore();

  const PlateView plate{OverlayController::Content::translation(sampleTranslation(look.language),
                                                                Glossary::terms(hebrew_, look.language, 3)),
                        look.style, std::nullopt, OverlayModel::CopySign::hidden};
  plate.paint(painter, l.plate.topLeft());
}

void PreviewStage::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setRenderHint(QPainter::TextAntialiasing);

  const ui::Appearance& look = ui::Appearance::shared();
  const QRectF stage = QRectF(rect());
  const QPainterPath shape = ui::continuousRoundedRect(stage, kStageRadius);
  painter.fillPath(shape, look.color(ui::ColorRole::textBackground));
  strokeInside(painter, stage, kStageRadius, 1, look.color(ui::ColorRole::primaryText, 0.08));
  // From here on painting is cut to the rounded shape, so a wide plate cannot spill over the
  // stage's corners.
  painter.setClipPath(shape);

  const Look now{style_, language_};
  if (progress_ >= 1) {
    paintLook(painter, now);
    return;
  }
  // A true cross-fade: the two looks added in proportion on a layer of
  // their own, so what both show stays at full strength throughout.
  const qreal ratio = devicePixelRatioF();
  // Sized in device pixels, so the fade is as sharp as the still picture: 520 by 150 points at a
  // ratio of 2 make 1040 by 300 pixels. Setting the ratio next lets the painters go on working in
  // points.
  QImage layer((QSizeF(size()) * ratio).toSize(), QImage::Format_ARGB32_Premultiplied);
  layer.setDevicePixelRatio(ratio);
  layer.fill(Qt::transparent);
  // Each look is drawn whole on a picture of its own and then added once at its opacity. With the
  // opacity applied to each stroke instead, the parts beneath the plate would show through it.
  const auto paintAt = [&](const Look& which, double opacity) {
    QImage part(layer.size(), QImage::Format_ARGB32_Premultiplied);
    part.setDevicePixelRatio(ratio);
    part.fill(Qt::transparent);
    {
      // The inner scope ends this painter before the picture is drawn onto the layer.
      QPainter p(&part);
      p.setRenderHint(QPainter::Antialiasing);
      p.setRenderHint(QPainter::TextAntialiasing);
      paintLook(p, which);
    }
    QPainter onLayer(&layer);
    // Plus adds colours and coverage. A quarter of the way in, a pixel opaque in both looks gets
    // 0.75 + 0.25 = 1; ordinary painting over would give 0.25 + 0.75 × 0.75, about 0.81, and let
    // the stage shine through.
    onLayer.setCompositionMode(QPainter::CompositionMode_Plus);
    onLayer.setOpacity(opacity);
    onLayer.drawImage(QPointF(0, 0), part);
  };
  // The two weights have to add up to 1, or the preview would dim or overshoot during the fade.
  paintAt(from_, 1 - progress_);
  paintAt(now, progress_);
  painter.drawImage(QPointF(0, 0), layer);
}

// --- ThemeSwatch -------------------------------------------------------------

ThemeSwatch::ThemeSwatch(const PlateTheme& theme, QWidget* parent) : QAbstractButton(parent), theme_(theme) {
  // First: naming the swatch may already ask Qt for its interface.
  announceAccessibleControl(this);
  setAccessibleName(QString::fromStdString(theme_.name));
  ui::setHelpTag(this, QString::fromStdString(theme_.blurb));
  // The swatch takes the focus from the keyboard alone; a click chooses it without moving the
  // focus.
  setFocusPolicy(Qt::TabFocus);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  connect(&ui::Appearance::shared(), &ui::Appearance::changed, this, qOverload<>(&QWidget::update));
}

void ThemeSwatch::setSelected(bool selected) {
  if (selected == isSelected_) return;
  isSelected_ = selected;
  updateGeometry();
  update();
}

// Shrinks the name to fit, down to 0.8 of its size. With 60 points of room, a name 66 wide gets 11
// × 60 / 66 = 10 points; one 100 wide would need 0.6, is held at 0.8 and gets 8.8, and
// paintEvent() cuts what still does not fit.
QFont ThemeSwatch::nameFont() const {
  QFont font = ui::text::system(kNamePoints, isSelected_ ? QFont::DemiBold : QFont::Normal);
  const QString name = QString::fromStdString(theme_.name);
  const double room = width();
  const double natural = QFontMetricsF(font).horizontalAdvance(name);
  if (room > 0 && natural > room) {
    const double scale = std::max(kNameSmallest, room / natural);
    font = ui::text::system(kNamePoints * scale, isSelected_ ? QFont::DemiBold : QFont::Normal);
  }
  return font;
}

QColor ThemeSwatch::nameColor() const {
  return ui::Appearance::shared().color(isSelected_ ? ui::ColorRole::primaryText : ui::ColorRole::secondaryText);
}

QRectF ThemeSwatch::chipRect() const {
  // A swatch 60 wide gets a chip of 52 that starts at 4; one 120 wide gets the full 88, centred at
  // 16. The lower bound keeps a very narrow swatch from a negative width.
  const double chipWidth = std::clamp(width() - 2 * kChipMargin, 0.0, kChipMaxWidth);
  return QRectF((width() - chipWidth) / 2, kChipMargin, chipWidth, kChipHeight);
}

QSize ThemeSwatch::sizeHint() const {
  // Measured in the heavier weight whether selected or not, so choosing a swatch does not change
  // its height.
  const double name = QFontMetricsF(ui::text::system(kNamePoints, QFont::DemiBold)).height();
  return QSize(static_cast<int>(kChipMaxWidth + 2 * kChipMargin),
               static_cast<int>(std::ceil(kChipHeight + 2 * kChipMargin + kSwatchSpacing + name)));
}

// Lets the strip be squeezed until a swatch is 40 wide, with a chip of 32.
QSize ThemeSwatch::minimumSizeHint() const { return QSize(40, sizeHint().height()); }

void ThemeSwatch::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setRenderHint(QPainter::TextAntialiasing);
  const ui::Appearance& look = ui::Appearance::shared();

  const QRectF chip = chipRect();
  const QPainterPath chipShape = ui::continuousRoundedRect(chip, kChipRadius);

  // The chip's shadow, in the theme's shadow colour.
  castShadow(painter, chipShape, withOpacity(toQColor(theme_.shadowColor()), 0.25), 3, QPointF(0, 2));

  // The clip holds for the surface and the letters. It has to be gone before the ring, which lies
  // outside the chip, and the name below it.
  painter.save();
  painter.setClipPath(chipShape);
  PlateSurface{theme_}.paint(painter, chip);
  painter.setFont(Theme::font(15, QFont::DemiBold));
  painter.setPen(toQColor(theme_.textColor()));
  painter.drawText(chip, Qt::AlignCenter | Qt::TextSingleLine, QStringLiteral("Aa א"));
  painter.restore();
  strokeInside(painter, chip.adjusted(3, 3, -3, -3), 5, theme_.keylineWidth,
               withOpacity(toQColor(theme_.keylineColor()), theme_.keylineOpacity));

  // Both rings take the same place, so selection wins and the fainter focus ring appears on
  // swatches that are not selected, and just when the window notes that the focus was moved by
  // keyboard.
  if (isSelected_) {
    // chipRect() leaves exactly this margin, so the ring reaches the widget's top edge and not
    // beyond.
    const QRectF ring = chip.adjusted(-kChipMargin, -kChipMargin, kChipMargin, kChipMargin);
    strokeInside(painter, ring, kRingRadius, 2, look.color(ui::ColorRole::accent));
  } else if (hasFocus() && window()->testAttribute(Qt::WA_KeyboardFocusChange)) {
    const QRectF ring = chip.adjusted(-kChipMargin, -kChipMargin, kChipMargin, kChipMargin);
    strokeInside(painter, ring, kRingRadius, 2, look.color(ui::ColorRole::accent, 0.45));
  }

  const QFont font = nameFont();
  const QFontMetricsF metrics(font);
  const QString name = metrics.elidedText(QString::fromStdString(theme_.name), Qt::ElideRight, width());
  // The same sum as in sizeHint(): 4 + 46 + 4 + 6 puts the name at 60. A change to one needs the
  // other changed too.
  const double top = chip.bottom() + kChipMargin + kSwatchSpacing;
  painter.setFont(font);
  painter.setPen(nameColor());
  painter.drawText(QRectF(0, top, width(), metrics.height()), Qt::AlignHCenter | Qt::AlignTop | Qt::TextSingleLine,
                   name);
}

// --- AppearancePane ----------------------------------------------------------

AppearancePane::AppearancePane(Preferences& preferences, QWidget* parent)
    : QWidget(parent),
      preferences_(preferences),
      preview_(new PreviewStage(preferences.plateStyle(), preferences.targetLanguage(), PreviewStage::sampleHebrew())),
      form_(new ui::Form),
      textSize_(new QSlider(Qt::Horizontal)),
      ring_(new ui::Switch(QStringLiteral("Ring the Hebrew being translated"))),
      terms_(new ui::Switch(QStringLiteral("Explain Israeli terms"))) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  auto* stageRoom = new QVBoxLayout;
  stageRoom->setContentsMargins(20, 44, 20, 0);
  stageRoom->addWidget(preview_);
  layout->addLayout(stageRoom);
  layout->addWidget(form_, 1);

  // Sign style: one swatch per preset, in equal shares of the width.
  ui::Section* themes = form_->addSection(QStringLiteral("Sign style"));
  auto* strip = new QWidget;
  auto* stripLayout = new QHBoxLayout(strip);
  stripLayout->setContentsMargins(0, 0, 0, 0);
  stripLayout->setSpacing(6);
  for (const PlateTheme& theme : PlateTheme::presets()) {
    auto* swatch = new ThemeSwatch(theme);
    // Equal stretch factors give the swatches equal shares, whatever their names' lengths.
    stripLayout->addWidget(swatch, 1, Qt::AlignTop);
    swatches_.push_back(swatch);
    // The id is copied into the lambda, which outlives the loop. The click does not mark the
    // swatch itself: that comes back through themeIDChanged and refresh().
    connect(swatch, &QAbstractButton::clicked, this, [this, id = theme.id] { preferences_.setThemeID(id); });
  }
  QMargins stripInsets = ui::Section::kRowInsets;
  stripInsets.setTop(stripInsets.top() + 4);
  stripInsets.setBottom(stripInsets.bottom() + 4);
  themes->addRow(strip, stripInsets);

  ui::Section* controls = form_->addSection();
  auto* size = new QWidget;
  auto* sizeLayout = new QHBoxLayout(size);
  sizeLayout->setContentsMargins(0, 0, 0, 0);
  sizeLayout->setSpacing(8);
  auto* small = new ui::Label(QStringLiteral("A"), ui::text::system(11), ui::ColorRole::secondaryText);
  auto* large = new ui::Label(QStringLiteral("A"), ui::text::system(17), ui::ColorRole::secondaryText);
  // The two letters just picture the ends of the scale; a screen reader gets the slider's own name
  // instead.
  ui::hideFromAccessibility(small);
  ui::hideFromAccessibility(large);
  // The same bounds as in refresh(), which clamps the stored size to them; the two have to change
  // together.
  textSize_->setRange(13, 19);
  textSize_->setSingleStep(1);
  textSize_->setPageStep(1);
  textSize_->setFixedWidth(200);
  textSize_->setAccessibleName(QStringLiteral("Text size"));
  sizeLayout->addWidget(small, 0, Qt::AlignVCenter);
  sizeLayout->addWidget(textSize_, 0, Qt::AlignVCenter);
  sizeLayout->addWidget(large, 0, Qt::AlignVCenter);
  controls->add(new ui::Row(QStringLiteral("Text size"), {}, size));
  controls->add(new ui::Row(QStringLiteral("Ring the Hebrew being translated"),
                            QStringLiteral("Shows exactly which text Hovra read."), ring_));
  controls->add(new ui::Row(QStringLiteral("Explain Israeli terms"),
                            QStringLiteral("Adds a note for words like arnona or vaad bayit."), terms_));

  // The user's changes only: values shown from the preferences are set with
  // the signals quiet, so a stored value the control cannot show (a text
  // size of 15.5) stays as stored until the user moves it.
  connect(textSize_, &QSlider::valueChanged, this, [this](int points) { preferences_.setTextSize(points); });
  // clicked comes from the user and not from setChecked(), so refresh() can set the switches
  // without their signals being blocked.
  connect(ring_, &QAbstractButton::clicked, this, [this](bool on) { preferences_.setShowRing(on); });
  connect(terms_, &QAbstractButton::clicked, this, [this](bool on) { preferences_.setShowTerms(on); });

  // The signals must share one signature to stand in this list. The language has no control here,
  // but the preview's translation depends on it.
  for (auto changed : {&Preferences::themeIDChanged, &Preferences::textSizeChanged, &Preferences::showRingChanged,
                       &Preferences::showTermsChanged, &Preferences::targetLanguageChanged}) {
    connect(&preferences_, changed, this, &AppearancePane::refresh);
  }
  // Fills the controls and marks the chosen swatch for the first time, after the swatches have
  // been made.
  refresh();
}

// Sets everything, whichever preference changed. The swatches and the preview return early on an
// equal value, so nothing repaints or fades without need.
void AppearancePane::refresh() {
  for (ThemeSwatch* swatch : swatches_) swatch->setSelected(swatch->theme().id == preferences_.themeID());
  {
    // Without this, setting the rounded value would send valueChanged and write it back over the
    // stored one.
    const QSignalBlocker quiet(textSize_);
    // A stored 15.5 shows as 16 and a stored 25 as 19. The clamp comes before the rounding, so the
    // number that is converted is always small.
    textSize_->setValue(static_cast<int>(std::lround(std::clamp(preferences_.textSize(), 13.0, 19.0))));
  }
  ring_->setChecked(preferences_.showRing());
  terms_->setChecked(preferences_.showTerms());
  preview_->setStyle(preferences_.plateStyle());
  preview_->setLanguage(preferences_.targetLanguage());
}
