// The device management page as the operator uses it: the form's
// questions and what it shows, and the LAN search against simulated devices
// on loopback addresses with batch add and the batch address change.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QDir>
#include <QLineEdit>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <thread>

#include "DiscoveryResponder.h"
#include "TestPageHost.h"
#include "admin/DevPageStrings.h"
#include "admin/ModifyIPDlg.h"
#include "admin/SettingDevInfoDlg.h"
#include "app/ConfigDocument.h"
#include "app/ConfigSaveState.h"
#include "app/DevInfoFile.h"
#include "components/lansearch/CSearchIPCDriver.h"
#include "components/lansearch/LanSearch.h"
#include "fakes/FakeLanSearch.h"
#include "platform/Clock.h"
#include "platform/StringTable.h"
#include "support/SmallFs.h"
#include "support/WaitFor.h"
#include "ui/ReportCtrl.h"
#include "ui/ResMsgDlg.h"

using namespace admin_test;
using namespace devpage;
using namespace std::chrono_literals;

namespace {

std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Pictures of the page for the reviewer, beside the build's other screenshots.
void Shot(QWidget& w, const char* name)
{
    const char* bin = std::getenv("QJ_TEST_BINARY_DIR");
    QDir dir(QString::fromUtf8(bin ? bin : "."));
    dir.mkpath(QStringLiteral("screenshots/admin"));
    EXPECT_TRUE(w.grab().toImage().save(dir.filePath(QStringLiteral("screenshots/admin/") + name)));
}

DevSimSettings Sim(const char* type, const char* bind, const char* serial)
{
    DevSimSettings s;
    s.type = type;
    s.bind = bind;
    s.port = 0;
    s.serial = serial;
    s.password = "cam-pass";
    s.lifetimeSeconds = 60;
    std::string error;
    EXPECT_TRUE(FinishDevSimSettings(s, error)) << error;
    return s;
}

class PageTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ResetLists();
        host.control = &control;
    }
    void TearDown() override { g_lstDevInfo.clear(); }

    // A page whose search is aimed at the given loopback targets.
    void MakePage(std::vector<std::string> targets = {})
    {
        LanSearchOptions o;
        o.targets = std::move(targets);
        o.bindAddress = "127.0.0.1";
        o.probeIntervalMs = 200;
        o.requestTimeoutMs = 1000;
        page = std::make_unique<CSettingDevInfoDlg>(
            host, std::make_unique<CSearchIPCDriver>(std::make_unique<LanSearch>(o)));
        page->resize(1000, 700);
        page->m_confirm = [this](const QString& q) {
            questions << q;
            return answer;
        };
    }
    // The message on screen; answered so that the next one shows.
    QString Msg()
    {
        // A saved change is answered once the device file is written.
        FlushDevInfoSave();
        QCoreApplication::processEvents();
        const QString t = page->m_pMsgDlg->isVisible() ? page->m_pMsgDlg->Text() : QString();
        if (page->m_pMsgDlg->isVisible())
            page->m_pMsgDlg->OnClickOk();
        return t;
    }
    void Search(int count)
    {
        page->OnBnClickedBtnIpcSearch();
        ASSERT_TRUE(page->m_bSearching);
        ASSERT_TRUE(testsupport::WaitFor([&] { return page->SearchDriver()->GetDevCount() >= count; }, 5000));
        page->OnTimer(CSettingDevInfoDlg::TIMER_IPC_SEARCH);
        page->OnBnClickedBtnIpcSearch();  // stop: the rows stay
        ASSERT_EQ(page->m_listIpc->GetItemCount(), count);
    }
    // A P2P add of the identity on a new page; the message it ends with.
    QString AddP2P(const char* identity)
    {
        MakePage();
        page->OnSourceP2P();
        page->Field(1049)->setText(QString::fromLatin1(identity));
        page->Field(1052)->setText(QStringLiteral("pw"));
        page->OnBnClickedBtnDevAdd();
        if (!testsupport::WaitFor([&] { return page->m_pMsgDlg->isVisible(); }, 5000))
            return QString();
        return Msg();
    }
    // The message a request to a device ends with, once the answer is in.
    QString WaitMsg()
    {
        if (!testsupport::WaitFor([&] { return page->m_pMsgDlg->isVisible(); }, 10000))
            return QString();
        return Msg();
    }
    int RowOf(const char* ip)
    {
        for (int r = 0; r < page->m_listIpc->GetItemCount(); ++r)
            if (page->m_listIpc->GetItemText(r, 0) == QString::fromLatin1(ip))
                return r;
        return -1;
    }

    fakes::FakeDeviceControl control;
    TestPageHost host;
    std::unique_ptr<CSettingDevInfoDlg> page;
    QStringList questions;
    bool answer = true;
};

