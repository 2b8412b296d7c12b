#pragma once

// Test support for the setup guide: the application model over simulated
// backends (model_testing::ModelRig) whose setup window shows the guide over
// a picture-model library of the test's own, with one toy reading model.

#include <QApplication>

#include <filesystem>
#include <memory>
#include <string>

#include "app/pictures/PictureModelLibrary.h"
#include "app/pictures/PictureReader.h"
#include "app/pictures/tests/PictureTestSupport.h"
#include "app/settings/SetupView.h"
#include "app/tests/AppModelRig.h"
#include "app/ui/Animations.h"
#include "app/ui/AppIcon.h"
#include "core/fonts/ThemeFonts.h"
#include "ocr/tests/StoreTestFolder.h"
#include "platform/sim/SimScreenCapture.h"
#include "platform/sim/SimScreens.h"

namespace setup_testing {

using platform::sim::LanguagePack;

// The model, its world and a library with one toy model; the picture row
// counts as set up once the model is installed, chosen and capture allowed.
struct SetupRig : model_testing::ModelRig {
  SetupRig() {
    Theme::registerFonts(std::filesystem::path(HOVRA_FONTS_DIR));
    ui::setAnimationsEnabled(false);
    // The header's picture, as the application folder holds it.
    ui::loadApplicationIcon(std::filesystem::path(HOVRA_SOURCE_DIR) / "app/bundle/Resources/AppIcon.png");
    // A first launch, unless a test says otherwise.
    preferences.setHasCompletedSetup(false);
    trust.setTrusted(false);
    views.setup = [this](AppModel& m) -> std::unique_ptr<QWidget> {
      return std::make_unique<SetupView>(m, m.preferences(), *library);
    };
  }

  ~SetupRig() {
    // The window holds the view, which holds the library: the model goes first.
    model.reset();
    library.reset();
  }

  // Whether Hebrew into English can be had: installed, downloadable or not at all.
  void englishPack(LanguagePack pack) { service.setPack("en", pack); }

  // Makes the model (not started) and lets it read trust and status.
  AppModel& madeWithStatus() {
    make();
    model->refreshStatus();
    EXPECT_TRUE(settleUntil([&] { return model->translatorStatus().has_value(); }));
    return *model;
  }

  // Trusted, with the packs into English and Russian still to download: the
  // model made, its status in, the guide open.
  SetupView& openNeedingDownload() {
    trust.setTrusted(true);
    englishPack(LanguagePack::downloadable);
    service.setPack("ru", LanguagePack::downloadable);
    madeWithStatus();
    return open();
  }

  // Opens the guide and returns its view.
  SetupView& open() {
    model->openSetup();
    settle();
    auto* view = model->setupWindow()->findChild<SetupView*>();
    EXPECT_NE(view, nullptr);
    return *view;
  }

  // The toy model's files in the store, the model chosen and capture allowed.
  void installPictureModel() {
    for (const ocr::OCRModelFile& file : toy.files()) {
      ocr::testing::StoreTestFolder::writeText(store.url(file.path),
                                              ocr::testing::StoreTestFolder::readText(ocr::toy::kFolder / file.path));
    }
    capture.setGranted(true);
    library->refresh();
    preferences.setPictureModelID(toy.id);
    settle();
  }

  std::size_t prepareCalls() const {
    std::size_t n = 0;
    for (const auto& call : service.calls()) n += call.kind == platform::sim::TranslationCall::Kind::prepare;
    return n;
  }

  // The index among the held calls of the download for `target`, or -1.
  int heldPrepare(const std::string& target) const {
    const auto held = service.heldCalls();
    for (std::size_t i = 0; i < held.size(); ++i) {
      if (held[i].kind == platform::sim::TranslationCall::Kind::prepare && held[i].target == target) {
        return static_cast<int>(i);
      }
    }
    return -1;
  }

  const ocr::OCRModel toy = pictures_test::firstToy();
  ocr::testing::StoreTestFolder folder;
  ocr::OCRModelStore store{folder.path() / "models"};
  platform::sim::SimScreenCapture capture;
  platform::sim::SimScreens screens;
  const ScreenCapture::System captureSystem{capture, screens, capture, 1};
  PictureReader pictureReader{captureSystem, mainThread, scheduler};
  std::unique_ptr<PictureModelLibrary> library =
      std::make_unique<PictureModelLibrary>(std::vector<ocr::OCRModel>{toy}, store, preferences, capture, pictureReader,
                                            mainThread);
};

}  // namespace setup_testing
