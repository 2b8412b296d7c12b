#pragma once

#include <QAbstractButton>
#include <QImage>
#include <QWidget>

#include <string>
#include <vector>

#include "app/PlateStyle.h"
#include "app/overlay/OverlayController.h"
#include "app/settings/PaneControls.h"
#include "core/PlateTheme.h"
#include "core/TargetLanguage.h"

class Preferences;
class QSlider;
class QVariantAnimation;

namespace ui {
class Form;
class Switch;
}  // namespace ui

// The preview at the top of the Appearance pane: a Hebrew sentence with the
// ring around it as the overlay draws it, and under it a real plate with the
// sentence's translation and the glossary terms it holds, in the style and
// language given. A change of either fades from the old look to the new one
// over 0.18 s (at once while animations are off or the stage is hidden).
class PreviewStage final : public QWidget {
  Q_OBJECT

 public:
  // The sample sentence, and its fixed translation in each language.
  static const std::string& sampleHebrew();
  static const std::string& sampleTranslation(TargetLanguage language);

  PreviewStage(const PlateStyle& style, TargetLanguage language, std::string hebrew, QWidget* parent = nullptr);

  const PlateStyle& style() const { return style_; }
  TargetLanguage language() const { return language_; }
  void setStyle(const PlateStyle& style);
  void setLanguage(TargetLanguage language);

  // What the plate shows: the translation with at most three terms.
  OverlayController::Content content() const;
  // Where the Hebrew line (the ring's frame) and the plate are drawn.
  QRectF lineRect() const;
  QRectF plateRect() const;
  bool isFading() const;

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  // One state of the preview.
  struct Look {
    PlateStyle style;
    TargetLanguage language;
  };
  struct Layout {
    QRectF line;
    QRectF text;
    QRectF plate;
    double height = 0;
  };
  Layout layoutOf(const Look& look) const;
  void paintLook(QPainter& painter, const Look& look) const;
  void change(const Look& before);

  PlateStyle style_;
  TargetLanguage language_;
  std::string hebrew_;
  Look from_;
  double progress_ = 1;  // of the fade from `from_`
  QVariantAnimation* fade_;
};

// One plate theme to choose: a sample chip in the theme's surface, text and
// keyline, ringed in the accent colour while chosen, with the name under it
// and the theme's line of description as its help tag.
class ThemeSwatch final : public QAbstractButton, public AccessibleControl {
  Q_OBJECT

 public:
  explicit ThemeSwatch(const PlateTheme& theme, QWidget* parent = nullptr);

  const PlateTheme& theme() const { return theme_; }
  bool isSelected() const { return isSelected_; }
  void setSelected(bool selected);
  // The name's font: 11 points, semibold while chosen, shrunk down to 80 %
  // when the name is too wide.
  QFont nameFont() const;
  QColor nameColor() const;
  // Where the chip is drawn.
  QRectF chipRect() const;

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;
  bool isAccessiblySelected() const override { return isSelected_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  PlateTheme theme_;
  bool isSelected_ = false;
};

// The second pane of the settings: how the plate looks. A live preview, the
// five themes, the text size and the two switches of the ring and of the
// term explanations; each control writes its preference at once, and the
// pane redraws from the preferences.
class AppearancePane final : public QWidget {
  Q_OBJECT

 public:
  // `preferences` must outlive the pane.
  explicit AppearancePane(Preferences& preferences, QWidget* parent = nullptr);

  PreviewStage* preview() const { return preview_; }
  const std::vector<ThemeSwatch*>& swatches() const { return swatches_; }
  QSlider* textSizeSlider() const { return textSize_; }
  ui::Switch* ringSwitch() const { return ring_; }
  ui::Switch* termsSwitch() const { return terms_; }

 private:
  void refresh();

  Preferences& preferences_;
  PreviewStage* preview_;
  ui::Form* form_;
  std::vector<ThemeSwatch*> swatches_;
  QSlider* textSize_;
  ui::Switch* ring_;
  ui::Switch* terms_;
};
