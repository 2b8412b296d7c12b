// The whole engine with real inference on the toy reading model.

#include "ocr/OCREngine.h"
#include "ocr/ort/OrtRuntime.h"
#include "ocr/tests/StoreTestFolder.h"
#include "ocr/tests/ToyReadingModel.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>

namespace ocr {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

class OCREngineToyModelTest : public ::testing::Test {
 protected:
  void SetUp() override { ort::setLibraryPath(HOVRA_ORT_LIBRARY); }

  static std::unique_ptr<OCREngine> engineFor(const OCRModel& model) {
    auto engine = OCREngine::create(model, OCRModelStore(toy::kFolder));
    EXPECT_TRUE(engine.has_value()) << description(engine.error());
    return engine ? std::move(*engine) : nullptr;
  }
};

// Words laid out on two lines, sized for a picture of 2 pixels per point.
struct Scene {
  OCRPicture picture;
  std::vector<OCRRect> drawn;
  std::vector<std::string> texts;
};

Scene twoLines(double size = 1) {
  using namespace toy;
  const Glyphs glyphs = Glyphs{}.scaled(size);
  const auto at = [size](int v) { return static_cast<int>(v * size); };
  Scene scene{white(at(520), at(150)), {}, {}};
  const std::pair<Word, std::pair<int, int>> words[] = {
      {Word{{kShin, kLamed, kVav, kFinalMem}}, {20, 20}},
      {Word{{kLamed, kVav, kShin}}, {260, 20}},
      {Word{{kVav, kVav}}, {20, 90}},
      {Word{{kShin, kFinalMem}}, {200, 90}},
      {Word{{kFinalMem}}, {420, 90}},
  };
  for (const auto& [word, where] : words) {
    scene.drawn.push_back(draw(scene.picture, word, at(where.first), at(where.second), glyphs));
    scene.texts.push_back(word.text());
  }
  return scene;
}

// The detected box that holds `drawn`, checked to stay close around it.
std::optional<OCRRect> boxAround(const std::vector<OCRRect>& boxes, const OCRRect& drawn,
                                 double slack) {
  for (const auto& box : boxes) {
    if (box.minX() <= drawn.minX() && box.minY() <= drawn.minY() && box.maxX() >= drawn.maxX() &&
        box.maxY() >= drawn.maxY()) {
      EXPECT_LE(drawn.minX() - box.minX(), slack);
      EXPECT_LE(drawn.minY() - box.minY(), slack);
      EXPECT_LE(box.maxX() - drawn.maxX(), slack);
      EXPECT_LE(box.maxY() - drawn.maxY(), slack);
      return box;
    }
  }
  return std::nullopt;
}

TEST_F(OCREngineToyModelTest, OpensBothSessionsAndTheVocabularyFromTheStore) {
  auto engine = engineFor(toy::model());
  ASSERT_NE(engine, nullptr);
  EXPECT_EQ(engine->detectorInput(), "image");
  EXPECT_EQ(engine->detectorOutput(), "probability");
  EXPECT_EQ(engine->recognizerInput(), "crops");
  EXPECT_EQ(engine->recognizerOutput(), "scores");
  EXPECT_THAT(engine->vocabulary(), ElementsAre("", toy::kShin.text, toy::kLamed.text,
                                                toy::kVav.text, toy::kFinalMem.text, " "));
  EXPECT_EQ(engine->model().id, "toy");
}

TEST_F(OCREngineToyModelTest, ModelWithAMissingOrShortFileIsNotInstalled) {
  testing::StoreTestFolder folder;
  const auto model = toy::model();
  for (const auto& file : {model.detector, model.recognizer}) {
    std::filesystem::copy_file(toy::kFolder / file.path, folder.path() / file.path);
  }
  OCRModelStore store(folder.path());
  auto missing = OCREngine::create(model, store);
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error(), OCREngineFailure{OCREngineError::modelNotInstalled});

