/*
 * Runs device maintenance: firmware upgrade, configuration upload and download, reboot, factory
 * restore, clock setting, and formatting or unmounting of storage media. Requests go out through
 * the IDeviceControl that control_ returns, and answers come back as messages to WindowProc; XML
 * answers are first read on a pooled thread and posted to the page again. Selecting a device asks
 * its version, and the answer puts its row in the list. Timers follow the file transfers, with
 * progress kept as text in the row's status column. The busy flags let one kind of transfer run at
 * a time and hold back reboot, restore and clock setting meanwhile.
 */
#include "admin/SettingMaintDlg.h"

#include <QCheckBox>
#include <QFileDialog>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMessageBox>
#include <QPainter>
#include <QPointer>
#include <QThreadPool>
#include <QTimer>

#include <cstring>

#include "admin/PageKeys.h"
#include "admin/AdminRight.h"
#include "admin/MaintText.h"
#include "admin/PageText.h"
#include "app/AppSettings.h"
#include "app/CtrlId.h"
#include "app/DeviceRegistry.h"
#include "app/Log.h"
#include "app/StrFunc.h"
#include "components/devctrl/IDeviceControl.h"
#include "platform/StringTable.h"
#include "platform/WinMessages.h"
#include "ui/FitText.h"
#include "ui/GdiManger.h"
#include "ui/GdipButton.h"
#include "ui/ReportCtrl.h"
#include "ui/ResMsgDlg.h"
#include "ui/TGroupBox.h"
#include "ui/TransparentStatic.h"

using namespace devpage;

namespace {

constexpr char kConfigPath[] = "/mnt/nand/config.xml";
constexpr UINT kPngSmall = 189, kPngWide = 190;
constexpr UINT kStrRebootAsk = 39464, kStrResetAsk = 39465;
// A version or storage answer read off the UI thread (private to the page).
constexpr UINT kMaintReadMsg = 1024 + 30101;

// Per medium (sd1, sd2, usb): its request name, log name, and controls.
struct MediumCtrls {
    const char* name;
    const char* logName;
    int total, used, free, percent, format, unmount, box;
};
// The order matters: OnStorageInfo pairs entry i with the i-th medium of the answer, and the
// storage buttons pass the same index to StorageCommand.
constexpr MediumCtrls kMedia[] = {
    {"sd1", "sd1", 1332, 1333, 1334, 1342, 1341, 1343, 1329},
    {"sd2", "sd2", 1335, 1336, 1337, 1347, 1344, 1345, 1330},
    {"usb", "sd3", 1338, 1339, 1340, 1348, 1285, 1346, 1331},
};

// Builds one storage line: the text for str, a value of 512 and the unit (MB) give "text :
// 512(MB)".
QString Fmt(UINT str, const QString& value, const char* unit)
{
    return QStringLiteral("%1 : %2%3").arg(LoadStr(str), value, QString::fromLatin1(unit));
}

}  // namespace

// Questions, delays and background reading go through the callables m_confirm, m_later and
// m_offUi, which are set before CreateControls runs.
CSettingMaintDlg::CSettingMaintDlg(std::function<IDeviceControl*()> control, QWidget* parent)
    : QWidget(parent),
      control_(std::move(control)),
      wnd_([this](UINT msg, WPARAM w, platform::Payload& p) { return WindowProc(msg, w, p); }),
      timers_([this](UINT_PTR id) { OnTimer(id); })
{
    m_confirm = [this](const QString& text, bool yesNo) {
        const auto buttons = yesNo ? QMessageBox::Yes | QMessageBox::No : QMessageBox::Ok | QMessageBox::Cancel;
        const auto r = yesNo ? QMessageBox::question(this, QString::fromStdString(g_strTitle), text, buttons)
                             : QMessageBox::warning(this, QString::fromStdString(g_strTitle), text, buttons);
        // True for the agreeing button of either form; closing the box counts as a refusal.
        return r == QMessageBox::Yes || r == QMessageBox::Ok;
    };
    // With this as context, Qt drops the call if the page is destroyed before the delay is over.
    m_later = [this](int ms, std::function<void()> fn) { QTimer::singleShot(ms, this, std::move(fn)); };
    // One reader thread at a time keeps the answers in their order.
    readers_.setMaxThreadCount(1);
    m_offUi = [this](std::function<void()> fn) { readers_.start(std::move(fn)); };
    CreateControls();
}

CSettingMaintDlg::~CSettingMaintDlg() = default;

QLineEdit* CSettingMaintDlg::Edit(int id) const { return qobject_cast<QLineEdit*>(Ctrl(id)); }
QWidget* CSettingMaintDlg::Ctrl(int id) const { return FindCtrl(const_cast<CSettingMaintDlg*>(this), id); }

QString CSettingMaintDlg::LabelText(int id) const
{
    auto* l = qobject_cast<CTransparentStatic*>(Ctrl(id));
    return l ? l->text() : QString();
}

IDeviceControl* CSettingMaintDlg::Control() const { return control_ ? control_() : nullptr; }

