#include "platform/DefaultsStore.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <limits>
#include <sstream>

#include "platform/Log.h"

namespace platform {

// ---------------------------------------------------------------------------
// The store's common part.

std::optional<DefaultsValue> DefaultsStore::value(std::string_view key) const {
  std::lock_guard lock(mutex_);
  auto it = values_.find(key);
  if (it == values_.end()) return std::nullopt;
  return it->second;
}

void DefaultsStore::set(std::string_view key, DefaultsValue value) {
  std::lock_guard lock(mutex_);
  values_.insert_or_assign(std::string(key), std::move(value));
  persist(values_, key);
}

void DefaultsStore::remove(std::string_view key) {
  std::lock_guard lock(mutex_);
  auto it = values_.find(key);
  if (it != values_.end()) values_.erase(it);
  persist(values_, key);
}

bool DefaultsStore::contains(std::string_view key) const {
  std::lock_guard lock(mutex_);
  return values_.find(key) != values_.end();
}

std::vector<std::string> DefaultsStore::keys() const {
  std::lock_guard lock(mutex_);
  std::vector<std::string> result;
  result.reserve(values_.size());
  for (const auto& [key, _] : values_) result.push_back(key);
  return result;
}

namespace {
template <class T>
std::optional<T> typed(const std::optional<DefaultsValue>& v) {
  if (!v) return std::nullopt;
  if (const T* p = std::get_if<T>(&*v)) return *p;
  return std::nullopt;
}
}  // namespace

std::optional<bool> DefaultsStore::boolValue(std::string_view key) const {
  return typed<bool>(value(key));
}
std::optional<std::int64_t> DefaultsStore::integerValue(std::string_view key) const {
  return typed<std::int64_t>(value(key));
}
std::optional<double> DefaultsStore::doubleValue(std::string_view key) const {
  return typed<double>(value(key));
}
std::optional<std::string> DefaultsStore::stringValue(std::string_view key) const {
  return typed<std::string>(value(key));
}
std::optional<Bytes> DefaultsStore::bytesValue(std::string_view key) const {
  return typed<Bytes>(value(key));
}
std::optional<WallTime> DefaultsStore::dateValue(std::string_view key) const {
  return typed<WallTime>(value(key));
}

bool DefaultsStore::heldValuesBeforeThisRun() const {
  std::lock_guard lock(mutex_);
  return heldValuesBeforeThisRun_;
}

void DefaultsStore::load(Values values, bool heldValues) {
  std::lock_guard lock(mutex_);
  values_ = std::move(values);
  heldValuesBeforeThisRun_ = heldValues || !values_.empty();
}

MemoryDefaultsStore::MemoryDefaultsStore(Values initial) {
  const bool held = !initial.empty();
  load(std::move(initial), held);
}

// ---------------------------------------------------------------------------
// JSON form. Each entry is an object with one member naming its type:
//   {"bool": true} {"integer": 12} {"double": 0.6} {"string": "en"}
//   {"bytes": "<base64>"} {"date": <seconds since 1970, UTC>}
// A double that is not finite is written as "nan", "inf" or "-inf".

namespace {

constexpr std::string_view kBase64Alphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

std::string base64Encode(const Bytes& bytes) {
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 2 < bytes.size(); i += 3) {
    const unsigned n = (bytes[i] << 16) | (bytes[i + 1] << 8) | bytes[i + 2];
    out += kBase64Alphabet[(n >> 18) & 63];
    out += kBase64Alphabet[(n >> 12) & 63];
    out += kBase64Alphabet[(n >> 6) & 63];
    out += kBase64Alphabet[n & 63];
  }
  if (i < bytes.size()) {
    unsigned n = bytes[i] << 16;
    if (i + 1 < bytes.size()) n |= bytes[i + 1] << 8;
    out += kBase64Alphabet[(n >> 18) & 63];
    out += kBase64Alphabet[(n >> 12) & 63];
    out += (i + 1 < bytes.size()) ? kBase64Alphabet[(n >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

std::optional<Bytes> base64Decode(std::string_view text) {
  if (text.size() % 4 != 0) return std::nullopt;
  Bytes out;
  out.reserve(text.size() / 4 * 3);
  for (std::size_t i = 0; i < text.size(); i += 4) {
    unsigned n = 0;
    int padding = 0;
    for (std::size_t j = 0; j < 4; ++j) {
      const char c = text[i + j];
      unsigned v = 0;
      if (c == '=') {
        // Padding only at the very end, and at most two characters of it.
        if (i + 4 != text.size() || j < 2) return std::nullopt;
        ++padding;
      } else {
        if (padding) return std::nullopt;
        const auto pos = kBase64Alphabet.find(c);
        if (pos == std::string_view::npos) return std::nullopt;
        v = static_cast<unsigned>(pos);
      }
      n = (n << 6) | v;
    }
    out.push_back(static_cast<std::uint8_t>(n >> 16));
    if (padding < 2) out.push_back(static_cast<std::uint8_t>((n >> 8) & 0xFF));
    if (padding < 1) out.push_back(static_cast<std::uint8_t>(n & 0xFF));
  }
  return out;
}

nlohmann::json encodeDouble(double d) {
  if (std::isnan(d)) return "nan";
  if (std::isinf(d)) return d > 0 ? "inf" : "-inf";
  return d;
}

std::optional<double> decodeDouble(const nlohmann::json& j) {
  if (j.is_number()) return j.get<double>();
  if (j.is_string()) {
    const auto& s = j.get_ref<const std::string&>();
    if (s == "nan") return std::numeric_limits<double>::quiet_NaN();
    if (s == "inf") return std::numeric_limits<double>::infinity();
    if (s == "-inf") return -std::numeric_limits<double>::infinity();
  }
  return std::nullopt;
}

nlohmann::json encodeValue(const DefaultsValue& value) {
  return std::visit(
      [](const auto& v) -> nlohmann::json {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, bool>) {
          return {{"bool", v}};
        } else if constexpr (std::is_same_v<T, std::int64_t>) {
          return {{"integer", v}};
        } else if constexpr (std::is_same_v<T, double>) {
          return {{"double", encodeDouble(v)}};
        } else if constexpr (std::is_same_v<T, std::string>) {
          return {{"string", v}};
        } else if constexpr (std::is_same_v<T, Bytes>) {
          return {{"bytes", base64Encode(v)}};
        } else {
          const auto micros =
              std::chrono::duration_cast<std::chrono::microseconds>(v.time_since_epoch()).count();
          return {{"date", static_cast<double>(micros) / 1e6}};
        }
      },
      value);
}

}  // namespace

namespace defaults_json {

nlohmann::json encode(const std::map<std::string, DefaultsValue, std::less<>>& values) {
  nlohmann::json out = nlohmann::json::object();
  for (const auto& [key, value] : values) out[key] = encodeValue(value);
  return out;
}

std::optional<DefaultsValue> decodeEntry(const nlohmann::json& entry) {
  if (!entry.is_object() || entry.size() != 1) return std::nullopt;
  // Through a named iterator: a reference into the proxy of items() would
  // outlive that temporary proxy.
  const auto first = entry.begin();
  const std::string& type = first.key();
  const nlohmann::json& v = first.value();
  if (type == "bool" && v.is_boolean()) return DefaultsValue{v.get<bool>()};
  if (type == "integer" && v.is_number_integer()) {
    if (v.is_number_unsigned() &&
        v.get<std::uint64_t>() > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
      return std::nullopt;
    return DefaultsValue{v.get<std::int64_t>()};
  }
  if (type == "double") {
    if (auto d = decodeDouble(v)) return DefaultsValue{*d};
    return std::nullopt;
  }
  if (type == "string" && v.is_string()) return DefaultsValue{v.get<std::string>()};
  if (type == "bytes" && v.is_string()) {
    if (auto b = base64Decode(v.get_ref<const std::string&>())) return DefaultsValue{std::move(*b)};
    return std::nullopt;
  }
  if (type == "date" && v.is_number()) {
    const double seconds = v.get<double>();
    // Keep within what the clock can represent (about ±292 years around 1970).
    if (!std::isfinite(seconds) || std::fabs(seconds) > 9.0e9) return std::nullopt;
    const auto micros = static_cast<std::int64_t>(std::llround(seconds * 1e6));
    return DefaultsValue{WallTime(std::chrono::microseconds(micros))};
  }
  return std::nullopt;
}

}  // namespace defaults_json

// ---------------------------------------------------------------------------
// The file store.

namespace {

const Logger& storeLog() {
  static const Logger logger("com.tavrinlabs.hovra", "defaults");
  return logger;
}

std::string timestampForFileName() {
  const std::time_t now = std::time(nullptr);
  std::tm utc{};
  gmtime_r(&now, &utc);
  std::array<char, 32> buf{};
  std::strftime(buf.data(), buf.size(), "%Y%m%dT%H%M%SZ", &utc);
  return buf.data();
}

// Writes `text` to `file` through a temporary file in the same folder, so a
// reader sees either the old file or the new one, never half of one.
bool writeAtomically(const std::filesystem::path& file, const std::string& text,
                     std::string& error) {
  std::error_code ec;
  std::filesystem::create_directories(file.parent_path(), ec);
  if (ec) {
    error = "cannot create " + file.parent_path().string() + ": " + ec.message();
    return false;
  }
  std::string tmpl = file.string() + ".tmp-XXXXXX";
  const int fd = mkstemp(tmpl.data());
  if (fd < 0) {
    error = "cannot create a temporary file beside " + file.string() + ": " + std::strerror(errno);
    return false;
  }
  std::size_t written = 0;
  while (written < text.size()) {
    const ssize_t n = ::write(fd, text.data() + written, text.size() - written);
    if (n < 0) {
      if (errno == EINTR) continue;
      error = "cannot write " + tmpl + ": " + std::strerror(errno);
      ::close(fd);
      ::unlink(tmpl.c_str());
      return false;
    }
    written += static_cast<std::size_t>(n);
  }
  if (::fsync(fd) != 0 || ::close(fd) != 0) {
    error = "cannot write " + tmpl + ": " + std::strerror(errno);
    ::unlink(tmpl.c_str());
    return false;
  }
  if (std::rename(tmpl.c_str(), file.c_str()) != 0) {
    error = "cannot replace " + file.string() + ": " + std::strerror(errno);
    ::unlink(tmpl.c_str());
    return false;
  }
  return true;
}

}  // namespace

JsonFileDefaultsStore::JsonFileDefaultsStore(std::filesystem::path file) : file_(std::move(file)) {
  std::error_code ec;
  if (!std::filesystem::exists(file_, ec)) {
    load({}, false);
    return;
  }
  std::ifstream in(file_, std::ios::binary);
  std::stringstream buffer;
  buffer << in.rdbuf();
  const std::string text = buffer.str();

  nlohmann::json doc = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
  const bool readable = in.good() || in.eof();
  if (!readable || doc.is_discarded() || !doc.is_object() || !doc.contains("values") ||
      !doc["values"].is_object()) {
    // Keep what the user had before anything replaces it.
    const auto copy = std::filesystem::path(file_.string() + ".unreadable-" + timestampForFileName());
    std::filesystem::copy_file(file_, copy, std::filesystem::copy_options::overwrite_existing, ec);
    if (ec) {
      storeLog().error("the defaults file " + file_.string() +
                       " cannot be read and could not be copied aside: " + ec.message());
    } else {
      unreadableCopy_ = copy;
      storeLog().error("the defaults file " + file_.string() + " cannot be read; kept a copy as " +
                       copy.string() + " and started empty");
    }
    load({}, !text.empty());
    return;
  }

  Values values;
  for (const auto& [key, entry] : doc["values"].items()) {
    if (auto v = defaults_json::decodeEntry(entry)) {
      values.emplace(key, std::move(*v));
    } else {
      unknownEntries_[key] = entry;
    }
  }
  const bool held = !values.empty() || !unknownEntries_.empty();
  load(std::move(values), held);
}

void JsonFileDefaultsStore::persist(const Values& values, std::string_view changedKey) {
  // A key written by this run replaces whatever unreadable entry it had.
  unknownEntries_.erase(std::string(changedKey));
  nlohmann::json all = defaults_json::encode(values);
  for (const auto& [key, entry] : unknownEntries_.items()) all[key] = entry;
  const nlohmann::json doc = {{"format", 1}, {"values", std::move(all)}};
  std::string error;
  if (!writeAtomically(file_, doc.dump(2) + "\n", error)) storeLog().error(error);
}

std::filesystem::path JsonFileDefaultsStore::defaultFile(std::string_view domain) {
  std::filesystem::path base;
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg == '/') {
    base = xdg;
  } else if (const char* home = std::getenv("HOME"); home && *home) {
    base = std::filesystem::path(home) / ".config";
  } else {
    base = std::filesystem::temp_directory_path();
  }
  return base / std::string(domain) / "defaults.json";
}

}  // namespace platform
