#include "admin/SysSettingDlg.h"

CSysSettingDlg::CSysSettingDlg() : CEmptyPage("CSysSettingDlg", QColor(236, 240, 245)) {}

void CSysSettingDlg::Create(QWidget* parent)
{
    setParent(parent, Qt::Dialog);
    resize(800, 600);
    hide();
}
