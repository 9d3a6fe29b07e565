// The recorder configuration library: one window at a time, a child of the
// pane it is shown in. The caller gives no password, so the window asks the
// operator for it each time it is shown.
#include "components/remotecfg/NvrConfig.h"

#include <QInputDialog>
#include <QLineEdit>
#include <QPointer>

#include <functional>

#include "components/remotecfg/widgets/DevConfigWindow.h"
#include "components/remotecfg/widgets/NvrPassword.h"

namespace {

Language_Code g_language = LANGUAGE_CHINESE;
QPointer<remotecfg::DevConfigWindow> g_window;

bool AskPassword(QWidget* parent, const std::string& address, std::string& password) {
  bool ok = false;
  const bool zh = g_language == LANGUAGE_CHINESE;
  const QString text = QInputDialog::getText(
      parent, zh ? QStringLiteral("录像机配置") : QStringLiteral("Recorder configuration"),
      (zh ? QStringLiteral("录像机 %1 的密码:") : QStringLiteral("Password of the recorder %1:"))
          .arg(QString::fromStdString(address)),
      QLineEdit::Password, QString(), &ok);
  password = text.toStdString();
  return ok;
}

std::function<bool(QWidget*, const std::string&, std::string&)>& Asker() {
  static std::function<bool(QWidget*, const std::string&, std::string&)> ask = AskPassword;
  return ask;
}

}  // namespace

namespace remotecfg {
void SetNvrPasswordPrompt(std::function<bool(QWidget*, const std::string&, std::string&)> ask) {
  Asker() = ask ? std::move(ask) : AskPassword;
}
DevConfigWindow* NvrWindow() { return g_window; }
}  // namespace remotecfg

void NC_LoadLanguage(Language_Code code) { g_language = code; }

void NC_ShowConfigByQj(const char* login, const char* address, unsigned short port, QWidget* parent) {
  NC_HideConfigByQj();
  if (!address || !*address) return;
  std::string password;
  if (!Asker()(parent, address, password)) return;
  remotecfg::DeviceAddress device{address, port, login ? login : "", password};
  g_window = new remotecfg::DevConfigWindow(device, g_language == LANGUAGE_CHINESE ? "zh-cn" : "en", parent);
  if (parent) g_window->setGeometry(parent->rect());
  g_window->show();
}

void NC_HideConfigByQj() {
  // Hiding ends the window and its connection; the next show asks again.
  delete g_window.data();
  g_window = nullptr;
}
