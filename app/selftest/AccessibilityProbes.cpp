/*
 * Measures how much Hebrew text other running applications expose through accessibility, and
 * prints the findings line by line. probeAX points at the centre of elements that hold Hebrew and
 * checks what the reader gets there, surveyAX counts which roles and texts carry Hebrew, and
 * dumpAX lists the texts of one window. Each picks its process with target, then walks the element
 * tree breadth first inside a job on the accessibility thread. The jobs fill locals by reference
 * that are read afterwards, so onAccessibilityThread must not return before its job has ended.
 * DesktopProbes supplies such parts from the live desktop, and the shape functions replace Hebrew
 * and basic Latin letters before a text is printed.
 */
#include "app/selftest/AccessibilityProbes.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <deque>
#include <future>
#include <map>
#include <set>
#include <thread>
#include <utility>

#include "app/lookup/DesktopAccessibility.h"
#include "core/ChatLabels.h"
#include "core/HebrewText.h"
#include "platform/linux/atspi/LinuxAccessibility.h"
#include "platform/linux/qt/QtMainThread.h"
#include "platform/linux/qt/QtScreens.h"
#include "unicode/Characters.h"
#include "unicode/Text.h"

namespace SelfTest {

using platform::AXElement;
using platform::Point;
using platform::ProcessID;
using platform::Rect;

namespace {

// Goes to HebrewText::hasHebrew for every text tested here, so the three reports agree on what
// counts as Hebrew.
constexpr std::size_t hebrewLettersNeeded = 2;
// Taller frames are left out of the probe's entries and get no star in the child summaries; a
// height of exactly 400 still passes.
constexpr double tallestEntry = 400;

// Probe limits.
constexpr std::size_t mostEntries = 60;
// Counts elements taken from the queue, with or without Hebrew. The walk ends after handling the
// 3000th, even if more are waiting.
constexpr int probeVisits = 3000;
// The deepest element whose children are still queued. The application's children have depth 0, so
// elements at depth 45 are looked at but not what lies below them.
constexpr int probeDeepestParent = 44;
// Up to 60 entries are collected, but only the first 14 in walk order are pointed at; the closing
// line gives both numbers.
constexpr std::size_t entriesTested = 14;
constexpr platform::Duration settleTime = std::chrono::milliseconds(2500);
constexpr std::size_t narrowedLimit = 1200;
constexpr std::size_t traceLinesShown = 24;
constexpr std::size_t chainRoles = 7;
constexpr std::size_t childrenSummarised = 8;

// Survey limits.
constexpr int surveyVisits = 3000;
constexpr int surveyDeepestParent = 44;
constexpr std::size_t surveyShaped = 90;
constexpr std::size_t surveyRows = 9;

// Dump limits.
constexpr int dumpVisits = 2500;
// Here depth 0 is the window itself, so the walk reaches depth 40 at most.
constexpr int dumpDeepestParent = 39;
constexpr std::size_t dumpShaped = 260;
constexpr std::size_t dumpKeptShaped = 200;
// Counts printed texts, not elements: one with Hebrew in both its value and its title uses up two.
constexpr std::size_t dumpShown = 28;
constexpr std::size_t dumpPathKept = 60;
constexpr std::size_t dumpWordsListed = 40;
constexpr int dumpWordTexts = 3;

// A text that couldn't be read counts as not Hebrew, so callers can pass the result of textOf
// unchecked.
bool isHebrew(const std::optional<std::string>& text) {
  return text && HebrewText::hasHebrew(*text, hebrewLettersNeeded);
}

// The lengths in the reports come from here and are characters, not UTF-8 bytes.
std::size_t characterCount(std::string_view text) { return unicode::Characters::fromUtf8(text).size(); }

std::string firstCharacters(std::string_view text, std::size_t count) {
  const auto characters = unicode::Characters::fromUtf8(text);
  return unicode::toUtf8(characters.slice(0, std::min(count, characters.size())));
}

// Clamping before the subtraction keeps the unsigned start from wrapping round. With a count of
// 60, 70 characters give the slice 10 to 70, and 3 characters give 0 to 3.
std::string lastCharacters(std::string_view text, std::size_t count) {
  const auto characters = unicode::Characters::fromUtf8(text);
  const std::size_t n = characters.size();
  return unicode::toUtf8(characters.slice(n - std::min(count, n), n));
}

// Cuts towards zero, so 99.9 prints as 99. NaN and infinity have to be caught first, because
// converting them to an integer is undefined.
std::string whole(double value) {
  if (!std::isfinite(value)) return "0";
  return std::to_string(static_cast<long long>(std::trunc(value)));
}

// The names the probe reports print for roles, kept from the reports' first
// format so that reports stay comparable; a text's name depends on its lines.
constexpr std::array<std::pair<platform::Role, std::string_view>, 41> reportRoleNames{{
    {platform::Role::unknown, "AXUnknown"},
    {platform::Role::application, "AXApplication"},
    {platform::Role::frame, "AXWindow"},
    {platform::Role::window, "AXWindow"},
    {platform::Role::dialog, "AXWindow"},
    {platform::Role::alert, "AXWindow"},
    {platform::Role::text, "AXTextField"},
    {platform::Role::passwordText, "AXSecureTextField"},
    {platform::Role::label, "AXStaticText"},
    {platform::Role::heading, "AXHeading"},
    {platform::Role::paragraph, "AXParagraph"},
    {platform::Role::panel, "AXGroup"},
    {platform::Role::filler, "AXGroup"},
    {platform::Role::grouping, "AXGroup"},
    {platform::Role::section, "AXGroup"},
    {platform::Role::documentWeb, "AXWebArea"},
    {platform::Role::documentFrame, "AXDocumentFrame"},
    {platform::Role::scrollPane, "AXScrollArea"},
    {platform::Role::scrollBar, "AXScrollBar"},
    {platform::Role::image, "AXImage"},
    {platform::Role::pushButton, "AXButton"},
    {platform::Role::checkBox, "AXCheckBox"},
    {platform::Role::radioButton, "AXRadioButton"},
    {platform::Role::menuBar, "AXMenuBar"},
    {platform::Role::menu, "AXMenu"},
    {platform::Role::menuItem, "AXMenuItem"},
    {platform::Role::comboBox, "AXComboBox"},
    {platform::Role::list, "AXList"},
    {platform::Role::listItem, "AXListItem"},
    {platform::Role::link, "AXLink"},
    {platform::Role::table, "AXTable"},
    {platform::Role::tableRow, "AXRow"},
    {platform::Role::tableCell, "AXCell"},
    {platform::Role::treeTable, "AXTreeTable"},
    {platform::Role::pageTabList, "AXTabGroup"},
    {platform::Role::pageTab, "AXPageTab"},
    {platform::Role::toolBar, "AXToolBar"},
    {platform::Role::statusBar, "AXStatusBar"},
    {platform::Role::slider, "AXSlider"},
    {platform::Role::spinButton, "AXSpinButton"},
    {platform::Role::separator, "AXSeparator"},
}};

// The role as the reports print it ("AXTextArea"), "?" when it can't be read.
std::string roleOf(platform::Accessibility& accessibility, const AXElement& element) {
  const auto role = accessibility.role(element);
  if (!role) return "?";
  // Only a text needs the second query, for its states. If they can't be read it is reported as a
  // single-line AXTextField.
  if (*role == platform::Role::text) {
    const auto states = accessibility.states(element);
    if (states && states->multiLine) return "AXTextArea";
  }
  // A role missing from the table gets the name of the table's first row, so AXUnknown has to stay
  // first there.
  const auto named = std::ranges::find(reportRoleNames, *role, &std::pair<platform::Role, std::string_view>::first);
  return std::string(named == reportRoleNames.end() ? reportRoleNames.front().second : named->second);
}

// The texts an element carries, under the names the reports print.
enum class Said { value, title, description, placeholder };

std::string_view reportName(Said said) {
  switch (said) {
    case Said::value: return "AXValue";
    case Said::title: return "AXTitle";
    case Said::description: return "AXDescription";
    case Said::placeholder: return "AXPlaceholderValue";
  }
  return "";
}

// Turns the differing results of the four queries into one optional. A text that was read but is
// empty comes back as an empty string, not as nothing, and explainMiss counts it as an answer.
std::optional<std::string> textOf(platform::Accessibility& accessibility, const AXElement& element, Said said) {
  // Starting from an error lets the placeholder case leave it untouched when the query fails or
  // the element has no placeholder.
  std::expected<std::string, platform::AccessibilityError> text = std::unexpected(platform::AccessibilityError::noValue);
  switch (said) {
    case Said::value: text = accessibility.text(element); break;
    case Said::title: text = accessibility.name(element); break;
    case Said::description: text = accessibility.description(element); break;
    case Said::placeholder: {
      // Two layers to open: whether the query worked, then whether there is a placeholder at all.
      const auto placeholder = accessibility.placeholderText(element);
      if (placeholder && *placeholder) text = **placeholder;
      break;
    }
  }
  if (!text) return std::nullopt;
  return *text;
}

// The order matters to probeWalk, which takes the first Hebrew text it meets: the value wins over
// the title, and the placeholder comes last.
constexpr std::array<Said, 4> allSaid{Said::value, Said::title, Said::description, Said::placeholder};

// Bottom-left global coordinates of a top-left frame.
Rect flipped(const Rect& topLeft, double mainHeight) {
  // The new y is the distance from the bottom of the main display to the frame's lower edge. On a
  // display 240 high, a frame with y 30 and height 60 gets 240 - (30 + 60) = 150. Applying it
  // twice gives the first frame back.
  return Rect{topLeft.x, mainHeight - (topLeft.y + topLeft.height), topLeft.width, topLeft.height};
}

// The common start of every probe: none when it ended already (not
// running, or no bus), else the instance to probe. Every process of the
// machine with that name is listed, also those that show their windows on
// another X server or none at all (other tests, another person's display):
// the one probed owns the front-most window on this display, and only when
// none of them shows one here (its window not mapped yet) the first.
std::optional<ProcessID> target(const ProbeParts& parts, std::string_view identifier,
                                 std::string_view notRunning) {
  const auto running = parts.accessibility.runningApplications(identifier);
  if (running.empty()) {
    parts.print(std::string(identifier) + std::string(notRunning));
    return std::nullopt;
  }
  // The bus check is optional: parts without that function go straight on to choosing the window.
  if (parts.accessibilityBus) {
    bool reachable = false;
    // The bus is asked on the accessibility thread, like the tree walks that follow.
    parts.onAccessibilityThread([&] { reachable = parts.accessibilityBus(); });
    if (!reachable) {
      parts.print(std::string(identifier) + ": SKIPPED (no accessibility bus)");
      return std::nullopt;
    }
  }
  for (const platform::OnScreenWindow& window : parts.accessibility.onScreenWindows()) {
    if (window.ownerPID && std::ranges::find(running, *window.ownerPID) != running.end()) return window.ownerPID;
  }
  return running.front();
}

// An element waiting in one of the breadth-first walks. Only dumpAX fills the path; the other two
// leave it empty.
struct Queued {
  AXElement element;
  int depth = 0;
  std::string path;
};

// --- Probe ------------------------------------------------------------------------------

struct Entry {
  // One Hebrew element for probeAX to point at. The frame is flipped when the entry is made, so
  // its centre can go to the reader without further conversion.
  std::string role;
  std::string text;
  Rect frame;  // bottom-left global coordinates
};

// Collects elements with Hebrew, nearest to the application first, until 60 entries, 3000 visits
// or an empty queue ends the walk. An element gives at most one entry, but its children are queued
// even when it gave one or was too tall.
std::vector<Entry> probeWalk(const ProbeParts& parts, const AXElement& application, double mainHeight) {
  AccessibilityReader& reader = parts.reader;
  platform::Accessibility& accessibility = parts.accessibility;
  std::vector<Entry> entries;
  std::deque<Queued> queue;
  for (AXElement& child : reader.children(application)) queue.push_back({std::move(child), 0, {}});
  int visited = 0;
  while (!queue.empty() && entries.size() < mostEntries) {
    Queued next = std::move(queue.front());
    queue.pop_front();
    ++visited;
    const std::string role = roleOf(accessibility, next.element);
    for (const Said said : allSaid) {
      const auto text = textOf(accessibility, next.element, said);
      if (!isHebrew(text)) continue;
      // The first Hebrew text decides: without a usable frame the element
      // is left out, whatever its other texts hold.
      const auto frame = reader.elementFrame(next.element);
      if (frame && frame->height <= tallestEntry) entries.push_back({role, *text, flipped(*frame, mainHeight)});
      break;
    }
    if (next.depth <= probeDeepestParent) {
      for (AXElement& child : reader.children(next.element)) queue.push_back({std::move(child), next.depth + 1, {}});
    }
    if (visited == probeVisits) break;
  }
  return entries;
}

// An empty list gives []. Names are not escaped, which suits the fixed attribute names passed
// here.
std::string quotedList(const std::vector<std::string>& names) {
  std::string out = "[";
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i > 0) out += ", ";
    out += "\"" + names[i] + "\"";
  }
  return out + "]";
}

