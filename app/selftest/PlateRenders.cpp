// --render-overlay and --render-shot: plates drawn with the overlay's own
// plate and ring views, in Qt layouts, into PNG files.

#include <QHBoxLayout>
#include <QPainter>
#include <QTextLayout>
#include <QTextOption>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <memory>

#include "app/overlay/RingView.h"
#include "app/selftest/Limits.h"
#include "app/selftest/Options.h"
#include "app/selftest/Renders.h"
#include "app/ui/Render.h"
#include "app/ui/Text.h"
#include "core/HebrewTranslator.h"

namespace SelfTest {

namespace {

using Content = OverlayController::Content;
using CopySign = OverlayModel::CopySign;

// Widget sizes are whole numbers; rounding up keeps the last part of a pixel inside: 43.2 becomes
// 44.
int ceilToInt(double value) { return static_cast<int>(std::ceil(value)); }

// The width inside the padding of a sheet.
constexpr double kInnerWidth = kSheetWidth - 2 * kSheetPadding;

// The layout belongs to the box, and widgets added to it become the box's children. The box itself
// comes back without a parent, so the caller must put it into another layout or own it. The
// margins are cleared because the style's default ones would add to the sheet's spacing.
QWidget* stack(QBoxLayout::Direction direction, int spacing) {
  auto* box = new QWidget;
  auto* layout = new QBoxLayout(direction, box);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(spacing);
  return box;
}

// The cast is unchecked: only widgets made by `stack` may be passed, as others may have no layout
// or one of another kind.
QBoxLayout* boxOf(QWidget* widget) { return static_cast<QBoxLayout*>(widget->layout()); }

// A row of plates `spacing` apart within `room`: plates of a fixed size
// take it; the others share what is left, the narrowest first, each
// offered an equal part of what remains and taking no more than it needs.
QWidget* plateRow(const std::vector<PlateView>& plates, Qt::Alignment alignment, double room) {
  QWidget* row = stack(QBoxLayout::LeftToRight, kRowSpacing);
  // There is one gap fewer than there are plates. The test for an empty list is needed because the
  // size is unsigned, and 0 - 1 would wrap to a huge number.
  double left = room - kRowSpacing * static_cast<double>(plates.size() > 0 ? plates.size() - 1 : 0);
  std::vector<std::size_t> flexible;
  for (std::size_t i = 0; i < plates.size(); ++i) {
    if (plates[i].size) {
      left -= plates[i].size->width;
    } else {
      flexible.push_back(i);
    }
  }
  // Starting with the narrowest lets what it leaves unused pass to the wider ones. Plates of equal
  // width keep their given order.
  std::stable_sort(flexible.begin(), flexible.end(), [&](std::size_t a, std::size_t b) {
    return plates[a].layout().plate.width() < plates[b].layout().plate.width();
  });
  // Plates of a fixed size keep this first value, which has no effect on them: a slot looks at its
  // room only when its plate has no size.
  std::vector<double> offers(plates.size(), room);
  for (std::size_t k = 0; k < flexible.size(); ++k) {
    const std::size_t i = flexible[k];
    // With 400 left and plates 100 and 350 wide, the first is offered 200 and takes 100; the
    // second is then offered the remaining 300 and has to wrap. The lower limit of 1 keeps the
    // offer positive when fixed plates have used up the row.
    const double offer = std::max(left / static_cast<double>(flexible.size() - k), 1.0);
    offers[i] = offer;
    left -= std::min(offer, plates[i].layout().plate.width());
  }
  // Back in the given order: the sorting decided only the offers, not the places.
  for (std::size_t i = 0; i < plates.size(); ++i) {
    boxOf(row)->addWidget(new PlateSlot(plates[i], offers[i]), 0, alignment);
  }
  // Takes up the spare width, so the plates stay together at the start of the row.
  boxOf(row)->addStretch(1);
  return row;
}

std::vector<GlossaryTerm> termsOf(std::string_view text, TargetLanguage language) {
  return Glossary::terms(text, language, 3);
}

}  // namespace

std::string_view sampleSentence() { return "ועד הבית גובה 150 ש״ח מכל דירה עבור תיקון המעלית."; }

// Any language other than Russian and French gets the English sentence.
std::string_view sampleTranslation(TargetLanguage language) {
  if (language == TargetLanguage::russian) {
    return "Домовой комитет собирает по 150 шекелей с каждой квартиры на ремонт лифта.";
  }
  if (language == TargetLanguage::french) {
    return "Le comité de l'immeuble collecte 150 shekels par appartement pour la réparation de l'ascenseur.";
  }
  return "The building committee is collecting 150 shekels from each apartment for the elevator repair.";
}

QColor lightBackdrop() { return QColor::fromRgbF(1, 1, 1); }
QColor darkBackdrop() { return QColor::fromRgbF(0.11f, 0.11f, 0.11f); }

PlateStyle renderStyle(const PlateTheme& theme) {
  return PlateStyle{.theme = theme, .textSize = kPlateTextSize, .showTerms = true, .showRing = true};
}

// ---- PlateSlot

PlateSlot::PlateSlot(PlateView view, double room, QWidget* parent) : QWidget(parent), view_(std::move(view)) {
  QSizeF size = view_.layout().plate;
  // A plate that came with a size of its own keeps it, even when it is wider than the room.
  if (!view_.size && size.width() > room) {
    // Offered less than it would take: it wraps its text to the room and
    // keeps the size that gives.
    const platform::Size narrow = PlateBody::measure(view_.content, view_.style, {room, 1e6});
    // Stored in the view and not only in the slot, so that the later painting uses the same
    // wrapped size that the layout reserved.
    view_.size = narrow;
    size = QSizeF(narrow.width, narrow.height);
  }
  size_ = QSize(ceilToInt(size.width()), ceilToInt(size.height()));
  setAccessibleName(QString::fromStdString(view_.content.text));
}

// ---- RingLabel

RingLabel::RingLabel(const QString& text, const QColor& colour, const PlateTheme& theme, double room,
                     QWidget* parent)
    : QWidget(parent), text_(text), colour_(colour), theme_(theme) {
  QString shown = text;
  // `QTextLayout` lays out a single paragraph and does not break at a newline; the line separator
  // is the character it breaks at. `text_` keeps the original.
  shown.replace(QLatin1Char('\n'), QChar::LineSeparator);
  layout_.setText(shown);
  layout_.setFont(ui::text::system(kLabelPoints));
  QTextOption option;
  option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  const bool rightToLeft = text.isRightToLeft();
  option.setTextDirection(rightToLeft ? Qt::RightToLeft : Qt::LeftToRight);
  // Without `AlignAbsolute` Qt mirrors left and right for right-to-left text, and `AlignRight`
  // would put Hebrew at the left edge.
  option.setAlignment((rightToLeft ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignAbsolute);
  layout_.setTextOption(option);
  // Keeps the layout data after `endLayout`, as the same layout is drawn again at each paint.
  layout_.setCacheEnabled(true);

  // Laid out twice: once in all the room to find the widest line, then at
  // that width, so that the ring hugs the text.
  const auto layOut = [this](double width) {
    double y = 0;
    double widest = 0;
    layout_.beginLayout();
    for (QTextLine line = layout_.createLine(); line.isValid(); line = layout_.createLine()) {
      // A room smaller than the padding would give a zero or negative width; each line gets at
      // least 1.
      line.setLineWidth(std::max(width, 1.0));
      line.setPosition(QPointF(0, y));
      y += line.height();
      widest = std::max(widest, line.naturalTextWidth());
    }
    layout_.endLayout();
    return QSizeF(widest, y);
  };
  // The padding on both sides is taken off here and added back to the size below, so the finished
  // label stays within the room when its text can wrap that far.
  const QSizeF natural = layOut(room - 2 * kLabelPaddingX);
  // Rounded up so that the widest line still fits: 120.3 becomes 121, where 120 would force
  // another break. The second pass also moves right-aligned text: after the first it sits at the
  // far end of the whole room, outside the narrower label.
  const QSizeF text_size = layOut(std::ceil(natural.width()));
  size_ = QSize(ceilToInt(text_size.width()) + 2 * kLabelPaddingX, ceilToInt(text_size.height()) + 2 * kLabelPaddingY);
  setAccessibleName(text);
}

// Draws only the text. The ring around it is painted by the backdrop beneath, before this widget's
// turn.
void RingLabel::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setRenderHint(QPainter::TextAntialiasing);
  painter.setPen(colour_);
  // The same paddings as in the constructor's size; changing them in one place only would put the
  // text off centre in its ring.
  layout_.draw(&painter, QPointF(kLabelPaddingX, kLabelPaddingY));
}

// ---- Backdrop

Backdrop::Backdrop(const QColor& colour, QWidget* parent) : QWidget(parent), colour_(colour) {}

// The sheet itself paints the rings and the plates of all its slots, because a widget's own
// painting is cut at its edges and a shadow has to reach past them. Qt paints children after their
// parent, so the label texts land on top of their rings.
void Backdrop::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setRenderHint(QPainter::TextAntialiasing);
  painter.fillRect(rect(), colour_);
  // Rings first: a plate's shadow falls over a ring, never the other way.
  for (const RingLabel* label : findChildren<RingLabel*>()) {
    // The labels and slots sit inside nested boxes, so their own positions are relative to those;
    // `mapTo` turns them into places on the sheet.
    RingView{label->theme(), 1}.paint(painter, QRectF(QRect(label->mapTo(this, QPoint(0, 0)), label->size())));
  }
  for (const PlateSlot* slot : findChildren<PlateSlot*>()) {
    slot->view().paint(painter, QPointF(slot->mapTo(this, QPoint(0, 0))));
  }
}

