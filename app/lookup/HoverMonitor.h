#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/lookup/AccessibilityReader.h"
#include "app/PlateStyle.h"
#include "app/Preferences.h"
#include "app/overlay/OverlayController.h"
#include "core/HebrewTranslator.h"
#include "core/TargetLanguage.h"
#include "ocr/OCRModelCatalog.h"
#include "platform/ActiveApplications.h"
#include "platform/Clock.h"
#include "platform/Executor.h"
#include "platform/Geometry.h"
#include "platform/Log.h"
#include "platform/Pointer.h"
#include "platform/Scheduler.h"

// The main loop of the application. Twenty times a second it reads the
// pointer, the modifier keys and the mouse buttons, decides whether what the
// plate shows may stay, and looks up the Hebrew under the pointer once it has
// rested long enough on a spot not yet looked up while the trigger holds.
//
// A look-up reads the text under the pointer (and, when the reading suggests
// it and a picture model is usable, the picture there), merges the readings,
// draws the ring, shows a loading plate when the translation is slow,
// translates, adds the glossary terms and shows the plate. A missing
// permission, an empty reading and a failed translation become notices.
//
// While nothing can come of a tick (nothing shows, no look-up is under way,
// no rest is running out, the spot is looked up or the trigger does not hold)
// the tick stops, when the pointer can say when it changes: the first move,
// button or modifier key, and any change of the settings the tick reads, make
// it tick again at once with the same rules. A pointer that cannot say keeps
// it ticking.
//
// Main thread only. Every answer it waits for (reading, picture, translation)
// comes back on the main-thread executor and is dropped when a newer look-up
// or a dismissal came meanwhile.
class HoverMonitor {
 public:
  using Hit = AccessibilityReader::Hit;
  using Reading = AccessibilityReader::Reading;
  using Content = OverlayController::Content;
  using Anchor = OverlayController::Anchor;

  // Reads the Hebrew under a point in whatever application shows it.
  class Reader {
   public:
    virtual ~Reader() = default;
    // Reads at `point` (global), leaving the window `leaveOut` (the plate's
    // panel; 0 for none) out of this application's own windows; `pictures`
    // says whether the reading may suggest reading the picture. The reading
    // reaches `done` on `deliverTo`, never inside the call.
    virtual void read(platform::Point point, std::uint64_t leaveOut, bool pictures,
                      platform::Executor& deliverTo, std::function<void(Reading)> done) = 0;
    // Gets an application ready to be read; returns at once.
    virtual void prepare(const platform::RunningApplication& application) = 0;
  };

  // Reads the Hebrew drawn in the picture under a point.
  class Pictures {
   public:
    virtual ~Pictures() = default;
    // The model to read pictures with, or none while picture reading is off,
    // not allowed or the chosen model is not downloaded.
    virtual std::optional<ocr::OCRModel> activeModel() const = 0;
    // The text block of the picture under `point` (global) as a hit of role
    // "Picture", or none (a failed capture or reading gives none too); it
    // reaches `done` on `deliverTo`, never inside the call.
    virtual void read(platform::Point point, const ocr::OCRModel& model, platform::Executor& deliverTo,
                      std::function<void(std::optional<Hit>)> done) = 0;
  };

  // The plate and the ring, on top of everything on the screen.
  class Overlay {
   public:
    virtual ~Overlay() = default;
    // Where the pointer is: over a translation plate the panel takes clicks.
    virtual void pointerMoved(platform::Point point) = 0;
    // A ring or a plate shows.
    virtual bool isShowing() const = 0;
    // `point` lies on the translation plate grown by `margin` on every side
    // (false while no plate, or a notice or loading plate, shows).
    virtual bool isPointOverPlate(platform::Point point, double margin) const = 0;
    virtual void show(const Content& content, const Anchor& anchor) = 0;
    virtual void showRing(platform::Rect frame) = 0;
    // Removes the plate and keeps the ring.
    virtual void hidePlate() = 0;
    // Removes the ring; `animated` fades it out quickly.
    virtual void clearRing(bool animated) = 0;
    // Removes plate and ring.
    virtual void dismiss() = 0;
    virtual bool isRingShown() const = 0;
    // The window number of the panel, so readings leave it out; 0 when none.
    virtual std::uint64_t panelWindowNumber() const = 0;
    virtual void apply(const PlateStyle& style) = 0;
  };

  // Whether this process may read other applications' text. Asked without a
  // prompt at every look-up.
  using TrustCheck = std::function<bool()>;

  // What the monitor stands on. Everything must outlive it.
  struct Services {
    Preferences& preferences;
    HebrewTranslator& translator;
    Overlay& overlay;
    Pictures& pictures;
    Reader& reader;
    TrustCheck isTrusted;
    platform::Pointer& pointer;
    platform::ActiveApplications& applications;
    const platform::Clock& clock;
    platform::Scheduler& scheduler;
    platform::Executor& mainThread;
  };

  // How often the pointer is read.
  static constexpr platform::Duration tickInterval = std::chrono::milliseconds(50);
  // A move farther than this (points) restarts the rest.
  static constexpr double jitter = 5.0;
  // Distance (points) from the spot looked up that keeps a plate whose text
  // has no frame.
  static constexpr double looseReach = 36.0;
  // Margin (points) around a translation plate that keeps it.
  static constexpr double plateReach = 10.0;
  // Growth (points, every side) of the text's frame that keeps its plate.
  static constexpr double frameReach = 8.0;
  // How long a translation may take before the loading plate shows.
  static constexpr platform::Duration loadingDelay = std::chrono::milliseconds(400);