// What the accessibility interface itself finds at the point, for a miss.
void explainMiss(const ProbeParts& parts, Point point, double mainHeight) {
  AccessibilityReader& reader = parts.reader;
  // Back from bottom-left to top-left: y 180 on a display 240 high becomes 60. Both coordinates
  // pass through float, so digits beyond its precision are dropped before the hit test.
  const Point topLeft{double(static_cast<float>(point.x)), double(static_cast<float>(mainHeight - point.y))};
  const platform::HitTestResult found = parts.accessibility.hitTest(topLeft);
  std::vector<std::string> chain;
  // Climbs from the hit element towards the root and prints innermost first, as in "AXStaticText <
  // AXGroup". The cap of seven roles also ends the climb if parents should form a loop.
  for (AXElement at = found.element; at && chain.size() < chainRoles; at = parts.accessibility.parentOf(at)) {
    chain.push_back(roleOf(parts.accessibility, at));
  }
  std::string line = "       hit test: status " + std::to_string(found.status) + ", chain ";
  for (std::size_t i = 0; i < chain.size(); ++i) line += (i > 0 ? " < " : "") + chain[i];
  parts.print(line);
  // With nothing hit, the status and an empty chain are all there is to report.
  if (!found.element) return;

  // Of what an element offers (role, texts, extents, parent, children),
  // how much answers.
  platform::Accessibility& accessibility = parts.accessibility;
  std::vector<std::string> hebrew;
  // Reaches 8 at most: four texts, then role, extents, parent and children.
  std::size_t answering = 0;
  for (const Said said : allSaid) {
    const auto text = textOf(accessibility, found.element, said);
    if (text) ++answering;
    if (isHebrew(text)) hebrew.emplace_back(reportName(said));
  }
  const auto extents = accessibility.extents(found.element);
  // A query counts only if it brought something: extents must be present and the parent not null.
  // Children are the exception, where an empty list that was read still counts.
  answering += (accessibility.role(found.element) ? 1 : 0) + (extents && *extents ? 1 : 0) +
               (accessibility.parent(found.element).value_or(nullptr) ? 1 : 0) +
               (accessibility.children(found.element) ? 1 : 0);
  const auto children = reader.children(found.element);
  std::string summaries;
  // Only the first eight children are described, while the number printed with them is the full
  // count.
  for (std::size_t i = 0; i < std::min(children.size(), childrenSummarised); ++i) {
    summaries += (i > 0 ? " " : "") + childSummary(parts.accessibility, reader, children[i], mainHeight, point);
  }
  parts.print("       hit element: Hebrew in " + quotedList(hebrew) + ", all attributes " +
              std::to_string(answering) + ", children " + std::to_string(children.size()) + ": " + summaries);
}

}  // namespace

