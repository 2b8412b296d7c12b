#pragma once

// Table cases shared by the tests of the as-written passes that take a
// target language.

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <string_view>

#include "core/AsWritten.h"
#include "core/TargetLanguage.h"

namespace aswritten_testing {

struct Case {
  const char* name;
  TargetLanguage language;
  std::string source;
  std::string translation;
  std::string expected;
};

using Pass = std::string (*)(std::string_view translation, std::string_view source,
                             TargetLanguage language);

template <std::size_t N>
void expectCases(Pass pass, const Case (&cases)[N]) {
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(pass(c.translation, c.source, c.language), c.expected);
  }
}

inline const TargetLanguage en = TargetLanguage::english;
inline const TargetLanguage ru = TargetLanguage::russian;
inline const TargetLanguage fr = TargetLanguage::french;

}  // namespace aswritten_testing