TEST_F(PageTest, ShowingADeviceNeverShowsItsPasswordAndDeleteAsksFirst)
{
    MakePage();
    DevForm f;
    f.group = "Default";
    f.name = "Door";
    f.address = "127.0.0.2";
    f.videoPort = "554";
    f.ptzPort = "8091";
    f.login = "admin";
    f.password = "cam-pass";
    page->WriteForm(f);
    page->OnBnClickedBtnDevAdd();
    EXPECT_EQ(Msg(), LoadStr(kStrDevAdded));
    ASSERT_EQ(g_lstDevInfo.size(), 1u);

    page->DisplayDevInfo(&g_lstDevInfo.front());
    EXPECT_EQ(page->Field(1054)->text(), QStringLiteral("Door"));
    EXPECT_EQ(page->Field(1049)->text(), QStringLiteral("127.0.0.2"));
    EXPECT_TRUE(page->Field(1052)->text().isEmpty());
    Shot(*page, "device_form.png");

    answer = false;
    page->OnBnClickedBtnDevDel();
    ASSERT_EQ(questions.size(), 1);
    EXPECT_TRUE(questions[0].contains(QStringLiteral("Door")));
    EXPECT_EQ(g_lstDevInfo.size(), 1u);
    answer = true;
    page->OnBnClickedBtnDevDel();
    EXPECT_TRUE(g_lstDevInfo.empty());
    EXPECT_EQ(Msg(), LoadStr(610));
    // Nothing shown any more: nothing to delete.
    page->OnBnClickedBtnDevDel();
    EXPECT_EQ(Msg(), LoadStr(kStrDevToRemoveMissing));
}

// A refused form names the field it lacks, by the label the form shows.
TEST_F(PageTest, ARefusedFormNamesTheFieldItLacks)
{
    MakePage();
    DevForm full;
    full.group = "Default";
    full.name = "Door";
    full.address = "127.0.0.2";
    full.videoPort = "554";
    full.ptzPort = "8091";
    full.login = "admin";
    full.password = "cam-pass";
    DevForm noName = full, noPassword = full, noSerial = full, noConfigPort = full, noVideoPort = full;
    noName.name.clear();
    noPassword.password.clear();
    noSerial.access = 2;
    noSerial.address.clear();
    noConfigPort.type = kTypeNvr;
    noConfigPort.ptzPort.clear();
    noVideoPort.videoPort.clear();
    struct Row {
        const char* what;
        DevForm form;
        UINT label;
    } rows[] = {
        {"name", noName, kStrDevName},
        {"password", noPassword, kStrPassword},
        // The form's address field keeps its label whatever the access mode.
        {"address, access by serial number", noSerial, kStrDevIp},
        {"a recorder's configuration port", noConfigPort, kStrCfgPort},
        {"video port", noVideoPort, kStrVideoPort},
    };
    for (const Row& r : rows) {
        page->WriteForm(r.form);
        page->OnBnClickedBtnDevAdd();
        EXPECT_EQ(Msg(), LoadStr(kStrMissingField).arg(LoadStr(kStrIncomplete), LoadStr(r.label))) << r.what;
    }
    EXPECT_TRUE(g_lstDevInfo.empty());

    // Modify keeps the stored password; a login name it needs.
    page->WriteForm(full);
    page->OnBnClickedBtnDevAdd();
    EXPECT_EQ(Msg(), LoadStr(kStrDevAdded));
    ASSERT_EQ(g_lstDevInfo.size(), 1u);
    page->DisplayDevInfo(&g_lstDevInfo.front());
    DevForm noLogin = page->ReadForm();
    noLogin.login.clear();
    page->WriteForm(noLogin);
    page->OnBnClickedBtnDevModify();
    const QString shown = Msg();
    EXPECT_EQ(shown, LoadStr(kStrMissingField).arg(LoadStr(kStrIncompleteConfig), LoadStr(kStrLoginName)));
    EXPECT_TRUE(shown.contains(QStringLiteral("Login Name")) || shown.contains(QStringLiteral("登录名")))
        << shown.toStdString();
}

