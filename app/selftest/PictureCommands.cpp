/*
 * Answers the picture commands of the command line and writes each outcome to the run's report. A
 * command checks its input first and ends early with a sentence when something is missing. Reading
 * a picture file and downloading a model then run as jobs on one shared worker, whose results come
 * back on the main thread. The screen probes are instead chains of callbacks: trust, accessibility
 * text, screen picture, optional translation. Each link hands on a `done` that must be called on
 * every way out, since it starts the next point or finishes the run. The callbacks hold `run` and
 * `app` by reference, so both must outlive the waiting work.
 */
#include "app/selftest/PictureCommands.h"

#include <QBuffer>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QImageReader>

#include <charconv>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <functional>
#include <memory>
#include <utility>
#include <variant>
#include <vector>

#include "app/lookup/AccessibilityReader.h"
#include "app/AppParts.h"
#include "app/ApplicationTranslationService.h"
#include "app/lookup/DesktopAccessibility.h"
#include "app/Preferences.h"
#include "app/pictures/PictureModelLibrary.h"
#include "app/pictures/PictureReader.h"
#include "app/pictures/ScreenCapture.h"
#include "app/selftest/Limits.h"
#include "app/selftest/Options.h"
#include "app/selftest/SelfTest.h"
#include "core/HebrewText.h"
#include "core/HebrewTranslator.h"
#include "ocr/OCREngine.h"
#include "platform/Clock.h"
#include "platform/RegularFile.h"
#include "platform/SerialWorker.h"
#include "platform/linux/dbus/DBusAccessibilityTrust.h"
#include "unicode/Characters.h"

