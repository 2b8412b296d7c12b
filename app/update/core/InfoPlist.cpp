#include "app/update/core/InfoPlist.h"

#include <cstdint>

#include "platform/RegularFile.h"

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

bool isNameCharacter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
         c == ':' || c == '-' || c == '.';
}

void appendUTF8(std::string& out, std::uint32_t code) {
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xC0 | (code >> 6));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    out += static_cast<char>(0xE0 | (code >> 12));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (code >> 18));
    out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
}

// One tag: <name ...>, <name .../> or </name>.
struct Tag {
  std::string_view name;
  bool closing = false;      // </name>
  bool selfClosing = false;  // <name/>
};

// Reads the property list from the start. Every method returns false on the
// first thing it cannot accept; the whole file then reads as nothing.
class Reader {
 public:
  explicit Reader(std::string_view text) : text_(text) {}

  std::optional<InfoPlistStrings> read() {
    if (text_.starts_with("\xEF\xBB\xBF")) position_ = 3;
    skipProlog();
    Tag tag;
    if (!nextTag(tag) || tag.name != "plist" || tag.closing || tag.selfClosing) return std::nullopt;
    skipMisc();
    if (!nextTag(tag) || tag.name != "dict" || tag.closing) return std::nullopt;
    InfoPlistStrings strings;
    if (!tag.selfClosing && !readDictionary(strings)) return std::nullopt;
    skipMisc();
    if (!nextTag(tag) || tag.name != "plist" || !tag.closing) return std::nullopt;
    skipMisc();
    if (position_ != text_.size()) return std::nullopt;
    return strings;
  }

 private:
  // Entries up to and including </dict>.
  bool readDictionary(InfoPlistStrings& strings) {
    for (;;) {
      skipMisc();
      Tag tag;
      if (!nextTag(tag)) return false;
      if (tag.name == "dict" && tag.closing) return true;
      if (tag.name != "key" || tag.closing) return false;
      std::string key;
      if (!tag.selfClosing && !readText(key, "key")) return false;
      skipMisc();
      if (!nextTag(tag) || tag.closing) return false;
      if (tag.name == "string") {
        std::string value;
        if (!tag.selfClosing && !readText(value, "string")) return false;
        strings.insert_or_assign(std::move(key), std::move(value));
      } else if (!tag.selfClosing && !skipElement(tag.name)) {
        return false;
      }
    }
  }

  // Character data up to the closing tag `name`, which it consumes.
  bool readText(std::string& out, std::string_view name) {
    for (;;) {
      if (atEnd()) return false;
      const char c = text_[position_];
      if (c == '&') {
        if (!readReference(out)) return false;
      } else if (c != '<') {
        out += c;
        ++position_;
      } else if (rest().starts_with("<![CDATA[")) {
        const std::size_t end = text_.find("]]>", position_ + 9);
        if (end == std::string_view::npos) return false;
        out.append(text_.substr(position_ + 9, end - position_ - 9));
        position_ = end + 3;
      } else if (rest().starts_with("<!--")) {
        if (!skipComment()) return false;
      } else {
        Tag tag;
        return nextTag(tag) && tag.closing && tag.name == name;
      }
    }
  }

  // The content of an element of another type, up to and including its
  // closing tag; nested elements are counted, not recursed into.
  bool skipElement(std::string_view name) {
    std::size_t depth = 1;
    while (depth > 0) {
      const std::size_t open = text_.find('<', position_);
      if (open == std::string_view::npos) return false;
      position_ = open;
      if (rest().starts_with("<!--")) {
        if (!skipComment()) return false;
      } else if (rest().starts_with("<![CDATA[")) {
        const std::size_t end = text_.find("]]>", position_ + 9);
        if (end == std::string_view::npos) return false;
        position_ = end + 3;
      } else {
        Tag tag;
        if (!nextTag(tag)) return false;
        if (tag.closing) {
          --depth;
          if (depth == 0 && tag.name != name) return false;
        } else if (!tag.selfClosing) {
          ++depth;
        }
      }
    }
    return true;
  }

