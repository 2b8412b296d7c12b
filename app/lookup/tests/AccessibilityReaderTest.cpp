#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <limits>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/lookup/AccessibilityReader.h"
#include "platform/SerialWorker.h"
#include "platform/sim/ManualExecutor.h"
#include "platform/sim/SimAccessibility.h"
#include "platform/sim/SimScreens.h"
#include "unicode/Text.h"

using namespace std::chrono_literals;
using platform::AccessibilityError;
using platform::Role;
using platform::Point;
using platform::ProcessID;
using platform::Rect;
using platform::Size;
using platform::TextRange;
using platform::sim::SimAccessibility;
using Ref = SimAccessibility::Ref;
using Read = SimAccessibility::Read;
using BoundsAnswer = std::function<std::expected<Rect, AccessibilityError>(TextRange)>;
using Hint = AccessibilityReader::PictureHint;

namespace {

constexpr ProcessID ours = 100;
constexpr ProcessID editor = 200;
constexpr ProcessID chat = 300;
constexpr double mainHeight = 800;
const std::string editorID = "org.example.Editor";
const std::string whatsAppID = "net.whatsapp.WhatsApp";

std::string repeated(std::string_view piece, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += piece;
  return out;
}

// A frame in the interface's top-left points as the reader reports it, in
// global points from the bottom left.
Rect global(Rect topLeft) { return {topLeft.x, mainHeight - topLeft.y - topLeft.height, topLeft.width, topLeft.height}; }

// An answer that always gives the same value, and writes down what it was asked.
template <class T, class Asked = TextRange>
auto always(T value, std::vector<Asked>* asked = nullptr) {
  return [value, asked](const auto& parameter) -> std::expected<T, AccessibilityError> {
    if constexpr (std::is_convertible_v<decltype(parameter), Asked>) {
      if (asked) asked->push_back(parameter);
    }
    return value;
  };
}

// A role with the multi-line state of a text.
struct Kind {
  Kind(Role role, bool multiLine = false) : role(role), multiLine(multiLine) {}
  Role role;
  bool multiLine;
};
const Kind textArea{Role::text, true};

// The reader on a simulated desktop of one 1000 x 800 display. The test's own
// thread is the main thread; the worker is a real thread. Applications get
// one window each, filling the screen unless a test places it.
class AccessibilityReaderTest : public ::testing::Test {
 protected:
  void TearDown() override {
    // Let the worker finish what it was given before the reader goes.
    std::promise<void> idle;
    worker.post([&] { idle.set_value(); });
    idle.get_future().wait();
  }

  // An application with one window on screen; returns the window's element.
  Ref window(ProcessID process, std::optional<std::string> identifier, Rect bounds = {0, 0, 1000, 800},
             platform::WindowNumber number = 0) {
    Ref application = ax.addApplication(process, std::move(identifier));
    Ref element = ax.addChild(application, Role::frame);
    element->frame(bounds);
    ax.addWindow({process, number ? number : ++lastWindow, bounds}, element);
    return element;
  }

  // An element under `parent` with a role and a frame.
  Ref child(const Ref& parent, Kind kind, Rect frame) {
    Ref element = ax.addChild(parent, kind.role, kind.multiLine);
    element->frame(frame);
    return element;
  }

  // read() at a top-left point, waiting for the answer on the main thread.
  AccessibilityReader::Reading readAt(Point topLeft, bool pictures = true,
                                      std::optional<platform::WindowNumber> leftOut = std::nullopt) {
    std::optional<AccessibilityReader::Reading> reading;
    reader.read({topLeft.x, mainHeight - topLeft.y}, leftOut, pictures, [&](auto r) { reading = r; });
    EXPECT_TRUE(mainThread.runUntil([&] { return reading.has_value(); }, 20s));
    return reading.value_or(AccessibilityReader::Reading{});
  }

  // Requests that came from the main thread (this one).
  std::size_t mainThreadRequests() const {
    std::size_t count = 0;
    for (const auto& r : ax.requests()) count += r.thread == testThread ? 1 : 0;
    return count;
  }

  std::vector<platform::Duration> sleepsSoFar() {
    std::lock_guard lock(sleepMutex);
    return sleeps;
  }

  SimAccessibility ax;
  platform::sim::SimScreens screens{{{1, Rect{0, 0, 1000, mainHeight}, Rect{0, 0, 1000, mainHeight}, 1.0}}};
  platform::sim::ManualExecutor mainThread;
  platform::SerialWorker worker{"accessibility"};
  std::thread::id testThread = std::this_thread::get_id();
  std::mutex sleepMutex;
  std::vector<platform::Duration> sleeps;
  std::function<void()> duringSleep;
  platform::WindowNumber lastWindow = 0;
  AccessibilityReader reader{{ax, screens, worker, mainThread,
                              [this] { return std::this_thread::get_id() == testThread; },
                              [this](platform::Duration d) {
                                {
                                  std::lock_guard lock(sleepMutex);
                                  sleeps.push_back(d);
                                }
                                if (duringSleep) duringSleep();
                              },
                              ours}};
};

// --- Pure helpers ---------------------------------------------------------------------

TEST(AccessibilityReaderText, RectTextDropsFractionsAndPrintsUnusableNumbersAsZero) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const struct {
    Rect rect;
    std::string text;
  } cases[] = {
      {{12.9, 40.2, 300.7, 18.0}, "12,40 300x18"},
      {{-3.7, 5, 10, 10}, "-3,5 10x10"},
      {{10, 20, -4, 6}, "6,20 4x6"},  // a negative width counts from the other corner
      {{nan, 1, inf, -inf}, "0,0 0x0"},
      {{1e30, -1e30, 2, 2}, "0,0 2x2"},
  };
  for (const auto& c : cases) EXPECT_EQ(AccessibilityReader::rectText(c.rect), c.text) << c.text;
}

