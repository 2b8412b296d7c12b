// Renders of the Trigger and Appearance panes at their real size, in light
// and dark, under build/renders/ for a person to look at; each render is
// read back and checked for what it must show.
#include <gtest/gtest.h>

#include <QImage>
#include <QRadioButton>

#include <functional>
#include <string>
#include <vector>

#include "app/settings/AppearancePane.h"
#include "app/settings/ShortcutRecorder.h"
#include "app/settings/TriggerPane.h"
#include "app/settings/tests/LookPaneTestSupport.h"
#include "app/ui/Controls.h"
#include "app/ui/Form.h"
#include "app/ui/Render.h"
#include "app/ui/Text.h"
#include "platform/KeyModifiers.h"

namespace {

using kit_testing::AppearanceScope;
using Mode = ui::Appearance::Mode;
using pane_testing::anyPixelNear;
using pane_testing::distance;
using pane_testing::PaneRig;
using pane_testing::surfaceAt;
namespace modifiers = platform::modifiers;

constexpr double kScale = 2;

// Renders the pane at 560 by 560 points and reads the picture back.
QImage render(QWidget& pane, const std::string& name) {
  pane.setFixedSize(560, 560);
  const auto path = pane_testing::renderPath(name);
  const auto size = ui::renderToPng(pane, path, kScale);
  EXPECT_TRUE(size.has_value()) << (size ? "" : size.error());
  QImage image(QString::fromStdString(path.string()));
  EXPECT_EQ(image.size(), QSize(1120, 1120));
  return image;
}

// Where a widget inside the pane lies, in the pane's points.
QRectF within(const QWidget& pane, const QWidget& part) {
  return QRectF(QRect(part.mapTo(&pane, QPoint(0, 0)), part.size()));
}

QColor colorAt(const QImage& image, QPointF at) { return pane_testing::pixel(image, at, kScale); }

class PaneRender : public ::testing::TestWithParam<Mode> {
 protected:
  void SetUp() override { ui::Appearance::shared().setMode(GetParam()); }
  std::string suffix() const { return std::string("-") + pane_testing::modeName(GetParam()); }
  QColor color(ui::ColorRole role) const { return ui::Appearance::shared().color(role); }

