#include "platform/DefaultsStore.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <expected>
#include <limits>
#include <optional>
#include <system_error>

#include "platform/AtomicFile.h"
#include "platform/Base64.h"
#include "platform/FileLock.h"
#include "platform/Log.h"
#include "platform/PlainFile.h"
#include "platform/RegularFile.h"

namespace platform {

// ---------------------------------------------------------------------------
// The store's common part.

namespace {

const Logger& storeLog() {
  static const Logger logger("com.tavrinlabs.hovra", "defaults");
  return logger;
}

// The length of the UTF-8 sequence that starts `text` (not empty), and
// whether it is well formed. A broken sequence is as long as its longest
// beginning that could still have become a well-formed one, and at least one
// byte, so that each is replaced by one U+FFFD.
struct Utf8Sequence {
  std::size_t length = 1;
  bool valid = false;
};

Utf8Sequence utf8SequenceAt(std::string_view text) {
  const auto lead = static_cast<unsigned char>(text[0]);
  if (lead < 0x80) return {1, true};
  std::size_t continuations = 0;
  // The range the first continuation byte must fall in: what keeps out
  // overlong forms, surrogates and code points above U+10FFFF.
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    continuations = 1;
  } else if (lead == 0xE0) {
    continuations = 2;
    low = 0xA0;
  } else if (lead == 0xED) {
    continuations = 2;
    high = 0x9F;
  } else if (lead >= 0xE1 && lead <= 0xEF) {
    continuations = 2;
  } else if (lead == 0xF0) {
    continuations = 3;
    low = 0x90;
  } else if (lead >= 0xF1 && lead <= 0xF3) {
    continuations = 3;
  } else if (lead == 0xF4) {
    continuations = 3;
    high = 0x8F;
  } else {
    return {1, false};
  }
  std::size_t length = 1;
  while (length <= continuations && length < text.size()) {
    const auto byte = static_cast<unsigned char>(text[length]);
    if (byte < low || byte > high) break;
    low = 0x80;
    high = 0xBF;
    ++length;
  }
  return {length, length == continuations + 1};
}

bool isValidUtf8(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    const Utf8Sequence sequence = utf8SequenceAt(text.substr(i));
    if (!sequence.valid) return false;
    i += sequence.length;
  }
  return true;
}

std::string withBrokenUtf8Replaced(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const Utf8Sequence sequence = utf8SequenceAt(text.substr(i));
    if (sequence.valid) {
      out.append(text.substr(i, sequence.length));
    } else {
      out.append("\xEF\xBF\xBD");  // U+FFFD REPLACEMENT CHARACTER
    }
    i += sequence.length;
  }
  return out;
}

}  // namespace

std::optional<DefaultsValue> DefaultsStore::value(std::string_view key) const {
  std::lock_guard lock(mutex_);
  auto it = values_.find(key);
  if (it == values_.end()) return std::nullopt;
  return it->second;
}

void DefaultsStore::set(std::string_view key, DefaultsValue value) {
  // The file keeps JSON text, which must be valid UTF-8; and what is in
  // memory must be what the file gets.
  if (!isValidUtf8(key)) {
    storeLog().error("refused to store a value under a key that is not valid UTF-8");
    return;
  }
  if (auto* text = std::get_if<std::string>(&value); text && !isValidUtf8(*text)) {
    *text = withBrokenUtf8Replaced(*text);
    storeLog().error("the text stored under \"" + std::string(key) +
                     "\" was not valid UTF-8; its broken sequences were replaced by U+FFFD");
  }
  std::lock_guard lock(mutex_);
  values_.insert_or_assign(std::string(key), std::move(value));
  persist(values_, key);
}

