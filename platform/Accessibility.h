#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/AccessibilityRoles.h"
#include "platform/Geometry.h"
#include "platform/Process.h"
#include "platform/Time.h"

namespace platform {

// The desktop's accessibility interface: the elements that applications show
// on screen, what they say of themselves, and the list of windows on screen.
//
// Every position here is in points with the origin at the top left of the
// main display, y growing downwards (the window system's own convention);
// callers flip to global coordinates themselves. Text offsets and lengths
// count UTF-16 code units. A backend whose applications count in Unicode
// scalars may, for a long text it does not read whole, count that text's
// offsets in scalars: a range of n then gives a text of n scalars, which a
// reader of such windows tells from n UTF-16 units by the text's length.

// How a running application is known on the desktop: the file name of its
// executable ("chromium") and, when the process says which desktop entry
// started it, that entry's id ("org.gnome.TextEditor", without ".desktop").
struct ApplicationIdentity {
  std::string executable;
  std::optional<std::string> desktopEntry;
  // The executable is an Electron application's: a web page in a Chromium
  // shell, whose accessibility behaves as a Chromium browser's.
  bool electron = false;

  bool operator==(const ApplicationIdentity&) const = default;
};

// One element of an application's accessibility tree. Opaque: each backend
// derives its own kind and reads only its own.
class AccessibilityElement {
 public:
  virtual ~AccessibilityElement() = default;
};
using AXElement = std::shared_ptr<const AccessibilityElement>;

// Identifies a window to the window system (an X window id on Linux).
using WindowNumber = std::uint64_t;

// A run of text: where it starts and how long it is, in UTF-16 code units.
// A location of -1 means "not found".
struct TextRange {
  std::int64_t location = 0;
  std::int64_t length = 0;
  bool operator==(const TextRange&) const = default;
};

enum class AccessibilityError {
  noValue,         // the element has no value for the read
  unsupported,     // the element does not answer the read
  cannotComplete,  // the application did not answer, or answered with an error
  invalidElement,  // the element is gone
  notConnected,    // the accessibility bus or the window system cannot be reached
  wrongThread,     // the element may not be read on the calling thread
};

// One fixed English sentence per case.
std::string_view message(AccessibilityError error);

// The number a failed request reports in diagnostics: the original
// accessibility interface's code for the same failure (never 0).
int errorNumber(AccessibilityError error);

// What a raw hit test found: the element, or none with the failure's number.
struct HitTestResult {
  AXElement element;  // null when nothing was found
  int status = 0;     // 0 when an element was found, else errorNumber()
};

// One window of the on-screen window list, as the window system describes it.
// A field the window system did not give is missing.
struct OnScreenWindow {
  std::optional<ProcessID> ownerPID;
  std::optional<WindowNumber> number;
  std::optional<Rect> bounds;  // top-left points
  // The window's level: 0 for ordinary application windows, others for
  // panels, menus and the like that float above them.
  std::optional<int> layer{};
  bool operator==(const OnScreenWindow&) const = default;
};

// The interface itself. A request to another application's element waits for
// that application's answer, at most the messaging timeout; implementations
// say on which threads each kind of element may be read.
//
// Elements are read through typed calls, in AT-SPI's terms: an Accessible's
// role, states, extents, parent, children, name, description and attributes;
// a Text's characters, ranges and line boundaries; a Value's current value.
class Accessibility {
 public:
  virtual ~Accessibility() = default;

  // How long one request may wait for an application's answer.
  virtual void setMessagingTimeout(Duration timeout) = 0;

  // The deepest element at a point, in whatever application shows it. The
  // window `leftOut` (the plate's panel) is looked through as if it were not
  // there.
  virtual std::expected<AXElement, AccessibilityError> elementAtPoint(Point topLeft,
                                                                       std::optional<WindowNumber> leftOut) = 0;

  // The process that owns the element.
  virtual std::expected<ProcessID, AccessibilityError> processOf(const AXElement& element) = 0;

  // The element that stands for a whole running application.
  virtual AXElement applicationElement(ProcessID process) = 0;

  // The application identifier of a running process (on Linux its
  // executable's file name); none when there is no such process or it has none.
  virtual std::optional<std::string> applicationIdentifier(ProcessID process) = 0;

  // What the desktop knows a running process by; none when there is no such
  // process. A backend that knows only the identifier gives it as the
  // executable.
  virtual std::optional<ApplicationIdentity> applicationIdentity(ProcessID process) {
    auto identifier = applicationIdentifier(process);
    if (!identifier) return std::nullopt;
    ApplicationIdentity identity;
    identity.executable = std::move(*identifier);
    return identity;
  }

  // --- An element -----------------------------------------------------------------

