// The record query page: creation, the form's rules, the two modes,
// painting, full screen and the side panel.
#include "playback/SearchRecDlg.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDateTimeEdit>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QTimeEdit>
#include <QTimer>

#include <tuple>

#include "app/AppSettings.h"
#include "app/CtrlId.h"
#include "app/Log.h"
#include "app/StrFunc.h"
#include "components/playback/IPlayBack.h"
#include "components/render/widgets/RenderWidget.h"
#include "devtree/DeviceListDlg.h"
#include "live/PaneToolPaths.h"
#include "live/VideoToolbarDlg.h"
#include "live/VideoWndCursor.h"
#include "platform/MessageWindow.h"
#include "platform/StringTable.h"
#include "playback/PlayBackTollBar.h"
#include "playback/SearchRunner.h"
#include "playback/TimeField.h"
#include "playback/VssRecordRoad.h"
#include "ui/GdipButton.h"
#include "ui/ReportCtrl.h"
#include "ui/ResMsgDlg.h"
#include "ui/TGroupBox.h"

namespace {

constexpr QColor kPageColour(236, 240, 245);
constexpr QColor kLabelColour(230, 229, 227);
constexpr QColor kLightText(0xE3, 0xE7, 0xEC);

// A label the page writes into: a light box with dark text.
void LightBox(QLabel* l)
{
    // The export panel passes in labels found by control id, so a lookup that finds nothing is
    // skipped here.
    if (!l)
        return;
    QPalette p = l->palette();
    p.setColor(QPalette::Window, kLabelColour);
    p.setColor(QPalette::WindowText, QColor(0x20, 0x20, 0x20));
    l->setPalette(p);
    // A QLabel does not paint its Window colour by itself; without this the page's dark picture
    // would show behind the dark text.
    l->setAutoFillBackground(true);
}

// The controls of play by file (the search form and the list) and of play
// by time (ruler legend, sync play, day).
constexpr int kFormIds[] = {1076, 1126, 1233, 1240, 1241, 1242, 1243, 1245, 1246, 1247, 1248, 1249, 1251, 1114,
                            1054, 1115, 1050, 1234, 1244, 1051, 1052, 1218, 1237, 1238, 1219, 1239, 1250};
// The stop button 1220 stands in neither list: SetModeControls hides it by hand on the way to play
// by time, and going back to the form does not show it again.
constexpr int kTimeIds[] = {1395, 1396, 1397, 1398, 1399, 1400, 1401, 1370, 1371, 1428, 1376,
                            1372, 1402, 1373, 1403, 1374, 1375, 1425, 1427};

}  // namespace

int CSearchRecDlg::s_searchTimeoutMs = 60000;

// Forwards one pane's events to the page with the pane's number.
class CSearchRecDlg::PaneSink : public IPlayBackEvents {
public:
    // Both the page and the player are referred to without ownership: the page keeps the sinks in
    // m_sinks, and DestroyPlayers takes each sink away from its player before either goes.
    PaneSink(CSearchRecDlg* page, int pane) : page_(page), pane_(pane) {}
    // The mouse position is dropped; the page learns only which pane and which message.
    void OnPlayerMouse(int msg, int, int) override { page_->OnPlayerMouse(pane_, msg); }
    void OnPlayerNotify(int kind, const std::string& text) override { page_->OnPlayerNotify(pane_, kind, text); }
    void OnPlayerCommand(int command, int argument) override { page_->OnPlayerCommand(pane_, command, argument); }

private:
    CSearchRecDlg* page_;
    int pane_;
};

// With no tree host Create makes no device tree, so DevList() stays null.
CSearchRecDlg::CSearchRecDlg(const RECT& rect) : CSearchRecDlg(rect, nullptr) {}

// Only the rectangle and the tree host are kept here. The controls, timers and players come with
// Create, which has to run before the methods that use them.
CSearchRecDlg::CSearchRecDlg(const RECT& rect, std::unique_ptr<DevListHost> treeHost)
    : QWidget(nullptr), m_rect(rect), m_rcSaved(rect), m_pTreeHost(std::move(treeHost))
{
    setObjectName(QStringLiteral("CSearchRecDlg"));
}

