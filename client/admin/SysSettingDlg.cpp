#include "admin/SysSettingDlg.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPalette>
#include <QScreen>
#include <QTabWidget>

#include "admin/SettingSavePath.h"
#include "app/AppSettings.h"
#include "platform/StringTable.h"
#include "ui/UiCommon.h"

namespace {
const QColor kBackground(236, 240, 245);
}

CSysSettingDlg::CSysSettingDlg() : CEmptyPage("CSysSettingDlg", kBackground) {}

void CSysSettingDlg::Create(QWidget* parent)
{
    setParent(parent, Qt::Dialog);
    setWindowTitle(ui::UiTitle());
    // A light dialog in a skin made for the dark frame: its tabs take the
    // dialog's colour, and its labels, options and tab captions the dark text
    // of lists and fields.
    QPalette pal = palette();
    pal.setColor(QPalette::Window, kBackground);
    pal.setColor(QPalette::WindowText, pal.color(QPalette::Text));
    setPalette(pal);
    resize(800, 600);
    m_tabs = new QTabWidget(this);
    m_tabs->setGeometry(10, 10, width() - 20, height() - 20);
    connect(m_tabs, &QTabWidget::currentChanged, this, [this](int i) { OnTabChanged(i); });
    m_pSavePathDlg = static_cast<CSettingSavePath*>(
        AddPage(kStorage, 1052, [](QWidget* p) { return new CSettingSavePath(p); }));
    m_tabs->setCurrentIndex(0);
    hide();
    qApp->installEventFilter(this);
}

bool CSysSettingDlg::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape && isVisible()) {
        // Only keys typed in this window: a list's open drop-down is a window
        // of its own and takes its Esc first.
        auto* w = qobject_cast<QWidget*>(watched);
        if (w && w->window() == this) {
            hide();
            return true;
        }
    }
    return CEmptyPage::eventFilter(watched, event);
}

void CSysSettingDlg::ShowCentred()
{
    setWindowTitle(LoadStr(1050));
    // Without a window manager a new window lands at 0,0 over the owner's
    // page bar: place it ourselves, within the owner's screen (once shown,
    // its frame is known).
    show();
    if (QWidget* owner = parentWidget()) {
        const QRect o = owner->frameGeometry();
        QRect r(QPoint(0, 0), frameGeometry().size());
        r.moveCenter(o.center());
        if (const QScreen* screen = owner->screen()) {
            const QRect s = screen->availableGeometry();
            r.moveLeft(std::max(s.left(), std::min(r.left(), s.right() - r.width() + 1)));
            r.moveTop(std::max(s.top(), std::min(r.top(), s.bottom() - r.height() + 1)));
        }
        move(r.topLeft());
    }
    raise();
    activateWindow();
}

void CSysSettingDlg::resizeEvent(QResizeEvent* e)
{
    CEmptyPage::resizeEvent(e);
    if (m_tabs)
        m_tabs->setGeometry(10, 10, width() - 20, height() - 20);
}

QWidget* CSysSettingDlg::AddPage(int tab, UINT caption, const PageFactory& make, bool localOnly)
{
    QWidget* page = make ? make(this) : nullptr;
    if (!page)
        return nullptr;
    if (localOnly && g_nLoginType != 0) {
        // Kept (its settings live on), but not offered after a cloud login.
        page->setParent(this);
        page->hide();
        return page;
    }
    // Insert before the first hosted page whose place comes later.
    int index = m_tabs->count();
    for (const Hosted& h : hosted_)
        if (h.tab > tab) {
            index = std::min(index, m_tabs->indexOf(h.page));
        }
    hosted_.push_back({tab, page});
    m_tabs->insertTab(index, page, LoadStr(caption));
    return page;
}

void CSysSettingDlg::AddPage(QWidget* page, const QString& caption)
{
    if (page)
        m_tabs->addTab(page, caption);
}

void CSysSettingDlg::OnTabChanged(int index)
{
    // The storage field shows the stored folder again (Cancel emptied it).
    if (m_pSavePathDlg && m_tabs->widget(index) == m_pSavePathDlg)
        m_pSavePathDlg->ShowStoredPath();
}
