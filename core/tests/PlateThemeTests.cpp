#include "core/PlateTheme.h"

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <string>
#include <unordered_set>
#include <vector>

namespace {

// Columns of the tables below: enamel, tile, highway, plate, night.
std::array<const PlateTheme*, 5> columns() {
  return {&PlateTheme::enamel(), &PlateTheme::tile(), &PlateTheme::highway(),
          &PlateTheme::plate(), &PlateTheme::night()};
}

struct TextRow {
  const char* field;
  std::string PlateTheme::*member;
  std::array<const char*, 5> values;
};

struct NumberRow {
  const char* field;
  double PlateTheme::*member;
  std::array<double, 5> values;
};

struct ColorRow {
  const char* field;
  std::uint32_t PlateTheme::*member;
  RgbColor (PlateTheme::*color)() const;
  std::array<std::uint32_t, 5> values;
};

TEST(PlateThemePresets, FieldsMatchTheTable) {
  const TextRow texts[] = {
      {"id", &PlateTheme::id, {"enamel", "tile", "highway", "plate", "night"}},
      {"name",
       &PlateTheme::name,
       {"Street Sign", "Jerusalem Tile", "Highway", "Licence Plate", "Night"}},
      {"blurb",
       &PlateTheme::blurb,
       {"Blue enamel, like a Tel Aviv street corner", "Glazed ceramic with cobalt lettering",
        "Road-sign green with a white border", "Yellow and black, impossible to miss",
        "Quiet charcoal that stays out of the way"}},
  };
  const NumberRow numbers[] = {
      {"gloss", &PlateTheme::gloss, {0.1, 0.5, 0.1, 0.22, 0.06}},
      {"keylineOpacity", &PlateTheme::keylineOpacity, {0.42, 0.6, 0.85, 0.8, 0.22}},
      {"keylineWidth", &PlateTheme::keylineWidth, {1.0, 1.5, 1.5, 1.5, 1.0}},
  };
  const ColorRow colors[] = {
      {"text", &PlateTheme::textHex, &PlateTheme::textColor,
       {0xFBFAF6, 0x143C8C, 0xFFFFFF, 0x16181D, 0xF4F5F7}},
      {"keyline", &PlateTheme::keylineHex, &PlateTheme::keylineColor,
       {0xFBFAF6, 0x143C8C, 0xFFFFFF, 0x16181D, 0xFFFFFF}},
      {"shadow", &PlateTheme::shadowHex, &PlateTheme::shadowColor,
       {0x0A1A40, 0x2A2A33, 0x04301A, 0x4A3A00, 0x000000}},
      {"ring", &PlateTheme::ringHex, &PlateTheme::ringColor,
       {0x1D4696, 0x143C8C, 0x0B6B3A, 0xE8AF00, 0x5B8CFF}},
      {"ringInner", &PlateTheme::ringInnerHex, &PlateTheme::ringInnerColor,
       {0xFBFAF6, 0xFDFCF7, 0xFFFFFF, 0x16181D, 0xFFFFFF}},
      {"chipFill", &PlateTheme::chipFillHex, &PlateTheme::chipFillColor,
       {0xF2C200, 0x143C8C, 0xF2C200, 0x16181D, 0xF2C200}},
      {"chipText", &PlateTheme::chipTextHex, &PlateTheme::chipTextColor,
       {0x16181D, 0xFDFCF7, 0x16181D, 0xFFD83A, 0x16181D}},
      {"chipBorder", &PlateTheme::chipBorderHex, &PlateTheme::chipBorderColor,
       {0x16181D, 0x0E2A66, 0x16181D, 0x000000, 0x16181D}},
  };
  const std::array<std::vector<std::uint32_t>, 5> surfaces = {{
      {0x2452AE, 0x1D4696, 0x163878},
      {0xFDFCF7, 0xF4F1E7, 0xE9E5D7},
      {0x12824B, 0x0B6B3A, 0x07522C},
      {0xFFD83A, 0xF5C400, 0xE8AF00},
      {0x30343B, 0x23262B, 0x17191D},
  }};

  const auto themes = columns();
  for (std::size_t i = 0; i < themes.size(); ++i) {
    const PlateTheme& theme = *themes[i];
    SCOPED_TRACE(theme.id);
    for (const TextRow& row : texts) EXPECT_EQ(theme.*row.member, row.values[i]) << row.field;
    for (const NumberRow& row : numbers) {
      EXPECT_DOUBLE_EQ(theme.*row.member, row.values[i]) << row.field;
    }
    for (const ColorRow& row : colors) {
      EXPECT_EQ(theme.*row.member, row.values[i]) << row.field;
      EXPECT_EQ((theme.*row.color)(), RgbColor::fromHex(row.values[i])) << row.field;
    }
    EXPECT_EQ(theme.surfaceHex, surfaces[i]);
    std::vector<RgbColor> expectedSurface;
    for (std::uint32_t hex : surfaces[i]) expectedSurface.push_back(RgbColor::fromHex(hex));
    EXPECT_EQ(theme.surfaceColors(), expectedSurface);
  }
}

TEST(PlateThemePresets, ListedInOrderAsTheSameConstants) {
  const auto list = PlateTheme::presets();
  const auto expected = columns();
  ASSERT_EQ(list.size(), expected.size());
  for (std::size_t i = 0; i < list.size(); ++i) EXPECT_EQ(&list[i], expected[i]) << i;
}

TEST(PlateThemePresets, EnamelIsMadeOfTheWindowPalette) {
  const PlateTheme& enamel = PlateTheme::enamel();
  EXPECT_EQ(enamel.surfaceColors(),
            (std::vector<RgbColor>{Theme::blueBright, Theme::blue, Theme::blueDark}));
  EXPECT_EQ(enamel.textColor(), Theme::paper);
  EXPECT_EQ(enamel.keylineColor(), Theme::paper);
  EXPECT_EQ(enamel.shadowColor(), Theme::navy);
  EXPECT_EQ(enamel.chipFillColor(), Theme::yellow);
  EXPECT_EQ(enamel.chipTextColor(), Theme::ink);
}

TEST(PlateThemeNamed, FindsExactIdsAndFallsBackToEnamel) {
  for (const PlateTheme& preset : PlateTheme::presets()) {
    EXPECT_EQ(&PlateTheme::named(preset.id), &preset) << preset.id;
  }
  for (const char* unknown : {"Night", "", "blue", " night", "night ", "NIGHT", "enamel2"}) {
    EXPECT_EQ(&PlateTheme::named(unknown), &PlateTheme::enamel()) << '"' << unknown << '"';
  }
}

TEST(PlateThemeEquality, PresetsDifferFromEachOtherAndEqualThemselves) {
  for (const PlateTheme& a : PlateTheme::presets()) {
    for (const PlateTheme& b : PlateTheme::presets()) {
      EXPECT_EQ(a == b, &a == &b) << a.id << " vs " << b.id;
    }
    const PlateTheme copy = a;
    EXPECT_EQ(copy, a);
    EXPECT_EQ(PlateTheme::named(copy.id), copy);
    EXPECT_EQ(std::hash<PlateTheme>{}(copy), std::hash<PlateTheme>{}(a));
  }
  const std::unordered_set<PlateTheme> set(PlateTheme::presets().begin(),
                                           PlateTheme::presets().end());
  EXPECT_EQ(set.size(), PlateTheme::presets().size());
}

TEST(PlateThemeEquality, EveryFieldTakesPart) {
  const std::pair<const char*, std::function<void(PlateTheme&)>> changes[] = {
      {"id", [](PlateTheme& t) { t.id = "custom"; }},
      {"name", [](PlateTheme& t) { t.name += "!"; }},
      {"blurb", [](PlateTheme& t) { t.blurb.clear(); }},
      {"surface colour", [](PlateTheme& t) { t.surfaceHex[1] ^= 1; }},
      {"surface order", [](PlateTheme& t) { std::swap(t.surfaceHex[0], t.surfaceHex[2]); }},
      {"surface length", [](PlateTheme& t) { t.surfaceHex.pop_back(); }},
      {"gloss", [](PlateTheme& t) { t.gloss += 0.01; }},
      {"text", [](PlateTheme& t) { t.textHex ^= 1; }},
      {"keyline", [](PlateTheme& t) { t.keylineHex ^= 1; }},
      {"keylineOpacity", [](PlateTheme& t) { t.keylineOpacity += 0.01; }},
      {"keylineWidth", [](PlateTheme& t) { t.keylineWidth += 0.5; }},
      {"shadow", [](PlateTheme& t) { t.shadowHex ^= 1; }},
      {"ring", [](PlateTheme& t) { t.ringHex ^= 1; }},
      {"ringInner", [](PlateTheme& t) { t.ringInnerHex ^= 1; }},
      {"chipFill", [](PlateTheme& t) { t.chipFillHex ^= 1; }},
      {"chipText", [](PlateTheme& t) { t.chipTextHex ^= 1; }},
      {"chipBorder", [](PlateTheme& t) { t.chipBorderHex ^= 1; }},
  };
  const PlateTheme& base = PlateTheme::tile();
  for (const auto& [field, change] : changes) {
    PlateTheme changed = base;
    change(changed);
    EXPECT_NE(changed, base) << field;
    EXPECT_NE(std::hash<PlateTheme>{}(changed), std::hash<PlateTheme>{}(base)) << field;
  }
}

}  // namespace
