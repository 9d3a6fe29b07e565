// The window buttons, the settings menu, the record-all switch, the TV-wall
// drawing dialog and the moving of pages to extended screens and back.
#include "mainwnd/IPCClientDlg.h"
#include "live/DlgBroadcast.h"

#include <QCursor>
#include <cstring>
#include <QDesktopServices>
#include <QFileInfo>
#include <QMenu>
#include <QMouseEvent>
#include <QUrl>
#include <QWindowStateChangeEvent>

#include "admin/AdminRight.h"
#include "admin/CfgManagerDlg.h"
#include "admin/SysSettingDlg.h"
#include "app/AppGlobals.h"
#include "app/AppSettings.h"
#include "app/ConfigDocument.h"
#include "app/PageGlobals.h"
#include "app/RecInfoFile.h"
#include "app/RegSettings.h"
#include "app/StrFunc.h"
#include "app/UserInfoFile.h"
#include "emap/MapManagerDlg.h"
#include "live/VideoManagerDlg.h"
#include "live/VideoToolbarDlg.h"
#include "mainwnd/ManualWindow.h"
#include "mainwnd/PageDlg.h"
#include "playback/SearchRecDlg.h"
#include "platform/StringTable.h"
#include "tvwall/TVWallManager.h"
#include "ui/ResMsgDlg.h"

// The window-state event that follows showMinimized() sets the flag again through changeEvent and
// OnSysCommand. Setting it here first means it already holds when the window starts to go.
void CIPCClientDlg::OnBnClickedMinimize()
{
    m_bMinimized = 1;
    showMinimized();
}

// Each action carries its command id as data and shows only the bare number until OnInitMenuPopup
// gives it a text. The caller owns the menu and must run that step before showing it.
std::unique_ptr<QMenu> CIPCClientDlg::BuildSettingsMenu()
{
    auto menu = std::make_unique<QMenu>(this);
    auto add = [&](UINT id) { menu->addAction(QString::number(id))->setData(id); };
    add(ID_MENU_AUTO_LOGIN);
    add(ID_MENU_RUN_AT_BOOT);
    menu->addSeparator();
    add(ID_MENU_SYS_CONFIG);
    menu->addSeparator();
    add(ID_MENU_HELP);
    add(ID_MENU_ABOUT);
    return menu;
}

// Runs before each showing, so the check marks follow the current globals. Separators carry no
// data, convert to 0 and fall through to the default.
void CIPCClientDlg::OnInitMenuPopup(QMenu* menu)
{
    for (QAction* a : menu->actions()) {
        switch (a->data().toUInt()) {
        case ID_MENU_AUTO_LOGIN:
            a->setText(LoadStr(860));
            a->setCheckable(true);
            a->setChecked(g_bAutoLogin != 0);
            break;
        case ID_MENU_RUN_AT_BOOT:
            a->setText(LoadStr(861));
            a->setCheckable(true);
            a->setChecked(g_bAutoRun != 0);
            break;
        case ID_MENU_ABOUT: a->setText(LoadStr(862)); break;
        case ID_MENU_HELP: a->setText(LoadStr(863)); break;
        case ID_MENU_SYS_CONFIG:
            a->setText(LoadStr(1050));
            // Greyed out here for the user's sake; OnSystemConfig checks the same right again,
            // since a command id can reach OnMenuCommand without this menu.
            a->setEnabled(g_LoginSession.Right.UserManager != 0);
            break;
        default: break;
        }
    }
}

void CIPCClientDlg::OnBnClickedSettings()
{
    auto menu = BuildSettingsMenu();
    OnInitMenuPopup(menu.get());
    // Taken before exec(), which blocks while the mouse moves on; the repaint below needs the
    // place where the menu opened.
    const QPoint at = QCursor::pos();
    QAction* chosen = menu->exec(at);
    const QPoint local = mapFromGlobal(at);
    // Repaints the strip around the opening point, from 120 pixels left of it to about 10 right.
    // With local.x() at 500 it starts at 380 and is 130 wide, from the window's top down to 49
    // pixels below the band.
    update(QRect(local.x() - 120, 0, 130, BandHeight() + 49));
    // Null when the menu was dismissed without a choice. The action belongs to the menu, which
    // lives until this method returns.
    if (chosen)
        OnMenuCommand(chosen->data().toUInt());
}

