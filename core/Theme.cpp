#include "core/Theme.h"

#include <cstddef>

namespace Theme {

bool containsCyrillic(std::string_view utf8) {
  // U+0400 to U+052F are exactly the two-byte sequences whose lead byte is
  // 0xD0 to 0xD3, or 0xD4 with a continuation byte up to 0xAF (U+052F).
  // A lead byte can never be a continuation byte, so a plain scan finds them
  // and passes over malformed bytes.
  for (std::size_t i = 0; i + 1 < utf8.size(); ++i) {
    const auto lead = static_cast<unsigned char>(utf8[i]);
    const auto next = static_cast<unsigned char>(utf8[i + 1]);
    const bool continuation = (next & 0xC0) == 0x80;
    if (!continuation) continue;
    if (lead >= 0xD0 && lead <= 0xD3) return true;
    if (lead == 0xD4 && next <= 0xAF) return true;
  }
  return false;
}

}  // namespace Theme
