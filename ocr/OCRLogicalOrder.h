#pragma once

// The last step of decoding one crop: characters that right-to-left text
// draws mirrored, and a prefix letter joined by a hyphen to a number, put
// where logical order has them.
//
// The recogniser reads a crop from its right edge and its graph turns each
// left-to-right run (Latin words, numbers, times) around, so the text comes
// out in logical order. Two things it gets wrong are fixed here:
//
// - A bracket in right-to-left text is drawn mirrored: the opening
//   parenthesis of "(עברית)" is drawn as ")" at the right. The recogniser
//   emits sometimes the character meant and sometimes the one drawn. Outside
//   left-to-right runs, a bracket that opens a phrase (space or the crop's
//   edge before it, text after it) is taken as the opening one of its pair,
//   and one that closes a phrase (text before it; space, the edge or a
//   punctuation mark after it) as the closing one; a bracket with text or
//   space on both sides is left as read. Which characters mirror and
//   which of a pair opens come from the Unicode character properties.
// - The prefix lamed joined by a hyphen to a number ("ל-13:00") is read as
//   the digit 7, which the graph then takes into the number's run and puts
//   last ("13:00-7"); in a crop holding Hebrew that run is put back as
//   "ל-13:00" when the number is a clock time or 10 or more, since a range
//   such as "3-7" reads exactly the same way.
//
// A crop without Hebrew is read left to right as a whole and is left alone.

#include <string>
#include <string_view>
#include <vector>

namespace ocr::LogicalOrder {

// Which characters of `text` (scalars, in the order decoding gives them)
// belong to a left-to-right run, by the rule the recogniser's graph uses:
// letters below U+0590 and digits always; a neutral between two strong
// left-to-right characters when one of them is a letter; one of : / . , - +
// alone between two digits; one of % ₪ $ € # touching a digit. Hebrew-block
// characters never.
std::vector<bool> leftToRightRuns(std::u32string_view text);

// Whether a bracket (or another mirrored pair's character) opens or closes
// its pair, or neither (not such a character).
enum class Side { none, opening, closing };
Side sideOf(char32_t scalar);

// The decoded text of one crop with its brackets and joined prefixes in
// logical order (see above).
std::string ofCrop(std::string_view text);

}  // namespace ocr::LogicalOrder
