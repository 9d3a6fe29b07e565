#include "app/SingleInstance.h"

#include "app/Log.h"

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

// A folder only this user can enter: created owner-only when missing; an
// existing one must be a real folder (no link) owned by this user, and is
// closed to others when it was not.
bool PrivateDir(const QString& dir) {
  const QByteArray path = dir.toLocal8Bit();
  ::mkdir(path.constData(), 0700);
  struct stat st{};
  if (::lstat(path.constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid()) return false;
  return (st.st_mode & 077) == 0 || ::chmod(path.constData(), 0700) == 0;
}

// The user's runtime folder; without one a private folder under the temporary
// folder, or (when someone else holds that name) under the user's home.
QString RuntimeDir() {
  if (const char* xdg = std::getenv("XDG_RUNTIME_DIR"); xdg && *xdg) return QString::fromLocal8Bit(xdg);
  const QString name = "ipcclient-" + QString::number(::getuid());
  const QString tmp = QDir::tempPath() + "/" + name;
  if (PrivateDir(tmp)) return tmp;
  const QString home = QDir::homePath() + "/." + name;
  if (PrivateDir(home)) return home;
  return QString();  // no safe place: the lock cannot be made, the client runs alone
}

}  // namespace

SingleInstance::SingleInstance(const std::string& programDir, QObject* parent)
    : QObject(parent), dir_(programDir) {}

SingleInstance::~SingleInstance() { Release(); }

QString SingleInstance::LockPath(const std::string& programDir) {
  const QString dir = RuntimeDir();
  return dir.isEmpty() ? QString() : dir + "/IPCClient-" + Key(programDir) + ".lock";
}

QString SingleInstance::ServerName(const std::string& programDir) {
  const QString dir = RuntimeDir();
  return dir.isEmpty() ? QString() : dir + "/IPCClient-" + Key(programDir) + ".sock";
}

bool SingleInstance::Acquire() {
  if (Held()) return true;
  const QByteArray lockPath = LockPath(dir_).toLocal8Bit();
  if (lockPath.isEmpty()) {
    // Nowhere private to keep the lock: better one client unguarded than
    // a lock others could take or redirect.
    WriteLog(2, "SingleInstance: no private runtime folder; running without the single-instance lock.");
    return true;
  }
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
