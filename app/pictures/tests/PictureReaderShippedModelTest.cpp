// The picture reader with the shipped "Accurate" model on simulated screens
// showing real captures of Hebrew text: words cut by the capture's edge are
// never read as shorter words, small interface text is still read on light
// and dark grounds, and places without text give nothing.

#include <gtest/gtest.h>
#include <gmock/gmock.h>

#include <QImage>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "app/pictures/PictureReader.h"
#include "app/pictures/tests/PictureTestSupport.h"
#include "ocr/OCRModelCatalog.h"
#include "ocr/ort/OrtRuntime.h"
#include "platform/sim/ManualExecutor.h"
#include "platform/sim/SimScreenCapture.h"
#include "platform/sim/SimScreens.h"
#include "platform/sim/VirtualTime.h"

using namespace std::chrono_literals;
using platform::Point;
using platform::Rect;
using Hit = AccessibilityReader::Hit;

namespace {

const std::filesystem::path kScreens = HOVRA_SCREENS_DIR;
const std::filesystem::path kModels = HOVRA_SHIPPED_MODELS;
constexpr platform::ProcessID kSelf = 4321;

// The lines every capture shows, as typed.
std::vector<std::string> capturedLines() {
  std::vector<std::string> lines;
  std::ifstream in(kScreens / "lines.txt");
  for (std::string line; std::getline(in, line);) {
    if (line.empty() || line.front() == '#') continue;
    lines.push_back(line.substr(line.find('\t') + 1));
  }
  return lines;
}

std::vector<std::string> wordsOf(const std::string& text) {
  std::vector<std::string> words;
  std::istringstream in(text);
  for (std::string word; in >> word;) words.push_back(word);
  return words;
}

platform::Bitmap bitmapOf(const QImage& image) {
  const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
  platform::Bitmap bitmap(argb.width(), argb.height());
  for (int y = 0; y < argb.height(); ++y) {
    const auto* row = reinterpret_cast<const QRgb*>(argb.constScanLine(y));
    for (int x = 0; x < argb.width(); ++x) bitmap.setPixel(x, y, row[x] | 0xff000000u);
  }
  return bitmap;
}

QImage fixture(const char* name) {
  const QImage image(QString::fromStdString((kScreens / name).string()));
  EXPECT_FALSE(image.isNull()) << name;
  return image;
}

class PictureReaderShippedModel : public ::testing::Test {
 protected:
  void SetUp() override {
    pictures_test::ensureApp();
    ort::setLibraryPath(HOVRA_ORT_LIBRARY);
  }

  // One screen of scale 1 showing `image` at the origin.
  void show(const QImage& image) {
    const Rect frame{0, 0, double(image.width()), double(image.height())};
    screens.setScreens({{1, frame, frame, 1.0}});
    sim.addDisplay(1, bitmapOf(image), 1.0);
    height = image.height();
  }

  // Reads at (x, y) of the shown picture, y from its top.
  std::optional<Hit> readAt(double x, double y) {
    std::optional<std::optional<Hit>> answer;
    reader->read(Point{x, height - y}, accurate, store,
                 [&](std::optional<Hit> hit) { answer = std::move(hit); });
    EXPECT_TRUE(main.runUntil([&] { return answer.has_value(); }, 120s)) << "no answer";
    return answer.value_or(std::nullopt);
  }

  const ocr::OCRModel accurate = ocr::OCRModelCatalog::accurate();
  // The engine is made from the repository's files; the store is not asked.
  const ocr::OCRModelStore store{kModels};
  platform::sim::SimScreens screens;
  platform::sim::SimScreenCapture sim;
  const ScreenCapture::System system{sim, screens, sim, kSelf};
  platform::sim::ManualExecutor main;
  platform::sim::VirtualClock clock;
  platform::sim::VirtualScheduler scheduler{clock};
  double height = 0;
  std::unique_ptr<PictureReader> reader = std::make_unique<PictureReader>(
      system, main, scheduler,
      [](const ocr::OCRModel& model, const ocr::OCRModelStore&) -> PictureReader::EngineResult {
        return ocr::OCREngine::create(model, ocr::OCREngineFiles{kModels / model.detector.path,
                                                                 kModels / model.recognizer.path,
                                                                 kModels / model.charset.path});
      });
};

TEST_F(PictureReaderShippedModel, AWordCutByTheCapturesEdgeIsLeftOutNeverReadShort) {
  // Large text, 52 pixels a line: with the pointer on the fourth to sixth
  // line, the capture's top edge (220 points up) runs through the lines
  // above, slicing their words at every height, and the block reaches up to
  // them. The capture's right edge is the screen's; its left edge cuts the
  // Latin line further down.
  show(fixture("chromium-noto-28px-dark.png"));
  std::set<std::string> wholeWords;
  for (const std::string& line : capturedLines())
    for (const std::string& word : wordsOf(line)) wholeWords.insert(word);

  int read = 0;
  for (int y = 190; y <= 320; y += 10) {
    const std::optional<Hit> hit = readAt(850, y);
    if (!hit) continue;
    ++read;
    for (const std::string& word : wordsOf(hit->text)) {
      EXPECT_TRUE(wholeWords.contains(word))
          << "\"" << word << "\" in \"" << hit->text << "\", the capture's top edge at y " << y - 220;
    }
    // The ring around the block stays inside the capture, clear of the cut words.
    ASSERT_TRUE(hit->frame.has_value());
    EXPECT_GE(height - hit->frame->maxY(), y - 220) << hit->text;
  }
  EXPECT_GE(read, 10) << "most points on the lines read them";
}

TEST_F(PictureReaderShippedModel, SmallInterfaceTextIsReadOnLightAndDarkGroundsAndBlankPlacesGiveNothing) {
  const std::vector<std::string> lines = capturedLines();
  ASSERT_FALSE(lines.empty());
  const std::string firstWord = wordsOf(lines[0]).front();
  struct Case {
    const char* picture;
    int firstLine;  // the middle of the first line of text, from the top
  };
  // 11 to 15 pixel text as the editors draw it, light on dark and dark on light.
  const Case cases[] = {
      {"featherpad-dejavu-8pt-dark.png", 65},
      {"mousepad-noto-9pt-light.png", 64},
      {"featherpad-noto-10pt-light.png", 67},
      {"mousepad-noto-11pt-dark.png", 67},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.picture);
    show(fixture(c.picture));
    const std::optional<Hit> hit = readAt(1040, c.firstLine);
    ASSERT_TRUE(hit.has_value()) << "nothing read on the first line";
    EXPECT_THAT(hit->text, testing::StartsWith(firstWord)) << hit->text;

    // The empty text area below the lines, left and in the middle.
    EXPECT_EQ(readAt(400, 650), std::nullopt);
    EXPECT_EQ(readAt(550, 500), std::nullopt);
  }
}

}  // namespace
