/*
 * Wraps model sessions, their options and tensor values in owning objects whose calls return a
 * Result. The usual path is to create SessionOptions, adjust them, open a Session, wrap the input
 * buffer with Value::floatTensor(), call run() and read the output with floats(). Each object
 * keeps a plain pointer to the Runtime for its function table, so the Runtime must outlive them
 * all. Errors from the library come back through check().
 */
#include "ocr/ort/OrtSession.h"

#include <utility>

namespace ort {

namespace {

using CountFunction = c::fn::SessionGetInputCount::type;
using NameFunction = c::fn::SessionGetInputName::type;

// Reads every input (or output) name of a session, freeing each copy the
// library made.
Result<std::vector<std::string>> readNames(const Api& api, const c::OrtSession* session,
                                           CountFunction count, NameFunction name) {
  // Inputs and outputs share this code because their count and name functions have the same
  // signatures. Names keep the library's index order.
  std::size_t total = 0;
  if (auto done = check(api, count(session, &total)); !done) return std::unexpected(done.error());

  // The default allocator belongs to the library and is only borrowed, so it is not released here.
  c::OrtAllocator* allocator = nullptr;
  if (auto done = check(api, api.GetAllocatorWithDefaultOptions(&allocator)); !done) {
    return std::unexpected(done.error());
  }
  std::vector<std::string> names;
  names.reserve(total);
  for (std::size_t index = 0; index < total; ++index) {
    char* text = nullptr;
    if (auto done = check(api, name(session, index, allocator, &text)); !done) {
      return std::unexpected(done.error());
    }
    // A null name becomes an empty string, which keeps each position in the vector equal to the
    // library's index.
    names.emplace_back(text == nullptr ? "" : text);
    // The string above already holds its own copy, so the library's text can go back to the
    // allocator that made it. If freeing fails, the whole read fails.
    if (text != nullptr) {
      if (auto done = check(api, api.AllocatorFree(allocator, text)); !done) {
        return std::unexpected(done.error());
      }
    }
  }
  return names;
}

}  // namespace

// The handle takes over the raw options only once the library reports success.
Result<SessionOptions> SessionOptions::create(const Runtime& runtime) {
  const Api& api = runtime.api();
  c::OrtSessionOptions* raw = nullptr;
  if (auto done = check(api, api.CreateSessionOptions(&raw)); !done) {
    return std::unexpected(done.error());
  }
  return SessionOptions(runtime, Handle<c::OrtSessionOptions>(raw, api.ReleaseSessionOptions));
}

// Like the other setters, this changes only the options object; a session takes the settings when
// open() passes them to CreateSession, so call it before that.
Result<void> SessionOptions::setIntraOpThreads(int threads) {
  const Api& api = runtime_->api();
  return check(api, api.SetIntraOpNumThreads(handle_.get(), threads));
}

// The enum's numbers are passed to the library as they are, for example 99 for all, so they must
// not be renumbered.
Result<void> SessionOptions::setGraphOptimization(GraphOptimization level) {
  const Api& api = runtime_->api();
  return check(api, api.SetSessionGraphOptimizationLevel(handle_.get(), static_cast<int>(level)));
}

Result<void> SessionOptions::disableMemoryPattern() {
  const Api& api = runtime_->api();
  return check(api, api.DisableMemPattern(handle_.get()));
}

Result<void> SessionOptions::addConfigEntry(const char* key, const char* value) {
  const Api& api = runtime_->api();
  return check(api, api.AddSessionConfigEntry(handle_.get(), key, value));
}

// The tensor borrows the buffer and copies no elements. The library is given the size in bytes,
// not elements: shape {1, 3, 2, 2} needs 12 floats, so data.size_bytes() is 48.
Result<Value> Value::floatTensor(const Runtime& runtime, std::span<float> data,
                                 std::span<const std::int64_t> shape) {
  const Api& api = runtime.api();
  c::OrtValue* raw = nullptr;
  if (auto done = check(api, api.CreateTensorWithDataAsOrtValue(
                                 runtime.cpuMemory(), data.data(), data.size_bytes(),
                                 shape.data(), shape.size(), c::kElementFloat, &raw));
      !done) {
    return std::unexpected(done.error());
  }
  return Value(runtime, Handle<c::OrtValue>(raw, api.ReleaseValue));
}

Result<TensorInfo> Value::info() const {
  // An empty value is a legal result of Session::run(), so it is turned into an error before the
  // null handle reaches the library.
  if (!handle_) return std::unexpected(Error{c::kInvalidArgument, "There is no value to read."});
  const Api& api = runtime_->api();
  c::OrtTensorTypeAndShapeInfo* raw = nullptr;
  if (auto done = check(api, api.GetTensorTypeAndShape(handle_.get(), &raw)); !done) {
    return std::unexpected(done.error());
  }
  // From here each early return releases the description; raw is still used below but no longer
  // owns it.
  Handle<c::OrtTensorTypeAndShapeInfo> owned(raw, api.ReleaseTensorTypeAndShapeInfo);

  TensorInfo info;
  if (auto done = check(api, api.GetTensorElementType(raw, &info.elementType)); !done) {
    return std::unexpected(done.error());
  }
  std::size_t rank = 0;
  if (auto done = check(api, api.GetDimensionsCount(raw, &rank)); !done) {
    return std::unexpected(done.error());
  }
  // GetDimensions() writes rank numbers into the caller's array, so the vector must have that size
  // first. A scalar has rank 0 and leaves the shape empty.
  info.shape.resize(rank);
  if (auto done = check(api, api.GetDimensions(raw, info.shape.data(), rank)); !done) {
    return std::unexpected(done.error());
  }
  if (auto done = check(api, api.GetTensorShapeElementCount(raw, &info.elementCount)); !done) {
    return std::unexpected(done.error());
  }
  return info;
}

// The span points into the tensor's own memory and is valid only while this Value, or the one it
// is moved into, is alive. Calling info() first also covers the empty value.
Result<std::span<const float>> Value::floats() const {
  auto described = info();
  if (!described) return std::unexpected(described.error());
  // The library returns an untyped pointer, so the element type must be checked before the cast to
  // float below.
  if (!described->holdsFloats()) {
    return std::unexpected(Error{c::kInvalidArgument,
                                "The tensor holds elements of type " +
                                    std::to_string(described->elementType) +
                                    ", not 32-bit floats."});
  }
  const Api& api = runtime_->api();
  void* data = nullptr;
  if (auto done = check(api, api.GetTensorMutableData(handle_.get(), &data)); !done) {
    return std::unexpected(done.error());
  }
  // Without data the span is empty, whatever the element count says.
  if (data == nullptr) return std::span<const float>{};
  // The length comes from the shape: {1, 5, 10} gives 50 floats.
  return std::span<const float>(static_cast<const float*>(data), described->elementCount);
}

// Reads the model file, then both name lists; a failure in any step means no session is returned.
Result<Session> Session::open(const Runtime& runtime, const std::filesystem::path& model,
                              const SessionOptions& options) {
  const Api& api = runtime.api();
  c::OrtSession* raw = nullptr;
  if (auto done = check(api, api.CreateSession(runtime.environment(), model.c_str(),
                                               options.get(), &raw));
      !done) {
    return std::unexpected(done.error());
  }
  // Wrapped before the names are read, so that a failure there still releases the session.
  Session session(runtime, Handle<c::OrtSession>(raw, api.ReleaseSession));

  auto inputs = readNames(api, raw, api.SessionGetInputCount, api.SessionGetInputName);
  if (!inputs) return std::unexpected(inputs.error());
  auto outputs = readNames(api, raw, api.SessionGetOutputCount, api.SessionGetOutputName);
  if (!outputs) return std::unexpected(outputs.error());
  // The lists are stored only after both reads have succeeded.
  session.inputNames_ = std::move(*inputs);
  session.outputNames_ = std::move(*outputs);
  return session;
}

// The names are not compared with inputNames() or outputNames(); a wrong one is left for the
// library to report. The c_str() pointers are borrowed for the duration of the call.
Result<Value> Session::run(const std::string& inputName, const Value& input,
                           const std::string& outputName) {
  const Api& api = runtime_->api();
  const char* inputNames[] = {inputName.c_str()};
  const c::OrtValue* inputs[] = {input.get()};
  const char* outputNames[] = {outputName.c_str()};
  // A null entry asks the library to allocate the output itself, and ownership then passes to the
  // returned Value.
  c::OrtValue* outputs[] = {nullptr};
  if (auto done = check(api, api.Run(handle_.get(), nullptr, inputNames, inputs, 1, outputNames,
                                     1, outputs));
      !done) {
    return std::unexpected(done.error());
  }
  // If the entry is still null, the Value is empty, and unique_ptr does not call ReleaseValue for
  // a null pointer.
  return Value(*runtime_, Handle<c::OrtValue>(outputs[0], api.ReleaseValue));
}

}  // namespace ort