// ---- the sheets

QWidget* labelledPlate(const PlateTheme& theme, const std::string& label, const QColor& labelColour,
                       const std::string& translation, const std::vector<GlossaryTerm>& terms, double room) {
  QWidget* box = stack(QBoxLayout::TopToBottom, kLabelSpacing);
  boxOf(box)->addWidget(new RingLabel(QString::fromStdString(label), labelColour, theme, room), 0, Qt::AlignLeft);
  // With no size given, the slot is free to wrap a long translation to the room.
  const PlateView plate{Content::translation(translation, terms), renderStyle(theme), std::nullopt, CopySign::hidden};
  boxOf(box)->addWidget(new PlateSlot(plate, room), 0, Qt::AlignLeft);
  return box;
}

QWidget* statePlates(double room) {
  return plateRow(
      {
          PlateView{Content::loading(), renderStyle(PlateTheme::enamel()), std::nullopt, CopySign::hidden},
          PlateView{Content::notice("No Hebrew text under the pointer."), renderStyle(PlateTheme::night()),
                    std::nullopt, CopySign::hidden},
      },
      Qt::AlignVCenter, room);
}

// Shows one plate that finds its own size beside one of a fixed size. The fixed 150 and the gap
// come off the room first, and the other plate is offered all the rest.
QWidget* copyPlates(double room) {
  return plateRow(
      {
          PlateView{Content::translation("Parking is prohibited on this street from 8 to 10.", {}),
                    renderStyle(PlateTheme::enamel()), std::nullopt, CopySign::offered},
          PlateView{Content::translation("See you at seven.", {}), renderStyle(PlateTheme::tile()),
                    platform::Size{150, 43}, CopySign::done},
      },
      Qt::AlignTop, room);
}

