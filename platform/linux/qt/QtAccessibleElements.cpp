/*
 * Answers accessibility reads about our own application's widgets and windows from Qt's accessible
 * interfaces. Searches by point or by window hand out elements that hold a Qt id; later reads turn
 * the id back into an interface through interfaceOf(), which also checks the thread and that the
 * object still exists. Text reads go one step further, through textOf(). Points and boxes count
 * from the primary screen's top left corner, and text offsets count UTF-16 units, as QString does.
 * A null element inside a success means that nothing is there, which callers must tell apart from
 * an error.
 */
#include "platform/linux/qt/QtAccessibleElements.h"

#include <QAccessible>
#include <QGuiApplication>
#include <QScreen>
#include <QThread>
#include <QWidget>
#include <QWindow>

#include <algorithm>
#include <utility>


namespace platform::linux_qt {
namespace {

// An interface of ours, held by Qt's id: the object behind it may go while
// the reader still holds the element.
struct QtElement final : public AccessibilityElement {
  explicit QtElement(QAccessible::Id id) : id(id) {}
  QAccessible::Id id;
};

// The deepest search stops here even when a widget keeps answering with a child.
constexpr int deepestSteps = 64;

// False as well while no application object exists, so reads then fail with wrongThread instead of
// reaching into Qt.
bool onMainThread() { return qApp && QThread::currentThread() == qApp->thread(); }

// The offset between Qt's desktop coordinates and ours. With the primary screen at (1920, 0), our
// point (10, 20) is Qt's (1930, 20), and fromQt() takes the same corner off again. Without a
// screen the two systems coincide.
QPointF mainCorner() {
  const QScreen* screen = QGuiApplication::primaryScreen();
  return screen ? QPointF(screen->geometry().topLeft()) : QPointF();
}

QPoint toQt(Point topLeft) {
  const QPointF corner = mainCorner();
  return QPointF(topLeft.x + corner.x(), topLeft.y + corner.y()).toPoint();
}

Rect fromQt(const QRect& r) {
  const QPointF corner = mainCorner();
  return {r.x() - corner.x(), r.y() - corner.y(), double(r.width()), double(r.height())};
}

// uniqueId() registers the interface with Qt if need be and gives the same id for it afterwards,
// so two elements for one widget carry equal ids though they are separate objects.
AXElement wrap(QAccessibleInterface* iface) {
  if (!iface || !iface->isValid()) return nullptr;
  return std::make_shared<QtElement>(QAccessible::uniqueId(iface));
}

// The AT-SPI role Qt gives a role on the accessibility bus, so that our own
// elements read as everybody else's.
Role roleOf(QAccessible::Role role, const QAccessible::State& state) {
  switch (role) {
    // The one role that depends on the state: Qt marks a password field by a flag, not by a role
    // of its own.
    case QAccessible::EditableText: return state.passwordEdit ? Role::passwordText : Role::text;
    case QAccessible::StaticText: return Role::label;
    case QAccessible::Button: return Role::pushButton;  // also PushButton
    case QAccessible::CheckBox: return Role::checkBox;
    case QAccessible::RadioButton: return Role::radioButton;
    case QAccessible::Graphic: return Role::image;
    case QAccessible::Window: return Role::frame;
    case QAccessible::Dialog: return Role::dialog;
    case QAccessible::AlertMessage: return Role::alert;
    case QAccessible::Application: return Role::application;
    case QAccessible::MenuBar: return Role::menuBar;
    case QAccessible::PopupMenu: return Role::menu;
    case QAccessible::MenuItem: return Role::menuItem;
    case QAccessible::ComboBox: return Role::comboBox;
    case QAccessible::Heading: return Role::heading;
    case QAccessible::Paragraph: return Role::paragraph;
    case QAccessible::Link: return Role::link;
    // Three kinds of container become one role, so the Qt role cannot be recovered from the
    // result.
    case QAccessible::Client:
    case QAccessible::Pane:
    case QAccessible::Grouping: return Role::panel;
    case QAccessible::Section: return Role::section;
    case QAccessible::WebDocument: return Role::documentWeb;
    case QAccessible::ScrollBar: return Role::scrollBar;
    case QAccessible::List: return Role::list;
    case QAccessible::ListItem: return Role::listItem;
    case QAccessible::Table: return Role::table;
    case QAccessible::Row: return Role::tableRow;
    case QAccessible::Cell: return Role::tableCell;
    case QAccessible::PageTabList: return Role::pageTabList;
    case QAccessible::PageTab: return Role::pageTab;
    case QAccessible::ToolBar: return Role::toolBar;
    case QAccessible::StatusBar: return Role::statusBar;
    case QAccessible::Slider: return Role::slider;
    case QAccessible::SpinBox: return Role::spinButton;
    case QAccessible::Separator: return Role::separator;
    default: return Role::unknown;
  }
}

// The element's type is checked first: a null element or one from another backend is
// invalidElement on whatever thread. The pointer returned is for use within the current call; keep
// the element, not the pointer, since the widget may go in between.
std::expected<QAccessibleInterface*, AccessibilityError> interfaceOf(const AXElement& element) {
  const auto* e = dynamic_cast<const QtElement*>(element.get());
  if (!e) return std::unexpected(AccessibilityError::invalidElement);
  if (!onMainThread()) return std::unexpected(AccessibilityError::wrongThread);
  QAccessibleInterface* iface = QAccessible::accessibleInterface(e->id);
  if (!iface || !iface->isValid()) return std::unexpected(AccessibilityError::invalidElement);
  return iface;
}

// The result is UTF-8, so its byte length does not match the offsets used here: "é" is one unit
// but two bytes.
std::string utf8(const QString& s) { return s.toStdString(); }

}  // namespace

std::expected<AXElement, AccessibilityError> QtAccessibleElements::elementAt(WindowNumber window, Point topLeft) {
  if (!onMainThread()) return std::unexpected(AccessibilityError::wrongThread);
  QAccessibleInterface* current = nullptr;
  // Finds windows that belong to a widget; a plain QWindow has none and is looked for below. The
  // search starts from the top-level widget, even if the id is that of a native child.
  if (QWidget* widget = QWidget::find(static_cast<WId>(window))) {
    current = QAccessible::queryAccessibleInterface(widget->window());
  } else {
    for (QWindow* w : QGuiApplication::topLevelWindows()) {
      // handle() must be tested first, because winId() creates the native window of a QWindow that
      // has none yet.
      if (w->handle() && w->winId() == static_cast<WId>(window)) current = QAccessible::queryAccessibleInterface(w);
    }
  }
  if (!current) return AXElement();
  const QPoint p = toQt(topLeft);
  // Goes down one answer at a time with the same screen point, as childAt() may stop at a
  // container. It ends when there is no child or the interface names itself; the step limit covers
  // interfaces that answer each other in a circle.
  for (int step = 0; step < deepestSteps; ++step) {
    QAccessibleInterface* child = current->childAt(p.x(), p.y());
    if (!child || child == current) break;
    current = child;
  }
  return wrap(current);
}

std::expected<std::vector<AXElement>, AccessibilityError> QtAccessibleElements::applicationChildren() {
  if (!onMainThread()) return std::unexpected(AccessibilityError::wrongThread);
  std::vector<AXElement> windows;
  for (QWindow* w : QGuiApplication::topLevelWindows()) {
    if (!w->isVisible()) continue;
    // A widget's window answers through the widget, as elementAt() reads it.
    QWidget* widget = w->handle() ? QWidget::find(w->winId()) : nullptr;
    QAccessibleInterface* iface = widget ? QAccessible::queryAccessibleInterface(widget->window())
                                         : QAccessible::queryAccessibleInterface(w);
    // A visible window without a valid interface is left out, so the list may be shorter than the
    // number of visible windows.
    if (AXElement element = wrap(iface)) windows.push_back(std::move(element));
  }
  return windows;
}

AXElement QtAccessibleElements::elementOf(QWidget* widget) {
  return widget ? wrap(QAccessible::queryAccessibleInterface(widget)) : nullptr;
}

// Looks at the element's type and not at the widget, so it works on any thread and stays true
// after the widget has gone; reads then answer invalidElement.
bool QtAccessibleElements::owns(const AXElement& element) {
  return dynamic_cast<const QtElement*>(element.get()) != nullptr;
}

std::expected<Role, AccessibilityError> QtAccessibleElements::role(const AXElement& element) {
  const auto iface = interfaceOf(element);
  if (!iface) return std::unexpected(iface.error());
  return roleOf((*iface)->role(), (*iface)->state());
}

std::expected<StateSet, AccessibilityError> QtAccessibleElements::states(const AXElement& element) {
  const auto iface = interfaceOf(element);
  if (!iface) return std::unexpected(iface.error());
  const QAccessible::State state = (*iface)->state();
  // Flags not assigned below keep the defaults of StateSet.
  StateSet states;
  states.reported = true;
  states.visible = !state.invisible;
  // Qt's offscreen state also marks widgets merely scrolled out of view,
  // which AT-SPI's showing does not: only invisibility counts.
  states.showing = !state.invisible;
  states.multiLine = state.multiLine != 0;
  states.active = state.active != 0;
  return states;
}

std::expected<std::optional<Rect>, AccessibilityError> QtAccessibleElements::extents(const AXElement& element) {
  const auto iface = interfaceOf(element);
  if (!iface) return std::unexpected(iface.error());
  // The box is passed on even when empty, unlike in characterExtents() and rangeExtents(), where
  // an empty box becomes noValue.
  return fromQt((*iface)->rect());
}

std::expected<AXElement, AccessibilityError> QtAccessibleElements::parent(const AXElement& element) {
  const auto iface = interfaceOf(element);
  if (!iface) return std::unexpected(iface.error());
  // At the top of the tree this is a null element and still a success, so a walk upwards ends
  // without an error.
  return wrap((*iface)->parent());
}

std::expected<std::vector<AXElement>, AccessibilityError> QtAccessibleElements::children(const AXElement& element) {
  const auto iface = interfaceOf(element);
  if (!iface) return std::unexpected(iface.error());
  std::vector<AXElement> children;
  for (int i = 0; i < (*iface)->childCount(); ++i) {
    // Children without a valid interface are skipped, so positions can shift: if child 1 of three
    // is invalid, the second element returned is Qt's child 2.
    if (AXElement child = wrap((*iface)->child(i))) children.push_back(std::move(child));
  }
  return children;
}

std::expected<std::string, AccessibilityError> QtAccessibleElements::name(const AXElement& element) {
  const auto iface = interfaceOf(element);
  if (!iface) return std::unexpected(iface.error());
  // An element without a name gives an empty string, not noValue.
  return utf8((*iface)->text(QAccessible::Name));
}

std::expected<std::string, AccessibilityError> QtAccessibleElements::description(const AXElement& element) {
  const auto iface = interfaceOf(element);
  if (!iface) return std::unexpected(iface.error());
  return utf8((*iface)->text(QAccessible::Description));
}

namespace {

// The element's Text; `noValue` when it has none.
std::expected<QAccessibleTextInterface*, AccessibilityError> textOf(const AXElement& element) {
  const auto iface = interfaceOf(element);
  // Passed on unchanged, so that a wrong thread or a vanished widget is not mistaken for an
  // element without text.
  if (!iface) return std::unexpected(iface.error());
  QAccessibleTextInterface* t = (*iface)->textInterface();
  if (!t) return std::unexpected(AccessibilityError::noValue);
  return t;
}

}  // namespace

std::expected<std::int64_t, AccessibilityError> QtAccessibleElements::characterCount(const AXElement& element) {
  const auto t = textOf(element);
  if (!t) return std::unexpected(t.error());
  // Counts UTF-16 units: a character outside the BMP counts as two.
  return std::int64_t{(*t)->characterCount()};
}

std::expected<std::string, AccessibilityError> QtAccessibleElements::text(const AXElement& element) {
  const auto t = textOf(element);
  if (!t) return std::unexpected(t.error());
  return utf8((*t)->text(0, (*t)->characterCount()));
}

std::expected<std::string, AccessibilityError> QtAccessibleElements::textInRange(const AXElement& element,
                                                                                TextRange range) {
  const auto t = textOf(element);
  if (!t) return std::unexpected(t.error());
  if (range.location < 0 || range.length < 0) return std::unexpected(AccessibilityError::unsupported);
  const int count = (*t)->characterCount();
  // Clamping before the cast keeps a 64-bit offset from wrapping in int. A range past the end is
  // cut, not refused: with 5 units, location 3 and length 10 read from 3 to 5.
  const auto clamp = [&](std::int64_t offset) { return static_cast<int>(std::clamp<std::int64_t>(offset, 0, count)); };
  return utf8((*t)->text(clamp(range.location), clamp(range.location + range.length)));
}

std::expected<TextRange, AccessibilityError> QtAccessibleElements::characterAtPoint(const AXElement& element,
                                                                                   Point topLeft) {
  const auto t = textOf(element);
  if (!t) return std::unexpected(t.error());
  const int count = (*t)->characterCount();
  const int offset = (*t)->offsetAtPoint(toQt(topLeft));
  // No character at the point is a success with location -1, while an error means that the text
  // could not be asked.
  if (offset < 0) return TextRange{-1, 0};
  // A character outside the BMP takes two units.
  const QString unit = (*t)->text(offset, std::min(offset + 2, count));
  // For "a" followed by an emoji, offset 1 reads both surrogates and gives length 2; offset 0
  // reads "a" and a high surrogate, which is no pair, and gives length 1.
  const bool pair = unit.size() == 2 && unit.at(0).isHighSurrogate() && unit.at(1).isLowSurrogate();
  return TextRange{offset, pair ? 2 : 1};
}

std::expected<Rect, AccessibilityError> QtAccessibleElements::characterExtents(const AXElement& element,
                                                                               std::int64_t offset) {
  const auto t = textOf(element);
  if (!t) return std::unexpected(t.error());
  // The offset just past the last character is refused too, as no character stands there;
  // lineAtOffset() accepts it.
  if (offset < 0 || offset >= (*t)->characterCount()) return std::unexpected(AccessibilityError::noValue);
  const QRect bounds = (*t)->characterRect(static_cast<int>(offset));
  if (bounds.isEmpty()) return std::unexpected(AccessibilityError::noValue);
  return fromQt(bounds);
}

std::expected<Rect, AccessibilityError> QtAccessibleElements::rangeExtents(const AXElement& element, TextRange range) {
  const auto t = textOf(element);
  if (!t) return std::unexpected(t.error());
  if (range.location < 0 || range.length < 0) return std::unexpected(AccessibilityError::unsupported);
  const int count = (*t)->characterCount();
  const auto clamp = [&](std::int64_t offset) { return static_cast<int>(std::clamp<std::int64_t>(offset, 0, count)); };
  // Starts as a null rectangle, which united() ignores, so the origin is not drawn into the
  // result. Boxes 8 wide at x 10 and x 18 join to one 16 wide at x 10; a range over several lines
  // gives the box around them. An empty range leaves it null and ends as noValue.
  QRect bounds;
  for (int i = clamp(range.location); i < clamp(range.location + range.length); ++i) {
    bounds = bounds.united((*t)->characterRect(i));
  }
  if (bounds.isEmpty()) return std::unexpected(AccessibilityError::noValue);
  return fromQt(bounds);
}

std::expected<TextRange, AccessibilityError> QtAccessibleElements::lineAtOffset(const AXElement& element,
                                                                               std::int64_t offset) {
  const auto t = textOf(element);
  if (!t) return std::unexpected(t.error());
  const int count = (*t)->characterCount();
  // Zeros, so that an implementation that writes neither bound gives an empty range at the start
  // instead of stray values.
  int start = 0;
  int end = 0;
  (*t)->textAtOffset(static_cast<int>(std::clamp<std::int64_t>(offset, 0, count)), QAccessible::LineBoundary, &start,
                     &end);
  // Negative or reversed bounds mean that no line was found. Bounds 4 and 7 become location 4 with
  // length 3.
  if (start < 0 || end < start) return std::unexpected(AccessibilityError::noValue);
  return TextRange{start, end - start};
}

std::expected<double, AccessibilityError> QtAccessibleElements::currentValue(const AXElement& element) {
  const auto iface = interfaceOf(element);
  if (!iface) return std::unexpected(iface.error());
  QAccessibleValueInterface* value = (*iface)->valueInterface();
  if (!value) return std::unexpected(AccessibilityError::noValue);
  bool number = false;
  const double current = value->currentValue().toDouble(&number);
  if (!number) return std::unexpected(AccessibilityError::noValue);
  return current;
}

}  // namespace platform::linux_qt
