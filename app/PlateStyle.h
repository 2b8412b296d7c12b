#pragma once

#include "core/PlateTheme.h"

// How the plate looks. A new overlay starts with the default style until the
// preferences' own is applied.
struct PlateStyle {
  PlateTheme theme = PlateTheme::enamel();
  double textSize = 15;  // points
  bool showTerms = true;
  bool showRing = true;

  friend bool operator==(const PlateStyle&, const PlateStyle&) = default;
};