// The group boxes are made first so that the controls created after them lie on top, since Qt
// stacks later siblings above earlier ones.
void CSettingMaintDlg::CreateControls()
{
    m_pMsgDlg = new CResMsgDlg(this);
    const std::pair<int, UINT> boxes[] = {{1292, 810}, {1293, 811}, {1296, 844}, {1298, 841},
                                          {1329, 845}, {1330, 846}, {1331, 847}};
    for (int i = 0; i < 7; ++i) {
        boxes_[i] = new CTGroupBox(LoadStr(boxes[i].second), this);
        SetCtrlId(boxes_[i], boxes[i].first);
    }
    auto label = [this](int id, const QString& text) {
        auto* l = new CTransparentStatic(this);
        SetCtrlId(l, id);
        l->SetTextW(text);
    };
    label(1294, LoadStr(812));
    label(1299, LoadStr(842));
    label(1300, LoadStr(843));
    label(1126, LoadStr(522));
    for (const MediumCtrls& m : kMedia) {
        label(m.total, QString());
        label(m.used, QString());
        label(m.free, QString());
        label(m.percent, QString());
    }
    // Must come after the media labels are made, because it writes to them directly.
    ResetStorage();
    for (int id : {1048, 1049, 1050}) {
        auto* e = new QLineEdit(this);
        SetCtrlId(e, id);
        e->setReadOnly(true);
    }
    chkAll_ = new QCheckBox(LoadStr(585), this);
    chkInvert_ = new QCheckBox(LoadStr(586), this);
    SetCtrlId(chkAll_, 1225);
    SetCtrlId(chkInvert_, 1303);
    // clicked fires on user action but not on setChecked, so each handler can untick the other box
    // without setting off its handler.
    connect(chkAll_, &QCheckBox::clicked, this, [this] { OnBnClickedChkAll(); });
    connect(chkInvert_, &QCheckBox::clicked, this, [this] { OnBnClickedChkInvert(); });

    m_lstDev = new CReportCtrl(this);
    SetCtrlId(m_lstDev, 1289);
    const int w = std::max(400, width() - 40);
    m_lstDev->SetHeadings(QStringLiteral("%1,%2;%3,%4;%5,%6;%7,%8")
                              .arg(LoadStr(816)).arg(w / 4)
                              .arg(LoadStr(817)).arg(w / 4)
                              .arg(LoadStr(818)).arg(w / 4)
                              .arg(LoadStr(819)).arg(w / 4 + 150));
    m_lstDev->SetGridLines(TRUE);
    m_lstDev->SetCheckboxes(1);

    struct Btn {
        int id;
        UINT png, caption;
        std::function<void()> handler;
    };
    const Btn buttons[] = {
        {1189, kPngSmall, 813, [this] { Browse(1048, false, QStringLiteral("File(*.bin);;All Files(*)")); }},
        {1190, kPngSmall, 813, [this] { Browse(1049, false, QStringLiteral("File(*.xml);;All Files(*)")); }},
        {1191, kPngSmall, 813, [this] { Browse(1050, true, {}); }},
        {1291, kPngSmall, 814, [this] { OnBnClickedBtnUpgrade(); }},
        {1307, kPngSmall, 828, [this] { OnBnClickedBtnUploadCnf(); }},
        {1308, kPngSmall, 829, [this] { OnBnClickedBtnDownload(); }},
        {1295, kPngSmall, 815, [this] { OnBnClickedBtnRestart(); }},
        {1297, kPngWide, 827, [this] { OnBnClickedBtnReset(); }},
        {1301, kPngWide, 966, [this] { OnBnClickedBtnSetTime(); }},
    };
    for (const Btn& b : buttons) {
        auto* btn = new CGdipButton(this);
        SetCtrlId(btn, b.id);
        btn->LoadNormalImage(b.png, "PNG");
        btn->SetButtonText(LoadStr(b.caption));
        connect(btn, &QPushButton::clicked, this, b.handler);
    }
    for (int i = 0; i < 3; ++i) {
        // Makes the format button and then the unmount button of one medium; i and format are
        // captured by value because the handler runs long after the loop.
        for (bool format : {true, false}) {
            auto* btn = new CGdipButton(this);
            SetCtrlId(btn, format ? kMedia[i].format : kMedia[i].unmount);
            btn->LoadNormalImage(kPngSmall, "PNG");
            btn->SetButtonText(LoadStr(format ? 853 : 854));
            connect(btn, &QPushButton::clicked, this, [this, i, format] { format ? OnFormat(i) : OnUnmount(i); });
        }
    }
    // The storage buttons stay disabled until OnStorageInfo knows the state of the media.
    SetStorageButtons(false);
    // Set last: resizeEvent lays out only once all controls exist, and Layout uses m_lstDev
    // directly.
    m_bInit = 1;
}