CSearchRecDlg::~CSearchRecDlg()
{
    // The players go first, while the timers, the platform road and the search thread that the
    // stopping may still need are alive.
    DestroyPlayers();
    // No platform callback reaches the page once it goes.
    m_vss.reset();
    // With the road gone no more download data can arrive, so the file can be closed without a
    // writer on another thread.
    CloseVssDownload(false);
    // Stops the search thread before the page's members go.
    m_runner.reset();
}

void CSearchRecDlg::Create(QWidget* parent, VideoToolbarHost* toolbarHost)
{
    // The parent is set before the geometry because a child's rectangle is counted from its
    // parent's corner.
    setParent(parent);
    setGeometry(m_rect.ToQRect());
    // The page's picture is dark: its labels and group titles take light
    // text; the fields it writes into keep their light boxes with dark text.
    QPalette pal = palette();
    // Child widgets inherit this palette, so it is set before they are made; LightBox and the
    // legend override it label by label.
    pal.setColor(QPalette::Window, kPageColour);
    pal.setColor(QPalette::WindowText, kLightText);
    pal.setColor(QPalette::Disabled, QPalette::WindowText, QColor(0x9A, 0xA4, 0xB0));
    setPalette(pal);
    m_runner = std::make_unique<pb::SearchRunner>();
    // One reader keeps the answers in their order.
    m_readers.setMaxThreadCount(1);
    // A task runs on the pool's thread and must not touch widgets. The pool's destructor waits for
    // tasks still running, and since m_readers is declared after m_wnd, it is destroyed before the
    // window to which the results are posted.
    offUi = [this](std::function<void()> fn) { m_readers.start(std::move(fn)); };
    m_vss = pb::NewVssRecordRoad(this);
    m_pMsgDlg = new CResMsgDlg(this);
    if (m_pTreeHost) {
        // The tree takes over the host here, which leaves m_pTreeHost empty.
        m_pDevListDlg = new CDeviceListDlg(this, std::move(m_pTreeHost));
        m_pDevListDlg->hide();
    }
    // Results read on other threads come back through this window, so that OnPageMessage handles
    // them on the UI thread.
    m_wnd = std::make_unique<platform::MessageWindow>(
        [this](UINT msg, WPARAM w, platform::Payload& p) { return OnPageMessage(msg, w, p); });
    m_playTimer = new QTimer(this);
    // Only the interval is set here, one tick a second; the timer is not started yet.
    m_playTimer->setInterval(1000);
    connect(m_playTimer, &QTimer::timeout, this, [this] { OnPlayStatusTimer(); });
    m_searchTimer = new QTimer(this);
    // Single shot: each start gives at most one timeout, and starting it again drops the earlier
    // wait.
    m_searchTimer->setSingleShot(true);
    connect(m_searchTimer, &QTimer::timeout, this, [this] { OnSearchTimeout(); });
    m_parentTimer = new QTimer(this);
    m_parentTimer->setSingleShot(true);
    connect(m_parentTimer, &QTimer::timeout, this, [this] { OnParentSearchTimeout(); });
    CreateControls();
    CreatePlayers();
    m_pTimeBar = new CPlayBackTollBar(this);
    m_pTimeBar->onSeek = [this](int row, int second) { OnPlaybackSeek(row, second); };
    WriteLog(6, "%s", "CPlatformRecDlg::OnInitDialog(): End create playback toolbar...");
    // The page's own toolbar: layouts, full screen, side panel, mouse tools
    // and fill, shown while the page sits on an extended screen.
    m_pVideoToolbar = new CVideoToolbarDlg(this, 3, toolbarHost);
    // With 10 pixels free on the left and 18 off the width, 8 stay free on the right: a page 1000
    // wide gets a bar from 10 to 992. A page narrower than 18 gives width 0, not a negative one.
    m_pVideoToolbar->setGeometry(10, 0, std::max(0, width() - 18), kToolbarHeight);
    m_pVideoToolbar->SetMode(0, 1);
    m_pVideoToolbar->ShowPlaybackButtons(true);
    m_pVideoToolbar->hide();
    // Set only now that the controls, players, ruler and toolbar all exist, and before the first
    // layout of the page.
    m_bInitDone = 1;
    LayoutControls();
    // The page opens in play by file. This has to follow the creation of the controls and the
    // ruler, because the switch looks the controls up by id and uses m_pTimeBar without a check.
    OnBnClickedBtnFilePlayback();
    // setChecked does not emit clicked, so OnBnClickedCheckSyncPlay does not run; the time field
    // and the button are therefore disabled by hand to match the empty box.
    m_chkSync->setChecked(false);
    m_tmSync->setEnabled(false);
    m_btnSync->setEnabled(false);
    // The page is left hidden; whoever created it decides when it is shown.
    hide();
}

