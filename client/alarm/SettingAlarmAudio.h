// The "Time/Alarm Set" page of the system settings dialog: how alarms sound
// (on every alarm, or only with linkage on), whether device on/off-line
// alarms are dropped, and the device time synchronisation that OK sends to
// every device. The sound and filter choices apply at once.
#pragma once

#include <QWidget>

class CResMsgDlg;
class QCheckBox;
class QLineEdit;
class QPushButton;
class QRadioButton;

class CSettingAlarmAudio : public QWidget {
public:
    explicit CSettingAlarmAudio(QWidget* parent = nullptr);

    void OnBnClickedAlarmAlways();
    void OnBnClickedAlarmLinkage();
    void OnBnClickedFilterAlarm();
    void OnBnClickedSyncTime();
    // Takes the three time values when any of them changed and sends them to
    // every device; numbers below 1 are refused with a message.
    void OnBnClickedOk();

    QRadioButton* m_radioAlways = nullptr;   // 1368
    QRadioButton* m_radioLinkage = nullptr;  // 1369
    QCheckBox* m_chkFilter = nullptr;        // 1383
    QCheckBox* m_chkSync = nullptr;          // 1399
    QLineEdit* m_editDiff = nullptr;         // 1048
    QLineEdit* m_editInterval = nullptr;     // 1049
    QPushButton* m_btnOk = nullptr;          // 1000
    CResMsgDlg* m_pMsgDlg = nullptr;

protected:
    void keyPressEvent(QKeyEvent* e) override;

private:
    void OnInitDialog();
};