  testing::StoreTestFolder::writeSized(folder.path() / model.charset.path, model.charset.bytes - 1);
  auto shortFile = OCREngine::create(model, store);
  ASSERT_FALSE(shortFile.has_value());
  EXPECT_EQ(shortFile.error(), OCREngineFailure{OCREngineError::modelNotInstalled});

  std::filesystem::copy_file(toy::kFolder / model.charset.path, folder.path() / model.charset.path,
                             std::filesystem::copy_options::overwrite_existing);
  EXPECT_TRUE(OCREngine::create(model, store).has_value());
}

TEST_F(OCREngineToyModelTest, FileErrorsComeBackAsTheyCame) {
  const auto model = toy::model();
  OCREngineFiles files{toy::kFolder / model.detector.path, toy::kFolder / "missing.onnx",
                       toy::kFolder / model.charset.path};
  auto noModel = OCREngine::create(model, files);
  ASSERT_FALSE(noModel.has_value());
  const auto* runtimeError = std::get_if<ort::Error>(&noModel.error());
  ASSERT_NE(runtimeError, nullptr);
  EXPECT_EQ(runtimeError->code, ort::c::kNoSuchFile);
  EXPECT_THAT(runtimeError->message, HasSubstr("missing.onnx"));

  testing::StoreTestFolder folder;
  files.recognizer = toy::kFolder / model.recognizer.path;
  files.charset = folder.path() / "charset.txt";
  auto noCharset = OCREngine::create(model, files);
  ASSERT_FALSE(noCharset.has_value());
  ASSERT_TRUE(std::holds_alternative<OCRFileError>(noCharset.error()));
  EXPECT_THAT(description(noCharset.error()), HasSubstr("charset.txt"));

  // A folder, a FIFO or a link to a device read as an error at once, not as
  // an exception out of the engine, a wait or an endless read.
  const std::filesystem::path fifo = folder.path() / "pipe";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::filesystem::path zeros = folder.path() / "zeros";
  std::filesystem::create_symlink("/dev/zero", zeros);
  const std::pair<std::filesystem::path, std::string> notFiles[] = {
      {folder.path(), "a folder"}, {fifo, "a FIFO"}, {zeros, "a symbolic link to a device"}};
  for (const auto& [path, what] : notFiles) {
    SCOPED_TRACE(what);
    const std::string says = path.string() + " is not a regular file (it is " + what + ").";
    files.charset = path;
    auto charset = OCREngine::create(model, files);
    ASSERT_FALSE(charset.has_value());
    EXPECT_EQ(charset.error(), OCREngineFailure{(OCRFileError{path.string(), says})});
    files.charset = toy::kFolder / model.charset.path;
    files.recognizer = path;
    auto recognizer = OCREngine::create(model, files);
    ASSERT_FALSE(recognizer.has_value());
    EXPECT_EQ(recognizer.error(), OCREngineFailure{(OCRFileError{path.string(), says})});
    files.recognizer = toy::kFolder / model.recognizer.path;
  }

  files.charset = folder.path() / "charset.txt";
  testing::StoreTestFolder::writeText(files.charset, "a\n\xFF\xFE\n");
  auto notText = OCREngine::create(model, files);
  ASSERT_FALSE(notText.has_value());
  EXPECT_EQ(notText.error(),
            OCREngineFailure{(OCRFileError{files.charset.string(),
                                           "The file " + files.charset.string() +
                                               " isn't UTF-8 text."})});
}

TEST_F(OCREngineToyModelTest, BoxesComeBackInPicturePixelsAtEveryScale) {
  auto engine = engineFor(toy::model());
  ASSERT_NE(engine, nullptr);
  struct Case {
    const char* name;
    double size;         // of the scene
    double callerScale;  // picture pixels per point
  };
  const Case cases[] = {
      {"read at its own size", 1, 2},
      {"read at twice its size", 1, 1},
      {"large picture read smaller", 4, 2},  // 2080 x 600, drawn 1280 wide
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto scene = twoLines(c.size);
    auto boxes = engine->detect(scene.picture, c.callerScale);
    ASSERT_TRUE(boxes.has_value()) << description(boxes.error());
    EXPECT_EQ(boxes->size(), scene.drawn.size());
    for (const auto& drawn : scene.drawn) {
      EXPECT_TRUE(boxAround(*boxes, drawn, 14 * c.size).has_value())
          << drawn.x << "," << drawn.y;
    }
  }
}

