#pragma once

#include <cstdint>
#include <string_view>

namespace platform::linux_qt {

// How toolkits depart from what AT-SPI says where the backend itself must
// know: Qt's applications count text in UTF-16 units where AT-SPI counts
// Unicode scalars, and GTK reports a widget it does not map at an "unknown"
// corner. Qt's boxes of its text (right to left, range ends) are the
// reader's to correct, where the text around them is at hand.
namespace quirks {

// Whether a toolkit name (atspi_accessible_get_toolkit_name of the
// application) is Qt's, whose offsets count UTF-16 units.
bool countsUtf16(std::string_view toolkitName);

// Whether extents lie at the corner a toolkit uses for "unknown".
bool unknownPlace(int x, int y);

}  // namespace quirks
}  // namespace platform::linux_qt
