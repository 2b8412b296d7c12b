/*
 * Pins down how a user's language settings lead to one of three target languages. Tables of cases
 * check the fixed codes and names first, then the choice made from a list of identifiers, then the
 * reading of such a list from locale variables. The last test chains those two steps, handing the
 * list read from the environment to the chooser. The environment is passed in as a callable, so no
 * case reads or changes the variables of the process that runs the tests.
 */
#include "core/TargetLanguage.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <unordered_set>
#include <vector>

namespace {

TEST(TargetLanguageCases, CodesAndNamesFollowTheTable) {
  struct Row {
    TargetLanguage language;
    const char* code;
    const char* nativeName;
    const char* englishName;
  };
  const Row rows[] = {
      {TargetLanguage::english, "en", "English", "English"},
      {TargetLanguage::russian, "ru", "Русский", "Russian"},
      {TargetLanguage::french, "fr", "Français", "French"},
  };
  // Ends the test on any other count, because the loop below indexes allCases() by position. The
  // rows also fix the order of the languages, not just the set.
  ASSERT_EQ(TargetLanguage::allCases().size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) {
    const Row& row = rows[i];
    SCOPED_TRACE(row.code);
    EXPECT_EQ(TargetLanguage::allCases()[i], row.language);
    EXPECT_EQ(row.language.rawValue(), row.code);
    EXPECT_EQ(row.language.id(), row.code);
    EXPECT_EQ(row.language.localeLanguage(), row.code);
    EXPECT_EQ(row.language.nativeName(), row.nativeName);
    EXPECT_EQ(row.language.englishName(), row.englishName);
    EXPECT_EQ(TargetLanguage::fromRawValue(row.code), row.language);
  }
  // Three entries left in the set show that equality does not merge two of the languages.
  const std::unordered_set<TargetLanguage> set(TargetLanguage::allCases().begin(),
                                               TargetLanguage::allCases().end());
  EXPECT_EQ(set.size(), 3u);
}

TEST(TargetLanguageCases, OnlyTheExactCodesMakeALanguage) {
  // The lookup does no tidying: case, region and spaces all count. preferred() is looser and takes
  // "RU" or "fr-CA".
  for (const char* code : {"EN", "es", "en-US", "", " en", "english", "Ru"}) {
    EXPECT_EQ(TargetLanguage::fromRawValue(code), std::nullopt) << code;
  }
}

TEST(TargetLanguagePreferred, TakesTheFirstSupportedLanguage) {
  struct Case {
    std::vector<std::string> identifiers;
    TargetLanguage expected;
  };
  // Identifiers are tried in order by their language part. For "de-DE", "fr-CA", "ru" the first is
  // unsupported and passed over, and "fr-CA" gives French before "ru" counts. An empty list, or
  // one with nothing supported, falls back to English.
  const Case cases[] = {
      {{}, TargetLanguage::english},
      {{"he", "de-DE"}, TargetLanguage::english},
      {{"de-DE", "fr-CA", "ru"}, TargetLanguage::french},
      {{"he-IL", "ru-RU"}, TargetLanguage::russian},
      {{"ru_RU.UTF-8"}, TargetLanguage::russian},
      {{"fr_CA@euro", "en"}, TargetLanguage::french},
      {{"en-GB", "fr"}, TargetLanguage::english},
      {{"RU"}, TargetLanguage::russian},
      {{"zh-Hant-TW", "fr-u-ca-gregory"}, TargetLanguage::french},
      {{"", "C", "POSIX", "und", "ru"}, TargetLanguage::russian},
  };
  for (const Case& c : cases) {
    std::string trace;
    for (const std::string& id : c.identifiers) trace += id + " ";
    SCOPED_TRACE(trace);
    EXPECT_EQ(TargetLanguage::preferred(c.identifiers), c.expected);
  }
}

TEST(TargetLanguageEnvironment, ReadsLanguageThenTheMessagesLocale) {
  struct Case {
    const char* name;
    std::map<std::string, std::string> variables;
    std::vector<std::string> expected;
  };
  // "he:fr_FR::ru" splits at the colons, loses its empty entry and gets hyphens for underscores;
  // LANG is then added last, without its codeset. An LC_ALL of "C.UTF-8" still hides LANG, so that
  // case yields an empty list rather than "ru-RU".
  const Case cases[] = {
      {"nothing set", {}, {}},
      {"LANG in POSIX form", {{"LANG", "ru_RU.UTF-8"}}, {"ru-RU"}},
      {"modifier dropped", {{"LANG", "fr_CA@euro"}}, {"fr-CA"}},
      {"codeset and modifier", {{"LANG", "fr_CA.UTF-8@euro"}}, {"fr-CA"}},
      {"LANGUAGE first, in order",
       {{"LANGUAGE", "he:fr_FR::ru"}, {"LANG", "en_US.UTF-8"}},
       {"he", "fr-FR", "ru", "en-US"}},
      {"LC_ALL wins over the others",
       {{"LC_ALL", "fr_FR.UTF-8"}, {"LC_MESSAGES", "ru_RU"}, {"LANG", "en_US"}},
       {"fr-FR"}},
      {"LC_MESSAGES over LANG", {{"LC_MESSAGES", "ru_RU"}, {"LANG", "en_US"}}, {"ru-RU"}},
      {"an empty variable counts as unset", {{"LC_ALL", ""}, {"LANG", "ru_RU"}}, {"ru-RU"}},
      {"C names no language", {{"LC_ALL", "C.UTF-8"}, {"LANG", "ru_RU"}}, {}},
      {"POSIX names no language", {{"LANGUAGE", "POSIX:C"}, {"LANG", "POSIX"}}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Keeps an absent variable (nullopt) apart from one set to an empty string, so the reader
    // itself has to treat both as unset.
    const auto environment = [&](const char* name) -> std::optional<std::string> {
      const auto found = c.variables.find(name);
      if (found == c.variables.end()) return std::nullopt;
      return found->second;
    };
    EXPECT_EQ(TargetLanguage::preferredLanguagesIn(environment), c.expected);
  }
}

TEST(TargetLanguageEnvironment, FeedsThePreferredLanguage) {
  const auto environment = [](const char* name) -> std::optional<std::string> {
    if (std::string_view(name) == "LANGUAGE") return "de_DE:he";
    if (std::string_view(name) == "LANG") return "ru_RU.UTF-8";
    return std::nullopt;
  };
  // The list is "de-DE", "he", "ru-RU"; the first two are unsupported, so LANG decides.
  EXPECT_EQ(TargetLanguage::preferred(TargetLanguage::preferredLanguagesIn(environment)),
            TargetLanguage::russian);
}

}  // namespace
