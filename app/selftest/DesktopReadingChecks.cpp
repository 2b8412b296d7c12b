// The parts the translation and own-window self-tests use in the running
// application: its model, its one accessibility connection, Qt windows and
// plates of the tests' own.

#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QWidget>

#include <memory>
#include <optional>
#include <string>

#include "app/AppParts.h"
#include "app/selftest/ReadingChecks.h"
#include "core/fonts/ThemeFonts.h"
#include "platform/linux/dbus/DBusAccessibilityTrust.h"
#include "platform/linux/qt/QtCoordinates.h"

namespace SelfTest {
namespace {

// Reference rectangle for converting between Qt's top-left coordinates and the global bottom-left
// ones. Placing the window and labelCentre() both use it, so the two agree; without a screen it is
// empty.
QRectF mainScreenGeometry() {
  const QScreen* screen = QGuiApplication::primaryScreen();
  return screen ? QRectF(screen->geometry()) : QRectF();
}

// A plain window kept above the others and shown without taking the focus,
// with one wrapping label.
class QtTestWindow final : public TestWindow {
 public:
  explicit QtTestWindow(std::string_view text)
      : window_(std::make_unique<QWidget>(nullptr, Qt::Window | Qt::WindowStaysOnTopHint)) {
    // A string_view need not end in a null character, so the length goes along with the data.
    window_->setWindowTitle(QString::fromUtf8(kTestWindowTitle.data(), qsizetype(kTestWindowTitle.size())));
    window_->setAttribute(Qt::WA_ShowWithoutActivating);
    const QRectF content = platform::linux_qt::toQt(kTestWindowContent, mainScreenGeometry());
    window_->setGeometry(content.toRect());
    label_ = new QLabel(window_.get());
    label_->setTextFormat(Qt::PlainText);
    label_->setWordWrap(true);
    // Hebrew reads from the right.
    label_->setLayoutDirection(Qt::RightToLeft);
    // In a right-to-left widget Qt mirrors AlignRight to the left edge; AlignAbsolute keeps it on
    // the right.
    label_->setAlignment(Qt::AlignRight | Qt::AlignAbsolute | Qt::AlignVCenter);
    label_->setText(QString::fromUtf8(text.data(), qsizetype(text.size())));
    // The label's place is the same measured from either edge of the content.
    label_->setGeometry(int(kTestWindowLabel.x), int(kTestWindowLabel.y), int(kTestWindowLabel.width),
                        int(kTestWindowLabel.height));
    // Shown last, so that the label appears with its parent; a child added to a visible widget
    // stays hidden until shown itself.
    window_->show();
  }

  // Worked out at each call from where the window is now, so a window manager that moved it after
  // opening does not spoil the point.
  platform::Point labelCentre() const override {
    const QPointF centre = label_->mapToGlobal(QRectF(label_->rect()).center());
    return platform::linux_qt::toGlobal(centre, mainScreenGeometry());
  }

  // Only hides the window: WA_DeleteOnClose is not set, and the widget with its label is freed by
  // `window_`.
  void close() override { window_->close(); }

 private:
  std::unique_ptr<QWidget> window_;
  QLabel* label_ = nullptr;  // owned by the window
};

std::function<std::shared_ptr<OverlayController>()> desktopOverlay(AppParts& app) {
  return [&app] {
    auto overlay = std::make_shared<DesktopOverlay>(app.scheduler, app.clock);
    // Shares ownership of the whole DesktopOverlay while pointing at its controller, so the
    // overlay lives as long as any holder of the controller. Each call builds a new one.
    return std::shared_ptr<OverlayController>(overlay, &overlay->controller());
  };
}

// Refers to the application's own trust object, so `app` must outlive the check. awaitTrust() asks
// for the cause only after finding the process not trusted.
TrustCheck desktopTrust(AppParts& app) {
  platform::linux_qt::DBusAccessibilityTrust& desktop = app.trust;
  return TrustCheck{
      .trust = desktop,
      .whenKnown = [&desktop](std::function<void()> then) { desktop.whenAnswered(std::move(then)); },
      .untrustedCause = [&desktop]() -> std::optional<std::string> {
        if (desktop.missesAccessibilityBus()) return "no accessibility bus";
        return std::nullopt;
      },
  };
}

}  // namespace

std::unique_ptr<TestWindow> openDesktopTestWindow(std::string_view text) {
  return std::make_unique<QtTestWindow>(text);
}

// The target language is asked for when the test starts, while the overlay is made only when a
// plate is needed. These callables keep a reference to `app`, which must therefore outlive the
// run.
GeneralParts desktopGeneralParts(AppParts& app) {
  return GeneralParts{
      .targetLanguage = [&app] { return app.preferences.targetLanguage(); },
      .translationService = app.model.translationService(),
      .trust = desktopTrust(app),
      .fontsAvailable = Theme::fontsAvailable,
      .loginItem = app.model.loginItem(),
      .openWindow = openDesktopTestWindow,
      .reader = app.desktop.reader,
      .makeOverlay = desktopOverlay(app),
  };
}

// The system's preferred languages are read here, once, when the parts are built.
LanguageParts desktopLanguageParts(AppParts& app) {
  return LanguageParts{
      .model = app.model,
      .defaults = app.defaults,
      .preferredLanguages = TargetLanguage::systemPreferredLanguages(),
      .clock = app.clock,
  };
}

// Takes the same reader as the general test and the same trust wiring, but opens the application's
// real setup through the model instead of a test window.
OwnWindowParts desktopOwnWindowParts(AppParts& app) {
  return OwnWindowParts{
      .trust = desktopTrust(app),
      .openSetup = [&app] { app.model.openSetup(); },
      .accessibility = app.desktop.accessibility,
      .screens = app.desktop.screens,
      .ownProcess = platform::currentProcessID(),
      .reader = app.desktop.reader,
      .makeOverlay = desktopOverlay(app),
  };
}

}  // namespace SelfTest