void CSettingMaintDlg::Layout()
{
    const int W = width();
    auto at = [this](int id, int x, int y, int w, int h) {
        if (QWidget* c = Ctrl(id))
            c->setGeometry(x, y, w, h);
    };
    // Buttons and check boxes as wide as their texts; those after them move right.
    auto fit = [this](int id, int w) { return ui::FitWidth(Ctrl(id), w); };
    // Places the controls left to right, each starting where the previous one ends plus the gap.
    // From x = 20 with gap 5, a first control 50 wide puts the second at 75.
    auto flow = [&](std::initializer_list<std::pair<int, int>> ids, int x, int y, int h, int gap) {
        for (const auto& [id, w0] : ids) {
            const int w = fit(id, w0);
            at(id, x, y, w, h);
            x += w + gap;
        }
    };
    at(1292, 5, 10, W - 10, 480);
    flow({{1225, 50}, {1303, 50}}, 20, 23, 30, 5);
    at(1289, 20, 60, W - 40, 200);
    // The columns share the list's width, the version column wider.
    const int quarter = std::max(80, (W - 40 - 150 - 20) / 4);
    for (int c = 0; c < 4; ++c)
        m_lstDev->setColumnWidth(c, c == 3 ? quarter + 150 : quarter);
    at(1293, 10, 270, W - 20, 60);
    // One width for all three labels, the widest text or 90, keeps the edits in the rows aligned.
    int labelW = 90;
    for (int id : {1294, 1299, 1300})
        labelW = std::max(labelW, ui::TextNeed(Ctrl(id)));
    auto fileRow = [&](int label, int edit, int browse, int action, int y) {
        at(label, 20, y, labelW, 23);
        at(edit, 25 + labelW, y, 500, 23);
        flow({{browse, 48}, {action, 48}}, 28 + labelW + 500, y, 23, 3);
    };
    fileRow(1294, 1048, 1189, 1291, 290);
    at(1298, 10, 340, W - 20, 80);
    fileRow(1299, 1049, 1190, 1307, 360);
    fileRow(1300, 1050, 1191, 1308, 390);
    at(1296, 10, 430, W - 20, 50);
    flow({{1295, 48}, {1297, 80}, {1301, 80}}, 20, 445, 28, 2);
    at(1126, 10, 495, 500, 20);
    int x = 10;
    for (const MediumCtrls& m : kMedia) {
        at(m.box, x, 515, 200, 150);
        at(m.total, x + 5, 530, 180, 22);
        at(m.used, x + 5, 555, 180, 22);
        at(m.free, x + 5, 580, 180, 22);
        at(m.percent, x + 5, 605, 180, 22);
        const int fw = fit(m.format, 50), uw = fit(m.unmount, 50);
        at(m.format, x + 30, 630, fw, 22);
        // A wide format caption pushes the unmount button. At x = 10 a format button of 50 leaves
        // it at 115; one of 80 moves it to 125.
        at(m.unmount, std::max(x + 105, x + 30 + fw + 5), 630, uw, 22);
        x += 210;
    }
}

void CSettingMaintDlg::resizeEvent(QResizeEvent*)
{
    if (m_bInit)
        Layout();
}

void CSettingMaintDlg::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), QColor(230, 229, 227));
    CGdiManger bg;
    bg.DrawImageFile(GetResourceDir() + "Images/Pagebk.jpg", rect(), &p);
}

void CSettingMaintDlg::keyPressEvent(QKeyEvent* e)
{
    // Accepting the event ends it here, so neither the base class nor a parent widget sees the
    // dialog keys.
    if (admin::IsDialogKey(e)) {
        e->accept();
        return;
    }
    QWidget::keyPressEvent(e);
}

void CSettingMaintDlg::ShowMsg(UINT id) { m_pMsgDlg->ShowMessage(LoadStr(id), 2); }

// wParam is the answer's code, the disk result or the device's AuxPtzId, depending on the message;
// the payload is a MaintAnswer, a ReadAnswer or a plain number.
LRESULT CSettingMaintDlg::WindowProc(UINT msg, WPARAM wParam, platform::Payload& payload)
{
    const LPARAM* value = payload.Get<LPARAM>();
    const int v = value ? static_cast<int>(*value) : 0;
    switch (msg) {
    case WM_MAINT_RESPONSE:
        if (const MaintAnswer* a = payload.Get<MaintAnswer>()) {
            if (wParam != static_cast<WPARAM>(kMsgVersion) && wParam != static_cast<WPARAM>(kMsgStorage))
                return 0;
            // Read on a pooled thread; the result comes back to this window
            // (dropped with its message when the page is gone).
            m_offUi([hwnd = Hwnd(), code = static_cast<int>(wParam), id = a->AuxPtzId, xml = a->xml]() mutable {
                // The thread works on copies of the window handle, code, id and text, not on the
                // page; mutable lets it move the text into the reader.
                PostMessage(hwnd, kMaintReadMsg, 0,
                            platform::Payload::Make(maint::ReadMaintAnswer(code, id, std::move(xml))));
            });
        } else if (wParam == static_cast<WPARAM>(kMsgFactoryDefault)) {
            OnRestartDev(v);
        } else if (wParam == 20002) {
            OnUpgradeFailed(v);
        }
        return 0;
    case kMaintReadMsg:
        if (const maint::ReadAnswer* r = payload.Get<maint::ReadAnswer>()) {
            // The first hop let only the version and storage codes through, so anything but the
            // version is a storage answer.
            if (r->code == kMsgVersion)
                OnDispDevInfo(*r);
            else
                OnStorageInfo(*r);
        }
        return 0;
    case WM_DISK_FORMAT_RESULT:
    case WM_DISK_UNMOUNT_RESULT:
        OnFormatResult(static_cast<int>(wParam), msg == WM_DISK_UNMOUNT_RESULT);
        return 0;
    case WM_TRANSFER_FAILED:
        OnTransferFailed(static_cast<int>(wParam), v);
        return 0;
    default:
        return 0;
    }
}

