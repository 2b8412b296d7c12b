#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// The language the Hebrew is translated into: English, Russian or French.
// Stored, compared and hashed by its two-letter code ("en", "ru", "fr").
//
//     TargetLanguage target = TargetLanguage::russian;
//     switch (target.value()) { case TargetLanguage::Case::russian: ... }
class TargetLanguage {
 public:
  enum class Case : std::uint8_t { english, russian, french };

  static const TargetLanguage english;
  static const TargetLanguage russian;
  static const TargetLanguage french;

  constexpr explicit TargetLanguage(Case value) : value_(value) {}
  constexpr Case value() const { return value_; }

  // english, russian, french.
  static std::span<const TargetLanguage> allCases();

  // The language with exactly this code ("en", "ru" or "fr", case-sensitive);
  // nothing for any other text, "EN" and "es" included.
  static std::optional<TargetLanguage> fromRawValue(std::string_view code);

  // "en", "ru" or "fr"; also the language's id.
  std::string_view rawValue() const;
  std::string_view id() const { return rawValue(); }
  // "English", "Русский", "Français".
  std::string_view nativeName() const;
  // "English", "Russian", "French".
  std::string_view englishName() const;
  // The language identifier the translation service takes as its target.
  std::string_view localeLanguage() const { return rawValue(); }

  // The first of `identifiers` (language identifiers in the user's order of
  // preference, such as "ru-RU", "fr" or the POSIX "fr_CA.UTF-8") whose
  // language is English, Russian or French; english when none is.
  static TargetLanguage preferred(std::span<const std::string> identifiers);

  // The user's preferred languages, most preferred first, as this session's
  // environment gives them: each entry of LANGUAGE (a colon-separated list),
  // then the locale that names the language of messages, the first of
  // LC_ALL, LC_MESSAGES and LANG that is set and not empty. POSIX names
  // become language identifiers ("ru_RU.UTF-8" gives "ru-RU", "fr_CA@euro"
  // gives "fr-CA"); "C" and "POSIX" name no language and are left out.
  static std::vector<std::string> systemPreferredLanguages();
  // The same from any source of variables (nothing for an unset one).
  using Environment = std::function<std::optional<std::string>(const char* name)>;
  static std::vector<std::string> preferredLanguagesIn(const Environment& environment);

  friend bool operator==(TargetLanguage, TargetLanguage) = default;

 private:
  Case value_;
};

inline constexpr TargetLanguage TargetLanguage::english{TargetLanguage::Case::english};
inline constexpr TargetLanguage TargetLanguage::russian{TargetLanguage::Case::russian};
inline constexpr TargetLanguage TargetLanguage::french{TargetLanguage::Case::french};

template <>
struct std::hash<TargetLanguage> {
  std::size_t operator()(TargetLanguage language) const noexcept {
    return std::hash<std::string_view>{}(language.rawValue());
  }
};
