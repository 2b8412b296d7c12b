/*
 * Checks the exact lines that the probe, survey and dump commands print about another
 * application's accessibility tree, and the limits of their walks. Each test builds a small tree
 * on a simulated desktop, runs one command through ProbeDesk, and compares the collected lines,
 * the requests the simulation counted, or the show and hide events it recorded. Jobs run in place
 * and sleeps only get noted, so a command has finished when its call returns. The lines pile up on
 * a desk, which is why table-driven tests build a new desk for each case.
 */
#include "app/selftest/AccessibilityProbes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "core/ChatLabels.h"
#include "platform/sim/ManualExecutor.h"
#include "platform/sim/SimAccessibility.h"
#include "platform/sim/SimScreens.h"

namespace {

using platform::Point;
using platform::Rect;
using platform::sim::SimAccessibility;
using Ref = SimAccessibility::Ref;
using Read = SimAccessibility::Read;
using platform::Role;

// A role with the multi-line state of a text.
struct Kind {
  // Not explicit, so that a bare Role can be passed where a Kind is wanted, as most labels here
  // do; only textArea needs the second value.
  Kind(Role role, bool multiLine = false) : role(role), multiLine(multiLine) {}
  Role role;
  bool multiLine;
};
const Kind textArea{Role::text, true};

// The height the probes are told for the main display. It turns points counted from the bottom
// into points counted from the top: y 985 becomes 1000 - 985 = 15.
constexpr double mainHeight = 1000;
constexpr platform::ProcessID target = 400;
const std::string targetID = "org.example.Notes";

const std::string shalom = "שלום עולם";  // 9 characters, 8 Hebrew letters

// A simulated desktop with one application and a window on screen, the
// reader over it, and the probes printing into `lines`. Everything runs on
// the test's thread, which the reader takes for another than the main one.
struct ProbeDesk {
  // The window is entered twice: as an element in the application's tree and as a window on the
  // display. The second entry is what makes this instance the one the commands pick when several
  // share the identifier.
  ProbeDesk() {
    app = ax.addApplication(target, targetID);
    window = ax.addChild(app, Role::frame);
    window->frame(Rect{0, 0, 1000, 1000});
    ax.addWindow({target, 1, Rect{0, 0, 1000, 1000}}, window);
  }

  // Sets a value and a frame in one go. A test that needs an element without a frame, or with its
  // Hebrew in another text, calls ax.addChild itself. The element comes back so that more can be
  // set on it.
  Ref label(const Ref& parent, Kind kind, const std::string& text, Rect frame) {
    Ref e = ax.addChild(parent, kind.role, kind.multiLine);
    e->value(text);
    e->frame(frame);
    return e;
  }

  // The functions refer back to this desk, so it must outlive the parts. busUp is read when the
  // command asks, which lets a test change it right up to the call.
  SelfTest::ProbeParts parts() {
    return SelfTest::ProbeParts{
        .accessibility = ax,
        .reader = reader,
        .onAccessibilityThread = [](const std::function<void()>& job) { job(); },
        .sleep = [this](platform::Duration d) { sleeps.push_back(d); },
        .mainDisplayHeight = [] { return mainHeight; },
        .accessibilityBus = [this] { return busUp; },
        .print = [this](std::string_view line) { lines.emplace_back(line); },
    };
  }

  // Returns a copy of every line printed on this desk so far, not just those of this call;
  // survey() and dump() do the same.
  std::vector<std::string> probe(std::vector<std::string> arguments = {}) {
    SelfTest::probeAX(parts(), targetID, arguments);
    return lines;
  }
  std::vector<std::string> survey() {
    SelfTest::surveyAX(parts(), targetID);
    return lines;
  }
  std::vector<std::string> dump(const std::string& identifier = targetID) {
    SelfTest::dumpAX(parts(), identifier);
    return lines;
  }

  bool printed(const std::string& line) const { return std::ranges::find(lines, line) != lines.end(); }
  std::size_t printedStartingWith(const std::string& start) const {
    return std::ranges::count_if(lines, [&](const std::string& l) { return l.starts_with(start); });
  }

