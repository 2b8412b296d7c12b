#pragma once

// The rules that pick the Hebrew text of an element under the point: the
// element's own texts (its value, or the paragraph of it under the point,
// then its title, description and placeholder; a window's or a document's
// name is a title, never text shown in it), else its smallest descendant
// under the point that holds Hebrew, else its children's texts joined, else
// up to three ancestors' own texts. The first text with enough Hebrew letters
// is cleaned, cut and taken, with the frame of what it came from.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/lookup/ElementReads.h"
#include "app/lookup/ReaderBasics.h"
#include "app/lookup/ToolkitQuirks.h"
#include "platform/Process.h"

// The value's length when it is too long to be read whole; none otherwise.
std::optional<std::int64_t> longValue(ElementReads& reads, const platform::AXElement& element);

class TextRules {
 public:
  using Element = platform::AXElement;
  using Hit = ReaderBasics::Hit;
  using Candidate = ReaderBasics::Candidate;

  TextRules(ElementReads& reads, ToolkitQuirks& quirks, const ReaderBasics::Trace& trace)
      : reads_(reads), quirks_(quirks), trace_(trace) {}

  // The element's Hebrew hit; sets the calling thread's own-hit flag.
  std::optional<Hit> hit(const Element& element, platform::ProcessID process,
                         const std::optional<std::string>& identifier, platform::Point topLeft, double mainHeight);
  // Whether this thread's last hit() came from the element's own texts.
  static bool lastHitWasOwn();

  // The element's own texts, in the order they are tried.
  std::vector<Candidate> candidates(const Element& element, bool paragraphAtPoint, platform::Point topLeft);
  // Of the element's descendants under the point, the smallest that holds
  // Hebrew; null when none.
  Element innermostHebrewElement(const Element& element, platform::Point topLeft);
  // The Hebrew texts of the element's children, one a line.
  std::optional<std::string> childrenText(const Element& element);
  bool hasHebrewText(const Element& element);

  // Roles whose name is a title, never text shown under the point.
  static bool isWindowOrDocument(platform::Role role);
  // A window of any kind, or the application itself: no ancestor above it
  // holds text of the point.
  static bool isWindow(platform::Role role);

 private:
  // The paragraph under the point of a value too long to be read whole.
  std::optional<Candidate> paragraphOfLongValue(const Element& element, std::int64_t length,
                                                platform::Point topLeft);
  // Of a value read whole: the paragraph under the point when one is wanted
  // and found, else the whole value when it is short enough and no known
  // line rules it out.
  std::optional<Candidate> fromValue(const Element& element, const std::string& value, bool paragraphAtPoint,
                                     platform::Point topLeft);
  std::optional<Hit> qualifyingHit(const std::vector<Candidate>& candidates, const Element& source,
                                   platform::ProcessID process, const std::optional<std::string>& identifier,
                                   bool chatButtonRule, double mainHeight);
  // Whether the start of a long value holds Hebrew.
  bool longValueHasHebrew(const Element& element, std::int64_t length);

  ElementReads& reads_;
  ToolkitQuirks& quirks_;
  const ReaderBasics::Trace& trace_;
};
