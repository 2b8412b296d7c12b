#pragma once

// Loading ONNX Runtime and the one environment of the process.
//
// The library is opened with dlopen from a path (next to the application by
// default), its function table is fetched once, and a single environment at
// warning level is made on first use. Every failure comes back as an Error
// that carries the library's own code and message.

#include "ocr/ort/OrtApi.h"
#include "ocr/ort/OrtTensorMemory.h"

#include <expected>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace ort {

// A failure of the runtime: its status code and its message as the library
// wrote it. Failures of loading the library itself use code kFail.
struct Error {
  int code = c::kFail;
  std::string message;

  bool operator==(const Error&) const = default;
};

template <typename T>
using Result = std::expected<T, Error>;

// The functions of the table, resolved once after loading.
struct Api {
  c::fn::GetErrorCode::type GetErrorCode = nullptr;
  c::fn::GetErrorMessage::type GetErrorMessage = nullptr;
  c::fn::CreateEnv::type CreateEnv = nullptr;
  c::fn::CreateSession::type CreateSession = nullptr;
  c::fn::Run::type Run = nullptr;
  c::fn::CreateSessionOptions::type CreateSessionOptions = nullptr;
  c::fn::DisableMemPattern::type DisableMemPattern = nullptr;
  c::fn::SetSessionGraphOptimizationLevel::type SetSessionGraphOptimizationLevel = nullptr;
  c::fn::SetIntraOpNumThreads::type SetIntraOpNumThreads = nullptr;
  c::fn::SessionGetInputCount::type SessionGetInputCount = nullptr;
  c::fn::SessionGetOutputCount::type SessionGetOutputCount = nullptr;
  c::fn::SessionGetInputName::type SessionGetInputName = nullptr;
  c::fn::SessionGetOutputName::type SessionGetOutputName = nullptr;
  c::fn::CreateTensorWithDataAsOrtValue::type CreateTensorWithDataAsOrtValue = nullptr;
  c::fn::GetTensorMutableData::type GetTensorMutableData = nullptr;
  c::fn::GetTensorElementType::type GetTensorElementType = nullptr;
  c::fn::GetDimensionsCount::type GetDimensionsCount = nullptr;
  c::fn::GetDimensions::type GetDimensions = nullptr;
  c::fn::GetTensorShapeElementCount::type GetTensorShapeElementCount = nullptr;
  c::fn::GetTensorTypeAndShape::type GetTensorTypeAndShape = nullptr;
  c::fn::CreateCpuMemoryInfo::type CreateCpuMemoryInfo = nullptr;
  c::fn::AllocatorFree::type AllocatorFree = nullptr;
  c::fn::GetAllocatorWithDefaultOptions::type GetAllocatorWithDefaultOptions = nullptr;
  c::fn::ReleaseEnv::type ReleaseEnv = nullptr;
  c::fn::ReleaseStatus::type ReleaseStatus = nullptr;
  c::fn::ReleaseMemoryInfo::type ReleaseMemoryInfo = nullptr;
  c::fn::ReleaseSession::type ReleaseSession = nullptr;
  c::fn::ReleaseValue::type ReleaseValue = nullptr;
  c::fn::ReleaseTensorTypeAndShapeInfo::type ReleaseTensorTypeAndShapeInfo = nullptr;
  c::fn::ReleaseSessionOptions::type ReleaseSessionOptions = nullptr;
  c::fn::AddSessionConfigEntry::type AddSessionConfigEntry = nullptr;
  c::fn::RegisterAllocator::type RegisterAllocator = nullptr;

  static Api from(const c::OrtApi* table);
};

// An owned library object, released with the library's own release function.
template <typename T>
using Handle = std::unique_ptr<T, void (*)(T*)>;

template <typename T>
Handle<T> emptyHandle() {
  return Handle<T>(nullptr, [](T*) {});
}

// An owned status. A null status means success.
class Status {
 public:
  Status(const Api& api, c::OrtStatus* status) : api_(&api), status_(status) {}
  Status(const Status&) = delete;
  Status& operator=(const Status&) = delete;
  ~Status();

  bool ok() const { return status_ == nullptr; }
  int code() const;
  std::string message() const;
  Error error() const { return Error{code(), message()}; }

 private:
  const Api* api_;
  c::OrtStatus* status_;
};

// Turns a returned status into success or the runtime's error, releasing it.
Result<void> check(const Api& api, c::OrtStatus* status);

// An owned environment.
class Environment {
 public:
  Environment() = default;
  static Result<Environment> create(const Api& api, int loggingLevel, const char* logId);
  c::OrtEnv* get() const { return handle_.get(); }

 private:
  explicit Environment(Handle<c::OrtEnv> handle) : handle_(std::move(handle)) {}
  Handle<c::OrtEnv> handle_ = emptyHandle<c::OrtEnv>();
};

// Sets where the library is loaded from. Only the path in place when the
// runtime is first needed counts; later calls change nothing.
void setLibraryPath(std::filesystem::path path);

// The path set above, or by default the copy in the application folder:
// Contents/Frameworks/libonnxruntime.so.1 beside Contents/MacOS/<executable>.
std::filesystem::path libraryPath();

// The loaded library with its function table, the process's environment and
// a description of CPU memory for tensors over the program's own buffers.
class Runtime {
 public:
  // The one runtime of the process, made on first use from libraryPath().
  // The outcome of that first attempt is kept: after a failure every later
  // call returns the same error without trying again. Safe to call from
  // several threads at once.
  static Result<const Runtime*> shared();

  const Api& api() const { return api_; }
  c::OrtEnv* environment() const { return environment_.get(); }
  const c::OrtMemoryInfo* cpuMemory() const { return cpuMemory_.get(); }
  // The library's own version text, such as "1.24.3".
  std::string_view version() const { return version_; }

  // Makes TensorMemory::shared() the environment's allocator of CPU memory,
  // for every session opened with the session setting
  // "session.use_env_allocators" at "1" (such sessions keep no arena of their
  // own). Only the first call registers; later calls return its outcome.
  // Safe to call from several threads at once.
  Result<void> shareTensorMemory() const;

 private:
  Runtime() = default;
  static Result<Runtime*> load(const std::filesystem::path& library);

  Api api_;
  std::string version_;
  Handle<c::OrtMemoryInfo> cpuMemory_ = emptyHandle<c::OrtMemoryInfo>();
  Environment environment_;

  mutable std::mutex tensorMemoryMutex_;
  mutable std::optional<Result<void>> tensorMemoryOutcome_;
  mutable Handle<c::OrtMemoryInfo> tensorMemoryInfo_ = emptyHandle<c::OrtMemoryInfo>();
  mutable std::unique_ptr<TensorMemoryAllocator> tensorAllocator_;
};

}  // namespace ort
