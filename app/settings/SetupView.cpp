/*
 * Builds the setup page of three steps, two optional extras and a closing button, and keeps it
 * matched to the model, the preferences and the picture library. The constructor makes the widgets
 * and connects the change signals; these lead to refresh(), which reads the present state and
 * writes it into the widgets. Clicks go the other way, into the model or the preferences. The
 * translation check runs by requests: startDownload() records one, answered() removes it, and
 * downloadProblem_ carries a failure into the text of step 2. The sample sentence keeps one
 * right-to-left layout that sizing, painting and its accessibility interface share.
 */
#include "app/settings/SetupView.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QButtonGroup>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QPointer>
#include <QSignalBlocker>
#include <QTextOption>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <string>

#include "app/AppModel.h"
#include "app/MenuBar.h"
#include "app/Preferences.h"
#include "app/pictures/PictureModelLibrary.h"
#include "app/settings/SettingsView.h"
#include "app/ui/Accessibility.h"
#include "app/ui/AppIcon.h"
#include "app/ui/Appearance.h"
#include "app/ui/Controls.h"
#include "app/ui/Shapes.h"
#include "app/ui/Symbols.h"
#include "app/ui/Text.h"
#include "core/HebrewTranslator.h"
#include "core/Theme.h"
#include "core/fonts/QtColor.h"
#include "core/fonts/ThemeFonts.h"
#include "platform/translation/TranslationServerSettings.h"

