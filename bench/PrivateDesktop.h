#pragma once

// A private X server with its own accessibility bus, for the benchmarks
// that drive real windows: started, made this process's desktop (Qt on
// xcb), or the reason it could not be.

#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

#include "platform/linux/tests/x11/AccessibilityBus.h"
#include "platform/linux/tests/x11/XvfbDesktop.h"

namespace bench {

class PrivateDesktop {
 public:
  PrivateDesktop(int width, int height) {
    const auto program = xvfb_testing::findXvfb();
    if (!program) {
      error_ = "Xvfb is not installed";
      return;
    }
    server_ = std::make_unique<xvfb_testing::XvfbServer>(*program, width, height, 24);
    if (!server_->running()) {
      error_ = server_->error();
      return;
    }
    bus_ = std::make_unique<bus_testing::AccessibilityBus>(server_->display());
    if (!bus_->running()) {
      error_ = bus_->error();
      return;
    }
    bus_->applyToThisProcess();
    ::setenv("QT_QPA_PLATFORM", "xcb", 1);
    ::setenv("QT_NO_GLIB", "1", 1);
  }

  // Empty once the desktop runs.
  const std::string& error() const { return error_; }
  bool running() const { return error_.empty(); }

  // Only while running.
  xvfb_testing::XvfbServer& server() { return *server_; }
  bus_testing::AccessibilityBus& bus() { return *bus_; }

 private:
  std::unique_ptr<xvfb_testing::XvfbServer> server_;
  std::unique_ptr<bus_testing::AccessibilityBus> bus_;
  std::string error_;
};

}  // namespace bench
