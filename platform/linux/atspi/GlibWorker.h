#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "platform/Executor.h"
#include "platform/Time.h"

namespace platform::linux_qt {

// One thread that owns GLib's default main context: it runs posted jobs one
// at a time, in order, and serves the context between them (the D-Bus
// connection of libatspi and its deferred events live there). Jobs never run
// from inside a GLib dispatch, so a library call that serves the context
// itself cannot start the next job.
//
// Nothing else in the process may iterate the default context: the Qt event
// loop must run without GLib (QT_NO_GLIB=1, set before the application
// object is made).
//
// Destroying the worker stops it (see stop()).
class GlibWorker final : public Executor {
 public:
  explicit GlibWorker(std::string name);
  ~GlibWorker() override;

  GlibWorker(const GlibWorker&) = delete;
  GlibWorker& operator=(const GlibWorker&) = delete;

  void post(std::function<void()> work) override;

  // Lets the job in progress finish, drops the others and joins the thread;
  // later posts are dropped. Idempotent; not from the worker's own thread.
  void stop();

  bool isCurrentThread() const;

  // On the worker: waits `duration` while serving the context. Elsewhere: sleeps.
  void sleep(Duration duration);

 private:
  void loop();

  std::string name_;
  std::mutex mutex_;
  std::deque<std::function<void()>> jobs_;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace platform::linux_qt
