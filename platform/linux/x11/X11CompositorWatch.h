#pragma once

#include <QAbstractNativeEventFilter>
#include <QObject>

#include <xcb/xcb.h>

#include <cstdint>
#include <string>

namespace platform::linux_qt {

// Whether a compositing manager runs on the X screen: one does while the
// selection _NET_WM_CM_S<screen> has an owner. Followed through XFixes
// selection events on Qt's own connection, so the answer changes as a
// compositor starts or quits. Without an X connection (another Qt platform)
// there is never one. Main thread only; make it once the Qt GUI
// application exists.
class X11CompositorWatch final : public QObject, public QAbstractNativeEventFilter {
  Q_OBJECT

 public:
  explicit X11CompositorWatch(QObject* parent = nullptr);
  ~X11CompositorWatch() override;

  bool isActive() const { return active_; }

  // The X screen number of a display name as DISPLAY gives it (":0.1" is 1;
  // no screen part is 0).
  static int screenOfDisplayName(const std::string& name);

 signals:
  void changed(bool active);

 protected:
  bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

 private:
  bool ownerExists() const;

  xcb_connection_t* connection_ = nullptr;
  xcb_atom_t selection_ = XCB_ATOM_NONE;
  xcb_window_t listener_ = XCB_WINDOW_NONE;
  std::uint8_t firstEvent_ = 0;  // of XFixes
  bool active_ = false;
};

}  // namespace platform::linux_qt
