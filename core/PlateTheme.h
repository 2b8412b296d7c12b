#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/Theme.h"

// One colour theme of the translation plate. Colours are 0xRRGGBB values;
// the accessors below turn them into RgbColor. Two themes are equal only
// when every field is.
struct PlateTheme {
  std::string id;     // stable key, stored in the preferences as themeID
  std::string name;   // display name
  std::string blurb;  // one line shown with the name
  std::vector<std::uint32_t> surfaceHex;  // surface gradient, top to bottom
  double gloss = 0;                       // opacity of the white top gloss
  std::uint32_t textHex = 0;
  std::uint32_t keylineHex = 0;
  double keylineOpacity = 0;
  double keylineWidth = 0;  // points
  std::uint32_t shadowHex = 0;
  std::uint32_t ringHex = 0;       // the ring around the text that was read
  std::uint32_t ringInnerHex = 0;  // the inner colour of that ring
  std::uint32_t chipFillHex = 0;   // the copy chip
  std::uint32_t chipTextHex = 0;
  std::uint32_t chipBorderHex = 0;

  friend bool operator==(const PlateTheme&, const PlateTheme&) = default;

  // The presets, each built once for the process.
  static const PlateTheme& enamel();
  static const PlateTheme& tile();
  static const PlateTheme& highway();
  static const PlateTheme& plate();
  static const PlateTheme& night();

  // enamel, tile, highway, plate, night.
  static std::span<const PlateTheme> presets();

  // The preset with exactly this id (case-sensitive); enamel for any other
  // id, the empty one included, so a stale stored id still gives a plate.
  static const PlateTheme& named(std::string_view id);

  std::vector<RgbColor> surfaceColors() const;
  RgbColor textColor() const { return RgbColor::fromHex(textHex); }
  RgbColor keylineColor() const { return RgbColor::fromHex(keylineHex); }
  RgbColor shadowColor() const { return RgbColor::fromHex(shadowHex); }
  RgbColor ringColor() const { return RgbColor::fromHex(ringHex); }
  RgbColor ringInnerColor() const { return RgbColor::fromHex(ringInnerHex); }
  RgbColor chipFillColor() const { return RgbColor::fromHex(chipFillHex); }
  RgbColor chipTextColor() const { return RgbColor::fromHex(chipTextHex); }
  RgbColor chipBorderColor() const { return RgbColor::fromHex(chipBorderHex); }
};

template <>
struct std::hash<PlateTheme> {
  std::size_t operator()(const PlateTheme& theme) const noexcept;
};
