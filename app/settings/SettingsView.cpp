/*
 * Lays out the settings window as a sidebar of rows and a column that holds one pane at a time. A
 * row's click goes to selectPane, which updates the selection of the rows and has showPane delete
 * the old pane and build the new one, so a pane's widgets do not survive a switch. The rows paint
 * themselves and report their name, selection and press action to assistive technologies through
 * an interface of their own.
 */
#include "app/settings/SettingsView.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

#include <array>

#include "app/settings/AboutPane.h"
#include "app/settings/AppearancePane.h"
#include "app/settings/GeneralPane.h"
#include "app/settings/TriggerPane.h"
#include "app/ui/AppIcon.h"
#include "app/ui/Appearance.h"
#include "app/ui/PlateLook.h"
#include "app/ui/Text.h"
#include "core/Theme.h"
#include "core/fonts/QtColor.h"

namespace {

// This order is the order of the sidebar, and selectPane relies on rows_ following it index by
// index. A pane left out here would get no row, and paneFromRawValue would not find it.
constexpr std::array<SettingsView::Pane, 5> kPanes{SettingsView::Pane::trigger, SettingsView::Pane::appearance,
                                                   SettingsView::Pane::pictures, SettingsView::Pane::general,
                                                   SettingsView::Pane::about};

// The sidebar row's measures.
constexpr int kRowSidePadding = 10;
constexpr int kRowTopPadding = 7;
constexpr int kRowFontSize = 13;
constexpr int kSymbolGap = 7;
constexpr int kIconSide = 72;

QFont rowFont(bool selected) { return ui::text::system(kRowFontSize, selected ? QFont::DemiBold : QFont::Normal); }

// What assistive technologies hear of a sidebar row: a button named by its
// pane that is selected while the pane shows.
class SidebarRowAccessible final : public QAccessibleWidget {
 public:
  explicit SidebarRowAccessible(SidebarRow* row) : QAccessibleWidget(row, QAccessible::Button) {}

  QAccessible::State state() const override {
    QAccessible::State state = QAccessibleWidget::state();
    state.selectable = true;
    state.selected = row()->isSelected();
    return state;
  }
  QString text(QAccessible::Text kind) const override {
    if (kind == QAccessible::Name) return row()->title();
    return QAccessibleWidget::text(kind);
  }
  QStringList actionNames() const override { return {pressAction()}; }
  void doAction(const QString& name) override {
    // Going through click() emits the ordinary clicked signal, so a press from an assistive
    // technology selects the pane just as the mouse does.
    if (name == pressAction()) row()->click();
  }

 private:
  // The cast holds because the constructor accepts nothing but a SidebarRow.
  SidebarRow* row() const { return static_cast<SidebarRow*>(widget()); }
};

QAccessibleInterface* sidebarRows(const QString& className, QObject* object) {
  // The text has to match the name in the class's meta-object, so renaming the class or moving it
  // into a namespace means changing it here too. Null leaves other classes to Qt's other
  // factories.
  if (className != QLatin1String("SidebarRow")) return nullptr;
  auto* row = qobject_cast<SidebarRow*>(object);
  return row != nullptr ? new SidebarRowAccessible(row) : nullptr;
}

// The sidebar's background: a flat tint a shade off the window's (the
// desktop offers no translucent material to stand behind it).
class Sidebar final : public QWidget {
 public:
  Sidebar() {
    setFixedWidth(SettingsView::kSidebarWidth);
    // update has several overloads, and qOverload<>() picks the one without arguments, which
    // repaints the whole widget.
    connect(&ui::Appearance::shared(), &ui::Appearance::changed, this, qOverload<>(&QWidget::update));
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    const ui::Appearance& look = ui::Appearance::shared();
    painter.fillRect(rect(), look.color(ui::ColorRole::windowBackground));
    // The tint is the text colour at 4.5 percent, so it follows the appearance without a colour of
    // its own. It is translucent and needs the window background painted beneath it first.
    painter.fillRect(rect(), look.color(ui::ColorRole::primaryText, 0.045));
  }
};

// The standard divider between the sidebar and the pane: one point of the
// separator colour.
class Divider final : public QWidget {
 public:
  Divider() {
    setFixedWidth(1);
    connect(&ui::Appearance::shared(), &ui::Appearance::changed, this, qOverload<>(&QWidget::update));
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.fillRect(rect(), ui::Appearance::shared().color(ui::ColorRole::separator));
  }
};

}  // namespace

