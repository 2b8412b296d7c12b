#include "app/lookup/AccessibilityReader.h"

#include <cmath>
#include <deque>
#include <future>
#include <limits>
#include <map>
#include <memory>
#include <utility>

#include "app/lookup/ApplicationIdentity.h"
#include "app/lookup/DrawnLines.h"
#include "core/ChatLabels.h"
#include "core/HebrewText.h"
#include "unicode/Characters.h"
#include "unicode/Text.h"

using platform::AccessibilityValue;
using platform::Point;
using platform::ProcessID;
using platform::Rect;
using platform::Size;
using platform::TextRange;

namespace {

constexpr std::string_view secureTextField = "AXSecureTextField";

// Whether this thread's last hit came from the element's own texts. Reads run
// on several threads at once, each with its own flag.
thread_local bool ownHitFlag = false;

// A number with its fraction dropped; 0 for one that is not finite or does
// not fit (casting such a value is undefined).
std::int64_t wholeNumber(double value) {
  constexpr double limit = 9223372036854775808.0;  // 2^63
  if (!std::isfinite(value) || value >= limit || value < -limit) return 0;
  return static_cast<std::int64_t>(value);
}

std::string wholeText(double value) { return std::to_string(wholeNumber(value)); }

std::size_t utf16Length(std::string_view text) { return unicode::toUtf16(text).size(); }

std::size_t characterCount(std::string_view text) { return unicode::Characters::fromUtf8(text).size(); }

bool holdsLineBreak(std::u16string_view text) {
  for (const char32_t scalar : unicode::scalars(text)) {
    if (unicode::isLineBreak(scalar)) return true;
  }
  return false;
}

// A frame in the interface's top-left coordinates in global bottom-left ones.
Rect flipped(const Rect& topLeft, double mainHeight) {
  return {topLeft.x, mainHeight - topLeft.y - topLeft.height, topLeft.width, topLeft.height};
}

struct Queued {
  platform::AXElement element;
  int depth = 0;
};

}  // namespace

const std::set<std::string, std::less<>> AccessibilityReader::textRoles = {
    "AXStaticText", "AXTextArea",    "AXTextField", "AXHeading",
    "AXMenuItem",   "AXMenuBarItem", "AXComboBox",  "AXSearchField",
};

AccessibilityReader::AccessibilityReader(System system) : system_(std::move(system)) {}

// --- Reading ---------------------------------------------------------------------------

void AccessibilityReader::read(Point point, std::optional<platform::WindowNumber> leftOut, bool picturesAllowed,
                               std::function<void(Reading)> done) {
  if (ownWindowAt(point, leftOut)) {
    if (auto reading = readHere(point, true, false, leftOut, true)) {
      system_.mainThread.post([done = std::move(done), reading = *reading]() mutable { done(reading); });
      return;
    }
  }
  system_.worker.post([this, point, leftOut, picturesAllowed, done = std::move(done)]() mutable {
    Reading reading = *readHere(point, false, picturesAllowed, leftOut, false);
    system_.mainThread.post([done = std::move(done), reading = std::move(reading)]() mutable { done(reading); });
  });
}

AccessibilityReader::Reading AccessibilityReader::readElement(Point point, bool ownAllowed, bool picturesAllowed,
                                                              std::optional<platform::WindowNumber> leftOut) {
  const bool onMainThread = system_.isMainThread && system_.isMainThread();
  if (!onMainThread) return *readHere(point, ownAllowed, picturesAllowed, leftOut, false);
  if (ownAllowed && ownWindowAt(point, leftOut)) {
    if (auto reading = readHere(point, true, picturesAllowed, leftOut, true)) return *reading;
  }
  // Anything but our own window: the worker sends the requests while the main
  // thread waits, as a blocking read does.
  auto promise = std::make_shared<std::promise<Reading>>();
  auto future = promise->get_future();
  system_.worker.post([this, promise, point, picturesAllowed, leftOut] {
    promise->set_value(*readHere(point, false, picturesAllowed, leftOut, false));
  });
  try {
    return future.get();
  } catch (const std::future_error&) {
    // The worker stopped before it ran the read.
    return Reading{std::nullopt, PictureHint::fallback};
  }
}

bool AccessibilityReader::ownWindowAt(Point point, std::optional<platform::WindowNumber> leftOut) {
  const Point topLeft{point.x, mainHeight() - point.y};
  // The first window that holds the point decides, whoever owns it: another
  // application's window over ours must not be read from the main thread.
  for (const platform::OnScreenWindow& window : system_.accessibility.onScreenWindowsAt(topLeft, leftOut)) {
    if (leftOut && window.number == leftOut) continue;
    if (!window.bounds || !window.bounds->standardized().contains(topLeft)) continue;
    return windowContains(window, system_.ownProcess, leftOut, topLeft);
  }
  return false;
}

