// The PTZ panel of the live page's left column. Its controls are not built
// yet; the main window creates, places, shows and hides it.
#pragma once

#include "ui/EmptyPage.h"

class CPTZDlg : public CEmptyPage {
public:
    explicit CPTZDlg(QWidget* parent);
};
