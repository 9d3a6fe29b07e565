/*
 * Draws the page bar from 13 image pieces and switches the main window's pages. Odd pieces are the
 * buttons, with page p at piece 2p + 1, and even ones are the disabled separators and ends. A left
 * click goes through OnPageButton(), which checks the right, has the main window show the page and
 * then repaints the bar; a right press is caught by the event filter, which builds and runs the
 * screen menu. OnInitDialog() has to run before the bar is used, since it sets the image paths and
 * captions and lets clicks switch pages.
 */
#include "mainwnd/PageDlg.h"

#include <QContextMenuEvent>
#include <QCursor>
#include <QMenu>
#include <QMouseEvent>

#include "app/AppSettings.h"
#include "app/ConfigRecords.h"
#include "app/CtrlId.h"
#include "app/Log.h"
#include "app/PageGlobals.h"
#include "app/StrFunc.h"
#include "devtree/DeviceListDlg.h"
#include "mainwnd/IPCClientDlg.h"
#include "mainwnd/MainWndIds.h"
#include "platform/StringTable.h"
#include "ui/ResMsgDlg.h"
#include "ui/UiCommon.h"
#include "ui/XImageButton.h"

namespace {

constexpr int kIds[13] = {1281, IDC_PAGE_LIVE, 1280, IDC_PAGE_RECORD, 1282, IDC_PAGE_ALARM, 1283,
                          IDC_PAGE_CONFIG, 1284, IDC_PAGE_TVWALL, 1285, IDC_PAGE_MAP, 1286};
// Each piece starts where the one before it ends: 15 + 29 = 44, 44 + 136 = 180. A change to
// PieceWidth() needs new positions here.
constexpr int kX[13] = {15, 44, 180, 209, 345, 374, 510, 539, 675, 704, 840, 869, 1005};
constexpr COLORREF kSelColor = RGB(247, 113, 33);

struct PageRow {
    UINT caption;
    UINT refusal;
    // Points to the field of USER_RIGHT that opens the page; the TV wall and the map share one.
    int USER_RIGHT::*right;
    int showChannels;
};
constexpr PageRow kPages[6] = {
    {280, 284, &USER_RIGHT::SurPTZ, 1},    {281, 285, &USER_RIGHT::Record, 1},
    {282, 286, &USER_RIGHT::Alarm, 1},     {283, 287, &USER_RIGHT::UserManager, 0},
    {289, 290, &USER_RIGHT::TVWallMap, 0}, {292, 293, &USER_RIGHT::TVWallMap, 0},
};

bool HasRight(int page)
{
    return g_LoginSession.Right.*(kPages[page].right) != 0;
}

}  // namespace

int CPageDlg::PieceId(int i)
{
    return kIds[i];
}
int CPageDlg::PieceX(int i)
{
    return kX[i];
}
int CPageDlg::PieceWidth(int i)
{
    return (i % 2) ? 136 : 29;
}

CPageDlg::CPageDlg(QWidget* parent) : QWidget(parent)
{
    setObjectName("CPageDlg");
    for (int i = 0; i < 13; ++i) {
        auto* b = new CXImageButton(this);
        SetCtrlId(b, kIds[i]);
        if (i % 2 == 0) {
            b->setEnabled(false);   // separators and ends
        } else {
            const int page = i / 2;
            // The page number is captured by value, as the loop variable is gone when the click
            // comes.
            connect(b, &QPushButton::clicked, this, [this, page] { OnPageButton(page); });
            b->installEventFilter(this);
        }
        m_pieces[i] = b;
    }
}

BOOL CPageDlg::OnInitDialog()
{
    const std::string dir = GetResourceDir();
    for (int i = 0; i < 9; ++i)
        m_strImages[i] = dir + "Images/tab" + std::to_string(i + 1) + ".png";
    // Needs the image paths filled in above.
    ApplySelection(0, false);
    for (int p = 0; p < 6; ++p) {
        m_pieces[2 * p + 1]->SetCaption(LoadStr(kPages[p].caption));
        m_pieces[2 * p + 1]->ApplyCaption();
    }
    m_pieces[1]->SetCaptionColor(kSelColor);
    m_pieces[11]->show();
    m_pieces[12]->show();
    // Set last: from now on a click switches pages and a resize places the pieces.
    m_bInit = 1;
    return TRUE;
}

// Gives each piece the image that fits its place relative to the selected button. For s = 2 the
// selected piece is 5, so pieces 4, 5 and 6 get images 7, 2 and 3, the other buttons 4, the other
// separators 5, and the ends 8 and 6. The ends are tested first because piece 0 or 12 is also a
// neighbour of the selection when the first or last page is selected. Image numbers count from 1,
// the array from 0.
void CPageDlg::ApplySelection(int s, bool)
{
    const int sel = 2 * s + 1;
    for (int i = 0; i < 13; ++i) {
        int img;
        if (i == 0)
            img = s == 0 ? 1 : 8;
        else if (i == 12)
            img = s == 5 ? 9 : 6;
        else if (i == sel)
            img = 2;
        else if (i % 2)
            img = 4;
        else if (i == sel - 1)
            img = 7;
        else if (i == sel + 1)
            img = 3;
        else
            img = 5;
        m_pieces[i]->SetImageFile(m_strImages[img - 1], "PNG");
    }
    PlacePieces(s);
}