// --- SidebarRow ----------------------------------------------------------------

SidebarRow::SidebarRow(const QString& title, ui::Symbol symbol, QWidget* parent)
    : QAbstractButton(parent), symbol_(symbol) {
  // The static makes the first row install the factory; later rows skip it.
  static const bool installed = [] {
    QAccessible::installFactory(sidebarRows);
    return true;
  }();
  (void)installed;
  setText(title);
  setFont(rowFont(false));
  // Rows can be reached with the Tab key but do not take the focus when clicked, so a mouse click
  // does not bring up the focus ring.
  setFocusPolicy(Qt::TabFocus);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  connect(&ui::Appearance::shared(), &ui::Appearance::changed, this, qOverload<>(&QWidget::update));
}

void SidebarRow::setSelected(bool selected) {
  // Without this return, setting the same value again would announce a change that did not happen.
  if (selected == selected_) return;
  selected_ = selected;
  setFont(rowFont(selected));
  update();
  QAccessible::State changed;
  // In this event a set bit names what changed, not its new value, so it is true when a row is
  // deselected too. Listeners read the value from state(), which is why selected_ is updated
  // before the event is sent.
  changed.selected = true;
  QAccessibleStateChangeEvent event(this, changed);
  QAccessible::updateAccessibility(&event);
}

QSize SidebarRow::sizeHint() const {
  // Measured in the semibold face, so selecting a row never changes its size.
  const QFontMetrics metrics(rowFont(true));
  // With a line height of 16 and a title 50 wide, this gives 10 + 16 + 7 + 50 + 10 = 93 by 7 + 16
  // + 7 = 30.
  return {kRowSidePadding + metrics.height() + kSymbolGap + metrics.horizontalAdvance(title()) + kRowSidePadding,
          kRowTopPadding + metrics.height() + kRowTopPadding};
}

QSize SidebarRow::minimumSizeHint() const { return sizeHint(); }

void SidebarRow::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QColor ink =
      selected_ ? toQColor(Theme::paper) : ui::Appearance::shared().color(ui::ColorRole::primaryText);
  // The plate goes down first, since the symbol and the title are drawn on top of it.
  if (selected_) ui::paintPlateLook(painter, QRectF(rect()), ui::PlateLook{});
  const QFontMetricsF metrics(font());
  const double side = metrics.height() * 0.9;
  const QRectF symbolBox(kRowSidePadding, (height() - side) / 2, side, side);
  ui::paintSymbol(painter, symbol_, symbolBox, ink);
  painter.setPen(ink);
  painter.setFont(font());
  // The text starts after a full line height, as in sizeHint, though the symbol is only 0.9 of
  // that: with a height of 16 the symbol ends at 24.4 and the text begins at 33.
  const double textLeft = kRowSidePadding + metrics.height() + kSymbolGap;
  painter.drawText(QRectF(textLeft, 0, width() - textLeft - kRowSidePadding, height()),
                   Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine, title());
  if (hasFocus()) {
    painter.setPen(QPen(ui::Appearance::shared().color(ui::ColorRole::accent), 2));
    painter.setBrush(Qt::NoBrush);
    // The pen is 2 wide and straddles its path, so an inset of 1 keeps the whole ring inside the
    // widget, where it is not clipped.
    painter.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 7, 7);
  }
}

// --- SettingsView --------------------------------------------------------------

std::span<const SettingsView::Pane> SettingsView::allPanes() { return kPanes; }

std::string_view SettingsView::rawValue(Pane pane) {
  switch (pane) {
    case Pane::trigger: return "Trigger";
    case Pane::appearance: return "Appearance";
    case Pane::pictures: return "Pictures";
    case Pane::general: return "General";
    case Pane::about: return "About";
  }
  // Reached only for a value outside the enumerators. Having no default case lets the compiler
  // warn when a new pane is not handled above.
  return "Trigger";
}

