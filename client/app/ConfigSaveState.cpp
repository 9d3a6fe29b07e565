/*
 * Tracks which configuration files failed their last save and drives them until they are written.
 * NoteConfigSave records each result; a first failure queues a retry round on the application's
 * thread, and a timer repeats the rounds. A round tells the operator, then runs the re-savers,
 * whose saves are expected to report back through NoteConfigSave and so clear the entry. Re-savers
 * must be registered first, because results for other file names are ignored. One mutex guards the
 * maps and the saved-later list, while the notifier and the timer belong to the UI thread.
 */
#include "app/ConfigSaveState.h"

#include <QCoreApplication>
#include <QTimer>

#include <cstring>
#include <map>
#include <mutex>
#include <vector>

#include "app/DevInfoFile.h"
#include "app/Log.h"
#include "app/RecInfoFile.h"
#include "app/RecoverFile.h"
#include "app/UserInfoFile.h"
#include "platform/StringTable.h"

namespace {

constexpr UINT kStrSaveFailed = 39340;
constexpr UINT kStrSavedLater = 39341;
constexpr int kRetryMs = 3000;

struct Failure {
  int error = 0;
  bool told = false;
};

std::mutex g_mutex;
std::map<std::string, Failure> g_failing;       // by path
std::vector<std::string> g_savedLater;          // told failures saved since
std::map<std::string, std::function<void()>> g_resavers;  // by file name
std::function<void(const QString&)> g_notify;   // UI thread only
QTimer* g_timer = nullptr;                       // UI thread only

// The text after the last slash, so "/a/Config/RecInfo.xml" gives the key "RecInfo.xml"; a path
// without a slash is its own key.
std::string FileName(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

void StartTimerOnUi() {
  if (!g_timer) {
    g_timer = new QTimer(QCoreApplication::instance());
    g_timer->setInterval(kRetryMs);
    QObject::connect(g_timer, &QTimer::timeout, [] { RetryPendingConfigSaves(); });
  }
  if (!g_timer->isActive()) g_timer->start();
}

// Can be called from any thread: the queued call runs later on the application's thread, where the
// timer must live, and so never inside the save that has just failed.
void ScheduleRetries() {
  QCoreApplication* app = QCoreApplication::instance();
  if (!app) return;  // no event loop: the caller retries by hand
  // The first round comes soon, so the operator hears of it at once.
  QMetaObject::invokeMethod(app, [] {
    StartTimerOnUi();
    QTimer::singleShot(0, QCoreApplication::instance(), [] { RetryPendingConfigSaves(); });
  }, Qt::QueuedConnection);
}

QString Wide(const std::string& utf8) { return QString::fromStdString(utf8); }

}  // namespace

// For the results fail, fail, success on one path, the first is logged and schedules a round, the
// second only refreshes the error, and the third logs the recovery and removes the entry.
void NoteConfigSave(const std::string& path, bool ok, int error) {
  bool schedule = false;
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    if (!g_resavers.count(FileName(path))) return;
    auto it = g_failing.find(path);
    if (ok) {
      if (it == g_failing.end()) return;
      // Only an operator who heard of the failure is told of the recovery; otherwise the log line
      // is enough.
      if (it->second.told) {
        g_savedLater.push_back(path);
        schedule = true;  // the operator hears that it is saved now
      }
      g_failing.erase(it);
    }
    if (ok) {
      WriteLog(6, "Config: %s is saved now; the change held back is on disk", path.c_str());
    } else if (it != g_failing.end()) {
      it->second.error = error;
      return;  // logged and told at its first failure
    } else {
      g_failing[path].error = error;
      schedule = true;
    }
  }
  if (ok) {
    if (schedule) ScheduleRetries();
    return;
  }
  WriteLog(-2, "Config: %s could not be saved (%s); the change is kept and saved again as soon as it can be",
           path.c_str(), std::strerror(error));
  if (schedule) ScheduleRetries();
}

bool ConfigSaveFailing(const std::string& path) {
  std::lock_guard<std::mutex> lock(g_mutex);
  return g_failing.count(path) != 0;
}

void SetConfigResaver(const std::string& fileName, std::function<void()> resave) {
  std::lock_guard<std::mutex> lock(g_mutex);
  if (resave)
    g_resavers[fileName] = std::move(resave);
  else
    g_resavers.erase(fileName);
}

void RegisterConfigResavers() {
  SetConfigResaver("DevInfo.xml", [] { SaveDevInfo(); });
  SetConfigResaver("UserInfo.xml", [] { SaveUserInfo(); });
  SetConfigResaver("RecInfo.xml", [] { SaveRecInfo(); });
  SetConfigResaver("Recover.xml", [] { SaveRecoverInfo(); });
}

void SetConfigSaveNotifier(std::function<void(const QString&)> notify) { g_notify = std::move(notify); }

// Returns a text even when no failure is recorded for path; the error is then 0 and the reason
// given is that of EIO.
QString TakeConfigSaveFailureNotice(const std::string& path) {
  int error = 0;
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    auto it = g_failing.find(path);
    if (it != g_failing.end()) {
      it->second.told = true;
      error = it->second.error;
    }
  }
  return LoadStr(kStrSaveFailed).arg(Wide(path), QString::fromLocal8Bit(std::strerror(error ? error : EIO)));
}

void RetryPendingConfigSaves() {
  std::vector<std::string> untold, saved, failing;
  std::vector<std::function<void()>> resave;
  {
    // Copies what the round needs and lets go of the mutex: the notices below and NoteConfigSave,
    // reached from a re-saver, lock it again, and it is not recursive.
    std::lock_guard<std::mutex> lock(g_mutex);
    for (auto& [path, f] : g_failing) {
      failing.push_back(path);
      if (!f.told) untold.push_back(path);
      auto r = g_resavers.find(FileName(path));
      if (r != g_resavers.end()) resave.push_back(r->second);
    }
    saved.swap(g_savedLater);
  }
  // Told before the re-saves, so a save that succeeds later in this same round still finds the
  // failure marked as told and queues its "saved" notice.
  for (const std::string& path : untold) {
    const QString text = TakeConfigSaveFailureNotice(path);
    if (g_notify) g_notify(text);
  }
  for (const std::string& path : saved)
    if (g_notify) g_notify(LoadStr(kStrSavedLater).arg(Wide(path)));
  // Each file is saved again from the lists as they are now.
  for (auto& fn : resave) fn();
  // The list was taken before the re-saves, so the timer outlives the round that succeeds and
  // stops in the next one that begins with nothing failing. That extra round also delivers the
  // "saved" notices.
  if (g_timer && failing.empty()) g_timer->stop();
}

// Re-savers, notifier and a running timer stay as they are.
void ResetConfigSaveState() {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_failing.clear();
  g_savedLater.clear();
}