// Joins the processes of all identifiers in the order given. Nothing is merged, so an identifier
// given twice lists its processes twice.
std::vector<ProcessID> runningApplications(platform::Accessibility& accessibility,
                                           std::span<const std::string> identifiers) {
  std::vector<ProcessID> all;
  for (const std::string& identifier : identifiers) {
    const auto running = accessibility.runningApplications(identifier);
    all.insert(all.end(), running.begin(), running.end());
  }
  return all;
}

std::string rectSizeText(const Rect& rect) { return whole(rect.width) + "x" + whole(rect.height); }

std::string sizeText(const platform::Size& size) { return whole(size.width) + "x" + whole(size.height); }

// Gives the role, a star if the child's frame contains the point, and "(he)" if it has Hebrew, as
// in "AXGroup*(he)". The point is in bottom-left coordinates, so the frame is flipped before the
// test.
std::string childSummary(platform::Accessibility& accessibility, AccessibilityReader& reader, const AXElement& child,
                         double mainHeight, Point point) {
  std::string summary = roleOf(accessibility, child);
  const auto frame = reader.elementFrame(child);
  if (frame && frame->height <= tallestEntry && flipped(*frame, mainHeight).contains(point)) summary += "*";
  // The placeholder is not looked at here. Stopping at the first Hebrew text keeps the mark from
  // appearing twice.
  for (const Said said : {Said::value, Said::title, Said::description}) {
    if (isHebrew(textOf(accessibility, child, said))) {
      summary += "(he)";
      break;
    }
  }
  return summary;
}