TEST(AccessibilityReaderText, WindowContainsNeedsOwnerBoundsAndAWindowNotLeftOut) {
  const Point inside{50, 50};
  const struct {
    const char* what;
    platform::OnScreenWindow window;
    bool contains;
  } cases[] = {
      {"ours, holding the point", {ours, 7, Rect{0, 0, 100, 100}}, true},
      {"no owner", {std::nullopt, 7, Rect{0, 0, 100, 100}}, false},
      {"another owner", {editor, 7, Rect{0, 0, 100, 100}}, false},
      {"the left-out window", {ours, 9, Rect{0, 0, 100, 100}}, false},
      {"no bounds", {ours, 7, std::nullopt}, false},
      {"bounds elsewhere", {ours, 7, Rect{60, 60, 100, 100}}, false},
      {"bounds not finite", {ours, 7, Rect{0, 0, std::numeric_limits<double>::infinity(), 100}}, false},
      {"no number, holding the point", {ours, std::nullopt, Rect{0, 0, 100, 100}}, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(AccessibilityReader::windowContains(c.window, ours, 9, inside), c.contains) << c.what;
  }
}

// --- Texts an element offers ----------------------------------------------------------------

TEST_F(AccessibilityReaderTest, TextAreaGivesTheParagraphUnderThePointerWithItsFrame) {
  Ref win = window(editor, editorID);
  Ref area = child(win, textArea, {0, 0, 600, 300});
  // Two astral scalars before the Hebrew: offsets count UTF-16 units, so the
  // second paragraph starts at 17, not at 15.
  area->value("😀😀 פסקה ראשונה\nפסקה שנייה כאן\nסוף");
  std::vector<TextRange> boundsAsked;
  area->answerCharacterAtPoint(always(TextRange{20, 1}))
      .answerRangeExtents(always(Rect{50, 100, 300, 20}, &boundsAsked));

  const auto reading = readAt({60, 110});
  ASSERT_TRUE(reading.hit);
  EXPECT_EQ(reading.hit->text, "פסקה שנייה כאן");
  EXPECT_EQ(reading.hit->role, "multi-line text");
  EXPECT_EQ(reading.hit->processID, editor);
  EXPECT_EQ(reading.hit->frame, global({50, 100, 300, 20}));
  // The toolkit's character is checked against the point before its
  // paragraph is measured.
  const std::vector<TextRange> expectedAsks = {TextRange{20, 1}, TextRange{17, 15}};
  EXPECT_EQ(boundsAsked, expectedAsks);
  EXPECT_EQ(reading.picture, Hint::none);
}

TEST_F(AccessibilityReaderTest, ParagraphIndexPastTheEndIsHeldToTheLastUnit) {
  Ref win = window(editor, editorID);
  Ref area = child(win, textArea, {0, 0, 600, 300});
  area->value("שורה ראשונה\r\nשורה שנייה");
  area->answerCharacterAtPoint(always(TextRange{500, 0}));
  const auto reading = readAt({60, 110});
  ASSERT_TRUE(reading.hit);
  EXPECT_EQ(reading.hit->text, "שורה שנייה");
  // No bounds answered: the element's own frame stands in.
  EXPECT_EQ(reading.hit->frame, global({0, 0, 600, 300}));
}

TEST_F(AccessibilityReaderTest, LongValuesNeedTheParagraphAtThePointer) {
  const std::string units1500 = repeated("אב ", 500);  // 1500 UTF-16 units
  const struct {
    const char* what;
    std::string value;
    bool indexAtPoint;
    bool fromValue;  // else from the title
  } cases[] = {
      {"1500 units, no index: taken whole", units1500, false, true},
      {"1501 units, no index: no value candidate", units1500 + "ג", false, false},
      {"1501 units with an index: its paragraph", units1500 + "ג", true, true},
  };
  for (const auto& c : cases) {
    SimAccessibility desktop;
    Ref application = desktop.addApplication(editor, editorID);
    Ref text = desktop.addChild(application, Role::label);
    text->value(c.value).title("כותרת המסמך").frame({0, 0, 300, 20});
    if (c.indexAtPoint) text->answerCharacterAtPoint(always(TextRange{3, 1}));
    AccessibilityReader local({desktop, screens, worker, mainThread, [] { return false; }, {}, ours});

    const auto found = local.hit(text, editor, editorID, {10, 10}, mainHeight);
    ASSERT_TRUE(found) << c.what;
    if (c.fromValue) {
      // Cut to 1200 characters at the last space: 400 words of two letters.
      EXPECT_EQ(found->text, repeated("אב ", 399) + "אב") << c.what;
      EXPECT_EQ(found->frame, global({0, 0, 300, 20})) << c.what;  // no frame of its own: the element's
    } else {
      EXPECT_EQ(found->text, "כותרת המסמך") << c.what;
    }
  }
}


TEST_F(AccessibilityReaderTest, ReadsThatFailOrAnswerNothingCountAsMissing) {
  SimAccessibility desktop;
  Ref element = desktop.addChild(desktop.addApplication(editor, editorID), Role::panel);
  element->title("כותרת")
      .characterCount(4)
      .children({nullptr})
      .fail(Read::parent, AccessibilityError::cannotComplete)
      .fail(Read::characterAtPoint, AccessibilityError::unsupported)
      .answerRangeExtents(always(Rect{0, 0, 1, 1}))
      .fail(Read::rangeExtents, AccessibilityError::invalidElement)
      .fail(Read::lineAtOffset, AccessibilityError::noValue);
  AccessibilityReader local({desktop, screens, worker, mainThread, [] { return false; }, {}, ours});
  EXPECT_FALSE(local.text(element));
  EXPECT_EQ(local.name(element), "כותרת");
  EXPECT_FALSE(local.elementSize(element));  // no extents known
  EXPECT_FALSE(local.elementFrame(element));
  EXPECT_TRUE(local.children(element).empty());  // a null child is passed over
  EXPECT_FALSE(local.parent(element));
  EXPECT_FALSE(local.indexAtPoint(element, {1, 1}));
  EXPECT_FALSE(local.boundsOfRange({0, 1}, element));
  EXPECT_FALSE(local.lineText(element, 0));
  // Failed reads count as missing too.
  element->fail(Read::name, AccessibilityError::cannotComplete);
  EXPECT_FALSE(local.name(element));
  // A frame needs both sides above zero; a range at -1 was not found.
  element->frame({0, 0, 10, 0}).answerCharacterAtPoint(always(TextRange{-1, 0}));
  element->fail(Read::characterAtPoint, AccessibilityError::noValue);
  EXPECT_FALSE(local.elementFrame(element));
  EXPECT_FALSE(local.indexAtPoint(element, {1, 1}));
}

TEST_F(AccessibilityReaderTest, EmptyValueGivesTheLineUnderThePointer) {
  Ref win = window(editor, editorID);
  Ref field = child(win, Role::text, {0, 0, 300, 20});
  field->value("");
  field->answerCharacterAtPoint(always(TextRange{3, 1}))
      .answerLineAtOffset(always(TextRange{0, 8}))
      .answerTextInRange(always(std::string("שורה אחת")));
  const auto reading = readAt({10, 10});
  ASSERT_TRUE(reading.hit);
  EXPECT_EQ(reading.hit->text, "שורה אחת");
  EXPECT_EQ(reading.hit->frame, global({0, 0, 300, 20}));
}

TEST_F(AccessibilityReaderTest, FramesTallerThan400PointsAreDropped) {
  for (const double height : {400.0, 401.0}) {
    SimAccessibility desktop;
    Ref text = desktop.addChild(desktop.addApplication(editor, editorID), Role::label);
    text->value("שלום עולם").frame({0, 0, 200, height});
    AccessibilityReader local({desktop, screens, worker, mainThread, [] { return false; }, {}, ours});
    const auto found = local.hit(text, editor, editorID, {10, 10}, mainHeight);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->text, "שלום עולם");
    EXPECT_EQ(found->frame.has_value(), height == 400.0) << height;
  }
}

TEST_F(AccessibilityReaderTest, ChatButtonsAreCutAt160Characters) {
  const std::string words = repeated("אבגד ", 31) + "אבגד";  // 159 characters
  const struct {
    std::string title;
    std::string text;
  } cases[] = {
      {words + "ה", words + "ה"},                    // exactly 160: whole
      {words + "הו", repeated("אבגד ", 30) + "אבגד…"},  // 161: cut at the last space, then "…"
  };
  for (const auto& c : cases) {
    SimAccessibility desktop;
    Ref button = desktop.addChild(desktop.addApplication(chat, whatsAppID), Role::pushButton);
    button->title(c.title).frame({0, 0, 300, 40});
    AccessibilityReader local({desktop, screens, worker, mainThread, [] { return false; }, {}, ours});
    const auto found = local.hit(button, chat, whatsAppID, {10, 10}, mainHeight);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->text, c.text);
    EXPECT_TRUE(AccessibilityReader::lastHitWasOwn());
  }
}

TEST_F(AccessibilityReaderTest, InTheChatApplicationNoParagraphIsTakenAndNoDescendantSearched) {
  Ref win = window(chat, whatsAppID);
  Ref area = child(win, textArea, {0, 0, 600, 100});
  area->value("שורה אחת\nשורה שנייה").answerCharacterAtPoint(always(TextRange{12, 1}));
  Ref group = child(win, Role::panel, {0, 200, 600, 100});
  Ref inside = child(group, Role::label, {0, 200, 600, 100});
  inside->value("הודעה בתוך קבוצה");
  ax.answerHitTests(area);
  auto reading = readAt({10, 10});
  ASSERT_TRUE(reading.hit);
  EXPECT_EQ(reading.hit->text, "שורה אחת\nשורה שנייה");
  EXPECT_EQ(ax.requestCount(area, Read::characterAtPoint), 0u);

  ax.answerHitTests(group);
  reading = readAt({10, 210}, false);
  EXPECT_FALSE(reading.hit);
  EXPECT_EQ(ax.requestCount(inside), 0u);
}