namespace {

// A sheet 516 points wide on `colour`, its content padded 28 points and
// stacked 24 points apart, leading.
std::unique_ptr<Backdrop> column(const QColor& colour, const std::vector<QWidget*>& parts) {
  // The parts arrive as plain pointers that nothing owns yet. Adding them to the layout makes them
  // children of the sheet, so the returned pointer owns and deletes the whole tree.
  auto sheet = std::make_unique<Backdrop>(colour);
  auto* layout = new QVBoxLayout(sheet.get());
  layout->setContentsMargins(kSheetPadding, kSheetPadding, kSheetPadding, kSheetPadding);
  layout->setSpacing(kSheetSpacing);
  for (QWidget* part : parts) layout->addWidget(part, 0, Qt::AlignLeft);
  // As tall as its content asks.
  sheet->setFixedWidth(kSheetWidth);
  return sheet;
}

}  // namespace

std::unique_ptr<Backdrop> sampleColumn(const QColor& backdrop, const QColor& labelColour, const std::string& hebrew,
                                       const std::string& translation, const std::vector<GlossaryTerm>& terms) {
  std::vector<QWidget*> parts;
  // Follows the list of presets, so a new preset appears on the sheet without a change here.
  for (const PlateTheme& theme : PlateTheme::presets()) {
    parts.push_back(labelledPlate(theme, hebrew, labelColour, translation, terms, kInnerWidth));
  }
  parts.push_back(statePlates(kInnerWidth));
  parts.push_back(copyPlates(kInnerWidth));
  return column(backdrop, parts);
}

std::unique_ptr<QWidget> overlaySheet(const std::string& hebrew, const std::string& translation,
                                      const std::vector<GlossaryTerm>& terms) {
  auto sheet = std::make_unique<QWidget>();
  auto* row = new QHBoxLayout(sheet.get());
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(0);
  // The outer sheet becomes the column's parent and deletes it, so the smart pointer must let go;
  // keeping it would delete the column twice. Both columns have the same content and differ only
  // in backdrop and label colour.
  row->addWidget(sampleColumn(lightBackdrop(), Qt::black, hebrew, translation, terms).release(), 0, Qt::AlignTop);
  row->addWidget(sampleColumn(darkBackdrop(), Qt::white, hebrew, translation, terms).release(), 0, Qt::AlignTop);
  return sheet;
}

