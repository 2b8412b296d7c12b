#pragma once

// Sessions, their options and tensor values on top of the runtime.

#include "ocr/ort/OrtRuntime.h"

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

namespace ort {

enum class GraphOptimization : int {
  none = 0,
  basic = 1,
  extended = 2,
  layout = 3,
  all = 99,
};

class SessionOptions {
 public:
  static Result<SessionOptions> create(const Runtime& runtime);

  // 0 lets the library use one thread per core.
  Result<void> setIntraOpThreads(int threads);
  Result<void> setGraphOptimization(GraphOptimization level);
  // Without the memory pattern, buffers are not planned (and kept) for the
  // shapes of the last run.
  Result<void> disableMemoryPattern();
  // One of the library's named session settings, as text.
  Result<void> addConfigEntry(const char* key, const char* value);

  const c::OrtSessionOptions* get() const { return handle_.get(); }

 private:
  SessionOptions(const Runtime& runtime, Handle<c::OrtSessionOptions> handle)
      : runtime_(&runtime), handle_(std::move(handle)) {}

  const Runtime* runtime_;
  Handle<c::OrtSessionOptions> handle_;
};

// Element type, shape and element count of a tensor.
struct TensorInfo {
  int elementType = c::kElementUndefined;
  std::vector<std::int64_t> shape;
  std::size_t elementCount = 0;

  bool holdsFloats() const { return elementType == c::kElementFloat; }
  bool operator==(const TensorInfo&) const = default;
};

// A value of the runtime: an input tensor over a caller's buffer, or an
// output the runtime made. May be empty (no value).
class Value {
 public:
  // A float tensor that reads from `data`, which must outlive the value.
  static Result<Value> floatTensor(const Runtime& runtime, std::span<float> data,
                                   std::span<const std::int64_t> shape);

  explicit operator bool() const { return handle_ != nullptr; }

  Result<TensorInfo> info() const;
  // The elements, read as 32-bit floats; an error when the tensor holds
  // another element type.
  Result<std::span<const float>> floats() const;

  const c::OrtValue* get() const { return handle_.get(); }

 private:
  friend class Session;
  Value(const Runtime& runtime, Handle<c::OrtValue> handle)
      : runtime_(&runtime), handle_(std::move(handle)) {}

  const Runtime* runtime_;
  Handle<c::OrtValue> handle_;
};

// One loaded model. Its input and output names are read once, when it opens.
class Session {
 public:
  static Result<Session> open(const Runtime& runtime, const std::filesystem::path& model,
                              const SessionOptions& options);

  const std::vector<std::string>& inputNames() const { return inputNames_; }
  const std::vector<std::string>& outputNames() const { return outputNames_; }

  // Runs the model with one named input and asks for one named output. The
  // result is empty when the runtime gave no value for that output.
  Result<Value> run(const std::string& inputName, const Value& input,
                    const std::string& outputName);

 private:
  Session(const Runtime& runtime, Handle<c::OrtSession> handle)
      : runtime_(&runtime), handle_(std::move(handle)) {}

  const Runtime* runtime_;
  Handle<c::OrtSession> handle_;
  std::vector<std::string> inputNames_;
  std::vector<std::string> outputNames_;
};

}  // namespace ort