TEST_F(AccessibilityReaderTest, ContainerGivesItsSmallestHebrewDescendantUnderThePoint) {
  Ref win = window(editor, editorID);
  Ref group = child(win, Role::panel, {0, 0, 600, 300});
  Ref outer = child(group, Role::panel, {0, 0, 300, 100});
  outer->description("תיאור הקבוצה");
  // Same area as `outer`, one level deeper: the first one found stays.
  Ref sameArea = child(outer, Role::label, {0, 0, 300, 100});
  sameArea->value("טקסט פנימי");
  Ref elsewhere = child(group, Role::label, {400, 0, 100, 20});
  elsewhere->value("לא מתחת לסמן");
  ax.answerHitTests(group);

  auto reading = readAt({10, 10});
  ASSERT_TRUE(reading.hit);
  EXPECT_EQ(reading.hit->text, "תיאור הקבוצה");
  EXPECT_EQ(reading.hit->role, "panel");
  EXPECT_EQ(reading.hit->frame, global({0, 0, 300, 100}));

  // A smaller Hebrew element under the point wins over a larger one.
  Ref smaller = child(outer, Role::label, {0, 0, 100, 20});
  smaller->value("הקטן ביותר");
  reading = readAt({10, 10});
  ASSERT_TRUE(reading.hit);
  EXPECT_EQ(reading.hit->text, "הקטן ביותר");
  EXPECT_EQ(reading.hit->role, "label");
}

TEST_F(AccessibilityReaderTest, ChildrensTextsAreJoinedWhenNoneHoldsThePoint) {
  Ref win = window(editor, editorID);
  Ref row = child(win, Role::tableRow, {0, 0, 600, 40});
  child(row, Role::tableCell, {0, 50, 100, 20})->value("תא ראשון");  // frames away from the point
  child(row, Role::tableCell, {100, 50, 100, 20})->value("second");
  Ref nested = child(row, Role::panel, {200, 50, 100, 20});
  child(nested, Role::label, {200, 50, 100, 20})->title("תא שני");
  ax.answerHitTests(row);
  const auto reading = readAt({10, 10});
  ASSERT_TRUE(reading.hit);
  EXPECT_EQ(reading.hit->text, "תא ראשון\nתא שני");
  EXPECT_EQ(reading.hit->role, "table row");
}

TEST_F(AccessibilityReaderTest, AncestorsAreTriedThreeDeepAndStopAtTheWindow) {
  const struct {
    int hebrewAt;  // which ancestor holds Hebrew (1 = the parent)
    bool found;
  } cases[] = {{3, true}, {4, false}};
  for (const auto& c : cases) {
    SimAccessibility desktop;
    Ref application = desktop.addApplication(editor, editorID);
    Ref windowElement = desktop.addChild(application, Role::frame);
    windowElement->title("כותרת החלון");
    std::vector<Ref> chain{windowElement};
    for (int level = 4; level >= 1; --level) {
      Ref next = desktop.addChild(chain.back(), Role::panel);
      if (level == c.hebrewAt) next->title("כותרת הקבוצה");
      chain.push_back(next);
    }
    Ref text = desktop.addChild(chain.back(), Role::label);
    text->value("no Hebrew here").frame({0, 0, 100, 20});
    AccessibilityReader local({desktop, screens, worker, mainThread, [] { return false; }, {}, ours});
    const auto found = local.hit(text, editor, editorID, {10, 10}, mainHeight);
    EXPECT_EQ(found.has_value(), c.found) << c.hebrewAt;
    if (found) {
      EXPECT_EQ(found->text, "כותרת הקבוצה");
      EXPECT_FALSE(AccessibilityReader::lastHitWasOwn());
    }
    // The fourth ancestor is never read, nor is the window's title.
    EXPECT_EQ(desktop.requestCount(chain[1], Read::name), 0u) << c.hebrewAt;
    EXPECT_EQ(desktop.requestCount(windowElement, Read::name), 0u) << c.hebrewAt;
  }

  // A window within three steps ends the climb.
  Ref win = window(editor, editorID);
  win->title("כותרת החלון");
  Ref text = child(win, Role::label, {0, 0, 100, 20});
  text->value("plain");
  ax.answerHitTests(text);
  EXPECT_FALSE(readAt({10, 10}).hit);
  EXPECT_EQ(ax.requestCount(win, Read::name), 0u);
}

TEST_F(AccessibilityReaderTest, SecureFieldsAndWhatTheyHoldAreNeverRead) {
  Ref win = window(editor, editorID);
  Ref group = child(win, Role::panel, {0, 0, 400, 300});
  Ref secure = child(group, Role::passwordText, {0, 0, 300, 40});
  secure->value("סיסמה סודית").title("סיסמה");
  Ref inside = child(secure, Role::label, {0, 0, 300, 40});
  inside->value("סיסמה סודית");

  // The field itself under the pointer.
  ax.answerHitTests(secure);
  auto reading = readAt({10, 10});
  EXPECT_EQ(reading, (AccessibilityReader::Reading{std::nullopt, Hint::none}));

  // A container over the field: every search passes it by.
  ax.answerHitTests(group);
  reading = readAt({10, 10});
  EXPECT_FALSE(reading.hit);
  EXPECT_EQ(ax.requestCount(inside), 0u);
  for (const Read read : {Read::text, Read::name, Read::description, Read::placeholderText, Read::characterAtPoint}) {
    EXPECT_EQ(ax.requestCount(secure, read), 0u) << SimAccessibility::nameOf(read);
  }
}

TEST_F(AccessibilityReaderTest, SearchesNeverAskPastTheirBounds) {
  const Rect cover{0, 0, 300, 20};
  const Point point{10, 10};
  const struct {
    const char* what;
    int visits;
    int lastQueuingDepth;
    std::function<void(AccessibilityReader&, const Ref&)> run;
  } searches[] = {
      {"innermost", AccessibilityReader::innermostVisits, AccessibilityReader::innermostQueueDepth,
       [&](AccessibilityReader& r, const Ref& root) { EXPECT_FALSE(r.innermostHebrewElement(root, point)); }},
      {"children text", AccessibilityReader::childrenVisits, AccessibilityReader::childrenQueueDepth,
       [&](AccessibilityReader& r, const Ref& root) { EXPECT_FALSE(r.childrenText(root)); }},
      {"image", AccessibilityReader::imageVisits, AccessibilityReader::imageQueueDepth,
       [&](AccessibilityReader& r, const Ref& root) { EXPECT_FALSE(r.imageUnder(root, point)); }},
  };
  for (const auto& s : searches) {
    // One child more than the search takes.
    SimAccessibility wide;
    Ref root = wide.addApplication(editor, editorID);
    root->frame(cover);
    std::vector<Ref> children;
    for (int i = 0; i <= s.visits; ++i) children.push_back(wide.addChild(root, Role::panel));
    for (const Ref& c : children) c->frame(cover);
    AccessibilityReader inWide({wide, screens, worker, mainThread, [] { return false; }, {}, ours});
    s.run(inWide, root);
    EXPECT_GT(wide.requestCount(children[s.visits - 1]), 0u) << s.what;
    EXPECT_EQ(wide.requestCount(children[s.visits]), 0u) << s.what;

    // A chain two levels below the last depth that queues children.
    SimAccessibility deep;
    Ref top = deep.addApplication(editor, editorID);
    top->frame(cover);
    std::vector<Ref> chain{top};
    for (int depth = 1; depth <= s.lastQueuingDepth + 2; ++depth) {
      chain.push_back(deep.addChild(chain.back(), Role::panel));
      chain.back()->frame(cover);
    }
    AccessibilityReader inDeep({deep, screens, worker, mainThread, [] { return false; }, {}, ours});
    s.run(inDeep, top);
    EXPECT_GT(deep.requestCount(chain[s.lastQueuingDepth + 1]), 0u) << s.what;
    EXPECT_EQ(deep.requestCount(chain[s.lastQueuingDepth + 2]), 0u) << s.what;
  }
}

// --- Picture hint -----------------------------------------------------------------------------

