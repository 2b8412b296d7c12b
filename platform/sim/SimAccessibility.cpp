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

std::expected<AccessibilityValue, AccessibilityError> SimAccessibility::attribute(const AXElement& element,
                                                                                std::string_view name) {
  std::lock_guard lock(mutex_);
  const std::string key(name);
  const auto e = reach(element, key);
  if (!e) return std::unexpected(e.error());
  if (const auto value = (*e)->attributes_.find(key); value != (*e)->attributes_.end()) {
    if (const auto* text = std::get_if<std::string>(&value->second); text && name == "AXValue") {
      textUnitsRead_[(*e)->id_] += unicode::toUtf16(*text).size();
    }
    return value->second;
  }
  if (name == "AXNumberOfCharacters") {
    const auto value = (*e)->attributes_.find("AXValue");
    if (value != (*e)->attributes_.end()) {
      if (const auto* text = std::get_if<std::string>(&value->second)) {
        return static_cast<std::int64_t>(unicode::toUtf16(*text).size());
      }
    }
  }
  if (name == "AXChildren") return std::vector<AXElement>((*e)->children_.begin(), (*e)->children_.end());
  if (name == "AXParent") {
    if (const Ref parent = (*e)->parent_.lock()) return AXElement(parent);
  }
  return std::unexpected(AccessibilityError::noValue);
}

std::expected<AccessibilityValue, AccessibilityError> SimAccessibility::parameterizedAttribute(
    const AXElement& element, std::string_view name, const AccessibilityValue& parameter) {
  std::lock_guard lock(mutex_);
  const std::string key(name);
  const auto e = reach(element, key);
  if (!e) return std::unexpected(e.error());
  const auto answer = (*e)->answers_.find(key);
  if (answer != (*e)->answers_.end()) return answer->second(parameter);
  const auto value = (*e)->attributes_.find("AXValue");
  const auto* text = value != (*e)->attributes_.end() ? std::get_if<std::string>(&value->second) : nullptr;
  const auto* range = std::get_if<TextRange>(&parameter);
  if (name != "AXStringForRange" || !text || !range) return std::unexpected(AccessibilityError::unsupported);
  const std::u16string units = unicode::toUtf16(*text);
  if (range->location < 0 || range->length < 0 || range->location + range->length > std::ssize(units)) {
    return std::unexpected(AccessibilityError::cannotComplete);
  }
  textUnitsRead_[(*e)->id_] += std::size_t(range->length);
  return unicode::toUtf8(std::u16string_view(units).substr(std::size_t(range->location), std::size_t(range->length)));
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

std::expected<std::vector<std::string>, AccessibilityError> SimAccessibility::attributeNames(const AXElement& element) {
  std::lock_guard lock(mutex_);
  const auto e = reach(element, "attribute names");
  if (!e) return std::unexpected(e.error());
  std::vector<std::string> names;
  for (const auto& [name, value] : (*e)->attributes_) names.push_back(name);
  for (const auto& [name, error] : (*e)->failures_) {
    if (!(*e)->attributes_.contains(name) && name.starts_with("AX")) names.push_back(name);
  }
  for (const char* tree : {"AXChildren", "AXParent"}) {
    if (std::ranges::find(names, tree) == names.end()) names.push_back(tree);
  }
  return names;
}

std::expected<std::vector<std::string>, AccessibilityError> SimAccessibility::parameterizedAttributeNames(
    const AXElement& element) {
  std::lock_guard lock(mutex_);
  const auto e = reach(element, "parameterized attribute names");
  if (!e) return std::unexpected(e.error());
  std::vector<std::string> names;
  for (const auto& [name, answer] : (*e)->answers_) names.push_back(name);
  return names;
}

std::vector<OnScreenWindow> SimAccessibility::onScreenWindows() {
  std::lock_guard lock(mutex_);
  std::vector<OnScreenWindow> list;
  for (const Window& w : windows_) list.push_back(w.window);
  return list;
}

}  // namespace platform::sim
