// The maintenance page against a simulated device speaking the device
// protocol: version and storage, format with its question, firmware upload
// with progress and the device coming back after its reboot, configuration
// download and upload, the clock, reboot and factory default; and what the
// page refuses.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QTemporaryDir>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <vector>

#include "AdminTestSupport.h"
#include "SimControlServer.h"
#include "admin/MaintText.h"
#include "admin/SettingMaintDlg.h"
#include "app/ConfigDocument.h"
#include "live/AuxPTZEvents.h"
#include "app/PageGlobals.h"
#include "components/devctrl/DeviceControl.h"
#include "fakes/FakeDeviceControl.h"
#include "platform/StringTable.h"
#include "platform/WinMessages.h"
#include "support/LoopDevSim.h"
#include "support/WaitFor.h"
#include "ui/ReportCtrl.h"
#include "ui/ResMsgDlg.h"

using namespace admin_test;
using testsupport::WaitFor;

namespace {

// What the main window does for the page: statuses set the record on or off
// line (a device on line is asked its version, one that drops leaves the
// list); the client's event sink posts the answers to the page's window.
class Sink : public IDeviceControlEvents {
public:
    Sink(IDeviceControl& c, CSettingMaintDlg& p) : control(c), page(p) {}
    void StatusEvent(int id, int code, const std::string&) override
    {
        // The device control calls from its own thread; the main window
        // handles a status on the UI thread, where the page lives.
        QMetaObject::invokeMethod(&page, [this, id, code] { OnStatus(id, code); }, Qt::QueuedConnection);
        events.StatusEvent(id, code, {});
    }
    void OnStatus(int id, int code)
    {
        for (DEV_INFO& d : g_lstDevInfo) {
            if (d.AuxPtzId != id)
                continue;
            if (code == kAuxStatusLoginOk) {
                d.Online = 1;
                control.SendMessage(id, kSystemControlMessage, kMsgVersion, 0, "");
            } else if (code == kAuxStatusOffline2 || code == kAuxStatusOffline3 || code == kAuxStatusOffline5) {
                d.Online = 0;
                page.RemoveDevice(d.IPAddr);
            }
        }
    }
    void PTZResponse(int, int, const std::string&) override {}
    void AUXResponse(int id, int packed, const std::string& xml) override { events.AUXResponse(id, packed, xml); }
    void AlarmEvent(int, const DEV_ALARM_INFO&, int) override {}
    void MediaDataRecv(int, const unsigned char*, int, const media::FrameInfo&, int) override {}
    void MediaParamRecv(int, const std::string&, int) override {}
    void ReplayStateChange(int, int, int) override {}
    void ReplayProgress(int, int) override {}
    IDeviceControl& control;
    CSettingMaintDlg& page;
    CAuxPTZEvents events;  // the client's own sink, posting to the page
};

class MaintTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_LoginSession.Right.UserManager = 1;
        DevSimSettings s = testsupport::LoopDevSim("camera", "SIM-MAINT", "maint-pass");
        s.rebootSeconds = 1;
        std::string error;
        sim = std::make_shared<SimDevice>(s, std::vector<std::shared_ptr<SimCamera>>{
                                                 std::make_shared<SimCamera>(s.serial, 1)});
        server = std::make_unique<SimControlServer>(std::vector<std::shared_ptr<SimDevice>>{sim});
        ASSERT_TRUE(server->Start(error)) << error;

        devctrl::DevCtrlOptions o;
        o.timings.connectTimeoutMs = 1000;
        o.timings.loginTimeoutMs = 1000;
        o.timings.retryFirstMs = 200;
        o.timings.retryMaxMs = 400;
        control = std::make_unique<devctrl::DeviceControl>(o);
        page = std::make_unique<CSettingMaintDlg>([this] { return control.get(); });
        page->resize(900, 700);
        page->m_confirm = [this](const QString& text, bool) {
            questions.push_back(text);
            return answer;
        };
        AuxEventTargets targets;
        targets.maintPage = page->Hwnd();
        CAuxPTZEvents::SetTargets(targets);
        sink = std::make_unique<Sink>(*control, *page);
        control->Advise(sink.get());

