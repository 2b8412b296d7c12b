// Pictures of the settings window's content under build/renders/, in light
// and dark, for a person to look at; each also checks what it shows.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLineEdit>
#include <QScrollBar>

#include <string>
#include <vector>

#include "app/settings/AboutPane.h"
#include "app/settings/AppearancePane.h"
#include "app/settings/GeneralPane.h"
#include "app/settings/PicturesPane.h"
#include "app/settings/SettingsView.h"
#include "app/settings/TriggerPane.h"
#include "app/settings/tests/PaneTestSupport.h"
#include "app/settings/tests/SettingsTestSupport.h"
#include "ocr/OCRModelCatalog.h"
#include "app/ui/Form.h"
#include "app/ui/Render.h"
#include "platform/translation/LibreTranslateService.h"

namespace {

using Mode = ui::Appearance::Mode;
using platform::sim::LanguagePack;
using settings_testing::buttonTitles;
using settings_testing::SettingsRig;

struct Scene {
  const char* name;
  bool trusted;
  LanguagePack pack;
  TargetLanguage target;
  bool opensAtLogin;
  // What the pane must show.
  std::vector<std::string> buttons;
  std::string translationTitle;
};

TEST(SettingsRender, GeneralPaneInLightAndDark) {
  const std::vector<Scene> scenes = {
      {"settings-general-ready", true, LanguagePack::installed, TargetLanguage::english, true,
       {"Open Setup Guide", "Check", "Remove"}, "Hebrew to English"},
      {"settings-general-attention", false, LanguagePack::downloadable, TargetLanguage::russian, false,
       {"Allow…", "Set Up…", "Open Setup Guide", "Check", "Remove"}, "Hebrew to Russian"},
      {"settings-general-unsupported", true, LanguagePack::impossible, TargetLanguage::french, false,
       {"Open Setup Guide", "Check", "Remove"}, "Hebrew to French"},
  };
  for (const Scene& scene : scenes) {
    for (const Mode mode : {Mode::light, Mode::dark}) {
      const std::string file =
          std::string(scene.name) + (mode == Mode::dark ? "-dark" : "-light") + ".png";
      SCOPED_TRACE(file);
      kit_testing::AppearanceScope keepLook;
      SettingsRig setup;
      ui::Appearance::shared().setMode(mode);
      setup.rig.trust.setTrusted(scene.trusted);
      setup.rig.service.setPack(std::string(scene.target.rawValue()), scene.pack);
      setup.rig.preferences.setTargetLanguage(scene.target);
      setup.rig.loginItem.setEnabled(scene.opensAtLogin);
      AppModel& model = setup.rig.started();
      SettingsView view(model, model.preferences(), SettingsView::Pane::general);

      const auto written = ui::renderToPng(view, kit_testing::rendersFolder() / file);
      ASSERT_TRUE(written.has_value()) << written.error();
      EXPECT_EQ(*written, QSize(733, 560));

      const auto* pane = qobject_cast<GeneralPane*>(view.paneWidget());
      ASSERT_NE(pane, nullptr);
      EXPECT_TRUE(view.sidebarRows()[3]->isSelected());
      EXPECT_EQ(buttonTitles(*pane), scene.buttons);
      for (const ui::Button* button : pane->findChildren<ui::Button*>()) {
        // Removing a key shows only while one is stored.
        if (button == pane->serverKeyClearButton()) continue;
        EXPECT_TRUE(button->isEnabled()) << button->title().toStdString();
        EXPECT_TRUE(button->isVisibleTo(&view)) << button->title().toStdString();
      }
      for (const ui::Switch* control : pane->findChildren<ui::Switch*>()) EXPECT_TRUE(control->isEnabled());
      EXPECT_TRUE(pane->translateSwitch()->isChecked());
      EXPECT_EQ(pane->loginSwitch()->isChecked(), scene.opensAtLogin);
      EXPECT_EQ(pane->languagePicker()->currentText().toStdString(), std::string(scene.target.nativeName()));
      EXPECT_EQ(pane->translationRow()->title().toStdString(), scene.translationTitle);
      // Everything fits in the column: the form needs no scrolling.
      auto* form = pane->findChild<ui::Form*>();
      ASSERT_NE(form, nullptr);
      EXPECT_EQ(form->verticalScrollBar()->maximum(), 0);
    }
  }
}

// The General pane of a build with an update feed and of one without, with
// an address that holds a user name and password: the field shows neither.
TEST(SettingsRender, GeneralPaneWithAndWithoutAnUpdateFeed) {
  for (const bool feed : {true, false}) {
    const std::string file = std::string("settings-general-") + (feed ? "with" : "without") + "-update-feed.png";
    SCOPED_TRACE(file);
    kit_testing::AppearanceScope keepLook;
    SettingsRig setup;
    ui::Appearance::shared().setMode(Mode::light);
    setup.rig.trust.setTrusted(true);
    setup.rig.service.setPack("en", LanguagePack::installed);
    AppModel& model = setup.rig.started();
    model.preferences().defaults().set(platform::LibreTranslateService::urlKey,
                                       std::string("http://user:secret@127.0.0.1:5100/"));
    GeneralPane pane(model, model.preferences(), feed ? "updates.example.org" : "");
    pane.setFixedSize(SettingsView::kPaneWidth, 560);
    const auto written = ui::renderToPng(pane, kit_testing::rendersFolder() / file);
    ASSERT_TRUE(written.has_value()) << written.error();
    EXPECT_EQ(pane.updatesSwitch() != nullptr, feed);
    EXPECT_EQ(pane.serverAddressField()->text(), "http://127.0.0.1:5100/");
  }
}

// The whole window at each of the other panes, as the application builds
// it: the pane sits in its column, selected in the sidebar, and fits.
TEST(SettingsRender, EveryPaneInTheWindow) {
  struct PaneScene {
    SettingsView::Pane pane;
    const char* file;
    bool (*isRightKind)(QWidget*);
  };
  const std::vector<PaneScene> scenes = {
      {SettingsView::Pane::trigger, "settings-window-trigger",
       [](QWidget* widget) { return qobject_cast<TriggerPane*>(widget) != nullptr; }},
      {SettingsView::Pane::appearance, "settings-window-appearance",
       [](QWidget* widget) { return qobject_cast<AppearancePane*>(widget) != nullptr; }},
      {SettingsView::Pane::pictures, "settings-window-pictures",
       [](QWidget* widget) { return qobject_cast<PicturesPane*>(widget) != nullptr; }},
      {SettingsView::Pane::about, "settings-window-about",
       [](QWidget* widget) { return qobject_cast<AboutPane*>(widget) != nullptr; }},
  };
  for (const PaneScene& scene : scenes) {
    for (const Mode mode : {Mode::light, Mode::dark}) {
      const std::string file = std::string(scene.file) + (mode == Mode::dark ? "-dark" : "-light") + ".png";
      SCOPED_TRACE(file);
      kit_testing::AppearanceScope keepLook;
      SettingsRig setup;
      const auto catalog = ocr::OCRModelCatalog::models();
      pane_testing::LibraryRig library(std::vector<ocr::OCRModel>(catalog.begin(), catalog.end()));
      ui::Appearance::shared().setMode(mode);
      AppModel& model = setup.rig.started();
      PictureModelLibrary& models = library.open();
      SettingsView view(model, model.preferences(), scene.pane, [&] {
        return std::make_unique<PicturesPane>(library.preferences, models, library.capture);
      });

      const auto written = ui::renderToPng(view, kit_testing::rendersFolder() / file);
      ASSERT_TRUE(written.has_value()) << written.error();
      EXPECT_EQ(*written, QSize(733, 560));
      ASSERT_NE(view.paneWidget(), nullptr);
      EXPECT_TRUE(scene.isRightKind(view.paneWidget()));
      const auto index = static_cast<std::size_t>(scene.pane);
      EXPECT_TRUE(view.sidebarRows()[index]->isSelected());
      EXPECT_LE(view.paneWidget()->width(), SettingsView::kPaneWidth);
      EXPECT_GE(view.paneWidget()->mapTo(&view, QPoint(0, 0)).x(), SettingsView::kSidebarWidth);
    }
  }
}

}  // namespace