  // &amp; &lt; &gt; &quot; &apos; and numeric character references.
  bool readReference(std::string& out) {
    const std::size_t end = text_.find(';', position_);
    if (end == std::string_view::npos || end - position_ > 12) return false;
    const std::string_view name = text_.substr(position_ + 1, end - position_ - 1);
    position_ = end + 1;
    if (name == "amp") out += '&';
    else if (name == "lt") out += '<';
    else if (name == "gt") out += '>';
    else if (name == "quot") out += '"';
    else if (name == "apos") out += '\'';
    else if (name.starts_with('#')) {
      const bool hex = name.starts_with("#x");
      const std::string_view digits = name.substr(hex ? 2 : 1);
      if (digits.empty()) return false;
      std::uint32_t code = 0;
      for (char c : digits) {
        int value = -1;
        if (c >= '0' && c <= '9') value = c - '0';
        else if (hex && c >= 'a' && c <= 'f') value = c - 'a' + 10;
        else if (hex && c >= 'A' && c <= 'F') value = c - 'A' + 10;
        if (value < 0) return false;
        code = code * (hex ? 16 : 10) + static_cast<std::uint32_t>(value);
        if (code > 0x10FFFF) return false;
      }
      if (code == 0 || (code >= 0xD800 && code <= 0xDFFF)) return false;
      appendUTF8(out, code);
    } else {
      return false;  // no other entities are defined here
    }
    return true;
  }

  // A tag at the current position, with its attributes passed over.
  bool nextTag(Tag& tag) {
    if (!rest().starts_with('<')) return false;
    ++position_;
    tag = Tag{};
    if (!atEnd() && text_[position_] == '/') {
      tag.closing = true;
      ++position_;
    }
    const std::size_t nameStart = position_;
    while (!atEnd() && isNameCharacter(text_[position_])) ++position_;
    tag.name = text_.substr(nameStart, position_ - nameStart);
    if (tag.name.empty()) return false;
    char quote = 0;
    for (; !atEnd(); ++position_) {
      const char c = text_[position_];
      if (quote) {
        if (c == quote) quote = 0;
      } else if (c == '"' || c == '\'') {
        if (tag.closing) return false;
        quote = c;
      } else if (c == '<') {
        return false;
      } else if (c == '>') {
        tag.selfClosing = position_ > nameStart && text_[position_ - 1] == '/';
        if (tag.closing && tag.selfClosing) return false;
        ++position_;
        return true;
      }
    }
    return false;
  }

  // The XML declaration, comments and a document type declaration without an
  // internal subset, with the blanks between them.
  void skipProlog() {
    for (;;) {
      skipMisc();
      if (rest().starts_with("<?")) {
        const std::size_t end = text_.find("?>", position_ + 2);
        if (end == std::string_view::npos) return;
        position_ = end + 2;
      } else if (rest().starts_with("<!DOCTYPE")) {
        const std::size_t end = text_.find('>', position_);
        if (end == std::string_view::npos) return;
        // An internal subset could declare entities; such a file is not read.
        if (text_.substr(position_, end - position_).find('[') != std::string_view::npos) return;
        position_ = end + 1;
      } else {
        return;
      }
    }
  }

  // Blanks and comments.
  void skipMisc() {
    for (;;) {
      while (!atEnd() && isBlank(text_[position_])) ++position_;
      if (!rest().starts_with("<!--") || !skipComment()) return;
    }
  }

  bool skipComment() {
    const std::size_t end = text_.find("-->", position_ + 4);
    if (end == std::string_view::npos) return false;
    position_ = end + 3;
    return true;
  }

  bool atEnd() const { return position_ >= text_.size(); }
  std::string_view rest() const { return text_.substr(std::min(position_, text_.size())); }

  std::string_view text_;
  std::size_t position_ = 0;
};

}  // namespace

std::optional<InfoPlistStrings> parseInfoPlistStrings(std::string_view text) {
  return Reader(text).read();
}

std::optional<InfoPlistStrings> readInfoPlistStrings(const std::filesystem::path& file) {
  const auto content = platform::readRegularFile(file, kInfoPlistByteLimit);
  if (!content) return std::nullopt;
  return parseInfoPlistStrings(*content);
}
