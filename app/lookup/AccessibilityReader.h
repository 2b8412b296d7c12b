#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "app/lookup/ElementReads.h"
#include "app/lookup/PictureHint.h"
#include "app/lookup/ReaderBasics.h"
#include "app/lookup/TextRules.h"
#include "app/lookup/ToolkitQuirks.h"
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
// An application that shows only its window is waited for once in the
// process's life and read again.
//
// The work is shared among pieces: ElementReads asks the interface,
// ToolkitQuirks (with the geometry of CharacterLocator) finds the character
// under the point, TextRules picks the text and PictureHintRule judges the
// picture. The text rules and the picture hint run on whichever thread reads.
class AccessibilityReader : public ReaderBasics {
 public:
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

  // "none", "fallback" or "first".
  static std::string_view caseName(PictureHint hint);

  // --- Element accessors (nothing when a read fails or gives another kind) -----------

  // The element's text, its name and its description (see ElementReads).
  std::optional<std::string> text(const Element& element) { return reads_.text(element); }
  std::optional<std::string> name(const Element& element) { return reads_.name(element); }
  std::optional<platform::Size> elementSize(const Element& element) { return reads_.size(element); }
  // Top-left coordinates; only with a width and height above 0 and an origin
  // that is not the toolkit's "unknown".
  std::optional<platform::Rect> elementFrame(const Element& element) { return reads_.frame(element); }
  // Whether the element is shown: false for one the interface reports as not
  // on screen (a hidden tab's page, a collapsed panel); true when the
  // interface does not say.
  bool isOnScreen(const Element& element) { return reads_.isOnScreen(element); }
  std::vector<Element> children(const Element& element) { return reads_.children(element); }
  Element parent(const Element& element) { return reads_.parent(element); }  // null when none
  // The offset (UTF-16 units) of the character at a top-left point.
  std::optional<std::int64_t> indexAtPoint(const Element& element, platform::Point topLeft) {
    return reads_.indexAtPoint(element, topLeft);
  }
  // The box of a range's glyphs (see ToolkitQuirks::rangeBox); a range of
  // one character gives that character's glyph.
  std::optional<platform::Rect> boundsOfRange(platform::TextRange range, const Element& element);
  std::optional<std::string> lineText(const Element& element, std::int64_t index) {
    return reads_.lineText(element, index);
  }
  // The value's length without reading it; none when the interface cannot tell.
  std::optional<std::int64_t> numberOfCharacters(const Element& element) {
    return reads_.numberOfCharacters(element);
  }

  // The character of `text` (the element's value) under a top-left point
  // (see ToolkitQuirks::characterAt).
  std::optional<Located> characterAt(const Element& element, std::u16string_view text, platform::Point topLeft);

  // --- Text rules and picture hint (see TextRules and PictureHintRule) ---------------

  std::optional<Hit> hit(const Element& element, platform::ProcessID process,
                         const std::optional<std::string>& identifier, platform::Point topLeft, double mainHeight) {
    return rules_.hit(element, process, identifier, topLeft, mainHeight);
  }
  static bool lastHitWasOwn() { return TextRules::lastHitWasOwn(); }
  std::vector<Candidate> candidates(const Element& element, bool paragraphAtPoint, platform::Point topLeft) {
    return rules_.candidates(element, paragraphAtPoint, topLeft);
  }
  Element innermostHebrewElement(const Element& element, platform::Point topLeft) {
    return rules_.innermostHebrewElement(element, topLeft);
  }
  std::optional<std::string> childrenText(const Element& element) { return rules_.childrenText(element); }
  bool hasHebrewText(const Element& element) { return rules_.hasHebrewText(element); }
  bool imageUnder(const Element& element, platform::Point topLeft) { return pictures_.imageUnder(element, topLeft); }
  PictureHint pictureHint(const Element& element, const std::optional<Hit>& hit, const std::optional<Hit>& ownHit,
                          bool picturesAllowed, platform::Point topLeft) {
    return pictures_.hint(element, hit, ownHit, picturesAllowed, topLeft);
  }

  // Diagnostics: receives the trace lines of each read while set. Set and
  // clear it only while no read runs.
  Trace trace;

 private:
  double mainHeight() const;
  // Whether the first window at the point (global coordinates) is ours.
  bool ownWindowAt(platform::Point point, std::optional<platform::WindowNumber> leftOut);
  // The element at a top-left point, or the nearest shown container of it;
  // none when nothing shown is there.
  std::optional<Element> shownElementAt(platform::Point topLeft, std::optional<platform::WindowNumber> leftOut);
  // Nothing when the main thread finds another process's element there; off
  // the main thread, always a reading.
  std::optional<Reading> readHere(platform::Point point, bool ownAllowed, bool picturesAllowed,
                                  std::optional<platform::WindowNumber> leftOut, bool onMainThread);
  // Whether a process that showed only its window is waited for now: once.
  bool firstWaitForTree(platform::ProcessID process);

  System system_;
  ElementReads reads_;
  ToolkitQuirks quirks_;
  TextRules rules_;
  PictureHintRule pictures_;
  std::mutex waitedLock_;  // guards waitedForTree_
  std::set<platform::ProcessID> waitedForTree_;
};
