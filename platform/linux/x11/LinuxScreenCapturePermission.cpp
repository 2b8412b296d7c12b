/*
 * Answers a request for the permission's settings page with a log line only.
 */
#include "platform/linux/x11/LinuxScreenCapturePermission.h"

namespace platform::linux_qt {

void LinuxScreenCapturePermission::openSettingsPage() {
  log_.log("screen recording needs no permission on Linux; there is no settings page to open");
}

}  // namespace platform::linux_qt