// Brings the application to the front, collects its Hebrew elements, then reads at the centre of
// each tested one as if pointed at. The result is 0 whatever was found, also when the process
// isn't running; hits and misses are told only by the printed lines.
int probeAX(const ProbeParts& parts, std::string_view identifier, std::span<const std::string> arguments) {
  const auto process = target(parts, identifier, ": not running");
  if (!process) return 0;
  platform::Accessibility& accessibility = parts.accessibility;
  AccessibilityReader& reader = parts.reader;
  const double mainHeight = parts.mainDisplayHeight();
  const AXElement application = accessibility.applicationElement(*process);

  std::vector<ProcessID> hidden;
  // Everything after --hide is taken as an identifier of an application to hide, so it has to be
  // the last option. With nothing behind it the list is empty.
  if (const auto hide = std::ranges::find(arguments, std::string("--hide")); hide != arguments.end()) {
    hidden = runningApplications(accessibility, std::span(std::next(hide), arguments.end()));
  }
  // Hiding comes before showing the probed process, so that process is visible again even if its
  // own identifier was listed after --hide.
  for (const ProcessID other : hidden) (void)accessibility.hide(other);
  (void)accessibility.unhide(*process);
  (void)accessibility.activate(*process);
  // Windows need time to appear and come forward before frames are read and points tested. The
  // wait is outside the job, so it doesn't hold up the accessibility thread.
  parts.sleep(settleTime);

  std::size_t tested = 0;
  std::size_t reads = 0;
  std::size_t found = 0;
  parts.onAccessibilityThread([&] {
    // The whole walk ends before the first reading, so the trace lines gathered below come from
    // readings and not from the walk.
    const std::vector<Entry> entries = probeWalk(parts, application, mainHeight);
    found = entries.size();
    tested = std::min(entries.size(), entriesTested);
    for (std::size_t i = 0; i < tested; ++i) {
      const Entry& entry = entries[i];
      // The middle of the frame: an entry at (40, 150) sized 100 x 60 is read at (90, 180).
      const Point point{entry.frame.x + entry.frame.width / 2, entry.frame.y + entry.frame.height / 2};
      std::vector<std::string> trace;
      // The reader outlives this loop but the trace vector lives for one entry only, so the
      // callback must be cleared right after the reading or it would keep a dangling reference.
      reader.trace = [&trace](std::string_view line) { trace.emplace_back(line); };
      const AccessibilityReader::Reading reading = reader.readElement(point, false, true);
      reader.trace = nullptr;

      const std::string size = rectSizeText(entry.frame);
      const std::size_t length = characterCount(entry.text);
      if (const auto& hit = reading.hit) {
        ++reads;
        const std::size_t hitLength = characterCount(hit->text);
        // Compared with the normalized text, not the raw one, so that characters lost to
        // normalizing alone don't count as narrowing. If the raw text has 50 characters and the
        // normalized one 45, a hit of 45 is whole and one of 20 is narrowed.
        const bool narrowed = hitLength < characterCount(HebrewText::normalized(entry.text, narrowedLimit));
        parts.print("  read " + entry.role + " " + size + " len=" + std::to_string(length) +
                    " -> len=" + std::to_string(hitLength) +
                    " ring=" + (hit->frame ? rectSizeText(*hit->frame) : std::string("none")) +
                    (narrowed ? " (narrowed)" : ""));
        continue;
      }
      parts.print("  MISS " + entry.role + " " + size + " len=" + std::to_string(length));
      for (std::size_t t = 0; t < std::min(trace.size(), traceLinesShown); ++t) parts.print("       · " + trace[t]);
      explainMiss(parts, point, mainHeight);
    }
  });

  parts.print(std::string(identifier) + ": read " + std::to_string(reads) + " of " + std::to_string(tested) +
              " Hebrew elements pointed at (" + std::to_string(found) + " found)");
  for (const ProcessID other : hidden) (void)accessibility.unhide(other);
  return 0;
}

