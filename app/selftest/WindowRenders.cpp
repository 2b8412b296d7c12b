// --render-window: one of the application's windows drawn into a PNG file
// as it would show, never put on screen.

#include <QPixmap>
#include <QVBoxLayout>

#include <memory>
#include <utility>

#include "app/AppParts.h"
#include "app/selftest/Limits.h"
#include "app/selftest/Options.h"
#include "app/selftest/Renders.h"
#include "app/settings/AcknowledgementsView.h"
#include "app/ui/Appearance.h"
#include "app/ui/Render.h"
#include "app/update/UpdateSamples.h"
#include "app/update/Updater.h"

namespace SelfTest {

namespace {

// Changes the ASCII letters only; other bytes stay. windowFor lowers the pane's name this way but
// not the name it was given, so a pane is matched only when asked for in lower case.
std::string lowerCase(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return lower;
}

// The window background behind a view, filling the whole frame: the view's
// own background may leave parts of it unpainted.
std::unique_ptr<QWidget> onWindowBackground(std::unique_ptr<QWidget> view) {
  auto host = std::make_unique<QWidget>();
  host->setAutoFillBackground(true);
  QPalette palette = host->palette();
  palette.setColor(QPalette::Window, ui::Appearance::shared().color(ui::ColorRole::windowBackground));
  host->setPalette(palette);
  auto* layout = new QVBoxLayout(host.get());
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  // The layout gives the view to the host as its parent, so the host deletes it; hence the
  // release.
  layout->addWidget(view.release());
  return host;
}

}  // namespace

WindowChoice windowFor(std::string_view name) {
  using Kind = WindowChoice::Kind;
  if (name == "setup") return {Kind::setup};
  // Any ending is taken here; makeView passes the whole name on to pick the sample state.
  if (name.starts_with("update")) return {Kind::update};
  if (name == "acknowledgements") return {Kind::acknowledgements};
  for (const SettingsView::Pane pane : SettingsView::allPanes()) {
    if (lowerCase(SettingsView::rawValue(pane)) == name) return {Kind::settings, pane};
  }
  // A name that fits nothing draws the trigger pane instead of failing.
  return {Kind::settings, SettingsView::Pane::trigger};
}

// Both functions hold `app` by reference, so it must outlast them.
WindowParts applicationWindowParts(AppParts& app) {
  return WindowParts{
      .refreshStatus =
          [&app](std::function<void()> done) {
            // A translation service that does not answer leaves the rows as
            // they are; the window is drawn all the same.
            awaitWithin<bool>(
                app.scheduler, kTranslatorLimit,
                [&app](std::function<void(bool)> answer) {
                  // The refresh reports no result, so true only marks that it ended in time.
                  app.model.refreshStatus([answer = std::move(answer)] { answer(true); });
                },
                [done = std::move(done)](std::optional<bool>) { done(); });
          },
      .makeView = [&app](const WindowChoice& choice, std::string_view name) -> std::unique_ptr<QWidget> {
        AppModel& model = app.model;
        const AppModel::Views views = AppModel::standardViews(*app.pictureModels, app.capturePermission);
        switch (choice.kind) {
          case WindowChoice::Kind::setup:
            return views.setup(model);
          case WindowChoice::Kind::update:
            // Set before the view is made, so that the view finds the sample state in the model.
            model.updater().showSampleState(update_samples::state(name));
            return views.update(model, [] {});
          case WindowChoice::Kind::acknowledgements:
            return std::make_unique<AcknowledgementsView>(app.links, [] {});
          case WindowChoice::Kind::settings:
            break;
        }
        return views.settings(model, choice.pane);
      },
  };
}

void renderView(Run& run, std::unique_ptr<QWidget> view, std::string name, std::filesystem::path output,
                std::function<void()> done) {
  // Shared, because the timer's closure has to keep the host alive after this function returns.
  std::shared_ptr<QWidget> host = onWindowBackground(std::move(view));
  ui::layOutOffscreen(*host);
  // The event loop runs meanwhile, so that what the views load or lay out
  // later is in place.
  run.scheduler.runAfter(kSettleTime, [&run, host, name = std::move(name), output = std::move(output),
                                       done = std::move(done)] {
    // Laid out again, since the content may have changed while settling; the size reported is this
    // one, in points, not the pixels of the image.
    const QSize points = ui::layOutOffscreen(*host);
    const std::optional<QByteArray> png = ui::encodePng(host->grab().toImage());
    // A failure is told only in the report: each branch goes on to done(), so the run still ends.
    if (!png) {
      run.report.text("render FAILED");
    } else if (auto written = ui::writeWhole(output, *png); !written) {
      run.report.text("render FAILED: " + printable(written.error()));
    } else {
      run.report.text("rendered " + printable(name) + " " + std::to_string(points.width()) + "x" +
                      std::to_string(points.height()));
    }
    host->hide();
    done();
  });
}

void renderWindow(Run& run, const std::string& name, const std::filesystem::path& output,
                  const WindowParts& parts) {
  // makeView is copied because `parts` may be gone when the refresh answers; `run` is held by
  // reference and must still be there.
  parts.refreshStatus([&run, name, output, makeView = parts.makeView] {
    // The mode is set before the view is made and the background colour is read. With both flags
    // given, --dark wins, as it comes second.
    if (hasFlag("--light", run.arguments)) ui::Appearance::shared().setMode(ui::Appearance::Mode::light);
    if (hasFlag("--dark", run.arguments)) ui::Appearance::shared().setMode(ui::Appearance::Mode::dark);
    renderView(run, makeView(windowFor(name), name), name, output, [&run] { run.finish(); });
  });
}

}  // namespace SelfTest
