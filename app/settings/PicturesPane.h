#pragma once

#include <QWidget>

#include <string>

#include "app/Preferences.h"
#include "app/pictures/PictureModelLibrary.h"
#include "app/ui/Formats.h"
#include "ocr/OCRModelCatalog.h"

class QHBoxLayout;

namespace platform {
class ScreenCapturePermission;
}

namespace ui {
class Button;
class Form;
class Row;
class Section;
class StatusLabel;
class Switch;
}  // namespace ui

// The badge of the model in use: a check mark and "In use" in paper white on
// the default plate's enamel, with the plate's inner keyline.
class InUseSign final : public QWidget {
  Q_OBJECT

 public:
  static constexpr const char* text = "In use";

  explicit InUseSign(QWidget* parent = nullptr);

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
};

// One reading model in the Pictures pane: its name, size and summary, a
// failure message when its last download failed, and the controls its state
// calls for (Download, Try Again, progress with a stop button, Use or the
// badge, and removal). It shows plain values; its buttons act through the
// library.
class ModelRow final : public QWidget {
  Q_OBJECT

 public:
  ModelRow(ocr::OCRModel model, PictureModelLibrary::State state, bool isInUse,
           PictureModelLibrary& library, const ui::Formats& formats, QWidget* parent = nullptr);

  const ocr::OCRModel& model() const { return model_; }
  const PictureModelLibrary::State& state() const { return state_; }
  bool isInUse() const { return isInUse_; }

  // The size shown beside the name: the whole model once it is downloaded,
  // otherwise what is still to fetch.
  static std::string sizeText(const ocr::OCRModel& model, const PictureModelLibrary::State& state,
                              const ocr::OCRModelStore& store, const ui::Formats& formats);

 private:
  QWidget* makeControls(const ui::Formats& formats);

  ocr::OCRModel model_;
  PictureModelLibrary::State state_;
  bool isInUse_;
  PictureModelLibrary& library_;
};

// The Pictures pane of the settings window: the switch for reading pictures,
// the screen-recording permission, and the catalog's reading models. Every
// change goes through the preferences or the library, whose notices redraw
// the pane; when shown it has the library look at the disk and the
// permission again.
class PicturesPane final : public QWidget {
  Q_OBJECT

 public:
  // Everything passed in must outlive the pane. `permission` is the one the
  // library reads; "Allow…" asks it, and records the request in the
  // preferences' defaults.
  PicturesPane(Preferences& preferences, PictureModelLibrary& library,
               platform::ScreenCapturePermission& permission, ui::Formats formats = ui::Formats::forUser(),
               QWidget* parent = nullptr);

  // Who made the models and where they come from, as the footer names them.
  struct ModelCredits {
    std::string_view author;          // of the recognisers
    std::string_view usageTerms;
    std::string_view detectorAuthor;  // of the text detector the models share
    std::string_view detectorUsageTerms;
    std::string_view downloadHost;    // empty: the models come with Hovra
  };
  // The catalog's credits, and the host of the build's HTTPS repository if it names one.
  static ModelCredits catalogCredits();
  // The text under the list of models.
  static QString footerText(const ModelCredits& credits);

  // Redraws from the preferences and the library as they are now.
  void redraw();

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void redrawScreenRecording();
  void redrawModels();

  Preferences& preferences_;
  PictureModelLibrary& library_;
  platform::ScreenCapturePermission& permission_;
  ui::Formats formats_;

  ui::Form* form_;
  ui::Switch* readsPictures_;
  ui::Row* screenRecording_;
  ui::StatusLabel* allowed_;
  ui::Button* allow_;
  ui::Section* models_;
};
