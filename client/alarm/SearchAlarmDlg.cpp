/*
 * Searches the alarm logs of one device or remote channel by type and time span, and lists the
 * matches. Choosing a device sets the key and clears the old result; the query button gathers the
 * boxes and times into an AlarmLogQuery and hands it to a worker thread. The worker posts its
 * findings back to the page's message window, where a ticket number decides whether they are still
 * wanted. The rest lays out the controls, which Create must have built first.
 */
#include "alarm/SearchAlarmDlg.h"

#include <QCheckBox>
#include <QDateTimeEdit>
#include <QKeyEvent>
#include <QPainter>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <map>
#include <string>
#include <system_error>

#include "alarm/AlarmRows.h"
#include "alarm/AlarmTypes.h"
#include "app/ChannelFileName.h"
#include "app/DeviceLabel.h"
#include "app/CtrlId.h"
#include "app/DeviceRegistry.h"
#include "app/StrFunc.h"
#include "components/blocks/FixedText.h"
#include "devtree/DeviceListDlg.h"
#include "platform/MessageWindow.h"
#include "platform/StringTable.h"
#include "platform/WinMessages.h"
#include "platform/WorkerThread.h"
#include "ui/FitText.h"
#include "ui/GdipButton.h"
#include "ui/ReportCtrl.h"
#include "ui/ResMsgDlg.h"
#include "ui/TGroupBox.h"
#include "ui/TransparentStatic.h"
#include "ui/UiCommon.h"

namespace {

// Posted by the search thread with the ticket as wParam and the found lines as payload.
constexpr UINT kMsgSearchDone = WM_USER + 1;

// The type boxes in the page's row order: control id, caption, code, row
// (0..3 at y 105, 133, 161, 189) and column (0..3).
struct TypeBox {
    int id;
    UINT caption;
    int code;
    int row;
    int col;
};
// Captions and codes match the general alarm table. For example, code 14 with text 416 sits in row
// 0, column 1, so its box starts at x 244, y 105. Codes without an entry here, such as 9, cannot
// be asked for.
constexpr TypeBox kBoxes[CSearchAlarmDlg::kTypeBoxes] = {
    {1229, 403, 1, 0, 0},  {1217, 416, 14, 0, 1}, {1228, 417, 15, 0, 2}, {1210, 418, 16, 0, 3},
    {1211, 404, 2, 1, 0},  {1213, 414, 12, 1, 1}, {1216, 415, 13, 1, 2}, {1227, 408, 6, 2, 0},
    {1230, 407, 5, 2, 1},  {1212, 410, 8, 2, 2},  {1231, 409, 7, 2, 3},  {1226, 406, 4, 3, 0},
    {1215, 405, 3, 3, 1},  {1214, 419, 17, 3, 2},
};
constexpr int kRowY[4] = {105, 133, 161, 189};
constexpr int kColX[4] = {134, 244, 374, 504};
constexpr QColor kPageColour(230, 229, 227);

// The least width of a box; LayoutControls widens it when a caption in the same column needs more.
int BoxWidth(const TypeBox& b)
{
    if (b.col == 0)
        return 110;
    if (b.id == 1216 || b.id == 1212 || b.id == 1231)
        return 105;
    return 130;
}

}  // namespace

CSearchAlarmDlg::CSearchAlarmDlg(const RECT& rect) : CSearchAlarmDlg(rect, nullptr) {}

CSearchAlarmDlg::CSearchAlarmDlg(const RECT& rect, std::unique_ptr<DevListHost> treeHost)
    : QWidget(nullptr),
      m_rcPage(rect),
      m_pTreeHost(std::move(treeHost)),
      m_msgWnd(std::make_unique<platform::MessageWindow>([this](UINT msg, WPARAM w, platform::Payload& p) -> LRESULT {
          if (msg == kMsgSearchDone)
              if (auto* found = p.Get<std::vector<ALARM_LOG_ITEM>>())
                  OnSearchDone(static_cast<unsigned>(w), *found);
          return 0;
      }))
{
    setObjectName(QStringLiteral("CSearchAlarmDlg"));
}

CSearchAlarmDlg::~CSearchAlarmDlg()
{
    // A search still reading is never waited for: it holds only its own
    // copies, and its answer dies with the window.
    m_msgWnd.reset();
    m_search.reset();
}