std::optional<AccessibilityReader::Reading> AccessibilityReader::readHere(
    Point point, bool ownAllowed, bool picturesAllowed, std::optional<platform::WindowNumber> leftOut,
    bool onMainThread) {
  const double height = mainHeight();
  const Point topLeft{point.x, height - point.y};
  platform::Accessibility& ax = system_.accessibility;

  ax.setMessagingTimeout(messagingTimeout);
  auto found = ax.elementAtPoint(topLeft, leftOut);
  if (!found || !*found) return Reading{std::nullopt, PictureHint::fallback};
  Element element = *found;
  // A toolkit may answer with an element of a page it does not show (the
  // other tab of a notebook): what is read is the nearest shown container.
  for (int climbed = 0; climbed < hiddenParentsClimbed && !shownWithKnownPlace(element); ++climbed) {
    Element up = parent(element);
    if (!up) break;
    element = std::move(up);
  }
  if (!shownWithKnownPlace(element)) return Reading{std::nullopt, PictureHint::fallback};

  const ProcessID process = ax.processOf(element).value_or(0);
  const bool own = process == system_.ownProcess;
  if (!own && onMainThread) return std::nullopt;
  const std::optional<platform::ApplicationIdentity> identity = ax.applicationIdentity(process);
  const std::optional<std::string> identifier =
      identity ? std::optional<std::string>(identity->executable) : std::nullopt;

  if (trace) {
    const auto role = stringAttribute(element, "AXRole");
    const ApplicationKind kind = identity ? applicationKind(*identity) : ApplicationKind::other;
    trace("point " + wholeText(topLeft.x) + "," + wholeText(topLeft.y) + " hit " + role.value_or("?") + " in " +
          identifier.value_or("?") +
          (kind == ApplicationKind::other ? std::string() : " (" + std::string(::caseName(kind)) + ")"));
  }

  if (own) {
    // Our own elements are read only on the main thread (the toolkit's
    // objects live there), are never waited for, and never suggest a
    // picture.
    if (ownAllowed && onMainThread) return Reading{hit(element, process, identifier, topLeft, height), PictureHint::none};
    return Reading{std::nullopt, PictureHint::none};
  }

  std::optional<Hit> hitFound = hit(element, process, identifier, topLeft, height);
  // An application that hands over only its window builds the tree of what
  // it shows once it is asked (a browser's page): it is waited for once.
  if (!hitFound && isWindowOrDocument(roleOf(element)) && firstWaitForTree(process)) {
    if (system_.sleep) system_.sleep(retryDelay);
    ax.setMessagingTimeout(messagingTimeout);
    if (auto again = ax.elementAtPoint(topLeft, leftOut); again && *again && shownWithKnownPlace(*again)) {
      element = *again;
      hitFound = hit(element, process, identifier, topLeft, height);
    }
  }
  const std::optional<Hit> ownHit = hitFound && lastHitWasOwn() ? hitFound : std::nullopt;
  const PictureHint hint = pictureHint(element, hitFound, ownHit, picturesAllowed, topLeft);
  if (trace) trace("picture hint: " + std::string(caseName(hint)));
  return Reading{hitFound, hint};
}

bool AccessibilityReader::firstWaitForTree(ProcessID process) {
  std::lock_guard lock(waitedLock_);
  return waitedForTree_.insert(process).second;
}

bool AccessibilityReader::isWindowOrDocument(std::string_view role) {
  return role == "AXWindow" || role == "AXApplication" || role == "AXWebArea" || role == "AXDocumentFrame";
}

bool AccessibilityReader::windowContains(const platform::OnScreenWindow& window, ProcessID process,
                                         std::optional<platform::WindowNumber> leftOut, Point topLeft) {
  if (!window.ownerPID || *window.ownerPID != process) return false;
  if (window.number && leftOut && *window.number == *leftOut) return false;
  if (!window.bounds) return false;
  const Rect& b = *window.bounds;
  if (!std::isfinite(b.x) || !std::isfinite(b.y) || !std::isfinite(b.width) || !std::isfinite(b.height)) return false;
  return b.standardized().contains(topLeft);
}

std::string AccessibilityReader::rectText(const Rect& rect) {
  const Rect r = rect.standardized();
  return wholeText(r.minX()) + "," + wholeText(r.minY()) + " " + wholeText(r.width) + "x" + wholeText(r.height);
}

std::string_view AccessibilityReader::caseName(PictureHint hint) {
  switch (hint) {
    case PictureHint::none: return "none";
    case PictureHint::fallback: return "fallback";
    case PictureHint::first: return "first";
  }
  return "none";
}

double AccessibilityReader::mainHeight() const {
  const auto screens = system_.screens.screens();
  return screens.empty() ? 0 : screens.front().frame.standardized().height;
}

// --- Element accessors --------------------------------------------------------------------

std::optional<std::string> AccessibilityReader::stringAttribute(const Element& element, std::string_view name) {
  auto value = system_.accessibility.attribute(element, name);
  if (!value) return std::nullopt;
  if (auto* text = std::get_if<std::string>(&*value)) return std::move(*text);
  if (auto* attributed = std::get_if<platform::AttributedText>(&*value)) return std::move(attributed->string);
  return std::nullopt;
}

std::optional<Size> AccessibilityReader::elementSize(const Element& element) {
  auto value = system_.accessibility.attribute(element, "AXSize");
  if (!value) return std::nullopt;
  if (const auto* size = std::get_if<Size>(&*value)) return *size;
  return std::nullopt;
}

std::optional<Rect> AccessibilityReader::elementFrame(const Element& element) {
  auto position = system_.accessibility.attribute(element, "AXPosition");
  if (!position) return std::nullopt;
  const auto* origin = std::get_if<Point>(&*position);
  if (!origin) return std::nullopt;
  if (!(origin->x > unknownCoordinate) || !(origin->y > unknownCoordinate)) return std::nullopt;
  const auto size = elementSize(element);
  if (!size || !(size->width > 0) || !(size->height > 0)) return std::nullopt;
  return Rect{origin->x, origin->y, size->width, size->height};
}

bool AccessibilityReader::isOnScreen(const Element& element) {
  auto value = system_.accessibility.attribute(element, "AXOnScreen");
  if (!value) return true;
  const auto* shown = std::get_if<bool>(&*value);
  return !shown || *shown;
}

bool AccessibilityReader::shownWithKnownPlace(const Element& element) {
  if (!isOnScreen(element)) return false;
  auto position = system_.accessibility.attribute(element, "AXPosition");
  if (!position) return true;
  const auto* origin = std::get_if<Point>(&*position);
  return !origin || (origin->x > unknownCoordinate && origin->y > unknownCoordinate);
}

std::vector<AccessibilityReader::Element> AccessibilityReader::children(const Element& element) {
  auto value = system_.accessibility.attribute(element, "AXChildren");
  if (!value) return {};
  auto* list = std::get_if<std::vector<Element>>(&*value);
  if (!list) return {};
  std::vector<Element> found;
  for (Element& child : *list) {
    if (child) found.push_back(std::move(child));
  }
  return found;
}

AccessibilityReader::Element AccessibilityReader::parent(const Element& element) {
  auto value = system_.accessibility.attribute(element, "AXParent");
  if (!value) return nullptr;
  if (auto* up = std::get_if<Element>(&*value)) return std::move(*up);
  return nullptr;
}

std::optional<std::int64_t> AccessibilityReader::indexAtPoint(const Element& element, Point topLeft) {
  auto value = system_.accessibility.parameterizedAttribute(element, "AXRangeForPosition", topLeft);
  if (!value) return std::nullopt;
  const auto range = rangeValue(*value);
  // -1 is "not found"; no other negative offset means anything either.
  if (!range || range->location < 0) return std::nullopt;
  return range->location;
}