namespace SelfTest {
namespace {

using Clock = std::chrono::steady_clock;

// The scale the reading commands read picture files at: two pixels a point,
// as on a sharp screen.
constexpr double kFileScale = 2;
// The largest picture file --read-picture takes.
constexpr std::uint64_t kPictureFileByteLimit = 64 * platform::kMiB;

// Where the commands load models, read and download: never the main thread.
platform::SerialWorker& commandWorker() {
  // Kept to the end of the process: the process ends without unwinding.
  static platform::SerialWorker* const worker = new platform::SerialWorker("selftest-pictures");
  return *worker;
}

// The cast drops the fraction towards zero: 10.7 gives 10 and -10.7 gives -10. A double outside
// the 64-bit range has no defined result here, which is why coordinates typed by the user pass
// `isPrintableCoordinate` first.
std::int64_t wholeNumber(double value) { return static_cast<std::int64_t>(value); }

std::string wholeText(double value) { return std::to_string(wholeNumber(value)); }

ocr::OCRModelStore commandStore(const Run& run, AppParts& app) {
  return modelStore(run.arguments, app.pictureModels->store());
}

// `--model` takes precedence over the preference for this run only; the preference itself is read
// and not changed.
std::optional<ocr::OCRModel> commandModel(const Run& run, AppParts& app, const ocr::OCRModelStore& store) {
  return pickModel(store, run.arguments, app.preferences.pictureModelID());
}

// The capture, the window list and the screens all need an X server; Qt
// drawing offscreen means there is none.
bool hasXServer() { return QGuiApplication::platformName() == QLatin1String("xcb"); }

// --- --read-picture ---

struct PictureReading {
  // A failure's sentence; then nothing else counts.
  std::optional<std::string> failure;
  // With a point: the block found there, if any.
  std::optional<ocr::OCRBlock> block;
  // Without one: the picture's lines.
  std::vector<std::string> lines;
  // Time spent creating the engine, also filled in when that fails. `reading` below stays zero
  // after any failure.
  platform::Duration loading{};
  platform::Duration reading{};
};

// Runs on the worker, so it touches neither the run nor the app: everything comes in as arguments
// and goes back in the returned value. The engine lives for this one call, so each reading loads
// the model again and its load time is measured anew.
PictureReading readOnWorker(const ocr::OCRModel& model, const ocr::OCRModelStore& store,
                            const ocr::OCRPicture& picture, std::optional<ocr::OCRPoint> point) {
  PictureReading result;
  const auto start = Clock::now();
  auto engine = ocr::OCREngine::create(model, store);
  const auto loaded = Clock::now();
  result.loading = loaded - start;
  if (!engine) {
    result.failure = ocr::description(engine.error());
    return result;
  }
  if (point) {
    auto block = (*engine)->readBlock(picture, *point, kFileScale);
    if (!block) {
      result.failure = ocr::description(block.error());
      return result;
    }
    // A successful call may still have found nothing. The empty value is passed on and is later
    // reported as no Hebrew at the point, not as a failure.
    result.block = std::move(*block);
  } else {
    auto lines = (*engine)->readAll(picture, kFileScale);
    if (!lines) {
      result.failure = ocr::description(lines.error());
      return result;
    }
    result.lines = std::move(*lines);
  }
  // Counted from the end of loading, so the two times do not overlap: loaded after 800 ms and done
  // after 1000 ms gives 800 and 200.
  result.reading = Clock::now() - loaded;
  return result;
}

// --- --probe-picture ---

// Runs `then` once the desktop has told whether this process may read other
// applications (at once when that is known already).
void whenTrustKnown(AppParts& app, std::function<void()> then) { app.trust.whenAnswered(std::move(then)); }

// A translator of its own for one probe, with the service it speaks to.
struct ProbeTranslation {
  // The translator is built on a reference to this service. Members are destroyed in reverse order
  // of declaration, so swapping these two would leave the translator with a dead service while it
  // goes.
  std::unique_ptr<platform::TranslationService> service;
  std::unique_ptr<HebrewTranslator> translator;  // goes before its service
};

// Writes the translation of one text, or why there is none, and then calls `done` in all three
// outcomes: no answer in time, a translation, an error. Each call builds its own service and
// translator, so a window probe with `--translate` makes a new pair for each point that has a hit.
void translateLine(Run& run, AppParts& app, const std::string& text, std::function<void()> done) {
  const TargetLanguage language = app.preferences.targetLanguage();
  // Shared, because both callbacks below hold it and this function has returned long before the
  // answer comes.
  auto translation = std::make_shared<ProbeTranslation>();
  translation->service = makeApplicationTranslationService();
  translation->translator = std::make_unique<HebrewTranslator>(language, *translation->service);
  awaitWithin<HebrewTranslator::TranslateResult>(
      run.scheduler, kTranslatorLimit,
      [&run, translation, text](std::function<void(HebrewTranslator::TranslateResult)> answer) {
        translation->translator->translate(text, run.mainThread, std::move(answer));
      },
      [&run, translation, language,
       done = std::move(done)](std::optional<HebrewTranslator::TranslateResult> result) mutable {
        // Two layers: the outer optional is empty when the time ran out, the inner result holds
        // the text or an error. Hence `**result` for the text.
        if (!result) {
          run.report.text("translation FAILED (" + noAnswerWithin(kTranslatorLimit) + ")");
        } else if (*result) {
          run.report.multiLine("in " + std::string(language.englishName()) + ": ", **result);
        } else {
          run.report.line("translation FAILED: ", result->error().message());
        }
        // The translator goes on a later turn, not inside its own answer.
        run.mainThread.post([translation = std::move(translation)] {});
        // This may begin the next probe while the old translator still waits for its turn to go;
        // the next probe does not use it.
        done();
      });
}

void reportHit(Run& run, AppParts& app, bool show, const AccessibilityReader::Hit& hit, platform::Duration capture,
               platform::Duration all, std::function<void()> done) {
  // Counted as characters, since the byte length would count each Hebrew letter twice: a
  // four-letter word takes eight bytes in UTF-8.
  const std::size_t characters = unicode::Characters::fromUtf8(hit.text).size();
  const std::size_t letters = HebrewText::hebrewLetterCount(hit.text);
  run.report.text("read " + std::to_string(characters) + " characters, " + std::to_string(letters) +
                  " Hebrew letters, frame " +
                  (hit.frame ? AccessibilityReader::rectText(*hit.frame) : std::string("none")) +
                  ", picture " + wholeMilliseconds(capture) + " ms, " + wholeMilliseconds(all) +
                  " ms in all");
  // Without `show` the report gives only counts, the frame and times, not the text read.
  // `--translate` is independent of it and writes the translation either way.
  if (show) run.report.multiLine("", hit.text);
  if (hasFlag("--translate", run.arguments)) {
    // `done` goes along with the text, so this branch must return without calling it; otherwise it
    // would run twice and a window probe would start two chains.
    translateLine(run, app, hit.text, std::move(done));
    return;
  }
  done();
}

// The picture half of a probe: capture and read inside the picture reader.
void probeScreenPicture(Run& run, AppParts& app, bool show, platform::Point point, const ocr::OCRModelStore& store,
                        std::function<void()> done) {
  // The permission is asked before the model, so when both are missing only the permission is
  // reported. Each early exit calls `done`; leaving one out would stop a window probe at this
  // point with the run never finished.
  if (!app.capturePermission.isGranted()) {
    run.report.text("screen pictures are not allowed for this process");
    done();
    return;
  }
  const std::optional<ocr::OCRModel> model = commandModel(run, app, store);
  if (!model) {
    run.report.text("no reading model is downloaded");
    done();
    return;
  }
  // Names the app's clock and not a local copy, so the callback can still use it after this
  // function has returned.
  const platform::Clock& clock = app.clock;
  // Both reported times start here, before the reader takes the request, so the picture time also
  // holds any wait ahead of the capture. The same clock is handed to the reader so that
  // `capturedAt` can be subtracted from this.
  const platform::MonotonicTime start = clock.monotonicNow();
  app.pictureReader.probe(
      point, *model, store, clock,
      [&run, &app, &clock, show, point, start, done = std::move(done)](PictureReader::Probe probe) mutable {
        if (!probe.captured) {
          run.report.text("the screen picture could not be taken");
          done();
          return;
        }
        // Worked out only once a capture is known to exist. The capture is part of the whole:
        // captured after 40 ms and answered after 130 ms is written as 40 ms and 130 ms, which
        // leaves 90 ms for the rest.
        const platform::Duration capture = probe.capturedAt - start;
        const platform::Duration all = clock.monotonicNow() - start;
        if (!probe.hit) {
          run.report.text("nothing read at " + pointText(point.x, point.y) + " (picture " +
                          wholeMilliseconds(capture) + " ms, " + wholeMilliseconds(all) + " ms in all)");
          done();
          return;
        }
        reportHit(run, app, show, *probe.hit, capture, all, std::move(done));
      });
}

// One probe at a point (global, bottom-left origin; printable); `done` runs
// on the main thread after its last line.
void probeAt(Run& run, AppParts& app, bool show, platform::Point point, std::function<void()> done) {
  const ocr::OCRModelStore store = commandStore(run, app);
  whenTrustKnown(app, [&run, &app, show, point, store, done = std::move(done)]() mutable {
    // With trust, the accessibility text is read and reported first and the picture follows;
    // without it, the picture half is all there is. The halves run one after the other, so their
    // report lines keep that order.
    if (!app.trust.isTrusted()) {
      probeScreenPicture(run, app, show, point, store, std::move(done));
      return;
    }
    awaitWithin<AccessibilityReader::Reading>(
        run.scheduler, kAccessibilityLimit,
        [&app, point](std::function<void(AccessibilityReader::Reading)> answer) {
          app.desktop.reader.read(point, std::nullopt, true, std::move(answer));
        },
        [&run, &app, show, point, store,
         done = std::move(done)](std::optional<AccessibilityReader::Reading> reading) mutable {
          if (!reading) {
            run.report.text("app text: FAILED (" + noAnswerWithin(kAccessibilityLimit) + ")");
          } else {
            const std::string found =
                reading->hit ? std::to_string(unicode::Characters::fromUtf8(reading->hit->text).size()) +
                                   " characters from " + reading->hit->role
                             : std::string("none");
            run.report.line("app text: ", found + ", picture: " +
                                              std::string(AccessibilityReader::caseName(reading->picture)));
          }
          // Reached whatever the accessibility half gave, also after a time-out or an empty
          // reading: the picture half does not depend on it.
          probeScreenPicture(run, app, show, point, store, std::move(done));
        });
  });
}

// The window probe's points, one after another.
void probeEach(Run& run, AppParts& app, bool show, std::shared_ptr<const std::array<platform::Point, 7>> points,
               std::size_t next) {
  // Indices 0 to 6 have been probed when `next` reaches 7, so the run ends here and not in
  // `probeAt`.
  if (next == points->size()) {
    run.finish();
    return;
  }
  // The next point starts only from this one's `done`, so two probes never overlap. The shared
  // pointer is copied into the callback to keep the points alive between steps.
  probeAt(run, app, show, (*points)[next],
          [&run, &app, show, points, next] { probeEach(run, app, show, points, next + 1); });
}

}  // namespace

ocr::OCRModelStore modelStore(std::span<const std::string> arguments,
                              const ocr::OCRModelStore& applicationStore) {
  const std::optional<std::string> folder = optionValue("--models-dir", arguments);
  if (!folder) return applicationStore;
  std::error_code error;
  // Resolved against the current directory once: `--models-dir models` started in /tmp/work means
  // /tmp/work/models. The form with an error code reports a failure instead of throwing, and the
  // folder is then used as it was given.
  std::filesystem::path absolute = std::filesystem::absolute(*folder, error);
  if (error) absolute = *folder;
  return ocr::OCRModelStore(absolute);
}

std::optional<ocr::OCRModel> pickModel(const ocr::OCRModelStore& store,
                                       std::span<const std::string> arguments,
                                       std::string_view preferredID) {
  std::optional<ocr::OCRModel> named = ocr::OCRModelCatalog::model(optionValue("--model", arguments));
  // The preference counts only when `--model` is absent or names nothing in the catalog. A catalog
  // model that is named but not installed does not fall back to the preference: `named` is set,
  // fails the installed check, and the loop takes the first installed model, which may be a third
  // one.
  if (!named) named = ocr::OCRModelCatalog::model(preferredID);
  if (named && store.isInstalled(*named)) return named;
  for (const ocr::OCRModel& model : ocr::OCRModelCatalog::models()) {
    if (store.isInstalled(model)) return model;
  }
  return std::nullopt;
}

// The upper bound is exclusive because the largest 64-bit whole number, 2^63 - 1, has no exact
// double and would round up to 2^63, which no longer fits. The lower bound is included, as -2^63
// is itself a valid value.
bool isPrintableCoordinate(double value) {
  // Dropping the fraction of anything in [-2^63, 2^63) gives a 64-bit whole
  // number; no double lies between -2^63 - 1 and -2^63.
  return std::isfinite(value) && value >= -0x1p63 && value < 0x1p63;
}

// Repeats the user's own text, because a refused value may have no whole-number form: `1e300`
// could not go through `pointText`.
std::string pointRefusal(std::string_view x, std::string_view y) {
  return "point refused: " + std::string(x) + "," + std::string(y) +
         " (coordinates must be finite and within the 64-bit whole-number range)";
}

std::string pointText(double x, double y) { return wholeText(x) + "," + wholeText(y); }

std::string fixedText(double value, int decimals) {
  char buffer[64];
  const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value,
                                          std::chars_format::fixed, decimals);
  // Reached when the text does not fit the buffer: 1e70 with one decimal needs 73 characters and
  // comes out as "?".
  if (error != std::errc()) return "?";
  return std::string(buffer, end);
}

