/*
 * Drives the shortcut recorder through direct key codes, through Qt key events and through its
 * buttons, and checks what ends up in the preferences, on its label and registered with a
 * simulated desktop. A test starts the model from a rig, begins a recording, which releases the
 * registered global shortcut, then sends a key or leaves the recording. Ending it puts a shortcut
 * back in force: the new one if a key was accepted, otherwise the stored one. Some effects are
 * checked straight after the key, while those that travel by a preference notice are checked after
 * the rig settles.
 */
#include <gtest/gtest.h>

#include <QDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QShortcut>
#include <QSignalSpy>
#include <QTest>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/settings/ShortcutRecorder.h"
#include "app/settings/TriggerPane.h"
#include "app/settings/tests/LookPaneTestSupport.h"
#include "app/ui/Controls.h"
#include "app/ui/Form.h"
#include "app/ui/Text.h"
#include "platform/KeyModifiers.h"

namespace {

using pane_testing::HostWindow;
using pane_testing::PaneRig;
namespace modifiers = platform::modifiers;

constexpr std::uint64_t shift = modifiers::shift;
constexpr std::uint64_t control = modifiers::control;
constexpr std::uint64_t option = modifiers::option;
constexpr std::uint64_t command = modifiers::command;
constexpr std::uint64_t fn = modifiers::function;
// Not part of the modifiers used for shortcuts: the table below feeds this bit in and expects it
// to be missing from the recorded flags.
constexpr std::uint64_t capsLock = 0x10000;

const HotKeyCombo kStored = HotKeyCombo::make(0x0C, control | command);  // Ctrl+Super+Q
const HotKeyCombo kControlOptionT = HotKeyCombo::make(0x11, control | option);

TEST(ShortcutRecorder, EachKeyPressEitherRecordsStopsOrHints) {
  struct Case {
    const char* name;
    std::uint32_t keyCode;
    std::uint64_t flags;
    std::optional<HotKeyCombo> recorded;  // none: the stored shortcut stays
    // True where the key is refused for want of Ctrl, Alt or Super; shift alone does not count as
    // one of them.
    bool hint;
    bool stillRecording;
  };
  // Escape (53) stops the recording when bare or with fn, is refused with shift, and is an
  // ordinary key once Ctrl is held. The fn and caps lock bits are dropped: command, option and fn
  // together are stored as 0x180000, which is command and option alone. A key code with no name is
  // shown in decimal, so 0x3F becomes "Key 63".
  const std::vector<Case> cases = {
      {"T", 0x11, 0, std::nullopt, true, true},
      {"shift-T", 0x11, shift, std::nullopt, true, true},
      {"Escape", 53, 0, std::nullopt, false, false},
      {"fn-Escape", 53, fn, std::nullopt, false, false},
      {"shift-Escape", 53, shift, std::nullopt, true, true},
      {"control-Escape", 53, control, HotKeyCombo{53, control, "Ctrl+Escape"}, false, false},
      {"command-option-fn-K", 0x28, command | option | fn, HotKeyCombo{0x28, 0x180000, "Alt+Super+K"}, false, false},
      {"command-Return", 36, command, HotKeyCombo{36, command, "Super+Return"}, false, false},
      {"control-option-T", 0x11, control | option, HotKeyCombo{0x11, control | option, "Ctrl+Alt+T"}, false, false},
      {"caps lock dropped", 0x11, control | option | capsLock, HotKeyCombo{0x11, control | option, "Ctrl+Alt+T"}, false,
       false},
      {"shift-command-Space", 49, shift | command, HotKeyCombo{49, shift | command, "Shift+Super+Space"}, false, false},
      {"command-F5", 96, command, HotKeyCombo{96, command, "Super+F5"}, false, false},
      {"a key without a name", 0x3F, option, HotKeyCombo{0x3F, option, "Alt+Key 63"}, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PaneRig p;
    // Stored before the model starts, and different from the combinations in the table, so a row
    // that records nothing can be told from one that does.
    p.preferences.setHotKey(kStored);
    AppModel& model = p.started();
    ShortcutRecorder recorder(p.preferences, model);
    recorder.startRecording();
    ASSERT_TRUE(recorder.isRecording());
    EXPECT_EQ(recorder.label(), "Press the keys…");

    recorder.handleKeyDown(c.keyCode, c.flags);
    EXPECT_EQ(p.preferences.hotKey(), c.recorded.value_or(kStored));
    EXPECT_EQ(recorder.hint().has_value(), c.hint);
    if (c.hint) {
      EXPECT_EQ(*recorder.hint(), "Include Ctrl, Alt or Super");
    }
    EXPECT_EQ(recorder.isRecording(), c.stillRecording);
    // The key monitor lives exactly as long as the recording; left behind, it would go on
    // swallowing the application's keys.
    EXPECT_EQ(recorder.hasMonitor(), c.stillRecording);
    // The recorder is never shown in this test, so visibility is asked relative to it; isVisible
    // would be false in both cases.
    EXPECT_EQ(recorder.hintLabel()->isVisibleTo(&recorder), c.hint);
    if (!c.stillRecording) {
      // Checked only after a stop, since during a recording the label holds the prompt instead of
      // a combination.
      EXPECT_EQ(recorder.label(), QString::fromStdString(c.recorded.value_or(kStored).display));
      // No display ever holds a control character.
      for (const QChar ch : recorder.label()) EXPECT_FALSE(ch.category() == QChar::Other_Control);
    }
  }
}

TEST(ShortcutRecorder, QtKeyEventsReachTheHandlerByKeyCode) {
  PaneRig p;
  AppModel& model = p.started();
  ShortcutRecorder recorder(p.preferences, model);
  // A separate top-level widget with no tie to the recorder, so a key that reaches the recorder
  // from here must have been caught application-wide.
  QLineEdit elsewhere;
  recorder.startRecording();

  // A modifier pressed alone has no key code: nothing changes.
  QTest::keyClick(&elsewhere, Qt::Key_Control, Qt::ControlModifier);
  QTest::keyClick(&elsewhere, Qt::Key_Alt, Qt::AltModifier);
  EXPECT_TRUE(recorder.isRecording());
  EXPECT_FALSE(recorder.hint().has_value());
  EXPECT_EQ(p.preferences.hotKey(), std::nullopt);

  // Keys meant for any widget of the application come here instead.
  QTest::keyClick(&elsewhere, Qt::Key_T, Qt::ControlModifier | Qt::AltModifier);
  // Qt::Key_T has to be translated to key code 0x11, and Qt's Ctrl and Alt to the control and
  // option flags, for this to match.
  EXPECT_EQ(p.preferences.hotKey(), kControlOptionT);
  EXPECT_FALSE(recorder.isRecording());
  EXPECT_TRUE(elsewhere.text().isEmpty());

  // Once it stopped, keys go where they were sent again.
  QTest::keyClicks(&elsewhere, "ok");
  EXPECT_EQ(elsewhere.text(), "ok");
}

// A dialog with a default button, a mnemonic, a text field and a window
// shortcut, each counting how often it acts.
struct KeyTargets {
  // Declared first because members are built in order and the children below need it as parent. It
  // is also destroyed last and deletes those children, so the plain pointers are not deleted by
  // hand.
  QDialog dialog;
  // Made without a parent; adding it to the dialog's layout in the constructor hands it to the
  // dialog.
  ShortcutRecorder* recorder;
  QPushButton* defaultButton = new QPushButton(QStringLiteral("OK"), &dialog);
  QPushButton* mnemonic = new QPushButton(QStringLiteral("&Go"), &dialog);
  QLineEdit* field = new QLineEdit(&dialog);
  // Created right after field, so Qt's default tab order leads from field to this one.
  QLineEdit* next = new QLineEdit(&dialog);
  // The same combination as kControlOptionT, so one key press shows whether the window or the
  // recorder received it.
  QShortcut* shortcut = new QShortcut(QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_T), &dialog);
  // The spies follow the objects they watch, which must exist before a spy can connect to them.
  QSignalSpy defaults{defaultButton, &QPushButton::clicked};
  QSignalSpy mnemonics{mnemonic, &QPushButton::clicked};
  QSignalSpy shortcuts{shortcut, &QShortcut::activated};

  KeyTargets(Preferences& preferences, AppModel& model) : recorder(new ShortcutRecorder(preferences, model)) {
    auto* layout = new QVBoxLayout(&dialog);
    for (QWidget* w : std::initializer_list<QWidget*>{recorder, field, next, mnemonic, defaultButton}) {
      layout->addWidget(w);
    }
    defaultButton->setDefault(true);
  }
};

TEST(ShortcutRecorder, WhileRecordingNoOtherControlSeesAKey) {
  PaneRig p;
  AppModel& model = p.started();
  KeyTargets t(p.preferences, model);
  t.dialog.show();
  t.dialog.activateWindow();
  // Focus and window shortcuts work only in an active window, so without this wait the keys below
  // could fail for reasons unrelated to the recorder.
  ASSERT_TRUE(QTest::qWaitForWindowActive(&t.dialog, 10000));
  t.field->setFocus();
  ASSERT_TRUE(QTest::qWaitFor([&] { return t.field->hasFocus(); }, 10000));

  // Without a recording each of them acts: the fixture works.
  QTest::keyClick(t.field, Qt::Key_Return);
  EXPECT_EQ(t.defaults.count(), 1);
  QTest::keyClick(t.field, Qt::Key_G, Qt::AltModifier);
  // A mnemonic presses its button down at once and clicks a moment later.
  EXPECT_TRUE(QTest::qWaitFor([&] { return t.mnemonics.count() == 1; }, 10000));
  QTest::keyClick(t.field, Qt::Key_T, Qt::ControlModifier | Qt::AltModifier);
  EXPECT_EQ(t.shortcuts.count(), 1);
  // Tab must start from field, whatever the earlier keys did to the focus.
  t.field->setFocus();
  QTest::keyClick(t.field, Qt::Key_Tab);
  EXPECT_TRUE(t.next->hasFocus());

  t.field->setFocus();
  t.recorder->startRecording();
  QTest::keyClick(t.field, Qt::Key_Return);
  QTest::keyClick(t.field, Qt::Key_Tab);
  QTest::keyClicks(t.field, "x");
  // Still the one click from before the recording. Return, Tab and x carry no modifier, so each is
  // refused with the hint and the recording goes on.
  EXPECT_EQ(t.defaults.count(), 1);
  EXPECT_TRUE(t.field->hasFocus());
  EXPECT_TRUE(t.field->text().isEmpty());
  EXPECT_TRUE(t.recorder->isRecording());
  EXPECT_EQ(t.recorder->hint(), ShortcutRecorder::includeModifierHint());

  // The mnemonic's keys and the window's shortcut are recorded instead.
  QTest::keyClick(t.field, Qt::Key_G, Qt::AltModifier);
  // A click count read right away would still be 1 even if the mnemonic had fired, because the
  // click comes later. The button not being down shows the key never reached it.
  EXPECT_FALSE(t.mnemonic->isDown());
  EXPECT_TRUE(t.field->hasFocus());
  EXPECT_EQ(t.mnemonics.count(), 1);
  EXPECT_EQ(p.preferences.hotKey(), HotKeyCombo::make(0x05, option));
  EXPECT_EQ(t.recorder->label(), "Alt+G");
  // Recording Alt+G ended the previous recording, so the next key needs a new one.
  t.recorder->startRecording();
  QTest::keyClick(t.field, Qt::Key_T, Qt::ControlModifier | Qt::AltModifier);
  EXPECT_EQ(t.shortcuts.count(), 1);
  EXPECT_EQ(p.preferences.hotKey(), kControlOptionT);
}

TEST(ShortcutRecorder, HintStaysBesideANewShortcutAndClearLeavesNone) {
  PaneRig p;
  AppModel& model = p.started();
  ShortcutRecorder recorder(p.preferences, model);
  recorder.show();
  EXPECT_EQ(recorder.label(), "Record shortcut");
  EXPECT_FALSE(recorder.clearButton()->isVisibleTo(&recorder));

  recorder.toggleRecording();
  EXPECT_TRUE(recorder.recordButton()->isTinted());
  EXPECT_EQ(recorder.recordButton()->title(), "Press the keys…");
  recorder.handleKeyDown(0x11, 0);
  // The bare T before it raised the hint. An accepted key ends the recording but does not take the
  // hint away; only the next start does.
  recorder.handleKeyDown(96, command);
  EXPECT_EQ(recorder.hint(), ShortcutRecorder::includeModifierHint());
  EXPECT_TRUE(recorder.hintLabel()->isVisibleTo(&recorder));
  EXPECT_EQ(recorder.recordButton()->title(), "Super+F5");
  EXPECT_EQ(recorder.recordButton()->font().weight(), QFont::DemiBold);
  EXPECT_FALSE(recorder.recordButton()->isTinted());
  EXPECT_TRUE(recorder.clearButton()->isVisibleTo(&recorder));

  // Clear hides while recording, and the next start clears the hint.
  recorder.toggleRecording();
  EXPECT_FALSE(recorder.hint().has_value());
  EXPECT_FALSE(recorder.clearButton()->isVisibleTo(&recorder));
  EXPECT_EQ(recorder.recordButton()->font().weight(), QFont::Normal);
  recorder.toggleRecording();  // a second press stops
  EXPECT_FALSE(recorder.isRecording());
  // Stopping by the button records nothing, so Super+F5 from the earlier recording is still
  // stored.
  EXPECT_EQ(p.preferences.hotKey(), HotKeyCombo::make(96, command));

  recorder.clearButton()->click();
  EXPECT_EQ(p.preferences.hotKey(), std::nullopt);
  EXPECT_EQ(recorder.recordButton()->title(), "Record shortcut");
  EXPECT_EQ(recorder.recordButton()->font().weight(), QFont::Normal);
  EXPECT_FALSE(recorder.clearButton()->isVisibleTo(&recorder));
}

// The global shortcut around a recording, on the simulated desktop.
TEST(ShortcutRecorder, TheShortcutIsGivenBackWhileRecordingAndTakenOnceAfterwards) {
  PaneRig p;
  p.preferences.setHotKey(kControlOptionT);
  AppModel& model = p.started();
  // The model registers the stored shortcut as it starts; the release checked next would mean
  // nothing without this.
  ASSERT_EQ(p.rig.keys.registered(), std::vector{kControlOptionT.hotKey()});
  ShortcutRecorder recorder(p.preferences, model);

  recorder.startRecording();
  // Read without settling first: the release happens within startRecording itself.
  EXPECT_TRUE(p.rig.keys.registered().empty());
  // Pressed now, it reaches no look-up: the desktop holds it for no one.
  EXPECT_FALSE(p.rig.keys.press(kControlOptionT.hotKey()));

  // Recording the same combination leaves it registered once.
  recorder.handleKeyDown(0x11, control | option);
  // Lets the preference's notice reach the model as well, so a second registration caused by it
  // would show up as an extra entry in the list compared below.
  p.rig.settle();
  EXPECT_EQ(p.rig.keys.registered(), std::vector{kControlOptionT.hotKey()});
  EXPECT_FALSE(model.shortcutUnavailable());

  // A new one replaces it.
  recorder.startRecording();
  recorder.handleKeyDown(96, command);
  p.rig.settle();
  EXPECT_EQ(p.rig.keys.registered(), std::vector{HotKeyCombo::make(96, command).hotKey()});
  EXPECT_TRUE(p.rig.keys.press(HotKeyCombo::make(96, command).hotKey()));
}

TEST(ShortcutRecorder, ARecordedShortcutIsTakenAtOnceNotTheOneItReplaces) {
  PaneRig p;
  p.preferences.setHotKey(kControlOptionT);
  AppModel& model = p.started();
  ShortcutRecorder recorder(p.preferences, model);
  recorder.startRecording();
  // The old combination went to another application while recording.
  p.rig.keys.takeByOtherApplication(kControlOptionT.hotKey());
  // Collects each published value, because a warning that came and went would not be visible in
  // the final state. An empty list also passes.
  std::vector<bool> published;
  QObject::connect(&model, &AppModel::shortcutUnavailableChanged, &recorder,
                   [&] { published.push_back(model.shortcutUnavailable()); });

  const HotKeyCombo commandF5 = HotKeyCombo::make(96, command);
  // The new combination must be registered without first trying the old one, which the desktop
  // would now refuse and the model would report.
  recorder.handleKeyDown(96, command);
  // Before the preference's notice arrives, the new one is in force.
  EXPECT_EQ(p.rig.keys.registered(), std::vector{commandF5.hotKey()});
  p.rig.settle();
  EXPECT_EQ(p.rig.keys.registered(), std::vector{commandF5.hotKey()});
  EXPECT_FALSE(model.shortcutUnavailable());
  // The refused old combination was never reported.
  for (bool unavailable : published) EXPECT_FALSE(unavailable);
}

// Every way of leaving a recording, on a Trigger pane in its window.
TEST(ShortcutRecorder, LeavingTheRecordingEndsItAndTakesTheShortcutBack) {
  struct Case {
    const char* name;
    // The pane is passed as a QPointer so that deleting it inside the function is seen by the
    // caller.
    std::function<void(HostWindow& host, QPointer<TriggerPane>& pane, QWidget& other)> leave;
  };
  const std::vector<Case> cases = {
      {"pane switched away", [](HostWindow&, QPointer<TriggerPane>& pane, QWidget&) { delete pane.data(); }},
      {"window closed", [](HostWindow& host, QPointer<TriggerPane>&, QWidget&) { host.window.close(); }},
      {"another window active",
       [](HostWindow& host, QPointer<TriggerPane>&, QWidget& other) {
         other.resize(200, 100);
         other.show();
         other.activateWindow();
         ASSERT_TRUE(QTest::qWaitForWindowActive(&other, 10000));
         EXPECT_FALSE(host.window.isActiveWindow());
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PaneRig p;
    p.preferences.setHotKey(kControlOptionT);
    AppModel& model = p.started();
    // The window owns the pane.
    QPointer<TriggerPane> pane = new TriggerPane(model, p.preferences, ui::Formats("en_US"));
    HostWindow host(pane);
    ASSERT_TRUE(host.showActive());
    // Null after the first way of leaving, which destroys the recorder with its pane. The checks
    // on the recorder are then skipped, while those on the registration and the key filter still
    // run.
    QPointer<ShortcutRecorder> recorder = pane->recorder();
    recorder->recordButton()->click();
    ASSERT_TRUE(recorder->isRecording());
    ASSERT_TRUE(p.rig.keys.registered().empty());

    // Lives until the end of the loop body, so in the third case it remains the active window
    // while the outcome is checked.
    QWidget other;
    c.leave(host, pane, other);
    if (recorder) {
      EXPECT_FALSE(recorder->isRecording());
      EXPECT_FALSE(recorder->hasMonitor());
      EXPECT_EQ(recorder->label(), "Ctrl+Alt+T");
    }
    // No settling here: leaving must take the shortcut back at once, even when the recorder is
    // being destroyed.
    EXPECT_EQ(p.rig.keys.registered(), std::vector{kControlOptionT.hotKey()});
    // The filter is gone: keys reach their widget again.
    QLineEdit probe;
    QTest::keyClicks(&probe, "ok");
    EXPECT_EQ(probe.text(), "ok");
  }
}

TEST(ShortcutRecorder, ACombinationTakenMeanwhileTurnsTheFooterRedUntilCleared) {
  PaneRig p;
  p.preferences.setHotKey(kControlOptionT);
  AppModel& model = p.started();
  TriggerPane pane(model, p.preferences, ui::Formats("en_US"));
  ui::Label* footer = pane.shortcutSection()->footerLabel();
  EXPECT_EQ(footer->text(), "Works any time, whichever option is chosen above.");

  pane.recorder()->startRecording();
  // Possible only now, as the recording has released the combination and another application can
  // claim it.
  p.rig.keys.takeByOtherApplication(kControlOptionT.hotKey());
  pane.recorder()->handleKeyDown(53, 0);  // Escape: the old shortcut is asked for again
  EXPECT_TRUE(model.shortcutUnavailable());
  EXPECT_TRUE(pane.showsShortcutWarning());
  EXPECT_EQ(footer->text(),
            "The desktop wouldn't register that shortcut. Another app may be using it; try a different one.");
  EXPECT_EQ(footer->tint().role, ui::ColorRole::red);

  // With no shortcut stored there is nothing left to be refused, so the warning ends and the
  // footer returns to its usual text and colour once the notice has arrived.
  pane.recorder()->clearButton()->click();
  p.rig.settle();
  EXPECT_FALSE(model.shortcutUnavailable());
  EXPECT_EQ(footer->text(), "Works any time, whichever option is chosen above.");
  EXPECT_EQ(footer->tint().role, ui::ColorRole::secondaryText);
}

}  // namespace
