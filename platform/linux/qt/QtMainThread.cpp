/*
 * Queues work on the application object, whose thread then runs it.
 */
#include "platform/linux/qt/QtMainThread.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>

namespace platform::linux_qt {

void QtMainThread::post(std::function<void()> work) {
  QCoreApplication* app = QCoreApplication::instance();
  if (!app) return;
  // Queued even when called on the main thread, so the work never runs inside post() itself.
  QMetaObject::invokeMethod(app, std::move(work), Qt::QueuedConnection);
}

bool QtMainThread::isCurrent() {
  QCoreApplication* app = QCoreApplication::instance();
  return app && QThread::currentThread() == app->thread();
}

}  // namespace platform::linux_qt
