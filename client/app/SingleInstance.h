// One running client per program folder. The first start holds a lock named
// after the folder and listens on a local socket; a second start in the same
// folder finds the lock taken and asks the first, over that socket, to bring
// its main window to the front. A start from another folder is another
// client.
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <string>

class QLocalServer;
class QWidget;

class SingleInstance : public QObject {
 public:
  explicit SingleInstance(const std::string& programDir, QObject* parent = nullptr);
  ~SingleInstance() override;

  // True: this process is the first in its folder and now holds it. False:
  // another one runs and was asked to come to the front.
  bool Acquire();
  void Release();
  bool Held() const { return lockFd_ >= 0; }

  // The window brought to the front when a second start asks; the main
  // window sets it while it exists. None: nothing comes to the front.
  void SetFrontWindow(QWidget* window);
  // Called after each request of a second start (tests watch it).
  void SetOnRequest(std::function<void()> onRequest) { onRequest_ = std::move(onRequest); }

  // Lock file and socket of a program folder.
  static QString LockPath(const std::string& programDir);
  static QString ServerName(const std::string& programDir);

 private:
  void OnConnection();

  std::string dir_;
  int lockFd_ = -1;
  QLocalServer* server_ = nullptr;
  QPointer<QWidget> front_;
  std::function<void()> onRequest_;
};
