// A client start with stand-ins for the login and the boxes, for the
// single-instance test: prints what happens on stdout. HOLD_MS: how long it
// stays in its "login" before cancelling.
#include "app/IPCClientApp.h"

#include <QApplication>
#include <QEventLoop>
#include <QTimer>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
  QApplication qapp(argc, argv);
  const char* hold = std::getenv("HOLD_MS");
  const int holdMs = hold ? std::atoi(hold) : 0;
  StartupHooks hooks;
  hooks.runLogin = [holdMs] {
    TheApp()->Instance()->SetOnRequest([] {
      std::printf("FRONT\n");
      std::fflush(stdout);
    });
    std::printf("LOGIN\n");
    std::fflush(stdout);
    QEventLoop loop;
    QTimer::singleShot(holdMs, &loop, &QEventLoop::quit);
    loop.exec();
    return 2;
  };
  hooks.showAlreadyRunning = [](const QString& text) {
    std::printf("RUNNING:%s\n", text.toUtf8().constData());
    std::fflush(stdout);
  };
  CIPCClientApp app(hooks);
  app.InitInstance({});
  return 0;
}
