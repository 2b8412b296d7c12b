#include "platform/linux/DesktopEntry.h"

namespace platform::linux_qt::desktop_entry {
namespace {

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

}  // namespace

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

std::optional<std::string> execValue(const std::filesystem::path& program) {
  std::string quoted = "\"";
  for (const char c : program.string()) {
    if (c == '\n' || c == '\r') return std::nullopt;
    if (isQuotedSpecial(c)) quoted += '\\';
    quoted += c;
    if (c == '%') quoted += '%';
  }
  quoted += '"';
  return escapeValue(quoted);
}

std::optional<std::string> programOf(std::string_view execValue) {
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

std::map<std::string, std::string, std::less<>> mainGroup(std::string_view text) {
  std::map<std::string, std::string, std::less<>> keys;
  bool inMainGroup = false;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    const std::string_view line = trimmed(text.substr(0, end));
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    if (line.empty() || line.front() == '#') continue;
    if (line.front() == '[') {
      inMainGroup = line == "[Desktop Entry]";
      continue;
    }
    if (!inMainGroup) continue;
    const auto equals = line.find('=');
    if (equals == std::string_view::npos) continue;
    keys.insert_or_assign(std::string(trimmed(line.substr(0, equals))), std::string(trimmed(line.substr(equals + 1))));
  }
  return keys;
}

}  // namespace platform::linux_qt::desktop_entry
