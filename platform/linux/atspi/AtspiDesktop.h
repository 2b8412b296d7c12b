#pragma once

#include <atomic>
#include <expected>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "platform/Accessibility.h"
#include "platform/Clock.h"
#include "platform/Log.h"
#include "platform/linux/atspi/GlibWorker.h"
#include "platform/linux/x11/RootPixels.h"
#include "platform/linux/atspi/StalledApplications.h"

// libatspi's object, as its own header names it.
typedef struct _AtspiAccessible AtspiAccessible;
typedef struct _AtspiStateSet AtspiStateSet;

namespace platform::linux_qt {

// Other applications' elements through AT-SPI (libatspi). Every call of this
// class, and so every libatspi call of the process, runs on the worker.
//
// libatspi stops the process when it is used without a bus, so nothing but
// atspi_init() is called until that succeeds; a failed start is tried again
// at most every 30 s, after atspi_exit() (a second atspi_init() would answer
// that it is running, unconnected).
class AtspiDesktop {
 public:
  using Layout = std::function<RootPixels()>;

  AtspiDesktop(GlibWorker& worker, Layout layout, const Clock& clock);

  AtspiDesktop(const AtspiDesktop&) = delete;
  AtspiDesktop& operator=(const AtspiDesktop&) = delete;

  // Whether libatspi is connected, starting it when it is not and the last
  // try is 30 s old. The first failure writes one error line.
  bool connect();

  // How long one request may wait; applied before the next request.
  void setTimeout(Duration timeout);

  // The deepest element at a root pixel in the window (root pixels) of the
  // application with that process id. A null element: that process shows no
  // application on the bus, or none of its windows holds the point.
  std::expected<AXElement, AccessibilityError> elementAt(ProcessID process, Point pixel);

  // Whether the element is one of this desktop's.
  static bool owns(const AXElement& element);

  ProcessID processOf(const AXElement& element) const;

  // An element's Accessible: its role, states, extents (none when the
  // toolkit does not know them), parent (null at the top), children,
  // name, description and "placeholder-text" attribute.
  std::expected<Role, AccessibilityError> role(const AXElement& element);
  std::expected<StateSet, AccessibilityError> states(const AXElement& element);
  std::expected<std::optional<Rect>, AccessibilityError> extents(const AXElement& element);
  std::expected<AXElement, AccessibilityError> parent(const AXElement& element);
  std::expected<std::vector<AXElement>, AccessibilityError> children(const AXElement& element);
  std::expected<std::string, AccessibilityError> name(const AXElement& element);
  std::expected<std::string, AccessibilityError> description(const AXElement& element);
  std::expected<std::optional<std::string>, AccessibilityError> placeholderText(const AXElement& element);

  // Its Text, in UTF-16 offsets (see wholeTextLimit for a long text).
  std::expected<std::int64_t, AccessibilityError> characterCount(const AXElement& element);
  std::expected<std::string, AccessibilityError> text(const AXElement& element);
  std::expected<std::string, AccessibilityError> textInRange(const AXElement& element, TextRange range);
  std::expected<TextRange, AccessibilityError> characterAtPoint(const AXElement& element, Point topLeft);
  // Boxes as the application answers them, converted only in units.
  std::expected<Rect, AccessibilityError> characterExtents(const AXElement& element, std::int64_t offset);
  std::expected<Rect, AccessibilityError> rangeExtents(const AXElement& element, TextRange range);
  // The toolkit of the element's application ("Qt"), asked once per
  // application; empty when it does not say.
  std::expected<std::string, AccessibilityError> toolkitName(const AXElement& element);
  std::expected<TextRange, AccessibilityError> lineAtOffset(const AXElement& element, std::int64_t offset);

  // Its Value.
  std::expected<double, AccessibilityError> currentValue(const AXElement& element);

  // The windows of the application of a process (the children of its
  // application), the active one, and the first one showing. Fail with
  // `noValue` when the process shows no application on the bus.
  std::expected<std::vector<AXElement>, AccessibilityError> windows(ProcessID process);
  std::expected<AXElement, AccessibilityError> activeWindow(ProcessID process);
  std::expected<AXElement, AccessibilityError> shownWindow(ProcessID process);

  // libatspi calls made so far (for tests: a read of our own windows makes none).
  std::size_t requestCount() const { return requests_.load(); }

  // Texts of at most this many characters are read whole, once per element,
  // so that their offsets count UTF-16 units exactly; a longer one is only
  // ever read in the ranges asked for, its offsets in the application's
  // units.
  static constexpr std::int64_t wholeTextLimit = 4096;

 private:
  struct Element;
  struct OpenText;
  // An element of this desktop, or `invalidElement`.
  static std::expected<const Element*, AccessibilityError> elementOf(const AXElement& element);
  // The element's Text with what its offsets need; `noValue` without one.
  std::expected<OpenText, AccessibilityError> openText(const Element& element);
  std::expected<AtspiStateSet*, AccessibilityError> stateSetOf(const Element& element);
  // The window of the process's application in a given state.
  std::expected<AXElement, AccessibilityError> windowIn(ProcessID process, int state);
  template <class Result, class Call>
  std::expected<Result, AccessibilityError> request(const std::string& application, Call call);
  std::optional<ProcessID> processOfApplication(AtspiAccessible* application);
  // The application of a process on the bus (a new reference), or null.
  AtspiAccessible* applicationOf(ProcessID process);
  // Steps of the search for the deepest element at a root pixel (new references).
  AtspiAccessible* childAt(AtspiAccessible* element, const std::string& bus, int x, int y);
  AtspiAccessible* throughChildren(AtspiAccessible* element, const std::string& bus, int x, int y);
  // Whether the element is shown (SHOWING and VISIBLE, when it reports its
  // states at all) and, when `x` and `y` are given, has known extents that
  // hold that root pixel.
  bool shown(AtspiAccessible* element, const std::string& bus, std::optional<std::pair<int, int>> pixel);
  // The number of characters of the element's text, in the application's
  // units (scalars, or UTF-16 units in Qt's applications).
  std::expected<std::int64_t, AccessibilityError> characterCountOf(const Element& element);
  // The element's whole text when it is short enough to be read whole
  // (offsets are then converted through it); none for a longer one.
  std::expected<std::optional<std::u16string>, AccessibilityError> textOf(const Element& element);
  // The text between two offsets in the application's units.
  std::expected<std::string, AccessibilityError> textBetween(const Element& element, std::int64_t start,
                                                             std::int64_t end);
  std::expected<Rect, AccessibilityError> extentsOf(const Element& element);
  // The element's application's toolkit name, and whether it counts text in
  // UTF-16 units, as Qt's do.
  std::string toolkitOf(const Element& element);
  bool countsUtf16(const Element& element);

  GlibWorker& worker_;
  Layout layout_;
  const Clock& clock_;
  StalledApplications stalled_;
  Logger log_{"com.tavrinlabs.hovra", "accessibility"};
  std::atomic<std::int64_t> timeoutMilliseconds_{400};
  std::int64_t appliedTimeout_ = -1;
  std::atomic<std::size_t> requests_{0};
  std::map<std::string, ProcessID> processes_;      // by bus name
  std::map<std::string, std::string> toolkits_;     // by bus name
};

}  // namespace platform::linux_qt
