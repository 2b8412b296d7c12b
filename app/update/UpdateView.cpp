/*
 * Shows the updater's state as a window and passes the user's presses on. Each stateChanged leads
 * to rebuild, which has build lay out new content for the current state and then swaps it for the
 * old. Members such as title_, bar_ and buttons_ point into the newest content only, so they are
 * reset before each build. Presses reach the outside through services_ and close_, and an install
 * goes through installSoon, which waits for the next pass of the event loop.
 */
#include "app/update/UpdateView.h"

#include <QDesktopServices>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>
#include <optional>
#include <utility>

#include "app/Preferences.h"
#include "app/ui/AppIcon.h"
#include "app/ui/Appearance.h"
#include "app/ui/Controls.h"
#include "app/ui/Shapes.h"
#include "app/ui/Text.h"
#include "app/update/Updater.h"
#include "core/Theme.h"
#include "core/fonts/QtColor.h"
#include "core/fonts/ThemeFonts.h"
#include "platform/Log.h"
#include "platform/MakerSettings.h"

namespace {

using State = Updater::State;

constexpr int kMargin = 24;
constexpr int kTopMargin = kMargin + 12;
constexpr int kSpacing = 16;
constexpr int kIconSide = 68;
constexpr double kDotSide = 5;
// The dot sits on the first line's baseline, lifted this much.
constexpr double kDotLift = 2;

// Passes the length along, because a string_view need not end in a zero byte.
QString text(std::string_view value) { return QString::fromUtf8(value.data(), static_cast<qsizetype>(value.size())); }

// The release notes' box: a rounded card in the control colour with a faint
// keyline of the text colour just inside its edge.
class NotesBox final : public QWidget {
 public:
  // The colours are looked up on each paint, so a repaint is all a change of appearance needs.
  NotesBox() { connect(&ui::Appearance::shared(), &ui::Appearance::changed, this, qOverload<>(&QWidget::update)); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const ui::Appearance& look = ui::Appearance::shared();
    const QPainterPath card = ui::continuousRoundedRect(QRectF(rect()), 10);
    painter.fillPath(card, look.color(ui::ColorRole::controlBackground));
    // A 1-point line inside the edge: the path through the middle of that line.
    painter.setPen(QPen(look.color(ui::ColorRole::primaryText, 0.08), 1));
    painter.setBrush(Qt::NoBrush);
    // Half a point in, a 1-point pen covers exactly the outermost point and is not cut off by the
    // widget's edge. The radius shrinks by the same half, from 10 to 9.5, to keep the corners
    // parallel.
    painter.drawPath(ui::continuousRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 9.5));
  }
};

// The blue dot before a line of the notes, as tall as the line's ascent so
// that its bottom can sit just above the text's first baseline.
class NoteDot final : public QWidget {
 public:
  explicit NoteDot(const QFont& font) : ascent_(QFontMetricsF(font).ascent()) {
    // Rounded up so that the dot is not clipped: an ascent of 12.4 gives a widget 13 tall.
    setFixedSize(static_cast<int>(kDotSide), static_cast<int>(std::ceil(ascent_)));
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(toQColor(Theme::blue));
    // Measured from the unrounded ascent: at 12.4 the dot's top is at 12.4 - 2 - 5 = 5.4 and its
    // bottom at 10.4, 2 above the baseline.
    painter.drawEllipse(QRectF(0, ascent_ - kDotLift - kDotSide, kDotSide, kDotSide));
  }

 private:
  double ascent_;
};

// The download page, only when it is a proper https address.
std::optional<QUrl> downloadPage(const std::optional<Release>& release) {
  if (!release || !release->page) return std::nullopt;
  // Strict mode makes a malformed address invalid instead of repairing it.
  const QUrl url(text(*release->page), QUrl::StrictMode);
  // The address goes to the desktop's opener, which would also act on other schemes such as file.
  // QUrl keeps the scheme in lower case, so "HTTPS" passes as well. With no result here the window
  // leaves the button out.
  if (!url.isValid() || url.scheme() != QLatin1String("https") || url.host().isEmpty()) return std::nullopt;
  return url;
}

}  // namespace

UpdateView::Services UpdateView::standardServices(Updater& updater, Preferences& preferences) {
  return Services{
      .actions = std::make_unique<UpdaterActions>(updater, preferences),
      .openLink = [](const QUrl& url) { return QDesktopServices::openUrl(url); },
      .versionText = versionText(Updater::currentVersion(), Updater::currentBuild()),
      .feedHost = text(platform::maker::webHost()),
  };
}

// Version "0.5" with build 6 gives "0.5 (6)".
QString UpdateView::versionText(std::string_view version, std::int64_t build) {
  return text(version) + QStringLiteral(" (") + QString::number(build) + QStringLiteral(")");
}

UpdateView::UpdateView(Updater& updater, Preferences& preferences, std::function<void()> close, QWidget* parent)
    : UpdateView(updater, standardServices(updater, preferences), std::move(close), parent) {}

