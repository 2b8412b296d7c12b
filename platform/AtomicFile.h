#pragma once

#include <sys/types.h>

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace platform {

// Writes `text` to `file` through a temporary file in the same folder, then
// renames it over the file, so a reader sees either the old file or the new
// one, never half of one. Only a regular file (or a link to one) or a new
// path is written: a folder, FIFO, socket or device at the path (or a link
// to one) is refused and left as it is. A new file gets `mode`. The error
// says what failed, in English.
std::expected<void, std::string> writeFileAtomically(const std::filesystem::path& file, std::string_view text,
                                                     mode_t mode = 0600);

}  // namespace platform