std::string integralRectText(const ocr::OCRRect& rect) {
  const ocr::OCRRect r = ocr::integral(rect);
  return "(" + fixedText(r.x, 1) + ", " + fixedText(r.y, 1) + ", " + fixedText(r.width, 1) + ", " +
         fixedText(r.height, 1) + ")";
}

std::string wholeMilliseconds(platform::Duration duration) {
  return std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(duration).count());
}

std::optional<platform::Rect> windowBounds(const platform::OnScreenWindow& entry,
                                           platform::ProcessID process) {
  // An entry that lacks its owner or its level is turned down, not assumed to match.
  if (!entry.ownerPID || *entry.ownerPID != process) return std::nullopt;
  if (!entry.layer || *entry.layer != 0) return std::nullopt;
  if (!entry.bounds) return std::nullopt;
  const platform::Rect& b = *entry.bounds;
  // Infinite or NaN bounds stop here; further on they would spoil the probe points and the
  // whole-number text of the window's size and place.
  if (!std::isfinite(b.x) || !std::isfinite(b.y) || !std::isfinite(b.width) || !std::isfinite(b.height)) {
    return std::nullopt;
  }
  return b.standardized();
}

std::array<platform::Point, 7> probePoints(const platform::Rect& window, double mainHeight) {
  std::array<platform::Point, 7> points;
  for (std::size_t i = 0; i < kProbeFractions.size(); ++i) {
    const ProbeFraction& f = kProbeFractions[i];
    // Turns the vertical axis over. A window at 100,50 of 800x600 on a display 1080 high gives for
    // {0.5, 0.25}: x = 100 + 400 = 500 and y = 1080 - (50 + 150) = 880. A larger `down` gives a
    // smaller y.
    points[i] = {window.minX() + f.across * window.width,
                 mainHeight - (window.minY() + f.down * window.height)};
  }
  return points;
}

