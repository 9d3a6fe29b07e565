// Time from opening a pane on a D1 camera (CVideoWnd::AddWatch) to the first
// picture painted in it, beside the time a plain libavformat client in this
// process takes from opening the same stream to its first decoded picture.
// Both against the test RTSP server on loopback (on the helper CPUs), tries
// alternating after uncounted warm-up tries of each; the ratio is the median
// of the tries' pairs. Without a display it starts an Xvfb of its own.
#include <QApplication>
#include <QImage>
#include <QWidget>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "RtspTestServer.h"
#include "bench/BenchProc.h"
#include "bench/BenchUtil.h"
#include "bench/PlainClient.h"
#include "live/LiveTestDevice.h"
#include "app/ConfigRecords.h"
#include "components/streampull/IStreamPull.h"
#include "live/RtspEvents.h"
#include "live/VideoWnd.h"

using namespace std::chrono;

namespace {

using bench::Now;

bool Painted(QWidget* surface) {
  const QImage img = surface->grab(QRect(0, 0, surface->width(), surface->height() / 4)).toImage();
  int lit = 0, all = 0;
  for (int y = 0; y < img.height(); y += 8)
    for (int x = 0; x < img.width(); x += 8, ++all)
      if (qGray(img.pixel(x, y)) > 24) ++lit;
  return all && lit * 3 > all;
}

// ms from AddWatch to the first lit picture in the pane; -1 on time-out.
double OursOnce(int port) {
  std::unique_ptr<IStreamPull> pull = CreateStreamPull();
  QWidget window;
  window.resize(708, 580);
  auto* pane = new CVideoWnd(&window, 0, 0);
  pane->MoveTo(0, 0, 708, 580);
  window.show();
  QApplication::processEvents();
  g_lstDevInfo.push_back(livetest::LoopCamera("bench", port, pull.get()));
  const double start = Now();
  double took = -1;
  if (pane->AddWatch(&g_lstDevInfo.back(), 0) == 0) {
    while (Now() - start < 20) {
      QApplication::processEvents(QEventLoop::AllEvents, 1);
      if (Painted(pane->Surface())) {
        took = (Now() - start) * 1000;
        break;
      }
      std::this_thread::sleep_for(microseconds(500));
    }
  }
  delete pane;
  delete g_lstDevInfo.back().MainStream;
  delete g_lstDevInfo.back().SubStream;
  g_lstDevInfo.clear();
  pull->StopAll();
  return took;
}

}  // namespace

int Run(int argc, char** argv) {
  QApplication app(argc, argv);
  cpu_set_t helpers;
  const bool split = bench::OtherCpus(&helpers);
  testsupport::RtspTestServer server;
  testsupport::RtspTestServer::Options o;
  o.lifetimeSec = 600;
  o.gop = 25;
  o.cpus = split ? &helpers : nullptr;
  if (!server.Start(o)) {
    std::fprintf(stderr, "bench_live_pane: %s\n", server.Error().c_str());
    return 1;
  }
  std::printf("bench_live_pane: test server on %s CPUs\n", split ? "the other" : "the same");
  // Uncounted tries of each side first: the first use in the process of the
  // libraries' code and tables, and the allocator's first picture buffers,
  // fall on whichever side runs first.
  for (int i = 0; i < 2; ++i) {
    const double a = OursOnce(server.Port());
    const double b = bench::PlainClientFirstFrame(server.Url("d1")) * 1000;
    std::printf("warm-up %d (not counted): pane %.0f ms, libavformat %.0f ms\n", i + 1, a, b);
  }
  std::vector<double> ours, ref;
  for (int i = 0; i < 7; ++i) {
    const double a = OursOnce(server.Port());
    const double b = bench::PlainClientFirstFrame(server.Url("d1")) * 1000;
    ours.push_back(a);
    ref.push_back(b);
    std::printf("try %d: pane %.0f ms, libavformat %.0f ms\n", i + 1, a, b);
  }
  server.Stop();
  const bench::PairFigure f = bench::FromPairs(ours, ref);
  if (f.pairs == 0) {
    std::printf("bench_live_pane: no picture\n");
    return 1;
  }
  std::printf("%s\n", bench::PairResult("live_pane_first_picture", f, "ms", 0).c_str());
  return 0;
}

int main(int argc, char** argv) {
  // The first picture painted is a painting figure, taken on an X server:
  // without a display (and no platform named), on an Xvfb of its own.
  pid_t ownX = -1;
  const char* display = std::getenv("DISPLAY");
  if ((!display || !*display) && !std::getenv("QT_QPA_PLATFORM")) {
    std::string name;
    ownX = bench::StartXvfb(&name);
    if (ownX < 0) {
      std::fprintf(stderr, "bench_live_pane: no DISPLAY and Xvfb did not start\n");
      return 1;
    }
    setenv("DISPLAY", name.c_str(), 1);
  }
  const int rc = Run(argc, argv);
  if (ownX > 0) {  // after the application let go of its connection
    kill(ownX, SIGTERM);
    waitpid(ownX, nullptr, 0);
  }
  return rc;
}