TEST_F(PageTest, PaneOfADeviceNotYetBackOnLineIsReopenedLaterThenGivenUp)
{
    MakePage();
    REOPEN_PANE slow{};
    std::snprintf(slow.dev.IPAddr, sizeof slow.dev.IPAddr, "127.0.0.4");
    slow.pane = 3;
    page->m_lstReopen.push_back(slow);
    host.reopenDone = false;
    page->OnTimer(CSettingDevInfoDlg::TIMER_REOPEN_PANES);
    EXPECT_EQ(host.reopened, std::vector<std::string>{"3:127.0.0.4"});
    ASSERT_EQ(page->m_lstReopen.size(), 1u) << "kept for the next tick";
    host.reopenDone = true;
    page->OnTimer(CSettingDevInfoDlg::TIMER_REOPEN_PANES);
    EXPECT_EQ(host.reopened.size(), 2u);
    EXPECT_TRUE(page->m_lstReopen.empty());

    // A device that never comes back is not tried for ever.
    host.reopenDone = false;
    host.reopened.clear();
    page->m_lstReopen.push_back(slow);
    for (int i = 0; i < CSettingDevInfoDlg::kReopenTries + 5; ++i) page->OnTimer(CSettingDevInfoDlg::TIMER_REOPEN_PANES);
    EXPECT_EQ(host.reopened.size(), std::size_t(CSettingDevInfoDlg::kReopenTries));
    EXPECT_TRUE(page->m_lstReopen.empty());
}