TEST_F(OCREngineToyModelTest, MapShapedHeightByWidthReadsTheSame) {
  auto fourDimensions = engineFor(toy::model());
  auto twoDimensions = engineFor(toy::model("toy_detector_hw.onnx"));
  ASSERT_TRUE(fourDimensions && twoDimensions);
  const auto scene = twoLines();
  auto expected = fourDimensions->detect(scene.picture, 2);
  auto got = twoDimensions->detect(scene.picture, 2);
  ASSERT_TRUE(expected.has_value() && got.has_value());
  EXPECT_EQ(*got, *expected);
}

TEST_F(OCREngineToyModelTest, ReadsTheToyWordsAsHebrew) {
  for (const char* recognizer : {"toy_recognizer.onnx", "toy_recognizer_logits.onnx"}) {
    SCOPED_TRACE(recognizer);
    auto engine = engineFor(toy::model("toy_detector.onnx", recognizer));
    ASSERT_NE(engine, nullptr);
    for (double callerScale : {2.0, 1.0}) {
      const auto scene = twoLines();
      auto boxes = engine->detect(scene.picture, callerScale);
      ASSERT_TRUE(boxes.has_value());
      auto words = engine->recognize(*boxes, scene.picture);
      ASSERT_TRUE(words.has_value()) << description(words.error());
      ASSERT_EQ(words->size(), boxes->size());
      for (std::size_t i = 0; i < scene.drawn.size(); ++i) {
        const auto box = boxAround(*boxes, scene.drawn[i], 14);
        ASSERT_TRUE(box.has_value());
        const auto word = std::find_if(words->begin(), words->end(),
                                       [&](const OCRWord& w) { return w.box == *box; });
        ASSERT_NE(word, words->end());
        EXPECT_EQ(word->text, scene.texts[i]);
        EXPECT_GT(word->confidence, 0.9f);
      }
    }
  }
}

TEST_F(OCREngineToyModelTest, AnswersOfAnotherFormAreNotUnderstood) {
  const auto scene = twoLines();
  auto doubles = engineFor(toy::model("toy_detector_double.onnx"));
  ASSERT_NE(doubles, nullptr);
  auto boxes = doubles->detect(scene.picture, 2);
  ASSERT_FALSE(boxes.has_value());
  EXPECT_EQ(boxes.error(), OCREngineFailure{OCREngineError::unexpectedOutput});

  auto wrongBatch = engineFor(toy::model("toy_detector.onnx", "toy_recognizer_wrong_batch.onnx"));
  ASSERT_NE(wrongBatch, nullptr);
  auto words = wrongBatch->recognize(scene.drawn, scene.picture);
  ASSERT_FALSE(words.has_value());
  EXPECT_EQ(words.error(), OCREngineFailure{OCREngineError::unexpectedOutput});
}

TEST(OCREngineFreshProcessTest, FailedEnvironmentIsTheErrorOfEveryLaterCreation) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        ort::setLibraryPath("/nonexistent/libonnxruntime.so.1");
        const OCRModelStore store(toy::kFolder);
        auto first = OCREngine::create(toy::model(), store);
        ort::setLibraryPath(HOVRA_ORT_LIBRARY);
        auto second = OCREngine::create(toy::model(), store);
        if (first.has_value() || second.has_value()) std::_Exit(10);
        if (!std::holds_alternative<ort::Error>(first.error())) std::_Exit(11);
        if (first.error() != second.error()) std::_Exit(12);
        std::fputs(description(first.error()).c_str(), stderr);
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(0), "Couldn't load ONNX Runtime");
}

}  // namespace
}  // namespace ocr