void CSearchAlarmDlg::Create(QWidget* parent)
{
    setParent(parent);
    setGeometry(m_rcPage.ToQRect());
    QPalette pal = palette();
    pal.setColor(QPalette::Window, kPageColour);
    setPalette(pal);

    m_pMsgDlg = new CResMsgDlg(this);
    // The device tree is optional: without a host m_pDevListDlg stays null, and LayoutControls
    // tests for that. The host is moved into the tree, so it can be used just once.
    if (m_pTreeHost) {
        m_pDevListDlg = new CDeviceListDlg(this, std::move(m_pTreeHost));
        m_pDevListDlg->hide();
    }

    m_grpBox = new CTGroupBox(this);
    SetCtrlId(m_grpBox, 1223);
    m_grpBox->setTitle(LoadStr(520));
    auto label = [this](int id, UINT text) {
        auto* l = new CTransparentStatic(this);
        SetCtrlId(l, id);
        l->SetTextW(LoadStr(text));
        return l;
    };
    m_lblDevName = label(1126, 521);
    m_lblKey = label(1233, 522);
    // The key is replaced in place: it paints its own light field, or the
    // prompt and earlier names would stay visible under the new text.
    m_lblKey->setAttribute(Qt::WA_TranslucentBackground, false);
    m_lblKey->setAttribute(Qt::WA_NoSystemBackground, false);
    QPalette keyPal = m_lblKey->palette();
    keyPal.setColor(QPalette::Window, kPageColour);
    keyPal.setColor(QPalette::WindowText, Qt::black);
    m_lblKey->setPalette(keyPal);
    m_lblKey->setAutoFillBackground(true);
    m_lblRange = label(1224, 523);
    m_lblTo = label(1243, 524);
    const int rowIds[4] = {1194, 1195, 1196, 1197};
    const UINT rowText[4] = {525, 535, 536, 537};
    for (int i = 0; i < 4; ++i)
        m_lblRows[i] = label(rowIds[i], rowText[i]);

    QPalette boxPal = palette();
    boxPal.setColor(QPalette::Window, kPageColour);
    m_chkAll = new QCheckBox(LoadStr(526), this);
    SetCtrlId(m_chkAll, 1225);
    m_chkAll->setPalette(boxPal);
    // clicked fires for the user's clicks but not for setChecked, so this box and the type boxes
    // can set each other without calling each other's handlers.
    connect(m_chkAll, &QCheckBox::clicked, this, [this] { OnBnClickedCheckAll(); });
    for (int i = 0; i < kTypeBoxes; ++i) {
        m_chkType[i] = new QCheckBox(LoadStr(kBoxes[i].caption), this);
        SetCtrlId(m_chkType[i], kBoxes[i].id);
        m_chkType[i]->setPalette(boxPal);
        connect(m_chkType[i], &QCheckBox::clicked, this, [this, i] { OnBnClickedCheckType(i); });
    }

    // The span starts out as the whole of today, from 00:00:00 to 23:59:59.
    const QDate today = QDate::currentDate();
    m_dtFrom = new QDateTimeEdit(QDateTime(today, QTime(0, 0, 0)), this);
    m_dtTo = new QDateTimeEdit(QDateTime(today, QTime(23, 59, 59)), this);
    SetCtrlId(m_dtFrom, 1221);
    SetCtrlId(m_dtTo, 1222);
    for (QDateTimeEdit* e : {m_dtFrom, m_dtTo}) {
        e->setDisplayFormat(QStringLiteral("yyyy-MM-dd    HH:mm:ss"));
        e->setCalendarPopup(true);
    }

    auto button = [this](int id, UINT text) {
        auto* b = new CGdipButton(this);
        SetCtrlId(b, id);
        b->LoadNormalImage(189, "PNG");
        b->SetButtonText(LoadStr(text));
        return b;
    };
    m_btnQuery = button(1218, 527);
    connect(m_btnQuery, &QAbstractButton::clicked, this, [this] { OnBnClickedBtnSearch(); });
    // Results come as one list: the page buttons stay hidden.
    m_btnPrev = button(1219, 528);
    m_btnNext = button(1220, 529);
    m_btnPrev->hide();
    m_btnNext->hide();

    m_ctlList = new CReportCtrl(this);
    SetCtrlId(m_ctlList, 1060);
    // Set once every control exists. Until then LayoutControls and OnPositionChanged return at
    // once, so the move and resize events of a half-built page touch no null pointer.
    m_bInitDone = 1;
    LayoutControls();
    // Read after LayoutControls, which gives the list its real width; each of the four columns
    // takes a quarter of it.
    const int w = m_ctlList->width();
    m_ctlList->SetHeadings(ReportHeadings({{521, w / 4}, {401, w / 4}, {402, w / 4}, {531, w / 4}}));
    m_ctlList->SetGridLines(TRUE);
    m_ctlList->m_bSortable = TRUE;
    hide();
}

