#include "platform/linux/qt/QtAccessibleElements.h"

#include <QAccessible>
#include <QGuiApplication>
#include <QMetaEnum>
#include <QScreen>
#include <QThread>
#include <QWidget>
#include <QWindow>

#include <algorithm>
#include <utility>

#include "platform/linux/atspi/AccessibilityRoles.h"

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

bool onMainThread() { return qApp && QThread::currentThread() == qApp->thread(); }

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

AXElement wrap(QAccessibleInterface* iface) {
  if (!iface || !iface->isValid()) return nullptr;
  return std::make_shared<QtElement>(QAccessible::uniqueId(iface));
}

// The AT-SPI name Qt gives a role on the accessibility bus, so that our own
// elements go through the same role table as everybody else's.
std::string_view atspiName(QAccessible::Role role, const QAccessible::State& state) {
  switch (role) {
    case QAccessible::EditableText: return state.passwordEdit ? "password text" : "text";
    case QAccessible::StaticText: return "label";
    case QAccessible::Button: return "push button";  // also PushButton
    case QAccessible::Graphic: return "image";
    case QAccessible::Window: return "frame";
    case QAccessible::Dialog: return "dialog";
    case QAccessible::AlertMessage: return "alert";
    case QAccessible::Application: return "application";
    case QAccessible::MenuItem: return "menu item";
    case QAccessible::ComboBox: return "combo box";
    case QAccessible::Heading: return "heading";
    case QAccessible::Link: return "link";
    case QAccessible::Client:
    case QAccessible::Pane:
    case QAccessible::Grouping: return "panel";
    case QAccessible::Section: return "section";
    case QAccessible::WebDocument: return "document web";
    case QAccessible::Table: return "table";
    case QAccessible::Row: return "table row";
    case QAccessible::Cell: return "table cell";
    default: return {};
  }
}

std::string roleOf(QAccessibleInterface* iface) {
  const QAccessible::State state = iface->state();
  const std::string_view name = atspiName(iface->role(), state);
  if (!name.empty()) return axRole(name, {.multiLine = state.multiLine != 0});
  // Roles without an AT-SPI counterpart here keep Qt's own name.
  const char* key = QMetaEnum::fromType<QAccessible::Role>().valueToKey(iface->role());
  return std::string("AX") + (key ? key : "Unknown");
}

std::expected<QAccessibleInterface*, AccessibilityError> interfaceOf(const AXElement& element) {
  const auto* e = dynamic_cast<const QtElement*>(element.get());
  if (!e) return std::unexpected(AccessibilityError::invalidElement);
  if (!onMainThread()) return std::unexpected(AccessibilityError::wrongThread);
  QAccessibleInterface* iface = QAccessible::accessibleInterface(e->id);
  if (!iface || !iface->isValid()) return std::unexpected(AccessibilityError::invalidElement);
  return iface;
}

std::string text(const QString& s) { return s.toStdString(); }

}  // namespace

std::expected<AXElement, AccessibilityError> QtAccessibleElements::elementAt(WindowNumber window, Point topLeft) {
  if (!onMainThread()) return std::unexpected(AccessibilityError::wrongThread);
  QAccessibleInterface* current = nullptr;
  if (QWidget* widget = QWidget::find(static_cast<WId>(window))) {
    current = QAccessible::queryAccessibleInterface(widget->window());
  } else {
    for (QWindow* w : QGuiApplication::topLevelWindows()) {
      if (w->handle() && w->winId() == static_cast<WId>(window)) current = QAccessible::queryAccessibleInterface(w);
    }
  }
  if (!current) return AXElement();
  const QPoint p = toQt(topLeft);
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
    if (AXElement element = wrap(iface)) windows.push_back(std::move(element));
  }
  return windows;
}

AXElement QtAccessibleElements::elementOf(QWidget* widget) {
  return widget ? wrap(QAccessible::queryAccessibleInterface(widget)) : nullptr;
}

bool QtAccessibleElements::owns(const AXElement& element) {
  return dynamic_cast<const QtElement*>(element.get()) != nullptr;
}