  // The order of these members matters: the reader is built from the four before it, so they must
  // be initialised first and destroyed after it.
  SimAccessibility ax;
  platform::sim::SimScreens screens{{{1, Rect{0, 0, 1000, mainHeight}, Rect{0, 0, 1000, mainHeight}, 1.0}}};
  platform::sim::ManualExecutor worker;
  platform::sim::ManualExecutor mainThread;
  // The reader's own pauses do nothing and are not recorded, so `sleeps` holds only what the
  // command itself asked for.
  AccessibilityReader reader{{ax, screens, worker, mainThread, [] { return false; }, [](platform::Duration) {}}};
  bool busUp = true;
  std::vector<platform::Duration> sleeps;
  std::vector<std::string> lines;
  Ref app;
  Ref window;
};

// --- Probe ------------------------------------------------------------------------------------

TEST(AccessibilityProbe, ReadsEachHebrewLabelAndSumsUp) {
  ProbeDesk desk;
  desk.label(desk.window, Role::label, shalom, Rect{10, 10, 200.8, 20.6});
  desk.label(desk.window, Role::label, "plain English", Rect{10, 40, 200, 20});
  desk.ax.addChild(desk.window, Role::pushButton)->title("כפתור אישור").frame(Rect{10, 70, 120, 30});
  const auto lines = desk.probe();
  // The English label gets no line and no place in the sums. Sizes lose their fractions, 200.8 by
  // 20.6 printing as 200x20, and the button's text is found in its title: 5 + 1 + 5 = 11
  // characters.
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "  read AXStaticText 200x20 len=9 -> len=9 ring=200x20",
                       "  read AXButton 120x30 len=11 -> len=11 ring=120x30",
                       targetID + ": read 2 of 2 Hebrew elements pointed at (2 found)",
                   }));
  // The application is shown, brought forward, and given time to settle;
  // nothing is written to it (AT-SPI has no switch per application).
  EXPECT_EQ(desk.ax.applicationEvents(),
            (std::vector<SimAccessibility::ApplicationEvent>{{"unhide", target}, {"activate", target}}));
  // One pause in all: reading the two elements adds none through the command's own sleep.
  EXPECT_EQ(desk.sleeps, std::vector<platform::Duration>{std::chrono::milliseconds(2500)});
  EXPECT_FALSE(desk.reader.trace) << "the trace hook is cleared after each read";
}

TEST(AccessibilityProbe, NotRunningAndNoBusEndEarly) {
  {
    ProbeDesk desk;
    // The name after --hide belongs to a running application, yet no event follows: the probe
    // gives up on a missing target before it hides anything.
    SelfTest::probeAX(desk.parts(), "org.example.Gone", std::vector<std::string>{"--hide", targetID});
    EXPECT_EQ(desk.lines, std::vector<std::string>{"org.example.Gone: not running"});
    EXPECT_TRUE(desk.ax.applicationEvents().empty());
    EXPECT_TRUE(desk.sleeps.empty());
  }
  {
    ProbeDesk desk;
    desk.busUp = false;
    desk.label(desk.window, Role::label, shalom, Rect{10, 10, 200, 20});
    // There is a Hebrew label to find, so the empty request list shows that the bus is checked
    // before the tree is touched.
    EXPECT_EQ(desk.probe(), std::vector<std::string>{targetID + ": SKIPPED (no accessibility bus)"});
    EXPECT_TRUE(desk.ax.requests().empty());
  }
  {
    // An application that answers nothing: only the summary, all zero.
    ProbeDesk desk;
    desk.window->fail(Read::role, platform::AccessibilityError::cannotComplete);
    desk.app->fail(Read::children, platform::AccessibilityError::cannotComplete);
    EXPECT_EQ(desk.probe(), std::vector<std::string>{targetID + ": read 0 of 0 Hebrew elements pointed at (0 found)"});
  }
}

TEST(AccessibilityProbe, RecordsOnlyElementsWithAHebrewTextAndAUsableFrame) {
  // `found` stands for all three numbers of the summary, as each element recorded here is also
  // read. The height limit includes its end: 400 is kept, while 401 is dropped even with Hebrew in
  // both value and title. A single Hebrew letter is too few.
  const struct {
    const char* what;
    std::function<void(ProbeDesk&)> build;
    std::size_t found;
  } cases[] = {
      {"Hebrew only in the placeholder",
       [](ProbeDesk& d) { d.ax.addChild(d.window, Role::text)->placeholder(shalom).frame({10, 10, 200, 20}); },
       1},
      {"taller than 400, Hebrew value and title",
       [](ProbeDesk& d) { d.label(d.window, textArea, shalom, {10, 10, 200, 401})->title(shalom); },
       0},
      {"exactly 400 high", [](ProbeDesk& d) { d.label(d.window, textArea, shalom, {10, 10, 200, 400}); }, 1},
      {"no frame", [](ProbeDesk& d) { d.ax.addChild(d.window, Role::label)->value(shalom); }, 0},
      {"a zero width", [](ProbeDesk& d) { d.label(d.window, Role::label, shalom, {10, 10, 0, 20}); }, 0},
      {"one Hebrew letter", [](ProbeDesk& d) { d.label(d.window, Role::label, "א bc", {10, 10, 200, 20}); }, 0},
      {"Hebrew in a title only",
       [](ProbeDesk& d) { d.ax.addChild(d.window, Role::pushButton)->title(shalom).frame({10, 10, 200, 20}); },
       1},
  };
  for (const auto& c : cases) {
    // A new desk for each case, or the elements and lines of earlier cases would be counted again.
    ProbeDesk desk;
    c.build(desk);
    const auto lines = desk.probe();
    EXPECT_EQ(lines.back(), targetID + ": read " + std::to_string(c.found) + " of " + std::to_string(c.found) +
                                " Hebrew elements pointed at (" + std::to_string(c.found) + " found)")
        << c.what;
  }
}

