#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Accessibility.h"
#include "platform/Bitmap.h"
#include "platform/Executor.h"
#include "platform/Geometry.h"
#include "platform/Process.h"
#include "platform/Screens.h"
#include "platform/Time.h"

// Finds the Hebrew text under a screen point in whatever application shows
// it, through the desktop's accessibility interface.
//
// A read of another application waits for that application's answers, so it
// runs on the accessibility worker; a point over one of our own windows is
// read on the main thread, which never sends a request to another process.
// The rules that pick the text (the element's own texts, its smallest Hebrew
// descendant under the point, its children's texts, up to three ancestors)
// and the picture hint run on whichever thread reads.
class AccessibilityReader {
 public:
  // One text found under the pointer.
  struct Hit {
    // The Hebrew text, cleaned and cut to the readers' length limit.
    std::string text;
    // The accessibility role of the element the text came from (for example
    // "AXStaticText"), or "Picture" for a text read from a screen picture.
    std::string role;
    // The process that owns the element; 0 for a picture.
    std::int32_t processID = 0;
    // Where the text is, in global points (origin at the bottom left of the
    // main display); none when unknown or taller than 400 points.
    std::optional<platform::Rect> frame;

    friend bool operator==(const Hit&, const Hit&) = default;
  };

  // Whether the picture under the point is worth reading.
  enum class PictureHint {
    none,      // trust the accessibility reading
    fallback,  // read the picture only when no text was found
    first,     // read the picture first
  };

  // The result of one read at a point.
  struct Reading {
    std::optional<Hit> hit;  // none when no Hebrew text was found
    PictureHint picture = PictureHint::none;

    friend bool operator==(const Reading&, const Reading&) = default;
  };

  // One text an element offers, with where it lies (top-left points) when
  // known; only a paragraph taken at the pointer knows its frame.
  struct Candidate {
    std::string text;
    std::optional<platform::Rect> frame;

    friend bool operator==(const Candidate&, const Candidate&) = default;
  };

  using Element = platform::AXElement;

  // What the reader stands on.
  struct System {
    platform::Accessibility& accessibility;
    const platform::Screens& screens;
    // Runs reads of other applications, one at a time.
    platform::Executor& worker;
    // Receives the results of read().
    platform::Executor& mainThread;
    std::function<bool()> isMainThread;
    // Waits on the calling thread (the worker's wait for an application that
    // shows only its window).
    std::function<void(platform::Duration)> sleep;
    platform::ProcessID ownProcess = platform::currentProcessID();
    // A picture of part of the main display (top-left points, one pixel a
    // point) without this process's windows; none when the screen cannot be
    // read. Without it, text views are taken to draw their lines where
    // they report them.
    std::function<std::optional<platform::Bitmap>(const platform::Rect&)> captureScreen{};
  };

  // Fixed limits of the rules.
  static constexpr std::size_t longestAttributeText = 1500;  // UTF-16 units
  static constexpr std::size_t longestChildrenText = 1500;   // UTF-16 units
  static constexpr std::size_t hitLength = 1200;             // characters
  static constexpr std::size_t chatButtonLength = 160;       // characters
  static constexpr std::size_t hebrewLettersNeeded = 2;
  static constexpr double tallestFrame = 400;
  static constexpr int innermostVisits = 200;
  static constexpr int innermostQueueDepth = 5;
  static constexpr int childrenVisits = 60;
  static constexpr int childrenQueueDepth = 2;
  static constexpr int imageVisits = 40;
  static constexpr int imageQueueDepth = 4;
  static constexpr double smallestImageSide = 48;
  static constexpr int ancestorsTried = 3;
  static constexpr double pictureShorterSide = 90;
  static constexpr double pictureAreaPerCharacter = 750;
  // Layouts whose character rectangles restart at every paragraph are read by
  // stacking the paragraphs above the point; no more than this many.
  static constexpr int paragraphsStacked = 400;
  // A value longer than longestAttributeText is never read whole: its
  // text is asked for in windows of this many units around the point, and
  // a paragraph is followed at most this far either side of it.
  static constexpr std::int64_t textWindow = 256;
  static constexpr std::int64_t paragraphReach = 4096;
  // Of a long value, the Hebrew test reads only the start.
  static constexpr std::int64_t hebrewSample = 1024;
  // Parents climbed from a hit-tested element that is not on screen.
  static constexpr int hiddenParentsClimbed = 8;
  // An origin this far up or left is the toolkit's "unknown" (a page that is
  // not shown reports its extents at -2^31), never a place on any screen.
  static constexpr double unknownCoordinate = -1073741824.0;
  static constexpr platform::Duration messagingTimeout = std::chrono::milliseconds(400);
  // How long an application that shows only its window is given, once, to
  // build the tree of what it shows.
  static constexpr platform::Duration retryDelay = std::chrono::milliseconds(400);

