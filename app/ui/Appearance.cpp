#include "app/ui/Appearance.h"

#include <QGuiApplication>

#include <algorithm>

namespace ui {

namespace {

QColor withAlpha(QColor color, double opacity) {
  color.setAlphaF(static_cast<float>(opacity));
  return color;
}

// A desktop without a theme of its own hands out Qt's navy, and some themes
// a highlight near black: neither reads as an accent on a dark window or as
// a link, so the windows' own blue stands in for such a highlight.
const QColor kOwnAccent(0x2F, 0x6B, 0xD8);

QColor usableAccent(const QColor& highlight) {
  if (!highlight.isValid() || highlight.lightnessF() < 0.3f) return kOwnAccent;
  QColor accent = highlight;
  accent.setAlpha(255);
  return accent;
}

// On a dark window an accent needs some light in it to be seen.
QColor accentOnDark(const QColor& accent) {
  if (accent.lightnessF() >= 0.55f) return accent;
  return QColor::fromHslF(accent.hslHueF(), accent.hslSaturationF(), 0.55f);
}

}  // namespace

QColor Palette::color(ColorRole role) const {
  switch (role) {
    case ColorRole::windowBackground: return windowBackground;
    case ColorRole::controlBackground: return controlBackground;
    case ColorRole::textBackground: return textBackground;
    case ColorRole::groupBackground: return groupBackground;
    case ColorRole::primaryText: return primaryText;
    case ColorRole::secondaryText: return secondaryText;
    case ColorRole::separator: return separator;
    case ColorRole::accent: return accent;
    case ColorRole::green: return green;
    case ColorRole::orange: return orange;
    case ColorRole::red: return red;
  }
  return primaryText;
}

// Greys with a faint cool cast, so the blue plate look sits well on them;
// the signal colours are a shade deeper on light and brighter on dark, so
// each keeps its contrast against its background.
Palette Palette::light(const QColor& accent) {
  return Palette{
      .windowBackground = QColor(0xEC, 0xEC, 0xEE),
      .controlBackground = QColor(0xFF, 0xFF, 0xFF),
      .textBackground = QColor(0xFF, 0xFF, 0xFF),
      .groupBackground = QColor(0xF9, 0xF9, 0xFA),
      .primaryText = QColor(0x1C, 0x1C, 0x1F),
      .secondaryText = QColor(0x6B, 0x6B, 0x72),
      .separator = withAlpha(QColor(0, 0, 0), 0.11),
      .accent = accent,
      .green = QColor(0x2F, 0x9E, 0x48),
      .orange = QColor(0xDD, 0x7F, 0x0B),
      .red = QColor(0xD2, 0x3A, 0x2E),
  };
}

Palette Palette::dark(const QColor& accent) {
  return Palette{
      .windowBackground = QColor(0x23, 0x23, 0x26),
      .controlBackground = QColor(0x1A, 0x1A, 0x1C),
      .textBackground = QColor(0x1C, 0x1C, 0x1E),
      .groupBackground = QColor(0x2E, 0x2E, 0x32),
      .primaryText = QColor(0xEC, 0xEC, 0xEF),
      .secondaryText = QColor(0x9D, 0x9D, 0xA4),
      .separator = withAlpha(QColor(0xFF, 0xFF, 0xFF), 0.13),
      .accent = accentOnDark(accent),
      .green = QColor(0x3D, 0xBB, 0x5C),
      .orange = QColor(0xF2, 0x99, 0x2E),
      .red = QColor(0xEE, 0x5A, 0x4F),
  };
}

QColor Tint::color() const { return own ? *own : Appearance::shared().color(role, opacity); }

Appearance& Appearance::shared() {
  // One per process, as Qt's application palette is: Qt calls the kit's paint handlers, which read it here.
  static Appearance* const appearance = [] {
    const QPalette desktop = QGuiApplication::palette();
    return new Appearance(modeOf(desktop), accentOf(desktop));
  }();
  return *appearance;
}

Appearance::Mode Appearance::modeOf(const QPalette& desktop) {
  return desktop.color(QPalette::Active, QPalette::Window).lightnessF() < 0.5 ? Mode::dark
                                                                                : Mode::light;
}

QColor Appearance::accentOf(const QPalette& desktop) {
  return usableAccent(desktop.color(QPalette::Active, QPalette::Highlight));
}

Appearance::Appearance(Mode mode, QColor accent) : mode_(mode), accent_(accent) {
  apply();
}

QColor Appearance::color(ColorRole role, double opacity) const {
  QColor result = palette_.color(role);
  result.setAlphaF(static_cast<float>(std::clamp(result.alphaF() * opacity, 0.0, 1.0)));
  return result;
}

void Appearance::setMode(Mode mode) {
  if (mode == mode_) return;
  mode_ = mode;
  apply();
  emit changed();
}

void Appearance::apply() {
  palette_ = mode_ == Mode::dark ? Palette::dark(accent_) : Palette::light(accent_);

  // Qt's own widgets (pickers, sliders, radio buttons) draw from the
  // application palette.
  QPalette qt;
  const auto both = [&qt](QPalette::ColorRole role, const QColor& color) {
    qt.setColor(QPalette::Active, role, color);
    qt.setColor(QPalette::Inactive, role, color);
  };
  const bool dark = mode_ == Mode::dark;
  const QColor button = dark ? QColor(0x3A, 0x3A, 0x3E) : QColor(0xFF, 0xFF, 0xFF);
  both(QPalette::Window, palette_.windowBackground);
  both(QPalette::WindowText, palette_.primaryText);
  both(QPalette::Base, palette_.controlBackground);
  both(QPalette::AlternateBase, palette_.groupBackground);
  both(QPalette::Text, palette_.primaryText);
  both(QPalette::Button, button);
  both(QPalette::ButtonText, palette_.primaryText);
  both(QPalette::Highlight, palette_.accent);
  both(QPalette::HighlightedText, QColor(Qt::white));
  both(QPalette::Link, palette_.accent);
  both(QPalette::PlaceholderText, palette_.secondaryText);
  both(QPalette::ToolTipBase, palette_.controlBackground);
  both(QPalette::ToolTipText, palette_.primaryText);
  both(QPalette::BrightText, palette_.red);
  for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
    qt.setColor(group, QPalette::Light, button.lighter(dark ? 130 : 100));
    qt.setColor(group, QPalette::Midlight, button.darker(dark ? 110 : 105));
    qt.setColor(group, QPalette::Mid, button.darker(dark ? 130 : 120));
    qt.setColor(group, QPalette::Dark, button.darker(dark ? 160 : 150));
    qt.setColor(group, QPalette::Shadow, QColor(0, 0, 0));
  }
  const QColor faded = withAlpha(palette_.primaryText, 0.35);
  qt.setColor(QPalette::Disabled, QPalette::Window, palette_.windowBackground);
  qt.setColor(QPalette::Disabled, QPalette::Base, palette_.controlBackground);
  qt.setColor(QPalette::Disabled, QPalette::Button, button);
  qt.setColor(QPalette::Disabled, QPalette::WindowText, faded);
  qt.setColor(QPalette::Disabled, QPalette::Text, faded);
  qt.setColor(QPalette::Disabled, QPalette::ButtonText, faded);
  qt.setColor(QPalette::Disabled, QPalette::Highlight, palette_.secondaryText);
  qt.setColor(QPalette::Disabled, QPalette::HighlightedText, palette_.controlBackground);
  if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr) {
    QGuiApplication::setPalette(qt);
  }
}

}  // namespace ui