void CIPCClientDlg::OnMenuCommand(UINT id)
{
    switch (id) {
    case ID_MENU_AUTO_LOGIN: OnAutoLogin(); break;
    case ID_MENU_RUN_AT_BOOT: OnRunAtBoot(); break;
    case ID_MENU_SYS_CONFIG: OnSystemConfig(); break;
    case ID_MENU_HELP: OnHelp(); break;
    case ID_MENU_ABOUT: OnAbout(); break;
    case ID_MENU_SCREEN1: OnMoveToScreen1(); break;
    case ID_MENU_SCREEN2: OnMoveToScreen2(); break;
    case ID_MENU_SCREEN3: OnMoveToScreen3(); break;
    default: break;
    }
}

namespace {

// The history entry of the last user saves its password.
void SaveLastUserPassword()
{
    // Works on the list entry itself and stops at the first one flagged. Nothing is written here;
    // the callers run SaveUserInfo afterwards.
    for (LOGIN_INFO& l : g_lstLoginInfo) {
        if (l.LastUsingFlg == 1) {
            l.SaveFlg = 1;
            break;
        }
    }
}

}  // namespace

// Starting at boot implies logging in automatically, so switching the login off also removes the
// boot entry. OnRunAtBoot keeps the other half of the rule by switching the login on.
void CIPCClientDlg::OnAutoLogin()
{
    g_bAutoLogin = !g_bAutoLogin;
    if (!g_bAutoLogin) {
        g_bAutoRun = 0;
        DeleteAutoRun();
    } else {
        SaveLastUserPassword();
        TellWhenNoPasswordSaved();
    }
    SaveUserInfo();
}

// Called before SaveUserInfo, so a digest copied from the session is already in the history entry
// when that runs.
void CIPCClientDlg::TellWhenNoPasswordSaved()
{
    // The automatic login needs the last user's password digest. A first
    // login without "Save Password" left none in the history: the session
    // holds it when the last user is the one logged in; otherwise it is
    // saved at the next login, and the operator is told so.
    for (LOGIN_INFO& l : g_lstLoginInfo) {
        if (l.LastUsingFlg != 1)
            continue;
        if (l.Password[0])
            return;
        // The names must match exactly, or one user's digest would end up in another user's entry.
        if (std::strcmp(l.UserName, g_LoginSession.UserName) == 0 && g_LoginSession.Password[0]) {
            CopyField(l.Password, g_LoginSession.Password);
            return;
        }
        // Only the first flagged entry counts. An empty list, or one with no flagged entry, ends
        // at the same message.
        break;
    }
    if (m_pResMsgDlg)
        m_pResMsgDlg->ShowMessage(LoadStr(39012), 2);
}

void CIPCClientDlg::OnRunAtBoot()
{
    g_bAutoRun = !g_bAutoRun;
    if (!g_bAutoRun) {
        DeleteAutoRun();
        return;
    }
    // Set before the password check and the save, so both work with the login already on.
    g_bAutoLogin = 1;
    SaveLastUserPassword();
    TellWhenNoPasswordSaved();
    SaveUserInfo();
    SetAutoRun();
}

void CIPCClientDlg::OnSystemConfig()
{
    if (!m_pSysSettingDlg)
        return;
    if (!g_LoginSession.Right.UserManager) {
        ShowMsg(admin::kStrNoConfigRight);
        return;
    }
    m_pSysSettingDlg->ShowCentred();
    m_pSysSettingDlg->RefillBroadcastPage();
    if (m_pDlgBroadcast) {
        m_pDlgBroadcast->FillDeviceTree();
        m_pDlgBroadcast->FillBroadcastTree();
    }
}

