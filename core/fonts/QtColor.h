#pragma once

#include <QColor>

#include "core/Theme.h"

// The palette and the plate themes hold plain sRGB bytes; Qt views draw with
// QColor, whose integer constructor is sRGB at full opacity.
inline QColor toQColor(RgbColor color) {
  return QColor(color.red, color.green, color.blue);
}