// Returns -1 when no device control is available; the body is empty for requests without
// parameters.
int CSettingMaintDlg::Send(const DEV_INFO& dev, int code, const std::string& body)
{
    IDeviceControl* c = Control();
    return c ? c->SendMessage(dev.AuxPtzId, kSystemControlMessage, code, 0, body.c_str()) : -1;
}

void CSettingMaintDlg::AskVersion(const DEV_INFO& dev) { Send(dev, kMsgVersion, ""); }
void CSettingMaintDlg::AskStorage(const DEV_INFO& dev) { Send(dev, kMsgStorage, ""); }

// The selection is kept as id and name and looked up on each call, so a device that was removed or
// renamed gives null instead of an old pointer. An empty name means nothing was selected.
DEV_INFO* CSettingMaintDlg::CurrentDevice() const
{
    if (m_strCurDevName.empty())
        return nullptr;
    return DeviceRegistry::Shared().FindIf(
        [&](const DEV_INFO& d) { return m_strCurDevId == d.DevId && m_strCurDevName == d.DevName; });
}

int CSettingMaintDlg::Row(const char* ipAddr) const
{
    const QString ip = Wide(ipAddr);
    for (int r = 0; r < m_lstDev->GetItemCount(); ++r)
        if (m_lstDev->GetItemText(r, 1) == ip)
            return r;
    return -1;
}

QString CSettingMaintDlg::Status(int row) const { return m_lstDev->GetItemText(row, 2); }

// The list holds no device pointers: the address in column 1 leads back to the registry, and the
// result is null if no device has it.
DEV_INFO* CSettingMaintDlg::RowDevice(int row) const
{
    const std::string ip = Gbk(m_lstDev->GetItemText(row, 1));
    return DeviceRegistry::Shared().FindIf([&](const DEV_INFO& d) { return ip == d.IPAddr; });
}

// Ticked rows whose device is no longer in the registry are left out.
std::vector<DEV_INFO*> CSettingMaintDlg::TickedDevices() const
{
    std::vector<DEV_INFO*> out;
    for (int r = 0; r < m_lstDev->GetItemCount(); ++r)
        if (m_lstDev->GetCheck(r))
            if (DEV_INFO* d = RowDevice(r))
                out.push_back(d);
    return out;
}

void CSettingMaintDlg::ShowDevLabel(const DEV_INFO& dev, const QString& tail)
{
    QString text = QStringLiteral("%1:%2").arg(LoadStr(521), Wide(dev.DevName));
    if (!tail.isEmpty())
        text += QStringLiteral("   ") + tail;
    static_cast<CTransparentStatic*>(Ctrl(1126))->SetTextW(text);
}

// Sets each line back to its bare caption, so that the previous device's numbers do not stay while
// the new answer is awaited.
void CSettingMaintDlg::ResetStorage()
{
    for (const MediumCtrls& m : kMedia) {
        const std::pair<int, UINT> labels[] = {{m.total, 848}, {m.used, 849}, {m.free, 852}, {m.percent, 925}};
        for (const auto& [id, str] : labels)
            static_cast<CTransparentStatic*>(Ctrl(id))->SetTextW(LoadStr(str) + QStringLiteral(" :"));
    }
}

void CSettingMaintDlg::SetStorageButtons(bool on)
{
    for (const MediumCtrls& m : kMedia) {
        if (QWidget* f = Ctrl(m.format))
            f->setEnabled(on);
        if (QWidget* u = Ctrl(m.unmount))
            u->setEnabled(on);
    }
}

// ---- answers --------------------------------------------------------------

