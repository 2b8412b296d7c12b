#pragma once

#include <QAbstractButton>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "app/ui/Symbols.h"

class AppModel;
class Preferences;
class QVBoxLayout;

// One row of the settings window's sidebar: a symbol and the pane's name.
// The row of the pane shown wears the plate look with its text in paper
// white and semibold; the others are plain. The whole row takes clicks
// (clicked() is its action), and assistive technologies hear it as a
// button that is selected or not.
class SidebarRow final : public QAbstractButton {
  Q_OBJECT

 public:
  SidebarRow(const QString& title, ui::Symbol symbol, QWidget* parent = nullptr);

  QString title() const { return text(); }
  ui::Symbol symbol() const { return symbol_; }
  bool isSelected() const { return selected_; }
  void setSelected(bool selected);

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  ui::Symbol symbol_;
  bool selected_ = false;
};

// The content of the settings window: the sidebar with a row per pane and
// the application's icon at its foot, a divider, and the column of the pane
// shown. Only the sidebar changes the pane after the opener chose the
// first; each change destroys the pane shown and builds the new one, so
// nothing a pane was in the middle of survives a switch.
class SettingsView : public QWidget {
  Q_OBJECT

 public:
  // The panes, in their order.
  enum class Pane { trigger, appearance, pictures, general, about };
  static std::span<const Pane> allPanes();
  // The pane's display name: "Trigger", "Appearance", "Pictures", "General", "About".
  static std::string_view rawValue(Pane pane);
  // The pane with exactly this display name (letter case counts), or none.
  static std::optional<Pane> paneFromRawValue(std::string_view raw);
  // The symbol beside the pane's name in the sidebar.
  static ui::Symbol symbol(Pane pane);

  // The view's fixed size, and the widths of its columns.
  static constexpr int kWidth = 733;
  static constexpr int kHeight = 560;
  static constexpr int kSidebarWidth = 172;
  static constexpr int kPaneWidth = 560;

  // The Pictures pane stands on parts the application model does not hold
  // (the picture-model library, the screen-recording permission): the
  // application passes a maker of it; without one the column stays empty.
  using PaneMaker = std::function<std::unique_ptr<QWidget>()>;

  // The model and the preferences must outlive the view.
  SettingsView(AppModel& model, Preferences& preferences, Pane pane, PaneMaker picturesPane = {},
               QWidget* parent = nullptr);

  // The pane shown.
  Pane pane() const { return pane_; }
  // Shows `pane`; the pane already shown stays as it is.
  void selectPane(Pane pane);

  // The rows, in pane order.
  const std::vector<SidebarRow*>& sidebarRows() const { return rows_; }
  // The shown pane's widget; none for a pane this build has no view for.
  QWidget* paneWidget() const { return paneWidget_; }

 private:
  // The widget of a pane, or none when the pane has no view yet (its
  // column stays empty).
  std::unique_ptr<QWidget> paneContent(Pane pane);
  void showPane();

  AppModel& model_;
  Preferences& preferences_;
  PaneMaker picturesPane_;
  Pane pane_;
  std::vector<SidebarRow*> rows_;
  QVBoxLayout* column_ = nullptr;
  QWidget* paneWidget_ = nullptr;
};
