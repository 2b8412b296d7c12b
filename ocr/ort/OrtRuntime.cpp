/*
 * Opens the ONNX Runtime shared library, resolves its C function table and builds the one Runtime
 * that the rest of the program shares. Control runs from shared() through libraryPath() to load(),
 * which fetches the table, creates the environment and describes CPU memory. Calls into the table
 * that return a status go through check(), which turns it into a Result and frees it. Library
 * objects are wrapped in a Handle once their creation has succeeded, so an early return releases
 * them. The configured path sits behind one mutex and the tensor allocator registration behind
 * another.
 */
#include "ocr/ort/OrtRuntime.h"

#include <dlfcn.h>

#include <mutex>
#include <system_error>
#include <utility>

namespace ort {

// Copies the entries into typed pointers so callers need no lookup per call. load() rejects a null
// table before it gets here.
Api Api::from(const c::OrtApi* table) {
  Api api;
  api.GetErrorCode = c::lookup<c::fn::GetErrorCode>(table);
  api.GetErrorMessage = c::lookup<c::fn::GetErrorMessage>(table);
  api.CreateEnv = c::lookup<c::fn::CreateEnv>(table);
  api.CreateSession = c::lookup<c::fn::CreateSession>(table);
  api.Run = c::lookup<c::fn::Run>(table);
  api.CreateSessionOptions = c::lookup<c::fn::CreateSessionOptions>(table);
  api.DisableMemPattern = c::lookup<c::fn::DisableMemPattern>(table);
  api.SetSessionGraphOptimizationLevel = c::lookup<c::fn::SetSessionGraphOptimizationLevel>(table);
  api.SetIntraOpNumThreads = c::lookup<c::fn::SetIntraOpNumThreads>(table);
  api.SessionGetInputCount = c::lookup<c::fn::SessionGetInputCount>(table);
  api.SessionGetOutputCount = c::lookup<c::fn::SessionGetOutputCount>(table);
  api.SessionGetInputName = c::lookup<c::fn::SessionGetInputName>(table);
  api.SessionGetOutputName = c::lookup<c::fn::SessionGetOutputName>(table);
  api.CreateTensorWithDataAsOrtValue = c::lookup<c::fn::CreateTensorWithDataAsOrtValue>(table);
  api.GetTensorMutableData = c::lookup<c::fn::GetTensorMutableData>(table);
  api.GetTensorElementType = c::lookup<c::fn::GetTensorElementType>(table);
  api.GetDimensionsCount = c::lookup<c::fn::GetDimensionsCount>(table);
  api.GetDimensions = c::lookup<c::fn::GetDimensions>(table);
  api.GetTensorShapeElementCount = c::lookup<c::fn::GetTensorShapeElementCount>(table);
  api.GetTensorTypeAndShape = c::lookup<c::fn::GetTensorTypeAndShape>(table);
  api.CreateCpuMemoryInfo = c::lookup<c::fn::CreateCpuMemoryInfo>(table);
  api.AllocatorFree = c::lookup<c::fn::AllocatorFree>(table);
  api.GetAllocatorWithDefaultOptions = c::lookup<c::fn::GetAllocatorWithDefaultOptions>(table);
  api.ReleaseEnv = c::lookup<c::fn::ReleaseEnv>(table);
  api.ReleaseStatus = c::lookup<c::fn::ReleaseStatus>(table);
  api.ReleaseMemoryInfo = c::lookup<c::fn::ReleaseMemoryInfo>(table);
  api.ReleaseSession = c::lookup<c::fn::ReleaseSession>(table);
  api.ReleaseValue = c::lookup<c::fn::ReleaseValue>(table);
  api.ReleaseTensorTypeAndShapeInfo = c::lookup<c::fn::ReleaseTensorTypeAndShapeInfo>(table);
  api.ReleaseSessionOptions = c::lookup<c::fn::ReleaseSessionOptions>(table);
  api.AddSessionConfigEntry = c::lookup<c::fn::AddSessionConfigEntry>(table);
  api.RegisterAllocator = c::lookup<c::fn::RegisterAllocator>(table);
  return api;
}

// Runs after check() has copied the code and text out, since the returned Error is built before
// the local Status is destroyed.
Status::~Status() {
  if (status_ != nullptr) api_->ReleaseStatus(status_);
}

int Status::code() const { return status_ == nullptr ? c::kOk : api_->GetErrorCode(status_); }

// The text belongs to the status, so it is copied into a string that survives ReleaseStatus.
std::string Status::message() const {
  if (status_ == nullptr) return {};
  const char* text = api_->GetErrorMessage(status_);
  return text == nullptr ? std::string{} : std::string{text};
}

// Takes ownership of the raw status: the caller must not read or release it afterwards.
Result<void> check(const Api& api, c::OrtStatus* raw) {
  Status status(api, raw);
  if (status.ok()) return {};
  return std::unexpected(status.error());
}

// The handle is built only after success; on failure there is nothing to own and the library's
// error is passed on.
Result<Environment> Environment::create(const Api& api, int loggingLevel, const char* logId) {
  c::OrtEnv* raw = nullptr;
  if (auto done = check(api, api.CreateEnv(loggingLevel, logId, &raw)); !done) {
    return std::unexpected(done.error());
  }
  return Environment(Handle<c::OrtEnv>(raw, api.ReleaseEnv));
}

namespace {

// A function-local static is built on first use, so setLibraryPath() works even during the
// start-up of other static objects.
std::mutex& pathMutex() {
  static std::mutex mutex;
  return mutex;
}

// Returns a reference to shared state, so hold pathMutex() for as long as it is used.
std::filesystem::path& configuredPath() {
  static std::filesystem::path path;
  return path;
}

// For /opt/App/Contents/MacOS/app, two parent_path() steps give /opt/App/Contents, and the result
// is /opt/App/Contents/Frameworks/libonnxruntime.so.1. If the link can't be read, the bare file
// name makes dlopen use the system's search path.
std::filesystem::path besideExecutable() {
  std::error_code error;
  auto executable = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return "libonnxruntime.so.1";
  // The executable sits in Contents/MacOS; the library in Contents/Frameworks.
  return executable.parent_path().parent_path() / "Frameworks" / "libonnxruntime.so.1";
}

Error loadError(const std::filesystem::path& library, std::string_view what) {
  return Error{c::kFail, "Couldn't load ONNX Runtime from " + library.string() + ": " +
                             std::string(what)};
}

// dlerror() clears its message when read, so call this once per failure. It returns null when no
// error is pending, for instance when a symbol was found but its value is null.
std::string lastDynamicLoaderError() {
  const char* text = dlerror();
  return text == nullptr ? std::string("unknown error") : std::string(text);
}

}  // namespace

// An empty path counts as unset and brings the default back.
void setLibraryPath(std::filesystem::path path) {
  std::lock_guard lock(pathMutex());
  configuredPath() = std::move(path);
}

// The copy to return is made while the lock is held; the default is worked out after the lock is
// dropped, as it touches no shared state.
std::filesystem::path libraryPath() {
  {
    std::lock_guard lock(pathMutex());
    if (!configuredPath().empty()) return configuredPath();
  }
  return besideExecutable();
}

Result<Runtime*> Runtime::load(const std::filesystem::path& library) {
  // The library stays loaded for the life of the process: the environment
  // and every session depend on it, and unloading it safely is not possible.
  void* handle = dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
  // RTLD_NOW binds all symbols at once, so an unresolved one shows up here as a null handle and
  // not in a later call.
  if (handle == nullptr) return std::unexpected(loadError(library, lastDynamicLoaderError()));

  auto getApiBase = reinterpret_cast<c::GetApiBaseFunction>(dlsym(handle, c::kGetApiBaseSymbol));
  if (getApiBase == nullptr) {
    // The message is collected before dlclose(), which may replace the loader's pending error.
    auto error = loadError(library, lastDynamicLoaderError());
    dlclose(handle);
    return std::unexpected(error);
  }
  const c::OrtApiBase* base = getApiBase();
  const char* versionText = base == nullptr ? nullptr : base->GetVersionString();
  // Copied because the text lives inside the library, and the error below still needs it after
  // dlclose().
  std::string version = versionText == nullptr ? std::string("unknown") : versionText;
  const c::OrtApi* table = base == nullptr ? nullptr : base->GetApi(c::kApiVersion);
  // GetApi() gives null when the library is too old for the requested interface version; a null
  // base ends here too.
  if (table == nullptr) {
    dlclose(handle);
    return std::unexpected(loadError(
        library, "version " + version + " does not offer interface version " +
                     std::to_string(c::kApiVersion)));
  }

  // The constructor is private, so std::make_unique can't reach it. Until release() below, the
  // unique_ptr cleans up on each early return.
  auto runtime = std::unique_ptr<Runtime>(new Runtime());
  runtime->api_ = Api::from(table);
  runtime->version_ = std::move(version);
  const Api& api = runtime->api_;

  auto environment = Environment::create(api, c::kLoggingWarning, "hovra");
  // From here on a failure leaves the library open, because the handles freed with the runtime
  // call release functions that live in it.
  if (!environment) return std::unexpected(environment.error());
  runtime->environment_ = std::move(*environment);

  c::OrtMemoryInfo* memory = nullptr;
  // Only a description for tensors over buffers the program already owns, as in
  // Value::floatTensor(); no tensor memory is allocated here.
  if (auto done = check(api, api.CreateCpuMemoryInfo(c::kAllocatorArena, c::kMemoryDefault, &memory));
      !done) {
    return std::unexpected(done.error());
  }
  runtime->cpuMemory_ = Handle<c::OrtMemoryInfo>(memory, api.ReleaseMemoryInfo);
  // Ownership is given up on purpose: shared() keeps the raw pointer and nothing deletes it.
  return runtime.release();
}

// Const because callers only get a const Runtime from shared(); the members it fills are mutable
// and guarded by tensorMemoryMutex_. Holding the lock throughout makes a second caller wait for
// the first outcome.
Result<void> Runtime::shareTensorMemory() const {
  std::lock_guard lock(tensorMemoryMutex_);
  if (tensorMemoryOutcome_) return *tensorMemoryOutcome_;

  // Plain memory of the processor, not an arena: the pool does its own
  // keeping.
  c::OrtMemoryInfo* info = nullptr;
  if (auto done = check(api_, api_.CreateCpuMemoryInfo(c::kAllocatorDevice, c::kMemoryDefault, &info));
      !done) {
    // A failure is stored as well, so later calls return it without another attempt.
    tensorMemoryOutcome_ = std::unexpected(done.error());
    return *tensorMemoryOutcome_;
  }
  // The allocator keeps the raw info pointer, so the description is stored in a member that lives
  // as long as the runtime.
  tensorMemoryInfo_ = Handle<c::OrtMemoryInfo>(info, api_.ReleaseMemoryInfo);
  tensorAllocator_ = std::make_unique<TensorMemoryAllocator>(TensorMemory::shared(), info);
  // The environment uses the allocator for its whole life, which is the
  // process's, as is this runtime's.
  tensorMemoryOutcome_ =
      check(api_, api_.RegisterAllocator(environment_.get(), tensorAllocator_->get()));
  return *tensorMemoryOutcome_;
}

// Initialising the static makes concurrent first callers wait for a single load(). The path is
// read inside that step, which is why setting it later has no effect.
Result<const Runtime*> Runtime::shared() {
  // Made once and never released: sessions may outlive any owner we could
  // name, and the library must not be torn down while the process exits.
  static const Result<Runtime*> outcome = load(libraryPath());
  if (!outcome) return std::unexpected(outcome.error());
  return *outcome;
}

}  // namespace ort
