#pragma once

// The system's file operations, except that chosen calls fail: the Nth
// exchange or rename answers with an error and does nothing. Every call is
// noted, so a test can also see that nothing was touched.

#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "app/update/core/Swap.h"

namespace update_testing {

class FailingFiles final : public FileOperations {
 public:
  enum class Op { exchange, rename, removeAll };
  struct Failure {
    Op op;
    int call;  // 1 for the first call of that operation
    std::error_code error;
  };

  explicit FailingFiles(std::vector<Failure> failures = {}) : failures_(std::move(failures)) {}

  std::error_code exchange(const std::filesystem::path& a, const std::filesystem::path& b) override {
    if (const std::error_code error = next(Op::exchange, a, b)) return error;
    return FileOperations::system().exchange(a, b);
  }
  std::error_code rename(const std::filesystem::path& from, const std::filesystem::path& to) override {
    if (const std::error_code error = next(Op::rename, from, to)) return error;
    return FileOperations::system().rename(from, to);
  }
  void removeAll(const std::filesystem::path& path) override {
    next(Op::removeAll, path, {});
    FileOperations::system().removeAll(path);
  }

  // "exchange a b", "rename a b", "removeAll a" in the order made.
  const std::vector<std::string>& calls() const { return calls_; }

 private:
  std::error_code next(Op op, const std::filesystem::path& a, const std::filesystem::path& b) {
    const char* names[] = {"exchange", "rename", "removeAll"};
    calls_.push_back(std::string(names[static_cast<int>(op)]) + " " + a.string() +
                     (b.empty() ? "" : " " + b.string()));
    const int call = ++counts_[static_cast<int>(op)];
    for (const Failure& failure : failures_) {
      if (failure.op == op && failure.call == call) return failure.error;
    }
    return {};
  }

  std::vector<Failure> failures_;
  int counts_[3] = {0, 0, 0};
  std::vector<std::string> calls_;
};

}  // namespace update_testing
