// The log button bar: three buttons without behaviour of their own.
#pragma once

#include <QWidget>

class CLogToolDlg : public QWidget {
public:
    explicit CLogToolDlg(QWidget* parent);
};