  // Roles whose elements hold text.
  static const std::set<std::string, std::less<>> textRoles;

  explicit AccessibilityReader(System system);
  // The worker must run no job of this reader any more when it goes.
  ~AccessibilityReader() = default;

  AccessibilityReader(const AccessibilityReader&) = delete;
  AccessibilityReader& operator=(const AccessibilityReader&) = delete;

  // --- Reading -------------------------------------------------------------------

  // Reads at a point in global coordinates (origin bottom left) and hands the
  // reading to `done` on the main thread. Call on the main thread. `leftOut`
  // is the plate's window, never counted as one of ours. Over our own window
  // the read runs here, with pictures never suggested; anywhere else it runs
  // on the worker.
  void read(platform::Point point, std::optional<platform::WindowNumber> leftOut, bool picturesAllowed,
            std::function<void(Reading)> done);

  // Reads at a point, blocking until the reading is done. Our own elements
  // are read only when allowed and on the main thread; another application's
  // element found from the main thread is read on the worker while this waits.
  Reading readElement(platform::Point point, bool ownAllowed, bool picturesAllowed,
                      std::optional<platform::WindowNumber> leftOut = std::nullopt);

  // Whether a window of the on-screen list belongs to `process`, is not the
  // left-out one and holds the point (top-left coordinates).
  static bool windowContains(const platform::OnScreenWindow& window, platform::ProcessID process,
                             std::optional<platform::WindowNumber> leftOut, platform::Point topLeft);

  // "x,y wxh" with each number's fraction dropped, for trace lines.
  static std::string rectText(const platform::Rect& rect);

  // "none", "fallback" or "first".
  static std::string_view caseName(PictureHint hint);

  // --- Element accessors (nothing when a read fails or gives another kind) -----------

  std::optional<std::string> stringAttribute(const Element& element, std::string_view name);
  std::optional<platform::Size> elementSize(const Element& element);
  // Top-left coordinates; only with a width and height above 0 and an origin
  // that is not the toolkit's "unknown".
  std::optional<platform::Rect> elementFrame(const Element& element);
  // Whether the element is shown: false for one the interface reports as not
  // on screen ("AXOnScreen" false: a hidden tab's page, a collapsed panel);
  // true when the interface does not say.
  bool isOnScreen(const Element& element);
  std::vector<Element> children(const Element& element);
  Element parent(const Element& element);  // null when none
  // The offset (UTF-16 units) of the character at a top-left point.
  std::optional<std::int64_t> indexAtPoint(const Element& element, platform::Point topLeft);
  static std::optional<platform::TextRange> rangeValue(const platform::AccessibilityValue& value);
  std::optional<platform::Rect> boundsOfRange(platform::TextRange range, const Element& element);
  std::optional<std::string> lineText(const Element& element, std::int64_t index);

  // The character of `text` (the element's value) under a top-left point.
  // The toolkit's own answer counts when the rectangle of the character it
  // names holds the point; otherwise the character is searched for among the
  // character rectangles, one paragraph and one line at a time. `shift` is
  // what must be added to the rectangles of that character's paragraph to
  // put them on screen: toolkits that lay out every paragraph on its own
  // give rectangles relative to the paragraph's top.
  struct Located {
    std::int64_t index = 0;
    platform::Point shift;
    // The paragraph's top and bottom as drawn (top-left points), when its
    // rectangles do not tell them (lines drawn taller than reported).
    std::optional<std::pair<double, double>> drawnRows;
    friend bool operator==(const Located&, const Located&) = default;
  };
  std::optional<Located> characterAt(const Element& element, std::u16string_view text, platform::Point topLeft);
  // "AXNumberOfCharacters": the value's length without reading it; none when
  // the interface cannot tell.
  std::optional<std::int64_t> numberOfCharacters(const Element& element);