void CSearchRecDlg::CreateControls()
{
    // Text 0 makes an empty label, to be filled while the page runs. Each label is also noted with
    // its id in m_labels.
    auto label = [this](int id, UINT text) {
        auto* l = new QLabel(text ? LoadStr(text) : QString(), this);
        SetCtrlId(l, id);
        m_labels.push_back({id, l});
        return l;
    };
    // The face fits the caption: the small, the normal or the wide one (a
    // face is drawn at its own size, so a caption must not outgrow it).
    auto button = [this](int id, UINT text, UINT png) {
        auto* b = new CGdipButton(this);
        SetCtrlId(b, id);
        // The caption's width plus 14 pixels of margin decides the face. A 50 pixel caption asked
        // for with face 189 needs 64, more than 60, and takes face 190; a 70 pixel caption needs
        // 84, more than 80, and takes face 329 whichever face was asked for.
        const int need = b->fontMetrics().horizontalAdvance(LoadStr(text)) + 14;
        if (png == 189 && need > 60)
            png = 190;
        if (need > 80)
            png = 329;
        b->LoadNormalImage(png, "PNG");
        b->SetButtonText(LoadStr(text));
        // The face may differ from the one asked for, so its size is stored on the button: 60x24
        // for 189, 80x28 for 190, 160x28 for 329.
        b->setProperty("faceWidth", png == 189 ? 60 : png == 190 ? 80 : 160);
        b->setProperty("faceHeight", png == 189 ? 24 : 28);
        return b;
    };
    auto combo = [this](int id, std::initializer_list<UINT> items) {
        auto* c = new QComboBox(this);
        SetCtrlId(c, id);
        // The order of the items matters: the page works with their indexes, such as 1 for
        // front-end records in the source list and 2 for the third media entry.
        for (UINT i : items)
            c->addItem(LoadStr(i));
        c->setCurrentIndex(0);
        return c;
    };
    m_btnFileMode = button(1380, 1090, 190);
    m_btnTimeMode = button(1381, 1091, 190);
    connect(m_btnFileMode, &QAbstractButton::clicked, this, [this] { OnBnClickedBtnFilePlayback(); });
    connect(m_btnTimeMode, &QAbstractButton::clicked, this, [this] { OnBnClickedBtnTimePlayback(); });

    m_grpBox = new CTGroupBox(this);
    SetCtrlId(m_grpBox, 1076);
    m_grpBox->setTitle(LoadStr(450));
    label(1126, 451);
    m_lblDevice = label(1233, 460);
    label(1240, 452);
    label(1241, 453);
    label(1242, 454);
    label(1243, 455);
    label(1245, 456);
    label(1246, 457);
    label(1247, 458);
    label(1248, 455);
    label(1249, 459);
    m_lblHint = label(1251, 0);
    m_lblStatus = label(1250, 0);
    for (QLabel* l : {m_lblDevice, m_lblHint, m_lblStatus})
        LightBox(l);
    m_lblHint->setWordWrap(true);

    m_cmbSource = combo(1114, {466, 467});
    m_cmbType = combo(1054, {468, 469, 470, 471});
    m_cmbMedia = combo(1115, {472, 473});
    m_cmbStream = combo(1050, {468, 482, 483});
    // The activated signal comes only from the operator's choice, not from setCurrentIndex, so
    // code that changes a list has to call the handler itself, as OnSourceChanged does.
    connect(m_cmbSource, &QComboBox::activated, this, [this] { OnSourceChanged(); });
    connect(m_cmbMedia, &QComboBox::activated, this, [this] { OnMediaChanged(); });

    const QDate today = QDate::currentDate();
    // The form starts with the whole of today, from 00:00:00 to 23:59:59.
    m_dtFrom = new QDateTimeEdit(QDateTime(today, QTime(0, 0, 0)), this);
    m_dtTo = new QDateTimeEdit(QDateTime(today, QTime(23, 59, 59)), this);
    SetCtrlId(m_dtFrom, 1234);
    SetCtrlId(m_dtTo, 1244);
    for (QDateTimeEdit* e : {m_dtFrom, m_dtTo}) {
        e->setDisplayFormat(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        e->setCalendarPopup(true);
    }
    m_edMin = new QLineEdit(QStringLiteral("-1"), this);
    m_edMax = new QLineEdit(QStringLiteral("-1"), this);
    SetCtrlId(m_edMin, 1051);
    SetCtrlId(m_edMax, 1052);

    m_btnQuery = button(1218, 461, 189);
    m_btnPrev = button(1237, 462, 189);
    m_btnNext = button(1238, 463, 189);
    m_btnStopDown = button(1220, 464, 189);
    m_btnDownload = button(1219, 465, 190);
    // Nothing has been searched yet, so there is no page to turn to and no file to download.
    m_btnPrev->setEnabled(false);
    m_btnNext->setEnabled(false);
    m_btnStopDown->setEnabled(false);
    m_btnStopDown->hide();
    m_btnDownload->setEnabled(false);
    connect(m_btnQuery, &QAbstractButton::clicked, this, [this] { OnBnClickedBtnSearch(); });
    connect(m_btnPrev, &QAbstractButton::clicked, this, [this] { OnBnClickedBtnPrePage(); });
    connect(m_btnNext, &QAbstractButton::clicked, this, [this] { OnBnClickedBtnNextPage(); });
    connect(m_btnDownload, &QAbstractButton::clicked, this, [this] { OnBnClickedDownload(); });

    m_ctlList = new CReportCtrl(this);
    SetCtrlId(m_ctlList, 1239);
    m_ctlList->SetGridLines(TRUE);
    m_ctlList->SetCheckboxes(1);
    // The column is ignored: a double click anywhere in a row acts on that row's file.
    connect(m_ctlList, &QTableWidget::cellDoubleClicked, this, [this](int row, int) { OnListDoubleClick(row); });

    // Play by time.
    m_lblLegend[0] = label(1395, 1405);
    m_lblLegend[1] = label(1396, 1403);
    m_lblLegend[2] = label(1397, 1404);
    m_lblLegend[3] = label(1398, 1089);
    // Only the first three legend labels are colour boxes, with black text on the light grey one;
    // the fourth keeps the page's light text.
    const QColor legend[3] = {QColor(255, 0, 0), QColor(0, 128, 0), QColor(192, 192, 192)};
    const QColor legendText[3] = {Qt::white, Qt::white, Qt::black};
    for (int i = 0; i < 3; ++i) {
        // The palette is copied, changed and set back, since a label's own palette cannot be
        // edited in place.
        QPalette p = m_lblLegend[i]->palette();
        p.setColor(QPalette::Window, legend[i]);
        p.setColor(QPalette::WindowText, legendText[i]);
        m_lblLegend[i]->setPalette(p);
        m_lblLegend[i]->setAutoFillBackground(true);
    }
    m_chkSync = new QCheckBox(LoadStr(1406), this);
    SetCtrlId(m_chkSync, 1399);
    connect(m_chkSync, &QCheckBox::clicked, this, [this] { OnBnClickedCheckSyncPlay(); });
    m_tmSync = new pb::TimeField(QTime(0, 0, 0), this);
    SetCtrlId(m_tmSync, 1400);
    auto* sync = new QPushButton(LoadStr(1407), this);
    SetCtrlId(sync, 1401);
    connect(sync, &QPushButton::clicked, this, [this] { OnSyncPlay(); });
    // A QWidget pointer is enough to enable and disable the button; its click was connected above,
    // where its type is still known.
    m_btnSync = sync;
    // The recorder's range export.
    label(1428, 400);
    m_lblExportDev = label(1376, 0);
    label(1372, 1477);
    label(1373, 1478);
    label(1374, 480);
    m_lblExportProgress = label(1375, 0);
    m_lblExportProgress->setText(QStringLiteral("0"));
    // The cast holds because label() made every one of these ids as a QLabel; only 1376 and 1375
    // have a member of their own, hence the lookup.
    for (int id : {1428, 1376, 1372, 1373, 1374, 1375})
        LightBox(static_cast<QLabel*>(FindChildCtrl(this, id)));
    // Each entry carries the address of a member, so the loop fills m_tmExportFrom and
    // m_tmExportTo themselves. The range offered at first is five minutes, 00:00:00 to 00:05:00.
    for (auto [edit, id, t] : {std::tuple{&m_tmExportFrom, 1402, QTime(0, 0, 0)}, std::tuple{&m_tmExportTo, 1403, QTime(0, 5, 0)}}) {
        *edit = new pb::TimeField(t, this);
        SetCtrlId(*edit, id);
    }
    m_btnExport = button(1425, 465, 190);
    m_btnStopExport = button(1427, 464, 190);
    connect(m_btnExport, &QAbstractButton::clicked, this, [this] { OnBnClickedExport(); });
    connect(m_btnStopExport, &QAbstractButton::clicked, this, [this] { OnBnClickedStopExport(); });
    m_lblDay = label(1371, 509);
    m_dtDay = new QDateEdit(QDate::currentDate(), this);
    m_dtDay->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    m_dtDay->setCalendarPopup(true);
    SetCtrlId(m_dtDay, 1370);
}

void CSearchRecDlg::CreatePlayers()
{
    // The players get a yes or no, not the language number: 1 for languages 1, 2, 3 and 5, and 0
    // for any other.
    const int flag = g_nLanguage == 1 || g_nLanguage == 2 || g_nLanguage == 3 || g_nLanguage == 5 ? 1 : 0;
    // The storage settings' folder, or the program folder's "Picture".
    const std::string snapshots = ToolBaseFolder("Picture");
    for (int i = 0; i < kPanes; ++i) {
        m_pPlayer[i] = NewPlayBack(this);
        // A pane whose player could not be made stays null, and the page goes on with the others;
        // this is why the loops over m_pPlayer test each entry.
        if (!m_pPlayer[i])
            continue;
        // The sink has to exist before Advise, which gets a bare pointer to it; m_sinks keeps it
        // alive.
        m_sinks[i] = std::make_unique<PaneSink>(this, i);
        m_pPlayer[i]->Advise(m_sinks[i].get());
        if (QWidget* w = m_pPlayer[i]->Widget()) {
            SetCtrlId(w, 10000 + i);
            // Two columns and two rows of 350x139 with a gap of 2 pixels, which leaves room for
            // the frame painted around a pane. Pane 3 lands at x 150 + 352 = 502, y 141; pane 2 at
            // 150, 141.
            w->setGeometry(150 + 352 * (i % 2), 141 * (i / 2), 350, 139);
            // The pane's widget receives its own events; the filter lets the page see them first
            // in eventFilter.
            w->installEventFilter(this);
            w->show();
        }
        m_pPlayer[i]->setFillDisplay(g_nFilpMode);
        m_pPlayer[i]->setLanguage(flag);
        m_pPlayer[i]->setLanguage(flag, snapshots.c_str());
    }
}

void CSearchRecDlg::SetSnapshotPath(int flag, const std::string& folder)
{
    for (auto& p : m_pPlayer)
        if (p)
            p->setLanguage(flag, folder.c_str());
}

// Null for an index outside 0 to 3 and for a pane without a player, so callers have to test it.
// The page still owns the player, and the pointer is dead after DestroyPlayers.
IPlayBack* CSearchRecDlg::GetPlayer(int index) const
{
    return index >= 0 && index < kPanes ? m_pPlayer[index].get() : nullptr;
}

// 0 until Create has made the message window.
platform::HWND CSearchRecDlg::Hwnd() const { return m_wnd ? m_wnd->Hwnd() : 0; }

QString CSearchRecDlg::ExportProgressText() const { return m_lblExportProgress->text(); }

// The destructor calls this too, so it may run on a page whose players are already gone; the empty
// entries are then skipped. The replays are ended while the players still exist.
void CSearchRecDlg::DestroyPlayers()
{
    StopAllReplay();
    if (m_playTimer)
        m_playTimer->stop();
    for (int i = 0; i < kPanes; ++i) {
        if (!m_pPlayer[i])
            continue;
        // The sink is taken away before stop, so that nothing the player reports while stopping
        // reaches the page.
        m_pPlayer[i]->Advise(nullptr);
        m_pPlayer[i]->stop();
        m_pPlayer[i].reset();
    }
}

void CSearchRecDlg::StopAllReplay()
{
    // Devices stop sending first, then the panes stop.
    for (int i = 0; i < kPanes; ++i)
        EndCameraReplay(i, true);
    // Every pane's camera replay has been ended above, so no device id may lead to a pane any
    // longer.
    m_map.clear();
    StopVssReplays();
    // A running batch belongs either to the platform or to a device, and m_bRemoteDev tells which
    // of the two has to be stopped.
    if (m_bDownload) {
        if (m_bRemoteDev)
            StopVssBatch();
        else
            StopDownloadBatch(true);
    }
    for (int i = 0; i < kPanes; ++i)
        if (m_pPlayer[i])
            m_pPlayer[i]->stop();
    // Only the playing state and the pane are cleared. The row index, name and day stay, so a row
    // keeps its device on the ruler and can be played again.
    for (pb::PbStatus& r : m_oPBStatus) {
        r.playing = 0;
        r.pane = -1;
    }
    ResetPaneRows();
}

// Leaving the extended screen also sets the monitor number back to 0, which ToggleFullScreen reads
// to decide whether the page must grow over the monitor. Numbers 1 to 3 are written by the main
// window, not here.
void CSearchRecDlg::SetExtendScreen(int flag)
{
    m_bExtendScreen = flag;
    if (m_pVideoToolbar)
        m_pVideoToolbar->SetDeviceListShown(flag == 1 ? 1 : 0);
    if (!flag)
        m_nScreenNo = 0;
    LayoutControls();
}

void CSearchRecDlg::RedrawTimeBar()
{
    // Counted even when there is no ruler to redraw.
    ++m_nTimeBarRedraws;
    if (m_pTimeBar)
        m_pTimeBar->RedrawAllRows();
}

void CSearchRecDlg::Message(UINT id) { m_pMsgDlg->ShowMessage(LoadStr(id), 2); }

void CSearchRecDlg::SetStatus(const QString& text) { m_lblStatus->setText(text); }

QString CSearchRecDlg::StatusText() const { return m_lblStatus->text(); }

QString CSearchRecDlg::DeviceText() const { return m_lblDevice->text(); }

QString CSearchRecDlg::ExportDeviceText() const { return m_lblExportDev->text(); }

// There is no separate flag: a search counts as running while the status label shows string 507.
// Writing any other status text ends that state, and showing 507 for another purpose would start
// it.
bool CSearchRecDlg::Searching() const { return m_lblStatus->text() == LoadStr(507); }

void CSearchRecDlg::OnSourceChanged()
{
    // Read before clear(), which drops the choice along with the items.
    const int media = m_cmbMedia->currentIndex();
    m_cmbMedia->clear();
    m_cmbMedia->addItem(LoadStr(472));
    m_cmbMedia->addItem(LoadStr(473));
    if (m_cmbSource->currentIndex() == 1) {
        // Front-end records: the camera's own search comes with its road.
        m_cmbMedia->addItem(LoadStr(508));
        // The earlier choice is kept, since all three entries exist here; only an empty list (-1)
        // falls back to the first.
        m_cmbMedia->setCurrentIndex(media < 0 ? 0 : media);
        EnableTimeModeButton(false);
    } else {
        m_btnDownload->setEnabled(false);
        // The third entry is gone for local records, so a choice of 2 falls back to 0, while 0 and
        // 1 are kept.
        m_cmbMedia->setCurrentIndex(media >= 0 && media < 2 ? media : 0);
        EnableTimeModeButton(true);
    }
    // Filling the list in code does not emit activated, so the stream list is brought into line by
    // hand.
    OnMediaChanged();
}

void CSearchRecDlg::EnableTimeModeButton(bool enable)
{
    // The skinned face shows its grey look only when told.
    m_btnTimeMode->setEnabled(enable);
    m_btnTimeMode->SetButtonType(enable ? 0 : 2);
}

// Index 2 exists only while front-end records are the source; with it the stream list is greyed
// out.
void CSearchRecDlg::OnMediaChanged() { m_cmbStream->setEnabled(m_cmbMedia->currentIndex() != 2); }

void CSearchRecDlg::SetModeControls(bool timeMode)
{
    // An id without a control is skipped, so the lists may name controls that a page does not
    // have.
    for (int id : kFormIds)
        if (QWidget* w = FindChildCtrl(this, id))
            w->setVisible(!timeMode);
    for (int id : kTimeIds)
        if (QWidget* w = FindChildCtrl(this, id))
            w->setVisible(timeMode);
    m_pTimeBar->setVisible(timeMode);
    if (timeMode)
        m_btnStopDown->hide();
}

void CSearchRecDlg::OnBnClickedBtnFilePlayback()
{
    // Remembered so that ShowSidePanelControls can bring the same mode back after the panel was
    // hidden.
    m_bTimeMode = 0;
    SetModeControls(false);
}

void CSearchRecDlg::OnBnClickedBtnTimePlayback()
{
    m_bTimeMode = 1;
    SetModeControls(true);
}

void CSearchRecDlg::ShowSidePanelControls()
{
    if (m_bFullScreen || !m_bShowSidePanel) {
        // Time mode is switched on only to hide the form and the stop button; the loop below then
        // hides the time controls as well. m_bTimeMode is left alone, so the operator's mode
        // survives.
        SetModeControls(true);
        for (int id : kTimeIds)
            if (QWidget* w = FindChildCtrl(this, id))
                w->hide();
        m_pTimeBar->hide();
        m_btnFileMode->hide();
        m_btnTimeMode->hide();
        return;
    }
    m_btnFileMode->show();
    m_btnTimeMode->show();
    SetModeControls(m_bTimeMode != 0);
}

void CSearchRecDlg::OnBnClickedCheckSyncPlay()
{
    const bool on = m_chkSync->isChecked();
    m_tmSync->setEnabled(on);
    m_btnSync->setEnabled(on);
}

void CSearchRecDlg::ToggleSidePanel()
{
    m_bShowSidePanel = !m_bShowSidePanel;
    LayoutControls();
    update();
}

void CSearchRecDlg::SetFullDisplay(int flag)
{
    for (auto& p : m_pPlayer)
        if (p)
            p->setFillDisplay(flag);
}

void CSearchRecDlg::SetMouseZoom(int mode)
{
    // Kept by the page as well, so the mode is known even when no pane has a player.
    m_nMouseMode = mode;
    // The pointer over the pictures says what a click does, as over the
    // live panes.
    const QCursor pointer = PaneModeCursor(mode);
    for (auto& p : m_pPlayer)
        if (p) {
            p->setMouseMode(mode);
            // The picture is a widget somewhere inside the pane's widget, so the whole subtree is
            // searched and the pointer is set on each picture found.
            if (QWidget* w = p->Widget())
                for (render::RenderWidget* picture : w->findChildren<render::RenderWidget*>())
                    picture->setCursor(pointer);
        }
}

// There are two kinds of full screen. With one pane shown and pane 0 playing, that player goes
// full screen by itself and the page keeps its place; otherwise the page itself is moved and laid
// out again. m_bFullScreen is flipped for both, and m_bPane1FullScreen marks the first kind.
void CSearchRecDlg::ToggleFullScreen()
{
    IPlayBack* first = m_pPlayer[0].get();
    if (m_bFullScreen) {
        m_bFullScreen = 0;
        if (m_nLayout == 1 && first && first->isPlaying() && m_bPane1FullScreen) {
            m_bPane1FullScreen = 0;
            return;
        }
        // Back where it was, on whichever monitor that is.
        m_rect = m_rcSaved;
        setGeometry(m_rect.ToQRect());
    } else {
        m_bFullScreen = 1;
        if (m_nLayout == 1 && first && first->isPlaying()) {
            first->setOwnFullScreen(1);
            m_bPane1FullScreen = 1;
            return;
        }
        // Saved before anything moves, since this is the rectangle the page returns to. m_rect
        // starts as the same one, for the case where the page stays put.
        m_rcSaved = RECT::FromQRect(geometry());
        m_rect = m_rcSaved;
        // On an extended monitor the page is a window of its own that fills
        // that monitor already: it stays. In the main window it covers the
        // monitor the main window shows it on.
        if (m_nScreenNo == 0 && !isWindow()) {
            // When the window lies across two monitors, the one under the middle of the page is
            // taken. A middle outside every monitor falls back to the page's own screen, and
            // without that to 1366x768.
            const QPoint centre = mapToGlobal(rect().center());
            const QScreen* on = QGuiApplication::screenAt(centre);
            if (!on)
                on = this->screen();
            const QRect screen = on ? on->geometry() : QRect(0, 0, 1366, 768);
            // A child is placed in its parent's coordinates, so the monitor's corner is converted.
            // With the parent's corner at 100, 50 on a 1920x1080 monitor that starts at 0, 0, the
            // origin is -100, -50 and m_rect runs to 1820, 1030.
            const QPoint origin = parentWidget() ? parentWidget()->mapFromGlobal(screen.topLeft()) : screen.topLeft();
            m_rect = RECT{origin.x(), origin.y(), origin.x() + screen.width(), origin.y() + screen.height()};
            setGeometry(m_rect.ToQRect());
            // The other children of the main window would otherwise stay on top of the enlarged
            // page.
            raise();
        }
    }
    LayoutControls();
    update();
    // Key presses reach keyPressEvent only while the page has the focus.
    setFocus();
}

void CSearchRecDlg::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    // Painted under the picture, so the page still has a background where the picture does not
    // draw.
    p.fillRect(rect(), kPageColour);
    m_gdi.DrawImageFile(GetResourceDir() + "Images/Pagebk.jpg", rect(), &p);
    // The frames come last, because the background would paint over them.
    for (int i = 0; i < kPanes; ++i)
        DrawPaneFrame(p, i, i == m_nCurPane);
}

void CSearchRecDlg::DrawPaneFrame(QPainter& p, int pane, bool selected)
{
    // A pane hidden by the layout gets no frame, or an empty box would stand where it was.
    if (pane < 0 || pane >= kPanes || !m_pPlayer[pane] || !m_pPlayer[pane]->Widget() ||
        !m_pPlayer[pane]->Widget()->isVisible())
        return;
    // One pixel larger on each side, because the pane's widget covers whatever the page paints
    // beneath it: a pane at 150, 141 of 350x139 gets a frame at 149, 140 of 352x141.
    const QRect r = m_pPlayer[pane]->Widget()->geometry().adjusted(-1, -1, 1, 1);
    p.setPen(QPen(selected ? QColor(255, 0, 0) : QColor(236, 233, 216), 2));
    p.setBrush(Qt::NoBrush);
    p.drawRect(r);
}