// --- Survey -------------------------------------------------------------------------------

int surveyAX(const ProbeParts& parts, std::string_view identifier) {
  // Groups Hebrew texts by role and kind of text, and prints the most frequent groups with one
  // sample each. Nothing is shown or activated first, so the application is taken in the state it
  // is in.
  const auto process = target(parts, identifier, ": not running");
  if (!process) return 0;
  platform::Accessibility& accessibility = parts.accessibility;
  AccessibilityReader& reader = parts.reader;

  int visited = 0;
  int textPositions = 0;
  std::vector<std::string> keys;  // in the order first counted
  std::map<std::string, std::pair<int, std::string>> counts;  // key: count and sample
  parts.onAccessibilityThread([&] {
    const AXElement application = accessibility.applicationElement(*process);
    std::deque<Queued> queue;
    for (AXElement& child : reader.children(application)) queue.push_back({std::move(child), 0, {}});
    while (!queue.empty()) {
      Queued next = std::move(queue.front());
      queue.pop_front();
      ++visited;
      const std::string role = roleOf(accessibility, next.element);
      for (const Said said : allSaid) {
        const auto text = textOf(accessibility, next.element, said);
        if (!isHebrew(text)) continue;
        // For example "AXStaticText.AXValue". An element with Hebrew in several texts is counted
        // once under each of their keys.
        const std::string key = role + "." + std::string(reportName(said));
        // A new key starts at 0 and is raised at once, so counts begin at 1. Only the first text
        // of a key goes on to build the sample; later ones just add to the count.
        auto [at, added] = counts.try_emplace(key, 0, std::string());
        ++at->second.first;
        if (!added) continue;
        keys.push_back(key);
        const auto size = reader.elementSize(next.element);
        std::string sample = "len=" + std::to_string(characterCount(*text)) +
                             " size=" + (size ? sizeText(*size) : std::string("?")) + "  ";
        // Joins the shapes of single scalars, not textShape, so embedding and isolate controls
        // pass through as they are instead of showing as ‹DIR›.
        for (const std::string& shape : scalarShapes(firstCharacters(*text, surveyShaped))) sample += shape;
        at->second.second = std::move(sample);
      }
      // Whether it answers which character is at a point (any point: one
      // with no character there answers too).
      if (accessibility.characterAtPoint(next.element, Point{0, 0})) ++textPositions;
      if (next.depth <= surveyDeepestParent) {
        for (AXElement& child : reader.children(next.element)) queue.push_back({std::move(child), next.depth + 1, {}});
      }
      if (visited == surveyVisits) break;
    }
  });

  parts.print(std::string(identifier) + ": visited " + std::to_string(visited) +
              ", elements answering text-position queries: " + std::to_string(textPositions));
  if (keys.empty()) {
    parts.print("  (no Hebrew exposed)");
    return 0;
  }
  // Highest count first. The sort is stable, so groups with equal counts stay in the order the
  // walk met them, which the map, sorted by key, could not give.
  std::ranges::stable_sort(keys, std::greater<>(), [&](const std::string& key) { return counts[key].first; });
  for (std::size_t i = 0; i < std::min(keys.size(), surveyRows); ++i) {
    const auto& [count, sample] = counts[keys[i]];
    parts.print("  " + std::to_string(count) + "x " + keys[i] + "   " + sample);
  }
  return 0;
}