  // --- Text rules ----------------------------------------------------------------------

  // The element's Hebrew hit; sets the calling thread's own-hit flag.
  std::optional<Hit> hit(const Element& element, platform::ProcessID process,
                         const std::optional<std::string>& identifier, platform::Point topLeft, double mainHeight);
  // Whether this thread's last hit() came from the element's own texts.
  static bool lastHitWasOwn();
  std::vector<Candidate> candidates(const Element& element, bool paragraphAtPoint, platform::Point topLeft);
  Element innermostHebrewElement(const Element& element, platform::Point topLeft);
  std::optional<std::string> childrenText(const Element& element);
  bool hasHebrewText(const Element& element);
  bool imageUnder(const Element& element, platform::Point topLeft);
  PictureHint pictureHint(const Element& element, const std::optional<Hit>& hit, const std::optional<Hit>& ownHit,
                          bool picturesAllowed, platform::Point topLeft);

  // Diagnostics: receives the trace lines of each read while set. Set and
  // clear it only while no read runs.
  std::function<void(std::string_view)> trace;

 private:
  // A value's text, held whole or read in windows as far as it is asked for.
  class TextView;
  std::optional<Located> characterAt(const Element& element, TextView& text, platform::Point topLeft);
  // The value's length when it is too long to be read whole.
  std::optional<std::int64_t> longValue(const Element& element);
  // Whether the start of a long value holds Hebrew.
  bool longValueHasHebrew(const Element& element, std::int64_t length);
  double mainHeight() const;
  // Whether the first window at the point (global coordinates) is ours.
  bool ownWindowAt(platform::Point point, std::optional<platform::WindowNumber> leftOut);
  std::string roleOf(const Element& element);  // empty when missing
  // Of a text view: the first line it shows (the value of its vertical
  // scroll bar; 0 without one) and where its text is drawn (its frame
  // without its border and scroll bars), in top-left points.
  struct ShownText {
    std::int64_t firstLine = 0;
    std::optional<platform::Rect> area;
  };
  ShownText shownText(const Element& element);
  // Which rows of the screen within `area` hold ink, from the top row down;
  // none when the screen cannot be read.
  std::optional<std::vector<bool>> inkRowsIn(const platform::Rect& area);
  // On screen, with a position that is not the "unknown" one.
  bool shownWithKnownPlace(const Element& element);
  // The rectangle of the character (one scalar) at a UTF-16 offset.
  std::optional<platform::Rect> characterBox(const Element& element, TextView& text, std::int64_t at);
  // Within [start, end) of one paragraph (no line breaks), the character at
  // the point, with the paragraph's rectangles moved by `dy`.
  std::optional<std::int64_t> characterInParagraph(const Element& element, TextView& text,
                                                   std::int64_t start, std::int64_t end, platform::Point topLeft,
                                                   double dy);
  // Nothing when the main thread finds another process's element there; off
  // the main thread, always a reading.
  std::optional<Reading> readHere(platform::Point point, bool ownAllowed, bool picturesAllowed,
                                  std::optional<platform::WindowNumber> leftOut, bool onMainThread);
  std::optional<Hit> qualifyingHit(const std::vector<Candidate>& candidates, const Element& source,
                                   platform::ProcessID process, const std::optional<std::string>& identifier,
                                   bool chatButtonRule, double mainHeight);

  // Whether a process that showed only its window is waited for now: once.
  bool firstWaitForTree(platform::ProcessID process);
  // Roles whose name is a title, never text shown under the point.
  static bool isWindowOrDocument(std::string_view role);

  System system_;
  std::mutex waitedLock_;  // guards waitedForTree_
  std::set<platform::ProcessID> waitedForTree_;
};
