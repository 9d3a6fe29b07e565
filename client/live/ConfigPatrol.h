// The tour page ("Patrol" of the system settings): every tour of the system,
// pane tours by screen and pane on the first tab, decoder tours by decoder on
// the second. Points are edited in the point list; Save turns the list into
// the tour, which moves to the end of the list and of the file.
#pragma once

#include <QWidget>

#include <functional>
#include <list>
#include <memory>

#include "live/PatrolInfo.h"
#include "platform/MessageWindow.h"

class CAddPatrolDlg;
class CReportCtrl;
class PatrolSaveQueue;
class QLabel;
class QListWidget;
class QPushButton;
class QRadioButton;
class QTabBar;
class TourPageHost;

class CConfigPatrol : public QWidget {
public:
    explicit CConfigPatrol(TourPageHost* host, QWidget* parent = nullptr);
    ~CConfigPatrol() override;

    // 0 read; -1 the file could not be read (the default was written).
    int LoadPatrolInfo();
    // Makes the point list the tour named m_szCurPatrol and asks for the file
    // to be written; the outcome is told when the writer answers. 0 asked, -1
    // nothing to save (no tour name).
    int SavePatrolInfo();
    void ShowPaneTours();
    void ShowDecoderTours();
    void FillPanePoints();
    void FillDecoderPoints();

    void OnScreenOption(int screen);  // 0 main screen, 1..3 extended screens
    void OnTabChanged(int tab);
    void OnNameSelChanged();
    void OnPointSelChanged();
    void OnBnClickedAdd();
    void OnBnClickedModify();
    void OnBnClickedDelete();
    void OnBnClickedSave();
    // A device's tour texts changed (its address or name): every tour's
    // points follow, in the list, on the page and in the file (quietly: the
    // operator changed a device, not a tour).
    void RenamePoints(const std::vector<PatrolRename>& renames);
    // Every save asked so far is written, waiting at most ms (exit, tests).
    bool FlushSaves(unsigned ms);

    std::list<PATROL_INFO> m_lstPatrol;
    char m_szCurPatrol[256] = {};
    // Runs the point editor; the page's default is a modal run.
    std::function<int(CAddPatrolDlg&)> m_fnRunEditor;

    QTabBar* m_tab = nullptr;               // 1351
    QRadioButton* m_optScreen[4] = {};      // 1386, 1385, 1387, 1388
    QLabel* m_lblNames = nullptr;           // 1347
    QListWidget* m_lstNames = nullptr;      // 1313
    CReportCtrl* m_lstPoints = nullptr;     // 1314
    QPushButton* m_btnAdd = nullptr;        // 1144
    QPushButton* m_btnDelete = nullptr;     // 1145
    QPushButton* m_btnModify = nullptr;     // 1171
    QPushButton* m_btnSave = nullptr;       // 1312

protected:
    void keyPressEvent(QKeyEvent* e) override;

private:
    void OnInitDialog();
    void FillNames(const QStringList& names);
    void AddRowsOfCurrentTour();
    void DeleteAllRows();
    int EditorDevType() const;
    void RunEditor(int modify, int row);
    void OnSaved(int result);

    TourPageHost* m_pHost;
    QRect m_rcNames;
    std::unique_ptr<PatrolSaveQueue> m_pSaves;
    platform::MessageWindow m_wnd;
};
