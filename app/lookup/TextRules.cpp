#include "app/lookup/TextRules.h"

#include <algorithm>
#include <deque>
#include <limits>
#include <utility>

#include "app/lookup/CharacterLocator.h"
#include "core/ChatLabels.h"
#include "core/HebrewText.h"
#include "unicode/Text.h"

using platform::Point;
using platform::ProcessID;
using platform::Rect;
using platform::Role;
using platform::TextRange;
using Element = platform::AXElement;

namespace {

// Whether this thread's last hit came from the element's own texts. Reads run
// on several threads at once, each with its own flag.
thread_local bool ownHitFlag = false;

std::size_t utf16Length(std::string_view text) { return unicode::toUtf16(text).size(); }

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

// A paragraph's reported frame where the paragraph is drawn.
Rect drawnFrame(const Rect& reported, const ReaderBasics::Located& located) {
  Rect r = character_locator::moved(reported, located.shift.x, located.shift.y);
  if (located.drawnRows) {
    r.y = located.drawnRows->first;
    r.height = located.drawnRows->second - located.drawnRows->first;
  }
  return r;
}

// The texts an element offers besides its Text.
enum class Said { name, description, placeholder };

struct Queued {
  Element element;
  int depth = 0;
};

}  // namespace

std::optional<std::int64_t> longValue(ElementReads& reads, const Element& element) {
  // Both limits on whole texts are the same, so one length tells for both.
  static_assert(ReaderBasics::longestAttributeText == ReaderBasics::longestChildrenText);
  const auto count = reads.numberOfCharacters(element);
  if (!count || *count <= std::int64_t(ReaderBasics::longestAttributeText)) return std::nullopt;
  return count;
}

bool TextRules::lastHitWasOwn() { return ownHitFlag; }

bool TextRules::isWindowOrDocument(Role role) {
  return isWindow(role) || role == Role::documentWeb || role == Role::documentFrame;
}

bool TextRules::isWindow(Role role) {
  return role == Role::application || role == Role::frame || role == Role::window || role == Role::dialog ||
         role == Role::alert;
}

// --- The element's own texts -----------------------------------------------------------

std::optional<ReaderBasics::Candidate> TextRules::paragraphOfLongValue(const Element& element, std::int64_t length,
                                                                      Point topLeft) {
  TextWindows text([this, &element](TextRange range) { return reads_.textOfRange(element, range); }, length,
                   ReaderBasics::textWindow);
  const auto located = quirks_.characterAt(element, text, topLeft);
  const auto range = located ? text.paragraphRange(located->index, ReaderBasics::paragraphReach) : std::nullopt;
  const auto paragraph = range ? text.slice(range->first, range->second) : std::nullopt;
  if (!paragraph) return std::nullopt;
  auto frame = quirks_.rangeBox(element, text, {range->first, range->second - range->first});
  if (frame) *frame = drawnFrame(*frame, *located);
  return Candidate{unicode::toUtf8(*paragraph), frame};
}

std::optional<ReaderBasics::Candidate> TextRules::fromValue(const Element& element, const std::string& value,
                                                           bool paragraphAtPoint, Point topLeft) {
  const std::u16string text = unicode::toUtf16(value);
  const std::size_t length = text.size();
  const bool wantParagraph =
      paragraphAtPoint && (length > ReaderBasics::longestAttributeText ||
                           (reads_.role(element) == Role::text && reads_.multiLine(element) && holdsLineBreak(text)));
  std::optional<ReaderBasics::Located> located;
  TextWindows view(text);
  if (wantParagraph) located = quirks_.characterAt(element, view, topLeft);
  if (located) {
    const auto at =
        static_cast<std::size_t>(std::min<std::int64_t>(located->index, static_cast<std::int64_t>(length) - 1));
    const auto [start, end] = unicode::paragraphRange(text, at);
    const TextRange range{static_cast<std::int64_t>(start), static_cast<std::int64_t>(end - start)};
    std::string paragraph = unicode::toUtf8(std::u16string_view(text).substr(start, end - start));
    auto frame = quirks_.rangeBox(element, view, range);
    if (frame) *frame = drawnFrame(*frame, *located);
    return Candidate{std::move(paragraph), frame};
  }
  if (length <= ReaderBasics::longestAttributeText && !view.noLineSure) return Candidate{value, std::nullopt};
  return std::nullopt;
}

