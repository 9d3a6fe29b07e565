#include "admin/SysSettingDlg.h"

#include <QTabWidget>

#include "ui/UiCommon.h"

CSysSettingDlg::CSysSettingDlg() : CEmptyPage("CSysSettingDlg", QColor(236, 240, 245)) {}

void CSysSettingDlg::Create(QWidget* parent)
{
    setParent(parent, Qt::Dialog);
    setWindowTitle(ui::UiTitle());
    resize(800, 600);
    hide();
}

void CSysSettingDlg::AddPage(QWidget* page, const QString& caption)
{
    if (!m_tabs) {
        m_tabs = new QTabWidget(this);
        m_tabs->setGeometry(10, 30, width() - 20, height() - 40);
    }
    m_tabs->addTab(page, caption);
}