TEST(AccessibilityProbe, StopsAtSixtyEntriesAndTestsTheFirstFourteen) {
  ProbeDesk desk;
  std::vector<Ref> labels;
  for (int i = 0; i < 70; ++i) {
    // Steps of 12 with a height of 10 keep the labels apart, and the last one ends at 10 + 12 * 69
    // + 10 = 848, inside the window. Nothing but the limit can therefore keep a label from being
    // recorded.
    labels.push_back(desk.label(desk.window, Role::label, shalom, Rect{10, 10.0 + 12 * i, 200, 10}));
  }
  const auto lines = desk.probe();
  // Two limits show in one line: 60 elements are recorded and the walk ends, and of those only the
  // first 14 are pointed at.
  EXPECT_EQ(lines.back(), targetID + ": read 14 of 14 Hebrew elements pointed at (60 found)");
  EXPECT_EQ(desk.printedStartingWith("  read "), 14u);
  // labels[59] is the 60th and last recorded; the next one must not receive a single request.
  EXPECT_GT(desk.ax.requestCount(labels[59], Read::role), 0u);
  EXPECT_EQ(desk.ax.requestCount(labels[60]), 0u) << "the walk stopped with elements still queued";
}

TEST(AccessibilityProbe, VisitsNoDeeperThanFortyFiveNorPastTheThreeThousandth) {
  {
    ProbeDesk desk;
    std::vector<Ref> chain{desk.window};  // the window has depth 0
    // Two levels more than the walk may reach. The panels hold no Hebrew, so the probe points at
    // none of them and the counts below come from the walk alone.
    for (int depth = 1; depth <= 47; ++depth) chain.push_back(desk.ax.addChild(chain.back(), Role::panel));
    desk.probe();
    EXPECT_GT(desk.ax.requestCount(chain[45], Read::role), 0u);
    EXPECT_EQ(desk.ax.requestCount(chain[45], Read::children), 0u) << "depth 45 queues no children";
    // Depth 46 is not asked even for its role, since its parent never listed it.
    EXPECT_EQ(desk.ax.requestCount(chain[46]), 0u);
  }
  {
    ProbeDesk desk;
    std::vector<Ref> wide;
    for (int i = 0; i < 3002; ++i) wide.push_back(desk.ax.addChild(desk.window, Role::panel));
    desk.probe();
    // The window is the first visited, so its 2999th child is the 3000th.
    EXPECT_GT(desk.ax.requestCount(wide[2998], Read::role), 0u);
    // The 3000th child would be the 3001st visit, window included, so it gets no request.
    EXPECT_EQ(desk.ax.requestCount(wide[2999]), 0u);
  }
}

TEST(AccessibilityProbe, ReadLineTellsTheRingAndWhetherTheReaderNarrowed) {
  // 9 characters, a space, 4, a space and 5 more: 20 in all, the length the cases below expect.
  const std::string longer = shalom + " ועוד מילים";
  // In the expected line the size and first length belong to the element pointed at, the second
  // length and the ring to what the reader returned. "(narrowed)" is added when the reader's text
  // is the shorter one, but only after the entry's runs of spaces are cleaned: the last case
  // prints 11 and 9, yet both texts are 9 long once cleaned, so nothing was narrowed.
  const struct {
    const char* what;
    std::string entryText;
    std::string hitText;
    std::optional<Rect> hitFrame;
    std::string line;
  } cases[] = {
      {"hit without a frame", shalom, shalom, std::nullopt, "  read AXStaticText 200x20 len=9 -> len=9 ring=none"},
      {"a shorter hit", longer, shalom, Rect{5, 5, 90.9, 14.2},
       "  read AXStaticText 200x20 len=20 -> len=9 ring=90x14 (narrowed)"},
      {"a longer hit", shalom, longer, Rect{5, 5, 90, 14}, "  read AXStaticText 200x20 len=9 -> len=20 ring=90x14"},
      {"the entry's spaces cleaned away first", "שלום   עולם", shalom, Rect{5, 5, 90, 14},
       "  read AXStaticText 200x20 len=11 -> len=9 ring=90x14"},
  };
  for (const auto& c : cases) {
    ProbeDesk desk;
    desk.label(desk.window, Role::label, c.entryText, Rect{10, 10, 200, 20});
    // The interface answers every point with another element, which the
    // reader reads instead.
    Ref other = desk.ax.addChild(desk.window, Role::label);
    other->value(c.hitText);
    if (c.hitFrame) other->frame(*c.hitFrame);
    desk.ax.answerHitTests(other);
    const auto lines = desk.probe();
    ASSERT_FALSE(lines.empty());
    // Only the first line is compared. With a frame, the other element is a Hebrew element too, so
    // the probe points at it as well and prints a further line for it.
    EXPECT_EQ(lines.front(), c.line) << c.what;
  }
}

