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

#include "app/AppModel.h"
#include "app/lookup/DesktopAccessibility.h"
#include "app/Preferences.h"
#include "app/overlay/DesktopOverlay.h"
#include "app/selftest/ReadingChecks.h"
#include "core/fonts/ThemeFonts.h"
#include "platform/Clock.h"
#include "platform/linux/dbus/DBusAccessibilityTrust.h"
#include "platform/linux/qt/QtCoordinates.h"

namespace SelfTest {
namespace {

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
    window_->setWindowTitle(QString::fromUtf8(kTestWindowTitle.data(), qsizetype(kTestWindowTitle.size())));
    window_->setAttribute(Qt::WA_ShowWithoutActivating);
    const QRectF content = platform::linux_qt::toQt(kTestWindowContent, mainScreenGeometry());
    window_->setGeometry(content.toRect());
    label_ = new QLabel(window_.get());
    label_->setTextFormat(Qt::PlainText);
    label_->setWordWrap(true);
    // Hebrew reads from the right.
    label_->setLayoutDirection(Qt::RightToLeft);
    label_->setAlignment(Qt::AlignRight | Qt::AlignAbsolute | Qt::AlignVCenter);
    label_->setText(QString::fromUtf8(text.data(), qsizetype(text.size())));
    // The label's place is the same measured from either edge of the content.
    label_->setGeometry(int(kTestWindowLabel.x), int(kTestWindowLabel.y), int(kTestWindowLabel.width),
                        int(kTestWindowLabel.height));
    window_->show();
  }

  platform::Point labelCentre() const override {
    const QPointF centre = label_->mapToGlobal(QRectF(label_->rect()).center());
    return platform::linux_qt::toGlobal(centre, mainScreenGeometry());
  }

  void close() override { window_->close(); }

 private:
  std::unique_ptr<QWidget> window_;
  QLabel* label_ = nullptr;  // owned by the window
};

std::shared_ptr<OverlayController> desktopOverlay() {
  auto overlay = std::make_shared<DesktopOverlay>();
  return std::shared_ptr<OverlayController>(overlay, &overlay->controller());
}

TrustCheck desktopTrust() {
  platform::AccessibilityTrust& trust = AppModel::shared().trust();
  auto* desktop = dynamic_cast<platform::linux_qt::DBusAccessibilityTrust*>(&trust);
  if (!desktop) return TrustCheck{.trust = trust};
  return TrustCheck{
      .trust = trust,
      .whenKnown = [desktop](std::function<void()> then) { desktop->whenAnswered(std::move(then)); },
      .untrustedCause = [desktop]() -> std::optional<std::string> {
        if (desktop->missesAccessibilityBus()) return "no accessibility bus";
        return std::nullopt;
      },
  };
}

}  // namespace

std::unique_ptr<TestWindow> openDesktopTestWindow(std::string_view text) {
  return std::make_unique<QtTestWindow>(text);
}

const GeneralParts& desktopGeneralParts() {
  static const GeneralParts parts{
      .targetLanguage = [] { return Preferences::shared().targetLanguage(); },
      .translationService = AppModel::shared().translationService(),
      .trust = desktopTrust(),
      .fontsAvailable = Theme::fontsAvailable,
      .loginItem = AppModel::shared().loginItem(),
      .openWindow = openDesktopTestWindow,
      .reader = DesktopAccessibility::shared().reader,
      .makeOverlay = desktopOverlay,
  };
  return parts;
}

const LanguageParts& desktopLanguageParts() {
  static const LanguageParts parts{
      .model = AppModel::shared(),
      .defaults = Preferences::standardDefaults(),
      .preferredLanguages = TargetLanguage::systemPreferredLanguages(),
      .clock = platform::SystemClock::shared(),
  };
  return parts;
}

const OwnWindowParts& desktopOwnWindowParts() {
  static const OwnWindowParts parts{
      .trust = desktopTrust(),
      .openSetup = [] { AppModel::shared().openSetup(); },
      .accessibility = DesktopAccessibility::shared().accessibility,
      .screens = DesktopAccessibility::shared().screens,
      .ownProcess = platform::currentProcessID(),
      .reader = DesktopAccessibility::shared().reader,
      .makeOverlay = desktopOverlay,
  };
  return parts;
}

}  // namespace SelfTest
