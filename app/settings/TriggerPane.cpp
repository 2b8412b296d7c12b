/*
 * Builds the settings page that chooses between resting the pointer and holding keys, and sets the
 * delay, the held keys and the global shortcut. Data runs in a loop: a control writes to the
 * preferences, and their change signals bring the pane's slots back to update what is shown. Delay
 * sliders and key caps exist only for the current mode, so a mode change rebuilds that section and
 * replaces the pointers to them. Programmatic updates of a slider are silent, which keeps the loop
 * from feeding itself. The shortcut section follows the model's status instead.
 */
#include "app/settings/TriggerPane.h"

#include <QApplication>
#include <QButtonGroup>
#include <QHBoxLayout>
#include <QPainter>
#include <QRadioButton>
#include <QSlider>
#include <QVBoxLayout>

#include <array>
#include <cmath>

#include "app/AppModel.h"
#include "app/Preferences.h"
#include "app/settings/ShortcutRecorder.h"
#include "app/ui/Form.h"
#include "app/ui/PlateLook.h"
#include "app/ui/Shapes.h"
#include "app/ui/Text.h"
#include "core/fonts/QtColor.h"
#include "platform/KeyModifiers.h"

namespace {

namespace modifiers = platform::modifiers;

// The array order is the order of the caps on screen. It has static storage, so the span from
// heldKeys() stays valid for the whole run.
constexpr auto kHeldKeys = std::to_array<TriggerPane::HeldKey>({
    {"Ctrl", "control", modifiers::control},
    {"Alt", "alt", modifiers::option},
    {"Shift", "shift", modifiers::shift},
    {"Super", "super", modifiers::command},
    {"Fn", "function", modifiers::function},
});

const QString kDelayTitle = QStringLiteral("Wait before translating");
// In seconds; the slider works in milliseconds, so the hover range becomes 300 to 2000 and the
// hold range 100 to 1000.
constexpr DelaySlider::Range kHoverRange{0.3, 2.0};
constexpr DelaySlider::Range kHoldRange{0.1, 1.0};

const QString kHoverFooter = QStringLiteral(
    "Hovra translates when the pointer rests on Hebrew, and stays quiet while you drag or hold a key. "
    "Move away to dismiss.");
const QString kShortcutFooter = QStringLiteral("Works any time, whichever option is chosen above.");
const QString kShortcutWarning = QStringLiteral(
    "The desktop wouldn't register that shortcut. Another app may be using it; try a different one.");

// Rounds to the nearest whole number: a fraction such as 0.3 has no exact double, and a plain cast
// could land one millisecond low.
int milliseconds(double seconds) { return static_cast<int>(std::lround(seconds * 1000)); }

// The cap's face, and the room below it for the pressed look and the shadow.
constexpr QSizeF kCapSize{58, 46};
constexpr double kCapRadius = 8;
constexpr int kCapRoomBelow = 3;

}  // namespace

// --- DelaySlider -------------------------------------------------------------

DelaySlider::DelaySlider(const QString& title, Range range, ui::Formats formats, QWidget* parent)
    : QWidget(parent),
      formats_(std::move(formats)),
      slider_(new QSlider(Qt::Horizontal)),
      title_(nullptr),
      value_(new ui::Label(QString(), ui::text::body(), ui::ColorRole::secondaryText)) {
  // Setting the range can itself move the slider, from 0 up to the lower bound. That happens
  // before valueChanged is connected, so it is not reported as a move.
  slider_->setRange(milliseconds(range.lower), milliseconds(range.upper));
  slider_->setSingleStep(10);
  slider_->setPageStep(100);
  slider_->setFixedWidth(200);
  slider_->setAccessibleName(title);
  // A fixed width keeps the slider in place while the digits beside it change.
  value_->setFixedWidth(40);
  value_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);

  auto* stack = new QWidget;
  auto* stackLayout = new QHBoxLayout(stack);
  stackLayout->setContentsMargins(0, 0, 0, 0);
  stackLayout->setSpacing(10);
  stackLayout->addWidget(slider_, 0, Qt::AlignVCenter);
  stackLayout->addWidget(value_, 0, Qt::AlignVCenter);

  auto* row = new ui::Row(title, {}, stack);
  // The label belongs to the row, which is why title_ starts as null and is filled in only here.
  title_ = row->titleLabel();
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(row);

  // Only the user's moves are reported: setSeconds blocks the signal.
  connect(slider_, &QSlider::valueChanged, this, [this](int value) {
    // The slider's 450 becomes 0.45. The field is set first because valueText() reads it, and
    // because a receiver of moved() may call setSeconds() before the emit returns.
    seconds_ = value / 1000.0;
    value_->setText(valueText());
    emit moved(seconds_);
  });
  setSeconds(range.lower);
}