QWidget* CSearchAlarmDlg::KeyLabel() const
{
    return m_lblKey;
}

// The key picks the log to read, the label is what the page shows for it, and the legacy key names
// an older log to read as well. The old result goes, since it belonged to the key before.
void CSearchAlarmDlg::SetKey(const std::string& keyGbk, const std::string& labelGbk, const std::string& legacyKeyGbk)
{
    m_strKey = keyGbk;
    m_strLegacyKey = legacyKeyGbk;
    m_lblKey->SetTextW(WideText(labelGbk.c_str()));
    ClearResult();
}

void CSearchAlarmDlg::ClearResult()
{
    // A search under way for the key before is not shown.
    ++m_nSearchTicket;
    // Lets a search for the new key start at once, even if the old worker is still reading.
    m_bSearching = false;
    m_lstAlarmLog.clear();
    // Painting is held back while rows go one by one, so the list is redrawn once and not for each
    // row.
    m_ctlList->setUpdatesEnabled(false);
    while (m_ctlList->CountItems(1) > 0)
        m_ctlList->DeleteItem(0);
    m_ctlList->setUpdatesEnabled(true);
}

void CSearchAlarmDlg::SetSearchDevice(const DEV_INFO* dev)
{
    if (!dev)
        return;
    m_oDevInfo = *dev;
    m_nKeyDevType = dev->DevType;
    // The alarm list logs a channel under its file name (a recorder's
    // channel with its recorder's id), so that is the key. Older logs kept a
    // recorder's channel under its bare name: that file is read too, unless
    // another device (a camera called "Channel-2") logs under that name now.
    const std::string key = ChannelFileName(*dev);
    const std::string bare = fixedtext::Text(dev->DevName);
    // True when a registered device now logs under the bare name. That file would then hold its
    // alarms, not those of the chosen channel.
    const bool taken = DeviceRegistry::Shared().Any([&](const DEV_INFO& d) { return ChannelFileName(d) == bare; });
    // If the key differs from the bare name "Channel-2" and nobody logs under that name,
    // "Channel-2" goes along as legacy key. When both are equal it stays empty, so the same log is
    // not named twice.
    SetKey(key, DeviceLabel(*dev), key != bare && !taken ? bare : std::string());
}

void CSearchAlarmDlg::SetSearchRemoteChannel(const VSS_KEPT_ITEM* item)
{
    if (!item)
        return;
    char key[260];
    std::snprintf(key, sizeof key, "%s_%s", item->Item.szNodeMac, item->Item.szAddress);
    // Makes LookupAlarmType use the general table, as any type other than 4 does.
    m_nKeyDevType = -1;
    SetKey(key, key);
}

// Stores the flag without moving anything; the next LayoutControls acts on it. Clearing it also
// resets m_nMonitor to 0, which makes OnPositionChanged hold the page at its fixed rectangle
// again.
void CSearchAlarmDlg::SetExtendScreen(int flag)
{
    m_bShowDevList = flag;
    if (!flag)
        m_nMonitor = 0;
}

void CSearchAlarmDlg::OnBnClickedCheckAll()
{
    for (QCheckBox* b : m_chkType)
        b->setChecked(m_chkAll->isChecked());
}

// Clearing one type also clears "all" but leaves the rest ticked: after ticking "all" and clearing
// one box, the other 13 are searched. Ticking a box never sets "all".
void CSearchAlarmDlg::OnBnClickedCheckType(int box)
{
    if (box >= 0 && box < kTypeBoxes && !m_chkType[box]->isChecked())
        m_chkAll->setChecked(false);
}

void CSearchAlarmDlg::OnBnClickedBtnSearch()
{
    if (m_strKey.empty()) {
        m_pMsgDlg->ShowMessage(LoadStr(534), 2);
        return;
    }
    SearchAlarmLog();
}

