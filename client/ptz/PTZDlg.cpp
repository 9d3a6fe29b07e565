#include "ptz/PTZDlg.h"

CPTZDlg::CPTZDlg(QWidget* parent) : CEmptyPage("CPTZDlg", QColor(226, 232, 240), parent) {}
