#include "app/settings/SettingsView.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>

#include <optional>
#include <string>
#include <vector>

#include "app/AppDelegate.h"
#include "app/AppWindow.h"
#include "app/settings/GeneralPane.h"
#include "app/settings/tests/SettingsTestSupport.h"
#include "app/ui/AppIcon.h"
#include "app/ui/Form.h"

namespace {

using Pane = SettingsView::Pane;
using settings_testing::SettingsRig;

TEST(SettingsView, PanesComeInOrderAndOnlyTheExactNameMakesOne) {
  const std::vector<Pane> order(SettingsView::allPanes().begin(), SettingsView::allPanes().end());
  EXPECT_EQ(order, (std::vector{Pane::trigger, Pane::appearance, Pane::pictures, Pane::general, Pane::about}));
  std::vector<std::string> names;
  for (const Pane pane : order) names.emplace_back(SettingsView::rawValue(pane));
  EXPECT_EQ(names, (std::vector<std::string>{"Trigger", "Appearance", "Pictures", "General", "About"}));

  struct Case {
    const char* raw;
    std::optional<Pane> pane;
  };
  const std::vector<Case> cases = {
      {"About", Pane::about},     {"about", std::nullopt},      {"ABOUT", std::nullopt},
      {"Trigger", Pane::trigger}, {"General ", std::nullopt},   {"", std::nullopt},
      {"Pictures", Pane::pictures}, {"Appearance", Pane::appearance},
  };
  for (const Case& c : cases) EXPECT_EQ(SettingsView::paneFromRawValue(c.raw), c.pane) << c.raw;
}

TEST(SettingsView, EachSidebarRowShowsItsPaneAndSaysSoToAccessibility) {
  SettingsRig setup;
  AppModel& model = setup.rig.make();
  SettingsView view(model, model.preferences(), Pane::trigger);
  EXPECT_EQ(view.size(), QSize(733, 560));
  const auto& rows = view.sidebarRows();
  ASSERT_EQ(rows.size(), SettingsView::allPanes().size());

  for (std::size_t i = 0; i < rows.size(); ++i) {
    const Pane pane = SettingsView::allPanes()[i];
    SCOPED_TRACE(SettingsView::rawValue(pane));
    EXPECT_EQ(rows[i]->title().toStdString(), SettingsView::rawValue(pane));
    QTest::mouseClick(rows[i], Qt::LeftButton, {}, QPoint(rows[i]->width() - 4, rows[i]->height() / 2));
    EXPECT_EQ(view.pane(), pane);
    for (std::size_t j = 0; j < rows.size(); ++j) {
      EXPECT_EQ(rows[j]->isSelected(), i == j) << j;
      QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(rows[j]);
      ASSERT_NE(accessible, nullptr);
      EXPECT_EQ(accessible->role(), QAccessible::Button);
      EXPECT_EQ(accessible->state().selected, i == j) << j;
      EXPECT_EQ(accessible->text(QAccessible::Name), rows[j]->title());
    }
    // A pane's widget stands alone in its column.
    if (view.paneWidget() != nullptr) {
      EXPECT_EQ(view.paneWidget()->parentWidget()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly).size(), 1);
    }
  }
  EXPECT_NE(qobject_cast<GeneralPane*>((view.selectPane(Pane::general), view.paneWidget())), nullptr);
}

TEST(SettingsView, TheShownRowKeepsItsPaneAndAnotherReplacesIt) {
  SettingsRig setup;
  AppModel& model = setup.rig.make();
  SettingsView view(model, model.preferences(), Pane::general);
  QPointer<QWidget> general = view.paneWidget();
  ASSERT_NE(qobject_cast<GeneralPane*>(general.data()), nullptr);
  SidebarRow* generalRow = view.sidebarRows()[3];

  QTest::mouseClick(generalRow, Qt::LeftButton);
  EXPECT_EQ(view.paneWidget(), general.data());
  EXPECT_TRUE(generalRow->isSelected());

  // Pressed through accessibility, as a screen reader would.
  QAccessibleInterface* about = QAccessible::queryAccessibleInterface(view.sidebarRows()[4]);
  about->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
  EXPECT_EQ(view.pane(), Pane::about);
  EXPECT_TRUE(general.isNull());

  QTest::mouseClick(generalRow, Qt::LeftButton);
  EXPECT_NE(qobject_cast<GeneralPane*>(view.paneWidget()), nullptr);
}

