// Records a simulated camera with the scheduler until it is killed; prints
// "FILE <path>" once the record file exists. Used by the killed-client test.
#include <QApplication>
#include <QDir>
#include <QTimer>

#include <cstdio>

#include "RecDevsimRig.h"
#include "RecTestSupport.h"
#include "record/RecSchemeManager.h"

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  if (argc < 2) return 2;
  const std::string root = argv[1];
  rectest::DevsimRig rig;
  std::string error;
  if (!rig.Start(error)) {
    std::fprintf(stderr, "rec_record_child: %s\n", error.c_str());
    return 1;
  }
  REC_SCHEME_INFO* s = rectest::Scheme("All", 0, {root});
  s->lstTimeInfo.push_back(rectest::Segment(1, 8, 0, 0, 0, 23, 59, 59));
  {
    std::lock_guard<CCriticalSection> lock(g_csConfig);
    s->lstDevInfo.push_back(g_lstDevInfo.front());
    g_lstRecSchemeInfo.push_back(s);
  }
  rectest::RealTimeClock clock(2026, 1, 5, 10, 0, 0);
  CRecSchemeManager mgr(0);
  mgr.Start();
  const QString day = QString::fromStdString(root + "/Record/Gate/Local/Schedule/2026/1/5");
  QTimer poll;
  bool told = false;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    const QStringList files = QDir(day).entryList({"*.avi"}, QDir::Files);
    if (!told && !files.isEmpty()) {
      std::printf("FILE %s/%s\n", day.toUtf8().constData(), files.front().toUtf8().constData());
      std::fflush(stdout);
      told = true;
    }
  });
  poll.start(100);
  // Killed by the test; ends by itself after a minute otherwise.
  QTimer::singleShot(60000, &app, [&] { app.quit(); });
  app.exec();
  mgr.RequestStop();
  mgr.Wait(3000);
  return 0;
}
