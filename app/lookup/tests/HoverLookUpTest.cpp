// One look-up of the pointer monitor: which reading wins, where the plate is
// placed, how failures read, what is logged; and how the monitor starts.

#include "app/lookup/tests/HoverMonitorHarness.h"
#include "core/Glossary.h"

namespace hover_testing {
namespace {

// Lies inside both frames below: 150 is between 100 and 300 across, and 510 between 500 and 520
// the other way, so a look-up here may be answered by either reading.
const Point kA{150, 510};
const Rect kTextFrame{100, 500, 200, 20};
// Five wider than kTextFrame on each side and three on each of the other two, so the two frames
// never compare equal and an expected anchor or ring tells which reading gave the place.
const Rect kPictureFrame{95, 497, 210, 26};
const std::string kText = "שלום עולם יפה מאוד היום";
// Every word is in kText, though most of kText is not in it: the picture
// agrees with the text when its own words are found there.
const std::string kSameWords = "שלום עולם";
const std::string kOtherWords = "בוקר טוב לכולם";  // none is

class HoverLookUpTest : public HoverMonitorTest {
 protected:
  HoverLookUpTest() {
    service.addTranslation("en", kText, "hello beautiful world");
    service.addTranslation("en", kSameWords, "hello world");
    service.addTranslation("en", kOtherWords, "good morning all");
  }

  // One ordinary look-up at kA, done with.
  void lookUpOnce() {
    startAt(kA);
    advanceTo(650ms);
    // By 650 ms exactly one read must have been made. In a helper, a failed ASSERT ends the helper
    // and not the test that called it.
    ASSERT_EQ(reader.calls.size(), 1u);
    // Time for what follows the read: the picture's reading where one is asked for, the
    // translation and the plate.
    advance(100ms);
  }

