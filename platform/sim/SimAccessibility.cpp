#include "platform/sim/SimAccessibility.h"

#include <algorithm>

#include "unicode/Text.h"

namespace platform::sim {

using Element = SimAccessibility::Element;

Element& Element::set(const std::string& name, AccessibilityValue value) {
  std::lock_guard lock(desktop_.mutex_);
  failures_.erase(name);
  attributes_[name] = std::move(value);
  return *this;
}

Element& Element::remove(const std::string& name) {
  std::lock_guard lock(desktop_.mutex_);
  attributes_.erase(name);
  failures_.erase(name);
  return *this;
}

Element& Element::fail(const std::string& name, AccessibilityError error) {
  std::lock_guard lock(desktop_.mutex_);
  failures_[name] = error;
  return *this;
}

Element& Element::frame(Rect topLeft) {
  set("AXPosition", Point{topLeft.x, topLeft.y});
  return set("AXSize", Size{topLeft.width, topLeft.height});
}

Element& Element::answer(const std::string& name, Answer answer) {
  std::lock_guard lock(desktop_.mutex_);
  answers_[name] = std::move(answer);
  return *this;
}

SimAccessibility::Ref SimAccessibility::addApplication(ProcessID process, std::optional<std::string> identifier) {
  std::lock_guard lock(mutex_);
  Ref element(new Element(*this, ++lastId_, process));
  element->attributes_["AXRole"] = std::string("AXApplication");
  applications_[process] = Application{std::move(identifier), element};
  return element;
}

SimAccessibility::Ref SimAccessibility::addChild(const Ref& parent, Role role, bool multiLine) {
  return addChild(parent, readerRoleName(role, multiLine));
}

SimAccessibility::Ref SimAccessibility::addChild(const Ref& parent, const std::string& role) {
  std::lock_guard lock(mutex_);
  Ref element(new Element(*this, ++lastId_, parent->process_));
  if (!role.empty()) element->attributes_["AXRole"] = role;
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

std::size_t SimAccessibility::requestCount(const Ref& element, std::string_view name) const {
  std::lock_guard lock(mutex_);
  return static_cast<std::size_t>(std::count_if(requests_.begin(), requests_.end(), [&](const Request& r) {
    return r.element == element->id_ && r.name == name;
  }));
}

std::vector<SimAccessibility::Write> SimAccessibility::writes() const {
  std::lock_guard lock(mutex_);
  return writes_;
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

bool SimAccessibility::request(const Element* element, ProcessID process, std::string name) {
  requests_.push_back({element ? element->id_ : 0, process, std::move(name), std::this_thread::get_id()});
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

namespace {

std::optional<Rect> frameOf(const std::map<std::string, AccessibilityValue>& attributes) {
  const auto position = attributes.find("AXPosition");
  const auto size = attributes.find("AXSize");
  if (position == attributes.end() || size == attributes.end()) return std::nullopt;
  const auto* p = std::get_if<Point>(&position->second);
  const auto* s = std::get_if<Size>(&size->second);
  if (!p || !s) return std::nullopt;
  return Rect{p->x, p->y, s->width, s->height};
}

}  // namespace

SimAccessibility::Ref SimAccessibility::deepestAt(const Ref& element, Point p) const {
  // The first shown child (in order) whose frame holds the point, all the way down.
  for (const Ref& child : element->children_) {
    const auto shown = child->attributes_.find("AXOnScreen");
    if (shown != child->attributes_.end() && shown->second == AccessibilityValue(false)) continue;
    const auto frame = frameOf(child->attributes_);
    if (frame && frame->contains(p)) return deepestAt(child, p);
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
  if (!request(nullptr, found ? found->process_ : 0, "hit test")) return std::unexpected(AccessibilityError::cannotComplete);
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
                                                                                            const std::string& name) {
  const Element* e = own(element);
  if (!e) return std::unexpected(AccessibilityError::invalidElement);
  if (!request(e, e->process_, name)) return std::unexpected(AccessibilityError::cannotComplete);
  if (const auto failure = e->failures_.find(name); failure != e->failures_.end()) {
    return std::unexpected(failure->second);
  }
  return e;
}

std::expected<const AccessibilityValue*, AccessibilityError> SimAccessibility::stored(const AXElement& element,
                                                                                   const std::string& name) {
  const auto e = reach(element, name);
  if (!e) return std::unexpected(e.error());
  const auto value = (*e)->attributes_.find(name);
  if (value == (*e)->attributes_.end()) return std::unexpected(AccessibilityError::noValue);
  return &value->second;
}

std::expected<AccessibilityValue, AccessibilityError> SimAccessibility::answered(const AXElement& element,
                                                                               const std::string& name,
                                                                               const AccessibilityValue& parameter) {
  const auto e = reach(element, name);
  if (!e) return std::unexpected(e.error());
  const auto answer = (*e)->answers_.find(name);
  if (answer == (*e)->answers_.end()) return std::unexpected(AccessibilityError::unsupported);
  return answer->second(parameter);
}

namespace {

// A value of the kind T, or `noValue` for any other kind.
template <class T>
std::expected<T, AccessibilityError> as(std::expected<AccessibilityValue, AccessibilityError> value) {
  if (!value) return std::unexpected(value.error());
  if (const auto* found = std::get_if<T>(&*value)) return *found;
  return std::unexpected(AccessibilityError::noValue);
}

// A plain string, or the plain string of a formatted one.
const std::string* plainText(const AccessibilityValue& value) {
  if (const auto* text = std::get_if<std::string>(&value)) return text;
  if (const auto* formatted = std::get_if<AttributedText>(&value)) return &formatted->string;
  return nullptr;
}

std::expected<std::string, AccessibilityError> textIn(std::expected<const AccessibilityValue*, AccessibilityError> value) {
  if (!value) return std::unexpected(value.error());
  const std::string* text = plainText(**value);
  if (!text) return std::unexpected(AccessibilityError::noValue);
  return *text;
}

}  // namespace

std::expected<Role, AccessibilityError> SimAccessibility::role(const AXElement& element) {
  std::lock_guard lock(mutex_);
  const auto value = stored(element, "AXRole");
  if (!value) return std::unexpected(value.error());
  const auto* name = std::get_if<std::string>(*value);
  if (!name) return std::unexpected(AccessibilityError::noValue);
  const auto role = roleOfReaderName(*name);
  return role ? role->first : Role::unknown;
}

std::expected<StateSet, AccessibilityError> SimAccessibility::states(const AXElement& element) {
  std::lock_guard lock(mutex_);
  const auto e = reach(element, "AXOnScreen");
  if (!e) return std::unexpected(e.error());
  StateSet states;
  if (const auto role = (*e)->attributes_.find("AXRole"); role != (*e)->attributes_.end()) {
    states.multiLine = role->second == AccessibilityValue(std::string("AXTextArea"));
  }
  if (const auto shown = (*e)->attributes_.find("AXOnScreen"); shown != (*e)->attributes_.end()) {
    if (const auto* on = std::get_if<bool>(&shown->second)) {
      states.reported = true;
      states.showing = states.visible = *on;
    }
  }
  return states;
}

std::expected<std::optional<Rect>, AccessibilityError> SimAccessibility::extents(const AXElement& element) {
  std::lock_guard lock(mutex_);
  const auto e = reach(element, "AXPosition");
  if (!e) return std::unexpected(e.error());
  if (const auto failure = (*e)->failures_.find("AXSize"); failure != (*e)->failures_.end()) {
    return std::unexpected(failure->second);
  }
  return frameOf((*e)->attributes_);
}

std::expected<AXElement, AccessibilityError> SimAccessibility::parent(const AXElement& element) {
  std::lock_guard lock(mutex_);
  const auto e = reach(element, "AXParent");
  if (!e) return std::unexpected(e.error());
  if (const auto value = (*e)->attributes_.find("AXParent"); value != (*e)->attributes_.end()) {
    const auto* parent = std::get_if<AXElement>(&value->second);
    if (!parent) return std::unexpected(AccessibilityError::noValue);
    return *parent;
  }
  return AXElement((*e)->parent_.lock());
}

std::expected<std::vector<AXElement>, AccessibilityError> SimAccessibility::children(const AXElement& element) {
  std::lock_guard lock(mutex_);
  const auto e = reach(element, "AXChildren");
  if (!e) return std::unexpected(e.error());
  if (const auto value = (*e)->attributes_.find("AXChildren"); value != (*e)->attributes_.end()) {
    const auto* children = std::get_if<std::vector<AXElement>>(&value->second);
    if (!children) return std::unexpected(AccessibilityError::noValue);
    return *children;
  }
  return std::vector<AXElement>((*e)->children_.begin(), (*e)->children_.end());
}

std::expected<std::string, AccessibilityError> SimAccessibility::name(const AXElement& element) {
  std::lock_guard lock(mutex_);
  return textIn(stored(element, "AXTitle"));
}

std::expected<std::string, AccessibilityError> SimAccessibility::description(const AXElement& element) {
  std::lock_guard lock(mutex_);
  return textIn(stored(element, "AXDescription"));
}

std::expected<std::optional<std::string>, AccessibilityError> SimAccessibility::placeholderText(
    const AXElement& element) {
  std::lock_guard lock(mutex_);
  const auto text = textIn(stored(element, "AXPlaceholderValue"));
  if (!text && text.error() == AccessibilityError::noValue) return std::optional<std::string>();
  if (!text) return std::unexpected(text.error());
  return *text;
}

std::expected<std::int64_t, AccessibilityError> SimAccessibility::characterCount(const AXElement& element) {
  std::lock_guard lock(mutex_);
  const auto e = reach(element, "AXNumberOfCharacters");
  if (!e) return std::unexpected(e.error());
  if (const auto count = (*e)->attributes_.find("AXNumberOfCharacters"); count != (*e)->attributes_.end()) {
    if (const auto* number = std::get_if<std::int64_t>(&count->second)) return *number;
    return std::unexpected(AccessibilityError::noValue);
  }
  // As toolkits do: the length of the text, without handing it out.
  const auto value = (*e)->attributes_.find("AXValue");
  const std::string* text = value != (*e)->attributes_.end() ? std::get_if<std::string>(&value->second) : nullptr;
  if (!text) return std::unexpected(AccessibilityError::noValue);
  return static_cast<std::int64_t>(unicode::toUtf16(*text).size());
}

std::expected<std::string, AccessibilityError> SimAccessibility::text(const AXElement& element) {
  std::lock_guard lock(mutex_);
  const auto e = reach(element, "AXValue");
  if (!e) return std::unexpected(e.error());
  const auto value = (*e)->attributes_.find("AXValue");
  const std::string* text = value != (*e)->attributes_.end() ? plainText(value->second) : nullptr;
  if (!text) return std::unexpected(AccessibilityError::noValue);
  textUnitsRead_[(*e)->id_] += unicode::toUtf16(*text).size();
  return *text;
}

std::expected<double, AccessibilityError> SimAccessibility::currentValue(const AXElement& element) {
  std::lock_guard lock(mutex_);
  // The value is the same attribute as the text: a failure scripted for it
  // holds for both, and one read of it asks the application once.
  const Element* e = own(element);
  if (!e) return std::unexpected(AccessibilityError::invalidElement);
  if (const auto failure = e->failures_.find("AXValue"); failure != e->failures_.end()) {
    return std::unexpected(failure->second);
  }
  const auto value = e->attributes_.find("AXValue");
  if (value == e->attributes_.end()) return std::unexpected(AccessibilityError::noValue);
  if (const auto* number = std::get_if<double>(&value->second)) return *number;
  return std::unexpected(AccessibilityError::noValue);
}

std::expected<std::string, AccessibilityError> SimAccessibility::textInRange(const AXElement& element,
                                                                            TextRange range) {
  std::lock_guard lock(mutex_);
  const auto e = reach(element, "AXStringForRange");
  if (!e) return std::unexpected(e.error());
  if (const auto answer = (*e)->answers_.find("AXStringForRange"); answer != (*e)->answers_.end()) {
    const auto value = answer->second(range);
    if (!value) return std::unexpected(value.error());
    const std::string* text = plainText(*value);
    if (!text) return std::unexpected(AccessibilityError::noValue);
    return *text;
  }
  const auto value = (*e)->attributes_.find("AXValue");
  const auto* text = value != (*e)->attributes_.end() ? std::get_if<std::string>(&value->second) : nullptr;
  if (!text) return std::unexpected(AccessibilityError::unsupported);
  const std::u16string units = unicode::toUtf16(*text);
  if (range.location < 0 || range.length < 0 || range.location + range.length > std::ssize(units)) {
    return std::unexpected(AccessibilityError::cannotComplete);
  }
  textUnitsRead_[(*e)->id_] += std::size_t(range.length);
  return unicode::toUtf8(std::u16string_view(units).substr(std::size_t(range.location), std::size_t(range.length)));
}

std::expected<TextRange, AccessibilityError> SimAccessibility::characterAtPoint(const AXElement& element,
                                                                               Point topLeft) {
  std::lock_guard lock(mutex_);
  return as<TextRange>(answered(element, "AXRangeForPosition", topLeft));
}

std::expected<Rect, AccessibilityError> SimAccessibility::rangeExtents(const AXElement& element, TextRange range) {
  std::lock_guard lock(mutex_);
  return as<Rect>(answered(element, "AXBoundsForRange", range));
}

std::expected<TextRange, AccessibilityError> SimAccessibility::lineAtOffset(const AXElement& element,
                                                                           std::int64_t offset) {
  std::lock_guard lock(mutex_);
  const auto line = as<std::int64_t>(answered(element, "AXLineForIndex", offset));
  if (!line) return std::unexpected(line.error());
  return as<TextRange>(answered(element, "AXRangeForLine", *line));
}

std::expected<AXElement, AccessibilityError> SimAccessibility::activeWindow(const AXElement& application) {
  std::lock_guard lock(mutex_);
  const auto value = stored(application, "AXFocusedWindow");
  if (!value) return std::unexpected(value.error());
  const auto* window = std::get_if<AXElement>(*value);
  if (!window || !*window) return std::unexpected(AccessibilityError::noValue);
  return *window;
}

std::expected<AXElement, AccessibilityError> SimAccessibility::shownWindow(const AXElement& application) {
  std::lock_guard lock(mutex_);
  const auto value = stored(application, "AXMainWindow");
  if (!value) return std::unexpected(value.error());
  const auto* window = std::get_if<AXElement>(*value);
  if (!window || !*window) return std::unexpected(AccessibilityError::noValue);
  return *window;
}

std::expected<void, AccessibilityError> SimAccessibility::setAttribute(const AXElement& element,
                                                                       std::string_view name,
                                                                       const AccessibilityValue& value) {
  std::lock_guard lock(mutex_);
  const Element* e = own(element);
  if (!e) return std::unexpected(AccessibilityError::invalidElement);
  if (!request(e, e->process_, "write " + std::string(name))) return std::unexpected(AccessibilityError::cannotComplete);
  writes_.push_back({e->process_, std::string(name), value});
  return {};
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
