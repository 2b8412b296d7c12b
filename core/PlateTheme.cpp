/*
 * Builds a fixed table of colour themes on first use and answers lookups from it. The named
 * accessors, the span and the search by id all hand out references into that one table, so no
 * theme is copied and the references hold until static objects are destroyed at exit. The hash at
 * the end folds a theme's fields into one value that agrees with the defaulted equality.
 */
#include "core/PlateTheme.h"

#include <array>

namespace {

// Positions in the table below, so the two orders must match: moving an entry in only one of them
// makes an accessor return another theme. kPresetCount follows the last position and sizes the
// array; raising it without adding an entry would leave a theme with an empty id at the end.
enum PresetIndex : std::size_t { kEnamel, kTile, kHighway, kPlate, kNight, kPresetCount };

const std::array<PlateTheme, kPresetCount>& allPresets() {
  // The street-sign theme is the window palette itself.
  static const std::array<PlateTheme, kPresetCount> presets{{
      {.id = "enamel",
       .name = "Street Sign",
       .blurb = "Blue enamel, like a Tel Aviv street corner",
       .surfaceHex = {Theme::blueBright.hex(), Theme::blue.hex(), Theme::blueDark.hex()},
       .gloss = 0.1,
       .textHex = Theme::paper.hex(),
       .keylineHex = Theme::paper.hex(),
       .keylineOpacity = 0.42,
       .keylineWidth = 1.0,
       .shadowHex = Theme::navy.hex(),
       .ringHex = 0x1D4696,
       .ringInnerHex = 0xFBFAF6,
       .chipFillHex = Theme::yellow.hex(),
       .chipTextHex = Theme::ink.hex(),
       .chipBorderHex = Theme::ink.hex()},
      {.id = "tile",
       .name = "Jerusalem Tile",
       .blurb = "Glazed ceramic with cobalt lettering",
       .surfaceHex = {0xFDFCF7, 0xF4F1E7, 0xE9E5D7},
       .gloss = 0.5,
       .textHex = 0x143C8C,
       .keylineHex = 0x143C8C,
       .keylineOpacity = 0.6,
       .keylineWidth = 1.5,
       .shadowHex = 0x2A2A33,
       .ringHex = 0x143C8C,
       .ringInnerHex = 0xFDFCF7,
       .chipFillHex = 0x143C8C,
       .chipTextHex = 0xFDFCF7,
       .chipBorderHex = 0x0E2A66},
      {.id = "highway",
       .name = "Highway",
       .blurb = "Road-sign green with a white border",
       .surfaceHex = {0x12824B, 0x0B6B3A, 0x07522C},
       .gloss = 0.1,
       .textHex = 0xFFFFFF,
       .keylineHex = 0xFFFFFF,
       .keylineOpacity = 0.85,
       .keylineWidth = 1.5,
       .shadowHex = 0x04301A,
       .ringHex = 0x0B6B3A,
       .ringInnerHex = 0xFFFFFF,
       .chipFillHex = 0xF2C200,
       .chipTextHex = 0x16181D,
       .chipBorderHex = 0x16181D},
      {.id = "plate",
       .name = "Licence Plate",
       .blurb = "Yellow and black, impossible to miss",
       .surfaceHex = {0xFFD83A, 0xF5C400, 0xE8AF00},
       .gloss = 0.22,
       .textHex = 0x16181D,
       .keylineHex = 0x16181D,
       .keylineOpacity = 0.8,
       .keylineWidth = 1.5,
       .shadowHex = 0x4A3A00,
       .ringHex = 0xE8AF00,
       .ringInnerHex = 0x16181D,
       .chipFillHex = 0x16181D,
       .chipTextHex = 0xFFD83A,
       .chipBorderHex = 0x000000},
      {.id = "night",
       .name = "Night",
       .blurb = "Quiet charcoal that stays out of the way",
       .surfaceHex = {0x30343B, 0x23262B, 0x17191D},
       .gloss = 0.06,
       .textHex = 0xF4F5F7,
       .keylineHex = 0xFFFFFF,
       .keylineOpacity = 0.22,
       .keylineWidth = 1.0,
       .shadowHex = 0x000000,
       .ringHex = 0x5B8CFF,
       .ringInnerHex = 0xFFFFFF,
       .chipFillHex = 0xF2C200,
       .chipTextHex = 0x16181D,
       .chipBorderHex = 0x16181D},
  }};
  return presets;
}

// Folds one value's hash into the seed. The old seed feeds the shifts as well as the xor, so the
// result depends on the order of calls, and equal values in two different fields do not simply
// cancel out. Unsigned overflow wraps, which is harmless here.
template <typename T>
void mixInto(std::size_t& seed, const T& value) {
  seed ^= std::hash<T>{}(value) + 0x9E3779B97F4A7C15ULL + (seed << 6) + (seed >> 2);
}

}  // namespace

const PlateTheme& PlateTheme::enamel() { return allPresets()[kEnamel]; }
const PlateTheme& PlateTheme::tile() { return allPresets()[kTile]; }
const PlateTheme& PlateTheme::highway() { return allPresets()[kHighway]; }
const PlateTheme& PlateTheme::plate() { return allPresets()[kPlate]; }
const PlateTheme& PlateTheme::night() { return allPresets()[kNight]; }

std::span<const PlateTheme> PlateTheme::presets() { return allPresets(); }

// Scans in table order and compares whole ids, so "night" gives the fifth preset while "Night"
// falls through to enamel.
const PlateTheme& PlateTheme::named(std::string_view id) {
  for (const PlateTheme& theme : allPresets()) {
    if (theme.id == id) return theme;
  }
  return enamel();
}

// Keeps the order and number of the stops; an empty gradient gives an empty vector.
std::vector<RgbColor> PlateTheme::surfaceColors() const {
  std::vector<RgbColor> colors;
  colors.reserve(surfaceHex.size());
  for (std::uint32_t hex : surfaceHex) colors.push_back(RgbColor::fromHex(hex));
  return colors;
}

std::size_t std::hash<PlateTheme>::operator()(const PlateTheme& theme) const noexcept {
  // Starting from the number of stops (3 for each preset) makes the gradient's length count as
  // well as its values.
  std::size_t seed = theme.surfaceHex.size();
  mixInto(seed, theme.id);
  mixInto(seed, theme.name);
  mixInto(seed, theme.blurb);
  // Equality covers every field, and so does this list. A field added to the struct but not here
  // would still hash correctly, but themes differing only in it would collide.
  for (std::uint32_t hex : theme.surfaceHex) mixInto(seed, hex);
  mixInto(seed, theme.gloss);
  mixInto(seed, theme.textHex);
  mixInto(seed, theme.keylineHex);
  mixInto(seed, theme.keylineOpacity);
  mixInto(seed, theme.keylineWidth);
  mixInto(seed, theme.shadowHex);
  mixInto(seed, theme.ringHex);
  mixInto(seed, theme.ringInnerHex);
  mixInto(seed, theme.chipFillHex);
  mixInto(seed, theme.chipTextHex);
  mixInto(seed, theme.chipBorderHex);
  return seed;
}