void DefaultsStore::remove(std::string_view key) {
  if (!isValidUtf8(key)) return;  // nothing can be stored under such a key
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

bool DefaultsStore::boolReading(std::string_view key) const {
  const std::optional<DefaultsValue> stored = value(key);
  if (!stored) return false;
  if (const bool* b = std::get_if<bool>(&*stored)) return *b;
  if (const std::int64_t* i = std::get_if<std::int64_t>(&*stored)) return *i != 0;
  if (const double* d = std::get_if<double>(&*stored)) return *d != 0 && !std::isnan(*d);
  if (const std::string* s = std::get_if<std::string>(&*stored)) return *s == "true" || *s == "YES" || *s == "1";
  return false;
}

std::int64_t DefaultsStore::integerReading(std::string_view key) const {
  const std::optional<DefaultsValue> stored = value(key);
  if (!stored) return 0;
  if (const std::int64_t* i = std::get_if<std::int64_t>(&*stored)) return *i;
  if (const double* d = std::get_if<double>(&*stored)) {
    // -2^63 <= d < 2^63: every whole double there is an integer of 64 bits.
    constexpr double limit = 9223372036854775808.0;
    if (std::isfinite(*d) && *d == std::trunc(*d) && *d >= -limit && *d < limit) {
      return static_cast<std::int64_t>(*d);
    }
  }
  return 0;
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

using std::filesystem::path;

std::string errorText(int error) { return std::generic_category().message(error); }

std::string timestampForFileName() {
  const std::time_t now = std::time(nullptr);
  std::tm utc{};
  gmtime_r(&now, &utc);
  std::array<char, 32> buf{};
  std::strftime(buf.data(), buf.size(), "%Y%m%dT%H%M%SZ", &utc);
  return buf.data();
}

// The file a path stands for: symbolic links at its end followed (also to a
// target that does not exist yet) and its folder spelled canonically, so
// that every spelling of one file leads to the same file and the same lock.
struct RealFile {
  path file;
  bool throughLink = false;
};

std::expected<RealFile, std::string> realFile(const path& given) {
  constexpr int kMaxLinks = 40;  // as the kernel allows when it resolves a path
  std::error_code ec;
  path current = std::filesystem::absolute(given, ec);
  if (ec) return std::unexpected("cannot resolve " + given.string() + ": " + ec.message());
  RealFile result;
  for (int links = 0; links <= kMaxLinks; ++links) {
    path folder = current.parent_path();
    if (path canonical = std::filesystem::canonical(folder, ec); !ec) folder = std::move(canonical);
    current = folder / current.filename();
    struct stat st {};
    if (::lstat(current.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) {
      result.file = std::move(current);
      return result;
    }
    const path target = std::filesystem::read_symlink(current, ec);
    if (ec) return std::unexpected("cannot follow the link " + current.string() + ": " + ec.message());
    current = target.is_absolute() ? target : folder / target;
    result.throughLink = true;
  }
  return std::unexpected(given.string() + " leads through too many symbolic links");
}

std::string describe(mode_t mode) { return std::string(fileKindName(mode)); }

// An advisory lock on "<file>.lock" beside the file, held while this object
// lives. The wait is bounded: a process that keeps the lock far longer than
// a write takes (stopped, hung) must not keep this one from saving, only
// from merging with it.
class DefaultsLock {
 public:
  explicit DefaultsLock(const path& file) {
    path lockFile = file;
    lockFile += ".lock";
    auto lock = FileLock::acquire(lockFile, {.patience = std::chrono::seconds(5)});
    if (lock) {
      lock_ = std::move(*lock);
    } else if (lock.error() == std::errc::timed_out) {
      problem_ = "another process has held " + lockFile.string() + " for too long; saving without it";
    } else {
      problem_ = "cannot lock " + lockFile.string() + ": " + lock.error().message();
    }
  }

  // Why the lock is not held; empty when it is.
  const std::string& problem() const { return problem_; }

 private:
  std::optional<FileLock> lock_;
  std::string problem_;
};

// Checks how deeply a document nests without building it: building one
// nested thousands of levels deep is fine, but copying, comparing or writing
// it recurses once per level and runs out of stack.
class NestingCheck final : public nlohmann::json_sax<nlohmann::json> {
 public:
  explicit NestingCheck(int limit) : limit_(limit) {}

  bool tooDeep() const { return tooDeep_; }

  bool null() override { return true; }
  bool boolean(bool) override { return true; }
  bool number_integer(number_integer_t) override { return true; }
  bool number_unsigned(number_unsigned_t) override { return true; }
  bool number_float(number_float_t, const string_t&) override { return true; }
  bool string(string_t&) override { return true; }
  bool binary(binary_t&) override { return true; }
  bool start_object(std::size_t) override { return enter(); }
  bool key(string_t&) override { return true; }
  bool end_object() override { return leave(); }
  bool start_array(std::size_t) override { return enter(); }
  bool end_array() override { return leave(); }
  bool parse_error(std::size_t, const std::string&, const nlohmann::json::exception&) override {
    return false;
  }

 private:
  bool enter() {
    tooDeep_ = ++depth_ > limit_;
    return !tooDeep_;
  }
  bool leave() {
    --depth_;
    return true;
  }

  int limit_;
  int depth_ = 0;
  bool tooDeep_ = false;
};

// The store's document in `text`, or why there is none.
std::expected<nlohmann::json, std::string> parseDocument(std::string_view text, int maxNesting) {
  NestingCheck check(maxNesting);
  if (!nlohmann::json::sax_parse(text, &check)) {
    if (check.tooDeep()) {
      return std::unexpected("it nests deeper than " + std::to_string(maxNesting) + " levels");
    }
    return std::unexpected(std::string("it is not JSON"));
  }
  nlohmann::json doc = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
  const auto values = doc.is_object() ? doc.find("values") : doc.end();
  if (doc.is_discarded() || !doc.is_object() || values == doc.end() || !values->is_object()) {
    return std::unexpected(std::string("it holds no defaults"));
  }
  return doc;
}

// What the file's path holds.
struct OnDisk {
  enum class State {
    missing,     // nothing: an empty domain
    read,        // the store's document, in `document`
    unreadable,  // a plain file that cannot be read as the store's document
    foreign,     // a folder, FIFO, device...: neither read nor replaced
  };
  State state = State::missing;
  nlohmann::json document;
  std::string problem;  // unreadable, foreign: why
  bool held = false;    // unreadable: the file had anything in it
};

// What stands at a path, looked at without following a link or opening it.
struct AtPath {
  enum class Kind { nothing, plainFile, other } kind = Kind::nothing;
  std::string problem;  // other: what it is, or why it cannot be looked at
  off_t size = 0;       // plainFile
};

AtPath lookAt(const path& file) {
  AtPath at;
  struct stat st {};
  if (::lstat(file.c_str(), &st) != 0) {
    const int error = errno;
    if (error == ENOENT) return at;
    at.kind = AtPath::Kind::other;
    at.problem = "cannot look at " + file.string() + ": " + errorText(error);
  } else if (!S_ISREG(st.st_mode)) {
    at.kind = AtPath::Kind::other;
    at.problem = file.string() + " is " + describe(st.st_mode);
  } else {
    at.kind = AtPath::Kind::plainFile;
    at.size = st.st_size;
  }
  return at;
}

// Reads the file without ever waiting on it: only a plain file is opened,
// and without blocking in case something else took its place meanwhile.
OnDisk examine(const path& file) {
  OnDisk result;
  AtPath at = lookAt(file);
  if (at.kind == AtPath::Kind::nothing) return result;
  if (at.kind == AtPath::Kind::other) {
    result.state = OnDisk::State::foreign;
    result.problem = std::move(at.problem);
    return result;
  }
  result.held = at.size > 0;
  const auto unreadable = [&](std::string why) {
    result.state = OnDisk::State::unreadable;
    result.problem = std::move(why);
    return result;
  };
  auto text = readRegularFile(file, JsonFileDefaultsStore::kMaxFileBytes);
  if (!text) {
    switch (text.error().kind) {
      case FileReadError::Kind::missing:
        return OnDisk{};
      case FileReadError::Kind::notRegular:
        result.state = OnDisk::State::foreign;
        result.problem = text.error().message;
        return result;
      case FileReadError::Kind::tooLarge:
        return unreadable("it is larger than " + byteCountText(JsonFileDefaultsStore::kMaxFileBytes));
      case FileReadError::Kind::unreadable:
        return unreadable("cannot read it: " + (text.error().code ? text.error().code.message() : text.error().message));
    }
  }
  auto document = parseDocument(*text, JsonFileDefaultsStore::kMaxNesting);
  if (!document) return unreadable(document.error());
  result.state = OnDisk::State::read;
  result.document = std::move(*document);
  return result;
}

// Moves an unreadable file out of the way under a name of its own. Renaming
// needs no right to read the file, and never replaces one set aside before.
std::expected<path, std::string> setAside(const path& file) {
  const std::string base = file.string() + ".unreadable-" + timestampForFileName();
  for (int n = 1; n < 100; ++n) {
    const std::string aside = n == 1 ? base : base + "-" + std::to_string(n);
    int result = ::renameat2(AT_FDCWD, file.c_str(), AT_FDCWD, aside.c_str(), RENAME_NOREPLACE);
    if (result != 0 && errno == EINVAL) {
      // A file system that cannot refuse to replace: look first.
      struct stat st {};
      if (::lstat(aside.c_str(), &st) == 0) continue;
      result = std::rename(file.c_str(), aside.c_str());
    }
    if (result == 0) return path(aside);
    if (errno != EEXIST) return std::unexpected(errorText(errno));
  }
  return std::unexpected(std::string("too many files set aside already"));
}

// The entries of a document beside "format" and "values", where nothing is
// read: their names, quoted, for the log; empty when there are none.
std::string namesBesideValues(const nlohmann::json& document) {
  constexpr int kNamed = 5;
  std::string names;
  int count = 0;
  for (const auto& [key, value] : document.items()) {
    if (key == "format" || key == "values") continue;
    if (++count > kNamed) continue;
    if (!names.empty()) names += ", ";
    // Quoted as JSON writes it: a name cannot break the log line.
    names += nlohmann::json(key).dump(-1, ' ', true, nlohmann::json::error_handler_t::replace);
  }
  if (count > kNamed) names += " and " + std::to_string(count - kNamed) + " more";
  return names;
}

// Keeps the file as it is under a name of its own before it is rewritten:
// another name for the same file, so the path never stands empty.
std::expected<path, std::string> keepCopy(const path& file) {
  const std::string base = file.string() + ".set-aside-" + timestampForFileName();
  for (int n = 1; n < 100; ++n) {
    const std::string aside = n == 1 ? base : base + "-" + std::to_string(n);
    if (::link(file.c_str(), aside.c_str()) == 0) return path(aside);
    if (errno != EEXIST) return std::unexpected(errorText(errno));
  }
  return std::unexpected(std::string("too many files set aside already"));
}

constexpr std::string_view kInMemoryOnly = "; settings are kept in memory and not saved";

// An unreadable file moved out of the way, and what to log about it.
struct MovedAside {
  std::optional<path> to;  // empty: it could not be moved, so nothing may replace it
  std::string message;
};

MovedAside moveAside(const path& file, const std::string& whyUnreadable) {
  const std::string unreadable =
      "the defaults file " + file.string() + " cannot be read (" + whyUnreadable + ")";
  auto aside = setAside(file);
  if (!aside) {
    return {std::nullopt, unreadable + " and cannot be moved aside (" + aside.error() + ")" +
                              std::string(kInMemoryOnly)};
  }
  return {*aside, unreadable + "; moved it aside as " + aside->string() + " and started afresh"};
}

}  // namespace

JsonFileDefaultsStore::JsonFileDefaultsStore(path file) : file_(std::move(file)) {
  try {
    const auto real = realFile(file_);
    if (!real) {
      report(real.error() + std::string(kInMemoryOnly));
      load({}, false);
      return;
    }
    OnDisk disk = examine(real->file);
    if (disk.state == OnDisk::State::unreadable) {
      // Under the lock, so a file that another process has just written whole
      // is not taken for the damaged one and moved away.
      const DefaultsLock lock(real->file);
      if (!lock.problem().empty()) report(lock.problem());
      disk = examine(real->file);
      if (disk.state == OnDisk::State::unreadable) {
        MovedAside moved = moveAside(real->file, disk.problem);
        report(moved.message);
        setAsideFile_ = std::move(moved.to);
        load({}, disk.held);
        return;
      }
    }
    switch (disk.state) {
      case OnDisk::State::missing:
      case OnDisk::State::unreadable:
        load({}, false);
        return;
      case OnDisk::State::foreign:
        report(disk.problem + std::string(kInMemoryOnly));
        load({}, false);
        return;
      case OnDisk::State::read:
        break;
    }
    Values values;
    bool held = false;
    for (const auto& [key, entry] : disk.document["values"].items()) {
      held = true;  // entries this build cannot read count too
      if (auto v = defaults_json::decodeEntry(entry)) values.emplace(key, std::move(*v));
    }
    load(std::move(values), held);
  } catch (const std::exception& e) {
    report("cannot open the defaults file " + file_.string() + ": " + e.what());
    load({}, false);
  }
}

void JsonFileDefaultsStore::persist(const Values& values, std::string_view changedKey) {
  try {
    changedKeys_.emplace(changedKey);
    const auto real = realFile(file_);
    if (!real) {
      report(real.error() + std::string(kInMemoryOnly));
      return;
    }
    if (!real->throughLink) {
      // The store's own folder; the folder of a link's target is the user's.
      std::error_code ec;
      std::filesystem::create_directories(real->file.parent_path(), ec);
      if (ec) {
        report("cannot create " + real->file.parent_path().string() + ": " + ec.message() +
               std::string(kInMemoryOnly));
        return;
      }
    }
    // Something that is no file is left alone, and nothing is put beside it.
    if (AtPath at = lookAt(real->file); at.kind == AtPath::Kind::other) {
      report(at.problem + std::string(kInMemoryOnly));
      return;
    }
    const DefaultsLock lock(real->file);
    if (!lock.problem().empty()) report(lock.problem());

    // What the file holds now, which another process may have changed since
    // this one read it.
    OnDisk disk = examine(real->file);
    nlohmann::json stored = nlohmann::json::object();
    std::string strays;  // what the file holds beside "values", which the rewrite drops
    switch (disk.state) {
      case OnDisk::State::read:
        strays = namesBesideValues(disk.document);
        stored = std::move(disk.document["values"]);
        break;
      case OnDisk::State::missing:
        break;
      case OnDisk::State::unreadable: {
        const MovedAside moved = moveAside(real->file, disk.problem);
        report(moved.message);
        if (!moved.to) return;
        break;
      }
      case OnDisk::State::foreign:
        report(disk.problem + std::string(kInMemoryOnly));
        return;
    }
    for (const std::string& key : changedKeys_) {
      const auto it = values.find(key);
      if (it == values.end()) {
        stored.erase(key);
      } else {
        stored[key] = encodeValue(it->second);
      }
    }
    if (!strays.empty()) {
      const std::string held = "the defaults file " + real->file.string() + " held " + strays +
                               " beside \"values\", where no setting is read";
      const auto copy = keepCopy(real->file);
      report(copy ? held + "; kept it as " + copy->string() + " and rewrote it without them"
                  : held + "; rewrote it without them (no copy kept: " + copy.error() + ")");
    }
    const nlohmann::json doc = {{"format", 1}, {"values", std::move(stored)}};
    if (const auto written = writeFileAtomically(real->file, doc.dump(2) + "\n"); !written) {
      report(written.error() + std::string(kInMemoryOnly));
    }
  } catch (const std::exception& e) {
    report("cannot save the defaults to " + file_.string() + ": " + e.what() +
           std::string(kInMemoryOnly));
  }
}

void JsonFileDefaultsStore::report(const std::string& problem) {
  // Each problem once: a store that cannot save says so, not at every change.
  constexpr std::size_t kRemembered = 32;
  if (reported_.size() >= kRemembered || !reported_.insert(problem).second) return;
  storeLog().error(problem);
}

path JsonFileDefaultsStore::defaultFile(std::string_view domain) {
  path base;
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg == '/') {
    base = xdg;
  } else if (const char* home = std::getenv("HOME"); home && *home) {
    base = path(home) / ".config";
  } else {
    base = std::filesystem::temp_directory_path();
  }
  return base / std::string(domain) / "defaults.json";
}

}  // namespace platform