  // Hold-key mode, which keeps a plate the pointer leaves: a framed text at
  // kA shows with its ring at 400 ms.
  void showFramedTextHoldingOption() {
    // The key is down and the answer set before the start, so the first look-up already runs in
    // hold-key mode.
    holdOption();
    reader.answer = Reading{Hit{kText, "label", 4242, kTextFrame}, PictureHint::none};
    startAt(kA);
    advanceTo(400ms);
    ASSERT_EQ(overlay.ring, kTextFrame);
  }
};

// ---------------------------------------------------------------- resolution

enum class Text { none, framed, frameless };
// notAsked is an expectation, not an answer: the picture must not be read at all. With none it is
// read once and finds nothing.
enum class Picture { notAsked, none, sameWords, otherWords };

struct ResolutionCase {
  const char* name;
  PictureHint hint;
  Text text;
  bool model;
  Picture picture;  // what the picture read gives, if it is asked
  // Borrowed from the c_str() of a constant at the top of the file, which must stay unchanged for
  // as long as the cases are used.
  const char* shown;  // the Hebrew whose translation shows, or null for nothing
  std::optional<Rect> anchorFrame;  // none: placed at the pointer
};

// WithParamInterface adds the parameter alone. TestWithParam would bring in a second
// ::testing::Test base beside the one the fixture already has.
class HoverResolutionTest : public HoverLookUpTest, public ::testing::WithParamInterface<ResolutionCase> {};

TEST_P(HoverResolutionTest, PicksTheReadingAndItsPlace) {
  const ResolutionCase& c = GetParam();
  std::optional<Hit> text;
  if (c.text != Text::none) {
    // The explicit std::optional gives the conditional a type that nullopt converts to; a bare
    // Rect on one side would not.
    text = Hit{kText, "label", 4242, c.text == Text::framed ? std::optional(kTextFrame) : std::nullopt};
  }
  reader.answer = Reading{text, c.hint};
  // Without this the model stays unset, and the hint of a reading must then lead to no picture
  // being read.
  if (c.model) pictures.model = modelNamed("accurate");
  if (c.picture == Picture::sameWords) pictures.answer = Hit{kSameWords, "Picture", 0, kPictureFrame};
  if (c.picture == Picture::otherWords) pictures.answer = Hit{kOtherWords, "Picture", 0, kPictureFrame};

  lookUpOnce();
  EXPECT_EQ(reader.calls[0].pictures, c.model) << "pictures may be suggested only with a model";
  // Counts calls rather than answers, so a picture read in vain fails the cases that trust the
  // text.
  EXPECT_EQ(pictures.calls.size(), c.picture == Picture::notAsked ? 0u : 1u);
  if (!pictures.calls.empty()) {
    EXPECT_EQ(pictures.calls[0].point, kA);
    EXPECT_EQ(pictures.calls[0].modelID, "accurate");
  }

  // A miss must stop before the translation: nothing is sent to the service, and nothing was shown
  // even briefly, as overlay.shown keeps what has been shown.
  if (!c.shown) {
    EXPECT_TRUE(service.translatedTexts().empty());
    EXPECT_TRUE(overlay.shown.empty());
    EXPECT_FALSE(overlay.isShowing());
    return;
  }
  // One text goes to the service, never both. Where the readings agree it is the whole of kText,
  // and the picture lends no more than its frame.
  EXPECT_EQ(service.translatedTexts(), std::vector<std::string>{c.shown});
  ASSERT_TRUE(overlay.plate);
  EXPECT_EQ(overlay.plate->content.kind, Content::Kind::translation);
  EXPECT_EQ(overlay.plate->anchor, c.anchorFrame ? Anchor::textFrame(*c.anchorFrame) : Anchor::pointer(kA));
  EXPECT_EQ(overlay.ring, c.anchorFrame) << "the ring goes round the frame the plate is placed against";
}

// A fallback hint has the picture read when the text is missing; a first hint has it read even
// beside a text. Under first, kSameWords is found within kText, so kText is shown at
// kPictureFrame; kOtherWords is not, so the picture's own words are shown there instead. An empty
// picture leaves the text and its own frame, if it has one. Case names become test names, so they
// must be unique and hold just letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Readings, HoverResolutionTest,
    ::testing::Values(
        ResolutionCase{"trusted_text", PictureHint::none, Text::framed, true, Picture::notAsked, kText.c_str(),
                       kTextFrame},
        ResolutionCase{"trusted_miss", PictureHint::none, Text::none, true, Picture::notAsked, nullptr, {}},
        ResolutionCase{"fallback_with_text", PictureHint::fallback, Text::framed, true, Picture::notAsked,
                       kText.c_str(), kTextFrame},
        ResolutionCase{"fallback_to_the_picture", PictureHint::fallback, Text::none, true, Picture::otherWords,
                       kOtherWords.c_str(), kPictureFrame},
        ResolutionCase{"fallback_without_model", PictureHint::fallback, Text::none, false, Picture::notAsked,
                       nullptr, {}},
        ResolutionCase{"first_and_the_readings_agree", PictureHint::first, Text::framed, true, Picture::sameWords,
                       kText.c_str(), kPictureFrame},
        ResolutionCase{"first_and_the_readings_differ", PictureHint::first, Text::framed, true,
                       Picture::otherWords, kOtherWords.c_str(), kPictureFrame},
        ResolutionCase{"first_and_the_picture_is_empty", PictureHint::first, Text::framed, true, Picture::none,
                       kText.c_str(), kTextFrame},
        ResolutionCase{"first_without_model", PictureHint::first, Text::framed, false, Picture::notAsked,
                       kText.c_str(), kTextFrame},
        ResolutionCase{"first_and_nothing_anywhere", PictureHint::first, Text::none, true, Picture::none, nullptr,
                       {}},
        ResolutionCase{"frameless_text", PictureHint::none, Text::frameless, false, Picture::notAsked,
                       kText.c_str(), std::nullopt},
        ResolutionCase{"frameless_text_empty_picture", PictureHint::first, Text::frameless, true, Picture::none,
                       kText.c_str(), std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

// A text without a frame takes away the ring of the text shown before it.
TEST_F(HoverLookUpTest, AFramelessHitClearsTheRingAndSitsAtThePointer) {
  // A ring has to be up first, or its clearing could not be seen.
  showFramedTextHoldingOption();

  const Point b{600, 300};
  reader.answer = Reading{Hit{kOtherWords, "label", 4242, std::nullopt}, PictureHint::none};
  pointer.moveTo(b);
  advanceTo(800ms);
  EXPECT_EQ(overlay.ring, std::nullopt);
  EXPECT_EQ(overlay.plate, (StandInOverlay::Plate{Content::translation("good morning all", {}),
                                                  Anchor::pointer(b)}));
  // The order matters here: the old ring goes, then the old plate, and then the new plate comes.
  // Taking the last three calls skips those made for the first text.
  const std::vector<std::string> tail(overlay.calls.end() - 3, overlay.calls.end());
  EXPECT_EQ(tail, (std::vector<std::string>{"clearRing animated", "hidePlate", "show translation"}));
}

TEST_F(HoverLookUpTest, ATranslationCarriesTheGlossaryTermsOfTheLanguageSet) {
  const std::string withTerm = "נא לשלם את הארנונה";
  // Registered under "en" and still the text expected with Russian set: in this test the language
  // shows in the glossary terms.
  service.addTranslation("en", withTerm, "Please pay the arnona");
  monitor->language = TargetLanguage::russian;
  reader.answer = Reading{Hit{withTerm, "label", 4242, kTextFrame}, PictureHint::none};
  lookUpOnce();

  // The expected terms come from the glossary itself, so the test does not depend on its wording.
  // They must not be empty, or the comparison below would pass without any term carried.
  const auto terms = Glossary::terms(withTerm, TargetLanguage::russian, 3);
  ASSERT_FALSE(terms.empty());
  ASSERT_TRUE(overlay.plate);
  EXPECT_EQ(overlay.plate->content, Content::translation("Please pay the arnona", terms));
  // The translation is handed on bare, without the terms that the plate shows beside it.
  EXPECT_EQ(translations, std::vector<std::string>{"Please pay the arnona"});
}

// ---------------------------------------------------------------- failures

struct FailureCase {
  // Pairs an error of the service with the notice the user sees and the error line it leaves in
  // the log, if any.
  const char* name;
  platform::TranslationError error;
  const char* notice;
  const char* logged;  // the one error line, or null
};

class HoverTranslationFailureTest : public HoverLookUpTest,
                                    public ::testing::WithParamInterface<FailureCase> {};

TEST_P(HoverTranslationFailureTest, AFailedTranslationBecomesANoticeAtTheText) {
  const FailureCase& c = GetParam();
  LogCapture log;
  service.setTranslationFailure(c.error);
  reader.answer = Reading{Hit{kText, "label", 4242, kTextFrame}, PictureHint::none};
  lookUpOnce();

  // The text was read, so the notice takes the place a translation would have had: against the
  // text's frame, with the ring round it.
  EXPECT_EQ(overlay.plate, (StandInOverlay::Plate{Content::notice(c.notice), Anchor::textFrame(kTextFrame)}));
  EXPECT_EQ(overlay.ring, kTextFrame);
  EXPECT_TRUE(translations.empty());
  const auto errors = log.messages(platform::LogLevel::error);
  // A null is turned into an empty list and never into a string, which may not be built from a
  // null pointer.
  EXPECT_EQ(errors, c.logged ? std::vector<std::string>{c.logged} : std::vector<std::string>{});

  // No lifetime of its own: it stays while the pointer does.
  advanceTo(10s);
  EXPECT_TRUE(overlay.showsKind(Content::Kind::notice));
}

// Errors with a notice of their own leave no error line. The last one shows the general notice,
// and its message goes to the log alone.
INSTANTIATE_TEST_SUITE_P(
    Errors, HoverTranslationFailureTest,
    ::testing::Values(
        FailureCase{"not_installed", platform::TranslationError::notInstalled(), HoverMonitor::notDownloadedNotice,
                    nullptr},
        FailureCase{"unsupported_source", platform::TranslationError::unsupportedSourceLanguage(),
                    HoverMonitor::unsupportedNotice, nullptr},
        FailureCase{"unsupported_pairing", platform::TranslationError::unsupportedLanguagePairing(),
                    HoverMonitor::unsupportedNotice, nullptr},
        // A server that hangs or is not there is named, with its address.
        FailureCase{"server_silent", platform::TranslationError::noAnswer("http://127.0.0.1:5000/"),
                    "The translation server at http://127.0.0.1:5000/ didn't answer.", nullptr},
        FailureCase{"no_server", platform::TranslationError::noServer("http://127.0.0.1:5000/"),
                    "No translation server answers at http://127.0.0.1:5000/. Start a local translation server "
                    "there with the Hebrew language models.",
                    nullptr},
        FailureCase{"anything_else", platform::TranslationError::other("The model crashed."),
                    HoverMonitor::failedNotice, "translation failed: The model crashed."}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(HoverLookUpTest, TheLogNeverHoldsTheTextReadOrItsTranslation) {
  LogCapture log;
  reader.answer = Reading{Hit{kText, "label", 4242, kTextFrame}, PictureHint::none};
  lookUpOnce();
  ASSERT_TRUE(overlay.showsKind(Content::Kind::translation));

  // A second look-up whose translation fails.
  service.setTranslationFailure(platform::TranslationError::other("The service stopped."));
  reader.answer = Reading{Hit{kOtherWords, "multi-line text", 4242, std::nullopt}, PictureHint::none};
  pointer.moveTo({700, 700});
  advance(1s);
  ASSERT_TRUE(overlay.showsKind(Content::Kind::notice));

  const auto lines = log.lines();
  const auto debug = log.messages(platform::LogLevel::debug);
  // Lengths count characters, not bytes: kText has 19 Hebrew letters and 4 spaces, so 23, where
  // its UTF-8 form takes 42 bytes. kOtherWords has 12 letters and 2 spaces, so 14.
  EXPECT_EQ(debug, (std::vector<std::string>{"hit role=label length=23", "hit role=multi-line text length=14"}));
  // Goes through the lines of all levels, so the error line of the failed translation is searched
  // too.
  for (const auto& line : lines) {
    EXPECT_EQ(line.category, "hover");
    for (const std::string& secret : {kText, kOtherWords, std::string("hello beautiful world")}) {
      EXPECT_EQ(line.message.find(secret), std::string::npos) << line.message;
    }
  }
}

TEST_F(HoverLookUpTest, WithoutTrustThePermissionNoticeShowsAndNothingIsRead) {
  showFramedTextHoldingOption();

  // Trust is withdrawn after a successful look-up, so the count of one read below is that earlier
  // one.
  trusted = false;
  const Point b{600, 300};
  pointer.moveTo(b);
  advanceTo(700ms);
  EXPECT_EQ(reader.calls.size(), 1u);
  EXPECT_EQ(overlay.ring, std::nullopt);
  EXPECT_EQ(overlay.plate,
            (StandInOverlay::Plate{Content::notice(HoverMonitor::permissionNotice), Anchor::pointer(b)}));
  // Unlike a new text, the notice replaces the old plate without a hidePlate between.
  const std::vector<std::string> tail(overlay.calls.end() - 2, overlay.calls.end());
  EXPECT_EQ(tail, (std::vector<std::string>{"clearRing animated", "show notice"}));

  advanceTo(10s);
  EXPECT_TRUE(overlay.showsKind(Content::Kind::notice)) << "no lifetime of its own";
  EXPECT_EQ(reader.calls.size(), 1u);
}

// ---------------------------------------------------------------- start

TEST_F(HoverLookUpTest, StartPreparesTheActiveApplicationAndEachOneActivated) {
  applications.setFrontmost(platform::RunningApplication{310, "mousepad"});
  startAt(kA);
  // One pending entry is the monitor's own tick. The second start below must neither add another
  // nor prepare mousepad again.
  EXPECT_EQ(scheduler.pendingCount(), 1u);
  applications.activate({420, "chromium"});
  monitor->start();  // once only
  EXPECT_EQ(scheduler.pendingCount(), 1u);
  EXPECT_EQ(reader.prepared, (std::vector<platform::RunningApplication>{{310, "mousepad"}, {420, "chromium"}}));

  // Destroying the monitor must cancel its tick and take back its handler, since the scheduler and
  // the applications live on after it.
  monitor.reset();
  EXPECT_EQ(scheduler.pendingCount(), 0u);
  EXPECT_FALSE(applications.hasHandler());
}

TEST_F(HoverLookUpTest, WithoutAPointerNothingStarts) {
  LogCapture log;
  pointer.setFailure(platform::PointerError::waylandSession);
  startAt(kA);
  monitor->start();
  EXPECT_EQ(monitor->unavailable(), platform::PointerError::waylandSession);
  EXPECT_EQ(scheduler.pendingCount(), 0u);
  EXPECT_TRUE(reader.prepared.empty());

  // A look-up asked for directly must not get round the missing pointer either.
  monitor->lookUpPinned();
  advance(1s);
  EXPECT_TRUE(reader.calls.empty());
  const std::string expected =
      "pointer unavailable: " + std::string(platform::message(platform::PointerError::waylandSession));
  // One line in all, though start was called twice and a look-up was asked for.
  ASSERT_EQ(log.lines().size(), 1u);
  EXPECT_EQ(log.lines()[0].message, expected);
  EXPECT_EQ(log.lines()[0].category, "hover");
}

TEST_F(HoverLookUpTest, APointerOutageLeavesItsTicksWithoutEffect) {
  LogCapture log;
  reader.answer = Reading{Hit{kText, "label", 4242, kTextFrame}, PictureHint::none};
  lookUpOnce();
  ASSERT_TRUE(overlay.showsKind(Content::Kind::translation));

  pointer.setFailure(platform::PointerError::connectionLost);
  // The move happens while the pointer cannot be read, so the plate must stay up until the first
  // good tick finds the pointer far from its text.
  pointer.moveTo({700, 700});  // where it will be found again
  advance(500ms);
  EXPECT_TRUE(overlay.showsKind(Content::Kind::translation)) << "nothing is known, nothing changes";
  pointer.setFailure(std::nullopt);
  advance(50ms);
  EXPECT_FALSE(overlay.isShowing()) << "found again out of reach";

  // A second outage is told again, once.
  pointer.setFailure(platform::PointerError::connectionLost);
  advance(500ms);
  pointer.setFailure(std::nullopt);
  advance(50ms);

  const std::string line =
      "pointer unavailable: " + std::string(platform::message(platform::PointerError::connectionLost));
  // Each outage lasts 500 ms, many ticks long, yet leaves one line. The good reading between them
  // is what lets the second be logged.
  EXPECT_EQ(log.messages(platform::LogLevel::error), (std::vector<std::string>{line, line}));
}

}  // namespace
}  // namespace hover_testing
