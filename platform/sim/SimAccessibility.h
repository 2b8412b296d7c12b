#pragma once

#include <cstdint>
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

  // The reads an element answers, each one request.
  enum class Read {
    role,
    states,
    extents,
    parent,
    children,
    name,
    description,
    placeholderText,
    characterCount,
    text,
    textInRange,
    characterAtPoint,
    characterExtents,
    rangeExtents,
    lineAtOffset,
    currentValue,
    activeWindow,
    shownWindow,
  };
  // The read's name as the interface spells it ("textInRange").
  static std::string_view nameOf(Read read);

  // One element, built by a test with what it says of itself. Each read
  // answers from those fields; one that was never set fails with `noValue`
  // (a Text read of an element without a text: `unsupported`). Its
  // children and parent follow the tree unless the test sets them.
  class Element final : public AccessibilityElement {
   public:
    int id() const { return id_; }
    ProcessID process() const { return process_; }

    // The role, with the multi-line state of a text.
    Element& role(Role role, bool multiLine = false);
    // The Text's whole content. An element with a text answers its
    // character count (its UTF-16 length) and the text of a range on its
    // own, as toolkits do.
    Element& value(const std::string& text);
    // A Value's current value (a scroll bar's position).
    Element& number(double value);
    // The accessible name, the description and the placeholder text.
    Element& title(const std::string& text);
    Element& description(const std::string& text);
    Element& placeholder(const std::string& text);
    // A character count other than the text's own.
    Element& characterCount(std::int64_t count);
    // The extents (top-left points); an element never given any reports
    // none, as a toolkit does for a widget it has not placed.
    Element& frame(Rect topLeft);
    // False for an element the toolkit keeps but does not show (the page of
    // a hidden tab): its states then report it neither showing nor visible.
    // Hit tests pass over such an element, as the desktop's do; an element
    // never set reports no states and counts as shown.
    Element& onScreen(bool shown);
    // A parent or children other than the tree's (null entries included).
    Element& parent(AXElement parent);
    Element& children(std::vector<AXElement> children);
    // Of an application element: its active and its first shown window.
    Element& activeWindow(AXElement window);
    Element& shownWindow(AXElement window);
    // Makes every such read fail.
    Element& fail(Read read, AccessibilityError error);
    // How the Text's reads at a point, of a range and of a line answer;
    // unanswered ones fail with `unsupported` (a range's text: see value()).
    Element& answerCharacterAtPoint(std::function<std::expected<TextRange, AccessibilityError>(Point)> answer);
    Element& answerTextInRange(std::function<std::expected<std::string, AccessibilityError>(TextRange)> answer);
    // A character's box is the range of that one character's, unless told.
    Element& answerCharacterExtents(std::function<std::expected<Rect, AccessibilityError>(std::int64_t)> answer);
    Element& answerRangeExtents(std::function<std::expected<Rect, AccessibilityError>(TextRange)> answer);
    // The toolkit the element's application names ("Qt"); none unless told.
    // Backends ask it once per application, so it is not counted as a read.
    Element& toolkit(const std::string& name);
    Element& answerLineAtOffset(std::function<std::expected<TextRange, AccessibilityError>(std::int64_t)> answer);

   private:
    friend class SimAccessibility;
    Element(SimAccessibility& desktop, int id, ProcessID process) : desktop_(desktop), id_(id), process_(process) {}

    SimAccessibility& desktop_;
    int id_;
    ProcessID process_;
    std::optional<Role> role_;
    bool multiLine_ = false;
    std::optional<bool> shown_;
    std::optional<Rect> extents_;
    std::optional<std::string> text_;
    std::optional<double> number_;
    std::optional<std::string> name_;
    std::optional<std::string> description_;
    std::optional<std::string> placeholder_;
    std::optional<std::int64_t> characterCount_;
    std::optional<AXElement> parentSet_;
    std::optional<std::vector<AXElement>> childrenSet_;
    AXElement activeWindow_;
    AXElement shownWindow_;
    std::map<Read, AccessibilityError> failures_;
    std::function<std::expected<TextRange, AccessibilityError>(Point)> characterAtPoint_;
    std::function<std::expected<std::string, AccessibilityError>(TextRange)> textInRange_;
    std::function<std::expected<Rect, AccessibilityError>(std::int64_t)> characterExtents_;
    std::function<std::expected<Rect, AccessibilityError>(TextRange)> rangeExtents_;
    std::string toolkit_;
    std::function<std::expected<TextRange, AccessibilityError>(std::int64_t)> lineAtOffset_;
    std::vector<Ref> children_;
    std::weak_ptr<Element> parent_;
  };

  // One request as it reached the desktop.
  struct Request {
    int element = 0;   // 0 for a hit test (no element yet)
    ProcessID process = 0;  // the application asked (the one hit, for a hit test)
    std::optional<Read> read;  // none for a hit test
    std::thread::id thread;
    // The read's name, or "hit test".
    std::string name() const { return read ? std::string(nameOf(*read)) : std::string("hit test"); }
  };

  // What was asked of an application itself: "hide", "unhide" or "activate".
  struct ApplicationEvent {
    std::string action;
    ProcessID process = 0;
    bool operator==(const ApplicationEvent&) const = default;
  };

  SimAccessibility() = default;
  SimAccessibility(const SimAccessibility&) = delete;
  SimAccessibility& operator=(const SimAccessibility&) = delete;

  // --- Building --------------------------------------------------------------

  // A running application and its element (role `application`).
  Ref addApplication(ProcessID process, std::optional<std::string> identifier);
  // A new last child of `parent`, in the same application; without a role
  // its role cannot be read.
  Ref addChild(const Ref& parent);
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
  // Requests that reached `element` (any read, or only `read`).
  std::size_t requestCount(const Ref& element) const;
  std::size_t requestCount(const Ref& element, Read read) const;
  // UTF-16 units of text handed out: whole texts and the ranges answered
  // from the text.
  std::size_t textUnitsRead(const Ref& element) const;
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
  // Each read is one request, written down as its Read.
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
  std::expected<Rect, AccessibilityError> characterExtents(const AXElement& element, std::int64_t offset) override;
  std::expected<Rect, AccessibilityError> rangeExtents(const AXElement& element, TextRange range) override;
  std::expected<std::string, AccessibilityError> toolkitName(const AXElement& element) override;
  std::expected<TextRange, AccessibilityError> lineAtOffset(const AXElement& element, std::int64_t offset) override;
  std::expected<double, AccessibilityError> currentValue(const AXElement& element) override;
  std::expected<AXElement, AccessibilityError> activeWindow(const AXElement& application) override;
  std::expected<AXElement, AccessibilityError> shownWindow(const AXElement& application) override;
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
  bool request(const Element* element, ProcessID process, std::optional<Read> read);
  // One of this desktop's elements, once the request for `read` went through
  // and no failure is scripted for it. mutex_ held.
  std::expected<const Element*, AccessibilityError> reach(const AXElement& element, Read read);
  Ref deepestAt(const Ref& element, Point p) const;  // mutex_ held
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
  std::vector<ApplicationEvent> applicationEvents_;
  std::map<int, std::size_t> textUnitsRead_;  // by element id
};

}  // namespace platform::sim