// --- Dump --------------------------------------------------------------------------------

namespace {

// The distinct words of Latin letters alone in a text: maximal runs of
// letters (of any script) whose characters are all ASCII.
std::set<std::string> latinWords(std::string_view text) {
  // Splits at each character that isn't a letter. In "Hi אב" the space at index 2 ends the run 0
  // to 2, which is kept as "Hi"; the run 3 to 5 is Hebrew and dropped. A word such as "café" is
  // dropped whole, not cut to "caf".
  const auto characters = unicode::Characters::fromUtf8(text);
  std::set<std::string> words;
  std::size_t start = 0;
  const auto endRun = [&](std::size_t end) {
    // Two separators in a row, or one at the start, leave an empty run. Without this check the
    // ASCII test would pass on it and add an empty word.
    if (end == start) return;
    const std::u16string_view run = characters.slice(start, end);
    if (std::ranges::all_of(run, [](char16_t unit) { return unit < 0x80; })) words.insert(unicode::toUtf8(run));
  };
  for (std::size_t i = 0; i < characters.size(); ++i) {
    if (unicode::isLetter(characters[i])) continue;
    endRun(i);
    start = i + 1;
  }
  // A word that reaches the end of the text has no separator behind it, so its run is closed here.
  endRun(characters.size());
  return words;
}

}  // namespace