std::optional<TextRange> AccessibilityReader::rangeValue(const AccessibilityValue& value) {
  if (const auto* range = std::get_if<TextRange>(&value)) return *range;
  return std::nullopt;
}

std::optional<Rect> AccessibilityReader::boundsOfRange(TextRange range, const Element& element) {
  auto value = system_.accessibility.parameterizedAttribute(element, "AXBoundsForRange", range);
  if (!value) return std::nullopt;
  const auto* rect = std::get_if<Rect>(&*value);
  if (!rect || !(rect->width > 0) || !(rect->height > 0)) return std::nullopt;
  return *rect;
}

std::optional<std::string> AccessibilityReader::lineText(const Element& element, std::int64_t index) {
  platform::Accessibility& ax = system_.accessibility;
  auto line = ax.parameterizedAttribute(element, "AXLineForIndex", index);
  if (!line) return std::nullopt;
  const auto* number = std::get_if<std::int64_t>(&*line);
  if (!number) return std::nullopt;
  auto rangeAnswer = ax.parameterizedAttribute(element, "AXRangeForLine", *number);
  if (!rangeAnswer) return std::nullopt;
  const auto range = rangeValue(*rangeAnswer);
  if (!range) return std::nullopt;
  auto text = ax.parameterizedAttribute(element, "AXStringForRange", *range);
  if (!text) return std::nullopt;
  std::string found;
  if (auto* plain = std::get_if<std::string>(&*text)) {
    found = std::move(*plain);
  } else if (auto* attributed = std::get_if<platform::AttributedText>(&*text)) {
    found = std::move(attributed->string);
  } else {
    return std::nullopt;
  }
  if (found.empty()) return std::nullopt;
  return found;
}

namespace {

// A rectangle grown on every side, so that a point on the seam between two
// characters or lines still counts.
Rect grown(const Rect& r, double by) { return {r.x - by, r.y - by, r.width + 2 * by, r.height + 2 * by}; }

Rect moved(Rect r, double dx, double dy) {
  r.x += dx;
  r.y += dy;
  return r;
}

constexpr double seam = 1;

// A paragraph's reported frame where the paragraph is drawn.
Rect drawnFrame(const Rect& reported, const AccessibilityReader::Located& located) {
  Rect r = moved(reported, located.shift.x, located.shift.y);
  if (located.drawnRows) {
    r.y = located.drawnRows->first;
    r.height = located.drawnRows->second - located.drawnRows->first;
  }
  return r;
}

}  // namespace

// The offsets of a text in the units the element counts: UTF-16 units, or,
// in a window the backend answers in scalars, scalars. Each cell is one
// unit: a UTF-16 unit (surrogates included) or a whole scalar.
class AccessibilityReader::TextView {
 public:
  using Fetch = std::function<std::optional<std::string>(TextRange)>;

  explicit TextView(std::u16string_view whole) : size_(std::ssize(whole)), whole_(whole) {}
  TextView(Fetch fetch, std::int64_t size) : size_(size), fetch_(std::move(fetch)) {}

  std::int64_t size() const { return size_; }
  // Set when the lines of the view are known and no line is surely under
  // the point: the text is then not to be taken whole either.
  bool noLineSure = false;
  bool isWhole() const { return !fetch_; }

  // The cell at an offset; none when it cannot be read.
  std::optional<char32_t> at(std::int64_t offset) {
    if (offset < 0 || offset >= size_) return std::nullopt;
    if (!fetch_) return whole_[std::size_t(offset)];
    const Window* w = window(offset / textWindow);
    if (!w) return std::nullopt;
    const auto local = std::size_t(offset % textWindow);
    if (local >= w->cells.size()) return std::nullopt;
    return w->cells[local];
  }

  // The text of [start, end).
  std::optional<std::u16string> slice(std::int64_t start, std::int64_t end) {
    start = std::clamp<std::int64_t>(start, 0, size_);
    end = std::clamp<std::int64_t>(end, start, size_);
    if (!fetch_) return std::u16string(whole_.substr(std::size_t(start), std::size_t(end - start)));
    std::u16string out;
    for (std::int64_t i = start; i < end; ++i) {
      const Window* w = window(i / textWindow);
      const auto local = std::size_t(i % textWindow);
      if (!w || local >= w->cells.size()) return std::nullopt;
      const char32_t cell = w->cells[local];
      if (w->scalars && cell > 0xFFFF) {
        out += char16_t(0xD800 + ((cell - 0x10000) >> 10));
        out += char16_t(0xDC00 + ((cell - 0x10000) & 0x3FF));
      } else {
        out += char16_t(cell);
      }
    }
    return out;
  }

  // The paragraph around an offset with its terminator, as the whole
  // text's paragraph range gives it; followed at most `reach` units either
  // way. None when the text cannot be read there.
  std::optional<std::pair<std::int64_t, std::int64_t>> paragraphRange(std::int64_t offset, std::int64_t reach) {
    if (size_ == 0) return std::pair<std::int64_t, std::int64_t>{0, 0};
    std::int64_t at = std::clamp<std::int64_t>(offset, 0, size_ - 1);
    const auto here = this->at(at);
    if (!here) return std::nullopt;
    // The LF of a CR LF belongs with its CR.
    if (at > 0 && *here == u'\n' && this->at(at - 1) == char32_t(u'\r')) --at;
    std::int64_t start = at;
    while (start > 0 && at - start < reach) {
      const auto before = this->at(start - 1);
      if (!before) return std::nullopt;
      if (endsParagraph(*before)) break;
      --start;
    }
    std::int64_t end = at;
    while (end < size_ && end - at < reach) {
      const auto c = this->at(end);
      if (!c) return std::nullopt;
      if (endsParagraph(*c)) {
        end += *c == u'\r' && this->at(end + 1) == char32_t(u'\n') ? 2 : 1;
        break;
      }
      ++end;
    }
    return std::pair{start, end};
  }

  static bool endsParagraph(char32_t c) { return c == u'\n' || c == u'\r' || c == u'\u2029'; }