        g_lstDevInfo.clear();
        DEV_INFO d{};
        CopyField(d.DevId, "../cam/one");   // a name that must not shape a path
        CopyField(d.DevName, "../cam/one");
        CopyField(d.IPAddr, "127.0.0.1");
        d.DevType = DEV_TYPE_IPC;
        d.PtzPort = server->Port(0);
        g_lstDevInfo.push_back(d);
        DEV_INFO& dev = g_lstDevInfo.back();
        dev.AuxPtzId = control->AddDevice("127.0.0.1", dev.PtzPort, "admin", "maint-pass");
        ASSERT_GT(dev.AuxPtzId, 0);
        ASSERT_TRUE(WaitFor([&] { return page->m_lstDev->GetItemCount() == 1; }, 8000));
    }
    void TearDown() override
    {
        control->Advise(nullptr);
        control.reset();
        CAuxPTZEvents::SetTargets({});
        page.reset();
        server->Stop();
        g_lstDevInfo.clear();
    }

    DEV_INFO& Dev() { return g_lstDevInfo.front(); }
    QString Status() { return page->Status(0); }
    int Count(int code)
    {
        int n = 0;
        for (int c : sim->Stats().messages)
            n += c == code;
        return n;
    }
    void Ok() { page->m_pMsgDlg->OnClickOk(); }

    std::shared_ptr<SimDevice> sim;
    std::unique_ptr<SimControlServer> server;
    std::unique_ptr<devctrl::DeviceControl> control;
    std::unique_ptr<CSettingMaintDlg> page;
    std::unique_ptr<Sink> sink;
    std::vector<QString> questions;
    bool answer = true;
    QTemporaryDir dir;
};

TEST_F(MaintTest, VersionStorageAndFormatWithItsQuestion)
{
    EXPECT_EQ(page->m_lstDev->GetItemText(0, 1), "127.0.0.1");
    EXPECT_TRUE(WaitFor([&] { return page->m_lstDev->GetItemText(0, 3) == "V2.4.0 build 20261101"; }));

    page->SelectDevice(&Dev());
    EXPECT_TRUE(WaitFor([&] { return page->LabelText(1332).contains("7680"); }));
    EXPECT_EQ(page->LabelText(1333), LoadStr(849) + " : 1024(MB)");
    // sd2: not mounted, no space: both buttons off; usb mounted: both on.
    EXPECT_TRUE(page->LabelText(1335).endsWith(LoadStr(924)));
    EXPECT_FALSE(page->Ctrl(1344)->isEnabled());
    EXPECT_FALSE(page->Ctrl(1345)->isEnabled());
    EXPECT_TRUE(page->Ctrl(1285)->isEnabled());
    EXPECT_TRUE(page->Ctrl(1346)->isEnabled());
    Shot(*page, "maintenance-page.png");

    // No: nothing is sent.
    answer = false;
    page->OnFormat(0);
    EXPECT_EQ(questions.back(), LoadStr(928));
    EXPECT_EQ(Count(kMsgFormat), 0);
    // Yes: formatted, told, storage asked again.
    answer = true;
    const int storageAsks = Count(kMsgStorage);
    page->OnFormat(0);
    EXPECT_EQ(page->m_bFormatting, 1);
    EXPECT_FALSE(page->Ctrl(1341)->isEnabled());
    EXPECT_TRUE(WaitFor([&] { return page->m_pMsgDlg->Text() == LoadStr(929); }));
    EXPECT_EQ(page->m_bFormatting, 0);
    EXPECT_TRUE(WaitFor([&] { return page->LabelText(1333) == LoadStr(849) + " : 0(MB)"; }));
    EXPECT_GT(Count(kMsgStorage), storageAsks);
    Ok();

    // A storage answer of another device is not shown.
    page->OnStorageInfo(maint::ReadMaintAnswer(kMsgStorage, Dev().AuxPtzId + 100,
                         "<RESPONSE_PARAM><Storage DevName=\"sd1\" Mounted=\"1\" Total=\"1\" Used=\"1\" Free=\"0\" "
                         "Percent=\"100\"/></RESPONSE_PARAM>"));
    EXPECT_EQ(page->LabelText(1333), LoadStr(849) + " : 0(MB)");
}