// The field and the text keep the exact value while QSlider clamps its own: with the hover range,
// 2.5 leaves the handle at 2000 but the text is still made from 2.5. The blocker also silences the
// lambda that normally updates the text, so the text is set by hand afterwards.
void DelaySlider::setSeconds(double seconds) {
  seconds_ = seconds;
  {
    const QSignalBlocker quiet(slider_);
    slider_->setValue(milliseconds(seconds));
  }
  value_->setText(valueText());
}

QString DelaySlider::title() const { return title_->text(); }

QString DelaySlider::valueText() const { return QString::fromStdString(formats_.seconds(seconds_)); }

// --- Keycap ------------------------------------------------------------------

Keycap::Keycap(const QString& symbol, const QString& name, std::uint64_t flag, Selection selection, QWidget* parent)
    : QAbstractButton(parent), symbol_(symbol), name_(name), flag_(flag), selection_(std::move(selection)) {
  // First: naming the cap may already ask Qt for its interface.
  announceAccessibleControl(this);
  setAccessibleName(name);
  // Tab reaches the cap, but a mouse click leaves the focus where it was.
  setFocusPolicy(Qt::TabFocus);
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  connect(this, &QAbstractButton::clicked, this, &Keycap::toggleFlag);
  connect(&ui::Appearance::shared(), &ui::Appearance::changed, this, qOverload<>(&QWidget::update));
}

// The cap stores no state of its own; it asks the selection each time, so it cannot disagree with
// the stored set.
bool Keycap::isOn() const { return (selection_.get() & flag_) != 0; }

// With control and option held, pressing option writes control alone. With only control held,
// pressing control leaves rest at 0 and nothing is written. The other caps and the footer catch up
// through the pane's holdModifiersChanged slot, not from here.
void Keycap::toggleFlag() {
  const std::uint64_t held = selection_.get();
  if ((held & flag_) == 0) {
    selection_.set(held | flag_);
    return;
  }
  // Hold-key mode with nothing to hold could never look up.
  const std::uint64_t rest = held & ~flag_;
  if (rest != 0) selection_.set(rest);
}

void Keycap::refresh() { update(); }

QSize Keycap::sizeHint() const {
  // The face is 58 by 46 and the room below adds 3, giving 58 by 49. The pressed face, shifted
  // down by 1, still fits.
  return QSize(static_cast<int>(kCapSize.width()), static_cast<int>(kCapSize.height()) + kCapRoomBelow);
}

QString Keycap::accessibleValue() const { return isOn() ? QStringLiteral("held") : QStringLiteral("not held"); }

void Keycap::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setRenderHint(QPainter::TextAntialiasing);
  if (!isEnabled()) painter.setOpacity(0.45);

  const ui::Appearance& look = ui::Appearance::shared();
  const bool on = isOn();
  // Pressed in while held.
  const QRectF cap(QPointF(0, on ? 1 : 0), kCapSize);
  const QPainterPath shape = ui::continuousRoundedRect(cap, kCapRadius);

  if (on) {
    castShadow(painter, shape, QColor::fromRgbF(0, 0, 0, 0.10f), 0.5, QPointF(0, 0.5));
  } else {
    castShadow(painter, shape, QColor::fromRgbF(0, 0, 0, 0.22f), 1, QPointF(0, 1.5));
  }
  if (on) {
    ui::paintPlateLook(painter, cap, ui::PlateLook{kCapRadius, 0, 0});
  } else {
    painter.fillPath(shape, look.color(ui::ColorRole::controlBackground));
    strokeInside(painter, cap, kCapRadius, 1, look.color(ui::ColorRole::primaryText, 0.14));
  }

  const QColor ink = on ? toQColor(Theme::paper) : look.color(ui::ColorRole::primaryText);
  // A single-character symbol gets the larger size; the labels in kHeldKeys all have two or more
  // characters and so use 13.
  const QFont symbolFont = ui::text::system(symbol_.size() < 2 ? 17 : 13, QFont::Medium);
  const QFont nameFont = ui::text::system(9);
  const QFontMetricsF symbolMetrics(symbolFont);
  const QFontMetricsF nameMetrics(nameFont);
  const double spacing = 2;
  // Symbol and name are centred as one block. With line heights of 16 and 11 the block is 29 high
  // and starts 8.5 below the cap's top. Measuring from cap.top() makes the text sink together with
  // a pressed cap.
  const double stack = symbolMetrics.height() + spacing + nameMetrics.height();
  const double top = cap.top() + (cap.height() - stack) / 2;
  painter.setPen(ink);
  painter.setFont(symbolFont);
  painter.drawText(QRectF(cap.left(), top, cap.width(), symbolMetrics.height()), Qt::AlignCenter, symbol_);
  painter.setFont(nameFont);
  painter.setPen(withOpacity(ink, ink.alphaF() * 0.8));
  painter.drawText(QRectF(cap.left(), top + symbolMetrics.height() + spacing, cap.width(), nameMetrics.height()),
                   Qt::AlignCenter, name_);

  // Qt sets this window attribute when the keyboard moved the focus, so the ring does not appear
  // for focus gained in other ways. Its radius grows by the same 1 as its rectangle, which keeps
  // the corners parallel to the cap's.
  if (hasFocus() && window()->testAttribute(Qt::WA_KeyboardFocusChange)) {
    strokeInside(painter, cap.adjusted(-1, -1, 1, 1), kCapRadius + 1, 2, look.color(ui::ColorRole::accent, 0.55));
  }
}