 private:
  struct Window {
    bool scalars = false;
    std::u32string cells;
  };

  const Window* window(std::int64_t index) {
    if (const auto found = windows_.find(index); found != windows_.end()) {
      return found->second ? &*found->second : nullptr;
    }
    const std::int64_t start = index * textWindow;
    const std::int64_t length = std::min(textWindow, size_ - start);
    std::optional<Window> made;
    if (auto text = fetch_({start, length})) {
      const std::u16string units = unicode::toUtf16(*text);
      Window w;
      if (std::ssize(units) == length) {
        w.cells.assign(units.begin(), units.end());
      } else {
        // Counted in scalars: one cell per scalar.
        w.scalars = true;
        for (const char32_t scalar : unicode::scalars(std::u16string_view(units))) w.cells += scalar;
      }
      made = std::move(w);
    }
    auto& slot = windows_[index] = std::move(made);
    return slot ? &*slot : nullptr;
  }

  std::int64_t size_;
  std::u16string_view whole_;
  Fetch fetch_;
  std::map<std::int64_t, std::optional<Window>> windows_;
};

std::optional<Rect> AccessibilityReader::characterBox(const Element& element, TextView& text, std::int64_t at) {
  if (at < 0 || at >= text.size()) return std::nullopt;
  // A long text is not read for this: its backend counts a scalar as one.
  const bool pair = text.isWhole() && at + 1 < text.size() && (*text.at(at) & 0xFC00) == 0xD800;
  return boundsOfRange({at, pair ? 2 : 1}, element);
}

std::optional<std::int64_t> AccessibilityReader::characterInParagraph(const Element& element,
                                                                     TextView& text, std::int64_t start,
                                                                     std::int64_t end, Point topLeft, double dy) {
  // Marks and joiners may have no rectangle of their own: the next
  // character's stands in for them.
  const auto boxNear = [&](std::int64_t at) -> std::optional<std::pair<std::int64_t, Rect>> {
    for (std::int64_t i = at; i < end && i < at + 4; ++i) {
      if (auto box = characterBox(element, text, i)) return std::pair{i, moved(*box, 0, dy)};
    }
    return std::nullopt;
  };
  const double y = topLeft.y;
  // Lines run downwards with the offsets: first the line, by its height.
  std::int64_t lo = start;
  std::int64_t hi = end - 1;
  std::optional<std::int64_t> onLine;
  while (lo <= hi) {
    const std::int64_t mid = lo + (hi - lo) / 2;
    const auto near = boxNear(mid);
    if (!near) return std::nullopt;
    const auto& [at, box] = *near;
    if (y < box.minY() - seam) {
      hi = mid - 1;
    } else if (y >= box.maxY() + seam) {
      lo = at + 1;
    } else {
      onLine = at;
      break;
    }
  }
  if (!onLine) return std::nullopt;
  const auto lineBand = [&](std::int64_t at) -> std::optional<Rect> {
    const auto near = boxNear(at);
    return near ? std::optional<Rect>(near->second) : std::nullopt;
  };
  const Rect band = *lineBand(*onLine);
  const double middle = band.y + band.height / 2;
  // The line's first character: the first whose rectangle is not above it.
  std::int64_t a = start;
  std::int64_t b = *onLine;
  while (a < b) {
    const std::int64_t mid = a + (b - a) / 2;
    const auto box = lineBand(mid);
    if (box && box->maxY() <= middle) {
      a = mid + 1;
    } else {
      b = mid;
    }
  }
  const std::int64_t lineStart = a;
  // One past its last: the first whose rectangle is below it.
  a = *onLine;
  b = end;
  while (a < b) {
    const std::int64_t mid = a + (b - a) / 2;
    const auto box = lineBand(mid);
    if (box && box->minY() > middle) {
      b = mid;
    } else {
      a = mid + 1;
    }
  }
  const std::int64_t lineEnd = a;
  // Then the character along the line, in the line's direction.
  const auto first = lineBand(lineStart);
  const auto last = lineBand(lineEnd - 1);
  const bool rightToLeft = first && last && first->minX() > last->minX();
  std::int64_t best = *onLine;
  lo = lineStart;
  hi = lineEnd - 1;
  while (lo <= hi) {
    const std::int64_t mid = lo + (hi - lo) / 2;
    const auto near = boxNear(mid);
    if (!near) break;
    const auto& [at, box] = *near;
    best = at;
    if (topLeft.x >= box.minX() && topLeft.x < box.maxX()) break;
    const bool before = rightToLeft ? topLeft.x >= box.maxX() : topLeft.x < box.minX();
    if (before) {
      hi = mid - 1;
    } else {
      lo = at + 1;
    }
  }
  return best;
}

std::optional<AccessibilityReader::Located> AccessibilityReader::characterAt(const Element& element,
                                                                            std::u16string_view text,
                                                                            Point topLeft) {
  TextView whole(text);
  return characterAt(element, whole, topLeft);
}