TEST_F(MaintTest, FirmwareUploadShowsProgressAndTheDeviceComesBack)
{
    const QString fw = dir.filePath("fw.bin");
    QFile f(fw);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QByteArray(3 * 1024 * 1024, 'x'));
    f.close();
    page->m_lstDev->SetCheck(0, TRUE);

    page->OnBnClickedBtnUpgrade();
    EXPECT_EQ(page->m_pMsgDlg->Text(), LoadStr(822));  // no file chosen
    Ok();
    page->Edit(1048)->setText(fw);
    page->OnBnClickedBtnUpgrade();
    EXPECT_EQ(Status(), LoadStr(823));
    EXPECT_EQ(page->m_bUpgrading, 1);
    EXPECT_TRUE(page->IsTimerSet(CSettingMaintDlg::TIMER_UPGRADE));
    // Busy: another transfer is refused.
    page->Edit(1049)->setText(fw);
    page->OnBnClickedBtnUploadCnf();
    EXPECT_EQ(page->m_pMsgDlg->Text(), LoadStr(825));
    Ok();

    // Upgrading, then the device restarts: the row goes and comes back with
    // the new version.
    EXPECT_TRUE(WaitFor([&] { return page->m_lstDev->GetItemCount() == 0 || Status() == LoadStr(825); }, 10000));
    EXPECT_TRUE(WaitFor(
        [&] {
            return page->m_lstDev->GetItemCount() == 1 &&
                   page->m_lstDev->GetItemText(0, 3) == QString("V2.4.1 build %1").arg(3 * 1024 * 1024);
        },
        15000));
    EXPECT_EQ(sim->Stats().lastUploadKind, 1);
    // The page's progress timer ends the upgrade at its next turn (the device
    // may drop before the timer saw the upload reach its end).
    EXPECT_TRUE(WaitFor([&] { return page->m_bUpgrading == 0; }, 5000));
}

TEST_F(MaintTest, ConfigurationDownloadAndUploadRoundTrip)
{
    page->m_lstDev->SetCheck(0, TRUE);
    page->Edit(1050)->setText(dir.path());
    page->OnBnClickedBtnDownload();
    EXPECT_EQ(Status(), LoadStr(836));
    EXPECT_TRUE(WaitFor([&] { return Status() == LoadStr(838); }, 8000));
    // The device's name made one file name inside the chosen folder.
    EXPECT_EQ(maint::ConfigDownloadPath(dir.path().toStdString(), Dev().DevName),
              dir.path().toStdString() + "/_cam_one.xml");
    QFile got(dir.filePath("_cam_one.xml"));
    ASSERT_TRUE(got.open(QIODevice::ReadOnly));
    QByteArray xml = got.readAll();
    got.close();
    EXPECT_TRUE(xml.contains("SIM-MAINT"));

    // Changed and uploaded: the next download brings the change back.
    xml.replace("<DeviceConfig", "<DeviceConfig Edited=\"1\"");
    ASSERT_TRUE(got.open(QIODevice::WriteOnly | QIODevice::Truncate));
    got.write(xml);
    got.close();
    page->Edit(1049)->setText(got.fileName());
    page->OnBnClickedBtnUploadCnf();
    EXPECT_TRUE(WaitFor([&] { return Status() == LoadStr(834); }, 8000));
    EXPECT_TRUE(WaitFor([&] { return page->m_bCfgUploading == 0; }, 3000));
    QFile::remove(got.fileName());
    page->OnBnClickedBtnDownload();
    EXPECT_TRUE(WaitFor([&] { return Status() == LoadStr(838); }, 8000));
    ASSERT_TRUE(got.open(QIODevice::ReadOnly));
    EXPECT_TRUE(got.readAll().contains("Edited=\"1\""));
}