std::vector<ReaderBasics::Candidate> TextRules::candidates(const Element& element, bool paragraphAtPoint,
                                                          Point topLeft) {
  std::vector<Candidate> found;
  // A long value is never taken whole, so it is not read whole either: only
  // the paragraph at the point is asked for.
  const auto longLength = longValue(reads_, element);
  const auto value = longLength ? std::nullopt : reads_.text(element);
  if (longLength) {
    if (paragraphAtPoint) {
      if (auto paragraph = paragraphOfLongValue(element, *longLength, topLeft)) found.push_back(std::move(*paragraph));
    }
  } else if (value && !value->empty()) {
    if (auto taken = fromValue(element, *value, paragraphAtPoint, topLeft)) found.push_back(std::move(*taken));
  } else if (const auto index = reads_.indexAtPoint(element, topLeft)) {
    if (auto line = reads_.lineText(element, *index)) found.push_back({std::move(*line), std::nullopt});
  }
  // A window's or a document's name (its title) is not text shown in it.
  std::optional<bool> titled;
  for (const Said said : {Said::name, Said::description, Said::placeholder}) {
    auto text = said == Said::name          ? reads_.name(element)
                : said == Said::description ? reads_.description(element)
                                            : reads_.placeholder(element);
    if (text && !text->empty() && said != Said::placeholder) {
      if (!titled) titled = isWindowOrDocument(reads_.role(element));
      if (*titled) continue;
    }
    if (text && !text->empty() && utf16Length(*text) <= ReaderBasics::longestAttributeText) {
      found.push_back({std::move(*text), std::nullopt});
    }
  }
  return found;
}

// --- The hit ---------------------------------------------------------------------------

std::optional<ReaderBasics::Hit> TextRules::qualifyingHit(const std::vector<Candidate>& list, const Element& source,
                                                         ProcessID process,
                                                         const std::optional<std::string>& identifier,
                                                         bool chatButtonRule, double height) {
  const std::optional<std::string_view> application =
      identifier ? std::optional<std::string_view>(*identifier) : std::nullopt;
  for (const Candidate& candidate : list) {
    const auto cleaned = ChatLabels::clean(candidate.text, application);
    if (!cleaned || !HebrewText::hasHebrew(*cleaned, ReaderBasics::hebrewLettersNeeded)) continue;
    Hit found;
    found.role = reads_.roleName(source);
    found.text = chatButtonRule && ChatLabels::isWhatsApp(application) && reads_.role(source) == Role::pushButton
                     ? HebrewText::clipped(*cleaned, ReaderBasics::chatButtonLength)
                     : HebrewText::normalized(*cleaned, ReaderBasics::hitLength);
    found.processID = process;
    const auto frame = candidate.frame ? candidate.frame : reads_.frame(source);
    if (frame && frame->height <= ReaderBasics::tallestFrame) found.frame = flipped(*frame, height);
    return found;
  }
  return std::nullopt;
}