TEST(AccessibilityProbe, AMissShowsTheTraceTheRawHitTestAndWhatTheElementThereHolds) {
  ProbeDesk desk;
  desk.label(desk.window, Role::label, shalom, Rect{10, 10, 200, 20});
  // Every point finds a group with no Hebrew text of its own (the reader
  // reads every text an element has); of its 30 children the first 8 are
  // summarised.
  Ref group = desk.ax.addChild(desk.window, Role::panel);
  group->title("box");
  // The probed label spans x 10 to 210 and y 10 to 30, wholly inside this child's 500 by 40. The
  // next child starts at y 100, so only this one gets the star in the summary.
  desk.label(group, Role::label, "abc", Rect{0, 0, 500, 40});  // holds the point
  desk.label(group, Role::text, "abc", Rect{0, 100, 500, 40});
  // 28 more children, making 30. They have no role and print as "?", and six of them fill the
  // summary's eight places after the first two.
  for (int i = 2; i < 30; ++i) desk.ax.addChild(group);
  desk.ax.answerHitTests(group);

  const auto lines = desk.probe();
  ASSERT_GE(lines.size(), 4u);
  EXPECT_EQ(lines[0], "  MISS AXStaticText 200x20 len=9");
  // The count is exact: a longer trace is cut at 24 lines, and the raw hit test lines still follow
  // it.
  EXPECT_EQ(desk.printedStartingWith("       · "), 24u) << "only the first 24 trace lines";
  EXPECT_TRUE(desk.printed("       hit test: status 0, chain AXGroup < AXWindow < AXApplication"));
  EXPECT_TRUE(desk.printed("       hit element: Hebrew in [], all attributes 4, children 30: "
                           "AXStaticText* AXTextField ? ? ? ? ? ?"));
  EXPECT_EQ(lines.back(), targetID + ": read 0 of 1 Hebrew elements pointed at (1 found)");
}

TEST(AccessibilityProbe, AFailedRawHitTestPrintsItsStatusAndNoElement) {
  ProbeDesk desk;
  desk.label(desk.window, Role::label, shalom, Rect{10, 10, 200, 20});
  desk.ax.failHitTests(platform::AccessibilityError::cannotComplete);
  const auto lines = desk.probe();
  // The number is taken from errorNumber, so the test does not fix its value. The chain stays
  // empty after the status, as there is no element to start from.
  EXPECT_TRUE(desk.printed("       hit test: status " +
                           std::to_string(platform::errorNumber(platform::AccessibilityError::cannotComplete)) +
                           ", chain "));
  EXPECT_EQ(desk.printedStartingWith("       hit element"), 0u);
}

TEST(AccessibilityProbe, TheChainStopsAtSevenRolesOrAParentThatIsNoElement) {
  ProbeDesk desk;
  std::vector<Ref> chain{desk.window};
  const Role roles[] = {Role::panel,     Role::list,    Role::listItem,  Role::table, Role::tableRow,
                        Role::tableCell, Role::toolBar, Role::statusBar, Role::menu};
  for (const Role role : roles) chain.push_back(desk.ax.addChild(chain.back(), role));
  // The hit is the deepest of nine nested elements, so seven names climb from the menu only as far
  // as the list item. The list, the panel, the window and the application above it are left out.
  desk.ax.answerHitTests(chain.back());
  desk.label(desk.window, Role::label, shalom, Rect{10, 10, 200, 20});
  desk.probe();
  EXPECT_TRUE(desk.printed("       hit test: status 0, chain AXMenu < AXStatusBar < AXToolBar < AXCell < AXRow < "
                           "AXTable < AXListItem"));

  ProbeDesk other;
  Ref lone = other.ax.addChild(other.window, Role::panel);
  // Still a child of the window, but its way up is cut, so the chain must end after one role
  // instead of failing.
  lone->parent(nullptr);
  other.ax.answerHitTests(lone);
  other.label(other.window, Role::label, shalom, Rect{10, 10, 200, 20});
  other.probe();
  EXPECT_TRUE(other.printed("       hit test: status 0, chain AXGroup"));
}

TEST(AccessibilityProbe, HidesWhatFollowsHideAndShowsItAgainAtTheEnd) {
  using Event = SimAccessibility::ApplicationEvent;
  // The expected order in every case: hide the named applications, show and activate the target,
  // and at the end show the hidden ones again in the order they were hidden. Names with no running
  // application are passed over. A target named after --hide is hidden first and then shown for
  // the probe, so it gets a second unhide at the end.
  const struct {
    const char* what;
    std::vector<std::string> arguments;
    std::vector<Event> events;
  } cases[] = {
      {"no --hide", {"--probe-ax", targetID}, {{"unhide", target}, {"activate", target}}},
      {"--hide last", {"--probe-ax", targetID, "--hide"}, {{"unhide", target}, {"activate", target}}},
      {"nothing running by those names",
       {"--hide", "org.example.Gone"},
       {{"unhide", target}, {"activate", target}}},
      {"every instance of each, in the order named",
       {"--hide", "org.example.Chat", "org.example.Mail"},
       {{"hide", 501}, {"hide", 502}, {"hide", 600}, {"unhide", target}, {"activate", target},
        {"unhide", 501}, {"unhide", 502}, {"unhide", 600}}},
      {"the target itself",
       {"--hide", targetID},
       {{"hide", target}, {"hide", target + 1}, {"unhide", target}, {"activate", target},
        {"unhide", target}, {"unhide", target + 1}}},
  };
  for (const auto& c : cases) {
    ProbeDesk desk;
    desk.ax.addApplication(target + 1, targetID);  // a second instance, never probed
    desk.ax.addApplication(502, "org.example.Chat");
    // Added after 502 although the events expect 501 first: the order within one name is not the
    // order of adding.
    desk.ax.addApplication(501, "org.example.Chat");
    desk.ax.addApplication(600, "org.example.Mail");
    desk.probe(c.arguments);
    EXPECT_EQ(desk.ax.applicationEvents(), c.events) << c.what;
  }
}