// Returns 0 when a search was started and -1 when not. The result comes later through
// OnSearchDone.
int CSearchAlarmDlg::SearchAlarmLog()
{
    if (m_strKey.empty()) {
        m_pMsgDlg->ShowMessage(LoadStr(534), 2);
        return -1;
    }
    AlarmLogQuery q;
    q.key = m_strKey;
    q.legacyKey = m_strLegacyKey;
    for (int i = 0; i < kTypeBoxes; ++i) {
        // With "all" ticked the filter entries are 0 and the codes enter the query through the
        // first half of the next condition. "All" therefore means the codes that have a box, not
        // every code a log may hold.
        m_nFilterType[i] = !m_chkAll->isChecked() && m_chkType[i]->isChecked() ? kBoxes[i].code : 0;
        if (m_chkAll->isChecked() || m_nFilterType[i])
            q.codes.insert(kBoxes[i].code);
    }
    q.from = m_dtFrom->dateTime().toSecsSinceEpoch();
    q.to = m_dtTo->dateTime().toSecsSinceEpoch();
    // Equal times pass and ask for a single second.
    if (q.from > q.to) {
        m_pMsgDlg->ShowMessage(LoadStr(491), 2);
        return -1;
    }
    // One search at a time; the button is pressed again once it is shown.
    if (m_bSearching)
        return -1;
    m_lstAlarmLog.clear();
    // Taken after the checks, so a refused search leaves the ticket of a running one valid.
    const unsigned ticket = ++m_nSearchTicket;
    const platform::HWND hwnd = m_msgWnd->Hwnd();
    const std::string appDir = GetAppDir();
    m_search.reset();
    try {
        // The worker gets copies of the folder, query, window handle and ticket and no pointer to
        // the page, so it can outlive the page or a change of key.
        m_search = std::make_unique<platform::WorkerThread>([appDir, q, hwnd, ticket] {
            PostMessage(hwnd, kMsgSearchDone, ticket, platform::Payload::Make(SearchAlarmLogs(appDir, q)));
        });
    } catch (const std::system_error&) {
        // The thread could not be started. m_bSearching is still false here, so the button can be
        // pressed again; set earlier, it would turn away later searches.
        return -1;
    }
    m_bSearching = true;
    return 0;
}

void CSearchAlarmDlg::OnSearchDone(unsigned ticket, std::vector<ALARM_LOG_ITEM>& found)
{
    // If a search started with ticket 5 and another device was chosen meanwhile, ClearResult made
    // the ticket 6 and the late answer is dropped here.
    if (ticket != m_nSearchTicket || !m_bSearching)
        return;
    m_bSearching = false;
    m_lstAlarmLog.assign(std::make_move_iterator(found.begin()), std::make_move_iterator(found.end()));
    ShowSearchResult();
    m_pMsgDlg->ShowMessage(
        QStringLiteral("%1 %2 %3").arg(LoadStr(532)).arg(m_lstAlarmLog.size()).arg(LoadStr(533)), 2);
}