// A modify that changes how a device is reached closes the panes that played
// its channels and, two seconds later, reopens each of them with the new
// address: one pane of a camera, every pane of a video server's channels.
TEST_F(PageTest, AModifiedDevicesPanesAreReopenedWithTheNewAddress)
{
    struct Case {
        int type;
        std::map<std::string, int> watched;   // channel record -> its pane
        std::vector<std::string> reopened;
    };
    const Case cases[] = {
        {kTypeIpc, {{"Gate", 3}}, {"3:Gate@127.0.38.9"}},
        {kTypeDvs,
         {{"Gate-Stream1", 0}, {"Gate-Stream3", 7}},
         {"0:Gate-Stream1@127.0.38.9", "7:Gate-Stream3@127.0.38.9"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type == kTypeIpc ? "camera" : "video server");
        ResetLists();
        host.reopenedNames.clear();
        host.panes = c.watched;
        platform::TestClock clock(0);
        platform::SetClock(&clock);
        MakePage();
        DevForm f;
        f.type = c.type;
        f.group = "Default";
        f.name = "Gate";
        f.address = "127.0.38.2";
        f.videoPort = "554";
        f.ptzPort = "8091";
        f.login = "admin";
        f.password = "cam-pass";
        page->WriteForm(f);
        page->OnBnClickedBtnDevAdd();
        EXPECT_EQ(Msg(), LoadStr(kStrDevAdded));
        for (DEV_INFO& d : g_lstDevInfo)
            d.Watching = c.watched.count(d.DevName) ? 1 : 0;

        page->DisplayDevInfo(&g_lstDevInfo.front());
        page->Field(1049)->setText(QStringLiteral("127.0.38.9"));
        page->OnBnClickedBtnDevModify();
        EXPECT_EQ(Msg(), LoadStr(kStrDevModified));
        clock.Advance(CSettingDevInfoDlg::kReopenDelayMs - 1);
        EXPECT_TRUE(host.reopenedNames.empty()) << "not before the device had time to log in";
        clock.Advance(1);
        EXPECT_EQ(host.reopenedNames, c.reopened);
        EXPECT_FALSE(page->IsTimerSet(CSettingDevInfoDlg::TIMER_REOPEN_PANES));
        page.reset();
        platform::SetClock(nullptr);
    }
}

TEST_F(PageTest, TypeRulesOfTheForm)
{
    MakePage();
    QComboBox* type = page->Combo(1286);
    page->OnCbnSelchangeDevType(kTypeNvr);
    EXPECT_EQ(page->Combo(1116)->currentIndex(), 1);
    EXPECT_FALSE(page->Combo(1116)->isEnabled());
    EXPECT_EQ(page->Combo(1117)->count(), 3);
    EXPECT_EQ(page->Field(1051)->text(), QStringLiteral("555"));
    page->OnCbnSelchangeDevType(kTypeDecoder);
    EXPECT_TRUE(page->Field(1051)->text().isEmpty());
    EXPECT_FALSE(page->Field(1051)->isEnabled());
    page->OnCbnSelchangeDevType(kTypePlatform);
    EXPECT_EQ(page->Field(1051)->text(), QStringLiteral("8899"));
    EXPECT_EQ(page->Combo(1115)->count(), 0);
    // The type list speaks the table's language (the built-in one here).
    EXPECT_EQ(type->itemText(kTypeDecoder), QStringLiteral("解码器"));
    EXPECT_EQ(type->itemText(kTypePlatform), LoadStr(kStrVss));
    // The P2P source offers no password of its own.
    page->OnSourceP2P();
    EXPECT_EQ(page->Field(1050)->text(), QStringLiteral("admin"));
    EXPECT_TRUE(page->Field(1052)->text().isEmpty());
}

TEST_F(PageTest, P2PAddLooksUpInTheBackground)
{
    host.cloudReply =
        "<xml><err>0</err><ip>1.1.1.1</ip><ls><DevID>C9</DevID><devsn>SN-C9</devsn><devtype>100</devtype>"
        "<devip>5.6.7.8</devip><devname>Gate</devname></ls></xml>";
    EXPECT_EQ(AddP2P("C9.p2p.example"), LoadStr(kStrDevAdded));
    ASSERT_EQ(g_lstDevInfo.size(), 1u);
    EXPECT_STREQ(g_lstDevInfo.front().DevDomainName, "C9.p2p.example");
    EXPECT_STREQ(g_lstDevInfo.front().DevName, "Gate");
    EXPECT_EQ(g_lstDevInfo.front().UseP2P, 1);

    // The lookup failing is reported; nothing is added.
    host.cloudResult = 5;
    EXPECT_EQ(AddP2P("D1.p2p.example"), LoadStr(kStrCloudAddFailed));
    EXPECT_EQ(g_lstDevInfo.size(), 1u);
}

class SimulatedLan : public PageTest {
protected:
    void SetUp() override
    {
        PageTest::SetUp();
        const char* addrs[] = {"127.0.0.2", "127.0.0.3", "127.0.0.4"};
        const char* types[] = {"camera", "camera", "nvr"};
        const char* serials[] = {"cam0002", "CAM0003", "NVR0004"};
        for (int i = 0; i < 3; ++i) {
            devs.push_back(std::make_unique<DiscoveryResponder>(Sim(types[i], addrs[i], serials[i])));
            std::string error;
            ASSERT_TRUE(devs.back()->Start(error)) << error;
            targets.push_back(std::string(addrs[i]) + ":" + std::to_string(devs.back()->Port()));
        }
        MakePage(targets);
        // The devices' login, typed in the form, goes with every write.
        page->Field(1050)->setText(QStringLiteral("admin"));
        page->Field(1052)->setText(QStringLiteral("cam-pass"));
    }
    std::vector<std::unique_ptr<DiscoveryResponder>> devs;
    std::vector<std::string> targets;
};

TEST_F(SimulatedLan, SearchListsEachDeviceOnceWithItsSerialUpperCased)
{
    Search(3);
    const int r = RowOf("127.0.0.2");
    ASSERT_GE(r, 0);
    EXPECT_EQ(page->m_listIpc->GetItemText(r, 6), QStringLiteral("CAM0002"));
    EXPECT_EQ(page->m_listIpc->GetItemText(r, 1), QStringLiteral("255.255.255.0"));
    page->m_listIpc->SetCheck(r, TRUE);
    Shot(*page, "device_page_search.png");
    // Further polls, while searching and after the stop, list nothing twice.
    page->OnBnClickedBtnIpcSearch();
    ASSERT_TRUE(testsupport::WaitFor([&] { return page->SearchDriver()->GetDevCount() >= 3; }, 5000));
    page->OnTimer(CSettingDevInfoDlg::TIMER_IPC_SEARCH);
    page->OnTimer(CSettingDevInfoDlg::TIMER_IPC_SEARCH);
    page->OnStopSearch();
    page->OnTimer(CSettingDevInfoDlg::TIMER_IPC_SEARCH);
    EXPECT_EQ(page->m_listIpc->GetItemCount(), 3);
}

TEST_F(SimulatedLan, NetworkChangeAsksAndReportsARefusal)
{
    Search(3);
    const int r = RowOf("127.0.0.3");
    page->m_listIpc->SelectItem(r, true, true);
    page->OnNMClickListIpc();
    EXPECT_EQ(page->Field(1141)->text(), QStringLiteral("127.0.0.3"));
    page->Field(1141)->setText(QStringLiteral("127.0.0.33"));
    page->Field(1144)->setText(QStringLiteral("127.0.0.1"));
    page->Field(1143)->setText(QStringLiteral("127.0.0.1"));
    page->Field(1145)->setText(QStringLiteral("127.0.0.1"));

    page->Field(1052)->setText(QStringLiteral("wrong"));
    page->OnBnClickedBtnIpcModify();
    EXPECT_EQ(questions.size(), 1);
    EXPECT_EQ(WaitMsg(), LoadStr(kStrNetWriteFailed));
    EXPECT_EQ(devs[1]->Current().ip, "127.0.0.3");
    EXPECT_EQ(page->m_listIpc->GetItemText(r, 0), QStringLiteral("127.0.0.3"));

    page->Field(1052)->setText(QStringLiteral("cam-pass"));
    page->OnBnClickedBtnIpcModify();
    EXPECT_EQ(WaitMsg(), LoadStr(kStrNetModified));
    EXPECT_EQ(devs[1]->Current().ip, "127.0.0.33");
    EXPECT_EQ(page->m_listIpc->GetItemText(r, 0), QStringLiteral("127.0.0.33"));

    // Another network than the gateway's is refused before anything is sent.
    page->Field(1141)->setText(QStringLiteral("127.0.1.5"));
    page->OnBnClickedBtnIpcModify();
    EXPECT_EQ(Msg(), LoadStr(kStrSameNetwork));
    page->Field(1141)->setText(QStringLiteral("127.0.0.255"));
    page->OnBnClickedBtnIpcModify();
    EXPECT_EQ(Msg(), LoadStr(kStrSameNetwork));
}

// A found device that no longer answers: the press returns at once and the
// answer (none) is told when the request gives up; a page closed while a
// request waits does not wait for it.
TEST_F(SimulatedLan, ADeviceThatNeverAnswersHoldsNeitherThePressNorTheClose)
{
    Search(3);
    const int r = RowOf("127.0.0.3");
    page->m_listIpc->SelectItem(r, true, true);
    page->OnNMClickListIpc();
    for (int id : {1144, 1143, 1145})
        page->Field(id)->setText(QStringLiteral("127.0.0.1"));
    // The device's port now belongs to one that reads and never answers.
    const int port = devs[1]->Port();
    devs[1]->Stop();
    const int silent = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    ::inet_pton(AF_INET, "127.0.0.3", &a.sin_addr);
    ASSERT_EQ(::bind(silent, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);

    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round == 0 ? "network write" : "factory restore");
        if (round == 0)
            page->OnBnClickedBtnIpcModify();
        else
            page->OnBnClickedBtnFactoryRestore();
        EXPECT_TRUE(page->LanRequestBusy());
        EXPECT_FALSE(page->m_pMsgDlg->isVisible()) << "the press waited for the device";
        EXPECT_EQ(WaitMsg(), LoadStr(round == 0 ? kStrNetWriteFailed : kStrRestoreFailed));
    }
    EXPECT_EQ(page->m_listIpc->GetItemText(r, 0), QStringLiteral("127.0.0.3"));

    page->OnBnClickedBtnIpcModify();
    ASSERT_TRUE(page->LanRequestBusy());
    page.reset();
    // The request gives up by itself (the sanitizer build sees any touch of
    // the closed page).
    testsupport::WaitFor([] { return false; }, 3000);
    ::close(silent);
}

