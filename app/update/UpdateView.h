#pragma once

#include <QString>
#include <QUrl>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>
#include <vector>

#include "app/update/UpdateActions.h"

class Preferences;
class Updater;
namespace ui {
class Button;
class Label;
class ProgressBar;
}  // namespace ui

// The content of the update window: what the updater knows (a new release
// and its notes, a download, the checks and the swap, a failure, or that
// the application is up to date) and the buttons that fit the moment. It
// keeps nothing of its own: each change of the updater's state builds it
// anew from that state. It is 460 points wide and as tall as its content;
// the window takes its size.
class UpdateView : public QWidget {
  Q_OBJECT

 public:
  // Opens a web address in the user's browser; false when nothing opened it.
  using OpenLink = std::function<bool(const QUrl&)>;

  // What the view stands on besides the updater.
  struct Services {
    std::unique_ptr<UpdateActions> actions;
    OpenLink openLink;
    // The running application's version and build, "1.3 (12)".
    QString versionText;
    // The host the built-in update feed is read from; empty when the build
    // names none.
    QString feedHost;
  };

  static constexpr int viewWidth = 460;

  // The application's: its updater's actions, the desktop's browser, the
  // running bundle's version and the build's feed host.
  static Services standardServices(Updater& updater, Preferences& preferences);
  // "1.3 (12)".
  static QString versionText(std::string_view version, std::int64_t build);

  UpdateView(Updater& updater, Preferences& preferences, std::function<void()> close, QWidget* parent = nullptr);
  UpdateView(Updater& updater, Services services, std::function<void()> close, QWidget* parent = nullptr);

  // The parts now shown; the notes box and the bar are null when the state
  // has none.
  ui::Label* title() const { return title_; }
  ui::Label* subtitle() const { return subtitle_; }
  QWidget* notesBox() const { return notesBox_; }
  const std::vector<ui::Label*>& noteLabels() const { return noteLabels_; }
  ui::ProgressBar* bar() const { return bar_; }
  // From left to right.
  const std::vector<ui::Button*>& buttons() const { return buttons_; }
  // The one Return presses, if the state has one.
  ui::Button* defaultButton() const { return defaultButton_; }

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void rebuild();
  void build(QWidget& content);
  ui::Button* addButton(const QString& title, std::function<void()> action);
  // Starts the install on the next pass of the event loop; the press
  // returns at once and no second press gets through meanwhile.
  void installSoon(const Release& release);
  void close();

  Updater& updater_;
  Services services_;
  std::function<void()> close_;

  QWidget* content_ = nullptr;
  ui::Label* title_ = nullptr;
  ui::Label* subtitle_ = nullptr;
  QWidget* notesBox_ = nullptr;
  std::vector<ui::Label*> noteLabels_;
  ui::ProgressBar* bar_ = nullptr;
  std::vector<ui::Button*> buttons_;
  ui::Button* defaultButton_ = nullptr;
  QWidget* buttonRow_ = nullptr;
  bool installPending_ = false;
};