// --- TriggerPane -------------------------------------------------------------

std::span<const TriggerPane::HeldKey> TriggerPane::heldKeys() { return kHeldKeys; }

TriggerPane::TriggerPane(AppModel& model, Preferences& preferences, ui::Formats formats, QWidget* parent)
    : QWidget(parent),
      model_(model),
      preferences_(preferences),
      formats_(std::move(formats)),
      form_(new ui::Form),
      holdKeyOption_(new QRadioButton(QStringLiteral("I hold a key and point"))),
      hoverOption_(new QRadioButton(QStringLiteral("I just point"))),
      modeSection_(nullptr),
      shortcutSection_(nullptr),
      recorder_(new ShortcutRecorder(preferences, model)) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(form_);
  form_->setExtraTopMargin(20);

  // Section 1: the mode, as a pair of radio buttons.
  auto* options = new QWidget;
  auto* optionsLayout = new QVBoxLayout(options);
  optionsLayout->setContentsMargins(0, 0, 0, 0);
  optionsLayout->setSpacing(6);
  auto* group = new QButtonGroup(options);
  for (QRadioButton* option : {holdKeyOption_, hoverOption_}) {
    option->setFont(ui::text::body());
    group->addButton(option);
    optionsLayout->addWidget(option);
  }
  // The stock radio button draws its rim a shade darker than the window,
  // which vanishes on a dark card: in the dark look it takes its rim from
  // the secondary text colour instead.
  const auto outlineOptions = [this] {
    for (QRadioButton* option : {holdKeyOption_, hoverOption_}) {
      // Starts from the application's palette each time, not the button's current one, so the dark
      // rim colour disappears when the look turns light again.
      QPalette palette = QApplication::palette(option);
      if (ui::Appearance::shared().mode() == ui::Appearance::Mode::dark) {
        palette.setColor(QPalette::Window, ui::Appearance::shared().color(ui::ColorRole::secondaryText));
      }
      option->setPalette(palette);
    }
  };
  outlineOptions();
  connect(&ui::Appearance::shared(), &ui::Appearance::changed, this, outlineOptions);
  const QString modeTitle = QStringLiteral("Show a translation when");
  options->setAccessibleName(modeTitle);
  form_->addSection()->add(new ui::Row(modeTitle, {}, options));
  // Clicks are the user's; setChecked from the preferences writes nothing.
  connect(holdKeyOption_, &QRadioButton::clicked, this,
          [this] { preferences_.setTriggerMode(Preferences::TriggerMode::holdKey); });
  connect(hoverOption_, &QRadioButton::clicked, this,
          [this] { preferences_.setTriggerMode(Preferences::TriggerMode::hover); });

  // Section 2: the delay of the mode, with the keys to hold.
  modeSection_ = form_->addSection();

  // Section 3: the shortcut.
  shortcutSection_ = form_->addSection(QStringLiteral("Keyboard shortcut"));
  shortcutSection_->add(new ui::Row(QStringLiteral("Translate under the pointer"), {}, recorder_));

  connect(&preferences_, &Preferences::triggerModeChanged, this, &TriggerPane::showMode);
  // One slider serves both modes, so a delay is shown only if it belongs to the current mode;
  // otherwise a changed hover delay would appear as the hold delay. The user's own move may come
  // back through here too, and ends there because setSeconds() emits nothing.
  connect(&preferences_, &Preferences::hoverDelayChanged, this, [this] {
    if (delay_ && preferences_.triggerMode() == Preferences::TriggerMode::hover) {
      delay_->setSeconds(preferences_.hoverDelay());
    }
  });
  connect(&preferences_, &Preferences::holdDelayChanged, this, [this] {
    if (delay_ && preferences_.triggerMode() == Preferences::TriggerMode::holdKey) {
      delay_->setSeconds(preferences_.holdDelay());
    }
  });
  connect(&preferences_, &Preferences::holdModifiersChanged, this, [this] {
    for (Keycap* cap : keycaps_) cap->refresh();
    refreshModeFooter();
  });
  connect(&model_, &AppModel::shortcutUnavailableChanged, this, &TriggerPane::refreshShortcutFooter);

  // Both calls need the sections created above; they fill in the first rows and footers, since no
  // change signal has arrived yet.
  showMode();
  refreshShortcutFooter();
}