std::optional<AccessibilityReader::Located> AccessibilityReader::characterAt(const Element& element, TextView& text,
                                                                            Point topLeft) {
  const auto length = text.size();
  if (length == 0) return std::nullopt;
  if (const auto index = indexAtPoint(element, topLeft)) {
    const std::int64_t at = std::min<std::int64_t>(*index, length - 1);
    const auto box = characterBox(element, text, at);
    if (!box || grown(*box, seam).contains(topLeft)) return Located{at, {0, 0}, std::nullopt};
  }

  // The paragraphs, each without its terminator, read from the start as far
  // as they are needed.
  struct Paragraph {
    std::int64_t start = 0;
    std::int64_t end = 0;
  };
  const auto paragraphFrom = [&](std::int64_t at) -> std::optional<std::pair<Paragraph, std::int64_t>> {
    const auto range = text.paragraphRange(at, text.isWhole() ? length : paragraphReach);
    if (!range) return std::nullopt;
    const auto [start, end] = *range;
    std::int64_t content = end;
    while (content > start) {
      const auto last = text.at(content - 1);
      if (!last || !unicode::isLineBreak(*last)) break;
      --content;
    }
    return std::pair{Paragraph{start, content}, end > at ? end : at + 1};
  };
  std::vector<Paragraph> paragraphs;
  std::vector<std::size_t> filled;
  std::int64_t readTo = 0;
  // Whole texts list every paragraph; long ones only the first two filled.
  while (readTo < length && (text.isWhole() || filled.size() < 2) &&
         (text.isWhole() || paragraphs.size() < std::size_t(paragraphsStacked))) {
    const auto next = paragraphFrom(readTo);
    if (!next) return std::nullopt;
    paragraphs.push_back(next->first);
    if (next->first.end > next->first.start) filled.push_back(paragraphs.size() - 1);
    readTo = next->second;
  }
  if (filled.empty()) return std::nullopt;

  const auto top = [&](const Paragraph& p) { return characterBox(element, text, p.start); };
  const auto bottom = [&](const Paragraph& p) { return characterBox(element, text, p.end - 1); };
  // A view may have laid out only the paragraphs near what it shows: the
  // first paragraphs that answer are compared.
  std::size_t answering = 0;
  std::optional<Rect> firstBox;
  for (; answering < filled.size() && answering < std::size_t(paragraphsStacked) && !firstBox; ++answering) {
    firstBox = top(paragraphs[filled[answering]]);
  }
  if (!firstBox) return std::nullopt;

  // A layout that places each paragraph on its own gives the second
  // paragraph's first line no lower than the first paragraph's.
  bool relative = false;
  for (; answering < filled.size() && answering < std::size_t(paragraphsStacked); ++answering) {
    const auto secondBox = top(paragraphs[filled[answering]]);
    if (!secondBox) continue;
    relative = secondBox->minY() < firstBox->maxY() - firstBox->height / 4;
    break;
  }

  if (!relative && !text.isWhole()) {
    // Lines run downwards with the offsets through the whole text: the
    // line and the character are searched for without reading the text.
    const auto at = characterInParagraph(element, text, 0, length, topLeft, 0);
    if (!at) return std::nullopt;
    // A point on an empty line finds its line break, which is no character.
    const auto c = text.at(*at);
    if (!c || unicode::isLineBreak(*c)) return std::nullopt;
    return Located{*at, {0, 0}, std::nullopt};
  }

  if (!relative) {
    // Paragraphs run downwards: the one whose lines span the point's height.
    std::size_t lo = 0;
    std::size_t hi = filled.size();
    while (lo < hi) {
      const std::size_t mid = lo + (hi - lo) / 2;
      const Paragraph& p = paragraphs[filled[mid]];
      const auto upper = top(p);
      const auto lower = bottom(p);
      if (!upper || !lower) return std::nullopt;
      if (topLeft.y < upper->minY() - seam) {
        hi = mid;
      } else if (topLeft.y >= lower->maxY() + seam) {
        lo = mid + 1;
      } else {
        const auto at = characterInParagraph(element, text, p.start, p.end, topLeft, 0);
        if (!at) return std::nullopt;
        return Located{*at, {0, 0}, std::nullopt};
      }
    }
    return std::nullopt;
  }

  // Paragraph-relative rectangles: a view that lays out each paragraph on
  // its own (Qt's plain text view). Such a view scrolls by whole lines: its
  // vertical scroll bar counts the lines above the first one shown, and
  // every rectangle it reports sits that many pixels higher than it would
  // unscrolled, each paragraph's first line at the same height. Its
  // rectangles are as tall as the view's font, while a line is drawn as
  // tall as the faces that draw it (a fallback face for letters the font
  // lacks), so where the lines really are is taken from the pixels of the
  // view when the screen can be read. The paragraphs are walked from the
  // start, each as many lines as its rectangles span, down to the lines
  // shown. A point that no placement puts surely on one line reads nothing.
  // From here on the view's lines are known: a point on none of them
  // surely reads nothing.
  const auto unsure = [&text]() -> std::optional<Located> {
    text.noLineSure = true;
    return std::nullopt;
  };
  const ShownText shown = shownText(element);
  if (shown.area && !grown(*shown.area, seam).contains(topLeft)) return unsure();
  const double reportedHeight = firstBox->height;
  if (!(reportedHeight > 0)) return unsure();
  const double areaTop = shown.area ? shown.area->minY() : firstBox->minY();
  const double areaBottom = shown.area ? shown.area->maxY() : topLeft.y + 2 * reportedHeight;
  // The pitches tried: from three quarters of the reported height to nearly
  // twice it.
  const double lowestPitch = std::floor(0.75 * reportedHeight);
  const double highestPitch = std::ceil(1.75 * reportedHeight);
  // The picture reaches two lines below the point, so that the line after
  // the point's bounds it too.
  const double lookedTo = std::min(areaBottom, topLeft.y + 2 * highestPitch + 2);
  const auto linesShown = std::int64_t(std::ceil((lookedTo - areaTop) / lowestPitch)) + 2;
  struct Placed {
    std::size_t paragraph = 0;
    std::int64_t firstLine = 0;
    int lines = 1;
    std::optional<double> reportedTop;  // none for an empty paragraph
    bool ink = false;
  };
  std::vector<Placed> placed;
  std::int64_t line = 0;
  for (std::size_t i = 0; line < shown.firstLine + linesShown; ++i) {
    if (i >= std::size_t(paragraphsStacked)) {
      // Too far down to be counted: the first line shown stays unknown.
      if (placed.empty()) return unsure();
      break;
    }
    // A long text's paragraphs are read on as the walk goes down.
    while (i >= paragraphs.size() && readTo < length) {
      const auto next = paragraphFrom(readTo);
      if (!next) return unsure();
      paragraphs.push_back(next->first);
      readTo = next->second;
    }
    if (i >= paragraphs.size()) break;
    const Paragraph& p = paragraphs[i];
    Placed here{i, line, 1, std::nullopt, false};
    if (p.end > p.start) {
      const auto upper = top(p);
      const auto lower = bottom(p);
      // A paragraph the view has not laid out (far from what it shows) has
      // no rectangles: it is taken as one line, and never read.
      if (upper && lower) here.reportedTop = upper->minY();
      const double span = upper && lower ? lower->minY() - upper->minY() : 0;
      if (span > reportedHeight / 2) {
        // Wrapped: its lines are as far apart as they are drawn, which the
        // second line's top tells (the first character below the first line).
        std::int64_t a = p.start;
        std::int64_t b = p.end - 1;
        while (a < b) {
          const std::int64_t mid = a + (b - a) / 2;
          const auto box = characterBox(element, text, mid);
          if (!box) return unsure();
          if (box->minY() > upper->minY() + reportedHeight / 2) {
            b = mid;
          } else {
            a = mid + 1;
          }
        }
        const auto second = characterBox(element, text, a);
        const double pitch = second ? second->minY() - upper->minY() : reportedHeight;
        here.lines = 1 + int(std::max<long>(1, std::lround(span / (pitch > 0 ? pitch : reportedHeight))));
      }
      for (std::int64_t at = p.start; at < p.end && !here.ink; ++at) {
        const auto c = text.at(at);
        here.ink = c && !unicode::isWhiteSpace(*c) && !unicode::isFormat(*c);
      }
    }
    if (line + here.lines > shown.firstLine) placed.push_back(here);
    line += here.lines;
  }
  if (placed.empty()) return unsure();
  // Every paragraph's first line is reported at the same height: the first
  // line shown would be there unscrolled.
  std::optional<double> reportedTop;
  for (const Placed& p : placed) {
    if (p.reportedTop) {
      reportedTop = *p.reportedTop;
      break;
    }
  }
  if (!reportedTop) return unsure();
  drawn_lines::Placement placement{*reportedTop + double(shown.firstLine), reportedHeight};
  std::vector<drawn_lines::Placement> agreeing{placement};
  if (shown.area) {
    if (const auto rows = inkRowsIn({shown.area->x, areaTop, shown.area->width, lookedTo - areaTop})) {
      drawn_lines::Expected expected;
      for (const Placed& p : placed) {
        for (int l = 0; l < p.lines; ++l) {
          if (p.firstLine + l >= shown.firstLine) expected.holdsInk.push_back(p.ink);
        }
      }
      expected.nearTop = placement.top;
      expected.lowestPitch = lowestPitch;
      expected.highestPitch = highestPitch;
      // Where the reported lines agree with the ink down to the point's
      // line, and the point is on letters, they are taken as they are:
      // lines further down may be drawn at a pitch of their own (letters
      // of a taller face).
      const auto pointRow = std::size_t(std::max(0.0, std::floor(topLeft.y) - std::floor(areaTop)));
      const bool onLetters = pointRow < rows->size() && (*rows)[pointRow];
      if (!onLetters || !drawn_lines::agrees(*rows, std::floor(areaTop), expected, placement, topLeft.y)) {
        const auto fitted = drawn_lines::fit(*rows, std::floor(areaTop), expected);
        const auto onLine = fitted.lineAt(topLeft.y);
        if (!onLine) return unsure();
        // Of the placements that agree, the middle one places the line; the
        // paragraph's rows are those of every one (none takes in another
        // line's letters).
        placement = fitted.placements[fitted.placements.size() / 2];
        agreeing = fitted.placements;
      }
    }
  }
  const auto shownLine = std::int64_t(std::floor((topLeft.y - placement.top) / placement.pitch));
  if (shownLine < 0) return unsure();
  const std::int64_t pointed = shown.firstLine + shownLine;
  for (const Placed& p : placed) {
    if (pointed < p.firstLine || pointed >= p.firstLine + p.lines) continue;
    if (!p.reportedTop || !p.ink) return unsure();
    const Paragraph& paragraph = paragraphs[p.paragraph];
    const double drawnTop = placement.top + double(p.firstLine - shown.firstLine) * placement.pitch;
    const double dy = drawnTop - *p.reportedTop;
    // The middle of the line's reported rectangle, moved onto the drawn line.
    const double y = drawnTop + double(pointed - p.firstLine) * placement.pitch +
                     std::min(placement.pitch, reportedHeight) / 2;
    const auto at = characterInParagraph(element, text, paragraph.start, paragraph.end, {topLeft.x, y}, dy);
    if (!at) return unsure();
    std::pair<double, double> rows{std::numeric_limits<double>::max(), std::numeric_limits<double>::lowest()};
    for (const drawn_lines::Placement& each : agreeing) {
      const double paragraphTop = each.top + double(p.firstLine - shown.firstLine) * each.pitch;
      rows.first = std::min(rows.first, paragraphTop);
      rows.second = std::max(rows.second, paragraphTop + p.lines * each.pitch);
    }
    // What lies outside the view is not drawn.
    if (shown.area) {
      rows.first = std::max(rows.first, areaTop);
      rows.second = std::min(rows.second, areaBottom);
    }
    return Located{*at, {0, dy}, rows};
  }
  return unsure();
}