// Processes of the same name run elsewhere too (other tests, another
// display): an earlier one whose window is not on this display is not the
// one any of the three looks at.
TEST(AccessibilityProbes, LookAtTheInstanceWithAWindowHereNotAnEarlierOne) {
  const struct {
    const char* what;
    std::function<std::vector<std::string>(ProbeDesk&)> run;
  } cases[] = {
      {"--probe-ax", [](ProbeDesk& desk) { return desk.probe(); }},
      {"--survey-ax", [](ProbeDesk& desk) { return desk.survey(); }},
      {"--dump-ax", [](ProbeDesk& desk) { return desk.dump(); }},
  };
  // The active window is for the dump, which starts its walk there; the label gives all three
  // commands something to print.
  const auto furnish = [](ProbeDesk& desk) {
    desk.app->activeWindow(platform::AXElement(desk.window));
    desk.label(desk.window, Role::label, shalom, Rect{10, 10, 200, 20});
  };
  for (const auto& c : cases) {
    ProbeDesk alone;
    furnish(alone);
    // The expected lines come from the same command on a desk with a single instance, so this test
    // does not depend on the wording of any of the three.
    const std::vector<std::string> expected = c.run(alone);

    ProbeDesk desk;
    // Has the lower process number, a window element with a frame and an active window, like the
    // target. It lacks only an entry among the display's windows, since addWindow is not called
    // for it, and that alone must rule it out.
    const Ref elsewhere = desk.ax.addApplication(target - 1, targetID);
    const Ref otherWindow = desk.ax.addChild(elsewhere, Role::frame);
    otherWindow->frame(Rect{0, 0, 1000, 1000});
    elsewhere->activeWindow(platform::AXElement(otherWindow));
    furnish(desk);
    EXPECT_EQ(c.run(desk), expected) << c.what;
    // Equal output is not enough: the other instance and its window must not have been asked
    // anything.
    EXPECT_EQ(desk.ax.requestCount(elsewhere), 0u) << c.what;
    EXPECT_EQ(desk.ax.requestCount(otherWindow), 0u) << c.what;
  }
}

TEST(AccessibilityProbe, ChildSummaryMarksThePointAndHebrewInThreeTextsOnly) {
  const Point point{50, 985};  // top-left (50, 15)
  // The frames count from the top, so {0, 0, 100, 30} holds the point at (50, 15) and earns a
  // star, while one starting at x 200 does not. The scroll area holds it too but is 401 high, over
  // the limit of 400. "(he)" looks at value, title and description; a placeholder does not count
  // here, though the probe's walk does record an element for it.
  const struct {
    const char* what;
    std::optional<Role> role;
    std::function<void(SimAccessibility::Element&)> say;
    std::optional<Rect> frame;
    std::string summary;
  } cases[] = {
      {"holds the point, Hebrew value", Role::label, [](auto& e) { e.value(shalom); }, Rect{0, 0, 100, 30},
       "AXStaticText*(he)"},
      {"Hebrew title, elsewhere", Role::pushButton, [](auto& e) { e.title(shalom); }, Rect{200, 0, 100, 30},
       "AXButton(he)"},
      {"Hebrew description, no frame", Role::image, [](auto& e) { e.description(shalom); }, std::nullopt,
       "AXImage(he)"},
      {"Hebrew only in the placeholder", Role::text, [](auto& e) { e.placeholder(shalom); }, Rect{0, 0, 100, 30},
       "AXTextField*"},
      {"no Hebrew", Role::panel, [](auto& e) { e.title("box"); }, Rect{0, 0, 100, 30}, "AXGroup*"},
      {"too tall to be marked", Role::scrollPane, [](auto&) {}, Rect{0, 0, 100, 401}, "AXScrollArea"},
      {"no role", std::nullopt, [](auto& e) { e.value(shalom); }, Rect{0, 0, 100, 30}, "?*(he)"},
  };
  for (const auto& c : cases) {
    ProbeDesk desk;
    // The overload without a role leaves it unset, which the summary prints as "?".
    Ref child = c.role ? desk.ax.addChild(desk.window, *c.role) : desk.ax.addChild(desk.window);
    c.say(*child);
    if (c.frame) child->frame(*c.frame);
    EXPECT_EQ(SelfTest::childSummary(desk.ax, desk.reader, child, mainHeight, point), c.summary) << c.what;
  }
}

// --- Survey -----------------------------------------------------------------------------------