// Only references to the updater are kept, here and in the standard actions, so it must outlive
// the view.
UpdateView::UpdateView(Updater& updater, Services services, std::function<void()> close, QWidget* parent)
    : QWidget(parent), updater_(updater), services_(std::move(services)), close_(std::move(close)) {
  // Must exist before the first rebuild, which puts the content into it.
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  connect(&updater_, &Updater::stateChanged, this, &UpdateView::rebuild);
  rebuild();
}

void UpdateView::rebuild() {
  // Also tells a waiting installSoon that the state has changed since the press, so that it does
  // not rebuild a second time.
  installPending_ = false;
  title_ = subtitle_ = nullptr;
  notesBox_ = nullptr;
  noteLabels_.clear();
  bar_ = nullptr;
  buttons_.clear();
  defaultButton_ = nullptr;

  // The old content may hold the button whose press changed the state: it
  // goes once that press is over.
  auto* next = new QWidget(this);
  build(*next);
  if (content_) {
    // replaceWidget hands back the layout item that held the old content, and the caller owns it.
    // Deleting it leaves the widget itself alone.
    delete layout()->replaceWidget(content_, next);
    // The old content stays a child of the view until the event loop deletes it, and would be
    // drawn along with the new one if it were not hidden.
    content_->hide();
    content_->deleteLater();
  } else {
    layout()->addWidget(next);
  }
  content_ = next;
  // As tall as the content at the fixed width: long texts wrap and make the
  // view taller, never wider.
  setFixedSize(viewWidth, next->layout()->totalHeightForWidth(viewWidth));
}

// Fills an empty widget for the updater's current state: the header, then a notes box or progress
// bar where the state has one, then the buttons. Expects the member pointers to have been reset by
// rebuild.
void UpdateView::build(QWidget& content) {
  auto* column = new QVBoxLayout(&content);
  column->setContentsMargins(kMargin, kTopMargin, kMargin, kMargin);
  column->setSpacing(kSpacing);

  // The header: the icon, then the title over the subtitle.
  auto* header = new QHBoxLayout;
  header->setSpacing(16);
  header->addWidget(new ui::ImageView(ui::applicationIconImage(), kIconSide), 0, Qt::AlignTop);
  auto* texts = new QVBoxLayout;
  texts->setSpacing(5);
  title_ = new ui::Label({}, Theme::font(20, QFont::Bold));
  subtitle_ = new ui::Label({}, ui::text::system(13), ui::ColorRole::secondaryText);
  for (ui::Label* label : {title_, subtitle_}) {
    label->setWrapping(true);
    texts->addWidget(label);
  }
  // The stretch gives the texts all the width the icon leaves, which is the width they wrap at.
  header->addLayout(texts, 1);
  column->addLayout(header);

  // Filled by the branches below but added to the column only at the end, so the buttons come last
  // whatever else a branch adds. The buttons get their parent at that moment too.
  auto* row = new QHBoxLayout;
  row->setSpacing(10);
  // Buttons added before this stretch sit at the left, those added after it at the right.
  const auto space = [row] { row->addStretch(1); };
  const auto button = [this, row](const char* title, std::function<void()> action) {
    ui::Button* made = addButton(QString::fromUtf8(title), std::move(action));
    row->addWidget(made);
    return made;
  };
  // Besides marking the button, remembers it for keyPressEvent, which clicks it on Return.
  const auto makeDefault = [this](ui::Button* button) {
    button->setDefault(true);
    defaultButton_ = button;
  };
  const auto closeWindow = [this] { close(); };
  const auto showBar = [this, column] {
    bar_ = new ui::ProgressBar;
    column->addWidget(bar_);
  };
  const State& state = updater_.state();

  if (const auto* available = state.as<State::Available>()) {
    // Copied, because the button actions below run later, when the updater may have replaced the
    // state this points into.
    const Release release = available->release;
    title_->setText(QStringLiteral("Hovra ") + text(release.version) + QStringLiteral(" is ready"));
    subtitle_->setText(QStringLiteral("You have version ") + services_.versionText +
                       QStringLiteral(". Installing takes a few seconds, and Hovra reopens by itself."));
    // No notes and an empty list are treated alike, so an empty card is not drawn.
    if (release.notes && !release.notes->empty()) {
      auto* box = new NotesBox;
      auto* lines = new QVBoxLayout(box);
      lines->setContentsMargins(14, 12, 14, 12);
      lines->setSpacing(7);
      for (const std::string& note : *release.notes) {
        auto* line = new QHBoxLayout;
        line->setSpacing(8);
        auto* label = new ui::Label(text(note), ui::text::system(13));
        label->setWrapping(true);
        // Aligned to the top so that the dot stays beside the first line when the note wraps.
        line->addWidget(new NoteDot(label->font()), 0, Qt::AlignTop);
        line->addWidget(label, 1, Qt::AlignTop);
        lines->addLayout(line);
        noteLabels_.push_back(label);
      }
      column->addWidget(box);
      notesBox_ = box;
    }
    button("Skip This Version", [this, release] {
      services_.actions->skip(release);
      close();
    });
    space();
    // Only closes, without a word to the preferences, so this build is not marked as skipped.
    button("Later", closeWindow);
    makeDefault(button("Install and Reopen", [this, release] { installSoon(release); }));
  } else if (const auto* downloading = state.as<State::Downloading>()) {
    title_->setText(QStringLiteral("Downloading Hovra ") + text(downloading->release.version) + QChar(0x2026));
    subtitle_->setText(QStringLiteral("Keep working; this doesn't need you."));
    // Must come before the fraction is set, as bar_ is null until then.
    showBar();
    bar_->setFraction(downloading->fraction);
    space();
    // Asks nothing of the updater; only the window is closed.
    button("Hide", closeWindow);
  } else if (const auto* installing = state.as<State::Installing>()) {
    title_->setText(QStringLiteral("Installing Hovra ") + text(installing->release.version) + QChar(0x2026));
    subtitle_->setText(QStringLiteral(
        "Checking that the download is genuine, then swapping it in. Hovra reopens in a moment."));
    showBar();
    bar_->setIndeterminate();
    space();
    button("Hide", closeWindow);
  } else if (const auto* failed = state.as<State::Failed>()) {
    title_->setText(QStringLiteral("The update didn't go through"));
    subtitle_->setText(text(failed->message));
    if (const std::optional<QUrl> page = downloadPage(failed->release)) {
      button("Open the Download Page", [this, page = *page] {
        // A missing opener counts as a failed one. Either way the result is dismissed and the
        // window closed.
        if (!services_.openLink || !services_.openLink(page)) {
          platform::Logger(HOVRA_BUNDLE_ID, "update").error("the download page could not be opened");
        }
        // Should this change the state, the view is rebuilt in the middle of the press. The
        // pressed button and its action live on until the event loop runs again, so close can
        // still follow.
        services_.actions->dismissResult();
        close();
      });
    }
    space();
    // Without a release there is nothing to try again, and no download page either, which leaves
    // OK alone.
    if (failed->release) {
      button("Try Again", [this, release = *failed->release] { installSoon(release); });
    }
    // The default here is OK and not the retry, so Return dismisses the failure and does not start
    // another download.
    makeDefault(button("OK", [this] {
      services_.actions->dismissResult();
      close();
    }));
  } else if (state.is<State::UpToDate>()) {
    title_->setText(QStringLiteral("Hovra is up to date"));
    subtitle_->setText(QStringLiteral("Version ") + services_.versionText + QStringLiteral(" is the newest there is."));
    space();
    makeDefault(button("OK", [this] {
      services_.actions->dismissResult();
      close();
    }));
  } else {
    // Idle looks like checking, so a window opened just before a check
    // starts already says what is about to happen.
    title_->setText(QStringLiteral("Checking for updates") + QChar(0x2026));
    // A build that names no host gets a sentence without one instead of a gap.
    subtitle_->setText(services_.feedHost.isEmpty()
                           ? QStringLiteral("Asking the update server for the newest version.")
                           : QStringLiteral("Asking ") + services_.feedHost + QStringLiteral(" for the newest version."));
    showBar();
    bar_->setIndeterminate();
    space();
    button("Hide", closeWindow);
  }
  column->addLayout(row);
}