TEST_F(AccessibilityReaderTest, PictureHintWeighsRoleSizeAndImages) {
  using Build = std::function<Ref(SimAccessibility&, const Ref& window)>;
  const auto element = [](Kind kind, Rect frame, std::function<void(SimAccessibility::Element&)> fill) {
    return [=](SimAccessibility& desktop, const Ref& window) {
      Ref e = desktop.addChild(window, kind.role, kind.multiLine);
      e->frame(frame);
      if (fill) fill(*e);
      return e;
    };
  };
  const auto groupOverImage = [](double side) -> Build {
    return [side](SimAccessibility& desktop, const Ref& window) {
      Ref group = desktop.addChild(window, Role::panel);
      group->frame({0, 0, 400, 300});
      desktop.addChild(group, Role::image)->frame({40, 40, side, 48});
      return group;
    };
  };
  const struct {
    const char* what;
    Build build;
    bool pictures;
    bool hit;
    Hint hint;
  } cases[] = {
      {"large image, short English description",
       element(Role::image, {0, 0, 400, 300}, [](auto& e) { e.description("photo"); }), true, false, Hint::fallback},
      {"large image, Hebrew description",
       element(Role::image, {0, 0, 400, 300}, [](auto& e) { e.description("תמונה יפה"); }), true, true, Hint::first},
      {"static text 200x20 with Hebrew",
       element(Role::label, {0, 0, 200, 20}, [](auto& e) { e.value("שלום עולם"); }), true, true, Hint::none},
      {"static text 200x20 in English",
       element(Role::label, {0, 0, 200, 20}, [](auto& e) { e.value("hello"); }), true, false, Hint::none},
      {"static text 300x100 with ten Hebrew characters",
       element(Role::label, {0, 0, 300, 100}, [](auto& e) { e.value("שלום עולמי"); }), true, true, Hint::first},
      {"large text area with a short Hebrew text",
       element(textArea, {0, 0, 400, 300}, [](auto& e) { e.value("שלום"); }), true, true, Hint::none},
      {"group over a 48x48 image", groupOverImage(48), true, false, Hint::first},
      {"group over a 48x48 image, pictures not allowed", groupOverImage(48), false, false, Hint::fallback},
      {"group over a 47x48 image", groupOverImage(47), true, false, Hint::fallback},
      {"secure text field", element(Role::passwordText, {0, 0, 400, 300}, [](auto& e) { e.value("סיסמה"); }), true,
       false, Hint::none},
  };
  for (const auto& c : cases) {
    SimAccessibility desktop;
    Ref windowElement = desktop.addChild(desktop.addApplication(editor, editorID), Role::frame);
    desktop.answerHitTests(c.build(desktop, windowElement));
    AccessibilityReader local({desktop, screens, worker, mainThread, [] { return false; }, {}, ours});
    const auto reading = local.readElement({50, mainHeight - 50}, false, c.pictures);
    EXPECT_EQ(reading.hit.has_value(), c.hit) << c.what;
    EXPECT_EQ(reading.picture, c.hint) << c.what << ": " << AccessibilityReader::caseName(reading.picture);
  }
}

// --- Reading at a point ------------------------------------------------------------------------

TEST_F(AccessibilityReaderTest, NoElementOrAFailedRequestSuggestsThePicture) {
  window(editor, editorID, {0, 0, 500, 500});
  const struct {
    const char* what;
    std::function<void()> arrange;
    Point at;
  } cases[] = {
      {"nothing at the point", [] {}, {700, 700}},
      {"the interface refuses", [&] { ax.failHitTests(AccessibilityError::notConnected); }, {10, 10}},
      {"the application does not answer", [&] { ax.failHitTests(std::nullopt); ax.setResponseDelay(editor, 2s); },
       {10, 10}},
  };
  for (const auto& c : cases) {
    c.arrange();
    EXPECT_EQ(readAt(c.at), (AccessibilityReader::Reading{std::nullopt, Hint::fallback})) << c.what;
  }
  EXPECT_EQ(ax.messagingTimeout(), 400ms);
  // The slow application cost one timeout, not more.
  EXPECT_EQ(ax.waited(), 400ms);
}

TEST_F(AccessibilityReaderTest, OurOwnWindowIsReadOnTheMainThreadAndNeverSuggestsAPicture) {
  Ref win = window(ours, "hovra");
  Ref image = child(win, Role::image, {0, 0, 400, 300});
  image->description("תמונה יפה");
  const auto reading = readAt({10, 10});
  ASSERT_TRUE(reading.hit);
  EXPECT_EQ(reading.hit->processID, ours);
  EXPECT_EQ(reading.picture, Hint::none);
  for (const auto& r : ax.requests()) EXPECT_EQ(r.thread, testThread) << r.name();
  EXPECT_TRUE(sleepsSoFar().empty());

  // Read from elsewhere than the main thread, or with our own elements not
  // allowed: nothing, and no picture either.
  EXPECT_EQ(reader.readElement({10, mainHeight - 10}, false, true),
            (AccessibilityReader::Reading{std::nullopt, Hint::none}));
  std::promise<AccessibilityReader::Reading> offMain;
  worker.post([&] { offMain.set_value(reader.readElement({10, mainHeight - 10}, true, true)); });
  EXPECT_EQ(offMain.get_future().get(), (AccessibilityReader::Reading{std::nullopt, Hint::none}));
}

TEST_F(AccessibilityReaderTest, AnotherApplicationsWindowOverOursIsReadOffTheMainThread) {
  Ref front = window(editor, editorID, {0, 0, 500, 500});
  child(front, Role::label, {0, 0, 200, 20})->value("טקסט של העורך");
  Ref back = window(ours, "hovra");
  child(back, Role::label, {0, 0, 200, 20})->value("טקסט שלנו");

  const auto reading = readAt({10, 10});
  ASSERT_TRUE(reading.hit);
  EXPECT_EQ(reading.hit->text, "טקסט של העורך");
  EXPECT_EQ(mainThreadRequests(), 0u);

  // The same from the blocking read on the main thread: the worker asks.
  const auto blocking = reader.readElement({10, mainHeight - 10}, true, true);
  EXPECT_EQ(blocking, reading);
  for (const auto& r : ax.requests()) {
    if (r.process == editor) {
      EXPECT_NE(r.thread, testThread) << r.name();
    }
  }
}

TEST_F(AccessibilityReaderTest, ThePlatesWindowIsLookedThrough) {
  // The plate's panel lies in front of everything.
  ax.addWindow({ours, 77, Rect{0, 0, 300, 100}}, nullptr);
  Ref behind = window(editor, editorID);
  child(behind, Role::label, {0, 0, 200, 20})->value("טקסט של העורך");

  const auto reading = readAt({10, 10}, true, 77);
  ASSERT_TRUE(reading.hit);
  EXPECT_EQ(reading.hit->processID, editor);
}

TEST_F(AccessibilityReaderTest, TheFirstMissInANewApplicationIsNotWaitedFor) {
  Ref win = window(editor, editorID);
  Ref area = child(win, textArea, {0, 0, 600, 300});
  child(win, textArea, {0, 400, 600, 300})->value("כאן יש טקסט");
  // Were the reader to wait, the tree would fill in meanwhile.
  duringSleep = [&] { area->value("נטען עכשיו"); };

  auto reading = readAt({10, 10});
  EXPECT_FALSE(reading.hit);
  EXPECT_EQ(reading.picture, Hint::fallback);
  reading = readAt({10, 410});
  ASSERT_TRUE(reading.hit);
  EXPECT_EQ(reading.hit->text, "כאן יש טקסט");

  EXPECT_TRUE(sleepsSoFar().empty());
}