TEST(AccessibilitySurvey, CountsRoleAndAttributePairsKeepingTheFirstSample) {
  ProbeDesk desk;
  desk.label(desk.window, Role::label, shalom, Rect{0, 0, 120.5, 16.9})->title("כותרת ראשונה");
  // Same role and attribute as the label before, so it raises that row to 2x. Its own length of 4
  // and size of 50x10 appear nowhere, because the row keeps its first sample.
  desk.label(desk.window, Role::label, "שלום", Rect{0, 0, 50, 10});
  desk.ax.addChild(desk.window, Role::panel)->description("תווית");
  Ref field = desk.label(desk.window, textArea, "abc", Rect{0, 0, 10, 10});
  // The area's text is English and makes no row, so it shows up only in the count of elements that
  // answer for a position.
  field->answerCharacterAtPoint([](Point) -> std::expected<platform::TextRange, platform::AccessibilityError> {
    return platform::TextRange{0, 1};
  });
  const auto lines = desk.survey();
  ASSERT_EQ(lines.size(), 4u);
  // The window and its four children.
  EXPECT_EQ(lines[0], targetID + ": visited 5, elements answering text-position queries: 1");
  EXPECT_EQ(lines[1], "  2x AXStaticText.AXValue   len=9 size=120x16  אאאא אאאא");
  // Counts of 1 stand in any order.
  std::vector<std::string> rest(lines.begin() + 2, lines.end());
  std::ranges::sort(rest);
  EXPECT_EQ(rest, (std::vector<std::string>{"  1x AXGroup.AXDescription   len=5 size=?  אאאאא",
                                            "  1x AXStaticText.AXTitle   len=12 size=120x16  אאאאא אאאאאא"}));
}

TEST(AccessibilitySurvey, NeverReadsChildrenOrParentAsTexts) {
  ProbeDesk desk;
  Ref label = desk.label(desk.window, Role::label, shalom, Rect{0, 0, 10, 10});
  desk.survey();
  // One request means that going through the element's texts did not ask for its children a second
  // time.
  EXPECT_EQ(desk.ax.requestCount(label, Read::children), 1u) << "only the walk's own read";
  EXPECT_EQ(desk.ax.requestCount(label, Read::parent), 0u);
  // Proves that the label was visited at all; otherwise the zero above would say nothing.
  EXPECT_GT(desk.ax.requestCount(label, Read::role), 0u);
}

TEST(AccessibilitySurvey, PrintsNineRowsHighestCountsFirst) {
  ProbeDesk desk;
  // Key i is carried by i + 1 elements: keys 2 to 10 make the rows.
  const Role roles[] = {Role::panel,   Role::list,      Role::listItem, Role::table,   Role::tableRow, Role::tableCell,
                        Role::toolBar, Role::statusBar, Role::menu,     Role::menuBar, Role::slider};
  const std::string names[] = {"AXGroup",   "AXList",      "AXListItem", "AXTable",   "AXRow",   "AXCell",
                               "AXToolBar", "AXStatusBar", "AXMenu",     "AXMenuBar", "AXSlider"};
  // Eleven keys with counts 1 to 11, no two alike, so the order of the rows is fixed. Nine rows
  // fit, which drops the keys with counts 1 and 2.
  for (int key = 0; key < 11; ++key) {
    for (int n = 0; n <= key; ++n) desk.ax.addChild(desk.window, roles[key])->value(shalom);
  }
  const auto lines = desk.survey();
  ASSERT_EQ(lines.size(), 10u);
  for (int row = 0; row < 9; ++row) {
    // Row 0 is key 10, "11x AXSlider.AXValue", and row 8 is key 2, "3x AXListItem.AXValue".
    const int key = 10 - row;
    EXPECT_TRUE(lines[1 + row].starts_with("  " + std::to_string(key + 1) + "x " + names[key] + ".AXValue   "))
        << lines[1 + row];
  }
}

TEST(AccessibilitySurvey, ShapesTheFirstNinetyCharactersOfALongText) {
  ProbeDesk desk;
  std::string text;
  for (int i = 0; i < 150; ++i) text += "שׁ";  // a letter and its point: one character of two scalars
  desk.ax.addChild(desk.window, Role::label)->value(text);
  const auto lines = desk.survey();
  ASSERT_EQ(lines.size(), 2u);
  std::string shapes;
  for (int i = 0; i < 90; ++i) shapes += "א\u05C1";
  EXPECT_EQ(lines[1], "  1x AXStaticText.AXValue   len=150 size=?  " + shapes);
}

TEST(AccessibilitySurvey, WithoutHebrewSaysSo) {
  ProbeDesk desk;
  desk.label(desk.window, Role::label, "English only", Rect{0, 0, 10, 10});
  // The window and the label are both counted as visited, though neither makes a row.
  EXPECT_EQ(desk.survey(), (std::vector<std::string>{targetID + ": visited 2, elements answering text-position queries: 0",
                                                     "  (no Hebrew exposed)"}));
  ProbeDesk gone;
  SelfTest::surveyAX(gone.parts(), "org.example.Gone");
  EXPECT_EQ(gone.lines, std::vector<std::string>{"org.example.Gone: not running"});
}

// --- Dump --------------------------------------------------------------------------------------

struct DumpDesk : ProbeDesk {
  // The dump starts from the active window. ProbeDesk leaves it unset because the test of a
  // missing window needs it so.
  DumpDesk() { app->activeWindow(platform::AXElement(window)); }
};