TEST_F(SimulatedLan, BatchAddressChangeIsAppliedAndSeenInTheNextSearch)
{
    Search(3);
    page->m_listIpc->SetCheck(RowOf("127.0.0.2"), TRUE);
    page->m_listIpc->SetCheck(RowOf("127.0.0.4"), TRUE);
    int shownTotal = -1, shownDone = -1;
    page->m_changeAddresses = [&](const std::list<DEV_INFO>& devices, CSearchIPCDriver* driver,
                                  const std::set<std::string>& taken) {
        CModifyIPDlg dlg;
        dlg.SetDevList(devices);
        dlg.SetSearchCtrl(driver);
        dlg.SetTakenIps(taken);
        // 127.0.0.3 is free to a ping but a found device has it.
        dlg.m_findFreeIps = [](int) {
            return std::vector<std::string>{"127.0.0.3", "127.0.0.22", "127.0.0.21"};
        };
        dlg.m_nPauseMs = 10;
        dlg.DoModal();
        shownTotal = dlg.m_nTotal;
        shownDone = dlg.Done();
        return dlg.Failed();
    };
    const bool camFirst = RowOf("127.0.0.2") < RowOf("127.0.0.4");
    page->OnBnClickedBtnBatchModifyIp();
    EXPECT_EQ(Msg(), LoadStr(kStrIpChanged));
    EXPECT_EQ(shownTotal, 2);
    EXPECT_EQ(shownDone, 2);
    // Free addresses go out in row order (rows follow the answers' order).
    EXPECT_EQ(devs[0]->Current().ip, camFirst ? "127.0.0.22" : "127.0.0.21");
    EXPECT_EQ(devs[2]->Current().ip, camFirst ? "127.0.0.21" : "127.0.0.22");
    EXPECT_EQ(devs[1]->Current().ip, "127.0.0.3");

    Search(3);
    EXPECT_GE(RowOf("127.0.0.22"), 0);
    EXPECT_GE(RowOf("127.0.0.21"), 0);
    EXPECT_EQ(RowOf("127.0.0.2"), -1);
}

