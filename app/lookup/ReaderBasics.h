#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "platform/Accessibility.h"
#include "platform/Geometry.h"
#include "platform/Time.h"

// What every piece of the accessibility reader shares: the values a read
// gives, the fixed limits of its rules, and the trace hook. The reader
// itself (`AccessibilityReader`) derives from it, so these are named
// through the reader everywhere else.
struct ReaderBasics {
  // One text found under the pointer.
  struct Hit {
    // The Hebrew text, cleaned and cut to the readers' length limit.
    std::string text;
    // The accessibility role of the element the text came from, in AT-SPI's
    // words ("label"), or "Picture" for a text read from a screen picture.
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

  // Where the character under a point was found: its offset, and what must
  // be added to the rectangles of its paragraph to put them where they are
  // drawn (toolkits that lay out every paragraph on its own give rectangles
  // relative to the paragraph's top).
  struct Located {
    std::int64_t index = 0;
    platform::Point shift;
    // The paragraph's top and bottom as drawn (top-left points), when its
    // rectangles do not tell them (lines drawn taller than reported).
    std::optional<std::pair<double, double>> drawnRows;
    friend bool operator==(const Located&, const Located&) = default;
  };

  // Receives trace lines while set.
  using Trace = std::function<void(std::string_view)>;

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

  // A field whose text is secret: neither it nor anything inside it is read.
  static constexpr platform::Role secureTextField = platform::Role::passwordText;

  // Roles whose elements hold text.
  static bool isTextRole(platform::Role role);

  // "x,y wxh" with each number's fraction dropped, for trace lines.
  static std::string rectText(const platform::Rect& rect);
  // A number with its fraction dropped, as text; "0" for one that is not
  // finite or does not fit.
  static std::string wholeText(double value);
};