void CSettingMaintDlg::OnDispDevInfo(const maint::ReadAnswer& a)
{
    // The answer counts only for a device that is online now; it is matched by AuxPtzId.
    DEV_INFO* dev =
        DeviceRegistry::Shared().FindIf([&](const DEV_INFO& d) { return d.Online && d.AuxPtzId == a.auxPtzId; });
    if (!dev)
        return;
    const QString devId = Wide(dev->DevId);
    int row = -1;
    for (int r = 0; r < m_lstDev->GetItemCount(); ++r)
        if (m_lstDev->GetItemText(r, 0) == devId) {
            row = r;
            break;
        }
    if (row < 0) {
        // The first version answer puts the device in the list, even if its version could not be
        // read.
        row = m_lstDev->InsertItem(0, devId);
        m_lstDev->SetItemText(row, 1, Wide(dev->IPAddr));
        m_lstDev->SetItemText(row, 2, QString());
    } else if (Status(row) == LoadStr(923)) {
        // The device answers again, so the text shown after a reboot request is taken away.
        m_lstDev->SetItemText(row, 2, QString());
    }
    const std::optional<std::string>& version = a.version;
    if (!version)
        WriteLog(3, "CSettingMaintDlg::OnDispDevInfo: Parse system version info file failed. ResStr=%s",
                 a.xml.c_str());
    else
        m_lstDev->SetItemText(row, 3, Wide(version->c_str()));
    // A readable version ends the retries and drops the count, so a later run of empty answers
    // starts from zero.
    if (version && !version->empty()) {
        versionTries_.erase(a.auxPtzId);
        return;
    }
    // Asked again a bounded number of times, each after a longer pause.
    int& tries = versionTries_[a.auxPtzId];
    if (tries >= kVersionRetries) {
        WriteLog(3, "CSettingMaintDlg::OnDispDevInfo(): DevName=%s, no file system version after %d tries.",
                 dev->DevName, tries + 1);
        return;
    }
    // The pause doubles: for tries 0, 1 and 2 it is one, two and four times kVersionRetryFirstMs.
    const int pause = kVersionRetryFirstMs << tries;
    ++tries;
    WriteLog(6, "CSettingMaintDlg::OnDispDevInfo(): DevName=%s, get the file system version is empty, try again.",
             dev->DevName);
    const int id = a.auxPtzId;
    // The device is looked up again by id when the pause ends, as it may have gone offline or left
    // the registry by then.
    m_later(pause, [this, id] {
        if (DEV_INFO* d = DeviceRegistry::Shared().FindIf(
                [id](const DEV_INFO& x) { return x.Online && x.AuxPtzId == id; }))
            AskVersion(*d);
    });
}

void CSettingMaintDlg::OnStorageInfo(const maint::ReadAnswer& a)
{
    // Shown only for the device selected now.
    const DEV_INFO* cur = CurrentDevice();
    if (!cur || cur->AuxPtzId != a.auxPtzId)
        return;
    const auto& media = a.media;
    if (!a.parsed) {
        WriteLog(3, "%s", "Parse remote rec file failed.");
        return;
    }
    // Parsed but without media data: the page keeps what it shows.
    if (!media)
        return;
    for (std::size_t i = 0; i < media->size(); ++i) {
        const maint::Medium& m = (*media)[i];
        const MediumCtrls& c = kMedia[i];
        auto set = [this](int id, const QString& t) { static_cast<CTransparentStatic*>(Ctrl(id))->SetTextW(t); };
        QString total = Fmt(848, Wide(m.total.c_str()), "(MB)");
        if (!m.IsMounted())
            total += LoadStr(924);
        set(c.total, total);
        set(c.used, Fmt(849, Wide(m.used.c_str()), "(MB)"));
        set(c.free, Fmt(852, Wide(m.free.c_str()), "(MB)"));
        set(c.percent, Fmt(925, Wide(m.percent.c_str()), "%"));
        // An unmounted medium that reports space can still be formatted but not unmounted.
        Ctrl(c.format)->setEnabled(m.IsMounted() || m.HasSpace());
        Ctrl(c.unmount)->setEnabled(m.IsMounted());
    }
    update();
}

// Runs when a device has answered a factory restore: sends the reboot and marks the row with the
// same text as the restart button does.
void CSettingMaintDlg::OnRestartDev(int auxPtzId)
{
    for (int r = 0; r < m_lstDev->GetItemCount(); ++r) {
        DEV_INFO* d = RowDevice(r);
        if (!d || d->AuxPtzId != auxPtzId)
            continue;
        WriteLog(6, "CSettingMaintDlg::OnRestartDev: DevName=%s, begin restart device.", d->DevName);
        Send(*d, kMsgReboot, "");
        m_lstDev->SetItemText(r, 2, LoadStr(923));
    }
}

// Clearing m_bUpgrading is provisional: while the upgrade timer runs, Progress sets it again if
// another row is still at work.
void CSettingMaintDlg::OnUpgradeFailed(int auxPtzId)
{
    for (int r = 0; r < m_lstDev->GetItemCount(); ++r) {
        DEV_INFO* d = RowDevice(r);
        if (d && d->AuxPtzId == auxPtzId) {
            m_lstDev->SetItemText(r, 2, LoadStr(868));
            m_bUpgrading = 0;
        }
    }
}

void CSettingMaintDlg::OnFormatResult(int result, bool unmount)
{
    if (const DEV_INFO* cur = CurrentDevice()) {
        // StorageCommand has disabled the buttons; the answer to this request enables them again
        // in OnStorageInfo.
        AskStorage(*cur);
        ShowDevLabel(*cur, {});
    }
    ShowMsg(unmount ? (result == 0 ? 930 : 932) : (result == 0 ? 929 : 931));
    (unmount ? m_bUnmounting : m_bFormatting) = 0;
}