TEST_F(SimulatedLan, BatchAddressChangeReportsDevicesLeftUnchanged)
{
    Search(3);
    page->m_listIpc->SetCheck(0, TRUE);
    page->m_listIpc->SetCheck(1, TRUE);
    page->m_changeAddresses = [&](const std::list<DEV_INFO>& devices, CSearchIPCDriver* driver,
                                  const std::set<std::string>& taken) {
        CModifyIPDlg dlg;
        dlg.SetDevList(devices);
        dlg.SetSearchCtrl(driver);
        dlg.SetTakenIps(taken);
        dlg.m_findFreeIps = [](int) { return std::vector<std::string>{"127.0.0.23"}; };
        dlg.m_nPauseMs = 10;
        dlg.DoModal();
        return dlg.Failed();
    };
    page->OnBnClickedBtnBatchModifyIp();
    EXPECT_EQ(Msg(), LoadStr(kStrIpChangeFailed).arg(1).arg(2));
    // No row checked: nothing happens.
    page->m_listIpc->SetCheck(0, FALSE);
    page->m_listIpc->SetCheck(1, FALSE);
    page->OnBnClickedBtnBatchModifyIp();
    EXPECT_TRUE(Msg().isEmpty());
}

TEST_F(SimulatedLan, BatchAddCountsRealAdditionsOnly)
{
    Search(3);
    for (int r = 0; r < 3; ++r)
        page->m_listIpc->SetCheck(r, TRUE);
    page->OnBnClickedBtnIpcAdd();
    EXPECT_EQ(Msg(), LoadStr(kStrDevAdded));
    ASSERT_EQ(g_lstDevInfo.size(), 3u);
    for (const DEV_INFO& d : g_lstDevInfo) {
        EXPECT_STREQ(d.DevId, d.IPAddr);
        EXPECT_STREQ(d.LoginPsw, "cam-pass");
        EXPECT_GT(d.AuxPtzId, 0);
    }
    EXPECT_EQ(control.log.CallsOf("AddDevice").size(), 3u);
    const int rebuilds = host.rebuilds;

    // Everything listed by serial: only "already added", nothing saved.
    page->OnBnClickedBtnIpcAdd();
    EXPECT_EQ(Msg(), LoadStr(kStrAlreadyAdded));
    EXPECT_TRUE(Msg().isEmpty());
    EXPECT_EQ(g_lstDevInfo.size(), 3u);
    EXPECT_EQ(host.rebuilds, rebuilds);

    // A device whose address another record has is skipped and not counted.
    g_lstDevInfo.clear();
    DEV_INFO other{};
    AT_SET(other.DevName, "Old camera");
    AT_SET(other.IPAddr, "127.0.0.3");
    g_lstDevInfo.push_back(other);
    for (int r = 0; r < 3; ++r)
        page->m_listIpc->SetCheck(r, r == RowOf("127.0.0.3"));
    page->OnBnClickedBtnIpcAdd();
    EXPECT_TRUE(Msg().isEmpty());
    EXPECT_EQ(g_lstDevInfo.size(), 1u);
}

}  // namespace