std::expected<AccessibilityValue, AccessibilityError> QtAccessibleElements::attribute(const AXElement& element,
                                                                                     std::string_view name) {
  const auto found = interfaceOf(element);
  if (!found) return std::unexpected(found.error());
  QAccessibleInterface* iface = *found;
  if (name == "AXRole") return roleOf(iface);
  if (name == "AXValue") {
    QAccessibleTextInterface* t = iface->textInterface();
    if (!t) return std::unexpected(AccessibilityError::noValue);
    return text(t->text(0, t->characterCount()));
  }
  if (name == "AXTitle") return text(iface->text(QAccessible::Name));
  if (name == "AXDescription") return text(iface->text(QAccessible::Description));
  if (name == "AXPosition" || name == "AXSize") {
    const Rect frame = fromQt(iface->rect());
    if (name == "AXPosition") return Point{frame.x, frame.y};
    return Size{frame.width, frame.height};
  }
  if (name == "AXChildren") {
    std::vector<AXElement> children;
    for (int i = 0; i < iface->childCount(); ++i) {
      if (AXElement child = wrap(iface->child(i))) children.push_back(std::move(child));
    }
    return children;
  }
  if (name == "AXParent") {
    if (AXElement parent = wrap(iface->parent())) return parent;
    return std::unexpected(AccessibilityError::noValue);
  }
  // Qt keeps no placeholder text for accessibility.
  if (name == "AXPlaceholderValue") return std::unexpected(AccessibilityError::noValue);
  return std::unexpected(AccessibilityError::unsupported);
}

std::expected<AccessibilityValue, AccessibilityError> QtAccessibleElements::parameterizedAttribute(
    const AXElement& element, std::string_view name, const AccessibilityValue& parameter) {
  const auto found = interfaceOf(element);
  if (!found) return std::unexpected(found.error());
  QAccessibleTextInterface* t = (*found)->textInterface();
  if (!t) return std::unexpected(AccessibilityError::unsupported);
  const int count = t->characterCount();
  const auto clamp = [&](std::int64_t offset) { return static_cast<int>(std::clamp<std::int64_t>(offset, 0, count)); };

  if (name == "AXRangeForPosition") {
    const auto* point = std::get_if<Point>(&parameter);
    if (!point) return std::unexpected(AccessibilityError::unsupported);
    const int offset = t->offsetAtPoint(toQt(*point));
    if (offset < 0) return TextRange{-1, 0};
    // A character outside the BMP takes two units.
    const QString unit = t->text(offset, std::min(offset + 2, count));
    const bool pair = unit.size() == 2 && unit.at(0).isHighSurrogate() && unit.at(1).isLowSurrogate();
    return TextRange{offset, pair ? 2 : 1};
  }
  if (name == "AXStringForRange" || name == "AXBoundsForRange") {
    const auto* range = std::get_if<TextRange>(&parameter);
    if (!range || range->location < 0 || range->length < 0) return std::unexpected(AccessibilityError::unsupported);
    const int start = clamp(range->location);
    const int end = clamp(range->location + range->length);
    if (name == "AXStringForRange") return text(t->text(start, end));
    QRect bounds;
    for (int i = start; i < end; ++i) bounds = bounds.united(t->characterRect(i));
    if (bounds.isEmpty()) return std::unexpected(AccessibilityError::noValue);
    return fromQt(bounds);
  }
  // A line is named by the offset where it starts, as on the bus.
  if (name == "AXLineForIndex" || name == "AXRangeForLine") {
    const auto* index = std::get_if<std::int64_t>(&parameter);
    if (!index) return std::unexpected(AccessibilityError::unsupported);
    int start = 0;
    int end = 0;
    t->textAtOffset(clamp(*index), QAccessible::LineBoundary, &start, &end);
    if (start < 0 || end < start) return std::unexpected(AccessibilityError::noValue);
    if (name == "AXLineForIndex") return std::int64_t{start};
    return TextRange{start, end - start};
  }
  return std::unexpected(AccessibilityError::unsupported);
}

}  // namespace platform::linux_qt
