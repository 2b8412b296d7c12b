#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

// Reading and writing the little of a desktop entry file (the key file that
// desktops read for the application menu and for autostart) that our
// entries need.
namespace platform::linux_qt::desktop_entry {

// A key file's string value as written: backslashes doubled, tabs and
// carriage returns as escapes.
std::string escapeValue(std::string_view text);

// The value of an Exec key that starts `program` with no arguments: the
// path in double quotes with `"`, `` ` ``, `$` and `\` escaped and `%`
// doubled, then written with the escapes of a key file's string values.
// None when the path holds a line break, which an entry cannot carry.
std::optional<std::string> execValue(const std::filesystem::path& program);

// The program an Exec value starts (its first argument, unescaped), or none
// when the value holds no argument or an unterminated quote.
std::optional<std::string> programOf(std::string_view execValue);

// The keys of the "[Desktop Entry]" group with their values as written
// (escapes and all, surrounding blanks trimmed). Where a key is repeated,
// the last one counts, as GLib's key files read it.
std::map<std::string, std::string, std::less<>> mainGroup(std::string_view text);

}  // namespace platform::linux_qt::desktop_entry
