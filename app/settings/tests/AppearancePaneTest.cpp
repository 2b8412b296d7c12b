#include <gtest/gtest.h>

#include <QAccessible>
#include <QSignalSpy>
#include <QSlider>

#include <string>
#include <vector>

#include "app/overlay/PlateView.h"
#include "app/settings/AppearancePane.h"
#include "app/settings/tests/LookPaneTestSupport.h"
#include "app/ui/Animations.h"
#include "app/ui/Controls.h"

namespace {

using pane_testing::distance;
using pane_testing::grab;
using pane_testing::PaneRig;
using pane_testing::pixel;
using pane_testing::surfaceAt;

// The pane in a window of a pane's size, laid out and drawn.
struct ShownPane {
  AppearancePane pane;
  explicit ShownPane(Preferences& preferences) : pane(preferences) {
    pane.resize(560, 560);
    pane.show();
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
  }
  QImage preview() { return grab(*pane.preview()); }
};

// A spot of the plate's surface clear of its text, keyline and gloss: near
// the left edge, low down.
QPointF surfaceSpot(const QRectF& plate) { return {plate.left() + 9, plate.bottom() - 9}; }
double surfaceSpotShare(const QRectF& plate) { return (plate.height() - 9) / plate.height(); }

std::vector<bool> selection(const AppearancePane& pane) {
  std::vector<bool> chosen;
  for (const ThemeSwatch* swatch : pane.swatches()) chosen.push_back(swatch->isSelected());
  return chosen;
}

TEST(AppearancePane, ChoosingASwatchMovesTheSelectionAndRepaintsThePreview) {
  PaneRig p;
  ShownPane shown(p.preferences);
  AppearancePane& pane = shown.pane;
  ASSERT_EQ(pane.swatches().size(), 5u);
  EXPECT_EQ(selection(pane), (std::vector<bool>{true, false, false, false, false}));

  pane.swatches()[4]->click();
  EXPECT_EQ(p.preferences.themeID(), "night");
  EXPECT_EQ(selection(pane), (std::vector<bool>{false, false, false, false, true}));
  EXPECT_EQ(pane.swatches()[4]->nameFont().weight(), QFont::DemiBold);
  EXPECT_EQ(pane.swatches()[0]->nameFont().weight(), QFont::Normal);
  EXPECT_EQ(pane.swatches()[4]->nameColor(), ui::Appearance::shared().color(ui::ColorRole::primaryText));
  EXPECT_EQ(pane.swatches()[0]->nameColor(), ui::Appearance::shared().color(ui::ColorRole::secondaryText));

  // The plate's surface is night's now, not enamel's.
  const QRectF plate = pane.preview()->plateRect();
  const QColor drawn = pixel(shown.preview(), surfaceSpot(plate));
  const double t = surfaceSpotShare(plate);
  EXPECT_LE(distance(drawn, surfaceAt(PlateTheme::night(), t)), 12) << drawn.name().toStdString();
  EXPECT_GT(distance(drawn, surfaceAt(PlateTheme::enamel(), t)), 40);

  // Each swatch names its theme, says what it is on hover, and tells
  // assistive technologies whether it is the chosen one.
  ThemeSwatch* night = pane.swatches()[4];
  EXPECT_NE(night->toolTip().indexOf(QString::fromStdString(PlateTheme::night().blurb).toHtmlEscaped()), -1);
  QAccessibleInterface* chosen = QAccessible::queryAccessibleInterface(night);
  ASSERT_NE(chosen, nullptr);
  EXPECT_EQ(chosen->text(QAccessible::Name), QString::fromStdString(PlateTheme::night().name));
  EXPECT_TRUE(chosen->state().selected);
  EXPECT_FALSE(QAccessible::queryAccessibleInterface(pane.swatches()[0])->state().selected);
}

TEST(AppearancePane, AnUnknownThemeSelectsNoSwatchWhileThePreviewShowsEnamel) {
  PaneRig p;
  p.preferences.setThemeID("chalkboard");
  p.rig.settle();
  QSignalSpy notices(&p.preferences, &Preferences::willChange);
  ShownPane shown(p.preferences);
  p.rig.settle();
  EXPECT_EQ(notices.count(), 0);
  EXPECT_EQ(p.preferences.themeID(), "chalkboard");
  EXPECT_EQ(selection(shown.pane), std::vector<bool>(5, false));
  EXPECT_EQ(shown.pane.preview()->style().theme, PlateTheme::enamel());
  const QRectF plate = shown.pane.preview()->plateRect();
  EXPECT_LE(distance(pixel(shown.preview(), surfaceSpot(plate)), surfaceAt(PlateTheme::enamel(), surfaceSpotShare(plate))),
            12);
}

TEST(AppearancePane, TheRingShowsWholeOrNotAtAll) {
  PaneRig p;
  p.preferences.setShowRing(false);
  ShownPane shown(p.preferences);
  const QRectF line = shown.pane.preview()->lineRect();
  const QColor ring = toQColor(PlateTheme::enamel().ringColor());
  // The ring's line runs 1 point inside the line's frame, on every side.
  const std::vector<QPointF> onTheLine = {
      {line.center().x(), line.top() + 1},
      {line.right() - 1, line.center().y()},
      {line.center().x(), line.bottom() - 1},
      {line.left() + 1, line.center().y()},
  };
  const QImage off = shown.preview();
  for (const QPointF& at : onTheLine) EXPECT_GT(distance(pixel(off, at), ring), 60);

  shown.pane.ringSwitch()->click();
  EXPECT_TRUE(p.preferences.showRing());
  const QImage on = shown.preview();
  for (const QPointF& at : onTheLine) {
    EXPECT_LE(distance(pixel(on, at), ring), 40) << at.x() << "," << at.y() << " "
                                                 << pixel(on, at).name().toStdString();
  }
}

TEST(AppearancePane, TermsComeAndGoWithTheirSwitch) {
  PaneRig p;
  ShownPane shown(p.preferences);
  PreviewStage& preview = *shown.pane.preview();
  ASSERT_FALSE(preview.content().terms.empty());
  const double withTerms = preview.plateRect().height();

  shown.pane.termsSwitch()->click();
  EXPECT_FALSE(p.preferences.showTerms());
  EXPECT_FALSE(preview.style().showTerms);
  // The plate holds the translation alone: as tall as a plate of no terms.
  const PlateView bare{OverlayController::Content::translation(preview.content().text, {}), preview.style(),
                       std::nullopt, OverlayModel::CopySign::hidden};
  EXPECT_DOUBLE_EQ(preview.plateRect().height(), bare.layout().plate.height());
  EXPECT_LT(preview.plateRect().height(), withTerms);

  shown.pane.termsSwitch()->click();
  EXPECT_DOUBLE_EQ(preview.plateRect().height(), withTerms);
}

TEST(AppearancePane, EachLanguageShowsItsSentenceAndItsTerms) {
  struct Case {
    TargetLanguage language;
    std::string sentence;
    std::string firstTerm;
    std::string firstMeaning;
  };
  const std::vector<Case> cases = {
      {TargetLanguage::english,
       "The building committee is collecting 150 shekels from each apartment for the elevator repair.",
       "vaad bayit", "the building's residents' committee"},
      {TargetLanguage::russian, "Домовой комитет собирает по 150 шекелей с каждой квартиры на ремонт лифта.",
       "ваад байт", "домовой комитет жильцов"},
      {TargetLanguage::french,
       "Le comité de l'immeuble collecte 150 shekels par appartement pour la réparation de l'ascenseur.",
       "vaad bayit", "comité des résidents de l'immeuble"},
  };
  PaneRig p;
  ShownPane shown(p.preferences);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.language.rawValue()));
    // Changed elsewhere (the General pane): the preview follows.
    p.preferences.setTargetLanguage(c.language);
    const OverlayController::Content content = shown.pane.preview()->content();
    EXPECT_EQ(shown.pane.preview()->language(), c.language);
    EXPECT_EQ(content.text, c.sentence);
    ASSERT_FALSE(content.terms.empty());
    EXPECT_LE(content.terms.size(), 3u);
    EXPECT_EQ(content.terms.front().transliteration, c.firstTerm);
    EXPECT_EQ(content.terms.front().meaning, c.firstMeaning);
  }
}