std::string AccessibilityReader::roleOf(const Element& element) {
  return stringAttribute(element, "AXRole").value_or("");
}

// --- Text rules ------------------------------------------------------------------------------

bool AccessibilityReader::lastHitWasOwn() { return ownHitFlag; }

std::vector<AccessibilityReader::Candidate> AccessibilityReader::candidates(const Element& element,
                                                                          bool paragraphAtPoint, Point topLeft) {
  std::vector<Candidate> found;
  // A long value is never taken whole, so it is not read whole either: only
  // the paragraph at the point is asked for.
  const auto longLength = longValue(element);
  const auto value = longLength ? std::nullopt : stringAttribute(element, "AXValue");
  if (longLength) {
    if (paragraphAtPoint) {
      TextView text(
          [this, &element](TextRange range) -> std::optional<std::string> {
            auto piece = system_.accessibility.parameterizedAttribute(element, "AXStringForRange", range);
            if (!piece) return std::nullopt;
            if (auto* plain = std::get_if<std::string>(&*piece)) return std::move(*plain);
            if (auto* attributed = std::get_if<platform::AttributedText>(&*piece)) return std::move(attributed->string);
            return std::nullopt;
          },
          *longLength);
      const auto located = characterAt(element, text, topLeft);
      const auto range = located ? text.paragraphRange(located->index, paragraphReach) : std::nullopt;
      const auto paragraph = range ? text.slice(range->first, range->second) : std::nullopt;
      if (paragraph) {
        auto frame = boundsOfRange({range->first, range->second - range->first}, element);
        if (frame) *frame = drawnFrame(*frame, *located);
        found.push_back({unicode::toUtf8(*paragraph), frame});
      }
    }
  } else if (value && !value->empty()) {
    const std::u16string text = unicode::toUtf16(*value);
    const std::size_t length = text.size();
    const bool wantParagraph =
        paragraphAtPoint && (length > longestAttributeText || (roleOf(element) == "AXTextArea" && holdsLineBreak(text)));
    std::optional<Located> located;
    TextView view(text);
    if (wantParagraph) located = characterAt(element, view, topLeft);
    if (located) {
      const auto at =
          static_cast<std::size_t>(std::min<std::int64_t>(located->index, static_cast<std::int64_t>(length) - 1));
      const auto [start, end] = unicode::paragraphRange(text, at);
      const TextRange range{static_cast<std::int64_t>(start), static_cast<std::int64_t>(end - start)};
      std::string paragraph = unicode::toUtf8(std::u16string_view(text).substr(start, end - start));
      auto frame = boundsOfRange(range, element);
      if (frame) *frame = drawnFrame(*frame, *located);
      found.push_back({std::move(paragraph), frame});
    } else if (length <= longestAttributeText && !view.noLineSure) {
      found.push_back({*value, std::nullopt});
    }
  } else if (const auto index = indexAtPoint(element, topLeft)) {
    if (auto line = lineText(element, *index)) found.push_back({std::move(*line), std::nullopt});
  }
  // A window's or a document's name (its title) is not text shown in it.
  std::optional<bool> titled;
  for (const std::string_view name : {"AXTitle", "AXDescription", "AXPlaceholderValue"}) {
    auto text = stringAttribute(element, name);
    if (text && !text->empty() && name != "AXPlaceholderValue") {
      if (!titled) titled = isWindowOrDocument(roleOf(element));
      if (*titled) continue;
    }
    if (text && !text->empty() && utf16Length(*text) <= longestAttributeText) {
      found.push_back({std::move(*text), std::nullopt});
    }
  }
  return found;
}

