// The button bar of the live page (and of the record query and TV-wall
// pages). Its buttons are not built yet; it keeps the states the main window
// sets on it.
#pragma once

#include <QString>

#include <map>
#include <utility>

#include "platform/WinTypes.h"
#include "ui/EmptyPage.h"

class CVideoToolbarDlg : public CEmptyPage {
public:
    // mode 0: the live page's bar.
    CVideoToolbarDlg(QWidget* parent, int mode);

    // tvWallMode 1: the TV-wall page's few buttons; noLive 1: the live-only
    // buttons hidden.
    void SetMode(int tvWallMode, int noLive);
    void ShowPlaybackButtons(bool show) { m_bPlaybackButtons = show; }

    // Alarm linkage button 1282 with its off picture.
    void SetLinkageOff() { m_nLinkageImage = 230; }
    // Record-all button 1289: picture and tooltip.
    void SetRecordAllButton(UINT image, const QString& tooltip);
    // Stops every pane of every grid (OK of the message box's kind 9).
    void StopAllWatch() { ++m_nStopAllWatch; }
    // Sound button back to its normal picture.
    void ResetSoundButton() { m_nSoundImage = 176; }

    // A button's picture (PNG id) and tooltip (string id, 0 none), as the
    // grid mirrors its selected pane.
    void SetButtonImage(int button, int png, int tooltip) { m_buttonImages[button] = {png, tooltip}; }
    std::map<int, std::pair<int, int>> m_buttonImages;

    int m_nTvWallMode = 0;
    int m_nNoLive = 0;
    bool m_bPlaybackButtons = false;
    UINT m_nLinkageImage = 0;
    UINT m_nRecordAllImage = 331;
    QString m_strRecordAllTip;
    UINT m_nSoundImage = 176;
    int m_nStopAllWatch = 0;
};