// Tries the candidates in order and stops at the first that opens. Every path is collected in
// tried, so the final message can list them all.
void CIPCClientDlg::OnHelp()
{
    // Any value other than 0, 2 and 3 gives EN. With 2 the candidates are manual/TC.md, then
    // TC.chm, TC.pdf and TC.doc directly in the resource directory. The paths are joined without a
    // separator, so that directory must end in one.
    const char* lang = g_nLanguage == 0 ? "CH" : g_nLanguage == 2 ? "TC" : g_nLanguage == 3 ? "RS" : "EN";
    const QString dir = QString::fromStdString(GetResourceDir());
    QStringList tried;
    // The manual installed with the client is shown in a window of its own:
    // a desktop without a PDF viewer still gets it.
    const QString manual = dir + QStringLiteral("manual/") + QString::fromLatin1(lang) + QStringLiteral(".md");
    tried << manual;
    if (QFileInfo::exists(manual)) {
        if (!m_pManualWnd)
            m_pManualWnd = new ManualWindow(this);
        // A manual that exists but does not open is no dead end: control goes on to the files
        // below.
        if (m_pManualWnd->Open(manual)) {
            m_pManualWnd->show();
            m_pManualWnd->raise();
            m_pManualWnd->activateWindow();
            return;
        }
    }
    // Else a manual file the desktop's handler opens.
    const QString base = dir + QString::fromLatin1(lang);
    for (const char* ext : {".chm", ".pdf", ".doc"}) {
        const QString path = base + QString::fromLatin1(ext);
        tried << path;
        // A file that is not there cannot be opened; the desktop's handler
        // decides what opens one that is.
        if (!QFileInfo::exists(path))
            continue;
        // m_fnOpenFile, when set, takes the place of the desktop's handler. A false result moves
        // on to the next extension.
        const bool opened =
            m_fnOpenFile ? m_fnOpenFile(path) : QDesktopServices::openUrl(QUrl::fromLocalFile(path));
        if (opened) {
            // Out of the way of the manual's viewer.
            m_bMinimized = 1;
            showMinimized();
            return;
        }
    }
    // Nothing could be opened: say so rather than just going away.
    if (m_pResMsgDlg)
        m_pResMsgDlg->ShowMessage(LoadStr(39011).arg(tried.join(QStringLiteral(", "))), 2);
}

void CIPCClientDlg::OnAbout()
{
    const QString word = LoadStr(259);
    QString text;
    if (g_strVersion.empty()) {
        text = word + QStringLiteral(":4.7_201400708_001");
    } else {
        QString version;
        AnsiToWide(g_strVersion, version);
        text = word + QLatin1Char(':') + version;
    }
    // The product's name, its version and the notices of the libraries it
    // links under the LGPL.
    QString title;
    AnsiToWide(g_strTitle, title);
    if (m_pResMsgDlg)
        m_pResMsgDlg->ShowMessage(LoadStr(39013).arg(title, text), 2);
}

void CIPCClientDlg::OnSysCommand(UINT cmd)
{
    if (cmd == SC_MINIMIZE)
        m_bMinimized = 1;
    else if (cmd == SC_RESTORE)
        m_bMinimized = 0;
}

void CIPCClientDlg::changeEvent(QEvent* e)
{
    if (e->type() == QEvent::WindowStateChange) {
        // Every state change other than minimizing counts as a restore, maximizing included, and
        // clears m_bMinimized.
        OnSysCommand(isMinimized() ? SC_MINIMIZE : SC_RESTORE);
        if (!isMinimized())
            update();
    }
    QDialog::changeEvent(e);
}

void CIPCClientDlg::OnLButtonUp()
{
    if (g_nCurPage == 4 && m_pTVWallManager)
        m_pTVWallManager->EndDrawMonitor();
}

void CIPCClientDlg::mouseReleaseEvent(QMouseEvent* e)
{
    if (e->button() == Qt::LeftButton)
        OnLButtonUp();
    QDialog::mouseReleaseEvent(e);
}

void CIPCClientDlg::ShowTVWallDraw()
{
    if (!m_pDrawTVwallDlg)
        return;
    QRect r = m_pDrawTVwallDlg->geometry();
    r.moveCenter(rect().center());
    // The wall may be a window on another monitor, so the dialog is shifted by its origin. A
    // centre of (959, 539) becomes (2879, 539) when the wall starts at (1920, 0).
    if (m_pTVWallManager && m_pTVWallManager->m_bExtendScreen)
        r.translate(m_pTVWallManager->geometry().topLeft());
    m_pDrawTVwallDlg->setGeometry(r);
    m_pDrawTVwallDlg->setWindowFlag(Qt::WindowStaysOnTopHint, true);
    // Changing a window flag hides the widget in Qt, so show() has to come after it.
    m_pDrawTVwallDlg->show();
}