void readPicture(Run& run, AppParts& app, std::span<const std::string> values) {
  // The caller must pass at least the path; `front()` on an empty span is undefined.
  const std::string& path = values.front();
  std::optional<ocr::OCRPoint> point;
  if (values.size() >= 3) {
    // The arguments after the path may be options and not coordinates. Unless both of these read
    // as numbers, no point is set and the whole picture is read.
    const std::optional<double> x = readNumber(values[1]);
    const std::optional<double> y = readNumber(values[2]);
    if (x && y) {
      if (!isPrintableCoordinate(*x) || !isPrintableCoordinate(*y)) {
        run.report.text(pointRefusal(values[1], values[2]));
        run.finish();
        return;
      }
      point = ocr::OCRPoint{*x, *y};
    }
  }

  const ocr::OCRModelStore store = commandStore(run, app);
  // Chosen before the file is opened, so a missing model is what gets reported even when the path
  // is wrong as well.
  const std::optional<ocr::OCRModel> model = commandModel(run, app, store);
  if (!model) {
    run.report.text("no reading model is downloaded (looked in " + store.directory().string() + ")");
    run.finish();
    return;
  }

  // Only a regular file of a picture's size is read: a FIFO named here would
  // hold the command for ever, a link to a device would feed it without end.
  const auto bytes = platform::readRegularFile(path, kPictureFileByteLimit);
  if (!bytes) {
    run.report.text("could not open " + path);
    // For a missing file the line above says enough; any other error adds its own message.
    if (bytes.error().kind != platform::FileReadError::Kind::missing) run.report.text("  " + bytes.error().message);
    run.finish();
    return;
  }
  // The reader's allocation limit stays: a picture too large for it is one
  // that cannot be opened.
  QByteArray data = QByteArray::fromStdString(*bytes);
  QBuffer buffer(&data);
  buffer.open(QIODevice::ReadOnly);
  // Given a device and no format name, the reader finds the format from the content, so the file's
  // extension does not matter.
  QImageReader reader(&buffer);
  const QImage image = reader.read();
  if (image.isNull()) {
    run.report.text("could not open " + path);
    run.finish();
    return;
  }

  // This function returns while the worker is still busy, so the job captures its own model,
  // store, picture and point. Only the answer, which runs on the main thread, refers to `run`.
  commandWorker().call(
      [model = *model, store, picture = PictureReader::pictureOf(image), point] {
        return readOnWorker(model, store, picture, point);
      },
      run.mainThread,
      [&run, id = model->id, point](PictureReading result) {
        if (result.failure) {
          run.report.line("read FAILED: ", *result.failure);
          run.finish();
          return;
        }
        // The request decides the form of the report, since an empty `block` alone could mean
        // either that nothing was found or that no point was asked for.
        if (point) {
          const std::string at = pointText(point->x, point->y);
          if (result.block) {
            run.report.text("paragraph at " + at + " box " + integralRectText(result.block->box) + ":");
            run.report.multiLine("", result.block->text);
          } else {
            run.report.text("no Hebrew at " + at);
          }
        } else {
          for (const std::string& line : result.lines) run.report.line("", line);
        }
        // Also written when no Hebrew was found, but not after a failure, whose times would be
        // incomplete.
        run.report.text("model " + id + ": loaded in " + wholeMilliseconds(result.loading) + " ms, read in " +
                        wholeMilliseconds(result.reading) + " ms");
        run.finish();
      });
}