// The dialog's "done" counts the devices that took their new address, not
// the attempts: a device that refused is not done.
TEST(BatchAddressChange, DoneCountsOnlyTheDevicesThatAccepted)
{
    auto search = std::make_unique<fakes::FakeLanSearch>();
    SEARCH_IPC_INFO found{};
    std::snprintf(found.szIp, sizeof found.szIp, "%s", "127.0.0.50");
    search->SetDevices({found});
    search->StartSearch();
    CSearchIPCDriver driver(std::move(search));
    std::list<DEV_INFO> devices(2);
    devices.front().SearchIndex = 0;  // answers
    devices.back().SearchIndex = 7;   // no such device: refused
    CModifyIPDlg dlg;
    dlg.SetDevList(devices);
    dlg.SetSearchCtrl(&driver);
    dlg.m_findFreeIps = [](int) { return std::vector<std::string>{"127.0.0.60", "127.0.0.61"}; };
    dlg.m_nPauseMs = 0;
    dlg.DoModal();
    EXPECT_EQ(dlg.m_nTotal, 2);
    EXPECT_EQ(dlg.Done(), 1);
    EXPECT_EQ(dlg.Failed(), 1);
    EXPECT_TRUE(dlg.Label1467().endsWith(QStringLiteral(":1")));
}


// A group added while the disk is full: the page says it is not saved (never
// "success"), the change stays, the retries do not tell it again, and the
// file is written once the disk has room.
TEST_F(PageTest, GroupAddedOnAFullDiskIsToldKeptAndWrittenWhenThereIsRoom)
{
    testsupport::SmallFs small(256 << 10);
    if (!small.Mounted())
        GTEST_SKIP() << small.Why();
    const std::string appDir = small.Path() + "/app";
    const char* oldDir = std::getenv("IPCCLIENT_APP_DIR");
    const std::string kept = oldDir ? oldDir : "";
    ::setenv("IPCCLIENT_APP_DIR", appDir.c_str(), 1);
    struct Restore {
        std::string dir;
        bool had;
        ~Restore()
        {
            FlushDevInfoSave();
            SetConfigSaveNotifier(nullptr);
            ResetConfigSaveState();
            if (had)
                ::setenv("IPCCLIENT_APP_DIR", dir.c_str(), 1);
            else
                ::unsetenv("IPCCLIENT_APP_DIR");
        }
    } restore{kept, oldDir != nullptr};
    RegisterConfigResavers();
    ResetConfigSaveState();
    QStringList told;
    SetConfigSaveNotifier([&told](const QString& t) { told << t; });
    LoadDevInfo();  // the default file
    const std::string path = ConfigFilePath("DevInfo.xml");
    ASSERT_EQ(ReadFile(path).find("Stairs"), std::string::npos);

    MakePage();
    small.Fill();
    page->Field(1099)->setText(QStringLiteral("Stairs"));
    page->OnBnClickedBtnGroupAdd();
    const QString said = Msg();
    EXPECT_NE(said, LoadStr(kStrGroupAdded));
    EXPECT_TRUE(said.contains(QString::fromStdString(path))) << said.toStdString();
    EXPECT_TRUE(ConfigSaveFailing(path));
    bool listed = false;
    for (const DEV_GROUP_INFO& g : g_lstDevGroupInfo)
        listed = listed || std::strcmp(g.GroupName, "Stairs") == 0;
    EXPECT_TRUE(listed);
    EXPECT_EQ(ReadFile(path).find("Stairs"), std::string::npos);

    // Retries while the disk stays full: nothing written, nothing told twice,
    // no temporary file left behind.
    for (int i = 0; i < 3; ++i) {
        RetryPendingConfigSaves();
        FlushDevInfoSave();
        QCoreApplication::processEvents();
    }
    EXPECT_TRUE(told.isEmpty()) << told.join('|').toStdString();
    EXPECT_TRUE(ConfigSaveFailing(path));
    for (const auto& e : std::filesystem::directory_iterator(appDir + "/Config"))
        EXPECT_TRUE(e.path().filename() == "DevInfo.xml") << e.path();

    small.Free();
    RetryPendingConfigSaves();
    FlushDevInfoSave();
    EXPECT_NE(ReadFile(path).find("Stairs"), std::string::npos);
    EXPECT_FALSE(ConfigSaveFailing(path));
    EXPECT_TRUE(testsupport::WaitFor([&] { return !told.isEmpty(); }, 5000));
    EXPECT_EQ(told, QStringList{LoadStr(39341).arg(QString::fromStdString(path))});
}