namespace {

// The length is passed along because a string_view need not end in a zero byte.
QString fromUtf8(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// Where the steps' dependent lines start: under the step's text, past its badge.
constexpr int kStepIndent = 38;
// With the step row's spacing of 12 this makes kStepIndent: 26 + 12 = 38. Changing one of the
// three without the others puts the hanging lines out of line with the step's text.
constexpr int kBadgeSide = 26;
// The sample card's padding around its text, and the room between its lines.
constexpr double kSampleHorizontalPadding = 16;
constexpr double kSampleVerticalPadding = 14;
constexpr double kSampleLineSpacing = 3;
constexpr double kSampleFontSize = 19;

// A widget that holds `child` with margins around it: the lines that hang
// under a step sit closer to it than the column's spacing, and go with it
// when hidden.
QWidget* indented(QWidget* child, int top) {
  // The holder has no parent yet; the layout it is added to gives it one. Adding `child` to the
  // inner layout makes the holder its owner, so hiding or deleting the holder takes the child with
  // it.
  auto* holder = new QWidget;
  auto* layout = new QHBoxLayout(holder);
  layout->setContentsMargins(kStepIndent, top, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(child);
  return holder;
}

// The card of an optional extra: the primary colour at 4 % on smooth corners.
class ExtraCard final : public QWidget {
 public:
  // The colour is looked up at each paint, so a repaint is enough when the appearance changes.
  // `this` as the context ends the connection with the card.
  ExtraCard() { connect(&ui::Appearance::shared(), &ui::Appearance::changed, this, [this] { update(); }); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(ui::Appearance::shared().color(ui::ColorRole::primaryText, 0.04));
    painter.drawPath(ui::continuousRoundedRect(QRectF(rect()), 10));
  }
};

// An optional extra: its symbol, a title with a line under it, and the
// control at the trailing end.
QWidget* extraRow(ui::Symbol symbol, double symbolSize, const QString& title, const QString& note,
                  const std::vector<QWidget*>& trailing) {
  auto* card = new ExtraCard;
  auto* row = new QHBoxLayout(card);
  row->setContentsMargins(12, 10, 12, 10);
  row->setSpacing(12);
  auto* picture = new ui::SymbolView(symbol, symbolSize, ui::ColorRole::secondaryText);
  picture->setFixedWidth(26);
  ui::hideFromAccessibility(picture);
  row->addWidget(picture, 0, Qt::AlignVCenter);
  auto* texts = new QVBoxLayout;
  texts->setSpacing(2);
  texts->addWidget(new ui::Label(title, ui::text::system(13, QFont::Medium)));
  texts->addWidget(new ui::Label(note, ui::text::footnote(), ui::ColorRole::secondaryText));
  // The stretch of 1 gives the spare width to the texts, which pushes the trailing controls to the
  // card's end.
  row->addLayout(texts, 1);
  // A hidden widget takes no room in the row, so a caller can pass two alternatives and show one
  // of them, as the pictures row does with its button and its "On" label.
  for (QWidget* widget : trailing) row->addWidget(widget, 0, Qt::AlignVCenter);
  return card;
}

// --- the sample's accessibility ---------------------------------------------------------

// The sample as a text element: its value is the sentence, and each
// character can be found on screen and at a point.
class SampleAccessible final : public QAccessibleWidget, public QAccessibleTextInterface {
 public:
  explicit SampleAccessible(HebrewSampleView* view) : QAccessibleWidget(view, QAccessible::StaticText) {}

  QString text(QAccessible::Text kind) const override {
    if (kind == QAccessible::Name || kind == QAccessible::Value) return view()->sentence();
    return QAccessibleWidget::text(kind);
  }

  // Assistive technology reaches the text methods through this cast; without it the sample would
  // be heard as a plain widget with a name and no characters to walk through.
  void* interface_cast(QAccessible::InterfaceType type) override {
    if (type == QAccessible::TextInterface) return static_cast<QAccessibleTextInterface*>(this);
    return QAccessibleWidget::interface_cast(type);
  }

  // Nothing can be selected, and there is no cursor.
  void selection(int, int* start, int* end) const override { *start = *end = 0; }
  int selectionCount() const override { return 0; }
  void addSelection(int, int) override {}
  void removeSelection(int) override {}
  void setSelection(int, int, int) override {}
  int cursorPosition() const override { return 0; }
  void setCursorPosition(int) override {}
  void scrollToSubstring(int, int) override {}
  QString attributes(int offset, int* start, int* end) const override {
    *start = *end = offset;
    return {};
  }

  // Offsets out of range are pulled in instead of refused. With 20 characters, (15, 99) gives the
  // last five; (8, 3) gives an empty string, because the end is clamped to no less than the start.
  QString text(int start, int end) const override {
    const QString& all = view()->sentence();
    start = std::clamp(start, 0, static_cast<int>(all.size()));
    end = std::clamp(end, start, static_cast<int>(all.size()));
    return all.mid(start, end - start);
  }
  int characterCount() const override { return static_cast<int>(view()->sentence().size()); }

  // The view answers in its own coordinates and accessibility wants screen ones. An empty
  // rectangle is returned before the mapping, so that a character that was not found does not get
  // a place on the screen.
  QRect characterRect(int offset) const override {
    const QRect local = view()->characterRect(offset);
    if (local.isEmpty()) return {};
    return QRect(view()->mapToGlobal(local.topLeft()), local.size());
  }
  // The reverse of characterRect(): the screen point is brought into the view's coordinates first.
  // A point beside the text gives the view's -1.
  int offsetAtPoint(const QPoint& point) const override { return view()->offsetAt(view()->mapFromGlobal(point)); }

  // Where the sentence wraps is known only to the view's layout, so lines are answered from there.
  // Other boundaries follow from the text alone and stay with Qt's own implementation.
  QString textAtOffset(int offset, QAccessible::TextBoundaryType boundary, int* start, int* end) const override {
    if (boundary != QAccessible::LineBoundary) {
      return QAccessibleTextInterface::textAtOffset(offset, boundary, start, end);
    }
    const auto [from, to] = view()->lineAround(offset);
    *start = from;
    *end = to;
    return text(from, to);
  }

 private:
  // The cast needs no check: the constructor takes a HebrewSampleView and nothing else.
  HebrewSampleView* view() const { return static_cast<HebrewSampleView*>(widget()); }
};

// Returning null for other objects tells Qt to look further for their interface, so this factory
// changes nothing for the rest of the application's widgets.
QAccessibleInterface* sampleInterfaces(const QString&, QObject* object) {
  if (auto* view = qobject_cast<HebrewSampleView*>(object)) return new SampleAccessible(view);
  return nullptr;
}

}  // namespace

// --- SetupStep ----------------------------------------------------------------------------

// The round badge: the number on Theme::blue, or a check mark on green.
class SetupStep::Badge final : public QWidget {
 public:
  // The badge copies neither the number nor the done state but reads them from the step when it
  // paints. The reference holds because the step creates the badge and owns it through its layout;
  // whoever changes the state must call update().
  explicit Badge(const SetupStep& step) : step_(step) {
    setFixedSize(kBadgeSide, kBadgeSide);
    connect(&ui::Appearance::shared(), &ui::Appearance::changed, this, [this] { update(); });
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(step_.isDone() ? ui::Appearance::shared().color(ui::ColorRole::green) : toQColor(Theme::blue));
    painter.drawEllipse(QRectF(rect()));
    const QColor white(Qt::white);
    if (step_.isDone()) {
      // The mark is centred by numbers: 7 + 12 + 7 = 26, the badge's side. A new kBadgeSide needs
      // a new rectangle here.
      ui::paintSymbol(painter, ui::Symbol::checkmark, QRectF(7, 7, 12, 12), white);
      return;
    }
    painter.setPen(white);
    painter.setFont(ui::text::system(13, QFont::Bold));
    painter.drawText(rect(), Qt::AlignCenter, QString::number(step_.number()));
  }

 private:
  const SetupStep& step_;
};

SetupStep::SetupStep(int number, const QString& title, const QString& detail, bool isDone, QWidget* trailing,
                     QWidget* parent)
    : QWidget(parent), number_(number), isDone_(isDone), trailing_(trailing) {
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(12);
  badge_ = new Badge(*this);
  row->addWidget(badge_, 0, Qt::AlignTop);
  auto* texts = new QVBoxLayout;
  texts->setSpacing(3);
  title_ = new ui::Label(title, ui::text::headline());
  detail_ = new ui::Label(detail, ui::text::callout(), ui::ColorRole::secondaryText);
  detail_->setWrapping(true);
  texts->addWidget(title_);
  texts->addWidget(detail_);
  row->addLayout(texts, 1);
  // A step may have no control at its end, as the third one does; then the texts take the whole
  // width.
  if (trailing_) row->addWidget(trailing_, 0, Qt::AlignTop);
  // The digit and the check mark are only painted, so the accessible name is what tells them to a
  // screen reader. setDone() has to renew it.
  badge_->setAccessibleName(badgeLabel());
}

QString SetupStep::title() const { return title_->text(); }
QString SetupStep::detail() const { return detail_->text(); }

// refresh() calls this on each change of state, mostly with the text already shown; the comparison
// leaves the label alone then.
void SetupStep::setDetail(const QString& detail) {
  if (detail_->text() != detail) detail_->setText(detail);
}

// The flag changes first, since both the label and the next paint read it. Leaving out either of
// the two calls after it would let what is heard and what is seen differ.
void SetupStep::setDone(bool done) {
  if (isDone_ == done) return;
  isDone_ = done;
  badge_->setAccessibleName(badgeLabel());
  badge_->update();
}

// Step 2 reads "Step 2" while open and "Step 2, done" afterwards.
QString SetupStep::badgeLabel() const {
  return QStringLiteral("Step %1%2").arg(number_).arg(isDone_ ? QStringLiteral(", done") : QString());
}

// --- HebrewSampleView ---------------------------------------------------------------------

HebrewSampleView::HebrewSampleView(const QString& sentence, QWidget* parent)
    : QWidget(parent), sentence_(sentence) {
  // A static's initializer runs once, so the factory is installed with the first sample and not
  // again for later ones.
  static const bool installed = [] {
    QAccessible::installFactory(sampleInterfaces);
    return true;
  }();
  (void)installed;
  setFont(Theme::hebrewFont(kSampleFontSize));
  QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  // Without this flag the parent's layout would not ask heightForWidth(), and a sentence that
  // wraps onto more lines in a narrow card could be cut off.
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
  connect(&ui::Appearance::shared(), &ui::Appearance::changed, this, [this] { update(); });
}

// The result is kept for one width and reused while the width stays the same. The width is the
// whole key: a change of sentence or font after the first call would not be noticed at an
// unchanged width.
void HebrewSampleView::layOut(int width) const {
  if (width == laidOutWidth_) return;
  laidOutWidth_ = width;
  // A card narrower than its padding would give a negative line width: 20 - 2 * 16 = -12. The
  // floor of 1 keeps the layout valid.
  const double available = std::max(1.0, width - 2 * kSampleHorizontalPadding);
  layout_.setText(sentence_);
  layout_.setFont(font());
  QTextOption option;
  option.setTextDirection(Qt::RightToLeft);
  option.setWrapMode(QTextOption::WordWrap);
  // Lines keep to the right of the text's own box, as right-to-left text does.
  option.setAlignment(Qt::AlignRight | Qt::AlignAbsolute);
  layout_.setTextOption(option);

  // First the natural width of the widest line, then the lines again in a
  // box just that wide: the box itself sits at the card's left edge.
  const auto lineUp = [&](double lineWidth) {
    layout_.beginLayout();
    double y = 0;
    double widest = 0;
    // createLine() gives an invalid line once the text is used up, which ends the loop; an empty
    // result leaves `widest` at 0.
    for (QTextLine line = layout_.createLine(); line.isValid(); line = layout_.createLine()) {
      line.setLineWidth(lineWidth);
      line.setPosition(QPointF(0, y));
      widest = std::max(widest, line.naturalTextWidth());
      y += line.height() + kSampleLineSpacing;
    }
    layout_.endLayout();
    textHeight_ = layout_.lineCount() > 0 ? y - kSampleLineSpacing : 0;
    return widest;
  };
  const double widest = lineUp(available);
  // In a card 400 wide, 368 are available. If the widest line needs 250.3, the second pass uses
  // 251, and the lines end on the right at 16 + 251 = 267. Rounding up keeps that line from
  // wrapping anew; the minimum holds the box inside the card when one long word is wider than the
  // room.
  lineUp(std::min(available, std::ceil(widest)));
}

QPointF HebrewSampleView::textOrigin() const { return {kSampleHorizontalPadding, kSampleVerticalPadding}; }

// This lays the text out for the width asked about, which need not be the width the view has. The
// shared layout stays that way afterwards, so painting and the lookups below call layOut(width())
// before they read it. A text height of 53 gives 53 + 2 * 14 = 81.
int HebrewSampleView::heightForWidth(int width) const {
  layOut(width);
  return static_cast<int>(std::ceil(textHeight_ + 2 * kSampleVerticalPadding));
}

QSize HebrewSampleView::sizeHint() const {
  // Before the first layout there is no width to go by, so 400 stands in; later the width laid out
  // last is used.
  const int width = laidOutWidth_ > 0 ? laidOutWidth_ : 400;
  return {width, heightForWidth(width)};
}

QSize HebrewSampleView::minimumSizeHint() const { return {120, heightForWidth(std::max(width(), 120))}; }

void HebrewSampleView::resizeEvent(QResizeEvent*) { layOut(width()); }

// The character lies between the cursor places before and after it. In right-to-left text the
// second is the one further left, hence the minimum and the absolute value: places 200 and 188
// give a box from 16 + 188 = 204, 12 wide. An offset outside the sentence gives an empty
// rectangle; the end position counts as outside.
QRect HebrewSampleView::characterRect(int offset) const {
  layOut(width());
  if (offset < 0 || offset >= sentence_.size()) return {};
  const QTextLine line = layout_.lineForTextPosition(offset);
  if (!line.isValid()) return {};
  const double a = line.cursorToX(offset);
  const double b = line.cursorToX(offset + 1);
  const QPointF origin = textOrigin();
  const QRectF box(origin.x() + std::min(a, b), origin.y() + line.y(), std::abs(b - a), line.height());
  return box.toAlignedRect();
}

// Gives the character under the point, or -1 for the padding, the spacing between lines and the
// empty part beside a short line. Top and left edges belong to a line, bottom and right edges do
// not.
int HebrewSampleView::offsetAt(QPoint point) const {
  layOut(width());
  const QPointF inText = QPointF(point) - textOrigin();
  for (int i = 0; i < layout_.lineCount(); ++i) {
    const QTextLine line = layout_.lineAt(i);
    if (inText.y() < line.y() || inText.y() >= line.y() + line.height()) continue;
    const QRectF used = line.naturalTextRect();
    if (inText.x() < used.left() || inText.x() >= used.right()) return -1;
    const int offset = line.xToCursor(inText.x(), QTextLine::CursorOnCharacter);
    // Keeps the answer on a character of this line: for a line that starts at 10 with 8 characters
    // it lies from 10 to 17, never on the position after the last.
    return std::clamp(offset, line.textStart(), line.textStart() + std::max(0, line.textLength() - 1));
  }
  return -1;
}

// Gives the line's start and the position after its end. Offsets are clamped first, so -5 finds
// the first line and one past the sentence the last.
std::pair<int, int> HebrewSampleView::lineAround(int offset) const {
  layOut(width());
  const QTextLine line = layout_.lineForTextPosition(std::clamp(offset, 0, static_cast<int>(sentence_.size())));
  if (!line.isValid()) return {0, 0};
  return {line.textStart(), line.textStart() + line.textLength()};
}

void HebrewSampleView::paintEvent(QPaintEvent*) {
  layOut(width());
  const ui::Appearance& look = ui::Appearance::shared();
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setRenderHint(QPainter::TextAntialiasing);
  // Half a pixel inwards puts the middle of the outline, 1 wide, on pixel centres: a line at 0.5
  // covers 0 to 1. On the bare rectangle half of it would fall outside the widget.
  const QRectF card = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  const QPainterPath shape = ui::continuousRoundedRect(card, 10);
  painter.setPen(Qt::NoPen);
  painter.setBrush(look.color(ui::ColorRole::textBackground));
  painter.drawPath(shape);
  painter.setPen(QPen(look.color(ui::ColorRole::primaryText, 0.10), 1));
  painter.setBrush(Qt::NoBrush);
  painter.drawPath(shape);
  painter.setPen(look.color(ui::ColorRole::primaryText));
  layout_.draw(&painter, textOrigin());
}

// --- SetupView ----------------------------------------------------------------------------

SetupView::SetupView(AppModel& model, Preferences& preferences, PictureModelLibrary& pictures, QWidget* parent)
    : QWidget(parent), model_(model), preferences_(preferences), pictures_(pictures) {
  // sizeHint() computes the height for this same width, so the two must use one constant.
  setFixedWidth(fixedWidth);
  auto* column = new QVBoxLayout(this);
  // The title bar is see-through with the content under it: 14 more on top.
  column->setContentsMargins(28, 28 + 14, 28, 28);
  column->setSpacing(20);

  // Header.
  auto* header = new QHBoxLayout;
  header->setSpacing(16);
  auto* icon = new ui::ImageView(ui::applicationIconImage(), 84);
  ui::hideFromAccessibility(icon);
  header->addWidget(icon, 0, Qt::AlignVCenter);
  auto* welcome = new QVBoxLayout;
  welcome->setSpacing(4);
  welcome->addWidget(new ui::Label(QStringLiteral("Welcome to Hovra"), Theme::font(26, QFont::Bold)));
  auto* purpose = new ui::Label(
      QStringLiteral("Point at Hebrew anywhere on your screen and read it in English, Russian or French."),
      Theme::font(14), ui::ColorRole::secondaryText);
  purpose->setWrapping(true);
  welcome->addWidget(purpose);
  header->addLayout(welcome, 1);
  column->addLayout(header);

  // Step 1.
  allow_ = new ui::Button(QStringLiteral("Allow…"));
  // The click only asks. The step turns done, and this button disappears, when the model reports
  // the change and refresh() runs.
  connect(allow_, &QAbstractButton::clicked, this, [this] { model_.requestAccessibility(); });
  accessStep_ = new SetupStep(1, QStringLiteral("Let Hovra read the screen"),
                              QStringLiteral("Allow turns on your desktop's accessibility switch, through which "
                                             "applications hand over their text; applications started before may "
                                             "need a restart. Hovra reads only the text you point at, and nothing "
                                             "leaves this computer."),
                              false, allow_);
  column->addWidget(accessStep_);

  // Step 2 and the language row.
  download_ = new ui::Button(QStringLiteral("Check"));
  connect(download_, &QAbstractButton::clicked, this, [this] { startDownload(); });
  // downloadDetail() can be called this early because it reads the model, the preferences and the
  // stored problem, and no widget.
  downloadStep_ = new SetupStep(2, QStringLiteral("Hebrew translation"), downloadDetail(), false, download_);
  auto* languageLine = new QWidget;
  auto* languageLayout = new QHBoxLayout(languageLine);
  languageLayout->setContentsMargins(0, 0, 0, 0);
  languageLayout->setSpacing(10);
  languageLayout->addWidget(
      new ui::Label(QStringLiteral("Translate into"), ui::text::callout(), ui::ColorRole::secondaryText));
  auto* segments = new QWidget;
  segments->setAccessibleName(QStringLiteral("Translate into"));
  auto* segmentLayout = new QHBoxLayout(segments);
  segmentLayout->setContentsMargins(0, 0, 0, 0);
  segmentLayout->setSpacing(2);
  languages_ = new QButtonGroup(this);
  languages_->setExclusive(true);
  // The buttons join the group in the order of allCases(). refresh() pairs them with the languages
  // by index, so this order has to stay.
  for (const TargetLanguage language : TargetLanguage::allCases()) {
    auto* button = new ui::Button(fromUtf8(language.nativeName()));
    button->setCheckable(true);
    button->setMinimumTitleWidth(62);
    // toggled() follows each change of the check, also when the group unchecks the former button,
    // so the tint goes along. The preference is set from clicked() instead, which setChecked()
    // does not send.
    connect(button, &QAbstractButton::toggled, button, [button](bool on) { button->setTinted(on); });
    connect(button, &QAbstractButton::clicked, this,
            [this, language] { preferences_.setTargetLanguage(language); });
    languages_->addButton(button);
    segmentLayout->addWidget(button);
  }
  languageLayout->addWidget(segments);
  languageLayout->addStretch(1);
  languageRow_ = indented(languageLine, 10);
  auto* second = new QVBoxLayout;
  second->setSpacing(0);
  second->addWidget(downloadStep_);
  second->addWidget(languageRow_);
  column->addLayout(second);

  // Step 3 and the sample to try it on.
  tryStep_ = new SetupStep(3, QStringLiteral("Try it"), tryItInstruction(), false, nullptr);
  sample_ = new HebrewSampleView(QString::fromUtf8(sampleSentence));
  auto* third = new QVBoxLayout;
  third->setSpacing(0);
  third->addWidget(tryStep_);
  third->addWidget(indented(sample_, 12));
  column->addLayout(third);

  // The optional extras.
  picturesSetUp_ = new ui::Button(QStringLiteral("Set Up…"));
  connect(picturesSetUp_, &QAbstractButton::clicked, this,
          [this] { model_.openSettings(SettingsView::Pane::pictures); });
  picturesOn_ = new ui::StatusLabel(QStringLiteral("On"), true);
  column->addWidget(extraRow(ui::Symbol::textViewfinder, 17, QStringLiteral("Hebrew inside photos and scans"),
                             QStringLiteral("Optional. Needs a reading model, downloaded in Settings."),
                             {picturesSetUp_, picturesOn_}));
  login_ = new ui::Switch(QStringLiteral("Open Hovra when I log in"), ui::Switch::Size::small);
  // clicked() comes from the user's action and not from setChecked(), so putting the switch right
  // below does not call this again.
  connect(login_, &QAbstractButton::clicked, this, [this](bool on) {
    model_.setOpensAtLogin(on);
    // What the login item really says now, whatever was asked.
    login_->setChecked(model_.opensAtLogin());
  if (hasTray_) footerNote_->setText(whereHovraLives(hasTray_()));
  });
  column->addWidget(extraRow(ui::Symbol::power, 16, QStringLiteral("Open Hovra when I log in"),
                             QStringLiteral("So it is always ready. You can change this later in Settings."),
                             {login_}));

  // Footer.
  auto* footer = new QHBoxLayout;
  footerNote_ = new ui::Label({}, ui::text::footnote(), ui::ColorRole::secondaryText);
  footerNote_->setWrapping(true);
  footer->addWidget(footerNote_, 1);
  footer->addSpacing(12);
  footer_ = new ui::Button(QStringLiteral("Finish Later"));
  // It wears the default button's look; Return reaches it through keyPressEvent.
  footer_->setDefault(true);
  connect(footer_, &QAbstractButton::clicked, this, [this] { finish(); });
  footer->addWidget(footer_);
  column->addLayout(footer);

  // Live state.
  const auto redraw = [this] { refresh(); };
  connect(&model_, &AppModel::accessibilityGrantedChanged, this, redraw);
  connect(&model_, &AppModel::opensAtLoginChanged, this, redraw);
  // The problem has to go before refresh(), because downloadDetail() puts a stored problem ahead
  // of the ready status.
  connect(&model_, &AppModel::translatorStatusChanged, this, [this] {
    // A pack that arrived by any road leaves no problem behind.
    if (model_.translatorStatus() == TranslatorStatus::ready) setProblem(std::nullopt);
    refresh();
  });
  // A problem belongs to the language it was met with. A request for the former language stays
  // under way, but answered() will no longer show its failure.
  connect(&preferences_, &Preferences::targetLanguageChanged, this, [this] {
    setProblem(std::nullopt);
    refresh();
  });
  // These signals need nothing beyond a redraw. The change of target language is connected apart
  // because it also clears the problem.
  for (const auto changed : {&Preferences::willChange, &Preferences::triggerModeChanged,
                             &Preferences::holdModifiersChanged, &Preferences::readsPicturesChanged,
                             &Preferences::pictureModelIDChanged}) {
    connect(&preferences_, changed, this, redraw);
  }
  connect(&pictures_, &PictureModelLibrary::statesChanged, this, redraw);
  connect(&pictures_, &PictureModelLibrary::screenCaptureAllowedChanged, this, redraw);
  // Set before the first refresh(), which fills the footer note from it. refresh() touches the
  // widgets made above without a null check, so it must come after all of them.
  hasTray_ = &MenuBar::hasTray;
  refresh();
}

SetupView::~SetupView() = default;

QString SetupView::whereHovraLives(bool hasTray) {
  if (hasTray) return QStringLiteral("Hovra lives in the tray: its icon there opens the menu.");
  return QStringLiteral("This desktop shows no tray: to come back to Hovra, start it again and its settings open.");
}

// Replaces the check made by default and shows its answer at once. With an empty function the note
// keeps the text it has.
void SetupView::setTrayCheck(std::function<bool()> hasTray) {
  hasTray_ = std::move(hasTray);
  refresh();
}

// Wrapped labels make the height depend on the width, so the layout is asked for its height at the
// fixed width.
QSize SetupView::sizeHint() const {
  return {fixedWidth, layout() ? layout()->heightForWidth(fixedWidth) : 0};
}

// A status not yet known compares unequal to ready and so counts as not ready. The result only
// chooses the footer button's title; finish() does not ask for it.
bool SetupView::isReady() const {
  return model_.accessibilityGranted() && model_.translatorStatus() == TranslatorStatus::ready;
}

QString SetupView::downloadDetail() const {
  // A problem comes first, whatever the status says, so callers must clear it once it no longer
  // holds. The message goes in as it is: "Timed out." would read "The translation server isn't
  // ready: Timed out. Try again."
  if (downloadProblem_) return QStringLiteral("The translation server isn't ready: ") + *downloadProblem_ + " Try again.";
  const QString server = QString::fromStdString(
      platform::TranslationServerSettings(preferences_.defaults()).addressInUse());
  const QString language = fromUtf8(preferences_.targetLanguage().englishName());
  // Once the step is done there is nothing left to start or check. (The
  // language is not named: just after it changes, the status is still the
  // one of the language before.)
  if (model_.translatorStatus() == TranslatorStatus::ready) {
    return QStringLiteral("Hovra translates with the translation server at ") + server +
           QStringLiteral(", and it is ready.");
  }
  if (model_.translatorStatus() == TranslatorStatus::unsupported) {
    return QStringLiteral("The translation server at ") + server +
           QStringLiteral(" doesn't translate Hebrew into ") + language +
           QStringLiteral(". Start it with the Hebrew and ") + language + QStringLiteral(" language models.");
  }
  // What is left is a needed download or a status not known yet; both get the general instruction.
  return QStringLiteral("Hovra translates with the translation server at ") + server +
         QStringLiteral(". Start a local translation server there with Hebrew and ") + language +
         QStringLiteral(", then choose Check.");
}

QString SetupView::tryItInstruction() const {
  if (preferences_.triggerMode() == Preferences::TriggerMode::hover) {
    return QStringLiteral("Rest the pointer on this sentence.");
  }
  return QStringLiteral("Hold ") + QString::fromStdString(Preferences::modifierNames(preferences_.holdModifiers())) +
         " and rest the pointer on this sentence.";
}

// Asks about the chosen language and not about requests in general: while Russian is being
// checked, a switch to French frees the button for a request of its own.
bool SetupView::isDownloading() const {
  const TargetLanguage chosen = preferences_.targetLanguage();
  return std::ranges::any_of(underWay_, [chosen](const Request& r) { return r.target == chosen; });
}

void SetupView::startDownload() {
  setProblem(std::nullopt);
  // One request per language at a time: a second click while one is under way only clears the old
  // problem and redraws.
  if (isDownloading()) {
    refresh();
    return;
  }
  const std::uint64_t generation = ++lastGeneration_;
  const TargetLanguage target = preferences_.targetLanguage();
  // Recorded before prepare() is called, so that an answer finds its entry however soon it comes,
  // and the refresh() after it can disable the button.
  underWay_.push_back({generation, target});
  refresh();
  model_.translationService().prepare(
      HebrewTranslator::hebrew(), std::string(target.localeLanguage()), model_.mainThread(),
      [self = QPointer<SetupView>(this), generation, target](platform::PrepareResult result) {
        if (self) self->answered(generation, target, result);
      });
}

void SetupView::answered(std::uint64_t generation, TargetLanguage target, const platform::PrepareResult& result) {
  // The entry goes first, whatever the outcome; otherwise the refresh() at the end would still
  // find the request and leave the button disabled.
  std::erase_if(underWay_, [generation](const Request& r) { return r.generation == generation; });
  // Only the answer the user waits for speaks: the latest request's, while
  // its language is still the chosen one.
  const bool awaited = generation == lastGeneration_ && target == preferences_.targetLanguage();
  if (result) {
    if (awaited) setProblem(std::nullopt);
    // A pack came in, whoever asked: the next translation needs a session
    // that sees it, and the status shown must follow.
    model_.translator().resetSession(model_.mainThread(), [model = QPointer<AppModel>(&model_)] {
      if (model) model->refreshTranslatorStatus();
    });
  } else if (awaited) {
    setProblem(QString::fromStdString(result.error().message()));
  }
  refresh();
}

// Stores the problem without showing it; the text changes with the next refresh(), which the
// callers run themselves.
void SetupView::setProblem(std::optional<QString> problem) { downloadProblem_ = std::move(problem); }

void SetupView::finish() {
  // Setup counts as completed under either title of the button, also with steps still open. The
  // flag is set before the window closes, so code that reacts to the closing already finds it.
  preferences_.setHasCompletedSetup(true);
  if (QWidget* window = model_.setupWindow()) window->close();
}

std::vector<QAbstractButton*> SetupView::languageButtons() const {
  const auto buttons = languages_->buttons();
  return {buttons.begin(), buttons.end()};
}

void SetupView::keyPressEvent(QKeyEvent* event) {
  // Enter on the number pad carries the keypad modifier, so that one is masked out. Return with
  // Shift, Control or another modifier goes on to the base class.
  const bool plain = (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
  if (plain && (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)) {
    footer_->click();
    return;
  }
  QWidget::keyPressEvent(event);
}

// Safe to repeat: it takes no arguments, keeps nothing of its own and writes the present state
// into the widgets, so signals may call it in any order.
void SetupView::refresh() {
  const bool granted = model_.accessibilityGranted();
  accessStep_->setDone(granted);
  allow_->setVisible(!granted);

  const std::optional<TranslatorStatus> status = model_.translatorStatus();
  downloadStep_->setDone(status == TranslatorStatus::ready);
  downloadStep_->setDetail(downloadDetail());
  // The button shows for this one status. It stays hidden when the translator is ready, when the
  // language is unsupported and while the status is unknown.
  download_->setVisible(status == TranslatorStatus::needsDownload);
  // No system sheet shows the download here: the disabled button is the sign of work.
  download_->setEnabled(!isDownloading());

  const TargetLanguage chosen = preferences_.targetLanguage();
  const auto buttons = languageButtons();
  const auto all = TargetLanguage::allCases();
  for (std::size_t i = 0; i < buttons.size() && i < all.size(); ++i) {
    // With signals blocked the toggled() handler does not run, so the tint is set by hand below.
    // It follows the comparison and not the button's check: an exclusive group does not let its
    // checked button be unchecked directly, so the former one keeps its check until the chosen one
    // takes over.
    const QSignalBlocker quiet(buttons[i]);
    buttons[i]->setChecked(all[i] == chosen);
    static_cast<ui::Button*>(buttons[i])->setTinted(all[i] == chosen);
  }

  tryStep_->setDetail(tryItInstruction());

  const bool picturesOn = pictures_.activeModel().has_value();
  picturesSetUp_->setVisible(!picturesOn);
  picturesOn_->setVisible(picturesOn);

  login_->setChecked(model_.opensAtLogin());
  if (hasTray_) footerNote_->setText(whereHovraLives(hasTray_()));
  footer_->setTitle(isReady() ? QStringLiteral("Done") : QStringLiteral("Finish Later"));
  // Texts and visible controls may have changed the height; this tells the parent's layout to ask
  // sizeHint() again.
  updateGeometry();
}