// Deleting a child widget also removes it from its parent, so the base class does not delete the
// recorder a second time.
TriggerPane::~TriggerPane() {
  // A recording still under way ends with the recorder, and the model then
  // publishes the shortcut's status, which this pane shows: the recorder
  // goes while the pane can still take that notice.
  delete recorder_;
}

bool TriggerPane::showsShortcutWarning() const { return model_.shortcutUnavailable(); }

void TriggerPane::showMode() {
  const bool hover = preferences_.triggerMode() == Preferences::TriggerMode::hover;
  // In an exclusive group Qt ignores setChecked(false) on the checked button, and checking one
  // unchecks the other. So when leaving hover mode it is the second call that clears the first
  // button.
  hoverOption_->setChecked(hover);
  holdKeyOption_->setChecked(!hover);

  // keycaps_ and delay_ point at widgets in the rows being cleared, so they are reset along with
  // them; the preference slots use both.
  modeSection_->clearRows();
  keycaps_.clear();
  delay_ = nullptr;
  if (!hover) {
    auto* caps = new QWidget;
    auto* capsLayout = new QHBoxLayout(caps);
    capsLayout->setContentsMargins(0, 0, 0, 0);
    capsLayout->setSpacing(8);
    // Each cap gets its own copy of these functions. They capture the pane, which holds the caps
    // in its own section.
    const Keycap::Selection selection{
        [this] { return preferences_.holdModifiers(); },
        [this](std::uint64_t flags) { preferences_.setHoldModifiers(flags); },
    };
    for (const HeldKey& key : kHeldKeys) {
      auto* cap = new Keycap(QString::fromUtf8(key.symbol), QString::fromUtf8(key.name), key.flag, selection);
      capsLayout->addWidget(cap, 0, Qt::AlignVCenter);
      keycaps_.push_back(cap);
    }
    modeSection_->add(new ui::Row(QStringLiteral("Keys to hold"), {}, caps));
  }
  delay_ = new DelaySlider(kDelayTitle, hover ? kHoverRange : kHoldRange, formats_);
  delay_->setSeconds(hover ? preferences_.hoverDelay() : preferences_.holdDelay());
  // The mode is captured by value, so this slider keeps writing the delay it was built for,
  // whatever the mode is by then.
  connect(delay_, &DelaySlider::moved, this, [this, hover](double seconds) {
    if (hover) {
      preferences_.setHoverDelay(seconds);
    } else {
      preferences_.setHoldDelay(seconds);
    }
  });
  modeSection_->add(delay_);
  refreshModeFooter();
}

void TriggerPane::refreshModeFooter() {
  // X11 reports no function key among the modifiers, so a hold that needs fn
  // never starts: its cap can only let go of a stored fn, never add one.
  for (Keycap* cap : keycaps_) {
    // With control and fn stored, the fn cap is enabled; pressing it leaves control, and the
    // refresh that follows disables it. If fn is the only key stored, toggleFlag() keeps it until
    // another key is added. In hover mode there are no caps and the loop does nothing.
    if (cap->flag() == modifiers::function) cap->setEnabled(cap->isOn());
  }
  if (preferences_.triggerMode() == Preferences::TriggerMode::hover) {
    modeSection_->setFooter(kHoverFooter);
    return;
  }
  modeSection_->setFooter(QStringLiteral("Hold ") +
                          QString::fromStdString(Preferences::modifierNames(preferences_.holdModifiers())) +
                          QStringLiteral(" and rest the pointer on Hebrew. Let go to dismiss."));
}

void TriggerPane::refreshShortcutFooter() {
  const bool warning = model_.shortcutUnavailable();
  shortcutSection_->setFooter(warning ? kShortcutWarning : kShortcutFooter);
  // The colour is set in both cases, so the red goes away once the shortcut is available again.
  shortcutSection_->footerLabel()->setColorRole(warning ? ui::ColorRole::red : ui::ColorRole::secondaryText);
}
