#pragma once

#include <cstdint>
#include <functional>
#include <optional>

#include "app/lookup/AccessibilityReader.h"
#include "app/lookup/HoverMonitor.h"
#include "app/overlay/OverlayController.h"
#include "app/pictures/PictureModelLibrary.h"
#include "app/pictures/PictureReader.h"

// The application's parts as the pointer monitor takes them. Each passes the
// monitor's calls on to one part and brings its answers to the executor the
// monitor names. Main thread only; each part must outlive its adapter.

// The accessibility reader.
class MonitorReader final : public HoverMonitor::Reader {
 public:
  explicit MonitorReader(AccessibilityReader& reader) : reader_(reader) {}

  void read(platform::Point point, std::uint64_t leaveOut, bool pictures, platform::Executor& deliverTo,
            std::function<void(HoverMonitor::Reading)> done) override;
  void prepare(const platform::RunningApplication& application) override;

 private:
  AccessibilityReader& reader_;
};

// The picture-model library (which model reads, if any) and the picture reader.
class MonitorPictures final : public HoverMonitor::Pictures {
 public:
  MonitorPictures(PictureModelLibrary& library, PictureReader& reader) : library_(library), reader_(reader) {}

  std::optional<ocr::OCRModel> activeModel() const override { return library_.activeModel(); }
  void read(platform::Point point, const ocr::OCRModel& model, platform::Executor& deliverTo,
            std::function<void(std::optional<HoverMonitor::Hit>)> done) override;

 private:
  PictureModelLibrary& library_;
  PictureReader& reader_;
};

// The plate overlay.
class MonitorOverlay final : public HoverMonitor::Overlay {
 public:
  explicit MonitorOverlay(OverlayController& controller) : controller_(controller) {}

  // How long a ring takes to fade when the monitor clears it gently.
  static constexpr platform::Duration gentleClear = std::chrono::milliseconds(140);

  void pointerMoved(platform::Point point) override { controller_.pointerMoved(point); }
  bool isShowing() const override { return controller_.isShowing(); }
  bool isPointOverPlate(platform::Point point, double margin) const override {
    return controller_.isPointOverPlate(point, margin);
  }
  void show(const HoverMonitor::Content& content, const HoverMonitor::Anchor& anchor) override {
    controller_.show(content, anchor);
  }
  void showRing(platform::Rect frame) override { controller_.showRing(frame); }
  void hidePlate() override { controller_.hidePlate(); }
  void clearRing(bool animated) override;
  void dismiss() override { controller_.dismiss(); }
  bool isRingShown() const override;
  std::uint64_t panelWindowNumber() const override { return controller_.panel().windowNumber(); }
  void apply(const PlateStyle& style) override { controller_.apply(style); }

 private:
  OverlayController& controller_;
};