// Prints the Hebrew texts of one window in shape form, next to what ChatLabels::clean keeps of
// them, then the Latin words that recur in those texts.
int dumpAX(const ProbeParts& parts, std::string_view identifier) {
  const auto process = target(parts, identifier, " is not running");
  if (!process) return 0;
  platform::Accessibility& accessibility = parts.accessibility;
  AccessibilityReader& reader = parts.reader;
  const std::string bundleID(identifier);

  parts.onAccessibilityThread([&] {
    const AXElement application = accessibility.applicationElement(*process);
    // The active window, else the first one showing.
    auto window = accessibility.activeWindow(application);
    // A failed query and a null window are treated alike, both here and after the second attempt.
    if (!window || !*window) window = accessibility.shownWindow(application);
    if (!window || !*window) {
      parts.print("no window");
      return;
    }

    int visited = 0;
    std::size_t shown = 0;
    std::vector<std::string> words;  // in the order first met
    std::map<std::string, int> wordCounts;
    std::deque<Queued> queue{{*window, 0, {}}};
    while (!queue.empty()) {
      Queued next = std::move(queue.front());
      queue.pop_front();
      ++visited;
      const std::string role = roleOf(accessibility, next.element);
      // Read once and used twice: for the count in the printed lines and for the queue below.
      std::vector<AXElement> children = reader.children(next.element);
      for (const auto& [label, said] :
           {std::pair{"value", Said::value}, {"title", Said::title}, {"desc", Said::description}}) {
        const auto text = textOf(accessibility, next.element, said);
        if (!isHebrew(text)) continue;
        // Counted before the limit on printed texts is checked, so the word list covers all
        // visited Hebrew texts, not just those shown. latinWords returns a set, so a word repeated
        // within one text adds only one.
        for (const std::string& word : latinWords(*text)) {
          if (wordCounts[word]++ == 0) words.push_back(word);
        }
        // Past the limit only the printing stops; the walk and the word counts go on.
        if (shown >= dumpShown) continue;
        const auto size = reader.elementSize(next.element);
        parts.print("[" + std::to_string(next.depth) + "] " + next.path + "/" + role + " ." + label +
                    " kids=" + std::to_string(children.size()) +
                    " size=" + (size ? sizeText(*size) : std::string("?")) +
                    " len=" + std::to_string(characterCount(*text)));
        parts.print("     " + textShape(firstCharacters(*text, dumpShaped)));
        // Cleaning gets the full text, and only the printed shape is shortened. When it changes
        // nothing, no "kept" line appears.
        const auto kept = ChatLabels::clean(*text, bundleID);
        ++shown;
        if (!kept || kept->empty()) {
          parts.print("     kept: (nothing: the app's own label)");
        } else if (*kept != *text) {
          parts.print("     kept: " + textShape(firstCharacters(*kept, dumpKeptShaped)));
        }
      }
      if (next.depth <= dumpDeepestParent) {
        // Keeps the end of the path, so in deep trees the nearest ancestors stay readable and the
        // outermost are cut off. The window's children get "/" and its role.
        const std::string path = lastCharacters(next.path + "/" + role, dumpPathKept);
        for (AXElement& child : children) queue.push_back({std::move(child), next.depth + 1, path});
      }
      if (visited == dumpVisits) break;
    }

    parts.print("visited " + std::to_string(visited) + " elements, " + std::to_string(shown) + " shown");
    // A word stays only if it was found in at least three texts; a value and a title of the same
    // element are two texts.
    std::erase_if(words, [&](const std::string& word) { return wordCounts[word] < dumpWordTexts; });
    std::ranges::stable_sort(words, std::greater<>(), [&](const std::string& word) { return wordCounts[word]; });
    std::string line = "recurring Latin words (count): ";
    for (std::size_t i = 0; i < std::min(words.size(), dumpWordsListed); ++i) {
      line += (i > 0 ? " " : "") + words[i] + "(" + std::to_string(wordCounts[words[i]]) + ")";
    }
    parts.print(line);
  });
  return 0;
}

