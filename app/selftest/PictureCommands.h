#pragma once

// The commands that put picture reading to work from the command line:
// --read-picture (a picture file), --download-model (a catalog model into a
// store), --probe-picture (the screen around a point) and
// --probe-picture-window (seven points of another application's window).

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "ocr/OCRModelCatalog.h"
#include "ocr/OCRModelStore.h"
#include "ocr/OCRRect.h"
#include "platform/Accessibility.h"
#include "platform/Geometry.h"
#include "platform/Process.h"
#include "platform/Time.h"

class AppParts;

namespace SelfTest {

class Run;

// --- Choosing the store and the model ---

// The store "--models-dir" names (made absolute; nothing is created), else
// `applicationStore`.
ocr::OCRModelStore modelStore(std::span<const std::string> arguments,
                              const ocr::OCRModelStore& applicationStore);

// The model "--model" names, else the one `preferredID` names, when its files
// are in the store; otherwise the first installed model in catalog order;
// none when nothing is installed.
std::optional<ocr::OCRModel> pickModel(const ocr::OCRModelStore& store,
                                       std::span<const std::string> arguments,
                                       std::string_view preferredID);

// --- How the reports write numbers and places ---

// Whether a coordinate can be printed as a whole number: finite, and its
// whole part inside the range of a 64-bit integer.
bool isPrintableCoordinate(double value);
// "point refused: X,Y (...)" with the coordinates as the user gave them.
std::string pointRefusal(std::string_view x, std::string_view y);
// "10,20" for 10.7 and 20.2: each fraction dropped. Both printable.
std::string pointText(double x, double y);
// The rectangle grown outwards to whole pixels, as "(12.0, 40.0, 300.0, 28.0)".
std::string integralRectText(const ocr::OCRRect& rect);
// Milliseconds with the fraction dropped: "12".
std::string wholeMilliseconds(platform::Duration duration);
// `value` with `decimals` digits after the point, in the C locale's form.
std::string fixedText(double value, int decimals);

// --- The window probe's geometry ---

// A window of the on-screen list that belongs to `process` at the ordinary
// level: its bounds (top-left points); none for any other window or one
// whose bounds the list left out.
std::optional<platform::Rect> windowBounds(const platform::OnScreenWindow& entry,
                                           platform::ProcessID process);

// Where the window probe reads, as fractions of the window's width and
// height from its top-left corner, in probe order.
struct ProbeFraction {
  double across;
  double down;
};
inline constexpr std::array<ProbeFraction, 7> kProbeFractions{{
    {0.5, 0.25}, {0.5, 0.4}, {0.5, 0.55}, {0.5, 0.7}, {0.5, 0.85}, {0.25, 0.5}, {0.75, 0.5}}};

// The probe points of a window (top-left bounds) in global points with the
// origin at the bottom left of a main display `mainHeight` points high.
std::array<platform::Point, 7> probePoints(const platform::Rect& window, double mainHeight);

// --- The commands; each finishes the run when its last line is out ---

// `values`: every argument after "--read-picture".
void readPicture(Run& run, AppParts& app, std::span<const std::string> values);
void downloadModel(Run& run, AppParts& app, const std::string& id);
// `xText` and `yText` are the coordinates as given, `x` and `y` as read.
void probePicture(Run& run, AppParts& app, bool show, std::string_view xText, std::string_view yText, double x,
                  double y);
void probePictureWindow(Run& run, AppParts& app, const std::string& identifier, bool show);

}  // namespace SelfTest