TEST_F(AccessibilityReaderTest, AWindowOrPageTitleIsNeverTheTextAndAWindowAloneIsWaitedForOnce) {
  // A browser that shows only its window until asked.
  Ref win = window(editor, "chromium");
  win->title("עדכון לצוות - Chromium");
  ax.answerHitTests(win);
  std::vector<std::string> traced;
  reader.trace = [&](std::string_view line) { traced.emplace_back(line); };
  // Asked, it builds its page while the reader waits.
  duringSleep = [&] {
    Ref page = child(win, Role::documentWeb, {0, 0, 1000, 800});
    page->title("עדכון לצוות");
    Ref paragraph = child(page, Role::label, {0, 0, 600, 40});
    paragraph->value("הפגישה נקבעה לשעה 10:30");
    ax.answerHitTests(nullptr);
  };
  auto reading = readAt({10, 10});
  reader.trace = nullptr;
  ASSERT_TRUE(reading.hit);
  EXPECT_EQ(reading.hit->text, "הפגישה נקבעה לשעה 10:30");
  EXPECT_EQ(sleepsSoFar(), (std::vector<platform::Duration>{400ms}));
  ASSERT_FALSE(traced.empty());
  EXPECT_EQ(traced.front(), "point 10,10 hit frame in chromium (chromiumBrowser)");

  // Where the page shows nothing, neither its title nor the window's is
  // read, and the browser is not waited for again.
  reading = readAt({10, 500});
  EXPECT_FALSE(reading.hit);
  EXPECT_EQ(sleepsSoFar().size(), 1u);
}

TEST_F(AccessibilityReaderTest, TraceFollowsTheRead) {
  Ref win = window(editor, editorID);
  Ref group = child(win, Role::panel, {0, 0, 600, 300});
  child(group, Role::label, {90.5, 90.9, 100, 20})->value("שלום עולם");
  child(group, Role::pushButton, {300, 0, 50, 20});
  ax.answerHitTests(group);
  std::mutex mutex;
  std::vector<std::string> lines;
  reader.trace = [&](std::string_view line) {
    std::lock_guard lock(mutex);
    lines.emplace_back(line);
  };
  readAt({100.7, 100.2});
  reader.trace = nullptr;
  const std::vector<std::string> expected = {
      "point 100,100 hit panel in org.example.Editor",
      "  d1 label frame=90,90 100x20 under=true",
      "  d1 push button frame=300,0 50x20 under=false",
      "inner element: label",
      "picture hint: none",
  };
  std::lock_guard lock(mutex);
  EXPECT_EQ(lines, expected);
}


// --- Only what is on screen ---------------------------------------------------------------------

// The rules on desktops built afresh for each case of a table, each read
// through a reader of its own.
class AccessibilityReaderScreenTest : public AccessibilityReaderTest {
 protected:
  struct Desk {
    explicit Desk(AccessibilityReaderScreenTest& test,
                  std::function<std::optional<platform::Bitmap>(const Rect&)> capture = {})
        : reader({ax, test.screens, test.worker, test.mainThread,
                  [main = test.testThread] { return std::this_thread::get_id() == main; },
                  [](platform::Duration) {}, ours, std::move(capture)}) {}

    // The editor's one window, filling the screen.
    Ref window() {
      Ref application = ax.addApplication(editor, editorID);
      Ref element = ax.addChild(application, Role::frame);
      element->frame({0, 0, 1000, 800});
      ax.addWindow({editor, 1, Rect{0, 0, 1000, 800}}, element);
      return element;
    }
    Ref child(const Ref& parent, Kind kind, Rect frame) {
      Ref element = ax.addChild(parent, kind.role, kind.multiLine);
      element->frame(frame);
      return element;
    }
    AccessibilityReader::Reading readAt(Point topLeft) {
      return reader.readElement({topLeft.x, mainHeight - topLeft.y}, false, true);
    }

    SimAccessibility ax;
    AccessibilityReader reader;
  };

  // A notebook of two pages over the same place, the first one hidden: what
  // the toolkit keeps for the tab that is not shown must never be read.
  struct Notebook {
    Ref tabs;
    Ref hiddenText;
  };
  static Notebook notebook(Desk& desk, bool unknownExtents) {
    Notebook n;
    n.tabs = desk.child(desk.window(), Role::pageTabList, {0, 0, 600, 400});
    const Rect page{0, 40, 600, 360};
    // GTK keeps a page that is not mapped at -2^31, -2^31; other toolkits
    // leave it where the shown page is and say it is not on screen.
    const Rect hiddenPlace = unknownExtents ? Rect{-2147483648.0, -2147483648.0, 526, 350} : page;
    Ref hiddenPage = desk.child(n.tabs, Role::panel, hiddenPlace);
    n.hiddenText = desk.child(hiddenPage, textArea, hiddenPlace);
    n.hiddenText->value("שורה ראשונה של הלשונית הנסתרת");
    if (!unknownExtents) {
      hiddenPage->onScreen(false);
      n.hiddenText->onScreen(false);
    }
    Ref shownPage = desk.child(n.tabs, Role::panel, page);
    desk.child(shownPage, textArea, page)->value("המילים של הלשונית הגלויה");
    return n;
  }
};

TEST_F(AccessibilityReaderScreenTest, AHiddenTabIsNeverRead) {
  enum class Answer { tree, hiddenText, tabs };
  const struct {
    const char* name;
    bool unknownExtents;
    Answer answer;  // what the toolkit's hit test gives
  } cases[] = {
      {"not on screen, tree searched", false, Answer::tree},
      {"not on screen, hit test gives its text", false, Answer::hiddenText},
      {"not on screen, hit test gives the notebook", false, Answer::tabs},
      {"unknown extents, hit test gives its text", true, Answer::hiddenText},
      {"unknown extents, hit test gives the notebook", true, Answer::tabs},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Desk desk(*this);
    const Notebook n = notebook(desk, c.unknownExtents);
    if (c.answer == Answer::hiddenText) desk.ax.answerHitTests(n.hiddenText);
    if (c.answer == Answer::tabs) desk.ax.answerHitTests(n.tabs);
    const auto reading = desk.readAt({300, 200});
    ASSERT_TRUE(reading.hit);
    EXPECT_EQ(reading.hit->text, "המילים של הלשונית הגלויה");
    EXPECT_EQ(reading.hit->frame, global({0, 40, 600, 360}));
  }
}

TEST_F(AccessibilityReaderScreenTest, ChildrensTextsLeaveOutWhatIsNotShown) {
  Ref win = window(editor, editorID);
  Ref bar = child(win, Role::panel, {0, 0, 600, 30});
  ax.addChild(bar, Role::label)->value("כותרת מוסתרת").onScreen(false);
  ax.addChild(bar, Role::label)->value("כותרת גלויה");
  ax.answerHitTests(bar);
  const auto reading = readAt({300, 10});
  ASSERT_TRUE(reading.hit);
  EXPECT_EQ(reading.hit->text, "כותרת גלויה");
}

TEST_F(AccessibilityReaderScreenTest, AnElementWithUnknownExtentsHasNoFrame) {
  Ref win = window(editor, editorID);
  Ref label = child(win, Role::label, {-2147483648.0, 12, 200, 20});
  EXPECT_EQ(reader.elementFrame(label), std::nullopt);
  EXPECT_EQ(reader.elementFrame(win), Rect(0, 0, 1000, 800));
}

// --- The character under the point from character rectangles -----------------------------

// A text laid out as a text view draws it: characters 10 points wide and
// lines 20 high, right to left from the element's right edge, `perLine`
// characters to a line, each paragraph on a line of its own. With
// `paragraphRelative` every rectangle is reported as if its paragraph were
// the first (as Qt's plain text views do).
class LaidOutText {
 public:
  LaidOutText(std::string_view text, Rect frame, int perLine, bool paragraphRelative) {
    int line = 0;
    int column = 0;
    int paragraphLine = 0;
    for (const char16_t c : unicode::toUtf16(text)) {
      if (c == u'\n') {
        boxes_.emplace_back();
        reported_.emplace_back();
        line += 1;
        column = 0;
        paragraphLine = line;
        continue;
      }
      if (column == perLine) {
        line += 1;
        column = 0;
      }
      const Rect box{frame.maxX() - (column + 1) * 10.0, frame.y + line * 20.0, 10, 20};
      boxes_.push_back(box);
      Rect told = box;
      if (paragraphRelative) told.y = frame.y + (line - paragraphLine) * 20.0;
      reported_.push_back(told);
      column += 1;
    }
  }

