// The record query page's layout: the player panes by layout, the form or
// the ruler below them, pane selection and the page's keys.
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QKeyEvent>
#include <QLabel>

#include "app/AppSettings.h"
#include "app/CtrlId.h"
#include "components/playback/IPlayBack.h"
#include "devtree/DeviceListDlg.h"
#include "live/VideoToolbarDlg.h"
#include "platform/StringTable.h"
#include "playback/PlayBackTollBar.h"
#include "playback/SearchRecDlg.h"
#include "ui/GdipButton.h"
#include "ui/ReportCtrl.h"
#include "ui/TGroupBox.h"

void CSearchRecDlg::PlaceAt(QWidget* w, int x, int y, int cx, int cy)
{
    if (w)
        w->setGeometry(x, y, std::max(0, cx), std::max(0, cy));
}

void CSearchRecDlg::LayoutControls()
{
    if (!m_bInitDone)
        return;
    const int w = width();
    const int h = height();
    // On an extended screen the page shows its own toolbar across the top
    // and its own device tree at its left, except in full screen.
    const bool extended = m_bExtendScreen && !m_bFullScreen;
    const int top = extended ? kToolbarHeight : 0;
    if (m_pVideoToolbar) {
        m_pVideoToolbar->setGeometry(10, 0, std::max(0, w - 18), kToolbarHeight);
        m_pVideoToolbar->setVisible(extended);
    }
    const bool ownTree = extended && m_pDevListDlg;
    if (m_pDevListDlg) {
        if (ownTree) {
            m_pDevListDlg->setGeometry(5, top + 5, 220, h - top - 5);
            if (m_pDevListDlg->isHidden()) {
                m_pDevListDlg->OnBnClickedGroupView();
                m_pDevListDlg->show();
            }
        } else {
            m_pDevListDlg->hide();
        }
    }
    int x0 = ownTree ? 225 : 0;
    const int y0 = top;
    int H = h - top - 360;
    if (m_bFullScreen || !m_bShowSidePanel) {
        // The tree stays beside the panes on an extended screen.
        if (!ownTree)
            x0 = 0;
        H = h - top - 5;
    }
    const int W = w - x0;
    QWidget* pane[kPanes] = {};
    for (int i = 0; i < kPanes; ++i)
        pane[i] = m_pPlayer[i] ? m_pPlayer[i]->Widget() : nullptr;
    for (int i = 0; i < kPanes; ++i) {
        if (!pane[i])
            continue;
        const bool right = i % 2 == 1;
        const int x = right ? x0 + W / 2 + 8 : x0 + 3;
        const int cw = right ? (W - 22) / 2 : W / 2;
        if (m_nLayout == 1) {
            pane[i]->setVisible(i == m_nCurPane);
            if (i == m_nCurPane)
                PlaceAt(pane[i], x0 + 3, y0 + 3, W - 11, H);
        } else if (m_nLayout == 2) {
            pane[i]->setVisible(i < 2);
            if (i < 2)
                PlaceAt(pane[i], x, y0 + 3, cw, H);
        } else {
            pane[i]->show();
            PlaceAt(pane[i], x, i < 2 ? y0 + 3 : y0 + H / 2 + 5, cw, H / 2 - 2);
        }
    }
    ShowSidePanelControls();
    if (m_bFullScreen || !m_bShowSidePanel) {
        update();
        return;
    }
    const int B = y0 + H;
    auto ctl = [this](int id) { return FindChildCtrl(this, id); };
    // Buttons take their face's size, one after another.
    auto faceW = [](QWidget* b) { return b->property("faceWidth").toInt(); };
    auto faceH = [](QWidget* b) { return b->property("faceHeight").toInt(); };
    PlaceAt(ctl(1380), x0 + 3, B + 15, faceW(ctl(1380)), 28);
    PlaceAt(ctl(1381), x0 + 3 + faceW(ctl(1380)) + 5, B + 15, faceW(ctl(1381)), 28);
    // Play by time.
    PlaceAt(ctl(1371), x0 + 3, B + 50, 120, 20);
    PlaceAt(ctl(1370), x0 + 128, B + 50, 150, 22);
    PlaceAt(ctl(1399), x0 + 300, B + 50, 200, 20);
    PlaceAt(ctl(1400), x0 + 505, B + 50, 80, 22);
    PlaceAt(ctl(1401), x0 + 590, B + 49, 80, 24);
    // The recorder's range export, right of the day and sync controls: its
    // status and buttons on the mode buttons' line, from the right edge (the
    // English faces are wide), the range and the channel below.
    const int ex = std::max(x0 + 675, w - 375);
    const int stop = w - 10 - faceW(ctl(1427));
    const int start = stop - 5 - faceW(ctl(1425));
    PlaceAt(ctl(1425), start, B + 15, faceW(ctl(1425)), faceH(ctl(1425)));
    PlaceAt(ctl(1427), stop, B + 15, faceW(ctl(1427)), faceH(ctl(1427)));
    PlaceAt(ctl(1374), start - 180, B + 19, 120, 20);
    PlaceAt(ctl(1375), start - 55, B + 19, 45, 20);
    PlaceAt(ctl(1372), ex, B + 49, 95, 20);
    PlaceAt(ctl(1402), ex + 100, B + 47, 85, 24);
    PlaceAt(ctl(1373), ex + 195, B + 49, 80, 20);
    PlaceAt(ctl(1403), ex + 280, B + 47, 85, 24);
    PlaceAt(ctl(1428), ex, B + 78, 95, 20);
    PlaceAt(ctl(1376), ex + 100, B + 78, 260, 20);
    const bool wide = g_nLanguage == 3 || g_nLanguage == 5 || g_nLanguage == 1;
    const int legendX[4] = {3, wide ? 143 : 113, wide ? 323 : 223, wide ? 503 : 333};
    const int legendW[4] = {wide ? 135 : 105, wide ? 175 : 105, wide ? 175 : 105, 230};
    for (int i = 0; i < 4; ++i)
        PlaceAt(m_lblLegend[i], x0 + legendX[i], B + 78, legendW[i], 17);
    PlaceAt(m_pTimeBar, x0 + 3, B + 103, w - x0 - 12, h - (B + 103) - 3);
    // The search form.
    PlaceAt(m_grpBox, x0 + 3, B + 53, w - x0 - 10, h - (B + 53) - 3);
    PlaceAt(ctl(1126), x0 + 14, B + 72, 85, 25);
    PlaceAt(ctl(1233), x0 + 104, B + 72, 300, 23);
    PlaceAt(ctl(1251), x0 + 414, B + 68, 360, 30);
    // First line: source, type, range (the drop lists hold "Front-end
    // Record" and "Audio and Video" whole).
    const int l1 = B + 102;
    PlaceAt(ctl(1240), x0 + 14, l1, 90, 25);
    PlaceAt(ctl(1114), x0 + 104, l1, 135, 25);
    PlaceAt(ctl(1241), x0 + 249, l1, 90, 25);
    PlaceAt(ctl(1054), x0 + 339, l1, 130, 25);
    PlaceAt(ctl(1242), x0 + 479, l1, 85, 25);
    PlaceAt(ctl(1234), x0 + 564, l1, 165, 25);
    PlaceAt(ctl(1243), x0 + 734, l1, 25, 25);
    PlaceAt(ctl(1244), x0 + 759, l1, 165, 25);
    // Second line: media, stream, sizes.
    const int l2 = B + 130;
    PlaceAt(ctl(1245), x0 + 14, l2, 90, 25);
    PlaceAt(ctl(1115), x0 + 104, l2, 135, 25);
    PlaceAt(ctl(1246), x0 + 249, l2, 90, 25);
    PlaceAt(ctl(1050), x0 + 339, l2, 130, 25);
    PlaceAt(ctl(1247), x0 + 479, l2, 85, 25);
    PlaceAt(ctl(1051), x0 + 564, l2, 80, 25);
    PlaceAt(ctl(1248), x0 + 649, l2, 25, 25);
    PlaceAt(ctl(1052), x0 + 674, l2, 80, 25);
    PlaceAt(ctl(1249), x0 + 759, l2, 230, 25);
    // Buttons, status line and the list.
    int bx = x0 + 14;
    for (int id : {1218, 1237, 1238}) {
        PlaceAt(ctl(id), bx, B + 158 + (28 - faceH(ctl(id))) / 2, faceW(ctl(id)), faceH(ctl(id)));
        bx += faceW(ctl(id)) + 5;
    }
    PlaceAt(ctl(1250), bx + 5, B + 163, 330, 20);
    PlaceAt(ctl(1219), x0 + W - 14 - faceW(ctl(1219)), B + 158, faceW(ctl(1219)), faceH(ctl(1219)));
    PlaceAt(ctl(1220), x0 + W - 19 - faceW(ctl(1219)) - faceW(ctl(1220)), B + 158, faceW(ctl(1220)),
            faceH(ctl(1220)));
    PlaceAt(m_ctlList, x0 + 14, B + 191, W - 28, h - (B + 191) - 13);
    // Column widths from the list's width. The headings are set once: set
    // again they would empty the rows with their download and play states.
    const int lw = m_ctlList->width();
    const int widths[4] = {lw / 4 + 300, lw / 4 - 100, lw / 4 - 100, lw / 4 - 100};
    if (m_ctlList->GetColumnCount() == 0) {
        m_ctlList->SetHeadings(QStringLiteral("%1,%2; %3,%4; %5,%6; %7,%8")
                                   .arg(LoadStr(478)).arg(widths[0])
                                   .arg(LoadStr(479)).arg(widths[1])
                                   .arg(LoadStr(480)).arg(widths[2])
                                   .arg(LoadStr(481)).arg(widths[3]));
    } else {
        for (int c = 0; c < 4 && c < m_ctlList->GetColumnCount(); ++c)
            m_ctlList->setColumnWidth(c, widths[c]);
    }
    update();
}