void downloadModel(Run& run, AppParts& app, const std::string& id) {
  const ocr::OCRModelStore store = commandStore(run, app);
  const std::optional<ocr::OCRModel> model = ocr::OCRModelCatalog::model(id);
  if (!model) {
    std::string known;
    // The comma goes before every id but the first, which gives "a, b, c" with none left at the
    // end.
    for (const ocr::OCRModel& m : ocr::OCRModelCatalog::models()) known += (known.empty() ? "" : ", ") + m.id;
    run.report.text("no such model: " + id + ". Known: " + known);
    run.finish();
    return;
  }
  // Written before the job starts, so the size and the folder are in the report while the download
  // runs.
  run.report.text(model->name + ": " + std::to_string(store.bytesToFetch(*model)) + " bytes to fetch into " +
                  store.directory().string());
  const auto start = Clock::now();
  // The progress callback does nothing: the report gets one line before and one after. No time
  // limit is set here, unlike for the probes, so the command waits as long as the download takes.
  commandWorker().call([model = *model, store] { return store.download(model, [](double) {}); }, run.mainThread,
                       [&run, model = *model, store, start](std::expected<void, ocr::OCRModelStoreError> done) {
                         if (!done) {
                           run.report.line("download FAILED: ", done.error().message());
                         } else {
                           // Taken when the answer reaches the main thread, so any wait in the
                           // worker's queue counts too. The store is asked anew below, so the line
                           // shows its state after the download.
                           const std::chrono::duration<double> seconds = Clock::now() - start;
                           run.report.text("downloaded and checked in " + fixedText(seconds.count(), 1) +
                                           " s; installed: " + std::string(yesNo(store.isInstalled(model))));
                         }
                         run.finish();
                       });
}

