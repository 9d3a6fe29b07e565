// The boxes about a child server ("list arrived", "abnormal disconnect") as
// the client logs in to a child by itself again and again: each is shown once
// per change of the server's state, not at every automatic re-login, so no
// pile of boxes waits over the live view.
#include "CascadeDevsim.h"
#include "ui/ResMsgDlg.h"

namespace {

using namespace cascade_test;
using testsupport::WaitFor;

TEST_F(CascadeDevsimTest, AServerThatKeepsDroppingIsToldLostOnceAndBackOnce)
{
    vx::Node child;
    NodeWindow childSeen;
    ASSERT_EQ(1, child.Init());
    child.SetMsgWnd(childSeen.wnd->Hwnd());
    const int port = FreePort();
    ASSERT_EQ(1, child.StartVX("127.0.0.1", port, 100, 10));
    WriteConfigText(ConfigFilePath("VssInfo.xml"),
                    "<?xml version=\"1.0\" encoding=\"gb2312\" ?>\n<VssList><Qj2Node DevName=\"Branch\" "
                    "IPAddr=\"127.0.0.1\" LoginName=\"admin\" Password=\"" +
                        std::string(kUserDigest) + "\" nPort=\"" + std::to_string(port) + "\"/></VssList>");
    Open();
    dlg_->OnTimer(TIMER_VSS_LOGIN);
    VSS_DEV_ITEM far{};
    far.nKind = DEV_TYPE_IPC;
    std::strcpy(far.szAddress, "10.49.0.1");
    std::strcpy(far.szName, "Far camera");
    std::strcpy(far.szNodeMac, "02-00-00-00-49-01");
    far.nIndex = 1;
    far.nState = 1;
    CResMsgDlg& box = *dlg_->m_pResMsgDlg;
    // The boxes the operator sees, each answered.
    std::vector<QString> shown;
    auto answerBoxes = [&] {
        QApplication::processEvents();
        while (box.isVisible()) {
            shown.push_back(box.Text());
            box.OnClickOk();
        }
    };
    auto listed = [&] { return !g_lstVssInfo.empty() && g_lstVssInfo.front().pDevList; };
    auto answerList = [&] {
        while (!childSeen.listRequests.empty()) {
            child.RspDeviceList(0, childSeen.listRequests.back(), &far, 1);
            childSeen.listRequests.pop_back();
        }
    };
    const QString arrived = LoadStr(1067), lost = LoadStr(1068).arg("Branch");

    ASSERT_TRUE(WaitFor([&] { answerList(); return listed(); }, 20000));
    answerBoxes();
    EXPECT_EQ(shown, std::vector<QString>{arrived});

    // The child drops; the client logs in again by itself, and the child
    // drops again right after each login, before its list.
    shown.clear();
    for (int drop = 0; drop < 3; ++drop) {
        SCOPED_TRACE(drop);
        if (drop > 0) {
            childSeen.listRequests.clear();
            ASSERT_EQ(1, child.StartVX("127.0.0.1", port, 100, 10));
            ASSERT_TRUE(WaitFor([&] { return !childSeen.listRequests.empty(); }, 30000)) << "logged in again";
        }
        child.StopVX();
        ASSERT_TRUE(WaitFor([&] { return g_lstVssInfo.empty(); }, 10000));
        answerBoxes();
    }
    EXPECT_EQ(shown, std::vector<QString>{lost}) << "told lost once";

    // It stays this time: told back once.
    shown.clear();
    childSeen.listRequests.clear();
    ASSERT_EQ(1, child.StartVX("127.0.0.1", port, 100, 10));
    ASSERT_TRUE(WaitFor([&] { answerList(); return listed(); }, 30000));
    answerBoxes();
    EXPECT_EQ(shown, std::vector<QString>{arrived});
    child.Release();
}

}  // namespace