  // The true place of the character at a UTF-16 offset.
  Rect box(std::size_t at) const { return *boxes_.at(at); }

  // A range's extents as the toolkit answers them.
  BoundsAnswer bounds(std::vector<TextRange>* asked = nullptr) const {
    return [this, asked](const TextRange& parameter) -> std::expected<Rect, AccessibilityError> {
      const TextRange* range = &parameter;
      if (!range) return std::unexpected(AccessibilityError::unsupported);
      if (asked) asked->push_back(*range);
      std::optional<Rect> united;
      for (auto i = range->location; i < range->location + range->length && i < std::ssize(reported_); ++i) {
        const auto& r = reported_[std::size_t(i)];
        if (!r) continue;
        if (!united) {
          united = *r;
          continue;
        }
        const double minX = std::min(united->minX(), r->minX());
        const double minY = std::min(united->minY(), r->minY());
        united = Rect{minX, minY, std::max(united->maxX(), r->maxX()) - minX, std::max(united->maxY(), r->maxY()) - minY};
      }
      if (!united) return std::unexpected(AccessibilityError::noValue);
      return *united;
    };
  }

 private:
  std::vector<std::optional<Rect>> boxes_;
  std::vector<std::optional<Rect>> reported_;
};

// Three paragraphs, the second over four lines of 12 characters, an empty
// line before the third.
const std::string kFirst = "פסקה ראשונה";
const std::string kSecond = "השעה 10:30 והמספר 42 עם Hovra בתוך הטקסט";
const std::string kThird = "סוף המסמך";
const std::string kDocument = kFirst + "\n" + kSecond + "\n\n" + kThird;

TEST_F(AccessibilityReaderScreenTest, TheParagraphUnderThePointIsFoundFromCharacterRectangles) {
  const Rect area{100, 50, 120, 300};
  const std::u16string document = unicode::toUtf16(kDocument);
  const std::u16string second = unicode::toUtf16(kSecond);
  const std::size_t secondAt = document.find(u'\n') + 1;
  const std::size_t thirdAt = document.rfind(u'\n') + 1;
  enum class Toolkit { notFound, otherCharacter };
  const struct {
    const char* name;
    bool paragraphRelative;
    Toolkit toolkit;
  } layouts[] = {
      {"screen rectangles, no offset", false, Toolkit::notFound},
      {"screen rectangles, a wrong offset", false, Toolkit::otherCharacter},
      {"paragraph rectangles, no offset", true, Toolkit::notFound},
      {"paragraph rectangles, a wrong offset", true, Toolkit::otherCharacter},
  };
  // Points on characters: the first and last of a line, a time, a number,
  // the Latin word.
  const struct {
    std::size_t at;
    std::string paragraph;
  } points[] = {
      {0, kFirst},
      {secondAt, kSecond},
      {secondAt + 11, kSecond},
      {secondAt + second.find(u"10:30") + 2, kSecond},
      {secondAt + second.find(u"42") + 1, kSecond},
      {secondAt + second.find(u"Hovra") + 3, kSecond},
      {secondAt + second.size() - 1, kSecond},
      {thirdAt + 3, kThird},
  };
  for (const auto& layout : layouts) {
    const LaidOutText laidOut(kDocument, area, 12, layout.paragraphRelative);
    for (const auto& point : points) {
      SCOPED_TRACE(std::string(layout.name) + ", offset " + std::to_string(point.at));
      Desk desk(*this);
      Ref text = desk.child(desk.window(), textArea, area);
      text->value(kDocument);
      const TextRange told = layout.toolkit == Toolkit::notFound ? TextRange{-1, 0} : TextRange{2, 1};
      text->answerCharacterAtPoint(always(told)).answerRangeExtents(laidOut.bounds());
      const Rect box = laidOut.box(point.at);
      const Point at{box.x + 5, box.y + 10};
      const auto reading = desk.readAt(at);
      ASSERT_TRUE(reading.hit);
      EXPECT_EQ(reading.hit->text, point.paragraph);
      ASSERT_TRUE(reading.hit->frame);
      EXPECT_TRUE(reading.hit->frame->contains({at.x, mainHeight - at.y}))
          << AccessibilityReader::rectText(*reading.hit->frame);
    }
  }
}

TEST_F(AccessibilityReaderScreenTest, TheCharacterSearchAsksAFewRectanglesNotTheWholeDocument) {
  // 300 one-line paragraphs on screen rectangles: the search halves its way
  // to the line instead of measuring every character.
  std::string document;
  for (int i = 0; i < 300; ++i) document += (i ? "\n" : "") + std::string("שורה מספר ") + std::to_string(1000 + i);
  const Rect area{0, 0, 400, 6000};
  const LaidOutText laidOut(document, area, 40, false);
  Ref text = child(window(editor, editorID, {0, 0, 1000, 8000}), textArea, area);
  std::vector<TextRange> asked;
  text->answerCharacterAtPoint(always(TextRange{-1, 0})).answerRangeExtents(laidOut.bounds(&asked));
  const std::u16string whole = unicode::toUtf16(document);
  std::size_t line200 = 0;
  for (int i = 0; i < 200; ++i) line200 = whole.find(u'\n', line200) + 1;
  const Rect box = laidOut.box(line200 + 3);
  const auto found = reader.characterAt(text, whole, {box.x + 5, box.y + 5});
  ASSERT_TRUE(found);
  EXPECT_EQ(found->index, std::int64_t(line200 + 3));
  EXPECT_LT(asked.size(), 60u);
}

TEST_F(AccessibilityReaderScreenTest, APointOnAnEmptyLineOrBelowTheTextFindsNoCharacter) {
  const Rect area{100, 50, 120, 300};
  const std::u16string whole = unicode::toUtf16(kDocument);
  for (const bool relative : {false, true}) {
    SCOPED_TRACE(relative ? "paragraph rectangles" : "screen rectangles");
    const LaidOutText laidOut(kDocument, area, 12, relative);
    Desk desk(*this);
    Ref text = desk.child(desk.window(), textArea, area);
    text->answerCharacterAtPoint(always(TextRange{-1, 0})).answerRangeExtents(laidOut.bounds());
    // The empty line is the sixth: 100 to 120 points below the top.
    EXPECT_EQ(desk.reader.characterAt(text, whole, {200, 50 + 110}), std::nullopt);
    EXPECT_EQ(desk.reader.characterAt(text, whole, {200, 50 + 290}), std::nullopt);
  }
}