  static constexpr const char* permissionNotice =
      "Hovra needs permission to read the screen. Choose Setup Guide in Hovra's tray menu, or start Hovra again to open its settings.";
  static constexpr const char* noTextNotice = "No Hebrew text under the pointer.";
  static constexpr const char* picturesHintNotice =
      "No Hebrew text here. To read text inside pictures, open Settings and choose Pictures.";
  static constexpr const char* notDownloadedNotice =
      "Hebrew translation isn't downloaded yet. Choose Setup Guide in Hovra's tray menu, or start Hovra again to open its settings.";
  static constexpr const char* unsupportedNotice =
      "The translation server in use doesn't translate Hebrew into this language.";
  static constexpr const char* failedNotice = "Couldn't translate this text.";

  explicit HoverMonitor(Services services);
  ~HoverMonitor();

  HoverMonitor(const HoverMonitor&) = delete;
  HoverMonitor& operator=(const HoverMonitor&) = delete;

  // Starts the tick, gets the active application ready for reading and every
  // application that becomes active after it. Once only; later calls do
  // nothing. Without a pointer it logs why, starts nothing and reports the
  // monitor unavailable.
  void start();
  bool isStarted() const { return started_; }
  // Why the monitor cannot follow the pointer, when start() found it so.
  std::optional<platform::PointerError> unavailable() const { return unavailable_; }

  // Looks up at once where the pointer is, whatever the trigger and the rest
  // (the global shortcut and the menu's command). Only while switched on; the
  // plate then stays until the pointer leaves it.
  void lookUpPinned();

  // Starts a look-up at `point` (global). Returns at once.
  void lookUp(bool pinned, platform::Point point);

  // Abandons the look-up under way and removes what the plate shows.
  void dismiss();

  Overlay& overlay() const { return overlay_; }
  // The tick is stopped until the pointer or a setting changes.
  bool isSuspended() const { return suspended_; }

  // Language of the glossary terms; the application model sets it with the
  // target language.
  TargetLanguage language = TargetLanguage::english;
  // Called with each translation shown.
  std::function<void(const std::string&)> onTranslation;

 private:
  struct LookUp {
    platform::Point point;
    std::int64_t generation = 0;
    bool pinned = false;
    std::optional<ocr::OCRModel> model;
  };

  // One tick, then a stop when nothing can come of the next one.
  void onTick();
  void tick();
  // Whether the next tick, with the pointer, keys, buttons and settings as
  // they are, would do nothing, whenever it came.
  bool isIdle() const;
  void suspend();
  // Ticks again after a stop; at once when `tickNow`, else one interval on.
  void resume(bool tickNow);
  bool isTriggerHeld(Preferences::TriggerMode mode, const platform::PointerState& state) const;
  bool isWithinReach(platform::Point p) const;
  void resolve(LookUp look);
  void readPicture(LookUp look, std::optional<Hit> text);
  void noText(const LookUp& look, bool plainMiss);
  void showHit(const LookUp& look, const Hit& hit);
  void translate(const std::string& text, std::function<void(Content)> done);
  void showNotice(const std::string& text, platform::Point point, std::int64_t generation);
  void clearRingGently();
  // Notes that what the overlay shows now belongs to this look-up.
  void shows(const LookUp& look);

  // Wraps `action` so that it runs only while this monitor exists.
  template <class F>
  auto whileAlive(F action);

  Preferences& preferences_;
  HebrewTranslator& translator_;
  Overlay& overlay_;
  Pictures& pictures_;
  Reader& reader_;
  TrustCheck isTrusted_;
  platform::Pointer& pointer_;
  platform::ActiveApplications& applications_;
  const platform::Clock& clock_;
  platform::Scheduler& scheduler_;
  platform::Executor& mainThread_;
  platform::Logger log_;

  bool started_ = false;
  std::optional<platform::PointerError> unavailable_;
  bool pointerLost_ = false;  // the pointer query fails since the last tick that read it
  platform::PointerState lastState_;  // what the last tick that read the pointer found
  bool suspended_ = false;           // the tick waits for the pointer to change
  std::vector<QMetaObject::Connection> settingWatches_;
  // The generation of the look-up under way, from its start until it shows
  // its end (the translation, a notice) or finds nothing.
  std::optional<std::int64_t> busy_;

  std::optional<platform::TimerId> timer_;
  platform::Point anchor_;                // where the pointer came to rest
  platform::MonotonicTime dwellStart_{};  // when it came to rest there
  std::optional<platform::Point> queriedAnchor_;  // the spot of the current or last look-up
  std::int64_t generation_ = 0;
  std::optional<platform::Rect> activeFrame_;  // frame of the text shown
  bool isPinned_ = false;
  std::optional<platform::TimerId> noticeTask_;

  // The look-up whose ring or plate shows: its generation and the point it
  // was made at. A pinned look-up still in flight is told from an older plate
  // by the generation; the point keeps a plate whose text lies beside it.
  std::optional<std::int64_t> shownGeneration_;
  std::optional<platform::Point> shownPoint_;

  std::shared_ptr<HoverMonitor*> self_;
};
