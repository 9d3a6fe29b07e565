/*
 * Asks the desktop over D-Bus to hold back its screen saver and keeps the cookie it answers with,
 * which the later UnInhibit call has to hand back. Both calls block the calling thread, each for
 * at most kCallMs.
 */
#include "app/ScreenSaverInhibit.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>

namespace {
constexpr const char* kService = "org.freedesktop.ScreenSaver";
constexpr const char* kPath = "/org/freedesktop/ScreenSaver";
constexpr int kCallMs = 1000;

bool Available() {
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected() || !bus.interface()) return false;
  return bus.interface()->isServiceRegistered(QString::fromLatin1(kService)).value();
}
}  // namespace

bool ScreenSaverInhibit::Hold() {
  // When already held this gives true without a second Inhibit, so one Release undoes any number
  // of Hold calls; an unreachable service gives false.
  if (held_ || !Available()) return held_;
  QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kService, "Inhibit");
  call << QString("IPCClient") << QString("video surveillance");
  const QDBusReply<unsigned> reply = QDBusConnection::sessionBus().call(call, QDBus::Block, kCallMs);
  if (!reply.isValid()) return false;
  cookie_ = reply.value();
  held_ = true;
  return true;
}

void ScreenSaverInhibit::Release() {
  if (!held_) return;
  held_ = false;
  QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kService, "UnInhibit");
  call << cookie_;
  QDBusConnection::sessionBus().call(call, QDBus::Block, kCallMs);
}
