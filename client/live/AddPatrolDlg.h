// The tour point editor: adds a point to, or changes a point of, the tour
// shown on the tour page, straight in the page's point list. A pane tour
// point is one channel; a decoder tour point is a layout of 1, 4, 9 or 16
// pictures, each with a channel and a stream.
#pragma once

#include <QDialog>
#include <QString>

#include <list>

class CReportCtrl;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QTreeWidget;
class QTreeWidgetItem;
class TourPageHost;
struct PATROL_INFO;

class CAddPatrolDlg : public QDialog {
public:
    // devType: 0 a pane tour, else the decoder's DevType (2 or 5). tours: the
    // saved tours, for the duplicate test of pane tour points.
    CAddPatrolDlg(int devType, int modify, int row, CReportCtrl* list, TourPageHost* host,
                  const std::list<PATROL_INFO>* tours, QWidget* parent = nullptr);

    static constexpr int kSlots = 16;
    static constexpr int kStreamSlots = 9;

    // Enables the slots and stream lists of a layout of n pictures.
    void SetLayoutControls(int n);
    // An option button clicked: n pictures.
    void OnLayoutOption(int n);
    void OnTreeClick(QTreeWidgetItem* item);
    void OnBnClickedAdd();

    // The layout of the selected option (1 when none is selected).
    int SelectedLayout() const;

    int m_nDevType;
    int m_bModify;
    int m_nItem;
    CReportCtrl* m_pList;
    int m_nFocusSlot = 0;   // 1..16: the slot box that last had the focus
    int m_nNextSlot = 0;    // the slot last filled in turn by a tree click
    QString m_strSlot[kSlots];

    QTreeWidget* m_tree = nullptr;                   // 1318
    QLineEdit* m_editStay = nullptr;                 // 1048
    QRadioButton* m_option[4] = {};                  // 1408, 1415, 1416, 1417: 1, 4, 9, 16 pictures
    QLineEdit* m_editSlot[kSlots] = {};              // 1049 .. 1064
    QComboBox* m_cmbStream[kStreamSlots] = {};       // 1420, 1421, 1422, 1117 .. 1122
    QPushButton* m_btnAdd = nullptr;                 // 1144
    QPushButton* m_btnCancel = nullptr;              // 1001

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* e) override;

private:
    void OnInitDialog();
    void AddDecoderPoint();
    void AddPanePoint();
    void SetStreamSub(int slot);
    void Refuse(const QString& text);
    void ShowAddedRow(int row);

    TourPageHost* m_pHost;
    const std::list<PATROL_INFO>* m_pTours;
};
