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
    ChildNode child;
    VSS_DEV_ITEM far = CameraItem("10.49.0.1", "Far camera", "02-00-00-00-49-01");
    far.nStream = 0;
    child.devices = {far};
    ASSERT_TRUE(child.Start());
    const int port = child.port;
    WriteVssInfo("Branch", port);
    Open();
    dlg_->OnTimer(TIMER_VSS_LOGIN);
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
    auto answerList = [&] { child.AnswerLists(); };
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
            child.SkipLists();
            const int asked = child.seen.Count(WM_VX_DEVLIST_REQUEST);
            ASSERT_EQ(1, child.node.StartVX("127.0.0.1", port, 100, 10));
            ASSERT_TRUE(WaitFor([&] { return child.seen.Count(WM_VX_DEVLIST_REQUEST) > asked; }, 30000))
                << "logged in again";
        }
        child.node.StopVX();
        ASSERT_TRUE(WaitFor([&] { return g_lstVssInfo.empty(); }, 10000));
        answerBoxes();
    }
    EXPECT_EQ(shown, std::vector<QString>{lost}) << "told lost once";

    // It stays this time: told back once.
    shown.clear();
    child.SkipLists();
    ASSERT_EQ(1, child.node.StartVX("127.0.0.1", port, 100, 10));
    ASSERT_TRUE(WaitFor([&] { answerList(); return listed(); }, 30000));
    answerBoxes();
    EXPECT_EQ(shown, std::vector<QString>{arrived});
    child.node.Release();
}

}  // namespace
