// The remote configuration window and a live pane on the same simulated
// camera: the operator changes the main stream's size in the window, the
// camera carries it out, and the pane that plays the stream shows pictures of
// the new size without being opened again.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QTemporaryDir>
#include <QWidget>

#include <memory>
#include <string>
#include <vector>

#include "AdminTestSupport.h"
#include "SimControlServer.h"
#include "SimVideoServer.h"
#include "app/AppSettings.h"
#include "components/remotecfg/widgets/DevConfigWindow.h"
#include "components/remotecfg/RemoteConfig.h"
#include "components/render/IRender.h"
#include "live/LiveTestDevice.h"
#include "live/VideoWnd.h"
#include "support/LoopDevSim.h"
#include "support/WaitFor.h"

using testsupport::WaitFor;

namespace {

TEST(RemoteConfigLive, ThePlayingPaneShowsTheNewSize)
{
    const DevSimSettings s = testsupport::LoopDevSim("camera", "CAM-CFG", "cfg-pass");
    std::string error;
    auto cam = std::make_shared<SimCamera>(s.serial, 1);
    SimVideoServer video(s, {cam});
    ASSERT_TRUE(video.Start(error)) << error;
    auto sim = std::make_shared<SimDevice>(s, std::vector{cam});
    SimControlServer control({sim});
    ASSERT_TRUE(control.Start(error)) << error;

    auto pull = CreateStreamPull();
    QWidget top;
    top.resize(1100, 560);
    auto* pane = new CVideoWnd(&top, 0, 0);
    pane->MoveTo(0, 0, 480, 400);
    QWidget* configPane = new QWidget(&top);
    configPane->setGeometry(490, 0, 600, 540);
    top.show();
    DEV_INFO* dev = nullptr;
    {
        std::lock_guard<CCriticalSection> lock(g_csConfig);
        g_lstDevInfo.clear();
        g_lstDevInfo.push_back(livetest::LoopCamera("cfg cam", video.Port(), pull.get()));
        dev = &g_lstDevInfo.back();
    }
    QTemporaryDir dir;
    const int savedFmt = g_nCapturePicFmt;
    g_nCapturePicFmt = kSnapshotJpg;
    int shots = 0;
    // The size of the picture the pane shows now, by its snapshot.
    auto shownSize = [&]() {
        const std::string prefix = dir.filePath(QString("s%1").arg(++shots)).toStdString();
        if (pane->SnapShot(prefix.c_str()) != 0)
            return QSize();
        const QStringList files = QDir(dir.path()).entryList({QString("s%1*").arg(shots)}, QDir::Files);
        return files.isEmpty() ? QSize() : QImage(dir.filePath(files.front())).size();
    };

    ASSERT_EQ(pane->AddWatch(dev, 0), 0);
    EXPECT_TRUE(WaitFor([&] { return shownSize() == QSize(704, 576); }, 20000));

    // The operator opens the camera's configuration window over the pane.
    const QPoint tl = configPane->mapToGlobal(QPoint(0, 0));
    const int h = CFG_QJ_Init("127.0.0.1", control.Port(0), "admin", "cfg-pass", "en", configPane);
    ASSERT_GT(h, 0);
    CFG_QJ_ShowModelessDlg(h, tl.x(), tl.y(), tl.x() + 600, tl.y() + 540);
    auto* window = configPane->findChild<remotecfg::DevConfigWindow*>();
    ASSERT_TRUE(window);
    ASSERT_TRUE(WaitFor([&] { return window->Loaded(); }, 8000)) << window->StatusText().toStdString();
    window->SetStreamRow(0, 640, 360, 25, 1024);
    window->Apply();
    EXPECT_TRUE(WaitFor([&] { return cam->Stream(0).width == 640; }, 8000));
    EXPECT_TRUE(WaitFor([&] { return shownSize() == QSize(640, 360); }, 20000));
    QApplication::processEvents();
    admin_test::Shot(top, "remote-config-window-and-pane.png");

    CFG_QJ_UnInit(h);
    g_nCapturePicFmt = savedFmt;
    delete pane;
    {
        std::lock_guard<CCriticalSection> lock(g_csConfig);
        for (DEV_INFO& d : g_lstDevInfo) {
            delete d.MainStream;
            delete d.SubStream;
        }
        g_lstDevInfo.clear();
    }
    pull->StopAll();
    pull.reset();
    control.Stop();
    video.Stop();
}

}  // namespace
