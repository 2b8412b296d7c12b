#include <gtest/gtest.h>

#include <QAccessible>
#include <QRadioButton>
#include <QSignalSpy>
#include <QSlider>

#include <string>
#include <vector>

#include "app/settings/ShortcutRecorder.h"
#include "app/settings/TriggerPane.h"
#include "app/settings/tests/LookPaneTestSupport.h"
#include "app/ui/Form.h"
#include "app/ui/Text.h"
#include "platform/KeyModifiers.h"

namespace {

using pane_testing::PaneRig;
using Mode = Preferences::TriggerMode;
namespace modifiers = platform::modifiers;

Keycap* capFor(const TriggerPane& pane, std::uint64_t flag) {
  for (Keycap* cap : pane.keycaps()) {
    if (cap->flag() == flag) return cap;
  }
  return nullptr;
}

TEST(TriggerPane, KeyCapsNeverLeaveTheSetEmpty) {
  PaneRig p;
  p.preferences.setTriggerMode(Mode::holdKey);
  p.preferences.setHoldModifiers(modifiers::option);
  AppModel& model = p.started();
  TriggerPane pane(model, p.preferences, ui::Formats("en_US"));
  ASSERT_EQ(pane.keycaps().size(), 5u);
  EXPECT_EQ(pane.modeSection()->footerLabel()->text(),
            "Hold Alt and rest the pointer on Hebrew. Let go to dismiss.");

  // The last key held stays held, and nothing is written.
  QSignalSpy writes(&p.preferences, &Preferences::holdModifiersChanged);
  capFor(pane, modifiers::option)->click();
  EXPECT_EQ(writes.count(), 0);
  EXPECT_TRUE(capFor(pane, modifiers::option)->isOn());

  capFor(pane, modifiers::command)->click();
  EXPECT_EQ(p.preferences.holdModifiers(), modifiers::option | modifiers::command);
  capFor(pane, modifiers::option)->click();
  EXPECT_EQ(p.preferences.holdModifiers(), modifiers::command);
  EXPECT_FALSE(capFor(pane, modifiers::option)->isOn());
  EXPECT_EQ(pane.modeSection()->footerLabel()->text(),
            "Hold Super and rest the pointer on Hebrew. Let go to dismiss.");

  // Assistive technologies read each cap by name, held or not.
  QAccessibleInterface* command = QAccessible::queryAccessibleInterface(capFor(pane, modifiers::command));
  ASSERT_NE(command, nullptr);
  EXPECT_EQ(command->text(QAccessible::Name), "super");
  EXPECT_EQ(command->text(QAccessible::Value), "held");
  EXPECT_EQ(QAccessible::queryAccessibleInterface(capFor(pane, modifiers::shift))->text(QAccessible::Value),
            "not held");
}

TEST(TriggerPane, AStoredFunctionKeyCanBeLetGoButNotHeldAgain) {
  PaneRig p;
  p.preferences.setTriggerMode(Mode::holdKey);
  p.preferences.setHoldModifiers(modifiers::function | modifiers::option);
  AppModel& model = p.started();
  TriggerPane pane(model, p.preferences, ui::Formats("en_US"));
  EXPECT_EQ(pane.modeSection()->footerLabel()->text(),
            "Hold Fn+Alt and rest the pointer on Hebrew. Let go to dismiss.");
  Keycap* fn = capFor(pane, modifiers::function);
  ASSERT_NE(fn, nullptr);
  EXPECT_TRUE(fn->isEnabled());

  fn->click();
  EXPECT_EQ(p.preferences.holdModifiers(), modifiers::option);
  EXPECT_FALSE(fn->isEnabled());
  fn->click();
  EXPECT_EQ(p.preferences.holdModifiers(), modifiers::option);
  EXPECT_FALSE(fn->isOn());

  // Without fn stored, the cap is off and cannot be pressed from the start.
  TriggerPane again(model, p.preferences, ui::Formats("en_US"));
  EXPECT_FALSE(capFor(again, modifiers::function)->isEnabled());
}

TEST(TriggerPane, EachModeShowsItsOwnDelayAndTheCapsSurviveASwitch) {
  PaneRig p;
  p.preferences.setTriggerMode(Mode::holdKey);
  p.preferences.setHoldModifiers(modifiers::control | modifiers::shift);
  p.preferences.setHoverDelay(2.0);
  p.preferences.setHoldDelay(0.25);
  AppModel& model = p.started();
  TriggerPane pane(model, p.preferences, ui::Formats("en_US"));

  EXPECT_TRUE(pane.holdKeyOption()->isChecked());
  ASSERT_NE(pane.delaySlider(), nullptr);
  EXPECT_EQ(pane.delaySlider()->title(), "Wait before translating");
  EXPECT_EQ(pane.delaySlider()->slider()->minimum(), 100);
  EXPECT_EQ(pane.delaySlider()->slider()->maximum(), 1000);
  EXPECT_EQ(pane.delaySlider()->slider()->value(), 250);
  EXPECT_EQ(pane.delaySlider()->valueText(), "0.2 s");  // rounded for display only
  EXPECT_TRUE(capFor(pane, modifiers::control)->isOn());
  EXPECT_TRUE(capFor(pane, modifiers::shift)->isOn());

  pane.hoverOption()->click();
  EXPECT_EQ(p.preferences.triggerMode(), Mode::hover);
  EXPECT_TRUE(pane.keycaps().empty());
  EXPECT_EQ(pane.delaySlider()->slider()->minimum(), 300);
  EXPECT_EQ(pane.delaySlider()->slider()->maximum(), 2000);
  EXPECT_EQ(pane.delaySlider()->valueText(), "2.0 s");
  EXPECT_EQ(pane.modeSection()->footerLabel()->text(),
            "Hovra translates when the pointer rests on Hebrew, and stays quiet while you drag or hold a key. "
            "Move away to dismiss.");

  pane.holdKeyOption()->click();
  EXPECT_EQ(pane.delaySlider()->slider()->value(), 250);
  EXPECT_TRUE(capFor(pane, modifiers::control)->isOn());
  EXPECT_TRUE(capFor(pane, modifiers::shift)->isOn());
  EXPECT_FALSE(capFor(pane, modifiers::option)->isOn());
  EXPECT_EQ(p.preferences.holdDelay(), 0.25);
  EXPECT_EQ(p.preferences.hoverDelay(), 2.0);

  // Another writer of the preference moves the slider along.
  p.preferences.setHoldDelay(0.8);
  EXPECT_EQ(pane.delaySlider()->slider()->value(), 800);
  EXPECT_EQ(pane.delaySlider()->valueText(), "0.8 s");
}

TEST(TriggerPane, TheValueIsWrittenForTheUsersLocale) {
  PaneRig p;
  p.preferences.setHoverDelay(0.6);
  AppModel& model = p.started();
  TriggerPane pane(model, p.preferences, ui::Formats("fr_FR"));
  EXPECT_EQ(pane.delaySlider()->valueText(), "0,6 s");
}

TEST(TriggerPane, BuildingItWritesNothingEvenForValuesTheControlsCannotShow) {
  struct Case {
    const char* name;
    Mode mode;
    double hover;
    double hold;
  };
  const std::vector<Case> cases = {
      {"hold-key, the default 0.25", Mode::holdKey, 0.6, 0.25},
      {"hold-key, below the range", Mode::holdKey, 0.6, 0.05},
      {"hover, above the range", Mode::hover, 3.5, 0.25},
      {"hover, between milliseconds", Mode::hover, 0.6004, 0.25},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PaneRig p;
    p.preferences.setTriggerMode(c.mode);
    p.preferences.setHoverDelay(c.hover);
    p.preferences.setHoldDelay(c.hold);
    AppModel& model = p.started();
    p.rig.settle();
    QSignalSpy notices(&p.preferences, &Preferences::willChange);
    {
      TriggerPane pane(model, p.preferences, ui::Formats("en_US"));
      pane.show();
      p.rig.settle();
    }
    EXPECT_EQ(notices.count(), 0);
    EXPECT_EQ(p.preferences.hoverDelay(), c.hover);
    EXPECT_EQ(p.preferences.holdDelay(), c.hold);
  }
}

TEST(TriggerPane, AMovedSliderWritesEveryValueOnTheWay) {
  PaneRig p;
  p.preferences.setTriggerMode(Mode::hover);
  p.preferences.setHoverDelay(0.6);
  AppModel& model = p.started();
  TriggerPane pane(model, p.preferences, ui::Formats("en_US"));
  QSlider* slider = pane.delaySlider()->slider();

  slider->triggerAction(QAbstractSlider::SliderSingleStepAdd);
  EXPECT_DOUBLE_EQ(p.preferences.hoverDelay(), 0.61);
  // A drag: each position on the way is written, not only where it ends.
  slider->setSliderDown(true);
  std::vector<double> written;
  QObject::connect(&p.preferences, &Preferences::hoverDelayChanged, &pane,
                   [&] { written.push_back(p.preferences.hoverDelay()); });
  for (int ms : {700, 950, 1234}) slider->setSliderPosition(ms);
  slider->setSliderDown(false);
  EXPECT_EQ(written, (std::vector<double>{0.7, 0.95, 1.234}));
  EXPECT_EQ(pane.delaySlider()->valueText(), "1.2 s");
  slider->triggerAction(QAbstractSlider::SliderToMaximum);
  EXPECT_DOUBLE_EQ(p.preferences.hoverDelay(), 2.0);
}

}  // namespace
