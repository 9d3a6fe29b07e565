// The drag picture of the device list, on an X server of the test's own with
// real pointer and key events (xdotool): a camera dragged from the tree shows
// its row's picture at the pointer over a video pane, and the picture goes
// at the drop and at Esc. The test's pictures are kept under
// <build>/screenshots/devtree/.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTreeWidget>
#include <QWindow>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "DevTreeFixture.h"
#include "devtree/DeviceListDlg.h"
#include "fakes/NullDevListHost.h"
#include "support/HeldDrag.h"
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

  struct Row {
    const char* step;
    bool esc;
  } rows[] = {{"drop", false}, {"esc", true}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.step);
    host->drops.clear();
    // Held over the pane until the test has seen it, then dropped or ended by Esc.
    e2e::HeldDrag drag(x, from, to, r.esc);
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
    drag.Go();
    if (r.esc) {
      EXPECT_TRUE(WaitFor([&] { return !list->m_bDragging && PicturePixels(shot(), probe, base) == 0; }, 20000))
          << "Esc left the picture or the drag";
      drag.Go();
    }
    // The window keeps going while the gesture ends.
    EXPECT_TRUE(WaitFor([&] { return drag.Ended(); }, 30000)) << "the gesture did not end";
    EXPECT_TRUE(drag.Sent());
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