void CPageDlg::PlacePieces(int s)
{
    const int sel = 2 * s + 1;
    for (int i = 0; i < 13; ++i) {
        // The selected button and its two neighbours stand 3 pixels taller than the rest.
        const int h = (i >= sel - 1 && i <= sel + 1) ? 34 : 31;
        m_pieces[i]->setGeometry(kX[i], 0, PieceWidth(i), h);
        m_pieces[i]->update();
    }
}

void CPageDlg::OnPageButton(int page)
{
    CIPCClientDlg* main = g_pMainDlg;
    // A refused click leaves the page and the bar's selection as they were.
    if (!HasRight(page)) {
        if (main && main->m_pResMsgDlg)
            main->m_pResMsgDlg->ShowMessage(LoadStr(kPages[page].refusal), 2);
        return;
    }
    // A page found on an extended screen is not shown in the main window as well, so the bar keeps
    // its selection. The live page is not asked about.
    if (page > 0 && main && main->PageOnExtScreen(page))
        return;
    if (m_bInit && main) {
        // Set before the page is shown, so the page's code can already read the new value.
        g_bShowChannels = kPages[page].showChannels;
        switch (page) {
        case 0: main->ShowLivePage(); break;
        case 1: main->ShowRecordSearchPage(); break;
        case 2: main->ShowAlarmSearchPage(); break;
        case 3: main->ShowConfigPage(); break;
        case 4: main->ShowTVWallPage(); break;
        case 5: main->ShowMapPage(); break;
        }
    }
    m_nSelPage = page + 1;
    ApplySelection(page, true);
    for (int p = 0; p < 6; ++p)
        m_pieces[2 * p + 1]->SetCaptionColor(p == page ? kSelColor : 0);
    // Comes after the switch because g_nCurPage must be the new page; 5 is the map.
    if (main && main->m_pDeviceListDlg)
        main->m_pDeviceListDlg->EnableSceneButton(page != 3 && g_nCurPage == 5);
    if (main)
        main->MarkPageSwitched();
}

bool CPageDlg::CanOpenScreenMenu(int ctrlId) const
{
    const CIPCClientDlg* main = g_pMainDlg;
    if (!main || main->m_lstScreen.empty() || g_nMonitorMode == 0)
        return false;
    // The live page lies below this range and so cannot be moved. The subtraction that follows
    // relies on the page ids being consecutive, in page order from IDC_PAGE_LIVE.
    if (ctrlId < IDC_PAGE_RECORD || ctrlId > IDC_PAGE_MAP)
        return false;
    const int page = ctrlId - IDC_PAGE_LIVE;
    return g_nCurPage != page && HasRight(page);
}

namespace {
// "Move to expansion screen 1", 2 and 3.
UINT ScreenMenuText(UINT id) { return id == ID_MENU_SCREEN1 ? 948 : id == ID_MENU_SCREEN2 ? 949 : 957; }
}  // namespace

std::unique_ptr<QMenu> CPageDlg::BuildScreenMenu()
{
    auto menu = std::make_unique<QMenu>(this);
    for (UINT id : {ID_MENU_SCREEN1, ID_MENU_SCREEN2, ID_MENU_SCREEN3}) {
        QAction* a = menu->addAction(LoadStr(ScreenMenuText(id)));
        a->setData(id);
        a->setCheckable(true);
    }
    return menu;
}

void CPageDlg::OnInitMenuPopup(QMenu* menu)
{
    static const char* const kLogs[5] = {
        "CPageDlg: init record button menu, nMonitor=%d", "CPageDlg: init alarm button menu, nMonitor=%d",
        "CPageDlg: init config button menu, nMonitor=%d", "CPageDlg: init tvwall button menu, nMonitor=%d",
        "CPageDlg: init map button menu, nMonitor=%d"};
    // 0 matches no menu entry, as those count from 1, so nothing is checked unless a screen is
    // found.
    int screen = 0;
    const int page = m_hMenuButton - IDC_PAGE_LIVE;
    if (page >= 1 && page <= 5 && g_pMainDlg) {
        screen = g_pMainDlg->PageScreenNo(page);
        WriteLog(6, kLogs[page - 1], screen);
    }
    for (QAction* a : menu->actions()) {
        const UINT id = a->data().toUInt();
        // Relies on the three menu ids being consecutive: ID_MENU_SCREEN1 gives 1, ID_MENU_SCREEN3
        // gives 3.
        const int n = static_cast<int>(id - ID_MENU_SCREEN1) + 1;
        a->setText(LoadStr(ScreenMenuText(id)));
        a->setCheckable(true);
        a->setChecked(n == screen);
    }
}

bool CPageDlg::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::MouseButtonPress &&
        static_cast<QMouseEvent*>(event)->button() == Qt::RightButton) {
        const int id = watched->property("ctrlId").toInt();
        if (CanOpenScreenMenu(id)) {
            // Must be set before OnInitMenuPopup(), which works out the page from it.
            m_hMenuButton = id;
            auto menu = BuildScreenMenu();
            OnInitMenuPopup(menu.get());
            // exec() runs its own event loop until the menu closes and returns null when nothing
            // was chosen; the main window is therefore checked again afterwards.
            if (QAction* chosen = menu->exec(QCursor::pos()); chosen && g_pMainDlg)
                g_pMainDlg->OnMenuCommand(chosen->data().toUInt());
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void CPageDlg::resizeEvent(QResizeEvent* e)
{
    QWidget::resizeEvent(e);
    // A resize keeps the heights of the live-view selection (the images stay).
    if (m_bInit)
        PlacePieces(0);
}
