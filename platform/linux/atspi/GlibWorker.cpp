/*
 * Runs queued jobs one by one on a thread that otherwise blocks in GLib's default main context.
 * The context itself serves as the wait: post() and stop() change the shared state under the
 * mutex, then wake it so that loop() looks at the queue again.
 */
#include "platform/linux/atspi/GlibWorker.h"

#include <glib.h>
#include <pthread.h>

#include <chrono>

namespace platform::linux_qt {

GlibWorker::GlibWorker(std::string name) : name_(std::move(name)) {
  thread_ = std::thread([this] { loop(); });
}

GlibWorker::~GlibWorker() { stop(); }

void GlibWorker::stop() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  g_main_context_wakeup(g_main_context_default());
  if (thread_.joinable()) thread_.join();
}

void GlibWorker::post(std::function<void()> work) {
  {
    std::lock_guard lock(mutex_);
    if (stopping_) return;
    jobs_.push_back(std::move(work));
  }
  // A wake-up sent before the worker waits is kept until it does, so none is lost.
  g_main_context_wakeup(g_main_context_default());
}

bool GlibWorker::isCurrentThread() const { return std::this_thread::get_id() == thread_.get_id(); }

void GlibWorker::loop() {
  // Linux refuses a thread name longer than 15 bytes, so the rest is cut off.
  pthread_setname_np(pthread_self(), name_.substr(0, 15).c_str());
  GMainContext* context = g_main_context_default();
  g_main_context_acquire(context);
  for (;;) {
    std::function<void()> job;
    {
      std::lock_guard lock(mutex_);
      if (stopping_) break;
      if (!jobs_.empty()) {
        job = std::move(jobs_.front());
        jobs_.pop_front();
      }
    }
    if (job) {
      job();
      // Looks for the next job first: the blocking iteration below could otherwise wait while jobs
      // are queued.
      continue;
    }
    g_main_context_iteration(context, TRUE);
  }
  g_main_context_release(context);
}

void GlibWorker::sleep(Duration duration) {
  if (!isCurrentThread()) {
    std::this_thread::sleep_for(duration);
    return;
  }
  const auto milliseconds = std::chrono::duration_cast<std::chrono::milliseconds>(duration).count();
  // An iteration may return after serving some other source, so only this flag, set by the timer,
  // ends the wait.
  bool done = false;
  GSource* timer = g_timeout_source_new(static_cast<guint>(milliseconds < 0 ? 0 : milliseconds));
  g_source_set_callback(
      timer,
      [](gpointer flag) -> gboolean {
        *static_cast<bool*>(flag) = true;
        return G_SOURCE_REMOVE;
      },
      &done, nullptr);
  g_source_attach(timer, g_main_context_default());
  while (!done) g_main_context_iteration(g_main_context_default(), TRUE);
  g_source_destroy(timer);
  g_source_unref(timer);
}

}  // namespace platform::linux_qt