void probePicture(Run& run, AppParts& app, bool show, std::string_view xText, std::string_view yText, double x,
                  double y) {
  // Checked ahead of the X server, so a refused point gives the same answer on a machine without
  // one.
  if (!isPrintableCoordinate(x) || !isPrintableCoordinate(y)) {
    run.report.text(pointRefusal(xText, yText));
    run.finish();
    return;
  }
  if (!hasXServer()) {
    run.report.text("picture probe: SKIPPED (no X server)");
    run.finish();
    return;
  }
  probeAt(run, app, show, {x, y}, [&run] { run.finish(); });
}

void probePictureWindow(Run& run, AppParts& app, const std::string& identifier, bool show) {
  DesktopAccessibility& desktop = app.desktop;
  // One identifier can match several processes, for instance two instances of the same
  // application, so their windows are searched together below.
  const std::vector<platform::ProcessID> running = desktop.accessibility.runningApplications(identifier);
  if (running.empty()) {
    run.report.text(identifier + " is not running");
    run.finish();
    return;
  }
  if (!hasXServer()) {
    run.report.text(identifier + ": SKIPPED (no X server)");
    run.finish();
    return;
  }
  // Every process of the machine with that name is listed, also those that
  // show their windows on another X server or none at all: the window is the
  // front-most large one of any of them on this server.
  std::optional<platform::Rect> window;
  // Windows are the outer loop so that their order in the list decides. With processes outside,
  // the first process would win with a window that lies behind another one's.
  for (const platform::OnScreenWindow& entry : desktop.accessibility.onScreenWindows()) {
    for (const platform::ProcessID process : running) {
      const std::optional<platform::Rect> bounds = windowBounds(entry, process);
      // Both sides must exceed 200, which passes over small windows and narrow strips: 800x150 is
      // skipped, 201x201 is taken.
      if (bounds && bounds->width > 200 && bounds->height > 200) {
        window = bounds;
        break;
      }
    }
    // The `break` above leaves only the process loop; without this one a window further back would
    // replace the one found.
    if (window) break;
  }
  if (!window) {
    run.report.text(identifier + " has no window on screen");
    run.finish();
    return;
  }
  // Written with the origin at the top left, as the window list gives it, whereas the probe points
  // count from the bottom left.
  run.report.text("window " + wholeText(window->width) + "x" + wholeText(window->height) + " at " +
                  pointText(window->minX(), window->minY()));
  const auto screens = desktop.screens.screens();
  // The first screen of the list is taken as the main one, whose height the flip needs. With no
  // screens listed the height is 0.
  const double mainHeight = screens.empty() ? 0.0 : screens.front().frame.standardized().height;
  // The points are worked out once, here: a window that moves during the probe is not followed.
  probeEach(run, app, show, std::make_shared<const std::array<platform::Point, 7>>(probePoints(*window, mainHeight)),
            0);
}

}  // namespace SelfTest