std::unique_ptr<Backdrop> shotView(std::span<const PlateTheme> themes, bool light, const std::string& hebrew,
                                   const std::string& translation, const std::vector<GlossaryTerm>& terms) {
  std::vector<QWidget*> parts;
  const QColor labelColour = light ? QColor(Qt::black) : QColor(Qt::white);
  for (const PlateTheme& theme : themes) {
    parts.push_back(labelledPlate(theme, hebrew, labelColour, translation, terms, kInnerWidth));
  }
  return column(light ? lightBackdrop() : darkBackdrop(), parts);
}

// ---- options

TargetLanguage languageOption(std::span<const std::string> arguments) {
  // A missing option and an unknown language both end in English, so a mistyped code does not stop
  // the render.
  const std::optional<std::string> value = optionValue("--language", arguments);
  if (!value) return TargetLanguage::english;
  return TargetLanguage::fromRawValue(*value).value_or(TargetLanguage::english);
}

std::vector<PlateTheme> themesOption(std::span<const std::string> arguments) {
  const std::optional<std::string> value = optionValue("--theme", arguments);
  // An optional without a value compares unequal to any text, so a missing option skips this
  // branch and gets the enamel theme below.
  if (value == "all") {
    const auto presets = PlateTheme::presets();
    return {presets.begin(), presets.end()};
  }
  return {PlateTheme::named(value.value_or(PlateTheme::enamel().id))};
}

// ---- image output

void writePlateRender(Report& report, QWidget& view, const std::filesystem::path& output) {
  // Must come before the painting: the view is not shown on a screen, so its children have no
  // final places until they are laid out here.
  ui::layOutOffscreen(view);
  const QImage image = ui::paintToImage(view, 2.0, std::nullopt);
  const std::optional<QByteArray> png = ui::encodePng(image);
  if (!png) {
    report.text("render FAILED");
    return;
  }
  if (auto written = ui::writeWhole(output, *png); !written) {
    report.text("render FAILED: " + printable(written.error()));
    return;
  }
  report.text("rendered " + std::to_string(image.width()) + "x" + std::to_string(image.height()) + " to " +
              printable(output.string()));
}

// Uses the ready-made sentence and translation, so it needs no translator and has written its
// result by the time it returns. Unlike `renderShot`, it does not call `run.finish()` itself.
void renderOverlay(Run& run, const std::filesystem::path& output) {
  const TargetLanguage language = languageOption(run.arguments);
  const std::string hebrew(sampleSentence());
  const std::unique_ptr<QWidget> sheet =
      overlaySheet(hebrew, std::string(sampleTranslation(language)), termsOf(hebrew, language));
  writePlateRender(run.report, *sheet, output);
}

void renderShot(Run& run, const std::filesystem::path& output, platform::TranslationService& service) {
  const std::string text = optionValue("--text", run.arguments).value_or(std::string(sampleSentence()));
  const TargetLanguage language = languageOption(run.arguments);
  const std::vector<PlateTheme> themes = themesOption(run.arguments);
  const bool light = hasFlag("--light", run.arguments);

  // Held by both callbacks, also by the second, which does not use it by name: that copy keeps the
  // translator alive until the answer or the time limit. `service` is only referred to, so it must
  // last as long.
  auto translator = std::make_shared<HebrewTranslator>(language, service);
  using Result = HebrewTranslator::TranslateResult;
  awaitWithin<Result>(
      run.scheduler, kTranslatorLimit,
      [&run, translator, text](std::function<void(Result)> answer) {
        translator->translate(text, run.mainThread, std::move(answer));
      },
      [&run, translator, output, text, language, themes, light](std::optional<Result> result) {
        if (!result) {
          run.report.text("render FAILED: " + noAnswerWithin(kTranslatorLimit));
        } else if (!*result) {
          run.report.text("render FAILED: " + printable(result->error().message()));
        } else {
          const std::string& translation = **result;
          run.report.line(std::string(language.englishName()) + ": ", translation);
          // Widgets may be made only on the main thread, and the translator is asked to answer
          // there. The text goes in twice: as the label, and as the source of the glossary terms.
          const std::unique_ptr<Backdrop> view = shotView(themes, light, text, translation, termsOf(text, language));
          writePlateRender(run.report, *view, output);
        }
        // The single way out for a time-out, an error and a finished render alike; a return added
        // above would leave the run waiting.
        run.finish();
      });
}

}  // namespace SelfTest
