// The PTZ protocol settings page: whether the PTZ protocol library of the
// program folder is in force. The choice is kept in Config/PtzProtocol.xml
// and applied one second after start-up.
#pragma once

#include <QWidget>

#include "platform/Timers.h"

class IPtzHost;
class QCheckBox;
class QComboBox;
class QPushButton;

constexpr UINT_PTR TIMER_PTZ_PROTOCOL_LOAD = 1001;

class CSettingPtzProtocol : public QWidget {
public:
    CSettingPtzProtocol(IPtzHost* host, QWidget* parent = nullptr);

    void OnTimer(UINT_PTR id);
    void OnBnClickedCheck();
    void OnBnClickedSave();
    void OnBnClickedCancel();
    // Loads the library again and gives the panel its entries.
    void LoadProtocolLibrary();

    static std::string FilePath();
    static const char* DefaultText();

    QCheckBox* m_check = nullptr;    // 1363
    QComboBox* m_combo = nullptr;    // 1365
    QPushButton* m_btnSave = nullptr;    // 1312
    QPushButton* m_btnCancel = nullptr;  // 1001

protected:
    void keyPressEvent(QKeyEvent* e) override;

private:
    void OnInitDialog();
    // Replaces the root's children by the choice (none: empty root).
    void WriteChoice(int selIndex);
    void Unload();

    IPtzHost* m_pHost;
    platform::TimerHost m_timers;
};