TEST(AppearancePane, TheSizeSliderStopsOnlyAtWholePointsFrom13To19) {
  PaneRig p;
  ShownPane shown(p.preferences);
  QSlider* slider = shown.pane.textSizeSlider();
  EXPECT_EQ(slider->width(), 200);
  EXPECT_EQ(slider->value(), 15);

  std::vector<double> written;
  QObject::connect(&p.preferences, &Preferences::textSizeChanged, &shown.pane,
                   [&] { written.push_back(p.preferences.textSize()); });
  slider->triggerAction(QAbstractSlider::SliderToMinimum);
  for (int i = 0; i < 8; ++i) slider->triggerAction(QAbstractSlider::SliderPageStepAdd);
  slider->triggerAction(QAbstractSlider::SliderSingleStepSub);
  EXPECT_EQ(written, (std::vector<double>{13, 14, 15, 16, 17, 18, 19, 18}));
  EXPECT_EQ(shown.pane.preview()->style().textSize, 18);
}

TEST(AppearancePane, StoredValuesTheControlsCannotShowStayAsStored) {
  struct Case {
    double stored;
    int shown;
  };
  for (const Case& c : {Case{15.5, 16}, Case{25, 19}, Case{9, 13}}) {
    SCOPED_TRACE(c.stored);
    PaneRig p;
    p.preferences.setTextSize(c.stored);
    p.rig.settle();
    QSignalSpy notices(&p.preferences, &Preferences::willChange);
    ShownPane shown(p.preferences);
    p.rig.settle();
    EXPECT_EQ(shown.pane.textSizeSlider()->value(), c.shown);
    EXPECT_EQ(notices.count(), 0);
    EXPECT_EQ(p.preferences.textSize(), c.stored);
    // The preview shows what is stored.
    EXPECT_EQ(shown.pane.preview()->style().textSize, c.stored);
  }
}

// Turns the kit's animations on for one test.
struct AnimationsOn {
  AnimationsOn() { ui::setAnimationsEnabled(true); }
  ~AnimationsOn() { ui::setAnimationsEnabled(false); }
};

TEST(AppearancePane, WithAnimationsAChangeFadesFromTheOldLookToTheNew) {
  PaneRig p;
  ShownPane shown(p.preferences);
  const AnimationsOn animations;
  PreviewStage& preview = *shown.pane.preview();
  const QRectF plate = preview.plateRect();
  const double t = surfaceSpotShare(plate);

  shown.pane.swatches()[1]->click();
  EXPECT_EQ(preview.style().theme, PlateTheme::tile());
  ASSERT_TRUE(preview.isFading());
  EXPECT_LE(distance(pixel(shown.preview(), surfaceSpot(plate)), surfaceAt(PlateTheme::enamel(), t)), 12);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !preview.isFading(); }, 10000));
  EXPECT_LE(distance(pixel(shown.preview(), surfaceSpot(plate)), surfaceAt(PlateTheme::tile(), t)), 12);
}

}  // namespace