std::optional<ReaderBasics::Hit> TextRules::hit(const Element& element, ProcessID process,
                                               const std::optional<std::string>& identifier, Point topLeft,
                                               double height) {
  const bool chat = ChatLabels::isWhatsApp(identifier ? std::optional<std::string_view>(*identifier) : std::nullopt);
  ownHitFlag = false;
  constexpr Role secure = ReaderBasics::secureTextField;

  const bool isSecure = reads_.role(element) == secure;
  if (!isSecure) {
    if (auto found = qualifyingHit(candidates(element, !chat, topLeft), element, process, identifier, true, height)) {
      ownHitFlag = true;
      return found;
    }
  }

  // A secure field's descendants hold its secret too: they are never searched.
  if (!chat && !isSecure) {
    const Element inner = innermostHebrewElement(element, topLeft);
    if (trace_) trace_("inner element: " + (inner ? reads_.roleName(inner) : "none"));
    if (inner && reads_.role(inner) != secure) {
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

  Element ancestor = reads_.parent(element);
  for (int tried = 0; tried < ReaderBasics::ancestorsTried && ancestor; ++tried) {
    const Role role = reads_.role(ancestor);
    if (isWindow(role)) return std::nullopt;
    if (role != secure) {
      if (auto found = qualifyingHit(candidates(ancestor, !chat, topLeft), ancestor, process, identifier, true, height)) {
        return found;
      }
    }
    ancestor = reads_.parent(ancestor);
  }
  return std::nullopt;
}

// --- Looking below the element ---------------------------------------------------------

Element TextRules::innermostHebrewElement(const Element& element, Point topLeft) {
  std::deque<Queued> queue;
  for (Element& child : reads_.children(element)) queue.push_back({std::move(child), 1});
  Element best;
  double bestArea = std::numeric_limits<double>::max();
  for (int taken = 0; !queue.empty() && taken < ReaderBasics::innermostVisits; ++taken) {
    Queued next = std::move(queue.front());
    queue.pop_front();
    const auto frame = reads_.frame(next.element);
    const bool under = frame && frame->contains(topLeft);
    if (trace_) {
      trace_("  d" + std::to_string(next.depth) + " " + reads_.roleName(next.element) +
             " frame=" + (frame ? ReaderBasics::rectText(*frame) : std::string("nil")) +
             " under=" + (under ? "true" : "false"));
    }
    // A page that is not shown may still report a place under the point.
    if (!under || !reads_.isOnScreen(next.element)) continue;
    const bool secure = reads_.role(next.element) == ReaderBasics::secureTextField;
    const double area = frame->width * frame->height;
    if (area < bestArea && !secure && hasHebrewText(next.element)) {
      best = next.element;
      bestArea = area;
    }
    if (next.depth <= ReaderBasics::innermostQueueDepth && !secure) {
      for (Element& child : reads_.children(next.element)) queue.push_back({std::move(child), next.depth + 1});
    }
  }
  return best;
}

std::optional<std::string> TextRules::childrenText(const Element& element) {
  const auto size = reads_.size(element);
  if (!size || size->height > ReaderBasics::tallestFrame) return std::nullopt;
  std::deque<Queued> queue;
  for (Element& child : reads_.children(element)) queue.push_back({std::move(child), 1});
  std::string joined;
  for (int taken = 0; !queue.empty() && taken < ReaderBasics::childrenVisits; ++taken) {
    Queued next = std::move(queue.front());
    queue.pop_front();
    if (reads_.role(next.element) == ReaderBasics::secureTextField || !reads_.isOnScreen(next.element)) continue;
    // A long value with Hebrew would be listed and make the whole too long;
    // one without is passed over like any other text.
    if (const auto length = longValue(reads_, next.element)) {
      if (longValueHasHebrew(next.element, *length)) return std::nullopt;
      continue;
    }
    auto text = reads_.text(next.element);
    if (!text) text = reads_.name(next.element);
    if (text && !text->empty()) {
      if (HebrewText::hasHebrew(*text, ReaderBasics::hebrewLettersNeeded)) {
        if (!joined.empty()) joined += '\n';
        joined += *text;
      }
      continue;
    }
    if (next.depth <= ReaderBasics::childrenQueueDepth) {
      for (Element& child : reads_.children(next.element)) queue.push_back({std::move(child), next.depth + 1});
    }
  }
  if (joined.empty() || utf16Length(joined) > ReaderBasics::longestChildrenText) return std::nullopt;
  return joined;
}

bool TextRules::longValueHasHebrew(const Element& element, std::int64_t length) {
  const auto piece = reads_.textOfRange(element, TextRange{0, std::min(length, ReaderBasics::hebrewSample)});
  return piece && HebrewText::hasHebrew(*piece, ReaderBasics::hebrewLettersNeeded);
}

bool TextRules::hasHebrewText(const Element& element) {
  const auto length = longValue(reads_, element);
  if (length && longValueHasHebrew(element, *length)) return true;
  const auto hebrew = [](const std::optional<std::string>& text) {
    return text && HebrewText::hasHebrew(*text, ReaderBasics::hebrewLettersNeeded);
  };
  if (!length && hebrew(reads_.text(element))) return true;
  return hebrew(reads_.name(element)) || hebrew(reads_.description(element));
}
