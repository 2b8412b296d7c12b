#pragma once

// The small part of ONNX Runtime's C interface that this program calls.
//
// The library ships without a header, so the types and entry points are
// declared here. The library hands out one table of function pointers per
// interface version; a function's position in that table never changes
// between versions (new functions are only appended), so each function is
// named by its position. Every function is a plain C call and C enums are
// passed as int.

#include <cstddef>
#include <cstdint>

namespace ort::c {

// Opaque objects of the library; only ever handled through pointers.
struct OrtStatus;
struct OrtEnv;
struct OrtSession;
struct OrtSessionOptions;
struct OrtRunOptions;
struct OrtValue;
struct OrtMemoryInfo;
struct OrtAllocator;
struct OrtTensorTypeAndShapeInfo;
struct OrtApi;

// What the exported symbol "OrtGetApiBase" returns.
struct OrtApiBase {
  const OrtApi* (*GetApi)(std::uint32_t version);
  const char* (*GetVersionString)();
};
using GetApiBaseFunction = const OrtApiBase* (*)();
inline constexpr const char* kGetApiBaseSymbol = "OrtGetApiBase";

// The allocator interface a program may hand the library: a version and
// three functions. Members that later versions appended are read only from a
// table whose version is at least the one that added them, so a table of an
// older version is complete with these.
struct OrtAllocatorTable {
  std::uint32_t version;
  void* (*Alloc)(OrtAllocatorTable* self, std::size_t bytes);
  void (*Free)(OrtAllocatorTable* self, void* pointer);
  const OrtMemoryInfo* (*Info)(const OrtAllocatorTable* self);
};
// The version of the table above: older than the allocators that can
// reserve memory (18).
inline constexpr std::uint32_t kAllocatorTableVersion = 14;

// The interface version this declaration was written against.
inline constexpr std::uint32_t kApiVersion = 24;

// Logging levels.
inline constexpr int kLoggingVerbose = 0;
inline constexpr int kLoggingInfo = 1;
inline constexpr int kLoggingWarning = 2;
inline constexpr int kLoggingError = 3;
inline constexpr int kLoggingFatal = 4;

// Tensor element types used here.
inline constexpr int kElementUndefined = 0;
inline constexpr int kElementFloat = 1;

// CPU memory description for tensors over our own buffers.
inline constexpr int kAllocatorDevice = 0;
inline constexpr int kAllocatorArena = 1;
inline constexpr int kMemoryDefault = 0;

// Error codes carried by a status.
inline constexpr int kOk = 0;
inline constexpr int kFail = 1;
inline constexpr int kInvalidArgument = 2;
inline constexpr int kNoSuchFile = 3;

// One entry of the function table: its position and its C signature.
template <std::size_t Slot, typename Function>
struct Entry {
  static constexpr std::size_t slot = Slot;
  using type = Function;
};

namespace fn {
using GetErrorCode = Entry<1, int (*)(const OrtStatus*)>;
using GetErrorMessage = Entry<2, const char* (*)(const OrtStatus*)>;
using CreateEnv = Entry<3, OrtStatus* (*)(int, const char*, OrtEnv**)>;
using CreateSession = Entry<7, OrtStatus* (*)(const OrtEnv*, const char*, const OrtSessionOptions*,
                                              OrtSession**)>;
using Run = Entry<9, OrtStatus* (*)(OrtSession*, const OrtRunOptions*, const char* const*,
                                    const OrtValue* const*, std::size_t, const char* const*,
                                    std::size_t, OrtValue**)>;
using CreateSessionOptions = Entry<10, OrtStatus* (*)(OrtSessionOptions**)>;
using DisableMemPattern = Entry<17, OrtStatus* (*)(OrtSessionOptions*)>;
using SetSessionGraphOptimizationLevel = Entry<23, OrtStatus* (*)(OrtSessionOptions*, int)>;
using SetIntraOpNumThreads = Entry<24, OrtStatus* (*)(OrtSessionOptions*, int)>;
using SessionGetInputCount = Entry<30, OrtStatus* (*)(const OrtSession*, std::size_t*)>;
using SessionGetOutputCount = Entry<31, OrtStatus* (*)(const OrtSession*, std::size_t*)>;
using SessionGetInputName =
    Entry<36, OrtStatus* (*)(const OrtSession*, std::size_t, OrtAllocator*, char**)>;
using SessionGetOutputName =
    Entry<37, OrtStatus* (*)(const OrtSession*, std::size_t, OrtAllocator*, char**)>;
using CreateTensorWithDataAsOrtValue =
    Entry<49, OrtStatus* (*)(const OrtMemoryInfo*, void*, std::size_t, const std::int64_t*,
                             std::size_t, int, OrtValue**)>;
using GetTensorMutableData = Entry<51, OrtStatus* (*)(OrtValue*, void**)>;
using GetTensorElementType = Entry<60, OrtStatus* (*)(const OrtTensorTypeAndShapeInfo*, int*)>;
using GetDimensionsCount =
    Entry<61, OrtStatus* (*)(const OrtTensorTypeAndShapeInfo*, std::size_t*)>;
using GetDimensions =
    Entry<62, OrtStatus* (*)(const OrtTensorTypeAndShapeInfo*, std::int64_t*, std::size_t)>;
using GetTensorShapeElementCount =
    Entry<64, OrtStatus* (*)(const OrtTensorTypeAndShapeInfo*, std::size_t*)>;
using GetTensorTypeAndShape =
    Entry<65, OrtStatus* (*)(const OrtValue*, OrtTensorTypeAndShapeInfo**)>;
using CreateCpuMemoryInfo = Entry<69, OrtStatus* (*)(int, int, OrtMemoryInfo**)>;
using AllocatorFree = Entry<76, OrtStatus* (*)(OrtAllocator*, void*)>;
using GetAllocatorWithDefaultOptions = Entry<78, OrtStatus* (*)(OrtAllocator**)>;
using ReleaseEnv = Entry<92, void (*)(OrtEnv*)>;
using ReleaseStatus = Entry<93, void (*)(OrtStatus*)>;
using ReleaseMemoryInfo = Entry<94, void (*)(OrtMemoryInfo*)>;
using ReleaseSession = Entry<95, void (*)(OrtSession*)>;
using ReleaseValue = Entry<96, void (*)(OrtValue*)>;
using ReleaseTensorTypeAndShapeInfo = Entry<99, void (*)(OrtTensorTypeAndShapeInfo*)>;
using ReleaseSessionOptions = Entry<100, void (*)(OrtSessionOptions*)>;
using AddSessionConfigEntry =
    Entry<130, OrtStatus* (*)(OrtSessionOptions*, const char*, const char*)>;
using RegisterAllocator = Entry<176, OrtStatus* (*)(OrtEnv*, OrtAllocator*)>;
}  // namespace fn

// Reads one entry of the table the library returned for kApiVersion.
template <typename E>
typename E::type lookup(const OrtApi* table) {
  using AnyFunction = void (*)();
  const auto* entries = reinterpret_cast<const AnyFunction*>(table);
  return reinterpret_cast<typename E::type>(entries[E::slot]);
}

}  // namespace ort::c
