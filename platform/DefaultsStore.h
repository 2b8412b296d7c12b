#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/Time.h"

namespace platform {

using Bytes = std::vector<std::uint8_t>;

// One stored value. The type is part of the value: an integer stays an
// integer across a save and reload, and a reader that asks for a double
// where an integer is stored gets nothing (the caller's fallback applies).
using DefaultsValue = std::variant<bool, std::int64_t, double, std::string, Bytes, WallTime>;

// The user-defaults domain of the application: typed values by key.
// All members are safe to call from any thread.
class DefaultsStore {
 public:
  virtual ~DefaultsStore() = default;

  std::optional<DefaultsValue> value(std::string_view key) const;
  // Keys and texts are UTF-8. A text that is not valid UTF-8 is stored with
  // U+FFFD in place of each broken sequence; a key that is not valid UTF-8
  // is refused (logged, nothing stored).
  void set(std::string_view key, DefaultsValue value);
  void remove(std::string_view key);
  bool contains(std::string_view key) const;
  std::vector<std::string> keys() const;

  // Typed reads: empty when the key is missing or holds another type.
  std::optional<bool> boolValue(std::string_view key) const;
  std::optional<std::int64_t> integerValue(std::string_view key) const;
  std::optional<double> doubleValue(std::string_view key) const;
  std::optional<std::string> stringValue(std::string_view key) const;
  std::optional<Bytes> bytesValue(std::string_view key) const;
  std::optional<WallTime> dateValue(std::string_view key) const;

  // The converting readings, for keys that other programs may have written
  // as another type. Boolean: a boolean; a number, true unless 0; the texts
  // "true", "YES" and "1" true; anything else, and no value, false.
  // Integer: an integer; a double without a fraction within 64 bits, as that
  // integer; anything else, and no value, 0.
  bool boolReading(std::string_view key) const;
  std::int64_t integerReading(std::string_view key) const;

  // Whether the domain held any value when this run opened it, before
  // anything this run wrote. An earlier run of the application leaves values.
  bool heldValuesBeforeThisRun() const;

 protected:
  DefaultsStore() = default;
  using Values = std::map<std::string, DefaultsValue, std::less<>>;
  // Sets the starting contents; called once by a subclass's constructor.
  // `heldValues` says whether the domain held anything at all (entries the
  // store could not read count too).
  void load(Values values, bool heldValues);
  // Called after every change of `changedKey`, with the lock held, to
  // persist the contents.
  virtual void persist(const Values& values, std::string_view changedKey) = 0;

 private:
  mutable std::mutex mutex_;
  Values values_;
  bool heldValuesBeforeThisRun_ = false;
};

// A store that lives only in memory, for tests and self-tests.
class MemoryDefaultsStore final : public DefaultsStore {
 public:
  MemoryDefaultsStore() = default;
  explicit MemoryDefaultsStore(std::map<std::string, DefaultsValue, std::less<>> initial);

 protected:
  void persist(const Values&, std::string_view) override {}
};

// A store kept in a JSON file, rewritten atomically (temporary file, then
// rename) on every change.
//
// - A symbolic link at the file's path is followed: the file it leads to is
//   read and rewritten, and the link stays.
// - Other processes may share the file. Each write takes an advisory lock
//   ("<file>.lock" beside the real file), reads the file afresh and applies
//   the keys this store changed in this run onto what it finds, so keys that
//   another process wrote in the meantime are kept.
// - A file that cannot be read as the store's format (damaged, nested too
//   deeply, not readable with this process's rights) counts as an empty
//   domain; before anything is written it is moved aside as
//   "<name>.unreadable-<time>" so that nothing the user had is lost. When it
//   cannot be moved aside, nothing is written over it.
// - Entries beside "values" (a setting written one level too high by hand)
//   are never read; the first rewrite drops them, keeps the file as it was
//   as "<name>.set-aside-<time>" and logs their names.
// - Something other than a plain file at the path (a folder, a FIFO, a
//   device) is neither read nor replaced: values are kept in memory only and
//   the problem is logged once.
// - Entries of a type this build does not know are kept as they are.
//
// No failure to read or write the file leaves the store as an exception.
class JsonFileDefaultsStore final : public DefaultsStore {
 public:
  explicit JsonFileDefaultsStore(std::filesystem::path file);

  const std::filesystem::path& file() const { return file_; }
  // Where an unreadable file found at opening was moved, if it was.
  const std::optional<std::filesystem::path>& setAsideFile() const { return setAsideFile_; }

  // $XDG_CONFIG_HOME (else ~/.config) / <domain> / defaults.json
  static std::filesystem::path defaultFile(std::string_view domain);

  // Deepest nesting of arrays and objects a readable file may have.
  static constexpr int kMaxNesting = 64;
  // A larger file is set aside like an unreadable one: settings fill a few
  // KiB, and reading and parsing a huge file would hold every start.
  static constexpr std::uint64_t kMaxFileBytes = 4 * 1024 * 1024;

 protected:
  void persist(const Values& values, std::string_view changedKey) override;

 private:
  // Logs a problem with the file at error level, once.
  void report(const std::string& problem);

  std::filesystem::path file_;
  std::optional<std::filesystem::path> setAsideFile_;
  // Keys set or removed by this run; a write applies them to what the file holds.
  std::set<std::string, std::less<>> changedKeys_;
  std::set<std::string> reported_;
};

// The JSON form of the store's contents, shared by the file store and tests.
namespace defaults_json {
nlohmann::json encode(const std::map<std::string, DefaultsValue, std::less<>>& values);
// Decodes one entry; empty for an entry of an unknown or malformed type.
std::optional<DefaultsValue> decodeEntry(const nlohmann::json& entry);
}  // namespace defaults_json

}  // namespace platform
