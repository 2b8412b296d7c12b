#pragma once

// What the settings window's tests share: the application model on
// simulated backends, with the kit's fonts, still animations and the
// committed application icon.
#include <QWidget>

#include <filesystem>
#include <string>
#include <vector>

#include "app/tests/AppModelRig.h"
#include "app/ui/AppIcon.h"
#include "app/ui/Controls.h"
#include "app/ui/Text.h"
#include "app/ui/tests/KitTestSupport.h"

namespace settings_testing {

struct KitReady {
  KitReady() {
    kit_testing::ensureApp();
    ui::loadApplicationIcon(std::filesystem::path(HOVRA_SOURCE_DIR) / "app/bundle/Resources/AppIcon.png");
  }
};

// The model's rig, made after the kit's set-up.
struct SettingsRig : KitReady {
  model_testing::ModelRig rig;
};

// The titles of the kit's buttons inside `widget`, in the order they were made.
inline std::vector<std::string> buttonTitles(const QWidget& widget) {
  std::vector<std::string> titles;
  for (const ui::Button* button : widget.findChildren<ui::Button*>()) titles.push_back(button->title().toStdString());
  return titles;
}

// The kit button titled `title` inside `widget`, or none.
inline ui::Button* buttonTitled(const QWidget& widget, const QString& title) {
  for (ui::Button* button : widget.findChildren<ui::Button*>()) {
    if (button->title() == title) return button;
  }
  return nullptr;
}

}  // namespace settings_testing