// Drives all schemes to one state, chosen by m_bAllRecording and not by the schemes. With the flag
// at 0, schemes at 0, 1, 0 all become 1; the next press sets them all to 0, so the earlier mix is
// not restored. An empty list leaves the flag alone.
void CIPCClientDlg::OnDefaultRec()
{
    if (g_lstRecSchemeInfo.empty()) {
        WriteLog(6, "%s", "CIPCClientDlg::OnDefaultRec():g_lstRecSchemeInfo.size()==0");
        return;
    }
    WriteLog(6, "%s", "CIPCClientDlg::OnDefaultRec(): Begin...");
    {
        std::lock_guard<CCriticalSection> lock(g_csConfig);
        for (REC_SCHEME_INFO* s : g_lstRecSchemeInfo) {
            if (m_bAllRecording == 1 && s->OnOff == 1)
                s->OnOff = 0;
            else if (m_bAllRecording == 0 && s->OnOff == 0)
                s->OnOff = 1;
        }
    }
    m_bAllRecording = !m_bAllRecording;
    SaveRecInfo();
    if (m_pVideoToolbarDlg) {
        // The flag has been flipped by now, so the captions follow the new state.
        if (m_bAllRecording) {
            m_pVideoToolbarDlg->SetRecordAllButton(330, LoadStr(332));
            if (m_pCfgManagerDlg)
                m_pCfgManagerDlg->SetRecordButtonText(LoadStr(253));
        } else {
            m_pVideoToolbarDlg->SetRecordAllButton(331, LoadStr(318));
            if (m_pCfgManagerDlg)
                m_pCfgManagerDlg->SetRecordButtonText(LoadStr(252));
        }
    }
    WriteLog(6, "%s", "CIPCClientDlg::OnDefaultRec(): End.");
}

// Works as a toggle: a page already on screen n goes back to the main window, otherwise it moves
// there and displaces what the screen showed. Screens count from 1, while the list is stepped from
// 0.
void CIPCClientDlg::MovePageToScreen(int n)
{
    if (n < 1 || static_cast<int>(m_lstScreen.size()) < n || g_nMonitorMode == 0 || !m_pPageDlg)
        return;
    auto it = m_lstScreen.begin();
    std::advance(it, n - 1);
    SCREEN_INFO& screen = *it;
    const int page = m_pPageDlg->m_hMenuButton - IDC_PAGE_LIVE;
    QWidget* w = PageWidget(page);
    if (!w)
        return;

    // 0 means that no page is on this screen and its own video manager is showing.
    const int before = screen.nPage;
    if (before == page) {
        MovePageToMain(page);
        screen.nPage = 0;
        if (screen.pVideoManager)
            screen.pVideoManager->show();
        return;
    }
    if (before == 0) {
        if (screen.pVideoManager)
            screen.pVideoManager->hide();
    } else {
        // The displaced page goes home. The screen's nPage needs no reset, as it is overwritten
        // below.
        MovePageToMain(before);
    }
    // Read before SetPageExtScreen overwrites it. If page 3 moves from screen 1 to screen 2, m is
    // 1 and n is 2, so screen 1 gets its video manager back.
    const int m = PageScreenNo(page);
    if (PageOnExtScreen(page) && m != n)
        ReleaseScreen(m);

    SetPageExtScreen(page, 1, n);
    // A page on an extended screen is a window of its own on that monitor.
    w->setParent(nullptr, Qt::Window | Qt::FramelessWindowHint);
    w->setGeometry(screen.rcMonitor.ToQRect());
    // Reparenting hides a widget, so it must be shown again.
    w->show();
    screen.nPage = page;
    switch (page) {
    case 1:
        if (before == 0)
            m_pSearchRecDlg->RedrawTimeBar();
        break;
    case 3: m_pCfgManagerDlg->ShowDevicePage(); break;
    case 4: m_pTVWallManager->SetWallRect(screen.rcMonitor); break;
    case 5: m_pMapManagerDlg->CloseVideoPopup(); break;
    default: break;
    }
}

// Leaves the page hidden in the main window and does not touch any screen's nPage; the callers
// update that themselves.
void CIPCClientDlg::MovePageToMain(int page)
{
    QWidget* w = PageWidget(page);
    if (!w)
        return;
    w->hide();
    SetPageExtScreen(page, 0, 0);
    const RECT area = PageRect();
    // This form of setParent also resets the window flags, so the frameless window becomes a plain
    // child again and its geometry is relative to the main window.
    w->setParent(this);
    w->setGeometry(area.ToQRect());
    w->hide();
    switch (page) {
    case 1: m_pSearchRecDlg->RedrawTimeBar(); break;
    case 4: m_pTVWallManager->SetWallRect(area); break;
    case 5: m_pMapManagerDlg->CloseVideoPopup(); break;
    default: break;
    }
}

// Frees only the screen's side: the page itself is not moved, because MovePageToScreen is about to
// place it elsewhere. A number outside the list is ignored.
void CIPCClientDlg::ReleaseScreen(int n)
{
    if (n < 1 || static_cast<int>(m_lstScreen.size()) < n)
        return;
    auto it = m_lstScreen.begin();
    std::advance(it, n - 1);
    if (it->pVideoManager)
        it->pVideoManager->show();
    it->nPage = 0;
}