std::optional<AccessibilityReader::Hit> AccessibilityReader::qualifyingHit(
    const std::vector<Candidate>& list, const Element& source, ProcessID process,
    const std::optional<std::string>& identifier, bool chatButtonRule, double height) {
  const std::optional<std::string_view> application =
      identifier ? std::optional<std::string_view>(*identifier) : std::nullopt;
  for (const Candidate& candidate : list) {
    const auto cleaned = ChatLabels::clean(candidate.text, application);
    if (!cleaned || !HebrewText::hasHebrew(*cleaned, hebrewLettersNeeded)) continue;
    Hit found;
    found.role = roleOf(source);
    found.text = chatButtonRule && ChatLabels::isWhatsApp(application) && found.role == "AXButton"
                     ? HebrewText::clipped(*cleaned, chatButtonLength)
                     : HebrewText::normalized(*cleaned, hitLength);
    found.processID = process;
    const auto frame = candidate.frame ? candidate.frame : elementFrame(source);
    if (frame && frame->height <= tallestFrame) found.frame = flipped(*frame, height);
    return found;
  }
  return std::nullopt;
}

std::optional<AccessibilityReader::Hit> AccessibilityReader::hit(const Element& element, ProcessID process,
                                                                const std::optional<std::string>& identifier,
                                                                Point topLeft, double height) {
  const bool chat = ChatLabels::isWhatsApp(identifier ? std::optional<std::string_view>(*identifier) : std::nullopt);
  ownHitFlag = false;

  const bool secure = roleOf(element) == secureTextField;
  if (!secure) {
    if (auto found = qualifyingHit(candidates(element, !chat, topLeft), element, process, identifier, true, height)) {
      ownHitFlag = true;
      return found;
    }
  }

  // A secure field's descendants hold its secret too: they are never searched.
  if (!chat && !secure) {
    const Element inner = innermostHebrewElement(element, topLeft);
    if (trace) trace("inner element: " + (inner ? stringAttribute(inner, "AXRole").value_or("?") : std::string("none")));
    if (inner && roleOf(inner) != secureTextField) {
      if (auto found = qualifyingHit(candidates(inner, true, topLeft), inner, process, identifier, false, height)) {
        return found;
      }
    }
    if (auto text = childrenText(element)) {
      if (auto found = qualifyingHit({{std::move(*text), std::nullopt}}, element, process, identifier, false, height)) {
        return found;
      }
    }
  }

  Element ancestor = parent(element);
  for (int tried = 0; tried < ancestorsTried && ancestor; ++tried) {
    const std::string role = roleOf(ancestor);
    if (role == "AXWindow" || role == "AXApplication") return std::nullopt;
    if (role != secureTextField) {
      if (auto found = qualifyingHit(candidates(ancestor, !chat, topLeft), ancestor, process, identifier, true, height)) {
        return found;
      }
    }
    ancestor = parent(ancestor);
  }
  return std::nullopt;
}

AccessibilityReader::Element AccessibilityReader::innermostHebrewElement(const Element& element, Point topLeft) {
  std::deque<Queued> queue;
  for (Element& child : children(element)) queue.push_back({std::move(child), 1});
  Element best;
  double bestArea = std::numeric_limits<double>::max();
  for (int taken = 0; !queue.empty() && taken < innermostVisits; ++taken) {
    Queued next = std::move(queue.front());
    queue.pop_front();
    const auto frame = elementFrame(next.element);
    const bool under = frame && frame->contains(topLeft);
    std::optional<std::string> role;
    if (trace) {
      role = stringAttribute(next.element, "AXRole");
      trace("  d" + std::to_string(next.depth) + " " + role.value_or("?") +
            " frame=" + (frame ? rectText(*frame) : std::string("nil")) + " under=" + (under ? "true" : "false"));
    }
    // A page that is not shown may still report a place under the point.
    if (!under || !isOnScreen(next.element)) continue;
    if (!role) role = stringAttribute(next.element, "AXRole");
    const bool secure = role == secureTextField;
    const double area = frame->width * frame->height;
    if (area < bestArea && !secure && hasHebrewText(next.element)) {
      best = next.element;
      bestArea = area;
    }
    if (next.depth <= innermostQueueDepth && !secure) {
      for (Element& child : children(next.element)) queue.push_back({std::move(child), next.depth + 1});
    }
  }
  return best;
}

