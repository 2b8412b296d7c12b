// Reads pictures with the project's own reading engine and a given set of
// model files, so that a freshly exported recogniser is judged by exactly the
// crops, scaling, inversion and decoding the application uses.
//
//   read --ort LIB --det DET --rec REC --charset TXT [--threshold T --unclip U] [--crops] LIST
//
// LIST has one picture per line: "PATH" reads the whole picture (detector,
// then recogniser, lines in reading order joined by " | "); "PATH X Y W H"
// only recognises that one word box (the engine's crop margins around it).
// Pictures are binary PPM (P6). Prints one line per picture: the text read,
// a tab, and the milliseconds the engine took. With --crops, whole pictures
// are only run through the detector and the line gives, instead of the
// text, the rectangles the engine would cut for the recogniser, "x y w h"
// each, separated by ";".

#include "ocr/OCREngine.h"
#include "ocr/ort/OrtRuntime.h"

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::optional<ocr::OCRPicture> readPpm(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::string magic;
  int width = 0, height = 0, maxValue = 0;
  in >> magic >> width >> height >> maxValue;
  in.get();
  if (!in || magic != "P6" || maxValue != 255 || width <= 0 || height <= 0) return std::nullopt;
  std::vector<unsigned char> rgb(static_cast<std::size_t>(width) * height * 3);
  in.read(reinterpret_cast<char*>(rgb.data()), static_cast<std::streamsize>(rgb.size()));
  if (!in) return std::nullopt;
  ocr::OCRPicture picture = ocr::OCRPicture::filled(width, height, 255);
  for (std::size_t i = 0; i < static_cast<std::size_t>(width) * height; ++i) {
    picture.pixels[4 * i] = rgb[3 * i];
    picture.pixels[4 * i + 1] = rgb[3 * i + 1];
    picture.pixels[4 * i + 2] = rgb[3 * i + 2];
  }
  return picture;
}

}  // namespace

int main(int argc, char** argv) {
  std::string ort, det, rec, charset, list;
  float threshold = -1, unclip = -1;
  bool crops = false;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    const auto next = [&] { return i + 1 < argc ? std::string(argv[++i]) : std::string(); };
    if (a == "--ort") ort = next();
    else if (a == "--det") det = next();
    else if (a == "--rec") rec = next();
    else if (a == "--charset") charset = next();
    else if (a == "--threshold") threshold = std::stof(next());
    else if (a == "--unclip") unclip = std::stof(next());
    else if (a == "--crops") crops = true;
    else list = a;
  }
  ort::setLibraryPath(ort);
  ocr::OCRModel model = ocr::OCRModelCatalog::accurate();
  if (threshold > 0) model.detectorThreshold = threshold;
  if (unclip > 0) model.detectorUnclipRatio = unclip;
  auto engine = ocr::OCREngine::create(model, ocr::OCREngineFiles{det, rec, charset});
  if (!engine) {
    std::cerr << "engine: " << ocr::description(engine.error()) << "\n";
    return 1;
  }
  std::ifstream in(list);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string path;
    fields >> path;
    double x, y, w, h;
    const bool box = static_cast<bool>(fields >> x >> y >> w >> h);
    auto picture = readPpm(path);
    if (!picture) {
      std::cout << "?unreadable\t0\n";
      continue;
    }
    const auto start = std::chrono::steady_clock::now();
    std::string text;
    if (box) {
      const ocr::OCRRect rect{x, y, w, h};
      auto words = (*engine)->recognize(std::span(&rect, 1), *picture);
      if (words && !words->empty()) text = (*words)[0].text;
      else if (!words) text = "?" + ocr::description(words.error());
    } else if (crops) {
      auto boxes = (*engine)->detect(*picture, 1.0);
      if (!boxes) {
        text = "?" + ocr::description(boxes.error());
      } else {
        const ocr::OCRRect bounds{0, 0, static_cast<double>(picture->width),
                                  static_cast<double>(picture->height)};
        const auto rects = ocr::OCREngine::cropRects(*boxes, 0.25, 0.1, bounds);
        for (std::size_t k = 0; k < rects.size(); ++k) {
          const auto& r = rects[k];
          char rect[96];
          std::snprintf(rect, sizeof rect, "%s%.1f %.1f %.1f %.1f", k ? ";" : "", r.x, r.y,
                        r.width, r.height);
          text += rect;
        }
      }
    } else {
      auto lines = (*engine)->readAll(*picture, 1.0);
      if (!lines) {
        text = "?" + ocr::description(lines.error());
      } else {
        for (std::size_t k = 0; k < lines->size(); ++k) text += (k ? " | " : "") + (*lines)[k];
      }
    }
    const double ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    std::cout << text << "\t" << ms << "\n" << std::flush;
  }
  return 0;
}
