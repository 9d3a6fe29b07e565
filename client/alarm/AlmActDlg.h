// The alarm linkage pop-up: a top-most window of its own that lists the 20
// newest linkage alarms (red until their video was shown) and shows live
// video of an alarming device in its own pane, with talk and sound buttons.
// Created hidden at start, shown by each linkage alarm, hidden by its close
// box. UI thread only.
#pragma once

#include <QRect>
#include <QWidget>

#include <memory>

#include "app/ConfigRecords.h"
#include "platform/MessageWindow.h"

class AlmActHost;
class CReportCtrl;
class CResMsgDlg;
class CVideoWnd;
class QPushButton;

class CAlmActDlg : public QWidget {
public:
    static constexpr int kMaxRows = 20;
    static constexpr int kPaneNo = 37;

    CAlmActDlg();
    ~CAlmActDlg() override;

    // Builds the window (list, pane, buttons, captions), centred and hidden.
    void Create();
    void SetHost(AlmActHost* host) { m_pHost = host; }
    // Linkage alarms are posted here (WM_ALARM_LINKAGE).
    platform::HWND Hwnd() const { return m_wnd.Hwnd(); }

    // A row on top (red); the device's video when the pane is idle.
    void AddAlarm(DEV_INFO* pDev, const QString& typeText, const QString& timeText);
    void BringToTop();
    // A talk result of the device-control channel; applies when the pane
    // watches a channel of that device.
    void SetSpeakStatus(const DEV_INFO& dev, int value);
    int ToggleFullScreen();
    void OnClose();
    void OnBnClickedSpeak();
    void OnBnClickedSound();
    void OnNMDblclkAlarmList();

    // The pane's state, as the main window's talk and sound rules read it.
    bool IsTalking() const;
    bool WantsTalk() const;
    bool IsSoundOn() const;
    // Turns the pane's sound off and resets the buttons.
    void CloseSound();

    CReportCtrl* List() const { return m_ctlAlarmList; }
    CVideoWnd* Pane() const { return m_pVideoWnd; }
    CResMsgDlg* MsgDlg() const { return m_pMsgDlg; }
    QPushButton* SpeakButton() const { return m_btnSpeak; }
    QPushButton* SoundButton() const { return m_btnSound; }

    int m_bFullScreen = 0;

protected:
    void closeEvent(QCloseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;

private:
    LRESULT WindowProc(UINT msg, WPARAM wParam, platform::Payload& payload);
    void ResetButtons();
    // Without a pane, or while a voice broadcast runs (said in the box): true.
    bool RefusedDuringBroadcast();
    void UpdateSpeakButtons();
    void UpdateSoundButtons();
    // The record of the channel the alarm row names, or null.
    DEV_INFO* RowChannel(int row) const;

    AlmActHost* m_pHost = nullptr;
    CResMsgDlg* m_pMsgDlg = nullptr;
    CVideoWnd* m_pVideoWnd = nullptr;
    CReportCtrl* m_ctlAlarmList = nullptr;
    QPushButton* m_btnSpeak = nullptr;
    QPushButton* m_btnSound = nullptr;
    QRect m_rcWindow;
    int m_rcPane[4] = {};
    platform::MessageWindow m_wnd;
};
