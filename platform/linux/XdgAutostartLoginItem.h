#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/LoginItem.h"

namespace platform::linux_qt {

// The login item as an XDG autostart entry: the file "<identifier>.desktop"
// in the autostart folder of the user's configuration ($XDG_CONFIG_HOME, else
// ~/.config), which desktops read at login to start the program it names.
//
// The entry is on when the file is there, is not hidden (Hidden=true), is not
// switched off (X-GNOME-Autostart-enabled=false) and its Exec line starts this
// very program: an entry left by a copy of the application elsewhere does
// not count. Registering writes the entry anew (to a temporary file that then
// replaces it); unregistering removes it.
class XdgAutostartLoginItem final : public LoginItem {
 public:
  // `program` is the executable the entry starts; `configHome` and `home`
  // are $XDG_CONFIG_HOME and $HOME (none when unset).
  XdgAutostartLoginItem(std::string identifier, std::filesystem::path program,
                        std::optional<std::string> configHome, std::optional<std::string> home);
  // For the running program, from this process's environment.
  XdgAutostartLoginItem(std::string identifier, std::filesystem::path program);

  // Where the entry lives.
  std::expected<std::filesystem::path, LoginItemError> entryFile() const;

  std::expected<void, LoginItemError> registerItem() override;
  std::expected<void, LoginItemError> unregisterItem() override;
  bool isEnabled() const override;

  // After the application was moved, its entry still starts the old path,
  // where nothing is left: the desktop would start nothing at login. When
  // the entry is on and names a program that no longer exists, it is written
  // anew for this program; an entry of a copy that still exists elsewhere,
  // or one switched off, is left alone. Returns whether it was rewritten.
  bool followMove();

  // The value of the Exec key that starts `program` with no arguments: the
  // path in double quotes with `"`, `` ` ``, `$` and `\` escaped and `%`
  // doubled, then written with the escapes of a key file's string values.
  // A path with a line break cannot be written.
  static std::expected<std::string, LoginItemError> execValue(const std::filesystem::path& program);
  // The program an Exec value starts (its first argument, unescaped), or
  // none when the value holds no argument or an unterminated quote.
  static std::optional<std::string> programOf(std::string_view execValue);

 private:
  // The program an entry that is on starts; none when there is no such entry.
  std::optional<std::string> startedProgram() const;

  std::string identifier_;
  std::filesystem::path program_;
  std::optional<std::string> configHome_;
  std::optional<std::string> home_;
};

}  // namespace platform::linux_qt