  virtual std::expected<Role, AccessibilityError> role(const AXElement& element) = 0;
  // What the element reports of its states; `reported` false when it
  // reports none (a toolkit that cannot tell).
  virtual std::expected<StateSet, AccessibilityError> states(const AXElement& element) = 0;
  // Where the element is on screen (top-left points); none when the toolkit
  // does not know (a widget that is not mapped).
  virtual std::expected<std::optional<Rect>, AccessibilityError> extents(const AXElement& element) = 0;
  // The element's parent; null for the top of a tree.
  virtual std::expected<AXElement, AccessibilityError> parent(const AXElement& element) = 0;
  virtual std::expected<std::vector<AXElement>, AccessibilityError> children(const AXElement& element) = 0;
  // The element's accessible name and description (empty when it has none).
  virtual std::expected<std::string, AccessibilityError> name(const AXElement& element) = 0;
  virtual std::expected<std::string, AccessibilityError> description(const AXElement& element) = 0;
  // The hint an empty text field shows (its "placeholder-text" attribute);
  // none when it has none.
  virtual std::expected<std::optional<std::string>, AccessibilityError> placeholderText(const AXElement& element) = 0;
  // The application element of the element's process.
  std::expected<AXElement, AccessibilityError> application(const AXElement& element);
  // The name of the toolkit the element's application is built with ("Qt",
  // "GTK"); empty when it does not say.
  virtual std::expected<std::string, AccessibilityError> toolkitName(const AXElement&) { return std::string(); }

  // --- Its text (fails with `noValue` for an element without one) ------------------

  // The number of characters, without reading the text, so that a reader can
  // ask a long text for the ranges it needs instead of the whole.
  virtual std::expected<std::int64_t, AccessibilityError> characterCount(const AXElement& element) = 0;
  // The whole text.
  virtual std::expected<std::string, AccessibilityError> text(const AXElement& element) = 0;
  // The text of a range; a range past the end is cut at the end.
  virtual std::expected<std::string, AccessibilityError> textInRange(const AXElement& element, TextRange range) = 0;
  // The character at a point (top-left points) as the range it takes (two
  // units for a pair of surrogates, except in a long text not read whole,
  // where it is one); location -1 when no character is there.
  virtual std::expected<TextRange, AccessibilityError> characterAtPoint(const AXElement& element, Point topLeft) = 0;
  // The box (top-left points) of the character at an offset, and of a
  // range, each as the application answers it: a toolkit's own departures
  // (Qt's right-to-left boxes, its range ends) are left for the reader to
  // make up for, where the text around is at hand.
  virtual std::expected<Rect, AccessibilityError> characterExtents(const AXElement& element, std::int64_t offset) = 0;
  virtual std::expected<Rect, AccessibilityError> rangeExtents(const AXElement& element, TextRange range) = 0;
  // The line that holds an offset (the text at that offset with line
  // granularity), as the range it takes.
  virtual std::expected<TextRange, AccessibilityError> lineAtOffset(const AXElement& element,
                                                                    std::int64_t offset) = 0;

  // --- Its value (a scroll bar, a slider) ---------------------------------------------

  virtual std::expected<double, AccessibilityError> currentValue(const AXElement& element) = 0;

  // --- An application's windows (of its application element) ---------------------------

  // The window that is active (has the focus); `noValue` when none is.
  virtual std::expected<AXElement, AccessibilityError> activeWindow(const AXElement& application) = 0;
  // The first of its windows that is showing; `noValue` when none is.
  virtual std::expected<AXElement, AccessibilityError> shownWindow(const AXElement& application) = 0;

  // The windows on screen, front to back; empty when the list cannot be had.
  virtual std::vector<OnScreenWindow> onScreenWindows() = 0;

  // Of those, the ones whose bounds hold a point (top-left points), front to
  // back, as far as the first one other than `leftOut`: all a look-up needs,
  // which a backend may find without looking at every window.
  virtual std::vector<OnScreenWindow> onScreenWindowsAt(Point topLeft, std::optional<WindowNumber> leftOut) {
    std::vector<OnScreenWindow> found;
    for (OnScreenWindow& window : onScreenWindows()) {
      if (!window.bounds || !window.bounds->standardized().contains(topLeft)) continue;
      const bool through = leftOut && window.number == leftOut;
      found.push_back(std::move(window));
      if (!through) break;
    }
    return found;
  }

  // --- Diagnostics and the applications themselves --------------------------------

  // Every running instance of the application with this identifier (the
  // same identifier applicationIdentifier() gives), in a stable order.
  virtual std::vector<ProcessID> runningApplications(std::string_view identifier) = 0;

  // Hides all windows of an application, shows them again, and brings it to
  // the front with all its windows.
  virtual std::expected<void, AccessibilityError> hide(ProcessID process) = 0;
  virtual std::expected<void, AccessibilityError> unhide(ProcessID process) = 0;
  virtual std::expected<void, AccessibilityError> activate(ProcessID process) = 0;

  // The element at a top-left point, nothing looked through.
  HitTestResult hitTest(Point topLeft);
  // The element's parent; null when it has none or it cannot be read.
  AXElement parentOf(const AXElement& element);
};

}  // namespace platform
