// The device page's changes need the role's configuration right: without it
// every change is refused with one message and nothing changes.
#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "TestPageHost.h"
#include "admin/AdminRight.h"
#include "admin/SettingDevInfoDlg.h"
#include "components/lansearch/CSearchIPCDriver.h"
#include "platform/StringTable.h"
#include "ui/ResMsgDlg.h"

using namespace admin_test;

namespace {

// One page and one filled form serve both halves: ten handlers run with UserManager at 0, then the
// device add runs again with it at 1, so the right is what separates refusal from success.
TEST(DevicePageRights, EveryChangeIsRefusedWithoutTheRight)
{
    ResetLists();
    fakes::FakeDeviceControl control;
    TestPageHost host;
    host.control = &control;
    CSettingDevInfoDlg page(host, std::make_unique<CSearchIPCDriver>());
    // Answers yes to every question, so a handler that asks first cannot pass this test merely
    // because the operator declined.
    page.m_confirm = [](const QString&) { return true; };
    DevForm f;
    f.group = "Default";
    f.name = "Gate";
    f.address = "127.0.0.3";
    f.videoPort = "554";
    f.ptzPort = "8091";
    f.login = "admin";
    f.password = "pw";
    page.WriteForm(f);
    // Cleared only after the page is built, so the handlers must go by the session's right at the
    // click, not one remembered from construction.
    g_LoginSession.Right.UserManager = 0;
    const std::function<void()> paths[] = {
        [&] { page.OnBnClickedBtnGroupAdd(); },      [&] { page.OnBnClickedBtnGroupDel(); },
        [&] { page.OnBnClickedBtnGroupModify(); },   [&] { page.OnBnClickedBtnDevAdd(); },
        [&] { page.OnBnClickedBtnDevDel(); },        [&] { page.OnBnClickedBtnDevModify(); },
        [&] { page.OnBnClickedBtnIpcModify(); },     [&] { page.OnBnClickedBtnFactoryRestore(); },
        [&] { page.OnBnClickedBtnBatchModifyIp(); }, [&] { page.OnBnClickedBtnIpcAdd(); },
    };
    for (const auto& path : paths) {
        path();
        EXPECT_EQ(page.m_pMsgDlg->Text(), LoadStr(admin::kStrNoConfigRight));
        page.m_pMsgDlg->OnClickOk();
    }
    EXPECT_TRUE(g_lstDevInfo.empty());
    EXPECT_EQ(g_lstDevGroupInfo.size(), 2u);
    // An empty log shows that no handler sent the device a command before refusing.
    EXPECT_TRUE(control.log.Calls().empty());

    // With the right the same add goes through.
    g_LoginSession.Right.UserManager = 1;
    page.OnBnClickedBtnDevAdd();
    EXPECT_EQ(g_lstDevInfo.size(), 1u);
    // The device list is global and outlives the test, so the added entry is taken out again.
    g_lstDevInfo.clear();
}

}  // namespace
