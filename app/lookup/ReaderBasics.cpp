#include "app/lookup/ReaderBasics.h"

#include <cmath>

bool ReaderBasics::isTextRole(platform::Role role) {
  using platform::Role;
  return role == Role::label || role == Role::text || role == Role::heading || role == Role::menuItem ||
         role == Role::comboBox;
}

std::string ReaderBasics::wholeText(double value) {
  // Casting a value that is not finite or does not fit is undefined.
  constexpr double limit = 9223372036854775808.0;  // 2^63
  if (!std::isfinite(value) || value >= limit || value < -limit) return "0";
  return std::to_string(static_cast<std::int64_t>(value));
}

std::string ReaderBasics::rectText(const platform::Rect& rect) {
  const platform::Rect r = rect.standardized();
  return wholeText(r.minX()) + "," + wholeText(r.minY()) + " " + wholeText(r.width) + "x" + wholeText(r.height);
}
