#pragma once

#include <QObject>

#include <cstdint>
#include <expected>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "app/Preferences.h"
#include "app/pictures/PictureReader.h"
#include "ocr/OCRModelCatalog.h"
#include "ocr/OCRModelStore.h"
#include "platform/DefaultsStore.h"
#include "platform/Executor.h"
#include "platform/ScreenCaptureService.h"

// The application's view of the reading models: what each one's state is on
// this machine, whether screen capture is allowed, which model reads pictures,
// and the operations to download, stop, use and delete a model and to ask for
// the screen-recording permission. The chosen model is kept in the
// preferences (`pictureModelID`).
//
// Main thread only. Downloads run on threads of their own; their progress and
// their end come back to the main thread through the executor given at
// construction. Destroying the library stops its downloads and waits for
// their threads.
class PictureModelLibrary : public QObject {
  Q_OBJECT

 public:
  // The state of one model on this machine.
  struct State {
    enum class Kind {
      downloading,    // a download runs; `fraction` is the progress shown, 0 to 1
      failed,         // the last download failed; `message` is shown to the user
      notDownloaded,  // the model's files are not installed
      downloaded,     // the model's files are installed and usable
    };
    Kind kind = Kind::notDownloaded;
    double fraction = 0;
    std::string message;

    static State downloading(double fraction) { return {Kind::downloading, fraction, {}}; }
    static State failed(std::string message) { return {Kind::failed, 0, std::move(message)}; }
    static State notDownloaded() { return {}; }
    static State downloaded() { return {Kind::downloaded, 0, {}}; }

    friend bool operator==(const State&, const State&) = default;
  };

  // The defaults key that records that the permission was requested once.
  static constexpr const char* askedForScreenCaptureKey = "askedForScreenCapture";
  // The failure shown when a download ended without an error but the model's
  // files are not all in place.
  static constexpr const char* unfinishedMessage = "The download didn't finish. Try again.";

  // `models` in their catalog order. Everything passed in must outlive the
  // library. Ends with refresh().
  PictureModelLibrary(std::vector<ocr::OCRModel> models, ocr::OCRModelStore store,
                      Preferences& preferences, platform::ScreenCapturePermission& permission,
                      PictureReader& reader, platform::Executor& mainThread,
                      QObject* parent = nullptr);
  ~PictureModelLibrary() override;

  // The application's library: the catalog's models and the store in the
  // application's model folder, over the parts given.
  static std::unique_ptr<PictureModelLibrary> forApplication(Preferences& preferences,
                                                             platform::ScreenCapturePermission& permission,
                                                             PictureReader& reader, platform::Executor& mainThread);

  const std::vector<ocr::OCRModel>& models() const { return models_; }
  const ocr::OCRModelStore& store() const { return store_; }
  // The states by model id; a model without an entry counts as notDownloaded.
  const std::map<std::string, State, std::less<>>& states() const { return states_; }
  // The screen-recording permission as last refreshed.
  bool screenCaptureAllowed() const { return screenCaptureAllowed_; }

  // The model's entry in states(), or notDownloaded.
  State state(const ocr::OCRModel& model) const { return state(model.id); }
  State state(std::string_view modelID) const;

  // The model to read pictures with: the chosen one, when pictures are read,
  // screen capture is allowed and that model is downloaded. Otherwise none.
  std::optional<ocr::OCRModel> activeModel() const;

  // Takes each model's state from the store (leaving running downloads, and
  // failures whose files are still missing, as they are), looks at the
  // permission again, and chooses the first downloaded model when the chosen
  // one is not downloaded.
  void refresh();

  // Starts fetching the model's missing files, unless its download runs.
  void download(const ocr::OCRModel& model);
  // Whether the model's download runs.
  bool isDownloading(const ocr::OCRModel& model) const;
  // Asks the model's running download to stop; it ends as notDownloaded,
  // keeping what it fetched for the next attempt.
  void stopDownload(const ocr::OCRModel& model);

  // One progress report of the model's running download: the fraction shown
  // moves only in steps of at least 1 %, and always to a final 1.
  void updateProgress(const ocr::OCRModel& model, double fraction);

  // Makes a downloaded model the chosen one; otherwise does nothing.
  void use(const ocr::OCRModel& model);

  // Removes the model's files, sparing those that a downloaded model or a
  // running download also uses, chooses another model when it was the
  // chosen one, and has the reader drop its engine.
  void deleteModel(const ocr::OCRModel& model);

  // Asks the system for the screen-recording permission; from the second
  // time on (as recorded in `defaults`) it also opens the settings page. The
  // answer shows at the next refresh().
  static void requestScreenCapture(platform::DefaultsStore& defaults,
                                   platform::ScreenCapturePermission& permission);

 signals:
  void statesChanged();
  void screenCaptureAllowedChanged();

 private:
  struct Download {
    std::uint64_t id = 0;
    std::jthread thread;
  };

  const ocr::OCRModel* model(std::string_view id) const;
  void setState(const std::string& modelID, State state);
  // The main-thread ends of a download, for the download `downloadID` only.
  void reportProgress(const std::string& modelID, std::uint64_t downloadID, double fraction);
  void finishDownload(const std::string& modelID, std::uint64_t downloadID,
                      std::expected<void, ocr::OCRModelStoreError> result);

  std::vector<ocr::OCRModel> models_;
  ocr::OCRModelStore store_;
  Preferences& preferences_;
  platform::ScreenCapturePermission& permission_;
  PictureReader& reader_;
  platform::Executor& mainThread_;

  std::map<std::string, State, std::less<>> states_;
  bool screenCaptureAllowed_ = false;
  std::map<std::string, Download, std::less<>> downloads_;
  std::uint64_t lastDownloadID_ = 0;
  // Jobs posted to the main thread hold this weakly, so that they do nothing
  // once the library is gone.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};
