// The keyboard settings page: the serial PTZ keyboard's switch, port and
// line settings (KeyboardParams.txt) and whether its commands go to the
// selected pane or to every pane of the main grid. Saving restarts a running
// keyboard.
#pragma once

#include <QWidget>

class IPtzHost;
class QComboBox;
class QLineEdit;
class QPushButton;
class QRadioButton;

class CKbConfig : public QWidget {
public:
    // appDir: the folder of KeyboardParams.txt (GetAppDir() when empty).
    explicit CKbConfig(IPtzHost* host, QWidget* parent = nullptr, std::string appDir = {});

    void OnSelchangeSwitch();
    void OnBnClickedSave();

    QComboBox* m_cmbSwitch = nullptr;   // 1114
    QLineEdit* m_editPort = nullptr;    // 1048
    QComboBox* m_cmbBaud = nullptr;     // 1115
    QComboBox* m_cmbDataBits = nullptr; // 1050
    QComboBox* m_cmbStopBits = nullptr; // 1052
    QComboBox* m_cmbParity = nullptr;   // 1054
    QComboBox* m_cmbFlow = nullptr;     // 1116
    QRadioButton* m_radioFocus = nullptr;  // 1380
    QRadioButton* m_radioAll = nullptr;    // 1381
    QPushButton* m_btnSave = nullptr;      // 1312

protected:
    void keyPressEvent(QKeyEvent* e) override;

private:
    void OnInitDialog();
    void EnableSettings(bool on);

    IPtzHost* m_pHost;
    std::string m_strAppDir;
};
