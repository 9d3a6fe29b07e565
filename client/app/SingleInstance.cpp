#include "app/SingleInstance.h"

#include <QCryptographicHash>
#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QWidget>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>

namespace {

constexpr int kTalkMs = 1000;

QString Key(const std::string& dir) {
  // The same folder reached by another spelling is the same folder.
  char real[PATH_MAX];
  const std::string canon = ::realpath(dir.c_str(), real) ? std::string(real) : dir;
  return QString::fromLatin1(
      QCryptographicHash::hash(QByteArray::fromStdString(canon), QCryptographicHash::Sha1)
          .toHex()
          .left(20));
}

// The user's runtime folder; without one a private folder under /tmp.
QString RuntimeDir() {
  if (const char* xdg = std::getenv("XDG_RUNTIME_DIR"); xdg && *xdg) return QString::fromLocal8Bit(xdg);
  const QString d = QDir::tempPath() + "/ipcclient-" + QString::number(::getuid());
  ::mkdir(d.toLocal8Bit().constData(), 0700);
  return d;
}

}  // namespace

SingleInstance::SingleInstance(const std::string& programDir, QObject* parent)
    : QObject(parent), dir_(programDir) {}

SingleInstance::~SingleInstance() { Release(); }

QString SingleInstance::LockPath(const std::string& programDir) {
  return RuntimeDir() + "/IPCClient-" + Key(programDir) + ".lock";
}

QString SingleInstance::ServerName(const std::string& programDir) {
  return RuntimeDir() + "/IPCClient-" + Key(programDir) + ".sock";
}

bool SingleInstance::Acquire() {
  if (Held()) return true;
  const QByteArray lockPath = LockPath(dir_).toLocal8Bit();
  const int fd = ::open(lockPath.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0) {
    lockFd_ = fd;
    // A socket left by a client that ended abnormally is stale: the lock
    // proves nobody serves it.
    const QString name = ServerName(dir_);
    QLocalServer::removeServer(name);
    server_ = new QLocalServer(this);
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    server_->listen(name);
    connect(server_, &QLocalServer::newConnection, this, [this] { OnConnection(); });
    return true;
  }
  if (fd >= 0) ::close(fd);
  // Another client runs here: ask it to come to the front.
  QLocalSocket sock;
  sock.connectToServer(ServerName(dir_));
  if (sock.waitForConnected(kTalkMs)) {
    sock.write("front\n");
    sock.waitForBytesWritten(kTalkMs);
    sock.disconnectFromServer();
  }
  return false;
}

void SingleInstance::Release() {
  if (server_) {
    server_->close();
    delete server_;
    server_ = nullptr;
  }
  if (lockFd_ >= 0) {
    ::close(lockFd_);
    lockFd_ = -1;
  }
}

void SingleInstance::SetFrontWindow(QWidget* window) { front_ = window; }

void SingleInstance::OnConnection() {
  while (QLocalSocket* s = server_->nextPendingConnection()) {
    connect(s, &QLocalSocket::disconnected, s, &QObject::deleteLater);
    connect(s, &QLocalSocket::readyRead, this, [this, s] {
      if (!s->readAll().contains("front")) return;
      if (QWidget* w = front_.data()) {
        if (w->isMinimized()) w->showNormal();
        w->raise();
        w->activateWindow();
      }
      if (onRequest_) onRequest_();
    });
  }
}
