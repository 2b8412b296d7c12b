/*
 * Keeps one state per model id and derives it from three sources: what the store finds on disk,
 * the entries in downloads_, and the outcome of the last download. State changes go through
 * setState, which signals the views. A download runs on its own thread and posts its progress and
 * its result back as main-thread jobs, so the maps are touched from one thread and need no lock.
 * Each job carries the number of its download, and a job whose number no longer matches the entry
 * is dropped. When a download ends, finishDownload removes the entry, sets the new state and
 * refreshes the rest.
 */
#include "app/pictures/PictureModelLibrary.h"

#include <algorithm>

PictureModelLibrary::PictureModelLibrary(std::vector<ocr::OCRModel> models, ocr::OCRModelStore store,
                                         Preferences& preferences,
                                         platform::ScreenCapturePermission& permission,
                                         PictureReader& reader, platform::Executor& mainThread,
                                         QObject* parent)
    : QObject(parent),
      models_(std::move(models)),
      store_(std::move(store)),
      preferences_(preferences),
      permission_(permission),
      reader_(reader),
      mainThread_(mainThread) {
  refresh();
}

PictureModelLibrary::~PictureModelLibrary() {
  // Ask every download to stop first, so they wind down together.
  for (auto& [id, download] : downloads_) download.thread.request_stop();
  // Destroying each jthread joins it, so this blocks until the last download has returned. Jobs
  // they posted that are still queued later find alive_ expired.
  downloads_.clear();
}

std::unique_ptr<PictureModelLibrary> PictureModelLibrary::forApplication(Preferences& preferences,
                                                                         platform::ScreenCapturePermission& permission,
                                                                         PictureReader& reader,
                                                                         platform::Executor& mainThread) {
  const auto catalog = ocr::OCRModelCatalog::models();
  return std::make_unique<PictureModelLibrary>(
      std::vector<ocr::OCRModel>(catalog.begin(), catalog.end()),
      ocr::OCRModelStore(ocr::OCRModelStore::defaultDirectory(HOVRA_BUNDLE_ID)), preferences, permission, reader,
      mainThread);
}

const ocr::OCRModel* PictureModelLibrary::model(std::string_view id) const {
  // The pointer leads into models_, which is filled at construction and not changed afterwards, so
  // it stays valid as long as the library.
  const auto found = std::ranges::find(models_, id, &ocr::OCRModel::id);
  return found == models_.end() ? nullptr : &*found;
}

PictureModelLibrary::State PictureModelLibrary::state(std::string_view modelID) const {
  const auto found = states_.find(modelID);
  return found == states_.end() ? State::notDownloaded() : found->second;
}

void PictureModelLibrary::setState(const std::string& modelID, State state) {
  const auto found = states_.find(modelID);
  // Kind, fraction and message must all match to count as unchanged; views hear only of real
  // changes.
  if (found != states_.end() && found->second == state) return;
  states_.insert_or_assign(modelID, std::move(state));
  emit statesChanged();
}

std::optional<ocr::OCRModel> PictureModelLibrary::activeModel() const {
  if (!preferences_.readsPictures() || !screenCaptureAllowed_) return std::nullopt;
  const ocr::OCRModel* chosen = model(preferences_.pictureModelID());
  if (!chosen || state(*chosen).kind != State::Kind::downloaded) return std::nullopt;
  return *chosen;
}

void PictureModelLibrary::refresh() {
  for (const ocr::OCRModel& m : models_) {
    const State current = state(m);
    // The store can't tell a running download from a missing model, so asking it here would wipe
    // the progress shown.
    if (current.kind == State::Kind::downloading) continue;
    const bool installed = store_.isInstalled(m);
    // A failure's message stays until the files turn up.
    if (current.kind == State::Kind::failed && !installed) continue;
    setState(m.id, installed ? State::downloaded() : State::notDownloaded());
  }

  const bool allowed = permission_.isGranted();
  if (allowed != screenCaptureAllowed_) {
    screenCaptureAllowed_ = allowed;
    emit screenCaptureAllowedChanged();
  }

  // Runs after the loop above because it relies on fresh states. When no model is downloaded, the
  // stored choice is left as it is.
  if (state(preferences_.pictureModelID()).kind == State::Kind::downloaded) return;
  for (const ocr::OCRModel& m : models_) {
    if (state(m).kind == State::Kind::downloaded) {
      preferences_.setPictureModelID(m.id);
      return;
    }
  }
}

void PictureModelLibrary::download(const ocr::OCRModel& model) {
  if (downloads_.contains(model.id)) return;
  setState(model.id, State::downloading(0));

  // Numbers are not reused, so a model downloaded a second time can be told from its first
  // download, although both share the same key.
  const std::uint64_t downloadID = ++lastDownloadID_;
  Download& download = downloads_[model.id];
  download.id = downloadID;
  // The thread works on copies and touches the library only through jobs on
  // the main thread, which check first that the library still exists.
  download.thread = std::jthread(
      [this, alive = std::weak_ptr(alive_), store = store_, model, downloadID,
       &mainThread = mainThread_](std::stop_token stop) {
        const auto progress = [&](double fraction) {
          mainThread.post([this, alive, id = model.id, downloadID, fraction] {
            if (alive.lock()) reportProgress(id, downloadID, fraction);
          });
        };
        // Blocks this thread until the download ends, fails or notices the stop request.
        auto result = store.download(model, progress, stop);
        mainThread.post([this, alive, id = model.id, downloadID, result = std::move(result)] {
          if (alive.lock()) finishDownload(id, downloadID, result);
        });
      });
}

