#pragma once

// What the Pictures and About pane tests share: the model library over a
// store in a temporary folder with simulated screen capture, a simulated
// update status, and ways to find the controls a pane shows.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QWidget>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/Preferences.h"
#include "app/pictures/PictureModelLibrary.h"
#include "app/pictures/PictureReader.h"
#include "app/settings/UpdateStatus.h"
#include "app/ui/Controls.h"
#include "app/ui/Text.h"
#include "app/ui/tests/KitTestSupport.h"
#include "ocr/tests/StoreTestFolder.h"
#include "platform/DefaultsStore.h"
#include "platform/sim/ManualExecutor.h"
#include "platform/sim/SimScreenCapture.h"
#include "platform/sim/SimScreens.h"
#include "platform/sim/VirtualTime.h"

namespace pane_testing {

using namespace std::chrono_literals;

// The picture-model library on a store of its own, with screen capture not
// granted. Engines are never made: the panes only ask the reader to drop one.
struct LibraryRig {
  explicit LibraryRig(std::vector<ocr::OCRModel> models, ocr::OCRModelStore::DownloadSettings settings = {})
      : store(folder.path() / "models", std::move(settings)), models(std::move(models)) {
    kit_testing::ensureApp();
    capture.setGranted(false);
  }

  PictureModelLibrary& open() {
    library = std::make_unique<PictureModelLibrary>(models, store, preferences, capture, reader, main, nullptr);
    return *library;
  }

  // Every file of the model in the store at its catalog size, as empty
  // sparse files (the store judges by size).
  void install(const ocr::OCRModel& model) const {
    for (const ocr::OCRModelFile& file : model.files()) {
      ocr::testing::StoreTestFolder::writeSized(store.url(file.path), file.bytes);
    }
  }

  // Runs main-thread work until `done`, with a generous limit.
  bool runUntil(const std::function<bool()>& done) {
    return main.runUntil(
        [&] {
          QCoreApplication::processEvents();
          return done();
        },
        60s);
  }

  ocr::testing::StoreTestFolder folder;
  ocr::OCRModelStore store;
  std::vector<ocr::OCRModel> models;
  platform::MemoryDefaultsStore defaults;
  Preferences preferences{defaults, std::vector<std::string>{"en-US"}};
  platform::sim::SimScreenCapture capture;
  platform::sim::SimScreens screens;
  const ScreenCapture::System system{capture, screens, capture, 1};
  platform::sim::ManualExecutor main;
  platform::sim::VirtualClock clock;
  platform::sim::VirtualScheduler scheduler{clock};
  PictureReader reader{system, main, scheduler,
                       [](const ocr::OCRModel&, const ocr::OCRModelStore&)
                           -> std::expected<std::unique_ptr<ocr::OCREngine>, ocr::OCREngineFailure> {
                         return std::unexpected(ocr::OCREngineFailure{});
                       }};
  // Last: destroyed first, stopping its downloads.
  std::unique_ptr<PictureModelLibrary> library;
};

// An update status the test sets, recording the checks asked for.
class SimUpdateStatus final : public UpdateStatus {
 public:
  State state() const override { return state_; }
  std::optional<platform::WallTime> lastChecked() const override { return lastChecked_; }
  void check(bool userInitiated) override {
    checks.push_back(userInitiated);
    if (onCheck) onCheck();
  }

  bool hasFeed() const override { return feed; }

  void set(State state, std::optional<platform::WallTime> lastChecked) {
    state_ = std::move(state);
    lastChecked_ = lastChecked;
    emit changed();
  }

  std::vector<bool> checks;
  std::function<void()> onCheck;
  bool feed = true;

 private:
  State state_;
  std::optional<platform::WallTime> lastChecked_;
};

// The kit buttons under `root` that a user would see, with this title (or,
// for a symbol button, this accessible name).
inline std::vector<ui::Button*> visibleButtons(const QWidget& root, const QString& titleOrName) {
  std::vector<ui::Button*> found;
  for (ui::Button* button : root.findChildren<ui::Button*>()) {
    if (!button->isVisibleTo(&root)) continue;
    if (button->title() == titleOrName || (button->title().isEmpty() && button->accessibleName() == titleOrName)) {
      found.push_back(button);
    }
  }
  return found;
}

inline ui::Button* onlyButton(const QWidget& root, const QString& titleOrName) {
  const auto found = visibleButtons(root, titleOrName);
  EXPECT_EQ(found.size(), 1u) << titleOrName.toStdString();
  return found.size() == 1 ? found.front() : nullptr;
}

// The titles of the visible buttons under `root`, in the order made.
inline std::vector<std::string> buttonTitles(const QWidget& root) {
  std::vector<std::string> titles;
  for (ui::Button* button : root.findChildren<ui::Button*>()) {
    if (!button->isVisibleTo(&root)) continue;
    titles.push_back((button->title().isEmpty() ? button->accessibleName() : button->title()).toStdString());
  }
  return titles;
}

inline QString labelText(const QWidget& root, const char* name) {
  const auto* label = root.findChild<ui::Label*>(QString::fromUtf8(name));
  return label == nullptr ? QStringLiteral("<none>") : label->text();
}

}  // namespace pane_testing