std::optional<std::string> AccessibilityReader::childrenText(const Element& element) {
  const auto size = elementSize(element);
  if (!size || size->height > tallestFrame) return std::nullopt;
  std::deque<Queued> queue;
  for (Element& child : children(element)) queue.push_back({std::move(child), 1});
  std::string joined;
  for (int taken = 0; !queue.empty() && taken < childrenVisits; ++taken) {
    Queued next = std::move(queue.front());
    queue.pop_front();
    if (roleOf(next.element) == secureTextField || !isOnScreen(next.element)) continue;
    // A long value with Hebrew would be listed and make the whole too long;
    // one without is passed over like any other text.
    if (const auto length = longValue(next.element)) {
      if (longValueHasHebrew(next.element, *length)) return std::nullopt;
      continue;
    }
    auto text = stringAttribute(next.element, "AXValue");
    if (!text) text = stringAttribute(next.element, "AXTitle");
    if (text && !text->empty()) {
      if (HebrewText::hasHebrew(*text, hebrewLettersNeeded)) {
        if (!joined.empty()) joined += '\n';
        joined += *text;
      }
      continue;
    }
    if (next.depth <= childrenQueueDepth) {
      for (Element& child : children(next.element)) queue.push_back({std::move(child), next.depth + 1});
    }
  }
  if (joined.empty() || utf16Length(joined) > longestChildrenText) return std::nullopt;
  return joined;
}

std::optional<std::int64_t> AccessibilityReader::numberOfCharacters(const Element& element) {
  auto value = system_.accessibility.attribute(element, "AXNumberOfCharacters");
  if (!value) return std::nullopt;
  const auto* count = std::get_if<std::int64_t>(&*value);
  if (!count || *count < 0) return std::nullopt;
  return *count;
}

std::optional<std::int64_t> AccessibilityReader::longValue(const Element& element) {
  // Both limits on whole texts are the same, so one length tells for both.
  static_assert(longestAttributeText == longestChildrenText);
  const auto count = numberOfCharacters(element);
  if (!count || *count <= std::int64_t(longestAttributeText)) return std::nullopt;
  return count;
}

bool AccessibilityReader::longValueHasHebrew(const Element& element, std::int64_t length) {
  auto piece = system_.accessibility.parameterizedAttribute(element, "AXStringForRange",
                                                            TextRange{0, std::min(length, hebrewSample)});
  if (!piece) return false;
  if (const auto* plain = std::get_if<std::string>(&*piece)) return HebrewText::hasHebrew(*plain, hebrewLettersNeeded);
  if (const auto* attributed = std::get_if<platform::AttributedText>(&*piece)) {
    return HebrewText::hasHebrew(attributed->string, hebrewLettersNeeded);
  }
  return false;
}

bool AccessibilityReader::hasHebrewText(const Element& element) {
  const auto length = longValue(element);
  if (length && longValueHasHebrew(element, *length)) return true;
  for (const std::string_view name : {"AXValue", "AXTitle", "AXDescription"}) {
    if (name == "AXValue" && length) continue;
    const auto text = stringAttribute(element, name);
    if (text && HebrewText::hasHebrew(*text, hebrewLettersNeeded)) return true;
  }
  return false;
}

bool AccessibilityReader::imageUnder(const Element& element, Point topLeft) {
  const auto bigEnough = [](double width, double height) {
    return width >= smallestImageSide && height >= smallestImageSide;
  };
  if (roleOf(element) == "AXImage") {
    const auto size = elementSize(element);
    if (size && bigEnough(size->width, size->height)) return true;
  }
  std::deque<Queued> queue;
  for (Element& child : children(element)) queue.push_back({std::move(child), 1});
  for (int taken = 0; !queue.empty() && taken < imageVisits; ++taken) {
    Queued next = std::move(queue.front());
    queue.pop_front();
    const auto frame = elementFrame(next.element);
    if (!frame || !frame->contains(topLeft) || !isOnScreen(next.element)) continue;
    const std::string role = roleOf(next.element);
    if (role == "AXImage" && bigEnough(frame->width, frame->height)) return true;
    // Nothing inside a secure field is looked at, not even for pictures.
    if (role == secureTextField) continue;
    if (next.depth <= imageQueueDepth) {
      for (Element& child : children(next.element)) queue.push_back({std::move(child), next.depth + 1});
    }
  }
  return false;
}

AccessibilityReader::PictureHint AccessibilityReader::pictureHint(const Element& element,
                                                                  const std::optional<Hit>& found,
                                                                  const std::optional<Hit>& ownHit,
                                                                  bool picturesAllowed, Point topLeft) {
  const std::string role = roleOf(element);
  if (role == secureTextField) return PictureHint::none;

  // Only the own text's length counts here; a long value's is taken from
  // the interface instead of reading it.
  std::size_t ownLength = 0;
  for (const std::string_view name : {"AXValue", "AXTitle", "AXDescription"}) {
    std::size_t length = 0;
    if (const auto count = name == "AXValue" ? longValue(element) : std::nullopt) {
      length = std::size_t(*count);
    } else if (const auto text = stringAttribute(element, name)) {
      length = characterCount(*text);
    } else {
      continue;
    }
    ownLength = std::max(ownLength, length);
  }
  const bool hasOwnText = ownLength > 0;

  // An element much larger than the text it holds is likely a picture.
  const bool hitFromElsewhere = found && !ownHit;
  if (!hitFromElsewhere && (hasOwnText || ownHit)) {
    if (const auto size = elementSize(element)) {
      const std::size_t characters = ownHit ? characterCount(ownHit->text) : ownLength;
      const double area = size->width * size->height;
      if (std::min(size->width, size->height) >= pictureShorterSide &&
          static_cast<double>(std::max<std::size_t>(characters, 1)) * pictureAreaPerCharacter <= area) {
        if (!found) return PictureHint::fallback;
        return role == "AXTextArea" || role == "AXTextField" ? PictureHint::none : PictureHint::first;
      }
    }
  }

  if (textRoles.contains(role) && (hasOwnText || found)) return PictureHint::none;
  if (picturesAllowed && imageUnder(element, topLeft)) return PictureHint::first;
  return found ? PictureHint::none : PictureHint::fallback;
}
