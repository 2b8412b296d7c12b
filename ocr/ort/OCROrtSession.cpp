#include "ocr/ort/OCROrtSession.h"

#include "ocr/OCRMemory.h"
#include "ocr/ort/OrtSession.h"
#include "platform/RegularFile.h"

#include <algorithm>
#include <optional>
#include <system_error>
#include <thread>

namespace ocr {
namespace {

// A network file in ONNX's format holds at most 2 GiB.
constexpr std::uint64_t kModelFileByteLimit = 2048 * platform::kMiB;

class OrtNetwork final : public OCRSession {
 public:
  OrtNetwork(const ort::Runtime& runtime, ort::Session session)
      : runtime_(runtime), session_(std::move(session)) {}

  const std::vector<std::string>& inputNames() const override { return session_.inputNames(); }
  const std::vector<std::string>& outputNames() const override { return session_.outputNames(); }

  std::expected<std::optional<OCRTensor>, OCREngineFailure> run(
      const std::string& inputName, std::span<float> data, std::span<const std::int64_t> shape,
      const std::string& outputName) override {
    auto answer = runInPlace(inputName, data, shape, outputName);
    if (!answer) return std::unexpected(std::move(answer).error());
    if (!answer->has_value()) return std::optional<OCRTensor>{};
    const OCRTensorView& view = **answer;
    return OCRTensor{view.shape, view.holdsFloats, {view.values.begin(), view.values.end()}};
  }

  std::expected<std::optional<OCRTensorView>, OCREngineFailure> runInPlace(
      const std::string& inputName, std::span<float> data, std::span<const std::int64_t> shape,
      const std::string& outputName) override {
    auto input = ort::Value::floatTensor(runtime_, data, shape);
    if (!input) return std::unexpected(input.error());
    auto output = session_.run(inputName, *input, outputName);
    if (!output) return std::unexpected(output.error());
    if (!*output) return std::optional<OCRTensorView>{};

    auto info = output->info();
    if (!info) return std::unexpected(info.error());
    OCRTensorView view;
    view.shape = info->shape;
    view.holdsFloats = info->holdsFloats();
    if (view.holdsFloats) {
      auto values = output->floats();
      if (!values) return std::unexpected(values.error());
      view.values = *values;
    }
    // The floats live as long as the runtime's value that holds them.
    view.keeper = std::make_shared<const ort::Value>(std::move(*output));
    return view;
  }

 private:
  const ort::Runtime& runtime_;
  ort::Session session_;
};

}  // namespace

int intraOpThreadCount() {
  const unsigned cores = std::thread::hardware_concurrency();
  return static_cast<int>(std::clamp(cores, 1u, 4u));
}

std::expected<OCRSessions, OCREngineFailure> openOrtSessions(
    const std::filesystem::path& detector, const std::filesystem::path& recognizer) {
  shareHeapsBetweenThreads();
  auto runtime = ort::Runtime::shared();
  if (!runtime) return std::unexpected(runtime.error());

  auto options = ort::SessionOptions::create(**runtime);
  if (!options) return std::unexpected(options.error());
  if (auto done = options->setIntraOpThreads(intraOpThreadCount()); !done) {
    return std::unexpected(done.error());
  }
  if (auto done = options->setGraphOptimization(ort::GraphOptimization::all); !done) {
    return std::unexpected(done.error());
  }
  // Every picture and every batch of crops has a shape of its own, so a
  // memory plan kept for the shapes of one run only adds to the next.
  if (auto done = options->disableMemoryPattern(); !done) return std::unexpected(done.error());
  // The runtime's threads sleep when they run out of work instead of
  // spinning for more: spinning costs processor time a read never gets back,
  // most of all on a busy machine.
  if (auto done = options->addConfigEntry("session.intra_op.allow_spinning", "0"); !done) {
    return std::unexpected(done.error());
  }

  // Tensors come from the process's pool instead of an arena per session:
  // an arena keeps a read's hundred-odd megabytes for good, the pool gives
  // them back after each read (releaseReadMemory) at little cost.
  if (auto done = (*runtime)->shareTensorMemory(); !done) return std::unexpected(done.error());
  if (auto done = options->addConfigEntry("session.use_env_allocators", "1"); !done) {
    return std::unexpected(done.error());
  }

  // ONNX Runtime opens the files by path and reads them whole: only regular
  // files of a model's size go to it, never a FIFO or a link to a device. A
  // missing or unreadable file it reports itself.
  for (const std::filesystem::path& file : {detector, recognizer}) {
    const auto checked = platform::checkRegularFile(file, kModelFileByteLimit);
    if (!checked && (checked.error().kind == platform::FileReadError::Kind::notRegular ||
                     checked.error().kind == platform::FileReadError::Kind::tooLarge)) {
      return std::unexpected(OCRFileError{file.string(), checked.error().message + "."});
    }
  }
  // Most of an opening is the runtime reading and optimising the graph, one
  // thread per network: the two open side by side, so the engine is ready in
  // about the time of the larger one. The detector's error comes first, as
  // when they open one after the other.
  std::optional<ort::Result<ort::Session>> recognizerSession;
  std::thread recognizerOpening;
  try {
    recognizerOpening = std::thread([&] {
      recognizerSession.emplace(ort::Session::open(**runtime, recognizer, *options));
    });
  } catch (const std::system_error&) {
    // No thread to spare: opened after the detector instead.
  }
  auto detectorSession = ort::Session::open(**runtime, detector, *options);
  if (recognizerOpening.joinable()) {
    recognizerOpening.join();
  } else if (detectorSession) {
    recognizerSession.emplace(ort::Session::open(**runtime, recognizer, *options));
  }
  if (!detectorSession) return std::unexpected(detectorSession.error());
  if (!*recognizerSession) return std::unexpected(recognizerSession->error());

  OCRSessions sessions;
  sessions.detector = std::make_unique<OrtNetwork>(**runtime, std::move(*detectorSession));
  sessions.recognizer = std::make_unique<OrtNetwork>(**runtime, std::move(**recognizerSession));
  return sessions;
}

}  // namespace ocr