void CSettingMaintDlg::OnTransferFailed(int auxPtzId, int event)
{
    for (int r = 0; r < m_lstDev->GetItemCount(); ++r) {
        DEV_INFO* d = RowDevice(r);
        if (!d || d->AuxPtzId != auxPtzId)
            continue;
        // An upload failure is shown in any case, the download event only while a configuration
        // download runs.
        if (event == kAuxStatusUploadFailed)
            m_lstDev->SetItemText(r, 2, LoadStr(826));
        else if (event == kAuxStatusTransferFailed17 && m_bCfgDownloading)
            m_lstDev->SetItemText(r, 2, LoadStr(839));
    }
}

// ---- the operator's operations ----------------------------------------------

void CSettingMaintDlg::SelectDevice(const DEV_INFO* dev)
{
    if (!dev)
        return;
    if (!dev->Online) {
        ShowMsg(821);
        return;
    }
    m_strCurDevId = dev->DevId;
    m_strCurDevName = dev->DevName;
    AskVersion(*dev);
    // While a format or unmount runs, its label text and disabled buttons stay as they are; the
    // end of the command asks the storage of the device selected by then.
    if (m_bFormatting || m_bUnmounting)
        return;
    AskStorage(*dev);
    ShowDevLabel(*dev, {});
    ResetStorage();
    SetStorageButtons(false);
}

void CSettingMaintDlg::RemoveDevice(const char* ipAddr)
{
    const int r = ipAddr ? Row(ipAddr) : -1;
    if (r < 0)
        return;
    // Progress counts a row with status 825 as busy, so removing it frees the page at once instead
    // of at the next tick.
    if (Status(r) == LoadStr(825))
        m_bUpgrading = 0;
    if (Status(r) == LoadStr(834))
        m_bCfgUploading = 0;
    m_lstDev->DeleteItem(r);
}

// Returns the message to show, or 0 when no transfer runs. The caller picks the upgrade text; the
// two configuration texts are fixed.
UINT CSettingMaintDlg::Busy(UINT upgradingMsg) const
{
    if (m_bUpgrading)
        return upgradingMsg;
    if (m_bCfgUploading)
        return 832;
    if (m_bCfgDownloading)
        return 836;
    return 0;
}

// Starts one transfer on each ticked device and leaves the rest to Progress, which reads the
// status texts set here. Right, path and running transfers are checked before any row is touched.
void CSettingMaintDlg::StartTransfer(int which)
{
    // which: 0 firmware, 1 configuration upload, 2 configuration download.
    static constexpr int kEdit[] = {1048, 1049, 1050};
    static constexpr UINT kEmpty[] = {822, 830, 831};
    static constexpr UINT kStatus[] = {823, 832, 836};
    static constexpr UINT_PTR kTimer[] = {TIMER_UPGRADE, TIMER_CFG_UPLOAD, TIMER_CFG_DOWNLOAD};
    if (!admin::HasConfigRight()) {
        ShowMsg(admin::kStrNoConfigRight);
        return;
    }
    const std::string path = Edit(kEdit[which])->text().toStdString();
    if (path.empty()) {
        ShowMsg(kEmpty[which]);
        return;
    }
    if (UINT busy = Busy(825)) {
        ShowMsg(busy);
        return;
    }
    IDeviceControl* c = Control();
    bool any = false, started = false;
    for (int r = 0; r < m_lstDev->GetItemCount(); ++r) {
        if (!m_lstDev->GetCheck(r))
            continue;
        DEV_INFO* d = RowDevice(r);
        if (!d)
            continue;
        any = true;
        if (which < 2) {
            // Progress does not stop its own timer, so one left from an earlier transfer is killed
            // here before the next begins.
            for (UINT_PTR t : kTimer)
                timers_.KillTimer(t);
            WriteLog(6, which == 0 ? "CSettingMaintDlg::OnBnClickedBtnUpgrade: DevName=%s, begin upload upgrade file."
                                   : "CSettingMaintDlg::OnBnClickedBtnUploadCnf(): DevName=%s, begin upload config file.",
                     d->DevName);
            // The second argument tells the file kind: 1 for firmware, 0 for configuration.
            const int ret = c ? c->UploadFile(d->AuxPtzId, which == 0 ? 1 : 0, path.c_str()) : -1;
            if (ret != 0) {
                // A failed upload ends the loop. With three ticked rows and a failure at the
                // second, the first stays followed by the timer and the third is not started.
                ShowMsg(965);
                WriteLog(3, which == 0 ? "CSettingMaintDlg: Upload file failed. ret=%d"
                                       : "CSettingMaintDlg::OnBnClickedBtnUploadCnf(): Upload config file failed. ret=%d",
                         ret);
                break;
            }
        } else {
            for (UINT_PTR t : kTimer)
                timers_.KillTimer(t);
            WriteLog(6, "CSettingMaintDlg::OnBnClickedBtnDownload: DevName=%s, begin download config file.", d->DevName);
            const std::string local = maint::ConfigDownloadPath(path, d->DevName);
            if (!c || c->DownloadFile(d->AuxPtzId, 0, kConfigPath, local.c_str()) != 0) {
                // A download that could not start is told, not shown running.
                m_lstDev->SetItemText(r, 2, LoadStr(839));
                // Unlike an upload, a failed download leaves the remaining rows their turn.
                continue;
            }
        }
        m_lstDev->SetItemText(r, 2, LoadStr(kStatus[which]));
        started = true;
    }
    if (!any) {
        ShowMsg(922);
        return;
    }
    // With nothing started, flag and timer stay off, so the next attempt is not refused as busy.
    if (!started)
        return;
    (which == 0 ? m_bUpgrading : which == 1 ? m_bCfgUploading : m_bCfgDownloading) = 1;
    timers_.SetTimer(kTimer[which], 1000);
}

