#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "platform/Geometry.h"
#include "platform/Process.h"
#include "platform/Time.h"

namespace platform {

// The desktop's accessibility interface: the elements that applications show
// on screen, their attributes, and the list of windows on screen.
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

// A text with formatting; only its plain string matters here.
struct AttributedText {
  std::string string;
  bool operator==(const AttributedText&) const = default;
};

// What an attribute holds. Readers check the kind they expect and treat any
// other kind as missing.
using AccessibilityValue = std::variant<std::string, AttributedText, bool, std::int64_t, double, Point, Size, Rect,
                                        TextRange, AXElement, std::vector<AXElement>>;

enum class AccessibilityError {
  noValue,         // the element has no value for the attribute
  unsupported,     // the element does not know the attribute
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

  // An attribute by its name ("AXRole", "AXValue": a scroll bar's is a double).
  // "AXOnScreen" (a bool) is false for an element its application keeps but
  // does not show (the page of a hidden tab); backends that cannot tell
  // leave it missing. Extents the toolkit does not know give no
  // "AXPosition" or "AXSize". "AXNumberOfCharacters" (an integer) is the
  // length of "AXValue" without reading it, so that a reader can ask a long
  // text for the ranges it needs ("AXStringForRange") instead of the whole.
  virtual std::expected<AccessibilityValue, AccessibilityError> attribute(const AXElement& element,
                                                                          std::string_view name) = 0;

  // A parameterised attribute ("AXRangeForPosition" with a Point,
  // "AXStringForRange" and "AXBoundsForRange" with a TextRange,
  // "AXLineForIndex" with an index, "AXRangeForLine" with a line number).
  virtual std::expected<AccessibilityValue, AccessibilityError> parameterizedAttribute(
      const AXElement& element, std::string_view name, const AccessibilityValue& parameter) = 0;

  // Writes an attribute of an application element ("AXManualAccessibility",
  // "AXEnhancedUserInterface").
  virtual std::expected<void, AccessibilityError> setAttribute(const AXElement& element, std::string_view name,
                                                               const AccessibilityValue& value) = 0;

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

  // The names of the attributes and of the parameterised attributes that an
  // element offers.
  virtual std::expected<std::vector<std::string>, AccessibilityError> attributeNames(const AXElement& element) = 0;
  virtual std::expected<std::vector<std::string>, AccessibilityError> parameterizedAttributeNames(
      const AXElement& element) = 0;

  // The element at a top-left point, nothing looked through.
  HitTestResult hitTest(Point topLeft);
  // The element's "AXParent" when that is an element; null otherwise.
  AXElement parentOf(const AXElement& element);
};

}  // namespace platform