TEST(AccessibilityDump, PrintsEachHebrewTextWithItsPlaceShapeAndWhatTheCleanUpKeeps) {
  DumpDesk desk;
  Ref group = desk.ax.addChild(desk.window, Role::panel);
  Ref cell = desk.label(group, Role::tableCell, "שלום Hello", Rect{0, 0, 300.6, 40.2});
  cell->description("תיאור\nשני");
  desk.ax.addChild(cell);
  const auto lines = desk.dump();
  // The number in brackets is the depth below the window, here window 0, group 1, cell 2. Each
  // Hebrew text gets its own entry, so one cell makes two, and "shown" counts texts while
  // "visited" counts elements. The line break counts as a character, 5 + 1 + 3 = 9, and is drawn
  // as a sign to keep the shape on one line. "Hello" occurs in one text only and is not listed as
  // recurring.
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "[2] /AXWindow/AXGroup/AXCell .value kids=1 size=300x40 len=10",
                       "     אאאא xxxxx",
                       "[2] /AXWindow/AXGroup/AXCell .desc kids=1 size=300x40 len=9",
                       "     אאאאא⏎אאא",
                       "visited 4 elements, 2 shown",
                       "recurring Latin words (count): ",
                   }));
}

TEST(AccessibilityDump, KeptLineOnlyWhenTheCleanUpChangesTheText) {
  const std::string whatsApp(ChatLabels::whatsAppBundleIDs[0]);
  const struct {
    const char* what;
    std::string identifier;
    std::string text;
    std::optional<std::string> kept;  // the kept line, none when there is none
  } cases[] = {
      {"another application's text", targetID, "הודעה רגילה", std::nullopt},
      {"WhatsApp's own label", whatsApp, "\u200Eהודעה קולית", "     kept: (nothing: the app's own label)"},
      {"a sender and a time removed", whatsApp, "\u200Eדני, מה שלומך היום, 10:42", "     kept: אא אאאאא אאאא"},
  };
  for (const auto& c : cases) {
    DumpDesk desk;
    // The same process, known by the identifier of the case.
    desk.app = desk.ax.addApplication(target, c.identifier);
    // DumpDesk set the active window on the application that was there before, so the new one
    // needs it again.
    desk.app->activeWindow(platform::AXElement(desk.window));
    desk.label(desk.window, Role::label, c.text, Rect{0, 0, 10, 10});
    const auto lines = desk.dump(c.identifier);
    ASSERT_GE(lines.size(), 4u) << c.what;
    // An entry is a header and a shape, then the kept line if there is one. Without it, the
    // closing "visited" line stands at index 2, so the list has at least four lines either way.
    const bool hasKept = lines[2].starts_with("     kept: ");
    EXPECT_EQ(hasKept ? std::optional(lines[2]) : std::nullopt, c.kept) << c.what << ": " << lines[2];
  }
}

TEST(AccessibilityDump, ShowsTwentyEightTextsButCountsTheWordsOfAll) {
  DumpDesk desk;
  for (int i = 0; i < 30; ++i) {
    // "Zoom" only in the last three texts, "Meet" in two, "OK" and "ok" in
    // three each, and "Teams" three times in one text.
    std::string text = "פגישה";
    if (i >= 27) text += " Zoom";
    if (i == 0 || i == 29) text += " Meet";
    if (i < 3) text += " OK";
    if (i >= 3 && i < 6) text += " ok";
    if (i == 7) text += " Teams Teams Teams";
    // A Latin word joined to Hebrew letters is not counted, or Zoom would reach 4 below.
    if (i == 8) text += " Zoomשלום";
    desk.ax.addChild(desk.window, Role::label)->value(text);
  }
  const auto lines = desk.dump();
  EXPECT_EQ(desk.printedStartingWith("[1] "), 28u);
  // The walk goes on after the 28th text. Zoom stands in texts 28 to 30, of which only the first
  // is shown, so its count of 3 needs the two that are not.
  EXPECT_EQ(lines[lines.size() - 2], "visited 31 elements, 28 shown");
  const std::string words = lines.back();
  const std::string start = "recurring Latin words (count): ";
  ASSERT_TRUE(words.starts_with(start));
  std::vector<std::string> listed;
  // Splits the rest of the line at spaces. After the last word find() gives npos, which min()
  // brings back to the end of the line, and the next step ends the loop.
  for (std::size_t at = start.size(); at < words.size();) {
    const std::size_t end = std::min(words.find(' ', at), words.size());
    listed.push_back(words.substr(at, end - at));
    at = end + 1;
  }
  // Words with equal counts may come in any order; sorted by bytes, capitals stand before small
  // letters.
  std::ranges::sort(listed);
  // Three texts are enough to be listed and two, as for Meet, are not. Teams appears three times
  // but in one text, so texts are counted and not occurrences. OK and ok stay separate.
  EXPECT_EQ(listed, (std::vector<std::string>{"OK(3)", "Zoom(3)", "ok(3)"}));
}

