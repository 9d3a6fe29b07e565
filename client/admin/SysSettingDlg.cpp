#include "admin/SysSettingDlg.h"

#include "ui/UiCommon.h"

CSysSettingDlg::CSysSettingDlg() : CEmptyPage("CSysSettingDlg", QColor(236, 240, 245)) {}

void CSysSettingDlg::Create(QWidget* parent)
{
    setParent(parent, Qt::Dialog);
    setWindowTitle(ui::UiTitle());
    resize(800, 600);
    hide();
}