void CSettingMaintDlg::OnBnClickedBtnUpgrade() { StartTransfer(0); }
void CSettingMaintDlg::OnBnClickedBtnUploadCnf() { StartTransfer(1); }
void CSettingMaintDlg::OnBnClickedBtnDownload() { StartTransfer(2); }

// The question comes last, so the operator is asked only about something that can be done. An
// empty result makes the callers' loops do nothing.
std::vector<DEV_INFO*> CSettingMaintDlg::TickedAfterQuestion(UINT question)
{
    if (!admin::HasConfigRight()) {
        ShowMsg(admin::kStrNoConfigRight);
        return {};
    }
    if (UINT busy = Busy(823)) {
        ShowMsg(busy);
        return {};
    }
    std::vector<DEV_INFO*> devs = TickedDevices();
    if (devs.empty()) {
        ShowMsg(922);
        return {};
    }
    if (!m_confirm(LoadStr(question), true))
        return {};
    return devs;
}

void CSettingMaintDlg::OnBnClickedBtnRestart()
{
    for (DEV_INFO* d : TickedAfterQuestion(kStrRebootAsk)) {
        WriteLog(6, "CSettingMaintDlg::OnBnClickedBtnRestart: DevName=%s, begin restart device.", d->DevName);
        Send(*d, kMsgReboot, "");
        const int r = Row(d->IPAddr);
        if (r >= 0)
            m_lstDev->SetItemText(r, 2, LoadStr(923));
    }
}

// Sends the restore alone; the reboot follows from OnRestartDev once the device has answered.
void CSettingMaintDlg::OnBnClickedBtnReset()
{
    for (DEV_INFO* d : TickedAfterQuestion(kStrResetAsk)) {
        WriteLog(6, "CSettingMaintDlg::OnBnClickedBtnReset: DevName=%s, begin restore device.", d->DevName);
        Send(*d, kMsgFactoryDefault, "");
    }
}

void CSettingMaintDlg::OnBnClickedBtnSetTime()
{
    if (!admin::HasConfigRight()) {
        ShowMsg(admin::kStrNoConfigRight);
        return;
    }
    if (m_closing() || !m_confirm(LoadStr(968), false))
        return;
    WriteLog(6, "%s", "CSettingMaintDlg::OnBnClickedBtnSetTime(): Begin...");
    // The ticks are read after the question has been answered, so they count as they stand then.
    const std::vector<DEV_INFO*> devs = TickedDevices();
    if (devs.empty()) {
        ShowMsg(922);
        return;
    }
    if (UINT busy = Busy(823)) {
        ShowMsg(busy);
        return;
    }
    // One body is built for all devices, so they get the same time even if sending takes a while.
    const std::string body = maint::SetTimeBody(m_now());
    WriteLog(6, "CSettingMaintDlg::OnBnClickedBtnSetTime() strTime = %s.", body.c_str());
    for (DEV_INFO* d : devs) {
        WriteLog(6, "CSettingMaintDlg::OnBnClickedBtnSetTime(): DevName=%s, Time=%s", d->DevName, body.c_str());
        Send(*d, kMsgSetTime, body);
    }
    ShowMsg(967);
    WriteLog(6, "%s", "CSettingMaintDlg::OnBnClickedBtnSetTime(): End.");
}

void CSettingMaintDlg::OnFormat(int medium) { StorageCommand(medium, false); }
void CSettingMaintDlg::OnUnmount(int medium) { StorageCommand(medium, true); }

