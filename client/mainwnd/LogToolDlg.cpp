/*
 * Lays out a row of captioned push buttons and connects no handlers to them.
 */
#include "mainwnd/LogToolDlg.h"

#include <QPushButton>

#include "app/CtrlId.h"

CLogToolDlg::CLogToolDlg(QWidget* parent) : QWidget(parent)
{
    setObjectName("CLogToolDlg");
    // Captions as the bar's template gives them.
    const struct {
        int id;
        const char* caption;
    } buttons[] = {{1071, "调试日志"}, {1072, "操作日志"}, {1073, "远程日志"}};
    int x = 4;
    for (const auto& b : buttons) {
        auto* btn = new QPushButton(QString::fromUtf8(b.caption), this);
        SetCtrlId(btn, b.id);
        // Left edges fall at 4, 100 and 196: a width of 90 plus a gap of 6.
        btn->setGeometry(x, 8, 90, 24);
        x += 96;
    }
}
