#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/Accessibility.h"

namespace platform::sim {

// An accessibility desktop built by a test: applications with element trees,
// windows on screen, scripted failures and slow applications. Every request
// is written down with the element it went to and the thread it came from, so
// a test can tell what was asked, how often, and where.
//
// Safe to use from any thread; a test builds the desktop before it reads.
class SimAccessibility final : public Accessibility {
 public:
  class Element;
  using Ref = std::shared_ptr<Element>;

  // Answers a parameterised attribute of one element.
  using Answer = std::function<std::expected<AccessibilityValue, AccessibilityError>(const AccessibilityValue&)>;

  // One element. Tests build it with typed roles and states, or with the
  // attribute names the reader still asks by, each holding a plain value
  // (any kind, to test readers against wrong kinds); the typed reads answer
  // from those values, and requests are written down by those names. Its
  // children and parent follow the tree unless the test sets or fails them.
  class Element final : public AccessibilityElement {
   public:
    int id() const { return id_; }
    ProcessID process() const { return process_; }

    // Sets an attribute (any kind of value, to test readers against wrong kinds).
    Element& set(const std::string& name, AccessibilityValue value);
    // Removes an attribute: reads of it fail with `noValue`.
    Element& remove(const std::string& name);
    // Makes every read of the attribute fail.
    Element& fail(const std::string& name, AccessibilityError error);
    // The role, typed, with the multi-line state of a text.
    Element& role(Role role, bool multiLine = false) { return set("AXRole", readerRoleName(role, multiLine)); }
    // Shortcuts: "AXRole", "AXValue", "AXTitle", "AXDescription".
    Element& role(const std::string& value) { return set("AXRole", value); }
    Element& value(const std::string& text) { return set("AXValue", text); }
    Element& title(const std::string& text) { return set("AXTitle", text); }
    Element& description(const std::string& text) { return set("AXDescription", text); }
    // "AXPosition" and "AXSize" of a frame in top-left points.
    Element& frame(Rect topLeft);
    // "AXOnScreen": false for an element the toolkit keeps but does not show
    // (the page of a hidden tab). Hit tests pass over such an element, as the
    // desktop's do; an element without the attribute counts as shown.
    Element& onScreen(bool shown) { return set("AXOnScreen", shown); }
    // How a parameterised attribute is answered; unanswered ones fail with
    // `unsupported`, except that an element whose "AXValue" is a text answers
    // "AXNumberOfCharacters" (its UTF-16 length) and "AXStringForRange" (that
    // range of it) on its own, as toolkits do.
    Element& answer(const std::string& name, Answer answer);

   private:
    friend class SimAccessibility;
    Element(SimAccessibility& desktop, int id, ProcessID process) : desktop_(desktop), id_(id), process_(process) {}

    SimAccessibility& desktop_;
    int id_;
    ProcessID process_;
    std::map<std::string, AccessibilityValue> attributes_;
    std::map<std::string, AccessibilityError> failures_;
    std::map<std::string, Answer> answers_;
    std::vector<Ref> children_;
    std::weak_ptr<Element> parent_;
  };

  // One request as it reached the desktop.
  struct Request {
    int element = 0;   // 0 for a hit test (no element yet)
    ProcessID process = 0;  // the application asked (the one hit, for a hit test)
    std::string name;  // the attribute, "hit test", or "write <attribute>"
    std::thread::id thread;
  };

  // What was asked of an application itself: "hide", "unhide" or "activate".
  struct ApplicationEvent {
    std::string action;
    ProcessID process = 0;
    bool operator==(const ApplicationEvent&) const = default;
  };

  // One attribute written to an application.
  struct Write {
    ProcessID process = 0;
    std::string name;
    AccessibilityValue value;
  };

  SimAccessibility() = default;
  SimAccessibility(const SimAccessibility&) = delete;
  SimAccessibility& operator=(const SimAccessibility&) = delete;

  // --- Building --------------------------------------------------------------

  // A running application and its element (role "AXApplication").
  Ref addApplication(ProcessID process, std::optional<std::string> identifier);
  // A new last child of `parent`, in the same application.
  Ref addChild(const Ref& parent, const std::string& role = {});
  Ref addChild(const Ref& parent, Role role, bool multiLine = false);
  // A window on screen, behind those added before; `element` is what the
  // window shows (hit tests inside the bounds search its tree).
  void addWindow(OnScreenWindow window, Ref element = nullptr);
  // Every hit test fails with `error` (none: hit tests work again).
  void failHitTests(std::optional<AccessibilityError> error);
  // Every hit test answers `element`, wherever the point is (none: the tree
  // is searched again).
  void answerHitTests(Ref element);
  // Each request to the application's elements takes `delay` of simulated
  // time; longer than the messaging timeout, it waits that long and fails.
  void setResponseDelay(ProcessID process, Duration delay);

  // --- Inspecting ---------------------------------------------------------------

  std::vector<Request> requests() const;
  // Requests that reached `element` (any attribute, or only `name`).
  std::size_t requestCount(const Ref& element) const;
  std::size_t requestCount(const Ref& element, std::string_view name) const;
  // UTF-16 units of values handed out: whole "AXValue" texts and the ranges
  // of "AXStringForRange" answered from the value.
  std::size_t textUnitsRead(const Ref& element) const;
  std::vector<Write> writes() const;
  std::vector<ApplicationEvent> applicationEvents() const;
  Duration messagingTimeout() const;
  // Simulated time spent waiting for slow applications.
  Duration waited() const;