void CSearchAlarmDlg::ShowSearchResult()
{
    m_ctlList->setUpdatesEnabled(false);
    while (m_ctlList->CountItems(1) > 0)
        m_ctlList->DeleteItem(0);
    // A line names its channel by the file name it was logged under: shown
    // by that channel's current label while a current channel has it.
    std::map<std::string, QString> labels;
    for (const ALARM_LOG_ITEM& item : m_lstAlarmLog) {
        const std::string logged = fixedtext::Text(item.DevName);
        // Each logged name is resolved once and kept for the lines after it, since a long result
        // repeats a few names many times.
        auto label = labels.find(logged);
        if (label == labels.end())
            label = labels.emplace(logged, WideText(DeviceLabelOfFileName(logged).c_str())).first;
        const int row = m_ctlList->InsertItem(m_ctlList->CountItems(1), label->second);
        // The log holds the code as text. The table follows the type of the device chosen as key,
        // so a recorder's code 15 or above shows an empty type.
        m_ctlList->SetItemText(row, 1, QueryTypeText(m_nKeyDevType, std::atoi(item.Type)));
        // The logged time is seconds since 1970 as text; Qt turns it into local date and time for
        // display.
        const QDateTime when = QDateTime::fromSecsSinceEpoch(std::strtoll(item.DateTime, nullptr, 10));
        m_ctlList->SetItemText(row, 2, when.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
        m_ctlList->SetItemText(row, 3, WideText(item.AlarmInfo));
    }
    m_ctlList->setUpdatesEnabled(true);
}

void CSearchAlarmDlg::LayoutControls()
{
    // m_bLaying keeps a layout from starting inside another one, should a call below lead back
    // here.
    if (!m_bInitDone || m_bLaying)
        return;
    m_bLaying = true;
    const QRect client = rect();
    // An open device tree covers x 5 to 225, so the other controls shift right by 225; place adds
    // that offset to the page coordinates below.
    const int x0 = client.left() + (m_bShowDevList ? 225 : 0);
    const int y0 = client.top();
    if (m_pDevListDlg) {
        if (m_bShowDevList) {
            m_pDevListDlg->setGeometry(client.left() + 5, y0 + 5, 220, client.height() - 5);
            m_pDevListDlg->OnBnClickedGroupView();
            m_pDevListDlg->show();
        } else {
            m_pDevListDlg->hide();
        }
    }
    auto place = [&](QWidget* w, int x, int y, int cx, int cy) { w->setGeometry(x0 + x, y0 + y, cx, cy); };
    place(m_grpBox, 3, 0, client.width() - x0 - 13, client.height() - 10);
    place(m_lblDevName, 14, 21, 120, 25);
    place(m_lblRange, 14, 49, 120, 25);
    place(m_lblKey, 134, 21, 300, 25);
    place(m_dtFrom, 134, 49, 160, 23);
    place(m_lblTo, 299, 49, 20, 25);
    place(m_dtTo, 324, 49, 160, 23);
    for (int i = 0; i < 4; ++i)
        place(m_lblRows[i], 14, 77 + 28 * i, 120, 28);
    place(m_chkAll, 134, 77, 105, 23);
    // Each column as wide as its longest caption; the columns after it move right.
    int colW[4] = {0, 0, 0, 0}, colX[4];
    for (int i = 0; i < kTypeBoxes; ++i)
        colW[kBoxes[i].col] = std::max(colW[kBoxes[i].col], ui::TextNeed(m_chkType[i]));
    // If the widest caption in column 0 needs 120, column 1 starts at 134 + 120 + 4 = 258 instead
    // of 244. Column 2 keeps its 374 unless column 1 needs more than 112.
    for (int c = 0; c < 4; ++c)
        colX[c] = c == 0 ? kColX[0] : std::max(kColX[c], colX[c - 1] + colW[c - 1] + 4);
    for (int i = 0; i < kTypeBoxes; ++i) {
        const auto& b = kBoxes[i];
        place(m_chkType[i], colX[b.col], kRowY[b.row], std::max(BoxWidth(b), colW[b.col]), 23);
    }
    place(m_btnQuery, 14, 217, ui::FitWidth(m_btnQuery, 57), 28);
    // The subtracted 34 and 272 are the list's own offsets of 14 and 252 plus a margin of 20 at
    // the right and bottom.
    place(m_ctlList, 14, 252, client.width() - x0 - 34, client.height() - y0 - 272);
    m_bLaying = false;
}

void CSearchAlarmDlg::OnPositionChanged()
{
    if (!m_bInitDone)
        return;
    // An embedded page with m_nMonitor 0 is pinned to its rectangle. Setting the geometry raises
    // new move or resize events, which come back here with the right place and do the layout, so
    // this pass stops.
    if (m_nMonitor == 0 && !isWindow() && geometry() != m_rcPage.ToQRect()) {
        setGeometry(m_rcPage.ToQRect());
        return;
    }
    LayoutControls();
}

void CSearchAlarmDlg::moveEvent(QMoveEvent* e)
{
    QWidget::moveEvent(e);
    OnPositionChanged();
}

void CSearchAlarmDlg::resizeEvent(QResizeEvent* e)
{
    QWidget::resizeEvent(e);
    OnPositionChanged();
}

void CSearchAlarmDlg::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    // The plain colour goes down first, so whatever the picture does not cover still has the
    // page's colour.
    p.fillRect(rect(), kPageColour);
    m_gdi.DrawImageFile(GetResourceDir() + "Images/Pagebk.jpg", rect(), &p);
}

void CSearchAlarmDlg::keyPressEvent(QKeyEvent* e)
{
    const int k = e->key();
    // Accepted and dropped: QWidget's own handler would ignore these keys, and Qt would then offer
    // them to the parent widget.
    if (k == Qt::Key_Return || k == Qt::Key_Enter || k == Qt::Key_Escape ||
        (k == Qt::Key_F4 && (e->modifiers() & Qt::AltModifier))) {
        e->accept();
        return;
    }
    QWidget::keyPressEvent(e);
}