TEST(SettingsView, LaidOutAsSidebarDividerAndPaneColumn) {
  SettingsRig setup;
  AppModel& model = setup.rig.make();
  SettingsView view(model, model.preferences(), Pane::general);
  view.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
  const QWidget* pane = view.paneWidget();
  ASSERT_NE(pane, nullptr);
  EXPECT_EQ(pane->mapTo(&view, QPoint(0, 0)), QPoint(173, 0));
  EXPECT_EQ(pane->size(), QSize(560, 560));
  for (const SidebarRow* row : view.sidebarRows()) {
    EXPECT_EQ(row->mapTo(&view, QPoint(0, 0)).x(), 10);
    EXPECT_EQ(row->width(), 152);
  }
  EXPECT_EQ(view.sidebarRows().front()->mapTo(&view, QPoint(0, 0)).y(), 44);
  // The icon sits at the foot of the sidebar, centred across it.
  const auto* icon = view.findChild<ui::ImageView*>();
  ASSERT_NE(icon, nullptr);
  const QRect iconBox(icon->mapTo(&view, QPoint(0, 0)), icon->size());
  EXPECT_EQ(iconBox, QRect(50, 560 - 14 - 72, 72, 72));
  EXPECT_FALSE(icon->image().isNull());
}

// The settings window as the model opens it.
TEST(SettingsWindow, IsAFixedClosableWindowThatHidesAndMovesByItsBackground) {
  SettingsRig setup;
  AppModel& model = setup.rig.started();
  model.openSettings(Pane::general);
  auto* window = qobject_cast<AppWindow*>(model.settingsWindow());
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(window->windowTitle(), "Hovra Settings");
  EXPECT_TRUE(window->isVisible());
  EXPECT_EQ(window->size(), QSize(733, 560));
  EXPECT_EQ(window->minimumSize(), window->maximumSize());
  const Qt::WindowFlags flags = window->windowFlags();
  EXPECT_TRUE(flags.testFlag(Qt::WindowCloseButtonHint));
  EXPECT_FALSE(flags.testFlag(Qt::WindowMinimizeButtonHint));
  EXPECT_FALSE(flags.testFlag(Qt::WindowMaximizeButtonHint));
  EXPECT_FALSE(window->windowIcon().isNull());

  // A press on a plain text or on the sidebar moves the window; a press on
  // a control works the control.
  auto* pane = window->findChild<GeneralPane*>();
  ASSERT_NE(pane, nullptr);
  QSignalSpy moves(window, &AppWindow::backgroundPressed);
  QTest::mousePress(pane->screenReadingRow()->titleLabel(), Qt::LeftButton);
  EXPECT_EQ(moves.size(), 1);
  QTest::mousePress(window->findChild<SettingsView*>(), Qt::LeftButton, {}, QPoint(80, 300));
  EXPECT_EQ(moves.size(), 2);
  const bool wasOn = pane->translateSwitch()->isChecked();
  QTest::mouseClick(pane->translateSwitch(), Qt::LeftButton);
  EXPECT_EQ(moves.size(), 2);
  EXPECT_NE(pane->translateSwitch()->isChecked(), wasOn);

  window->close();
  EXPECT_FALSE(window->isVisible());
  EXPECT_EQ(model.settingsWindow(), window);
}

// The launch handler and a second launch handing over its arguments.
TEST(SettingsWindow, SettingsOptionOpensThePaneNamedOrBringsTheWindowBack) {
  SettingsRig setup;
  AppModel& model = setup.rig.make();
  const auto shown = [&]() -> std::optional<Pane> {
    if (model.settingsWindow() == nullptr || !model.settingsWindow()->isVisible()) return std::nullopt;
    return model.settingsWindow()->findChild<SettingsView*>()->pane();
  };
  AppDelegate delegate(model, std::vector<std::string>{"hovra", "--settings", "ABOUT"}, AppDelegate::Steps{});
  delegate.applicationDidFinishLaunching();
  setup.rig.settle();
  EXPECT_EQ(shown(), Pane::about);

  // Moved to General in the sidebar, then closed: asked again without a
  // pane it comes back as it was.
  QWidget* window = model.settingsWindow();
  window->findChild<SettingsView*>()->sidebarRows()[3]->click();
  window->close();
  for (const std::vector<std::string>& arguments :
       {std::vector<std::string>{"hovra", "--settings", "abo"}, std::vector<std::string>{"hovra", "--settings"}}) {
    delegate.handOver(arguments);
    EXPECT_EQ(model.settingsWindow(), window);
    EXPECT_EQ(shown(), Pane::general);
  }

  // A named pane builds a new window.
  delegate.handOver(std::vector<std::string>{"hovra", "--settings", "Trigger"});
  EXPECT_NE(model.settingsWindow(), window);
  EXPECT_EQ(shown(), Pane::trigger);
}

TEST(SettingsWindow, WithoutAnOpenWindowNoPaneNamedOpensAtTrigger) {
  SettingsRig setup;
  AppModel& model = setup.rig.make();
  AppDelegate delegate(model, std::vector<std::string>{"hovra", "--settings", "abo"}, AppDelegate::Steps{});
  delegate.applicationDidFinishLaunching();
  ASSERT_NE(model.settingsWindow(), nullptr);
  EXPECT_EQ(model.settingsWindow()->findChild<SettingsView*>()->pane(), Pane::trigger);
}

}  // namespace