// A view that lays out each paragraph on its own and scrolls by lines, as
// Qt's plain text view does: its scroll bar counts the lines above the
// first one shown, every paragraph's first line is reported at the view's
// top less that count in pixels, and its rectangles are as tall as its font
// (17) while its lines may be drawn taller by a fallback face.
class ScrolledByLines {
 public:
  static constexpr double reported = 17;
  static constexpr double margin = 4;
  ScrolledByLines(int paragraphs, Rect area, int firstShown, double pitch)
      : area_(area), firstShown_(firstShown), pitch_(pitch) {
    for (int i = 0; i < paragraphs; ++i) {
      texts_.push_back("פסקה מספר " + std::to_string(i) + (i % 3 ? " עם עוד מילים" : ""));
      text_ += texts_.back() + "\n";
    }
    const std::u16string whole = unicode::toUtf16(text_);
    std::size_t line = 0;
    std::size_t column = 0;
    for (const char16_t c : whole) {
      lineOf_.push_back(line);
      columnOf_.push_back(column);
      if (c == u'\n') {
        line += 1;
        column = 0;
      } else {
        column += 1;
      }
    }
  }
  const std::string& text() const { return text_; }
  const std::string& paragraph(std::size_t i) const { return texts_[i]; }
  std::int64_t start(std::size_t i) const {
    std::int64_t at = 0;
    for (std::size_t p = 0; p < i; ++p) at += std::int64_t(unicode::toUtf16(texts_[p]).size()) + 1;
    return at;
  }
  // Where a character is drawn.
  Rect drawn(std::int64_t at) const {
    const auto line = double(lineOf_[std::size_t(at)]);
    return {area_.maxX() - 20 - (double(columnOf_[std::size_t(at)]) + 1) * 10,
            area_.y + margin + (line - firstShown_) * pitch_, 10, pitch_};
  }
  BoundsAnswer bounds() const {
    return [this](const TextRange& parameter) -> std::expected<Rect, AccessibilityError> {
      const TextRange* range = &parameter;
      if (!range || range->length < 1 || range->location + range->length > std::ssize(lineOf_)) {
        return std::unexpected(AccessibilityError::noValue);
      }
      const Rect a = told(range->location);
      const Rect b = told(range->location + range->length - 1);
      const double minX = std::min(a.minX(), b.minX());
      return Rect{minX, a.y, std::max(a.maxX(), b.maxX()) - minX, reported};
    };
  }
  // The view's pixels: dark letters on each drawn line that holds text.
  std::optional<platform::Bitmap> capture(const Rect& part) const {
    platform::Bitmap picture(int(part.width), int(part.height), 0xffffffff);
    for (std::size_t i = 0; i < texts_.size(); ++i) {
      const double top = area_.y + margin + (double(i) - firstShown_) * pitch_;
      for (int y = int(top) + 4; y < int(top + pitch_) - 3; ++y) {
        const int row = y - int(part.y);
        if (row < 0 || row >= picture.height || y >= area_.maxY()) continue;
        for (int x = 10; x < picture.width - 10; x += 3) picture.setPixel(x, row, 0xff000000);
      }
    }
    return picture;
  }

 private:
  Rect told(std::int64_t at) const {
    const Rect d = drawn(at);
    return {d.x, area_.y + margin - firstShown_, d.width, reported};
  }
  Rect area_;
  int firstShown_;
  double pitch_;
  std::vector<std::string> texts_;
  std::string text_;
  std::vector<std::size_t> lineOf_;
  std::vector<std::size_t> columnOf_;
};

