#pragma once

#include <QString>
#include <QTextLayout>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "core/TargetLanguage.h"
#include "platform/TranslationService.h"

class AppModel;
class PictureModelLibrary;
class Preferences;
class QAbstractButton;
class QButtonGroup;
class QKeyEvent;

namespace ui {
class Button;
class Label;
class StatusLabel;
class Switch;
}  // namespace ui

// One numbered step of the setup guide: a round badge with the number (a
// check mark once the step is done), the title with a line of detail under
// it, and an optional control at the trailing end.
class SetupStep final : public QWidget {
  Q_OBJECT

 public:
  // The step takes `trailing` (may be null) as its child.
  SetupStep(int number, const QString& title, const QString& detail, bool isDone, QWidget* trailing,
            QWidget* parent = nullptr);

  int number() const { return number_; }
  QString title() const;
  QString detail() const;
  bool isDone() const { return isDone_; }
  QWidget* trailing() const { return trailing_; }

  void setDetail(const QString& detail);
  void setDone(bool done);

  // What assistive technologies hear for the badge: "Step 2", or "Step 2, done".
  QString badgeLabel() const;

 private:
  class Badge;

  int number_;
  bool isDone_;
  Badge* badge_;
  ui::Label* title_;
  ui::Label* detail_;
  QWidget* trailing_;
};

// The Hebrew sentence the user points at to try the application: set right
// to left in the Hebrew face on a framed card. Assistive technologies (and
// our own reader) see it as a text element whose value is the sentence and
// whose characters have their bounds, which a plain label does not offer.
class HebrewSampleView final : public QWidget {
  Q_OBJECT

 public:
  explicit HebrewSampleView(const QString& sentence, QWidget* parent = nullptr);

  QString sentence() const { return sentence_; }

  // Where each character lies, in the widget's coordinates (empty when the
  // offset is outside the text), and which character lies at a point (-1
  // for none). The text's layout follows the widget's width.
  QRect characterRect(int offset) const;
  int offsetAt(QPoint point) const;
  // Where the text starts and ends of the line that holds `offset`.
  std::pair<int, int> lineAround(int offset) const;

  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  // Lays the text out for a card `width` points wide, once per width.
  void layOut(int width) const;
  // Where the text's own box starts inside the card.
  QPointF textOrigin() const;

  QString sentence_;
  mutable QTextLayout layout_;
  mutable int laidOutWidth_ = -1;
  mutable double textHeight_ = 0;
};

// The content of the "Welcome to Hovra" window: three steps (the screen
// reading permission, the Hebrew language pack, a first try on a sample
// sentence), the two optional extras (pictures, opening at login) and the
// footer button that ends the guide. It shows live state: every change of
// the application model, the preferences or the picture-model library
// redraws it.
//
// Main thread only. The language-pack request goes to the model's
// translation service; each request carries a generation, and only the
// answer of the latest one, while its language is still the chosen one,
// sets or clears the problem shown.
class SetupView final : public QWidget {
  Q_OBJECT

 public:
  static constexpr int fixedWidth = 540;
  static constexpr const char* sampleSentence = "זה משפט לדוגמה. הניחו עליו את הסמן כדי לראות את התרגום.";

  SetupView(AppModel& model, Preferences& preferences, PictureModelLibrary& pictures, QWidget* parent = nullptr);
  ~SetupView() override;

  // Accessibility granted and the translator ready; not while the
  // translator has said nothing yet.
  bool isReady() const;
  // The detail lines of steps 2 and 3.
  QString downloadDetail() const;
  QString tryItInstruction() const;
  // The problem of the last language-pack request, when it failed.
  const std::optional<QString>& downloadProblem() const { return downloadProblem_; }
  // Whether a language-pack request for the chosen language is under way.
  bool isDownloading() const;

  // Always fixedWidth wide; as tall as the content is at that width.
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }
  bool hasHeightForWidth() const override { return false; }

  // "Check": asks the translation server for the pack of Hebrew into the chosen language,
  // unless a request for it is under way.
  void startDownload();
  // The footer button: setup counts as completed and the window goes.
  void finish();

  // The parts, for tests and renders.
  SetupStep* accessStep() const { return accessStep_; }
  SetupStep* downloadStep() const { return downloadStep_; }
  SetupStep* tryStep() const { return tryStep_; }
  ui::Button* allowButton() const { return allow_; }
  ui::Button* downloadButton() const { return download_; }
  // The language row's buttons, in the order of TargetLanguage::allCases().
  std::vector<QAbstractButton*> languageButtons() const;
  QWidget* languageRow() const { return languageRow_; }
  HebrewSampleView* sample() const { return sample_; }
  ui::Button* picturesSetUpButton() const { return picturesSetUp_; }
  ui::StatusLabel* picturesOnLabel() const { return picturesOn_; }
  ui::Switch* loginSwitch() const { return login_; }
  ui::Button* footerButton() const { return footer_; }
  ui::Label* footerNote() const { return footerNote_; }

  // Where Hovra is found again: the tray, or, without one, starting it again.
  static QString whereHovraLives(bool hasTray);
  // Whether the desktop shows a tray now; the real one asks Qt. Tests set
  // their own answer. The footer follows at the next redraw.
  void setTrayCheck(std::function<bool()> hasTray);

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  // A language-pack request that has not answered yet.
  struct Request {
    std::uint64_t generation;
    TargetLanguage target;
  };

  void refresh();
  void answered(std::uint64_t generation, TargetLanguage target, const platform::PrepareResult& result);
  void setProblem(std::optional<QString> problem);

  AppModel& model_;
  Preferences& preferences_;
  PictureModelLibrary& pictures_;

  std::optional<QString> downloadProblem_;
  std::uint64_t lastGeneration_ = 0;
  std::vector<Request> underWay_;

  SetupStep* accessStep_;
  ui::Button* allow_;
  SetupStep* downloadStep_;
  ui::Button* download_;
  QWidget* languageRow_;
  QButtonGroup* languages_;
  SetupStep* tryStep_;
  HebrewSampleView* sample_;
  ui::Button* picturesSetUp_;
  ui::StatusLabel* picturesOn_;
  ui::Switch* login_;
  ui::Button* footer_;
  ui::Label* footerNote_;
  std::function<bool()> hasTray_;
};
