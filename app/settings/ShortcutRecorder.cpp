#include "app/settings/ShortcutRecorder.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>

#include "app/AppModel.h"
#include "app/HotKeyCombo.h"
#include "app/Preferences.h"
#include "app/ui/Controls.h"
#include "app/ui/Text.h"
#include "platform/KeyModifiers.h"

namespace {

namespace modifiers = platform::modifiers;

// The virtual key code of Escape.
constexpr std::uint32_t kEscapeKey = 0x35;
// The keys a shortcut keeps, and those of which it needs at least one
// (shift alone would take a character from every text field).
constexpr std::uint64_t kKeptFlags = modifiers::shift | modifiers::control | modifiers::option | modifiers::command;
constexpr std::uint64_t kNeededFlags = modifiers::control | modifiers::option | modifiers::command;

}  // namespace

ShortcutRecorder::ShortcutRecorder(Preferences& preferences, AppModel& model, QWidget* parent)
    : QWidget(parent),
      preferences_(preferences),
      model_(model),
      record_(new ui::Button(QString())),
      clear_(new ui::Button(QStringLiteral("Clear"), ui::Button::Kind::borderless)),
      hintLabel_(new ui::Label(QString(), ui::text::footnote(), ui::ColorRole::secondaryText)) {
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(8);
  record_->setMinimumTitleWidth(132);
  layout->addWidget(record_, 0, Qt::AlignVCenter);
  layout->addWidget(clear_, 0, Qt::AlignVCenter);
  layout->addWidget(hintLabel_, 0, Qt::AlignVCenter);

  connect(record_, &QPushButton::clicked, this, &ShortcutRecorder::toggleRecording);
  connect(clear_, &QPushButton::clicked, this, [this] { preferences_.setHotKey(std::nullopt); });
  connect(&preferences_, &Preferences::hotKeyChanged, this, &ShortcutRecorder::refresh);
  refresh();
}

ShortcutRecorder::~ShortcutRecorder() {
  // Leaving the window (a pane switched away) ends a recording like any
  // other end: the filter goes and the global shortcut comes back.
  if (monitorInstalled_) qApp->removeEventFilter(this);
  if (isRecording_) model_.resumeShortcut();
}

const QString& ShortcutRecorder::includeModifierHint() {
  static const QString hint = QStringLiteral("Include Ctrl, Alt or Super");
  return hint;
}

QString ShortcutRecorder::label() const {
  if (isRecording_) return QStringLiteral("Press the keys…");
  if (const auto& combo = preferences_.hotKey()) return QString::fromStdString(combo->shownName());
  return QStringLiteral("Record shortcut");
}

void ShortcutRecorder::toggleRecording() {
  if (isRecording_) {
    stopRecording();
  } else {
    startRecording();
  }
}

void ShortcutRecorder::startRecording() {
  if (isRecording_) return;
  hint_.reset();
  isRecording_ = true;
  // Otherwise pressing the current shortcut would look up instead of
  // being recorded.
  model_.suspendShortcut();
  qApp->installEventFilter(this);
  monitorInstalled_ = true;
  refresh();
}

void ShortcutRecorder::stopRecording() {
  if (monitorInstalled_) {
    // Safe inside the filter itself: Qt skips a filter removed mid-delivery.
    qApp->removeEventFilter(this);
    monitorInstalled_ = false;
  }
  if (!isRecording_) return;
  isRecording_ = false;
  model_.resumeShortcut();
  refresh();
}

void ShortcutRecorder::handleKeyDown(std::uint32_t keyCode, std::uint64_t flags) {
  if (!isRecording_) return;
  if (keyCode == kEscapeKey && (flags & kKeptFlags) == 0) {
    stopRecording();
    return;
  }
  if ((flags & kNeededFlags) == 0) {
    hint_ = includeModifierHint();
    refresh();
    return;
  }
  preferences_.setHotKey(HotKeyCombo::make(keyCode, flags & kKeptFlags));
  stopRecording();
}

bool ShortcutRecorder::eventFilter(QObject* watched, QEvent* event) {
  if (!monitorInstalled_) return QWidget::eventFilter(watched, event);
  switch (event->type()) {
    case QEvent::ShortcutOverride:
      // Claimed as an ordinary key press: no shortcut or mnemonic acts, and
      // the press itself comes through here next.
      event->accept();
      return true;
    case QEvent::KeyPress: {
      const auto& key = static_cast<const QKeyEvent&>(*event);
      // A modifier key alone, or a key the key table does not know, has no
      // code and changes nothing.
      if (const auto code = HotKeyCombo::keyCodeOf(key)) handleKeyDown(*code, HotKeyCombo::modifiersOf(key));
      return true;
    }
    default:
      return QWidget::eventFilter(watched, event);
  }
}

void ShortcutRecorder::hideEvent(QHideEvent* event) {
  stopRecording();
  QWidget::hideEvent(event);
}

bool ShortcutRecorder::event(QEvent* event) {
  // Keys typed in another window are not ours to take, and the global
  // shortcut must not stay away meanwhile. (Qt hands a window's loss of
  // activation to the widgets inside it as this event.)
  if (event->type() == QEvent::WindowDeactivate) stopRecording();
  return QWidget::event(event);
}

void ShortcutRecorder::refresh() {
  const bool hasShortcut = preferences_.hotKey().has_value();
  record_->setTitle(label());
  record_->setFont(ui::text::system(13, hasShortcut && !isRecording_ ? QFont::DemiBold : QFont::Normal));
  record_->setTinted(isRecording_);
  clear_->setVisible(hasShortcut && !isRecording_);
  hintLabel_->setText(hint_.value_or(QString()));
  hintLabel_->setVisible(hint_.has_value());
  emit changed();
}
