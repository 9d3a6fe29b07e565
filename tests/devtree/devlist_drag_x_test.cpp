// The drag picture of the device list, on an X server of the test's own with
// real pointer and key events (xdotool): a camera dragged from the tree shows
// its row's picture at the pointer over a video pane, and the picture goes
// at the drop and at Esc. The test's pictures are kept under
// <build>/screenshots/devtree/.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTreeWidget>
#include <QWindow>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "DevTreeFixture.h"
#include "devtree/DeviceListDlg.h"
#include "fakes/NullDevListHost.h"
#include "support/WaitFor.h"
#include "support/XDisplay.h"

using namespace devtree_test;
using testsupport::WaitFor;

namespace {

struct DropHost : NullDevListHost {
  void DropOnPane(QWidget* under, DEV_INFO* d) override { drops.push_back({under, d->DevName}); }
  std::vector<std::pair<QWidget*, std::string>> drops;
};

// The picture's background (the tree's base colour) in a rectangle of the
// black pane: how many of its pixels show it.
int PicturePixels(const QImage& shot, const QRect& r, QColor base) {
  return e2e::CountColour(shot, r, base.red(), base.green(), base.blue(), 24);
}

}  // namespace

TEST(DevListDragImage, FollowsThePointerOverAPaneAndGoesAtTheDropAndAtEsc) {
  e2e::XDisplay x;
  ASSERT_TRUE(x.Start(1024, 768)) << "Xvfb did not start";
  for (const std::string& kv : x.ClientEnv()) {
    const auto eq = kv.find('=');
    setenv(kv.substr(0, eq).c_str(), kv.substr(eq + 1).c_str(), 1);
  }
  int argc = 1;
  char name[] = "test_devtree_drag_x";
  char* argv[] = {name, nullptr};
  QApplication app(argc, argv);
  ASSERT_EQ(QGuiApplication::platformName(), "xcb");
  UseEnglish();
  LoadFixture();
  SetPage(0);

  // A page: the device list at the left, a black video pane at the right.
  QWidget page(nullptr, Qt::FramelessWindowHint);
  page.setGeometry(0, 0, 1024, 768);
  auto hostOwned = std::make_unique<DropHost>();
  DropHost* host = hostOwned.get();
  auto* list = new CDeviceListDlg(&page, std::move(hostOwned));
  list->setGeometry(0, 0, 219, 700);
  list->OnBnClickedGroupView();
  auto* pane = new QWidget(&page);
  pane->setGeometry(300, 50, 640, 480);
  QPalette black = pane->palette();
  black.setColor(QPalette::Window, Qt::black);
  pane->setPalette(black);
  pane->setAutoFillBackground(true);
  page.show();
  ASSERT_TRUE(WaitFor([&] {
    QApplication::processEvents();
    return page.windowHandle() && page.windowHandle()->isExposed();
  }));

  QTreeWidgetItem* door = nullptr;
  for (QTreeWidgetItem* it : VisibleItems(list->Tree()))
    if (it->text(0) == "Door") door = it;
  ASSERT_NE(door, nullptr);
  const QWidget* vp = list->Tree()->viewport();
  const QPoint from = vp->mapToGlobal(list->Tree()->visualItemRect(door).center());
  const QPoint to(620, 290);
  // Right of the hot spot (10, 10): the row's text on the picture's background.
  const QRect probe(to.x() + 12, to.y() - 8, 30, 14);
  const QColor base = list->Tree()->palette().color(QPalette::Base);
  auto shot = [&] {
    QApplication::processEvents();
    return x.Grab();
  };
  ASSERT_TRUE(WaitFor([&] { return PicturePixels(shot(), probe, base) == 0; })) << "the pane is not black";

  // A drag held over the pane until the test has seen it (xdotool waits for
  // the window's name), then dropped or ended by Esc.
  auto drag = [&](const std::string& step, bool esc) {
    auto num = [](int v) { return std::to_string(v); };
    std::vector<std::string> a = {"mousemove", num(from.x()), num(from.y()), "sleep", "0.3", "mousedown", "1",
                                  "sleep", "0.2"};
    for (int i = 1; i <= 4; ++i)
      a.insert(a.end(), {"mousemove", num(from.x() + (to.x() - from.x()) * i / 4),
                         num(from.y() + (to.y() - from.y()) * i / 4), "sleep", "0.1"});
    a.insert(a.end(), {"search", "--sync", "--name", "qj-drag-seen-" + step});
    if (esc) a.insert(a.end(), {"key", "Escape", "search", "--sync", "--name", "qj-drag-esc-" + step});
    a.insert(a.end(), {"mouseup", "1"});
    return a;
  };

  struct Row {
    const char* step;
    bool esc;
  } rows[] = {{"drop", false}, {"esc", true}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.step);
    host->drops.clear();
    page.setWindowTitle("qj-drag-page");
    bool gestured = false;
    std::atomic<bool> ended{false};
    std::thread gesture([&] {
      gestured = x.Xdotool(drag(r.step, r.esc));
      ended = true;
    });
    QImage mid;
    const bool seen = WaitFor([&] {
      mid = shot();
      return PicturePixels(mid, probe, base) > 100;
    }, 20000);
    EXPECT_TRUE(seen) << "no picture at the pointer over the pane";
    if (seen) {
      EXPECT_TRUE(list->m_bDragging);
      e2e::KeepPicture(mid, "devtree", std::string("drag-over-pane-") + r.step);
    }
    if (r.esc) {
      page.setWindowTitle(QString::fromStdString(std::string("qj-drag-seen-") + r.step));
      EXPECT_TRUE(WaitFor([&] { return !list->m_bDragging && PicturePixels(shot(), probe, base) == 0; }, 20000))
          << "Esc left the picture or the drag";
      page.setWindowTitle(QString::fromStdString(std::string("qj-drag-esc-") + r.step));
    } else {
      page.setWindowTitle(QString::fromStdString(std::string("qj-drag-seen-") + r.step));
    }
    // The gesture ends once the window is named; the window keeps going meanwhile.
    EXPECT_TRUE(WaitFor([&] { return ended.load(); }, 30000)) << "xdotool did not end";
    gesture.join();
    EXPECT_TRUE(gestured);
    EXPECT_TRUE(WaitFor([&] { return !list->m_bDragging && PicturePixels(shot(), probe, base) == 0; }, 20000))
        << "the picture stayed after the " << r.step;
    if (r.esc) {
      EXPECT_TRUE(host->drops.empty()) << "Esc dropped the camera";
    } else {
      ASSERT_EQ(host->drops.size(), 1u);
      EXPECT_EQ(host->drops[0].first, pane) << "the drop found the picture, not the pane";
      EXPECT_EQ(host->drops[0].second, "Door");
    }
  }
  page.close();
  g_lstDevInfo.clear();
  g_lstVssInfo.clear();
}
