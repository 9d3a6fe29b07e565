// Time from opening a pane on a D1 camera (CVideoWnd::AddWatch) to the first
// picture painted in it, beside the time a low-delay ffmpeg reading the same
// stream takes to its first decoded frame (process start to exit after one
// frame). Both against the test RTSP server on loopback, several tries each,
// medians compared.
#include <QApplication>
#include <QImage>
#include <QWidget>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "RtspTestServer.h"
#include "live/LiveTestDevice.h"
#include "app/ConfigRecords.h"
#include "components/streampull/IStreamPull.h"
#include "live/RtspEvents.h"
#include "live/VideoWnd.h"

using namespace std::chrono;

namespace {

double Now() { return duration<double>(steady_clock::now().time_since_epoch()).count(); }

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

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

double FfmpegOnce(const std::string& url) {
  const double start = Now();
  const pid_t pid = fork();
  if (pid == 0) {
    // Bounded: a reference that never gets a frame ends by itself.
    execlp("timeout", "timeout", "20", "ffmpeg", "-nostdin", "-v", "quiet", "-fflags", "nobuffer", "-flags",
           "low_delay", "-probesize", "100000", "-analyzeduration", "100000",
           "-rtsp_transport", "tcp", "-i", url.c_str(), "-frames:v", "1", "-f", "null", "-", nullptr);
    _exit(127);
  }
  if (pid < 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? (Now() - start) * 1000 : -1;
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  testsupport::RtspTestServer server;
  testsupport::RtspTestServer::Options o;
  o.lifetimeSec = 600;
  o.gop = 25;
  if (!server.Start(o)) {
    std::fprintf(stderr, "bench_live_pane: %s\n", server.Error().c_str());
    return 1;
  }
  std::vector<double> ours, ref;
  for (int i = 0; i < 7; ++i) {
    const double a = OursOnce(server.Port());
    const double b = FfmpegOnce(server.Url("d1"));
    if (a > 0) ours.push_back(a);
    if (b > 0) ref.push_back(b);
    std::printf("try %d: pane %.0f ms, ffmpeg %.0f ms\n", i + 1, a, b);
  }
  server.Stop();
  if (ours.empty() || ref.empty()) {
    std::printf("bench_live_pane: no picture\n");
    return 1;
  }
  const double m = Median(ours), r = Median(ref);
  std::printf("RESULT live_pane_first_picture ours=%.0f ref=%.0f unit=ms ratio=%.3f\n", m, r, m / r);
  return 0;
}