void CSearchRecDlg::resizeEvent(QResizeEvent* e)
{
    QWidget::resizeEvent(e);
    LayoutControls();
}

void CSearchRecDlg::SetPlayerLayout(int n)
{
    if (n != 1 && n != 2 && n != 4)
        return;
    if (n == m_nLayout)
        return;
    m_nLayout = n;
    if (n != 1 && m_nCurPane >= n)
        m_nCurPane = n - 1;
    LayoutControls();
    update();
}

void CSearchRecDlg::OnPlayerMouse(int pane, int msg)
{
    if (pane < 0 || pane >= kPanes)
        pane = 3;
    IPlayBack* p = m_pPlayer[pane].get();
    if (!p || p->mouseBusy())
        return;
    if (msg == kPlayMouseLeftUp) {
        m_nCurPane = pane;
        update();
    } else if (msg == kPlayMouseDoubleClick && pane == 0 && m_bPane1FullScreen && m_bFullScreen && p->isPlaying()) {
        ToggleFullScreen();
        LayoutControls();
    }
}

void CSearchRecDlg::keyPressEvent(QKeyEvent* e)
{
    // Esc and Enter never close the page; Alt+F4 is the main window's.
    if (e->key() == Qt::Key_Escape || e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter ||
        (e->key() == Qt::Key_F4 && (e->modifiers() & Qt::AltModifier)))
        return;
    QWidget::keyPressEvent(e);
}

void CSearchRecDlg::keyReleaseEvent(QKeyEvent* e)
{
    if (e->key() == Qt::Key_Escape && m_bFullScreen) {
        ToggleFullScreen();
        return;
    }
    QWidget::keyReleaseEvent(e);
}

bool CSearchRecDlg::eventFilter(QObject* watched, QEvent* event)
{
    // A pane under the mouse takes the keys while a mouse tool is chosen.
    if (event->type() == QEvent::MouseMove && m_nMouseMode != 0)
        if (auto* w = qobject_cast<QWidget*>(watched))
            w->setFocus();
    return QWidget::eventFilter(watched, event);
}
