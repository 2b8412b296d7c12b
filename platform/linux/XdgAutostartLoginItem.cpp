#include "platform/linux/XdgAutostartLoginItem.h"

#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <set>
#include <sstream>
#include <system_error>

#include "platform/AtomicFile.h"
#include "platform/Log.h"
#include "platform/RegularFile.h"

namespace platform::linux_qt {
namespace {

// A desktop entry is a few lines; anything much larger is not ours.
constexpr std::uint64_t kEntryByteLimit = 64 * kKiB;

std::optional<std::string> environment(const char* name) {
  const char* value = std::getenv(name);
  return value ? std::optional<std::string>(value) : std::nullopt;
}

// A key file's string value as written: backslashes doubled, tabs and
// carriage returns as escapes.
std::string escapeValue(std::string_view text) {
  std::string out;
  for (const char c : text) {
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '\t': out += "\\t"; break;
      case '\r': out += "\\r"; break;
      default: out += c;
    }
  }
  return out;
}

std::string unescapeValue(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\' || i + 1 == text.size()) {
      out += text[i];
      continue;
    }
    switch (const char next = text[++i]) {
      case 's': out += ' '; break;
      case 'n': out += '\n'; break;
      case 't': out += '\t'; break;
      case 'r': out += '\r'; break;
      case '\\': out += '\\'; break;
      default:  // not an escape: kept as it stands
        out += '\\';
        out += next;
    }
  }
  return out;
}

bool isQuotedSpecial(char c) { return c == '"' || c == '`' || c == '$' || c == '\\'; }

std::string_view trimmed(std::string_view text) {
  const auto first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(" \t");
  return text.substr(first, last - first + 1);
}

// What the entry says, of what decides whether it is on.
struct Entry {
  std::optional<std::string> exec;  // as written, escapes and all
  bool hidden = false;
  bool switchedOff = false;
};

Entry readEntry(const std::string& text) {
  Entry entry;
  bool inMainGroup = false;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    const std::string_view text = trimmed(line);
    if (text.empty() || text.front() == '#') continue;
    if (text.front() == '[') {
      inMainGroup = text == "[Desktop Entry]";
      continue;
    }
    if (!inMainGroup) continue;
    const auto equals = text.find('=');
    if (equals == std::string_view::npos) continue;
    const std::string_view key = trimmed(text.substr(0, equals));
    const std::string_view value = trimmed(text.substr(equals + 1));
    if (key == "Exec") entry.exec = std::string(value);
    if (key == "Hidden") entry.hidden = value == "true";
    if (key == "X-GNOME-Autostart-enabled") entry.switchedOff = value == "false";
  }
  return entry;
}

}  // namespace

XdgAutostartLoginItem::XdgAutostartLoginItem(std::string identifier, std::filesystem::path program,
                                             std::optional<std::string> configHome,
                                             std::optional<std::string> home)
    : identifier_(std::move(identifier)),
      program_(std::move(program)),
      configHome_(std::move(configHome)),
      home_(std::move(home)) {}

XdgAutostartLoginItem::XdgAutostartLoginItem(std::string identifier, std::filesystem::path program)
    : XdgAutostartLoginItem(std::move(identifier), std::move(program), environment("XDG_CONFIG_HOME"),
                            environment("HOME")) {}

std::expected<std::filesystem::path, LoginItemError> XdgAutostartLoginItem::entryFile() const {
  std::filesystem::path config;
  // A relative $XDG_CONFIG_HOME is to be ignored, like an unset one.
  if (configHome_ && !configHome_->empty() && configHome_->front() == '/') {
    config = *configHome_;
  } else if (home_ && !home_->empty()) {
    config = std::filesystem::path(*home_) / ".config";
  } else {
    return std::unexpected(LoginItemError::noConfigFolder);
  }
  return config / "autostart" / (identifier_ + ".desktop");
}

std::expected<std::string, LoginItemError> XdgAutostartLoginItem::execValue(const std::filesystem::path& program) {
  std::string quoted = "\"";
  for (const char c : program.string()) {
    if (c == '\n' || c == '\r') return std::unexpected(LoginItemError::unsupportedProgram);
    if (isQuotedSpecial(c)) quoted += '\\';
    quoted += c;
    if (c == '%') quoted += '%';
  }
  quoted += '"';
  return escapeValue(quoted);
}

std::optional<std::string> XdgAutostartLoginItem::programOf(std::string_view execValue) {
  const std::string line = unescapeValue(execValue);
  std::size_t i = line.find_first_not_of(' ');
  if (i == std::string::npos) return std::nullopt;
  std::string argument;
  if (line[i] == '"') {
    for (++i;; ++i) {
      if (i >= line.size()) return std::nullopt;
      if (line[i] == '"') break;
      if (line[i] == '\\' && i + 1 < line.size() && isQuotedSpecial(line[i + 1])) ++i;
      argument += line[i];
    }
  } else {
    const std::size_t end = line.find(' ', i);
    argument = line.substr(i, end == std::string::npos ? std::string::npos : end - i);
  }
  // A literal percent sign is written doubled.
  std::string program;
  for (std::size_t k = 0; k < argument.size(); ++k) {
    program += argument[k];
    if (argument[k] == '%' && k + 1 < argument.size() && argument[k + 1] == '%') ++k;
  }
  return program;
}

std::expected<void, LoginItemError> XdgAutostartLoginItem::registerItem() {
  const auto file = entryFile();
  if (!file) return std::unexpected(file.error());
  const auto exec = execValue(program_);
  if (!exec) return std::unexpected(exec.error());
  std::error_code error;
  std::filesystem::create_directories(file->parent_path(), error);
  if (error) return std::unexpected(LoginItemError::cannotWrite);
  const std::string text =
      "[Desktop Entry]\n"
      "Type=Application\n"
      "Name=Hovra\n"
      "Exec=" + *exec + "\n";
  if (!writeFileAtomically(*file, text)) return std::unexpected(LoginItemError::cannotWrite);
  return {};
}

std::expected<void, LoginItemError> XdgAutostartLoginItem::unregisterItem() {
  const auto file = entryFile();
  if (!file) return std::unexpected(file.error());
  std::error_code error;
  std::filesystem::remove(*file, error);
  if (error && error != std::errc::no_such_file_or_directory) return std::unexpected(LoginItemError::cannotRemove);
  return {};
}

bool XdgAutostartLoginItem::isEnabled() const {
  const auto file = entryFile();
  if (!file) return false;
  // Anyone's program could have put something else there: only a regular
  // file of a desktop entry's size is read.
  const auto text = readRegularFile(*file, kEntryByteLimit);
  if (!text) {
    if (text.error().kind != FileReadError::Kind::missing) {
      // Once per problem: the status is asked again and again.
      static std::mutex mutex;
      static std::set<std::string> told;
      const std::lock_guard lock(mutex);
      if (told.size() < 16 && told.insert(text.error().message).second) {
        Logger("com.tavrinlabs.hovra", "login item").error("ignored the autostart entry: " + text.error().message);
      }
    }
    return false;
  }
  const Entry entry = readEntry(*text);
  if (entry.hidden || entry.switchedOff || !entry.exec) return false;
  const std::optional<std::string> program = programOf(*entry.exec);
  return program && *program == program_.string();
}

}  // namespace platform::linux_qt
