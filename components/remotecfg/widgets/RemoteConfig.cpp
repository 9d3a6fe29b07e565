// The remote configuration library: each handle is one device's
// configuration window, placed over a screen rectangle.
#include "components/remotecfg/RemoteConfig.h"

#include <QPointer>

#include <map>
#include <memory>

#include "components/remotecfg/widgets/DevConfigWindow.h"

namespace {

struct Open {
  QPointer<remotecfg::DevConfigWindow> window;
  QPointer<QWidget> parent;
};

std::map<int, Open>& Windows() {
  static std::map<int, Open> windows;
  return windows;
}

int g_next = 1;

}  // namespace

int CFG_QJ_Init(const char* address, int ptzPort, const char* login, const char* password, const char* language,
                QWidget* parent) {
  if (!address || !*address || ptzPort <= 0 || ptzPort > 65535) return -1;
  remotecfg::DeviceAddress device{address, ptzPort, login ? login : "", password ? password : ""};
  auto* w = new remotecfg::DevConfigWindow(device, language ? language : "en", parent);
  if (!parent) w->setWindowFlags(Qt::Tool | Qt::FramelessWindowHint);
  w->hide();
  const int handle = g_next++;
  Windows()[handle] = {w, parent};
  return handle;
}

void CFG_QJ_ShowModelessDlg(int handle, int left, int top, int right, int bottom) {
  auto it = Windows().find(handle);
  if (it == Windows().end() || !it->second.window) return;
  remotecfg::DevConfigWindow* w = it->second.window;
  if (right <= left || bottom <= top) {
    w->hide();
    return;
  }
  // The rectangle is in screen coordinates; a child window is placed in its
  // parent's.
  QPoint at(left, top);
  if (QWidget* p = it->second.parent) at = p->mapFromGlobal(at);
  w->setGeometry(at.x(), at.y(), right - left, bottom - top);
  w->show();
  w->raise();
}

void CFG_QJ_UnInit(int handle) {
  auto it = Windows().find(handle);
  if (it == Windows().end()) return;
  // Ends the window and its connection to the device.
  delete it->second.window.data();
  Windows().erase(it);
}