TEST_F(AccessibilityReaderScreenTest, AViewScrolledByLinesReadsTheLineDrawnUnderThePoint) {
  const Rect area{100, 50, 500, 400};
  const struct {
    const char* name;
    int firstShown;
    double pitch;
    bool screenRead;
  } cases[] = {
      {"unscrolled, drawn a pixel taller than told", 0, 18, true},
      {"scrolled to the middle, drawn a pixel taller", 14, 18, true},
      {"scrolled to the end, drawn much taller", 25, 24, true},
      {"scrolled, drawn as told, the screen not read", 14, 17, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const ScrolledByLines view(40, area, c.firstShown, c.pitch);
    Desk desk(*this, c.screenRead ? std::function<std::optional<platform::Bitmap>(const Rect&)>(
                                        [&view](const Rect& part) { return view.capture(part); })
                                  : nullptr);
    Ref text = desk.child(desk.window(), textArea, area);
    text->value(view.text());
    text->answerCharacterAtPoint(always(TextRange{-1, 0})).answerRangeExtents(view.bounds());
    Ref bar = desk.child(text, Role::scrollBar, {area.maxX() - 16, area.y, 16, area.height});
    bar->number(double(c.firstShown));
    int read = 0;
    for (std::size_t i = 0; i < 40; ++i) {
      const Rect box = view.drawn(view.start(i) + 2);
      if (box.minY() < area.y || box.maxY() > area.maxY() - 2) continue;
      SCOPED_TRACE("paragraph " + std::to_string(i));
      const Point point{box.midX(), box.midY()};
      const auto reading = desk.readAt(point);
      ASSERT_TRUE(reading.hit);
      EXPECT_EQ(reading.hit->text, view.paragraph(i));
      ASSERT_TRUE(reading.hit->frame);
      const Rect frame = *reading.hit->frame;
      // The ring holds the line's letters as drawn (rows 4 to the pitch
      // less 3 of its line), and none of the next line's or the one before.
      const double letterTop = mainHeight - (box.minY() + 4);
      const double letterBottom = mainHeight - (box.maxY() - 3);
      EXPECT_GE(frame.maxY(), letterTop) << AccessibilityReader::rectText(frame);
      EXPECT_LE(frame.minY(), letterBottom) << AccessibilityReader::rectText(frame);
      if (c.screenRead) {
        EXPECT_LT(frame.maxY(), letterTop + 4 + 3 + 1) << AccessibilityReader::rectText(frame);
        EXPECT_GT(frame.minY(), letterBottom - 3 - 4 - 1) << AccessibilityReader::rectText(frame);
      }
      ++read;
    }
    EXPECT_GE(read, 12);
  }
}

TEST_F(AccessibilityReaderScreenTest, AViewScrolledByLinesReadsNothingWhereNoLineIsSure) {
  const Rect area{100, 50, 500, 400};
  const ScrolledByLines view(40, area, 30, 18);
  // The screen shows ink over two lines and the seam between them (a
  // picture over the text, a drawing the text does not tell of): no
  // placement of the lines explains it, so no line is sure.
  const double seam = view.drawn(view.start(33)).minY();
  Desk desk(*this, [&view, seam](const Rect& part) {
    auto picture = view.capture(part);
    for (int x = 10; x < picture->width - 10; x += 3) {
      for (int y = int(seam) - 20; y < int(seam) + 20; ++y) {
        if (y >= part.y && y < part.y + picture->height) picture->setPixel(x, y - int(part.y), 0xff000000);
      }
    }
    return picture;
  });
  Ref text = desk.child(desk.window(), textArea, area);
  text->value(view.text());
  text->answerCharacterAtPoint(always(TextRange{-1, 0})).answerRangeExtents(view.bounds());
  desk.child(text, Role::scrollBar, {area.maxX() - 16, area.y, 16, area.height})->number(30.0);
  const Rect box = view.drawn(view.start(35) + 2);
  EXPECT_FALSE(desk.readAt({box.midX(), box.midY()}).hit);
  // Below the text's end nothing is read either way.
  EXPECT_FALSE(desk.readAt({box.midX(), area.maxY() - 40}).hit);
}

// A long document of equal lines, laid out without keeping a rectangle per
// character: line i holds the units [i * width, (i + 1) * width), its line
// feed last, written right to left in 10-point characters 20 points tall.
class LongDocument {
 public:
  // `scrolled` lines are above the frame's top. Each line ends in `tail`;
  // offsets count scalars when `scalars` is set, else UTF-16 units.
  LongDocument(int lines, Rect frame, int scrolled, std::string tail = "", bool scalars = false)
      : frame_(frame), scrolled_(scrolled), tail_(std::move(tail)) {
    for (int i = 0; i < lines; ++i) text_ += lineText(i) + "\n";
    const std::u16string line = unicode::toUtf16(lineText(0));
    width_ = std::int64_t(scalars ? std::ranges::distance(unicode::scalars(std::u16string_view(line))) : line.size()) + 1;
  }
  // Every line as long as every other: a six-digit number in each.
  std::string lineText(int i) const { return "שורה מספר " + std::to_string(100000 + i) + " במסמך" + tail_; }
  const std::string& text() const { return text_; }
  std::int64_t lineStart(int line) const { return line * width_; }

  // The true place of one unit; on a paragraph-relative layout every line is
  // told at the frame's top.
  Rect box(std::int64_t at, bool relative = false) const {
    const auto line = at / width_;
    const auto column = at % width_;
    return {frame_.maxX() - (column + 1) * 10.0, frame_.y + (relative ? 0 : line - scrolled_) * 20.0, 10, 20};
  }

  BoundsAnswer bounds(bool relative) const {
    return [this, relative](const TextRange& parameter) -> std::expected<Rect, AccessibilityError> {
      const TextRange* range = &parameter;
      if (!range || range->length < 1) return std::unexpected(AccessibilityError::noValue);
      Rect united = box(range->location, relative);
      const Rect last = box(range->location + range->length - 1, relative);
      const double minX = std::min(united.minX(), last.minX());
      const double minY = std::min(united.minY(), last.minY());
      const double maxX = range->length > 1 && last.y != united.y ? frame_.maxX() : std::max(united.maxX(), last.maxX());
      united = Rect{range->length > 1 && last.y != united.y ? frame_.x : minX, minY, maxX - (range->length > 1 && last.y != united.y ? frame_.x : minX),
                    std::max(united.maxY(), last.maxY()) - minY};
      return united;
    };
  }

 private:
  Rect frame_;
  int scrolled_;
  std::string tail_;
  std::string text_;
  std::int64_t width_ = 0;
};

TEST_F(AccessibilityReaderScreenTest, ALongDocumentIsReadOnlyAroundThePoint) {
  // About 2 MB: 100 000 lines of 23 units.
  constexpr int lines = 100000;
  // The view on screen; its document is scrolled down to the case's line.
  const Rect area{100, 0, 400, 780};
  enum class Toolkit { rightOffset, noOffset, paragraphRelative };
  const struct {
    const char* name;
    Toolkit toolkit;
    int line;
    int scrolled;
  } cases[] = {
      {"the toolkit names the character", Toolkit::rightOffset, 73512, 73500},
      {"screen rectangles, no offset", Toolkit::noOffset, 73512, 73500},
      {"screen rectangles, no offset, the last line", Toolkit::noOffset, lines - 1, lines - 30},
      {"screen rectangles, no offset, the first line", Toolkit::noOffset, 0, 0},
      {"paragraph rectangles, no offset, a line on screen", Toolkit::paragraphRelative, 25, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const LongDocument document(lines, area, c.scrolled);
    ASSERT_GT(document.text().size(), 2'000'000u);
    Desk desk(*this);
    const bool relative = c.toolkit == Toolkit::paragraphRelative;
    Ref text = desk.child(desk.window(), textArea, area);
    text->value(document.text());
    const std::int64_t at = document.lineStart(c.line) + 4;
    const TextRange told = c.toolkit == Toolkit::rightOffset ? TextRange{at, 1} : TextRange{-1, 0};
    text->answerCharacterAtPoint(always(told)).answerRangeExtents(document.bounds(relative));
    const Rect box = document.box(at);
    const Point point{box.x + 5, box.y + 10};
    const auto reading = desk.readAt(point);
    ASSERT_TRUE(reading.hit);
    EXPECT_EQ(reading.hit->text, document.lineText(c.line));
    ASSERT_TRUE(reading.hit->frame);
    EXPECT_TRUE(reading.hit->frame->contains({point.x, mainHeight - point.y}))
        << AccessibilityReader::rectText(*reading.hit->frame);
    EXPECT_EQ(desk.ax.requestCount(text, Read::text), 0u);
    // A few windows of text, not the 2 MB.
    EXPECT_LE(desk.ax.textUnitsRead(text), 4096u) << desk.ax.textUnitsRead(text);
  }
}

TEST_F(AccessibilityReaderScreenTest, ALongDocumentCountedInScalarsIsReadInScalars) {
  // A toolkit that counts scalars: every line ends in a character outside
  // the BMP, so its offsets and UTF-16 units part more with every line.
  constexpr int lines = 20000;
  const Rect area{100, 0, 400, 780};
  const LongDocument document(lines, area, 15000, " \U0001F642", true);
  auto scalars = std::make_shared<std::u32string>();
  for (const char32_t c : unicode::scalars(std::u16string_view(unicode::toUtf16(document.text())))) *scalars += c;
  Desk desk(*this);
  Ref text = desk.child(desk.window(), textArea, area);
  text->value(document.text()).characterCount((scalars->size()));
  std::vector<TextRange> pieces;
  text->answerCharacterAtPoint(always(TextRange{-1, 0}))
      .answerRangeExtents(document.bounds(false))
      .answerTextInRange([scalars, &pieces](const TextRange& parameter) -> std::expected<std::string, AccessibilityError> {
                const TextRange* range = &parameter;
                if (!range || range->location < 0 || range->location + range->length > std::ssize(*scalars)) {
                  return std::unexpected(AccessibilityError::cannotComplete);
                }
                pieces.push_back(*range);
                std::string out;
                for (const char32_t c : scalars->substr(std::size_t(range->location), std::size_t(range->length))) {
                  out += unicode::toUtf8(c);
                }
                return out;
              });
  const int line = 15020;
  const Rect box = document.box(document.lineStart(line) + 6);
  const Point point{box.x + 5, box.y + 10};
  const auto reading = desk.readAt(point);
  ASSERT_TRUE(reading.hit);
  EXPECT_EQ(reading.hit->text, document.lineText(line));
  ASSERT_TRUE(reading.hit->frame);
  EXPECT_TRUE(reading.hit->frame->contains({point.x, mainHeight - point.y}))
      << AccessibilityReader::rectText(*reading.hit->frame);
  EXPECT_EQ(desk.ax.requestCount(text, Read::text), 0u);
  std::int64_t asked = 0;
  for (const TextRange& r : pieces) asked += r.length;
  EXPECT_LE(asked, 4096);
}

TEST_F(AccessibilityReaderScreenTest, AShortDocumentReadsTheSameWithOrWithoutItsLength) {
  // A backend that cannot tell the length without the text reads it whole,
  // as before; one that can reads a short text whole all the same.
  const Rect area{100, 50, 120, 300};
  const std::u16string document = unicode::toUtf16(kDocument);
  const std::size_t secondAt = document.find(u'\n') + 1;
  for (const bool relative : {false, true}) {
    const LaidOutText laidOut(kDocument, area, 12, relative);
    for (const std::size_t at : {std::size_t(2), secondAt + 13, document.size() - 2}) {
      SCOPED_TRACE(std::string(relative ? "paragraph" : "screen") + " rectangles, offset " + std::to_string(at));
      std::optional<AccessibilityReader::Reading> readings[2];
      for (const bool lengthKnown : {true, false}) {
        Desk desk(*this);
        Ref text = desk.child(desk.window(), textArea, area);
        text->value(kDocument);
        if (!lengthKnown) text->fail(Read::characterCount, AccessibilityError::unsupported);
        text->answerCharacterAtPoint(always(TextRange{-1, 0})).answerRangeExtents(laidOut.bounds());
        const Rect box = laidOut.box(at);
        readings[lengthKnown] = desk.readAt({box.x + 5, box.y + 10});
        EXPECT_GE(desk.ax.requestCount(text, Read::text), 1u);
        EXPECT_EQ(desk.ax.requestCount(text, Read::textInRange), 0u);
      }
      ASSERT_TRUE(readings[0]->hit);
      EXPECT_EQ(readings[0], readings[1]);
    }
  }
}

TEST_F(AccessibilityReaderScreenTest, ALongValueCountsByItsLengthInTheHintAndTheChildrenText) {
  const std::string longHebrew = repeated("מילה ", 400);  // 2000 units
  // A group holding a long Hebrew text among its children gives no
  // children's text (it would be too long), whether the text is read whole
  // or not; the long text is never read whole.
  Ref win = window(editor, editorID);
  Ref group = child(win, Role::panel, {0, 0, 600, 100});
  Ref label = child(group, Role::label, {0, 0, 600, 20});
  label->value("שלום עולם");
  Ref long_ = child(group, Role::label, {0, 400, 600, 20});
  long_->value(longHebrew);
  EXPECT_EQ(reader.childrenText(group), std::nullopt);
  long_->value(repeated("word ", 400));
  EXPECT_EQ(reader.childrenText(group), std::optional<std::string>("שלום עולם"));
  EXPECT_EQ(ax.requestCount(long_, Read::text), 0u);

  // A large text area whose long value gives no hit is still a text of its
  // own for the hint: trusted, not a picture.
  Ref area = child(win, textArea, {0, 100, 900, 600});
  area->value(repeated("word ", 400));
  EXPECT_EQ(reader.pictureHint(area, std::nullopt, std::nullopt, true, {10, 110}), Hint::none);
  EXPECT_EQ(ax.requestCount(area, Read::text), 0u);
}

}  // namespace
