#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/TargetLanguage.h"

// One local term explained in a target language. Its identity is its
// transliteration.
struct GlossaryTerm {
  std::string transliteration;  // the term in Latin or Cyrillic letters
  std::string meaning;          // what it is, in the target language

  const std::string& id() const { return transliteration; }

  friend bool operator==(const GlossaryTerm&, const GlossaryTerm&) = default;
};

template <>
struct std::hash<GlossaryTerm> {
  std::size_t operator()(const GlossaryTerm& term) const noexcept;
};

// Israeli terms that a translation alone leaves opaque (arnona, vaad bayit,
// tofes 106, ...), with their written Hebrew forms and an explanation in each
// target language.
namespace Glossary {

// The terms whose Hebrew forms occur in `text`, in `language`, ordered by
// where they first occur, at most `limit` of them. A form counts anywhere in
// the text, also inside a longer word (a prefixed "לארנונה" counts), and
// matches canonically equivalent spellings of itself; the gershayim and the
// right double quotation mark count as a plain quotation mark.
std::vector<GlossaryTerm> terms(std::string_view text, TargetLanguage language,
                                std::size_t limit);

}  // namespace Glossary