// A configuration file is bounded by the configuration's own limit, not the
// firmware's: one at the limit reaches the device, one a byte over it is
// refused at once and the device receives nothing.
TEST_F(MaintTest, AConfigurationUploadIsBoundedByItsOwnLimit)
{
    struct Case {
        std::uint64_t size;
        bool sent;
    };
    const Case cases[] = {
        {devproto::kMaxConfigSize + 1, false},
        {4 * devproto::kMaxConfigSize, false},   // far below the firmware's limit
        {devproto::kMaxConfigSize, true},
    };
    page->m_lstDev->SetCheck(0, TRUE);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.size) + " bytes");
        const int before = sim->Stats().uploads;
        const QString path = dir.filePath(QString("config-%1.xml").arg(c.size));
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(qsizetype(c.size), 'c'));
        f.close();
        page->Edit(1049)->setText(path);
        page->OnBnClickedBtnUploadCnf();
        if (!c.sent) {
            EXPECT_TRUE(page->m_pMsgDlg->isVisible());
            EXPECT_EQ(page->m_pMsgDlg->Text(), LoadStr(965));
            EXPECT_EQ(page->m_bCfgUploading, 0);
            Ok();
            continue;
        }
        EXPECT_EQ(Status(), LoadStr(832));
        EXPECT_TRUE(WaitFor([&] { return Status() == LoadStr(834); }, 15000)) << Status().toStdString();
        EXPECT_TRUE(WaitFor([&] { return page->m_bCfgUploading == 0; }, 3000));
        EXPECT_EQ(sim->Stats().uploads, before + 1);
        EXPECT_EQ(sim->Stats().lastUploadKind, 0);
    }
    EXPECT_EQ(sim->Stats().uploads, 1) << "the refused files never reached the device";
}

// A configuration the device offers above the configuration's own limit is
// not downloaded: the row says it failed, no part of it is left, and a file
// kept from an earlier download stays as it was.
TEST_F(MaintTest, AConfigurationDownloadIsBoundedByItsOwnLimit)
{
    struct Case {
        std::uint64_t size;   // what the device holds
        UINT status;
        qint64 fileSize;      // the file in the folder afterwards (-1: none)
    };
    const qint64 limit = qint64(devproto::kMaxConfigSize);
    const Case cases[] = {
        {devproto::kMaxConfigSize + 1, 839, -1},
        {devproto::kMaxConfigSize, 838, limit},
        {4 * devproto::kMaxConfigSize, 839, limit},   // far below the firmware's limit
    };
    page->m_lstDev->SetCheck(0, TRUE);
    page->Edit(1050)->setText(dir.path());
    const QString file = dir.filePath("_cam_one.xml");
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.size) + " bytes on the device");
        sim->StoreUpload(0, std::string(c.size, 'c'));
        page->OnBnClickedBtnDownload();
        EXPECT_EQ(Status(), LoadStr(836));
        EXPECT_TRUE(WaitFor([&] { return Status() == LoadStr(c.status); }, 15000)) << Status().toStdString();
        EXPECT_TRUE(WaitFor([&] { return page->m_bCfgDownloading == 0; }, 3000));
        EXPECT_EQ(QFileInfo(file).exists() ? QFileInfo(file).size() : -1, c.fileSize);
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden),
                  QStringList(c.fileSize < 0 ? QStringList() : QStringList{"_cam_one.xml"}))
            << "no part file left behind";
    }
}