  PaneRig p;
  AppearanceScope scope;
};

TEST_P(PaneRender, TriggerInHoverMode) {
  p.preferences.setTriggerMode(Preferences::TriggerMode::hover);
  p.preferences.setHotKey(HotKeyCombo::make(0x11, modifiers::control | modifiers::option));
  AppModel& model = p.started();
  TriggerPane pane(model, p.preferences, ui::Formats("en_US"));
  const QImage image = render(pane, "settings-trigger-hover" + suffix());
  EXPECT_TRUE(pane.hoverOption()->isChecked());
  EXPECT_TRUE(pane.keycaps().empty());
  EXPECT_EQ(pane.delaySlider()->valueText(), "0.6 s");
  // The footers are in the secondary colour, none of it red.
  const QRectF footer = within(pane, *pane.shortcutSection()->footerLabel());
  EXPECT_TRUE(anyPixelNear(image, footer, color(ui::ColorRole::secondaryText), 40, kScale));
  EXPECT_FALSE(anyPixelNear(image, footer, color(ui::ColorRole::red), 30, kScale));
  // The shortcut's title is on its button.
  EXPECT_EQ(pane.recorder()->recordButton()->title(), "Ctrl+Alt+T");
}

TEST_P(PaneRender, TriggerInHoldKeyMode) {
  p.preferences.setTriggerMode(Preferences::TriggerMode::holdKey);
  p.preferences.setHoldModifiers(modifiers::option | modifiers::command);
  AppModel& model = p.started();
  TriggerPane pane(model, p.preferences, ui::Formats("en_US"));
  const QImage image = render(pane, "settings-trigger-holdkey" + suffix());
  ASSERT_EQ(pane.keycaps().size(), 5u);
  // Held caps wear the enamel plate, the others the control background; a
  // spot by the cap's left edge, clear of its glyphs.
  for (Keycap* cap : pane.keycaps()) {
    SCOPED_TRACE(cap->name().toStdString());
    const QRectF box = within(pane, *cap);
    const double top = cap->isOn() ? 1 : 0;
    const QColor spot = colorAt(image, QPointF(box.left() + 5, box.top() + top + 30));
    if (cap->isOn()) {
      EXPECT_LE(distance(spot, surfaceAt(PlateTheme::enamel(), 30.0 / 46)), 16) << spot.name().toStdString();
    } else {
      EXPECT_LE(distance(spot, color(ui::ColorRole::controlBackground)), 16) << spot.name().toStdString();
    }
  }
  EXPECT_EQ(pane.modeSection()->footerLabel()->text(),
            "Hold Alt+Super and rest the pointer on Hebrew. Let go to dismiss.");
  EXPECT_EQ(pane.recorder()->recordButton()->title(), "Record shortcut");
}

TEST_P(PaneRender, TriggerWhileRecording) {
  AppModel& model = p.started();
  TriggerPane pane(model, p.preferences, ui::Formats("en_US"));
  pane.recorder()->startRecording();
  pane.recorder()->handleKeyDown(0x11, 0);  // a press without the keys a shortcut needs
  const QImage image = render(pane, "settings-trigger-recording" + suffix());
  ASSERT_TRUE(pane.recorder()->isRecording());
  // The button is filled with the accent colour, and the hint shows beside it.
  const QRectF button = within(pane, *pane.recorder()->recordButton());
  EXPECT_LE(distance(colorAt(image, QPointF(button.left() + 6, button.center().y())), color(ui::ColorRole::accent)),
            16);
  ASSERT_TRUE(pane.recorder()->hintLabel()->isVisible());
  const QRectF hint = within(pane, *pane.recorder()->hintLabel());
  EXPECT_GE(hint.left(), button.right());
  EXPECT_LE(hint.right(), 560 - 20);  // inside the card, not cut off
  EXPECT_TRUE(anyPixelNear(image, hint, color(ui::ColorRole::secondaryText), 40, kScale));
}

TEST_P(PaneRender, TriggerWithTheShortcutRefused) {
  const HotKeyCombo combo = HotKeyCombo::make(96, modifiers::command);
  p.rig.keys.takeByOtherApplication(combo.hotKey());
  p.preferences.setHotKey(combo);
  AppModel& model = p.started();
  ASSERT_TRUE(model.shortcutUnavailable());
  TriggerPane pane(model, p.preferences, ui::Formats("en_US"));
  const QImage image = render(pane, "settings-trigger-refused" + suffix());
  const QRectF footer = within(pane, *pane.shortcutSection()->footerLabel());
  EXPECT_TRUE(anyPixelNear(image, footer, color(ui::ColorRole::red), 40, kScale));
  EXPECT_LE(footer.bottom(), 560);  // the whole warning shows
}

TEST_P(PaneRender, AppearanceInTwoThemes) {
  for (const PlateTheme* theme : {&PlateTheme::enamel(), &PlateTheme::night()}) {
    SCOPED_TRACE(theme->id);
    p.preferences.setThemeID(theme->id);
    AppearancePane pane(p.preferences);
    const QImage image = render(pane, "settings-appearance-" + theme->id + suffix());
    const PreviewStage& preview = *pane.preview();
    const QRectF stage = within(pane, preview);
    // The plate in the theme's surface, the ring in its colour.
    const QRectF plate = preview.plateRect().translated(stage.topLeft());
    const double share = (plate.height() - 9) / plate.height();
    EXPECT_LE(distance(colorAt(image, QPointF(plate.left() + 9, plate.bottom() - 9)), surfaceAt(*theme, share)), 14);
    const QRectF line = preview.lineRect().translated(stage.topLeft());
    EXPECT_LE(distance(colorAt(image, QPointF(line.center().x(), line.top() + 1)), toQColor(theme->ringColor())), 40);
    // The chosen swatch, and only it, wears the accent ring.
    for (const ThemeSwatch* swatch : pane.swatches()) {
      const QRectF chip = swatch->chipRect().translated(within(pane, *swatch).topLeft());
      const QRectF ringSide(chip.left() - 4, chip.center().y() - 2, 2, 4);
      EXPECT_EQ(anyPixelNear(image, ringSide, color(ui::ColorRole::accent), 30, kScale), swatch->theme().id == theme->id)
          << swatch->theme().id;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(LightAndDark, PaneRender, ::testing::Values(Mode::light, Mode::dark),
                         [](const auto& info) { return std::string(pane_testing::modeName(info.param)); });

}  // namespace
