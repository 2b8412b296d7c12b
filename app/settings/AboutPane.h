#pragma once

#include <QDialog>
#include <QPointer>
#include <QUrl>
#include <QWidget>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "app/settings/UpdateStatus.h"
#include "app/ui/Formats.h"
#include "platform/Clock.h"
#include "platform/SystemVersion.h"

class AppModel;

namespace platform {
class LinkOpener;
}

namespace ui {
class Button;
class Label;
class Row;
}  // namespace ui

// The About pane of the settings window: what the application is and which
// version runs, how to reach the maker, the state of the self-update with a
// button that checks at once, the acknowledgements, and the maker's logo and
// copyright line.
class AboutPane final : public QWidget {
  Q_OBJECT

 public:
  // The version texts of the running build; each empty when its key is
  // missing or holds something other than text.
  struct BundleInfo {
    std::string version;    // CFBundleShortVersionString
    std::string build;      // CFBundleVersion
    std::string copyright;  // NSHumanReadableCopyright

    friend bool operator==(const BundleInfo&, const BundleInfo&) = default;
  };

  // Where the pane reads what it shows. The defaults are the running
  // application's; tests bring their own.
  struct Sources {
    std::filesystem::path infoPlist = defaultInfoPlist();
    std::filesystem::path logo = defaultLogo();
    platform::SystemVersion system = platform::systemVersion();
    ui::Formats formats = ui::Formats::forUser();
  };

  // What is passed in must outlive the pane. "Check Now…" opens the update
  // window through `model`; `updates` is the update row's source, `links`
  // opens the support, website and credit links, `clock` tells how long ago
  // the last check was.
  AboutPane(AppModel& model, UpdateStatus& updates, platform::LinkOpener& links, const platform::Clock& clock,
            QWidget* parent = nullptr);
  AboutPane(AppModel& model, UpdateStatus& updates, platform::LinkOpener& links, const platform::Clock& clock,
            Sources sources, QWidget* parent = nullptr);
  ~AboutPane() override;

  // The pane of the running application: over its model's updater, link
  // opener and clock.
  static AboutPane* make(AppModel& model, QWidget* parent = nullptr);

  // Contents/Info.plist and Contents/Resources/TavrinLogo.png of the
  // running application folder.
  static std::filesystem::path defaultInfoPlist();
  static std::filesystem::path defaultLogo();

  // The version texts from an Info.plist; all empty when the file is missing
  // or is not a property list.
  static BundleInfo bundleInfo(const std::filesystem::path& infoPlist);
  // "Version 1.4 (27)".
  static QString versionLine(const BundleInfo& info);
  // The subtitle of the updates row.
  static std::string updatesText(const UpdateStatus::State& state, std::optional<platform::WallTime> lastChecked,
                                 platform::WallTime now, const ui::Formats& formats);
  // A mail to `address` whose subject names this build and the system:
  // "Hovra 1.4 (27), system 27.2.0".
  static QUrl supportMailURL(const BundleInfo& info, platform::SystemVersion system, std::string_view address);
  // The note on where what the user points at goes, naming the translation
  // server's address; `refused`: the address set is refused, and nothing
  // goes anywhere.
  static QString privacyNote(std::string_view serverAddress, bool refused = false);

  // Whether the acknowledgements sheet is up, and the sheet while it is.
  bool showsAcknowledgements() const { return sheet_ != nullptr; }
  QDialog* acknowledgementsSheet() const { return sheet_; }
  // Presents the sheet over the pane's window (nothing when it is up), and
  // closes it.
  void showAcknowledgements();
  void closeAcknowledgements();

  // Reads the version texts again and redraws the update row.
  void redraw();

 protected:
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  void redrawUpdates();

  AppModel& model_;
  UpdateStatus& updates_;
  platform::LinkOpener& links_;
  const platform::Clock& clock_;
  Sources sources_;

  ui::Label* version_;
  ui::Label* copyright_;
  ui::Row* updatesRow_ = nullptr;  // none without an update feed
  QPointer<QDialog> sheet_;
};
