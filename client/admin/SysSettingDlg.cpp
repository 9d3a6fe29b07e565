#include "admin/SysSettingDlg.h"

#include <QPalette>
#include <QTabWidget>

#include "admin/SettingSavePath.h"
#include "app/AppSettings.h"
#include "platform/StringTable.h"
#include "ui/UiCommon.h"

CSysSettingDlg::CSysSettingDlg() : CEmptyPage("CSysSettingDlg", QColor(236, 240, 245)) {}

void CSysSettingDlg::Create(QWidget* parent)
{
    setParent(parent, Qt::Dialog);
    setWindowTitle(ui::UiTitle());
    // The dialog is light: its captions and its pages' labels take dark text
    // instead of the frame's light one.
    QPalette pal = palette();
    pal.setColor(QPalette::WindowText, QColor(0x1B, 0x1F, 0x25));
    setPalette(pal);
    resize(800, 600);
    m_tabs = new QTabWidget(this);
    m_tabs->setGeometry(10, 10, width() - 20, height() - 20);
    connect(m_tabs, &QTabWidget::currentChanged, this, [this](int i) { OnTabChanged(i); });
    m_pSavePathDlg = static_cast<CSettingSavePath*>(
        AddPage(kStorage, 1052, [](QWidget* p) { return new CSettingSavePath(p); }));
    m_tabs->setCurrentIndex(0);
    hide();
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
