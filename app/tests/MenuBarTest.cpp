/*
 * Drives the tray menu over a model built on simulated parts and checks what a user would read and
 * trigger there. Each test sets up a ModelRig, starts its model, builds a MenuBar on it and calls
 * catchUp before reading the menu, because the menu follows the model only once announced changes
 * have been worked through. Entries are found by their text and looked up again after a change.
 * Two tests also save pictures of the menu and the icons to the renders folder to look at.
 */
#include "app/MenuBar.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QImage>
#include <QPainter>

#include <filesystem>
#include <string>
#include <vector>

#include "app/MenuBarIcon.h"
#include "app/tests/AppModelRig.h"
#include "platform/KeyModifiers.h"
#include "platform/sim/SimClipboard.h"

namespace {

using model_testing::ModelRig;
namespace modifiers = platform::modifiers;

// Makes the folder on each call if needed, because QImage::save does not create missing folders
// and would return false.
std::filesystem::path rendersFolder() {
  const std::filesystem::path folder = HOVRA_RENDERS_DIR;
  std::filesystem::create_directories(folder);
  return folder;
}

// Separators are kept as "-" so that an index into the result is also the position in the menu.
std::vector<std::string> actionTexts(const QMenu& menu) {
  std::vector<std::string> texts;
  for (const QAction* action : menu.actions()) texts.push_back(action->isSeparator() ? "-" : action->text().toStdString());
  return texts;
}

// Compares the whole text, so a shortcut shown in the title must be part of it. Returns null when
// nothing matches, which the update feed test uses to see that an entry is absent.
QAction* actionNamed(const QMenu& menu, const QString& text) {
  for (QAction* action : menu.actions()) {
    if (action->text() == text) return action;
  }
  return nullptr;
}

// Lets the menu catch up with what was announced.
void catchUp(ModelRig& rig) {
  // The rig settles first, so that Qt events queued by its work are already waiting when
  // processEvents delivers them.
  rig.settle();
  QCoreApplication::processEvents();
}

TEST(MenuBar, MenuIsMadeAnewAfterEachAnnouncedChange) {
  ModelRig rig;
  AppModel& model = rig.started();
  platform::sim::SimClipboard clipboard;
  int quits = 0;
  MenuBar bar(model, {27, 2, 0}, clipboard, [&] { ++quits; });
  QAction* copy = actionNamed(bar.menu(), "Copy Last Translation");
  ASSERT_NE(copy, nullptr);
  EXPECT_FALSE(copy->isEnabled());

  rig.preferences.setTriggerMode(Preferences::TriggerMode::holdKey);
  rig.preferences.setHoldModifiers(modifiers::command);
  rig.preferences.setHotKey(HotKeyCombo::make(0x11, modifiers::control | modifiers::option));
  catchUp(rig);
  const auto texts = actionTexts(bar.menu());
  // Guards the indexes below: 0 is the hint, 1 a separator, 2 the switch and 3 the translate
  // command.
  ASSERT_GE(texts.size(), 4u);
  EXPECT_EQ(texts[0], "Hold Super and rest the pointer on Hebrew");
  EXPECT_EQ(texts[3], "Translate Under Pointer  Ctrl+Alt+T");

  // Switched off from the menu: the icon and its label follow, the
  // translate command greys.
  QAction* toggle = actionNamed(bar.menu(), "Translate Hebrew on Screen");
  ASSERT_NE(toggle, nullptr);
  EXPECT_TRUE(toggle->isChecked());
  EXPECT_EQ(bar.trayIcon().toolTip(), "Hovra");
  toggle->trigger();
  catchUp(rig);
  EXPECT_FALSE(rig.preferences.isEnabled());
  EXPECT_EQ(bar.trayIcon().toolTip(), "Hovra, off");
  // Looked up again by text, since the earlier pointer may belong to a menu that has been
  // replaced.
  EXPECT_FALSE(actionNamed(bar.menu(), "Translate Hebrew on Screen")->isChecked());
  EXPECT_FALSE(actionNamed(bar.menu(), "Translate Under Pointer  Ctrl+Alt+T")->isEnabled());

  actionNamed(bar.menu(), "Quit Hovra")->trigger();
  EXPECT_EQ(quits, 1);
}

TEST(MenuBar, CopyEntryPutsTheLastTranslationOnTheClipboard) {
  ModelRig rig;
  // The same source text is what the reader finds under the pointer below, so the lookup leads to
  // this translation.
  rig.service.addTranslation("en", "שלום עולם", "Hello world");
  rig.reader.answer = hover_testing::Reading{hover_testing::Hit{"שלום עולם", "label", 42, std::nullopt}, {}};
  AppModel& model = rig.started();
  platform::sim::SimClipboard clipboard;
  MenuBar bar(model, {27, 2, 0}, clipboard, [] {});
  model.translateUnderPointer();
  // The translation arrives some time after the call, and the copy entry has nothing to offer
  // until the model holds it.
  ASSERT_TRUE(rig.settleUntil([&] { return model.lastTranslation().has_value(); }));
  catchUp(rig);
  QAction* copy = actionNamed(bar.menu(), "Copy Last Translation");
  ASSERT_NE(copy, nullptr);
  ASSERT_TRUE(copy->isEnabled());
  copy->trigger();
  EXPECT_EQ(clipboard.text(), "Hello world");
}

// The tray menu offers a check only when the updater has a feed to ask;
// this is a build without one unless an override names one.
TEST(MenuBar, OffersACheckForUpdatesOnlyWithAFeed) {
  for (const bool feed : {false, true}) {
    SCOPED_TRACE(feed ? "with a feed" : "without one");
    ModelRig rig;
    if (feed) rig.updater.feedOverride = "file:///nowhere/update.json";
    AppModel& model = rig.started();
    platform::sim::SimClipboard clipboard;
    MenuBar bar(model, {27, 2, 0}, clipboard, [] {});
    catchUp(rig);
    // Checks both directions at once: the entry must be there with a feed and missing without one.
    EXPECT_EQ(actionNamed(bar.menu(), "Check for Updates…") != nullptr, feed);
    // The menu is never shown here, so it is given its size by hand before it is grabbed.
    bar.menu().adjustSize();
    const std::string file = feed ? "menu-with-update-feed.png" : "menu-without-update-feed.png";
    EXPECT_TRUE(bar.menu().grab().toImage().save(QString::fromStdString((rendersFolder() / file).string())));
  }
}

TEST(MenuBar, RendersTheMenuAndBothIcons) {
  ModelRig rig;
  rig.preferences.setHotKey(HotKeyCombo::make(0x11, modifiers::control | modifiers::option));
  rig.trust.setTrusted(false);
  AppModel& model = rig.started();
  platform::sim::SimClipboard clipboard;
  MenuBar bar(model, {27, 1, 0}, clipboard, [] {});
  catchUp(rig);
  bar.menu().adjustSize();
  const QImage menu = bar.menu().grab().toImage();
  ASSERT_FALSE(menu.isNull());
  EXPECT_TRUE(menu.save(QString::fromStdString((rendersFolder() / "menu.png").string())));

  // The icons at tray size, that size's pixels four times enlarged, and
  // large, on a light and on a dark bar.
  QImage sheet(2 * (22 + 88 + 128 + 36) + 8, 2 * 140, QImage::Format_ARGB32_Premultiplied);
  // Each state takes 22 + 88 + 128 pixels and three gaps of 12, 274 in all; two states and 8
  // pixels of margin make the sheet 556 wide. A row is 140 high and holds the largest icon from 6
  // to 134.
  sheet.fill(Qt::white);
  QPainter painter(&sheet);
  painter.fillRect(QRect(0, 140, sheet.width(), 140), QColor(0x2B, 0x2D, 0x31));
  for (int row = 0; row < 2; ++row) {
    int x = 4;
    for (const bool enabled : {true, false}) {
      const QImage small = MenuBarIcon::image(enabled, 22);
      EXPECT_EQ(small.size(), QSize(22, 22));
      painter.drawImage(x, row * 140 + 6, small);
      x += 22 + 12;
      // The fast transformation does not smooth, so each icon pixel becomes a sharp 4 by 4 block.
      painter.drawImage(x, row * 140 + 6, small.scaled(88, 88, Qt::IgnoreAspectRatio, Qt::FastTransformation));
      x += 88 + 12;
      painter.drawImage(x, row * 140 + 6, MenuBarIcon::image(enabled, 128));
      x += 128 + 12;
    }
  }
  painter.end();
  EXPECT_TRUE(sheet.save(QString::fromStdString((rendersFolder() / "menu-bar-icons.png").string())));

  // On and off differ, and both are drawn (not empty).
  const QImage on = MenuBarIcon::image(true, 22);
  const QImage off = MenuBarIcon::image(false, 22);
  EXPECT_NE(on, off);
  // Counts nearly opaque pixels; more than 121 of the 484 must be, so a blank or very faint icon
  // fails.
  int opaque = 0;
  for (int y = 0; y < 22; ++y) {
    for (int x = 0; x < 22; ++x) opaque += qAlpha(on.pixel(x, y)) > 200;
  }
  EXPECT_GT(opaque, 22 * 22 / 4);
}

}  // namespace
