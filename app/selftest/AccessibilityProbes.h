#pragma once

#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/lookup/AccessibilityReader.h"
#include "platform/Accessibility.h"
#include "platform/Geometry.h"
#include "platform/Time.h"

class DesktopAccessibility;

// Developer probes of how another running application shows Hebrew through
// the accessibility interface: which of its Hebrew texts the reader finds
// under the pointer (--probe-ax), which roles and attributes carry Hebrew
// (--survey-ax), and the Hebrew texts of its front window with their shapes
// (--dump-ax). Each runs synchronously and prints plain lines; each returns
// the process's exit status.
namespace SelfTest {

// Receives one printed line at a time, without its line feed.
using PrintLine = std::function<void(std::string_view)>;

// What the probes stand on.
struct ProbeParts {
  platform::Accessibility& accessibility;
  // Its accessors read through `accessibility`; its readElement() is the
  // read under test.
  AccessibilityReader& reader;
  // Runs a job where requests to other applications may be sent and waits
  // for it (the accessibility worker); the probes' walks run inside it.
  std::function<void(const std::function<void()>&)> onAccessibilityThread;
  // Blocks the calling thread.
  std::function<void(platform::Duration)> sleep;
  // The main display's height in points.
  std::function<double()> mainDisplayHeight;
  // Whether the desktop's accessibility bus answers; empty means it does.
  std::function<bool()> accessibilityBus;
  PrintLine print;
};

// --probe-ax: `arguments` is the whole command line (for "--hide").
int probeAX(const ProbeParts& parts, std::string_view identifier, std::span<const std::string> arguments);
// --survey-ax
int surveyAX(const ProbeParts& parts, std::string_view identifier);
// --dump-ax
int dumpAX(const ProbeParts& parts, std::string_view identifier);

// The running instances of each identifier in turn, concatenated.
std::vector<platform::ProcessID> runningApplications(platform::Accessibility& accessibility,
                                                     std::span<const std::string> identifiers);

// "120x16" for a 120.7 by 16.2 rectangle or size: fractions dropped.
std::string rectSizeText(const platform::Rect& rect);
std::string sizeText(const platform::Size& size);

// A child of the element found at `point` (global, bottom-left origin) in
// a few letters: its role, "*" when its frame holds the point, "(he)" when
// its value, title or description carries Hebrew.
std::string childSummary(platform::Accessibility& accessibility, AccessibilityReader& reader,
                         const platform::AXElement& child, double mainHeight,
                         platform::Point point);

// Shapes: Hebrew letters become "א", Latin letters "x", a line feed "⏎",
// the direction marks "‹LRM›" and "‹RLM›"; anything else stays itself.
std::string scalarShape(char32_t scalar);
std::vector<std::string> scalarShapes(std::string_view text);
// As scalarShapes() joined, with embeddings, overrides and isolates (and
// their pops) named "‹DIR›" as well.
std::string textShape(std::string_view text);

// The probes over this desktop: the Linux accessibility backend and a reader
// of its own. Make it on the main thread after the Qt application exists.
class DesktopProbes {
 public:
  explicit DesktopProbes(DesktopAccessibility& desktop);
  ~DesktopProbes();
  DesktopProbes(const DesktopProbes&) = delete;
  DesktopProbes& operator=(const DesktopProbes&) = delete;

  // Parts that print to `print`.
  ProbeParts parts(PrintLine print);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace SelfTest