bool PictureModelLibrary::isDownloading(const ocr::OCRModel& model) const {
  return downloads_.contains(model.id);
}

// Only asks. The entry stays until finishDownload runs, so isDownloading remains true and a new
// download() does nothing until then.
void PictureModelLibrary::stopDownload(const ocr::OCRModel& model) {
  const auto found = downloads_.find(model.id);
  if (found != downloads_.end()) found->second.thread.request_stop();
}

void PictureModelLibrary::reportProgress(const std::string& modelID, std::uint64_t downloadID,
                                         double fraction) {
  const auto found = downloads_.find(modelID);
  if (found == downloads_.end() || found->second.id != downloadID) return;
  if (const ocr::OCRModel* m = model(modelID)) updateProgress(*m, fraction);
}

void PictureModelLibrary::updateProgress(const ocr::OCRModel& model, double fraction) {
  const State current = state(model);
  // Late reports of a download that already ended change nothing.
  if (current.kind != State::Kind::downloading) return;
  // Compared with the fraction shown, not the last one reported, so small steps add up: with 0.50
  // shown, 0.504 and 0.508 are dropped and 0.512 is shown. A lower fraction is dropped too.
  if (fraction >= 1 || fraction >= current.fraction + 0.01) {
    setState(model.id, State::downloading(fraction));
  }
}

void PictureModelLibrary::finishDownload(const std::string& modelID, std::uint64_t downloadID,
                                         std::expected<void, ocr::OCRModelStoreError> result) {
  const auto found = downloads_.find(modelID);
  if (found == downloads_.end() || found->second.id != downloadID) return;
  // The thread posted this as its last step, so it is ending.
  std::jthread thread = std::move(found->second.thread);
  // Erased before any state is set, so a listener of statesChanged already sees the download as
  // ended and can start another.
  downloads_.erase(found);
  thread.join();

  const ocr::OCRModel* m = model(modelID);
  if (!m) return;
  // The files on disk decide before the result does: a download cancelled after its last file
  // arrived still counts as downloaded.
  if (store_.isInstalled(*m)) {
    setState(modelID, State::downloaded());
    if (state(preferences_.pictureModelID()).kind != State::Kind::downloaded) {
      preferences_.setPictureModelID(modelID);
    }
  } else if (!result && result.error().kind == ocr::OCRModelStoreError::Kind::cancelled) {
    setState(modelID, State::notDownloaded());
  } else {
    setState(modelID, State::failed(result ? std::string(unfinishedMessage)
                                           : result.error().message()));
  }
  // Models share files, so this download may have completed another one as well. A failure set
  // just above survives, because refresh skips failed models that are not installed.
  refresh();
}

void PictureModelLibrary::use(const ocr::OCRModel& model) {
  if (state(model).kind == State::Kind::downloaded) preferences_.setPictureModelID(model.id);
}

void PictureModelLibrary::deleteModel(const ocr::OCRModel& model) {
  // Every model shares files with the others: spare what a downloaded model
  // needs, and what a running download has fetched or is fetching.
  std::vector<ocr::OCRModel> keep;
  std::optional<std::string> firstOtherDownloaded;
  for (const ocr::OCRModel& other : models_) {
    if (other.id == model.id) continue;
    const bool downloaded = state(other).kind == State::Kind::downloaded;
    // Remembers the first in catalog order, the same preference refresh() has.
    if (downloaded && !firstOtherDownloaded) firstOtherDownloaded = other.id;
    if (downloaded || downloads_.contains(other.id)) keep.push_back(other);
  }
  // The list must be complete before this call, since the store spares only what the models in it
  // need.
  store_.remove(model, keep);
  setState(model.id, State::notDownloaded());
  if (preferences_.pictureModelID() == model.id) {
    preferences_.setPictureModelID(firstOtherDownloaded.value_or(""));
  }
  // Also when the deleted model was not in use: the engine is cheap to make
  // again and its files may be gone.
  reader_.releaseEngine();
}

void PictureModelLibrary::requestScreenCapture(platform::DefaultsStore& defaults,
                                               platform::ScreenCapturePermission& permission) {
  // Read before the flag is set on the next line; otherwise even the first request would open the
  // settings page.
  const bool askedBefore = defaults.boolValue(askedForScreenCaptureKey).value_or(false);
  defaults.set(askedForScreenCaptureKey, true);
  permission.request();
  // The system prompts only once; after that the settings page is the way.
  if (askedBefore) permission.openSettingsPage();
}
