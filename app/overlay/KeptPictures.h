#pragma once

// A short list of pictures kept for reuse, looked up by key.

#include <algorithm>
#include <cstddef>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

// Pictures kept lately, most recently used first, at most `most` of them.
// Cards are painted on a pool thread and, in tests and renders, on the main
// one: a lock keeps the list whole.
template <class Key, class Value>
class KeptPictures {
 public:
  explicit KeptPictures(std::size_t most) : most_(most) {}

  std::optional<Value> find(const Key& key) {
    const std::lock_guard lock(mutex_);
    const auto found = std::find_if(kept_.begin(), kept_.end(), [&](const auto& k) { return k.first == key; });
    if (found == kept_.end()) return std::nullopt;
    std::rotate(kept_.begin(), found, found + 1);
    return kept_.front().second;
  }
  void keep(const Key& key, const Value& value) {
    const std::lock_guard lock(mutex_);
    kept_.insert(kept_.begin(), {key, value});
    if (kept_.size() > most_) kept_.pop_back();
  }
  // Whether `key` was the one asked for last time; notes it for the next.
  bool askedLastTime(const Key& key) {
    const std::lock_guard lock(mutex_);
    const bool again = last_ && *last_ == key;
    last_ = key;
    return again;
  }
  void clear() {
    const std::lock_guard lock(mutex_);
    kept_.clear();
    last_.reset();
  }

 private:
  std::mutex mutex_;
  std::size_t most_;
  std::vector<std::pair<Key, Value>> kept_;
  std::optional<Key> last_;
};