// Works on the selected device, not on the ticked rows.
void CSettingMaintDlg::StorageCommand(int medium, bool unmount)
{
    DEV_INFO* cur = CurrentDevice();
    if (!cur)
        return;
    if (!admin::HasConfigRight()) {
        ShowMsg(admin::kStrNoConfigRight);
        return;
    }
    if (!m_confirm(LoadStr(unmount ? 927 : 928), true))
        return;
    const MediumCtrls& m = kMedia[medium];
    const char* verb = unmount ? "Uninstall" : "Format";
    WriteLog(6, "CSettingMaintDlg::OnBnClickedBtn%s%s: DevName=%s, begin %s %s card.",
             medium == 0 ? "Sd1" : medium == 1 ? "Sd2" : "Sd3", verb, cur->DevName, unmount ? "Uninstall" : "format",
             m.logName);
    // For medium 0 the body names sd1. The third one is requested as usb although the log calls it
    // sd3.
    Send(*cur, unmount ? kMsgUnmount : kMsgFormat, std::string("<REQUEST_PARAM DevName = \"") + m.name + "\" />");
    ShowDevLabel(*cur, LoadStr(unmount ? 934 : 933));
    (unmount ? m_bUnmounting : m_bFormatting) = 1;
    SetStorageButtons(false);
    // If no result arrives within 300000 ms, five minutes, OnTimer clears the flags and asks the
    // storage again.
    timers_.SetTimer(TIMER_STORAGE_WAIT, 300000);
}

void CSettingMaintDlg::OnBnClickedChkAll()
{
    chkInvert_->setChecked(false);
    const bool on = chkAll_->isChecked();
    for (int r = 0; r < m_lstDev->GetItemCount(); ++r)
        m_lstDev->SetCheck(r, on);
}

void CSettingMaintDlg::OnBnClickedChkInvert()
{
    chkAll_->setChecked(false);
    if (!chkInvert_->isChecked())
        return;
    for (int r = 0; r < m_lstDev->GetItemCount(); ++r)
        m_lstDev->SetCheck(r, !m_lstDev->GetCheck(r));
}

void CSettingMaintDlg::Browse(int edit, bool folder, const QString& filter)
{
    const QString chosen = folder ? QFileDialog::getExistingDirectory(this, LoadStr(776))
                                  : QFileDialog::getOpenFileName(this, QString(), QString(), filter);
    if (!chosen.isEmpty())
        Edit(edit)->setText(chosen);
}

// ---- timers ---------------------------------------------------------------

void CSettingMaintDlg::Progress(UINT_PTR timer)
{
    // Each tick rebuilds the busy flag from the rows: it starts at false and stays set only while
    // some row still needs the transfer.
    const bool upload = timer != TIMER_CFG_DOWNLOAD;
    const UINT key = timer == TIMER_UPGRADE ? 824 : timer == TIMER_CFG_UPLOAD ? 833 : 837;
    const UINT done = timer == TIMER_UPGRADE ? 825 : timer == TIMER_CFG_UPLOAD ? 834 : 838;
    const UINT failed = timer == TIMER_UPGRADE ? 826 : timer == TIMER_CFG_UPLOAD ? 835 : 839;
    IDeviceControl* c = Control();
    bool busy = false;
    for (int r = 0; r < m_lstDev->GetItemCount(); ++r) {
        const QString status = Status(r);
        // A finished firmware upload still counts as busy, so no other transfer starts while a row
        // shows 825.
        if (timer == TIMER_UPGRADE && status == LoadStr(825))
            busy = true;
        // A substring test and not equality, because a former tick appended the percentage to the
        // text.
        if (!status.contains(LoadStr(key)))
            continue;
        DEV_INFO* d = RowDevice(r);
        if (!d || !c)
            continue;
        const int p = upload ? c->GetUploadProgress(d->AuxPtzId) : c->GetDownloadProgress(d->AuxPtzId);
        // A progress of 42 shows the text with (42%), 100 the done text, -1 the failure text. Any
        // other value leaves the row as it is and counts as busy for configuration transfers
        // alone.
        if (p >= 0 && p < 100) {
            m_lstDev->SetItemText(r, 2, QStringLiteral("%1(%2%)").arg(LoadStr(key)).arg(p));
            busy = true;
        } else if (p == 100) {
            m_lstDev->SetItemText(r, 2, LoadStr(done));
            if (timer == TIMER_UPGRADE)
                busy = true;
        } else if (p == -1) {
            m_lstDev->SetItemText(r, 2, LoadStr(failed));
        } else if (timer != TIMER_UPGRADE) {
            busy = true;
        }
    }
    (timer == TIMER_UPGRADE ? m_bUpgrading : timer == TIMER_CFG_UPLOAD ? m_bCfgUploading : m_bCfgDownloading) =
        busy ? 1 : 0;
}

void CSettingMaintDlg::OnTimer(UINT_PTR id)
{
    if (id == TIMER_STORAGE_WAIT) {
        // Killed at once so that the wait runs out a single time.
        timers_.KillTimer(TIMER_STORAGE_WAIT);
        m_bFormatting = 0;
        m_bUnmounting = 0;
        if (const DEV_INFO* cur = CurrentDevice()) {
            AskStorage(*cur);
            ShowDevLabel(*cur, {});
        }
        return;
    }
    // The other timers set on this page are those of the three transfers, and Progress takes an id
    // that is neither upgrade nor upload for the download.
    Progress(id);
}