TEST(AccessibilityDump, WalksTheFocusedOrMainWindowDownToDepthForty) {
  DumpDesk desk;
  std::vector<Ref> chain{desk.window};
  for (int depth = 1; depth <= 42; ++depth) chain.push_back(desk.ax.addChild(chain.back(), Role::panel));
  // Hebrew on both sides of the limit: depth 40 is printed and depth 41 is not.
  chain[40]->value(shalom);
  chain[41]->value(shalom);
  const auto lines = desk.dump();
  EXPECT_EQ(desk.printedStartingWith("[40] "), 1u);
  EXPECT_EQ(desk.printedStartingWith("[41] "), 0u);
  // The path keeps its last 60 characters.
  const std::string header = *std::ranges::find_if(lines, [](auto& l) { return l.starts_with("[40] "); });
  // The 60 characters belong to the path of the parents: "roup" and seven times "/AXGroup" make 4
  // + 7 * 8 = 60. The element's own "/AXGroup" follows uncut, as the expected header shows.
  std::string path = "roup";  // the last 60 characters of ".../AXGroup/AXGroup"
  for (int i = 0; i < 7; ++i) path += "/AXGroup";
  EXPECT_EQ(header, "[40] " + path + "/AXGroup .value kids=1 size=? len=9");
  // Depths 0 to 40 make 41 elements. The child at depth 41 still counts in kids=1 above, as it is
  // listed but not visited.
  EXPECT_EQ(lines[lines.size() - 2], "visited 41 elements, 1 shown");
}

TEST(AccessibilityDump, NoWindowWithoutAnElementToWalk) {
  // Starts from ProbeDesk, where neither window is set. An unset, null or failing active window
  // all lead to the shown window, and "no window" is printed only when that is missing too. The
  // window holds no Hebrew, so the "visited" line is the first one printed.
  const struct {
    const char* what;
    std::function<void(ProbeDesk&)> build;
    std::string first;
  } cases[] = {
      {"neither window attribute", [](ProbeDesk&) {}, "no window"},
      {"the main window when none is focused",
       [](ProbeDesk& d) { d.app->shownWindow(platform::AXElement(d.window)); }, "visited 1 elements, 0 shown"},
      // No active window: the shown window stands in.
      {"no active window",
       [](ProbeDesk& d) {
         d.app->activeWindow(nullptr);
         d.app->shownWindow(platform::AXElement(d.window));
       },
       "visited 1 elements, 0 shown"},
      {"no active window, and no other", [](ProbeDesk& d) { d.app->activeWindow(nullptr); }, "no window"},
      {"a failing focused window read",
       [](ProbeDesk& d) {
         d.app->fail(Read::activeWindow, platform::AccessibilityError::cannotComplete);
         d.app->shownWindow(platform::AXElement(d.window));
       },
       "visited 1 elements, 0 shown"},
  };
  for (const auto& c : cases) {
    ProbeDesk desk;
    c.build(desk);
    const auto lines = desk.dump();
    ASSERT_FALSE(lines.empty()) << c.what;
    EXPECT_EQ(lines.front(), c.first) << c.what;
  }
  ProbeDesk gone;
  SelfTest::dumpAX(gone.parts(), "org.example.Gone");
  // The dump words this differently from the probe and the survey, which print "not running" after
  // a colon.
  EXPECT_EQ(gone.lines, std::vector<std::string>{"org.example.Gone is not running"});
}

// --- Shapes --------------------------------------------------------------------------------------

TEST(AccessibilityShapes, NameLettersBreaksAndDirectionControls) {
  // The two shapes differ only for embedding and isolate controls: textShape writes ‹DIR› for
  // them, while scalarShapes leaves them as they are. The left-to-right and right-to-left marks
  // have names in both. Only a line feed becomes the break sign, a carriage return stays, and so
  // do digits and punctuation.
  const struct {
    std::string text;
    std::string dumpShape;    // textShape
    std::string surveyShape;  // scalarShapes joined
  } cases[] = {
      {"שלום Hello", "אאאא xxxxx", "אאאא xxxxx"},
      {"ךםןףץ", "אאאאא", "אאאאא"},  // final forms
      {"a\nb", "x⏎x", "x⏎x"},
      {"\r", "\r", "\r"},
      {"\u200Fשם\u200E", "‹RLM›אא‹LRM›", "‹RLM›אא‹LRM›"},
      {"\u2068abc\u2069", "‹DIR›xxx‹DIR›", "\u2068xxx\u2069"},
      {"\u202Bx\u202C", "‹DIR›x‹DIR›", "\u202Bx\u202C"},
      {"12:30, \u05E9\u05C1\u05B8\u05DC", "12:30, א\u05C1\u05B8א", "12:30, א\u05C1\u05B8א"},  // points stay
      {"\uFB2A", "\uFB2A", "\uFB2A"},  // a presentation form stays itself
  };
  for (const auto& c : cases) {
    EXPECT_EQ(SelfTest::textShape(c.text), c.dumpShape) << c.text;
    std::string joined;
    // scalarShapes returns the shapes in pieces, which lets the survey cut a long text; joined,
    // they can be compared as one string.
    for (const std::string& shape : SelfTest::scalarShapes(c.text)) joined += shape;
    EXPECT_EQ(joined, c.surveyShape) << c.text;
  }
}

TEST(AccessibilityShapes, SizesDropTheirFractions) {
  // Cut, not rounded: 120.7 gives 120, and a width of 0.9 gives 0.
  EXPECT_EQ(SelfTest::rectSizeText(Rect{3, 4, 120.7, 16.2}), "120x16");
  EXPECT_EQ(SelfTest::sizeText(platform::Size{0.9, 400}), "0x400");
}

}  // namespace