std::optional<SettingsView::Pane> SettingsView::paneFromRawValue(std::string_view raw) {
  for (const Pane pane : kPanes) {
    // The match is exact and case-sensitive: "About" finds its pane, while "about" gives nullopt.
    if (rawValue(pane) == raw) return pane;
  }
  return std::nullopt;
}

ui::Symbol SettingsView::symbol(Pane pane) {
  switch (pane) {
    case Pane::trigger: return ui::Symbol::cursorArrowRays;
    case Pane::appearance: return ui::Symbol::paintPalette;
    case Pane::pictures: return ui::Symbol::textViewfinder;
    case Pane::general: return ui::Symbol::gearShape;
    case Pane::about: return ui::Symbol::infoCircle;
  }
  return ui::Symbol::gearShape;
}

std::unique_ptr<QWidget> SettingsView::paneContent(Pane pane) {
  // One line per pane. A pane that gives no widget shows an empty column.
  switch (pane) {
    case Pane::trigger: return std::make_unique<TriggerPane>(model_, preferences_);
    case Pane::appearance: return std::make_unique<AppearancePane>(preferences_);
    // An empty maker is not called, as that would throw; it counts as a pane without a widget.
    case Pane::pictures: return picturesPane_ ? picturesPane_() : nullptr;
    case Pane::general: return std::make_unique<GeneralPane>(model_, preferences_);
    case Pane::about: return std::unique_ptr<QWidget>(AboutPane::make(model_));
  }
  return nullptr;
}

SettingsView::SettingsView(AppModel& model, Preferences& preferences, Pane pane, PaneMaker picturesPane,
                           QWidget* parent)
    : QWidget(parent), model_(model), preferences_(preferences), picturesPane_(std::move(picturesPane)), pane_(pane) {
  setFixedSize(kWidth, kHeight);
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);

  auto* sidebar = new Sidebar;
  auto* sidebarLayout = new QVBoxLayout(sidebar);
  sidebarLayout->setContentsMargins(10, 44, 10, 14);
  sidebarLayout->setSpacing(4);
  for (const Pane each : kPanes) {
    const std::string_view name = rawValue(each);
    auto* row = new SidebarRow(QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size())), symbol(each));
    row->setSelected(each == pane_);
    // The pane is captured by value, since the loop variable is gone by the time a click arrives.
    connect(row, &SidebarRow::clicked, this, [this, each] { selectPane(each); });
    sidebarLayout->addWidget(row);
    rows_.push_back(row);
  }
  // No minimum: the rows and the icon share the fixed height, nothing scrolls.
  sidebarLayout->addStretch(1);
  auto* icon = new ui::ImageView(ui::applicationIconImage(), kIconSide);
  sidebarLayout->addWidget(icon, 0, Qt::AlignHCenter);
  layout->addWidget(sidebar);

  layout->addWidget(new Divider);

  auto* column = new QWidget;
  column->setFixedWidth(kPaneWidth);
  column_ = new QVBoxLayout(column);
  column_->setContentsMargins(0, 0, 0, 0);
  column_->setSpacing(0);
  layout->addWidget(column);

  // Called directly, because selectPane would return at once: pane_ already holds the requested
  // pane.
  showPane();
}

void SettingsView::selectPane(Pane pane) {
  // Clicking the row of the current pane leaves its widgets as they are instead of rebuilding
  // them.
  if (pane == pane_) return;
  pane_ = pane;
  for (std::size_t i = 0; i < rows_.size(); ++i) rows_[i]->setSelected(kPanes[i] == pane_);
  showPane();
}

void SettingsView::showPane() {
  // The old pane goes at once: a row's click is what brought us here, and
  // no row lives inside a pane.
  delete paneWidget_;
  // Cleared before the new content is made, so that a pane without a widget leaves null behind and
  // the next delete does nothing.
  paneWidget_ = nullptr;
  std::unique_ptr<QWidget> content = paneContent(pane_);
  if (!content) return;
  // Adding the widget to the layout gives it to the column as its parent, so the unique_ptr has to
  // let go. The plain pointer is kept only to delete the pane at the next switch, which also takes
  // it out of the layout.
  paneWidget_ = content.release();
  column_->addWidget(paneWidget_);
}