  // --- Accessibility -------------------------------------------------------------

  void setMessagingTimeout(Duration timeout) override;
  std::expected<AXElement, AccessibilityError> elementAtPoint(Point topLeft,
                                                               std::optional<WindowNumber> leftOut) override;
  std::expected<ProcessID, AccessibilityError> processOf(const AXElement& element) override;
  AXElement applicationElement(ProcessID process) override;
  std::optional<std::string> applicationIdentifier(ProcessID process) override;
  // Each typed read is one request, named after the attribute it answers
  // from: role "AXRole", states "AXOnScreen" (with the multi-line state of
  // a text role), extents "AXPosition" and "AXSize", parent "AXParent",
  // children "AXChildren", name "AXTitle", description "AXDescription",
  // placeholder "AXPlaceholderValue", character count
  // "AXNumberOfCharacters" (else the value's UTF-16 length), text and value
  // "AXValue", and the Text's reads the answers of "AXRangeForPosition",
  // "AXStringForRange" (else the value's range), "AXBoundsForRange", and
  // for a line "AXLineForIndex" (a line number) then "AXRangeForLine".
  // An application's windows: "AXFocusedWindow" and "AXMainWindow".
  std::expected<Role, AccessibilityError> role(const AXElement& element) override;
  std::expected<StateSet, AccessibilityError> states(const AXElement& element) override;
  std::expected<std::optional<Rect>, AccessibilityError> extents(const AXElement& element) override;
  std::expected<AXElement, AccessibilityError> parent(const AXElement& element) override;
  std::expected<std::vector<AXElement>, AccessibilityError> children(const AXElement& element) override;
  std::expected<std::string, AccessibilityError> name(const AXElement& element) override;
  std::expected<std::string, AccessibilityError> description(const AXElement& element) override;
  std::expected<std::optional<std::string>, AccessibilityError> placeholderText(const AXElement& element) override;
  std::expected<std::int64_t, AccessibilityError> characterCount(const AXElement& element) override;
  std::expected<std::string, AccessibilityError> text(const AXElement& element) override;
  std::expected<std::string, AccessibilityError> textInRange(const AXElement& element, TextRange range) override;
  std::expected<TextRange, AccessibilityError> characterAtPoint(const AXElement& element, Point topLeft) override;
  std::expected<Rect, AccessibilityError> rangeExtents(const AXElement& element, TextRange range) override;
  std::expected<TextRange, AccessibilityError> lineAtOffset(const AXElement& element, std::int64_t offset) override;
  std::expected<double, AccessibilityError> currentValue(const AXElement& element) override;
  std::expected<AXElement, AccessibilityError> activeWindow(const AXElement& application) override;
  std::expected<AXElement, AccessibilityError> shownWindow(const AXElement& application) override;
  // Written down as "write <attribute>".
  std::expected<void, AccessibilityError> setAttribute(const AXElement& element, std::string_view name,
                                                       const AccessibilityValue& value) override;
  std::vector<OnScreenWindow> onScreenWindows() override;
  // Applications in the order of their process ids.
  std::vector<ProcessID> runningApplications(std::string_view identifier) override;
  std::expected<void, AccessibilityError> hide(ProcessID process) override;
  std::expected<void, AccessibilityError> unhide(ProcessID process) override;
  std::expected<void, AccessibilityError> activate(ProcessID process) override;

 private:
  std::expected<void, AccessibilityError> applicationEvent(std::string action, ProcessID process);

  struct Application {
    std::optional<std::string> identifier;
    Ref element;
  };
  struct Window {
    OnScreenWindow window;
    Ref element;
  };

  const Element* own(const AXElement& element) const;  // this desktop's element, or null
  // Writes the request down and applies the application's delay; false when
  // the request times out. mutex_ held.
  bool request(const Element* element, ProcessID process, std::string name);
  // One of this desktop's elements, once the request for `name` went through
  // and no failure is scripted for it. mutex_ held.
  std::expected<const Element*, AccessibilityError> reach(const AXElement& element, const std::string& name);
  Ref deepestAt(const Ref& element, Point p) const;  // mutex_ held
  // The value stored under `name` once the request went through; `noValue`
  // when none is stored. mutex_ held.
  std::expected<const AccessibilityValue*, AccessibilityError> stored(const AXElement& element, const std::string& name);
  // The answer to a parameterised read; `unsupported` without one. mutex_ held.
  std::expected<AccessibilityValue, AccessibilityError> answered(const AXElement& element, const std::string& name,
                                                                 const AccessibilityValue& parameter);

  mutable std::recursive_mutex mutex_;
  int lastId_ = 0;
  std::map<ProcessID, Application> applications_;
  std::vector<Window> windows_;
  std::optional<AccessibilityError> hitTestFailure_;
  Ref hitTestAnswer_;
  std::map<ProcessID, Duration> delays_;
  Duration timeout_{0};
  Duration waited_{0};
  std::vector<Request> requests_;
  std::vector<Write> writes_;
  std::vector<ApplicationEvent> applicationEvents_;
  std::map<int, std::size_t> textUnitsRead_;  // by element id
};

}  // namespace platform::sim
