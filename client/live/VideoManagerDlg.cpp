#include "live/VideoManagerDlg.h"

CVideoManagerDlg::CVideoManagerDlg(const RECT& rect, QWidget* parent)
    : CEmptyPage("CVideoManagerDlg", QColor(16, 16, 16), parent), m_rect(rect)
{
}

void CVideoManagerDlg::Create(QWidget* parent)
{
    if (parent)
        setParent(parent);
    setGeometry(m_rect.ToQRect());
    hide();
}

int CVideoManagerDlg::HandleKeyMessage(int key)
{
    if (key == 27)
        ++m_nEscKeys;
    return 0;
}

int CVideoManagerDlg::OnStopSpeak(const char*)
{
    return -1;
}

int CVideoManagerDlg::OnSound()
{
    m_bSoundOn = !m_bSoundOn;
    return 0;
}

int CVideoManagerDlg::SelectPane(int index)
{
    m_nSelPane = index;
    m_bSelFrame = 1;
    return 0;
}

int CVideoManagerDlg::GetSelectedDevInfo(DEV_INFO*& dev)
{
    dev = nullptr;
    return -1;
}

int CVideoManagerDlg::SendPtzCommand(const char*)
{
    return -1;
}

int CVideoManagerDlg::SendPtzCommandToAll(const char*)
{
    return 0;
}

int CVideoManagerDlg::SetMouseMode(int mode)
{
    m_nMouseMode = mode;
    return 0;
}

int CVideoManagerDlg::FindPaneOfDevice(const char*) const
{
    return -1;
}