// --- Shapes ------------------------------------------------------------------------------

std::string scalarShape(char32_t scalar) {
  // Alef to tav, final forms included, all become one letter, and basic Latin letters become x:
  // "שלום Dan 5" turns into "אאאא xxx 5". Digits, punctuation, vowel points and letters of other
  // scripts are left as they are.
  if (scalar >= 0x05D0 && scalar <= 0x05EA) return "א";
  if ((scalar >= U'A' && scalar <= U'Z') || (scalar >= U'a' && scalar <= U'z')) return "x";
  if (scalar == U'\n') return "⏎";
  // These two marks are invisible in print, so they are spelled out.
  if (scalar == 0x200E) return "‹LRM›";
  if (scalar == 0x200F) return "‹RLM›";
  return unicode::toUtf8(scalar);
}

std::vector<std::string> scalarShapes(std::string_view text) {
  std::vector<std::string> shapes;
  for (const char32_t scalar : unicode::scalars(text)) shapes.push_back(scalarShape(scalar));
  return shapes;
}

std::string textShape(std::string_view text) {
  std::string shape;
  for (const char32_t scalar : unicode::scalars(text)) {
    // Embeddings and overrides (202A to 202E) and isolates (2066 to 2069) are caught before
    // scalarShape, which would return them unchanged. Printed raw, they could reorder the rest of
    // the report line.
    const bool directionControl = (scalar >= 0x202A && scalar <= 0x202E) || (scalar >= 0x2066 && scalar <= 0x2069);
    shape += directionControl ? std::string("‹DIR›") : scalarShape(scalar);
  }
  return shape;
}

// --- This desktop ------------------------------------------------------------------------

struct DesktopProbes::Impl {
  // The process's own connection: a second one could never get GLib's context.
  DesktopAccessibility& desktop;
  // These three refer into the desktop and own nothing, so it has to outlive the probes. They are
  // initialized from the member above them and must stay declared after it.
  platform::linux_qt::QtScreens& screens = desktop.screens;
  platform::linux_qt::LinuxAccessibility& accessibility = desktop.accessibility;
  AccessibilityReader& reader = desktop.reader;

  // Runs the job on the worker and waits; on the worker itself, runs it.
  void onWorker(const std::function<void()>& job) {
    // Posting from the worker and then waiting would block for good, since the thread that should
    // run the job would be the one waiting.
    if (accessibility.worker().isCurrentThread()) {
      job();
      return;
    }
    std::promise<void> done;
    // Capturing the job and the promise by reference works because this call doesn't return until
    // the posted function has set the promise.
    accessibility.worker().post([&] {
      job();
      done.set_value();
    });
    done.get_future().wait();
  }
};

DesktopProbes::DesktopProbes(DesktopAccessibility& desktop) : impl_(std::make_unique<Impl>(desktop)) {}
// Defined here, where Impl is complete, because the unique_ptr needs its full type to delete it.
DesktopProbes::~DesktopProbes() = default;

// The functions in the result hold a plain pointer to Impl, and the references lead into the
// desktop, so the parts must not be used after this object is gone.
ProbeParts DesktopProbes::parts(PrintLine print) {
  Impl* impl = impl_.get();
  return ProbeParts{
      .accessibility = impl->accessibility,
      .reader = impl->reader,
      .onAccessibilityThread = [impl](const std::function<void()>& job) { impl->onWorker(job); },
      .sleep = [](platform::Duration duration) { std::this_thread::sleep_for(duration); },
      .mainDisplayHeight =
          [impl] {
            // The first screen counts as the main one, whose height all flips are based on. With
            // no screen the height is 0.
            const auto screens = impl->screens.screens();
            return screens.empty() ? 0.0 : screens.front().frame.standardized().height;
          },
      .accessibilityBus = [impl] { return impl->accessibility.busConnected(); },
      .print = std::move(print),
  };
}

}  // namespace SelfTest
