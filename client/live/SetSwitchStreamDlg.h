// The "Switch Stream" page of the system settings: six local settings of
// the live view. Every control writes its setting at once; the settings
// reach the user file when the program exits.
#pragma once

#include <QWidget>

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QRadioButton;

// What the page changes at once outside itself.
class LivePreviewHost {
public:
    virtual ~LivePreviewHost() = default;
    // Every grid (main grid first, then the monitor grids) gives its panes the
    // current last-frame setting.
    virtual void ApplyShowLastFrame() = 0;
    // The monitor grids on (shown) or off (hidden, their video stopped and any
    // page moved to their screen brought back).
    virtual void SetMonitorGrids(bool on) = 0;
};

class CSetSwitchStreamDlg : public QWidget {
public:
    // host may be null (nothing outside the settings changes).
    explicit CSetSwitchStreamDlg(LivePreviewHost* host, QWidget* parent = nullptr);

    // The pane counts of the start layout list, in list order.
    static constexpr int kLayouts[12] = {1, 4, 6, 8, 9, 10, 13, 16, 25, 36, 49, 64};

    void OnBnClickedAutoSwitch();
    void OnBnClickedShowLastFrame();
    void OnBnClickedPicFormat(int format);
    void OnSelchangeDefaultLayout();
    void OnBnClickedMonitorMode();
    void OnBnClickedExitConfirm();

    QCheckBox* m_chkAutoSwitch = nullptr;   // 1367
    QCheckBox* m_chkLastFrame = nullptr;    // 1372
    QRadioButton* m_radioBmp = nullptr;     // 1374
    QRadioButton* m_radioJpg = nullptr;     // 1375
    QRadioButton* m_radioYuv = nullptr;     // 1376
    QComboBox* m_cmbLayout = nullptr;       // 1378
    QCheckBox* m_chkMonitor = nullptr;      // 1382
    QCheckBox* m_chkExitConfirm = nullptr;  // 1419

protected:
    void showEvent(QShowEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;

private:
    void OnInitDialog();

    LivePreviewHost* m_pHost;
};
