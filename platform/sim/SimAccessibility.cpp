#include "platform/sim/SimAccessibility.h"

#include <algorithm>

#include "unicode/Text.h"

namespace platform::sim {

using Element = SimAccessibility::Element;

std::string_view SimAccessibility::nameOf(Read read) {
  switch (read) {
    case Read::role: return "role";
    case Read::states: return "states";
    case Read::extents: return "extents";
    case Read::parent: return "parent";
    case Read::children: return "children";
    case Read::name: return "name";
    case Read::description: return "description";
    case Read::placeholderText: return "placeholderText";
    case Read::characterCount: return "characterCount";
    case Read::text: return "text";
    case Read::textInRange: return "textInRange";
    case Read::characterAtPoint: return "characterAtPoint";
    case Read::characterExtents: return "characterExtents";
    case Read::rangeExtents: return "rangeExtents";
    case Read::lineAtOffset: return "lineAtOffset";
    case Read::currentValue: return "currentValue";
    case Read::activeWindow: return "activeWindow";
    case Read::shownWindow: return "shownWindow";
  }
  return "?";
}

namespace {

// Sets one field of an element under the desktop's lock.
template <class Field, class Value>
Element& stored(Element& element, std::recursive_mutex& mutex, Field& field, Value&& value) {
  std::lock_guard lock(mutex);
  field = std::forward<Value>(value);
  return element;
}

}  // namespace

Element& Element::role(Role role, bool multiLine) {
  std::lock_guard lock(desktop_.mutex_);
  role_ = role;
  multiLine_ = multiLine;
  return *this;
}

Element& Element::value(const std::string& text) { return stored(*this, desktop_.mutex_, text_, text); }
Element& Element::number(double value) { return stored(*this, desktop_.mutex_, number_, value); }
Element& Element::title(const std::string& text) { return stored(*this, desktop_.mutex_, name_, text); }
Element& Element::description(const std::string& text) { return stored(*this, desktop_.mutex_, description_, text); }
Element& Element::placeholder(const std::string& text) { return stored(*this, desktop_.mutex_, placeholder_, text); }
Element& Element::characterCount(std::int64_t count) {
  return stored(*this, desktop_.mutex_, characterCount_, count);
}
Element& Element::frame(Rect topLeft) { return stored(*this, desktop_.mutex_, extents_, topLeft); }
Element& Element::onScreen(bool shown) { return stored(*this, desktop_.mutex_, shown_, shown); }
Element& Element::parent(AXElement parent) { return stored(*this, desktop_.mutex_, parentSet_, std::move(parent)); }
Element& Element::children(std::vector<AXElement> children) {
  return stored(*this, desktop_.mutex_, childrenSet_, std::move(children));
}
Element& Element::activeWindow(AXElement window) {
  return stored(*this, desktop_.mutex_, activeWindow_, std::move(window));
}
Element& Element::shownWindow(AXElement window) {
  return stored(*this, desktop_.mutex_, shownWindow_, std::move(window));
}

Element& Element::fail(Read read, AccessibilityError error) {
  std::lock_guard lock(desktop_.mutex_);
  failures_[read] = error;
  return *this;
}

Element& Element::answerCharacterAtPoint(std::function<std::expected<TextRange, AccessibilityError>(Point)> answer) {
  return stored(*this, desktop_.mutex_, characterAtPoint_, std::move(answer));
}
Element& Element::answerTextInRange(std::function<std::expected<std::string, AccessibilityError>(TextRange)> answer) {
  return stored(*this, desktop_.mutex_, textInRange_, std::move(answer));
}
Element& Element::answerCharacterExtents(
    std::function<std::expected<Rect, AccessibilityError>(std::int64_t)> answer) {
  return stored(*this, desktop_.mutex_, characterExtents_, std::move(answer));
}
Element& Element::toolkit(const std::string& name) { return stored(*this, desktop_.mutex_, toolkit_, name); }
Element& Element::answerRangeExtents(std::function<std::expected<Rect, AccessibilityError>(TextRange)> answer) {
  return stored(*this, desktop_.mutex_, rangeExtents_, std::move(answer));
}
Element& Element::answerLineAtOffset(
    std::function<std::expected<TextRange, AccessibilityError>(std::int64_t)> answer) {
  return stored(*this, desktop_.mutex_, lineAtOffset_, std::move(answer));
}

SimAccessibility::Ref SimAccessibility::addApplication(ProcessID process, std::optional<std::string> identifier) {
  std::lock_guard lock(mutex_);
  Ref element(new Element(*this, ++lastId_, process));
  element->role_ = Role::application;
  applications_[process] = Application{std::move(identifier), element};
  return element;
}

SimAccessibility::Ref SimAccessibility::addChild(const Ref& parent, Role role, bool multiLine) {
  Ref element = addChild(parent);
  element->role(role, multiLine);
  return element;
}

SimAccessibility::Ref SimAccessibility::addChild(const Ref& parent) {
  std::lock_guard lock(mutex_);
  Ref element(new Element(*this, ++lastId_, parent->process_));
  element->parent_ = parent;
  parent->children_.push_back(element);
  return element;
}

void SimAccessibility::addWindow(OnScreenWindow window, Ref element) {
  std::lock_guard lock(mutex_);
  windows_.push_back({window, std::move(element)});
}

void SimAccessibility::failHitTests(std::optional<AccessibilityError> error) {
  std::lock_guard lock(mutex_);
  hitTestFailure_ = error;
}

void SimAccessibility::answerHitTests(Ref element) {
  std::lock_guard lock(mutex_);
  hitTestAnswer_ = std::move(element);
}

void SimAccessibility::setResponseDelay(ProcessID process, Duration delay) {
  std::lock_guard lock(mutex_);
  delays_[process] = delay;
}

std::vector<SimAccessibility::Request> SimAccessibility::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

std::size_t SimAccessibility::requestCount(const Ref& element) const {
  std::lock_guard lock(mutex_);
  return static_cast<std::size_t>(
      std::count_if(requests_.begin(), requests_.end(), [&](const Request& r) { return r.element == element->id_; }));
}

std::size_t SimAccessibility::requestCount(const Ref& element, Read read) const {
  std::lock_guard lock(mutex_);
  return static_cast<std::size_t>(std::count_if(requests_.begin(), requests_.end(), [&](const Request& r) {
    return r.element == element->id_ && r.read == read;
  }));
}

Duration SimAccessibility::messagingTimeout() const {
  std::lock_guard lock(mutex_);
  return timeout_;
}

Duration SimAccessibility::waited() const {
  std::lock_guard lock(mutex_);
  return waited_;
}

void SimAccessibility::setMessagingTimeout(Duration timeout) {
  std::lock_guard lock(mutex_);
  timeout_ = timeout;
}

const Element* SimAccessibility::own(const AXElement& element) const {
  const auto* e = dynamic_cast<const Element*>(element.get());
  return e && &e->desktop_ == this ? e : nullptr;
}

bool SimAccessibility::request(const Element* element, ProcessID process, std::optional<Read> read) {
  requests_.push_back({element ? element->id_ : 0, process, read, std::this_thread::get_id()});
  const auto delay = delays_.find(process);
  if (delay == delays_.end()) return true;
  // A zero timeout means none was set: the request waits as long as it takes.
  if (timeout_ > Duration::zero() && delay->second > timeout_) {
    waited_ += timeout_;
    return false;
  }
  waited_ += delay->second;
  return true;
}

SimAccessibility::Ref SimAccessibility::deepestAt(const Ref& element, Point p) const {
  // The first shown child (in order) whose frame holds the point, all the way down.
  for (const Ref& child : element->children_) {
    if (child->shown_ == false) continue;
    if (child->extents_ && child->extents_->contains(p)) return deepestAt(child, p);
  }
  return element;
}

std::expected<AXElement, AccessibilityError> SimAccessibility::elementAtPoint(Point topLeft,
                                                                               std::optional<WindowNumber> leftOut) {
  std::lock_guard lock(mutex_);
  Ref found = hitTestAnswer_;
  if (!found && !hitTestFailure_) {
    for (const Window& w : windows_) {
      if (leftOut && w.window.number == leftOut) continue;
      if (!w.window.bounds || !w.window.bounds->contains(topLeft)) continue;
      if (w.element) found = deepestAt(w.element, topLeft);
      break;
    }
  }
  if (!request(nullptr, found ? found->process_ : 0, std::nullopt)) return std::unexpected(AccessibilityError::cannotComplete);
  if (hitTestFailure_) return std::unexpected(*hitTestFailure_);
  if (!found) return std::unexpected(AccessibilityError::noValue);
  return found;
}

std::expected<ProcessID, AccessibilityError> SimAccessibility::processOf(const AXElement& element) {
  std::lock_guard lock(mutex_);
  const Element* e = own(element);
  if (!e) return std::unexpected(AccessibilityError::invalidElement);
  return e->process_;
}

AXElement SimAccessibility::applicationElement(ProcessID process) {
  std::lock_guard lock(mutex_);
  const auto app = applications_.find(process);
  if (app != applications_.end()) return app->second.element;
  // Like the real interface, an element for any process id; it answers nothing.
  return Ref(new Element(*this, ++lastId_, process));
}

std::optional<std::string> SimAccessibility::applicationIdentifier(ProcessID process) {
  std::lock_guard lock(mutex_);
  const auto app = applications_.find(process);
  return app == applications_.end() ? std::nullopt : app->second.identifier;
}

std::expected<const SimAccessibility::Element*, AccessibilityError> SimAccessibility::reach(const AXElement& element,
                                                                                            Read read) {
  const Element* e = own(element);
  if (!e) return std::unexpected(AccessibilityError::invalidElement);
  if (!request(e, e->process_, read)) return std::unexpected(AccessibilityError::cannotComplete);
  if (const auto failure = e->failures_.find(read); failure != e->failures_.end()) {
    return std::unexpected(failure->second);
  }
  return e;
}

namespace {

// A field's value, or `noValue` when it was never set.
template <class T>
std::expected<T, AccessibilityError> held(const std::optional<T>& field) {
  if (!field) return std::unexpected(AccessibilityError::noValue);
  return *field;
}

}  // namespace

std::expected<Role, AccessibilityError> SimAccessibility::role(const AXElement& element) {
  std::lock_guard lock(mutex_);
  const auto e = reach(element, Read::role);
  if (!e) return std::unexpected(e.error());
  return held((*e)->role_);
}

std::expected<StateSet, AccessibilityError> SimAccessibility::states(const AXElement& element) {
  std::lock_guard lock(mutex_);
  const auto e = reach(element, Read::states);
  if (!e) return std::unexpected(e.error());
  StateSet states;
  states.multiLine = (*e)->role_ == Role::text && (*e)->multiLine_;
  if ((*e)->shown_) {
    states.reported = true;
    states.showing = states.visible = *(*e)->shown_;
  }
  return states;
}

std::expected<std::optional<Rect>, AccessibilityError> SimAccessibility::extents(const AXElement& element) {
  std::lock_guard lock(mutex_);
  const auto e = reach(element, Read::extents);
  if (!e) return std::unexpected(e.error());
  return (*e)->extents_;
}

std::expected<AXElement, AccessibilityError> SimAccessibility::parent(const AXElement& element) {
  std::lock_guard lock(mutex_);
  const auto e = reach(element, Read::parent);
  if (!e) return std::unexpected(e.error());
  if ((*e)->parentSet_) return *(*e)->parentSet_;
  return AXElement((*e)->parent_.lock());
}

std::expected<std::vector<AXElement>, AccessibilityError> SimAccessibility::children(const AXElement& element) {
  std::lock_guard lock(mutex_);
  const auto e = reach(element, Read::children);
  if (!e) return std::unexpected(e.error());
  if ((*e)->childrenSet_) return *(*e)->childrenSet_;
  return std::vector<AXElement>((*e)->children_.begin(), (*e)->children_.end());
}

std::expected<std::string, AccessibilityError> SimAccessibility::name(const AXElement& element) {
  std::lock_guard lock(mutex_);
  const auto e = reach(element, Read::name);
  if (!e) return std::unexpected(e.error());
  return held((*e)->name_);
}

std::expected<std::string, AccessibilityError> SimAccessibility::description(const AXElement& element) {
  std::lock_guard lock(mutex_);
  const auto e = reach(element, Read::description);
  if (!e) return std::unexpected(e.error());
  return held((*e)->description_);
}

std::expected<std::optional<std::string>, AccessibilityError> SimAccessibility::placeholderText(
    const AXElement& element) {
  std::lock_guard lock(mutex_);
  const auto e = reach(element, Read::placeholderText);
  if (!e) return std::unexpected(e.error());
  return (*e)->placeholder_;
}

std::expected<std::int64_t, AccessibilityError> SimAccessibility::characterCount(const AXElement& element) {
  std::lock_guard lock(mutex_);
  const auto e = reach(element, Read::characterCount);
  if (!e) return std::unexpected(e.error());
  if ((*e)->characterCount_) return *(*e)->characterCount_;
  // As toolkits do: the length of the text, without handing it out.
  if (!(*e)->text_) return std::unexpected(AccessibilityError::noValue);
  return static_cast<std::int64_t>(unicode::toUtf16(*(*e)->text_).size());
}

std::expected<std::string, AccessibilityError> SimAccessibility::text(const AXElement& element) {
  std::lock_guard lock(mutex_);
  const auto e = reach(element, Read::text);
  if (!e) return std::unexpected(e.error());
  if (!(*e)->text_) return std::unexpected(AccessibilityError::noValue);
  textUnitsRead_[(*e)->id_] += unicode::toUtf16(*(*e)->text_).size();
  return *(*e)->text_;
}

std::expected<double, AccessibilityError> SimAccessibility::currentValue(const AXElement& element) {
  std::lock_guard lock(mutex_);
  const auto e = reach(element, Read::currentValue);
  if (!e) return std::unexpected(e.error());
  return held((*e)->number_);
}

std::expected<std::string, AccessibilityError> SimAccessibility::textInRange(const AXElement& element,
                                                                            TextRange range) {
  std::lock_guard lock(mutex_);
  const auto e = reach(element, Read::textInRange);
  if (!e) return std::unexpected(e.error());
  if ((*e)->textInRange_) return (*e)->textInRange_(range);
  if (!(*e)->text_) return std::unexpected(AccessibilityError::unsupported);
  const std::u16string units = unicode::toUtf16(*(*e)->text_);
  if (range.location < 0 || range.length < 0 || range.location + range.length > std::ssize(units)) {
    return std::unexpected(AccessibilityError::cannotComplete);
  }
  textUnitsRead_[(*e)->id_] += std::size_t(range.length);
  return unicode::toUtf8(std::u16string_view(units).substr(std::size_t(range.location), std::size_t(range.length)));
}

std::expected<TextRange, AccessibilityError> SimAccessibility::characterAtPoint(const AXElement& element,
                                                                               Point topLeft) {
  std::lock_guard lock(mutex_);
  const auto e = reach(element, Read::characterAtPoint);
  if (!e) return std::unexpected(e.error());
  if (!(*e)->characterAtPoint_) return std::unexpected(AccessibilityError::unsupported);
  return (*e)->characterAtPoint_(topLeft);
}

std::expected<Rect, AccessibilityError> SimAccessibility::characterExtents(const AXElement& element,
                                                                           std::int64_t offset) {
  std::lock_guard lock(mutex_);
  const auto e = reach(element, Read::characterExtents);
  if (!e) return std::unexpected(e.error());
  if ((*e)->characterExtents_) return (*e)->characterExtents_(offset);
  // Else the range of that one character (two units for a pair of
  // surrogates in the text), failing as that range would.
  if (const auto failed = (*e)->failures_.find(Read::rangeExtents); failed != (*e)->failures_.end()) {
    return std::unexpected(failed->second);
  }
  if (!(*e)->rangeExtents_) return std::unexpected(AccessibilityError::unsupported);
  std::int64_t length = 1;
  if ((*e)->text_) {
    const std::u16string units = unicode::toUtf16(*(*e)->text_);
    if (offset >= 0 && offset + 1 < std::ssize(units) && (units[std::size_t(offset)] & 0xFC00) == 0xD800) length = 2;
  }
  return (*e)->rangeExtents_(TextRange{offset, length});
}

std::expected<std::string, AccessibilityError> SimAccessibility::toolkitName(const AXElement& element) {
  std::lock_guard lock(mutex_);
  const Element* e = own(element);
  if (!e) return std::unexpected(AccessibilityError::invalidElement);
  return e->toolkit_;
}

std::expected<Rect, AccessibilityError> SimAccessibility::rangeExtents(const AXElement& element, TextRange range) {
  std::lock_guard lock(mutex_);
  const auto e = reach(element, Read::rangeExtents);
  if (!e) return std::unexpected(e.error());
  if (!(*e)->rangeExtents_) return std::unexpected(AccessibilityError::unsupported);
  return (*e)->rangeExtents_(range);
}

std::expected<TextRange, AccessibilityError> SimAccessibility::lineAtOffset(const AXElement& element,
                                                                           std::int64_t offset) {
  std::lock_guard lock(mutex_);
  const auto e = reach(element, Read::lineAtOffset);
  if (!e) return std::unexpected(e.error());
  if (!(*e)->lineAtOffset_) return std::unexpected(AccessibilityError::unsupported);
  return (*e)->lineAtOffset_(offset);
}

std::expected<AXElement, AccessibilityError> SimAccessibility::activeWindow(const AXElement& application) {
  std::lock_guard lock(mutex_);
  const auto e = reach(application, Read::activeWindow);
  if (!e) return std::unexpected(e.error());
  if (!(*e)->activeWindow_) return std::unexpected(AccessibilityError::noValue);
  return (*e)->activeWindow_;
}

std::expected<AXElement, AccessibilityError> SimAccessibility::shownWindow(const AXElement& application) {
  std::lock_guard lock(mutex_);
  const auto e = reach(application, Read::shownWindow);
  if (!e) return std::unexpected(e.error());
  if (!(*e)->shownWindow_) return std::unexpected(AccessibilityError::noValue);
  return (*e)->shownWindow_;
}

std::size_t SimAccessibility::textUnitsRead(const Ref& element) const {
  std::lock_guard lock(mutex_);
  const auto read = textUnitsRead_.find(element->id());
  return read == textUnitsRead_.end() ? 0 : read->second;
}

std::vector<SimAccessibility::ApplicationEvent> SimAccessibility::applicationEvents() const {
  std::lock_guard lock(mutex_);
  return applicationEvents_;
}

std::vector<ProcessID> SimAccessibility::runningApplications(std::string_view identifier) {
  std::lock_guard lock(mutex_);
  std::vector<ProcessID> found;
  for (const auto& [process, app] : applications_) {
    if (app.identifier && *app.identifier == identifier) found.push_back(process);
  }
  return found;
}

std::expected<void, AccessibilityError> SimAccessibility::applicationEvent(std::string action, ProcessID process) {
  std::lock_guard lock(mutex_);
  if (!applications_.contains(process)) return std::unexpected(AccessibilityError::invalidElement);
  applicationEvents_.push_back({std::move(action), process});
  return {};
}

std::expected<void, AccessibilityError> SimAccessibility::hide(ProcessID process) {
  return applicationEvent("hide", process);
}
std::expected<void, AccessibilityError> SimAccessibility::unhide(ProcessID process) {
  return applicationEvent("unhide", process);
}
std::expected<void, AccessibilityError> SimAccessibility::activate(ProcessID process) {
  return applicationEvent("activate", process);
}

std::vector<OnScreenWindow> SimAccessibility::onScreenWindows() {
  std::lock_guard lock(mutex_);
  std::vector<OnScreenWindow> list;
  for (const Window& w : windows_) list.push_back(w.window);
  return list;
}

}  // namespace platform::sim