// The action must not be empty, as it is called unchecked. The button has no parent yet; the
// caller puts it into a layout. It is listed in buttons_ so that installSoon can disable it.
ui::Button* UpdateView::addButton(const QString& title, std::function<void()> action) {
  auto* button = new ui::Button(title);
  connect(button, &QPushButton::clicked, this, [action = std::move(action)] { action(); });
  buttons_.push_back(button);
  return button;
}

// Starts an install once the press is over. The first press disables the buttons and later ones
// are ignored until a rebuild clears the flag.
void UpdateView::installSoon(const Release& release) {
  if (installPending_) return;
  installPending_ = true;
  // This stops the Return key as well, since keyPressEvent checks that the default button is
  // enabled.
  for (ui::Button* button : buttons_) button->setEnabled(false);
  // Tied to this view, so the call is dropped if the view is destroyed first. The release is
  // captured by value because the button action that holds the original may be gone by then.
  QTimer::singleShot(0, this, [this, release] {
    // If this changes the state at once, rebuild runs inside the call and has already cleared
    // installPending_ when it returns.
    services_.actions->install(release);
    // An install that changed nothing (one already under way elsewhere)
    // leaves the buttons as they were before the press.
    if (installPending_) rebuild();
  });
}

void UpdateView::close() {
  // A view made without a close function stays open.
  if (close_) close_();
}

void UpdateView::keyPressEvent(QKeyEvent* event) {
  // Key_Enter is the one on the keypad and arrives with the keypad modifier, which is masked out
  // below. Plain Return and keypad Enter therefore both count, while Ctrl+Return goes on to
  // QWidget.
  const bool returnKey = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
  if (returnKey && (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier && defaultButton_ && defaultButton_->isEnabled()) {
    // Goes through the same clicked signal as a press of the mouse, so both ways run the same
    // action.
    defaultButton_->click();
    return;
  }
  QWidget::keyPressEvent(event);
}