TEST_F(MaintTest, ClockRebootAndFactoryDefaultAskFirst)
{
    page->m_lstDev->SetCheck(0, TRUE);
    // The clock: the PC's local time with its zone.
    const std::time_t when = std::time(nullptr) - 3 * 86400;
    page->m_now = [when] { return when; };
    answer = false;
    page->OnBnClickedBtnSetTime();
    EXPECT_EQ(questions.back(), LoadStr(968));
    EXPECT_EQ(Count(kMsgSetTime), 0);
    answer = true;
    page->OnBnClickedBtnSetTime();
    EXPECT_EQ(page->m_pMsgDlg->Text(), LoadStr(967));
    Ok();
    EXPECT_TRUE(WaitFor([&] { return std::llabs(sim->ClockUtc() - when) <= 2; }));
    // The picture's clock shows it.
    const auto camNow = std::chrono::system_clock::to_time_t(sim->Camera(1)->Now());
    EXPECT_LE(std::llabs(static_cast<long long>(camNow - when)), 2);

    // Reboot: asked, then the row says so until the device is back.
    answer = false;
    page->OnBnClickedBtnRestart();
    EXPECT_EQ(questions.back(), LoadStr(39464));
    EXPECT_EQ(Count(kMsgReboot), 0);
    answer = true;
    page->OnBnClickedBtnRestart();
    EXPECT_EQ(Status(), LoadStr(923));
    EXPECT_TRUE(WaitFor([&] { return page->m_lstDev->GetItemCount() == 0; }, 8000));
    EXPECT_TRUE(WaitFor([&] { return page->m_lstDev->GetItemCount() == 1 && Dev().Online; }, 15000));
    EXPECT_EQ(Count(kMsgReboot), 1);

    // Factory default: asked; the device's answer makes the page reboot it.
    page->m_lstDev->SetCheck(0, TRUE);
    answer = false;
    page->OnBnClickedBtnReset();
    EXPECT_EQ(Count(kMsgFactoryDefault), 0);
    answer = true;
    page->OnBnClickedBtnReset();
    EXPECT_TRUE(WaitFor([&] { return Count(kMsgReboot) == 2; }, 8000));
    EXPECT_EQ(Count(kMsgFactoryDefault), 1);
}

// A role without the configuration right is refused every operation, and
// nothing reaches the device.
TEST_F(MaintTest, WithoutTheRightEveryOperationIsRefused)
{
    page->SelectDevice(&Dev());
    EXPECT_TRUE(WaitFor([&] { return page->Ctrl(1341)->isEnabled(); }));
    page->m_lstDev->SetCheck(0, TRUE);
    for (int id : {1048, 1049, 1050})
        page->Edit(id)->setText(dir.path());
    g_LoginSession.Right.UserManager = 0;
    const auto before = sim->Stats().messages;
    const std::function<void()> ops[] = {
        [&] { page->OnBnClickedBtnUpgrade(); },  [&] { page->OnBnClickedBtnUploadCnf(); },
        [&] { page->OnBnClickedBtnDownload(); }, [&] { page->OnBnClickedBtnRestart(); },
        [&] { page->OnBnClickedBtnReset(); },    [&] { page->OnBnClickedBtnSetTime(); },
        [&] { page->OnFormat(0); },              [&] { page->OnUnmount(2); },
    };
    for (const auto& op : ops) {
        op();
        EXPECT_EQ(page->m_pMsgDlg->Text(), LoadStr(39462));
        Ok();
    }
    EXPECT_TRUE(questions.empty());
    EXPECT_EQ(Status(), QString());
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(sim->Stats().messages, before);
}

// An empty version answer is asked again a bounded number of times, each
// time after a longer pause; a deleted device leaves no dangling selection.
TEST(MaintPage, VersionRetriesAreBoundedAndTheSelectionIsAKey)
{
    fakes::FakeDeviceControl fake;
    CSettingMaintDlg page([&] { return static_cast<IDeviceControl*>(&fake); });
    std::vector<int> pauses;
    std::vector<std::function<void()>> later;
    page.m_later = [&](int ms, std::function<void()> fn) {
        pauses.push_back(ms);
        later.push_back(std::move(fn));
    };
    g_lstDevInfo.clear();
    DEV_INFO d{};
    CopyField(d.DevId, "cam");
    CopyField(d.DevName, "cam");
    CopyField(d.IPAddr, "127.0.0.9");
    d.Online = 1;
    d.AuxPtzId = fake.AddDevice("127.0.0.9", 8091, "u", "p");
    g_lstDevInfo.push_back(d);
    for (int i = 0; i < 10; ++i) {
        page.OnDispDevInfo(maint::ReadMaintAnswer(kMsgVersion, d.AuxPtzId, "<RESPONSE_PARAM FileSystemVersion=\"\"/>"));
        if (!later.empty()) {
            auto fn = std::move(later.back());
            later.clear();
            fn();
        }
    }
    EXPECT_EQ(pauses, (std::vector<int>{1000, 2000, 4000, 8000, 16000}));
    EXPECT_EQ(fake.log.CallsOf("SendMessage").size(), 5u);

    page.SelectDevice(&g_lstDevInfo.front());
    EXPECT_TRUE(page.CurrentDevice());
    g_lstDevInfo.clear();
    EXPECT_FALSE(page.CurrentDevice());
    page.OnFormat(0);  // nothing selected any more: nothing happens
    EXPECT_TRUE(fake.log.CallsOf("SendMessage").size() == 7u);
}

