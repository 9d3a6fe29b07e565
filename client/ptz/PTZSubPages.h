// The four sub-pages of the PTZ panel: presets, timed homing, timed patrol
// and timed scan. Each shows one of the panel's lists of the last preset-list
// answer and sends one command per button to the selected pane; none keeps a
// list of its own.
#pragma once

#include <QWidget>

#include <string>

struct PTZ_TIME_INFO;
class CPTZDlg;
class QPushButton;
class QSpinBox;
class QTableWidget;
class QTimeEdit;

// The common part: the one-column list with its saved row.
class CPTZSubPage : public QWidget {
public:
    CPTZSubPage(CPTZDlg* panel, unsigned captionId, QWidget* parent);

    // Rows from texts; the saved row is kept within the rows, marked and
    // scrolled into view.
    void FillRows(const std::vector<std::string>& rows);
    // The saved row when it lies in 0..limit-1 and within the rows; else -1.
    int SelectionMark(int limit) const;
    QString RowText(int row) const;

    QTableWidget* m_list = nullptr;
    int m_nSavedRow = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    QPushButton* AddButton(int id, unsigned captionId, int x, int y, int w = 60);
    // Start and end pickers with their labels, at row y.
    void AddPickers(int startId, int endId, int y);
    // The picked window in minutes; false (and the message) when start is
    // not before end.
    bool PickedWindow(int& start, int& end, const QString& caption) const;
    void Log(const char* format, const std::string& text) const;

    CPTZDlg* m_panel;
    QTimeEdit* m_start = nullptr;
    QTimeEdit* m_end = nullptr;
};

class CPTZPresetDlg : public CPTZSubPage {
public:
    CPTZPresetDlg(CPTZDlg* panel, QWidget* parent);
    void RefreshList(const std::vector<int>& presets);
    void OnBnClickedAdd();
    void OnBnClickedGo();
    void OnBnClickedRemove();

    QSpinBox* m_spinNumber = nullptr;  // the number Add sets

private:
    void FreeNumberToSpin();
};

class CPTZHomingDlg : public CPTZSubPage {
public:
    CPTZHomingDlg(CPTZDlg* panel, QWidget* parent);
    void RefreshList(const std::vector<PTZ_TIME_INFO>& homing);
    void OnBnClickedAdd();
    void OnBnClickedRemove();
};

class CPTZPatrolDlg : public CPTZSubPage {
public:
    CPTZPatrolDlg(CPTZDlg* panel, QWidget* parent);
    void RefreshList(const std::vector<PTZ_TIME_INFO>& patrol);
    void OnBnClickedAdd();
    void OnBnClickedRemove();
    void OnBnClickedGo();
    void OnBnClickedStop();
};

class CPTZScanDlg : public CPTZSubPage {
public:
    CPTZScanDlg(CPTZDlg* panel, QWidget* parent);
    void RefreshList(const std::vector<PTZ_TIME_INFO>& scan);
    void OnBnClickedScanBegin();
    void OnBnClickedScanEnd();
    void OnBnClickedAdd();
    void OnBnClickedRemove();
    void OnBnClickedButtonScanRun();
    void OnBnClickedButtonScanStop();
};

// Two windows in minutes overlap unless they only touch.
bool IsTimeOverlap(int a, int b, int c, int d);
