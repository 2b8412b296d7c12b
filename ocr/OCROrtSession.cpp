/*
 * Opens a detector and a recognizer network with ONNX Runtime and hands them out behind the
 * OCRSession interface. Both come from one shared runtime and one set of options, and the first
 * step that fails ends the opening with its error. Each run then wraps the caller's floats as an
 * input, runs the session and copies the result into a plain tensor.
 */
#include "ocr/OCROrtSession.h"

#include "ocr/OrtSession.h"

#include <algorithm>
#include <thread>

namespace ocr {

namespace {

class OrtNetwork final : public OCRSession {
 public:
  OrtNetwork(const ort::Runtime& runtime, ort::Session session)
      : runtime_(runtime), session_(std::move(session)) {}

  const std::vector<std::string>& inputNames() const override { return session_.inputNames(); }
  const std::vector<std::string>& outputNames() const override { return session_.outputNames(); }

  std::expected<std::optional<OCRTensor>, OCREngineFailure> run(
      const std::string& inputName, std::span<float> data, std::span<const std::int64_t> shape,
      const std::string& outputName) override {
    auto input = ort::Value::floatTensor(runtime_, data, shape);
    if (!input) return std::unexpected(input.error());
    auto output = session_.run(inputName, *input, outputName);
    if (!output) return std::unexpected(output.error());
    // An empty output value is a success without a tensor, not an error; it must be caught before
    // info() is asked about it.
    if (!*output) return std::optional<OCRTensor>{};

    auto info = output->info();
    if (!info) return std::unexpected(info.error());
    OCRTensor tensor;
    tensor.shape = info->shape;
    tensor.holdsFloats = info->holdsFloats();
    // An output of another element type still returns its shape, with values left empty, so
    // callers must check holdsFloats first.
    if (tensor.holdsFloats) {
      auto values = output->floats();
      if (!values) return std::unexpected(values.error());
      // Copied because the output value is destroyed on return.
      tensor.values.assign(values->begin(), values->end());
    }
    return tensor;
  }

 private:
  // Held by reference, so the runtime must outlive this object.
  const ort::Runtime& runtime_;
  ort::Session session_;
};

}  // namespace

int intraOpThreadCount() {
  const unsigned cores = std::thread::hardware_concurrency();
  // hardware_concurrency() may return 0 when the count is unknown, which becomes 1; 16 cores give
  // 4.
  return static_cast<int>(std::clamp(cores, 1u, 4u));
}

std::expected<OCRSessions, OCREngineFailure> openOrtSessions(
    const std::filesystem::path& detector, const std::filesystem::path& recognizer) {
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

  auto detectorSession = ort::Session::open(**runtime, detector, *options);
  if (!detectorSession) return std::unexpected(detectorSession.error());
  auto recognizerSession = ort::Session::open(**runtime, recognizer, *options);
  if (!recognizerSession) return std::unexpected(recognizerSession.error());

  OCRSessions sessions;
  sessions.detector = std::make_unique<OrtNetwork>(**runtime, std::move(*detectorSession));
  sessions.recognizer = std::make_unique<OrtNetwork>(**runtime, std::move(*recognizerSession));
  return sessions;
}

}  // namespace ocr
