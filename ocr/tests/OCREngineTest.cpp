// The engine over stand-in networks: what it sends them and how it reads
// their answers, with no runtime involved.

#include "ocr/OCREngine.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <mutex>

namespace ocr {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

using Answer = std::expected<std::optional<OCRTensor>, OCREngineFailure>;

class FakeSession : public OCRSession {
 public:
  struct Call {
    std::string input;
    std::vector<std::int64_t> shape;
    std::vector<float> data;
    std::string output;
  };

  std::vector<std::string> inputs{"in", "other-in"};
  std::vector<std::string> outputs{"out", "other-out"};
  std::function<Answer(const Call&)> answer;
  std::vector<Call> calls;

  const std::vector<std::string>& inputNames() const override { return inputs; }
  const std::vector<std::string>& outputNames() const override { return outputs; }

  // Runs may come from several threads at once.
  Answer run(const std::string& inputName, std::span<float> data,
             std::span<const std::int64_t> shape, const std::string& outputName) override {
    const std::lock_guard lock(mutex);
    calls.push_back(Call{inputName, {shape.begin(), shape.end()}, {data.begin(), data.end()},
                         outputName});
    return answer(calls.back());
  }

  std::mutex mutex;
};

OCRModel fakeModel() {
  OCRModel model;
  model.id = "fake";
  model.detectorThreshold = 0.4f;
  model.detectorUnclipRatio = 1.3f;
  return model;
}

const std::vector<std::string> kVocabulary{"", "a", "b", "c", "d", " "};

struct Engine {
  std::unique_ptr<OCREngine> engine;
  FakeSession* detector = nullptr;
  FakeSession* recognizer = nullptr;
};

Engine makeEngine() {
  auto detector = std::make_unique<FakeSession>();
  auto recognizer = std::make_unique<FakeSession>();
  Engine e;
  e.detector = detector.get();
  e.recognizer = recognizer.get();
  auto made = OCREngine::create(fakeModel(), OCRSessions{std::move(detector), std::move(recognizer)},
                                kVocabulary);
  EXPECT_TRUE(made.has_value());
  if (made) e.engine = std::move(*made);
  return e;
}

TEST(OCREngineCreation, KeepsTheFirstNamesAndTheFixedSettings) {
  auto e = makeEngine();
  ASSERT_NE(e.engine, nullptr);
  EXPECT_EQ(e.engine->detectorInput(), "in");
  EXPECT_EQ(e.engine->detectorOutput(), "out");
  EXPECT_EQ(e.engine->recognizerInput(), "in");
  EXPECT_EQ(e.engine->recognizerOutput(), "out");
  EXPECT_EQ(e.engine->vocabulary(), kVocabulary);
  EXPECT_EQ(e.engine->minimumConfidence(), 0.3f);
  EXPECT_EQ(e.engine->batchSize(), 16);
  EXPECT_EQ(e.engine->detectionScaleOverride(), std::nullopt);
  EXPECT_EQ(e.engine->model(), fakeModel());
}

TEST(OCREngineCreation, NetworkWithoutNamesIsNotUnderstood) {
  for (int which = 0; which < 4; ++which) {
    auto detector = std::make_unique<FakeSession>();
    auto recognizer = std::make_unique<FakeSession>();
    FakeSession& emptied = which < 2 ? *detector : *recognizer;
    (which % 2 == 0 ? emptied.inputs : emptied.outputs).clear();
    auto made = OCREngine::create(fakeModel(), OCRSessions{std::move(detector), std::move(recognizer)},
                                  kVocabulary);
    ASSERT_FALSE(made.has_value()) << which;
    EXPECT_EQ(made.error(), OCREngineFailure{OCREngineError::unexpectedOutput}) << which;
  }
}

// A detector answer of `shape` whose map (the last two dimensions) has text
// in the given rectangle of map pixels.
OCRTensor mapAnswer(std::vector<std::int64_t> shape, int left, int top, int width, int height) {
  const auto rows = shape[shape.size() - 2];
  const auto columns = shape[shape.size() - 1];
  OCRTensor tensor{shape, true, std::vector<float>(static_cast<std::size_t>(rows * columns), 0)};
  for (int y = top; y < top + height; ++y) {
    for (int x = left; x < left + width; ++x) tensor.values[y * columns + x] = 0.9f;
  }
  return tensor;
}

TEST(OCREngineDetect, SendsTheNormalisedPictureAndReadsBoxesBackInPicturePixels) {
  auto e = makeEngine();
  // 300 x 100 at 1 pixel per point: drawn twice as large into 608 x 224.
  for (auto shape : {std::vector<std::int64_t>{1, 1, 224, 608}, std::vector<std::int64_t>{224, 608}}) {
    e.detector->calls.clear();
    e.detector->answer = [shape](const FakeSession::Call&) -> Answer {
      return mapAnswer(shape, 100, 40, 60, 20);
    };
    auto boxes = e.engine->detect(OCRPicture::filled(300, 100, 255), 1);
    ASSERT_TRUE(boxes.has_value());
    ASSERT_EQ(e.detector->calls.size(), 1u);
    EXPECT_EQ(e.detector->calls[0].input, "in");
    EXPECT_EQ(e.detector->calls[0].output, "out");
    EXPECT_THAT(e.detector->calls[0].shape, ElementsAre(1, 3, 224, 608));
    // 60 x 20 pixels: d = 1.3 x 1200 / 160 = 9.75, so (90.25, 30.25, 79.5,
    // 39.5) in the map, halved and grown to whole pixels.
    EXPECT_THAT(*boxes, ElementsAre(OCRRect{45, 15, 40, 20})) << shape.size();
  }
}

TEST(OCREngineDetect, OverrideReplacesTheComputedScale) {
  auto e = makeEngine();
  e.engine->setDetectionScaleOverride(1.0);
  e.detector->answer = [](const FakeSession::Call& call) -> Answer {
    return mapAnswer({1, 1, call.shape[2], call.shape[3]}, 0, 0, 0, 0);
  };
  auto boxes = e.engine->detect(OCRPicture::filled(300, 100, 255), 1);
  ASSERT_TRUE(boxes.has_value());
  EXPECT_THAT(*boxes, IsEmpty());  // no text: no boxes and no error
  EXPECT_THAT(e.detector->calls[0].shape, ElementsAre(1, 3, 128, 320));
}

TEST(OCREngineDetect, OnlyThePartOfTheMapOverThePictureIsRead) {
  auto e = makeEngine();
  // Text only in the black margin right of the drawn 300 columns.
  e.detector->answer = [](const FakeSession::Call&) -> Answer {
    return mapAnswer({1, 1, 128, 320}, 300, 0, 20, 20);
  };
  auto boxes = e.engine->detect(OCRPicture::filled(300, 100, 255), 2);
  ASSERT_TRUE(boxes.has_value());
  EXPECT_THAT(*boxes, IsEmpty());
}

TEST(OCREngineDetect, AnswersItCannotUseFailAsUnexpectedOutput) {
  struct Case {
    const char* name;
    Answer answer;
  };
  const Case cases[] = {
      {"no output", std::optional<OCRTensor>{}},
      {"one dimension", OCRTensor{{128 * 320}, true, std::vector<float>(128 * 320)}},
      {"too few floats", OCRTensor{{1, 1, 128, 320}, true, std::vector<float>(128 * 320 - 1)}},
      {"not floats", OCRTensor{{1, 1, 128, 320}, false, {}}},
      {"negative dimension", OCRTensor{{-1, -320}, true, std::vector<float>(320)}},
  };
  for (const auto& c : cases) {
    auto e = makeEngine();
    e.detector->answer = [&c](const FakeSession::Call&) { return c.answer; };
    auto boxes = e.engine->detect(OCRPicture::filled(300, 100, 255), 2);
    ASSERT_FALSE(boxes.has_value()) << c.name;
    EXPECT_EQ(boxes.error(), OCREngineFailure{OCREngineError::unexpectedOutput}) << c.name;
  }
}

TEST(OCREngineDetect, RuntimeErrorsAndBadPicturesComeThrough) {
  auto e = makeEngine();
  const ort::Error refused{6, "Non-zero status code returned while running Conv node."};
  e.detector->answer = [&](const FakeSession::Call&) -> Answer { return std::unexpected(refused); };
  auto boxes = e.engine->detect(OCRPicture::filled(300, 100, 255), 2);
  ASSERT_FALSE(boxes.has_value());
  EXPECT_EQ(boxes.error(), OCREngineFailure{refused});

  auto empty = e.engine->detect(OCRPicture{}, 2);
  ASSERT_FALSE(empty.has_value());
  EXPECT_EQ(empty.error(), OCREngineFailure{OCREngineError::unreadablePicture});
  EXPECT_EQ(e.detector->calls.size(), 1u);  // the bad picture never reached the network
}

// A recogniser that reads crop a of every batch as the letter a % 4 + 1 at
// the first of two steps, with probability 0.9.
Answer letterPerCrop(const FakeSession::Call& call) {
  const auto n = call.shape[0];
  OCRTensor tensor{{n, 2, 6}, true, std::vector<float>(static_cast<std::size_t>(n) * 12, 0.02f)};
  for (std::int64_t a = 0; a < n; ++a) {
    tensor.values[a * 12 + (a % 4 + 1)] = 0.9f;
    tensor.values[a * 12 + 6] = 0.9f;  // second step: blank
  }
  return tensor;
}

TEST(OCREngineRecognize, BatchesOfAtMost16PerBucketWidth) {
  auto e = makeEngine();
  e.recognizer->answer = letterPerCrop;
  // 17 words of 40 x 20 on separate lines: crops of 50 x 24, scaled to 100, bucket 112.
  std::vector<OCRRect> boxes;
  for (int i = 0; i < 17; ++i) boxes.push_back({10, 10 + 30.0 * i, 40, 20});
  auto words = e.engine->recognize(boxes, OCRPicture::filled(100, 600, 255));
  ASSERT_TRUE(words.has_value());
  ASSERT_EQ(e.recognizer->calls.size(), 2u);
  EXPECT_THAT(e.recognizer->calls[0].shape, ElementsAre(16, 3, 48, 112));
  EXPECT_THAT(e.recognizer->calls[1].shape, ElementsAre(1, 3, 48, 112));
  ASSERT_EQ(words->size(), 17u);
  for (std::size_t i = 0; i < 17; ++i) {
    EXPECT_EQ((*words)[i].box, boxes[i]);
    EXPECT_EQ((*words)[i].text, kVocabulary[i % 16 % 4 + 1]) << i;
    EXPECT_FLOAT_EQ((*words)[i].confidence, 0.9f);
  }
}

TEST(OCREngineRecognize, EachBucketWidthRunsOnItsOwnAndWordsKeepTheirOrder) {
  auto e = makeEngine();
  e.recognizer->answer = letterPerCrop;
  const std::vector<OCRRect> boxes{{10, 10, 200, 20}, {10, 100, 40, 20}, {400, 200, 10, 10}};
  auto words = e.engine->recognize(boxes, OCRPicture::filled(300, 300, 255));
  ASSERT_TRUE(words.has_value());
  ASSERT_EQ(e.recognizer->calls.size(), 2u);
  // Groups run in order of width here; each word is the first of its batch.
  EXPECT_THAT(e.recognizer->calls[0].shape, ElementsAre(1, 3, 48, 112));
  EXPECT_THAT(e.recognizer->calls[1].shape, ElementsAre(1, 3, 48, 432));
  EXPECT_THAT(*words, ElementsAre(OCRWord{boxes[0], "a", 0.9f}, OCRWord{boxes[1], "a", 0.9f},
                                  OCRWord{boxes[2], "", 0}));  // outside the picture
}

TEST(OCREngineRecognize, SeveralRunsAtOnceReadWhatOneAfterAnotherReads) {
  // Five bucket widths (112, 144, 224, 304, 384), 112 with 17 crops: six
  // runs.
  std::vector<OCRRect> boxes;
  for (int i = 0; i < 17; ++i) boxes.push_back({10, 10 + 30.0 * i, 40, 20});
  for (int i = 0; i < 4; ++i) boxes.push_back({100, 10 + 30.0 * i, 60.0 + 40 * i, 20});
  const auto picture = OCRPicture::filled(400, 600, 255);
  // Crop a of a batch of width L reads as letter (a + L / 16) % 4 + 1, so
  // that a word read by another run or at another place would show.
  const auto answer = [](const FakeSession::Call& call) -> Answer {
    const auto n = call.shape[0];
    OCRTensor tensor{{n, 2, 6}, true, std::vector<float>(static_cast<std::size_t>(n) * 12, 0.02f)};
    for (std::int64_t a = 0; a < n; ++a) {
      tensor.values[a * 12 + ((a + call.shape[3] / 16) % 4 + 1)] = 0.9f;
      tensor.values[a * 12 + 6] = 0.9f;
    }
    return tensor;
  };
  auto alone = makeEngine();
  alone.recognizer->answer = answer;
  const auto expected = alone.engine->recognize(boxes, picture);
  ASSERT_TRUE(expected.has_value());
  ASSERT_EQ(alone.recognizer->calls.size(), 6u);

  for (const int threads : {2, 4, 8}) {
    auto e = makeEngine();
    e.engine->setWorkThreads(threads);
    EXPECT_EQ(e.engine->workThreads(), threads);
    e.recognizer->answer = answer;
    const auto words = e.engine->recognize(boxes, picture);
    ASSERT_TRUE(words.has_value()) << threads;
    EXPECT_EQ(*words, *expected) << threads;
    EXPECT_EQ(e.recognizer->calls.size(), 6u) << threads;
  }
}

TEST(OCREngineRecognize, OfSeveralFailedRunsAtOnceTheFirstInOrderGivesTheError) {
  // Buckets 112, 432 and 624: the two wider ones fail, each its own way;
  // several at once, the widest runs first.
  const std::vector<OCRRect> boxes{{10, 10, 200, 20}, {10, 100, 40, 20}, {10, 200, 300, 20}};
  for (int round = 0; round < 20; ++round) {
    auto e = makeEngine();
    e.engine->setWorkThreads(round == 0 ? 1 : 4);
    e.recognizer->answer = [](const FakeSession::Call& call) -> Answer {
      if (call.shape[3] == 432) return std::unexpected(ort::Error{6, "first"});
      if (call.shape[3] == 624) return std::unexpected(ort::Error{6, "second"});
      return letterPerCrop(call);
    };
    const auto words = e.engine->recognize(boxes, OCRPicture::filled(400, 300, 255));
    ASSERT_FALSE(words.has_value());
    EXPECT_EQ(words.error(), OCREngineFailure{(ort::Error{6, "first"})});
    // One after another, nothing runs after the failed batch.
    if (round == 0) {
      EXPECT_EQ(e.recognizer->calls.size(), 2u);
    }
  }
}

TEST(OCREngineRecognize, NoBoxesNoRun) {
  auto e = makeEngine();
  auto words = e.engine->recognize({}, OCRPicture{});
  ASSERT_TRUE(words.has_value());
  EXPECT_THAT(*words, IsEmpty());
  EXPECT_THAT(e.recognizer->calls, IsEmpty());
}

TEST(OCREngineRecognize, LightTextOnDarkIsInvertedButTheMarginStaysWhite) {
  auto e = makeEngine();
  e.recognizer->answer = letterPerCrop;
  auto picture = OCRPicture::filled(200, 100, 0);  // black
  for (int y = 40; y < 60; ++y) {
    for (int x = 60; x < 100; ++x) {
      std::uint8_t* p = picture.pixel(x, y);
      p[0] = p[1] = p[2] = 255;
    }
  }
  auto words = e.engine->recognize(std::vector<OCRRect>{{50, 40, 60, 20}}, picture);
  ASSERT_TRUE(words.has_value());
  ASSERT_EQ(e.recognizer->calls.size(), 1u);
  // Crop 70 x 24 scaled to 140 wide in a bucket of 144.
  const auto& call = e.recognizer->calls[0];
  ASSERT_THAT(call.shape, ElementsAre(1, 3, 48, 144));
  const auto at = [&](int plane, int x, int y) { return call.data[plane * 48 * 144 + y * 144 + x]; };
  for (int plane = 0; plane < 3; ++plane) {
    EXPECT_FLOAT_EQ(at(plane, 0, 0), 1.0f);      // dark ground read as white
    EXPECT_FLOAT_EQ(at(plane, 70, 24), -1.0f);   // light text read as black
    EXPECT_FLOAT_EQ(at(plane, 142, 24), 1.0f);   // margin beyond the drawn 140
  }
}

TEST(OCREngineRecognize, AnswersItCannotUseFailTheWholeCall) {
  struct Case {
    const char* name;
    std::function<Answer(const FakeSession::Call&)> answer;
  };
  const Case cases[] = {
      {"no output", [](const auto&) -> Answer { return std::optional<OCRTensor>{}; }},
      {"first dimension not the batch",
       [](const auto&) -> Answer { return OCRTensor{{2, 2, 6}, true, std::vector<float>(24)}; }},
      {"two dimensions",
       [](const auto&) -> Answer { return OCRTensor{{1, 12}, true, std::vector<float>(12)}; }},
      {"too few floats",
       [](const auto&) -> Answer { return OCRTensor{{1, 2, 6}, true, std::vector<float>(11)}; }},
      {"not floats", [](const auto&) -> Answer { return OCRTensor{{1, 2, 6}, false, {}}; }},
      {"runtime error",
       [](const auto&) -> Answer { return std::unexpected(ort::Error{6, "run failed"}); }},
  };
  for (const auto& c : cases) {
    auto e = makeEngine();
    e.recognizer->answer = c.answer;
    auto words = e.engine->recognize(std::vector<OCRRect>{{10, 10, 40, 20}},
                                     OCRPicture::filled(100, 100, 255));
    ASSERT_FALSE(words.has_value()) << c.name;
    if (std::string(c.name) == "runtime error") {
      EXPECT_EQ(words.error(), OCREngineFailure{(ort::Error{6, "run failed"})});
    } else {
      EXPECT_EQ(words.error(), OCREngineFailure{OCREngineError::unexpectedOutput}) << c.name;
    }
  }
}

TEST(OCREngineRecognize, NoStepsOrNoClassesLeaveWordsEmpty) {
  for (auto shape : {std::vector<std::int64_t>{1, 0, 6}, std::vector<std::int64_t>{1, 5, 0}}) {
    auto e = makeEngine();
    e.recognizer->answer = [shape](const auto&) -> Answer { return OCRTensor{shape, true, {}}; };
    auto words = e.engine->recognize(std::vector<OCRRect>{{10, 10, 40, 20}},
                                     OCRPicture::filled(100, 100, 255));
    ASSERT_TRUE(words.has_value());
    EXPECT_THAT(*words, ElementsAre(OCRWord{{10, 10, 40, 20}, "", 0}));
  }
}

}  // namespace
}  // namespace ocr