// The largest answer a device frame carries, nested about 22,000 levels
// deep: both maintenance readers refuse it at once.
std::string NestedAnswer()
{
    std::string nested;
    while (nested.size() + 3 <= 64 * 1024)
        nested += "<a>";
    return nested;
}

TEST(MaintText, ANestedAnswerIsRefusedAtOnce)
{
    const std::string nested = NestedAnswer();
    const auto start = std::chrono::steady_clock::now();
    bool parsed = true;
    EXPECT_FALSE(maint::ParseStorage(nested, parsed));
    EXPECT_FALSE(parsed);
    EXPECT_FALSE(maint::ParseVersion(nested));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

// Answers posted to the page are read off the UI thread and come back to the
// page: a hostile one is asked again later, a good one is shown.
TEST(MaintPage, PostedAnswersAreReadAndShown)
{
    fakes::FakeDeviceControl fake;
    CSettingMaintDlg page([&] { return static_cast<IDeviceControl*>(&fake); });
    std::vector<int> pauses;
    page.m_later = [&](int ms, std::function<void()>) { pauses.push_back(ms); };
    g_lstDevInfo.clear();
    DEV_INFO d{};
    CopyField(d.DevId, "cam");
    CopyField(d.DevName, "cam");
    CopyField(d.IPAddr, "127.0.34.9");
    d.Online = 1;
    d.AuxPtzId = fake.AddDevice("127.0.34.9", 8091, "u", "p");
    g_lstDevInfo.push_back(d);
    const int packed = PackHigh8Low24(0, kMsgVersion);
    PostMessage(page.Hwnd(), WM_MAINT_RESPONSE, kMsgVersion,
                platform::Payload::Make(MaintAnswer{d.AuxPtzId, packed, NestedAnswer()}));
    PostMessage(page.Hwnd(), WM_MAINT_RESPONSE, kMsgVersion,
                platform::Payload::Make(MaintAnswer{d.AuxPtzId, packed, "<RESPONSE_PARAM FileSystemVersion=\"V9\"/>"}));
    ASSERT_TRUE(WaitFor([&] { return page.m_lstDev->GetItemCount() == 1 && page.m_lstDev->GetItemText(0, 3) == "V9"; },
                        10000));
    EXPECT_TRUE(WaitFor([&] { return pauses.size() == 1; }, 10000)) << "the nested answer is asked again";
    g_lstDevInfo.clear();
}

TEST(MaintText, TimeZoneIncludesDaylightSavingInForce)
{
    const char* old = std::getenv("TZ");
    const std::string saved = old ? old : "";
    struct Case {
        const char* tz;
        std::time_t t;
        int zone;
    };
    const Case cases[] = {
        {"UTC", 1783000000, 720},
        {"Asia/Kolkata", 1783000000, 1050},
        {"Asia/Shanghai", 1783000000, 1200},
        {"America/New_York", 1767225600, 420},   // January: standard time
        {"Europe/Berlin", 1783000000, 840},      // July: summer time in force
    };
    for (const Case& c : cases) {
        setenv("TZ", c.tz, 1);
        tzset();
        EXPECT_EQ(maint::TimeZoneValue(c.t), c.zone) << c.tz;
        EXPECT_NE(maint::SetTimeBody(c.t).find("TimeZone=\"" + std::to_string(c.zone) + "\""), std::string::npos);
    }
    if (old)
        setenv("TZ", saved.c_str(), 1);
    else
        unsetenv("TZ");
    tzset();
}

}  // namespace
