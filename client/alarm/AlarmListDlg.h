// The alarm list pane under the device list of the live page. Every alarm of
// a device (OnDisplayAlarmInfo) or of a platform channel (OnRemoteAlarm) is
// checked, shown in a list of the 16 newest, sounded, queued for the day's
// alarm log and, for local devices, reported to the platform parent; with the
// linkage switch on it also goes to the linkage pop-up and makes the device
// blink. UI thread only; the log files are written by the writer thread.
#pragma once

#include <QWidget>

#include <memory>
#include <string>

#include "app/ConfigRecords.h"
#include "components/blocks/DevAlarmInfo.h"
#include "platform/Timers.h"

struct VX_CHANNEL_NOTICE;
class AlarmLogWriter;
class AlarmSoundPlayer;
class CAlmActDlg;
class CReportCtrl;

class CAlarmListDlg : public QWidget {
public:
    static constexpr int kMaxRows = 16;
    // Sound timers 100 .. 500 play Alarm1.wav .. Alarm5.wav.
    static constexpr UINT_PTR kSoundTimerBase = 100;
    static constexpr UINT kSoundPeriodMs = 1000;
    static constexpr int kSoundTicks = 10;

    explicit CAlarmListDlg(QWidget* parent);
    ~CAlarmListDlg() override;

    // Lays the list out, takes the program folder and starts the log writer.
    BOOL OnInitDialog();
    // The pop-up that linkage alarms go to, and this node's MAC text (the
    // left part of the keys reported to the platform parent).
    void SetLinkagePopup(CAlmActDlg* popup) { m_pAlmActDlg = popup; }
    void SetLocalMac(const std::string& mac) { m_strLocalMac = mac; }

    // One alarm of a device of g_lstDevInfo; the caller keeps the record.
    void OnDisplayAlarmInfo(DEV_INFO* pDev, const DEV_ALARM_INFO* pAlarm);
    // One alarm of a platform channel ("<node MAC>:<address>").
    void OnRemoteAlarm(const VX_CHANNEL_NOTICE& channel, const DEV_ALARM_INFO& alarm);
    // Flips the linkage switch; returns the new state (1 on).
    int ToggleAlarmLinkage();
    void OnTimer(UINT_PTR id);

    // Writes what is queued and ends the log writer, waiting at most ms;
    // the main window calls it before the pane goes. True when it ended.
    bool StopLogWriter(DWORD ms);

    CReportCtrl* List() const { return m_ctlAlarmList; }
    platform::TimerHost& Timers() { return m_timers; }
    AlarmLogWriter* LogWriter() const { return m_pLogWriter.get(); }

    int m_bInitDone = 0;
    int m_bLinkage = 0;
    std::string m_szAppPath;
    int m_nSoundTick[5] = {};

protected:
    void resizeEvent(QResizeEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;

private:
    void Layout();
    void FitColumns();
    void ArmSound(int sound);
    void QueueLog(const std::string& devName, const DEV_ALARM_INFO& a, const QString& typeText);

    CReportCtrl* m_ctlAlarmList = nullptr;
    CAlmActDlg* m_pAlmActDlg = nullptr;
    std::string m_strLocalMac;
    std::unique_ptr<AlarmLogWriter> m_pLogWriter;
    std::unique_ptr<AlarmSoundPlayer> m_pSound;
    platform::TimerHost m_timers;
};
