// The TV-wall layout dialog: the numbers of rows ("Horizontal lines") and
// columns ("Vertical lines") of the wall, 1 to 20 each. OK lays the wall out
// anew, which removes every monitor: when monitors exist the operator is
// asked first, and the decoders that show a camera or a tour are stopped.
#pragma once

#include <QWidget>

#include <functional>

class CTVWallDlg;
class QComboBox;
class QLabel;
class QPushButton;

class CDrawTVwallDlg : public QWidget {
public:
    explicit CDrawTVwallDlg(CTVWallDlg* owner);
    // Template 241, owned by the main window; a window of its own, hidden
    // between uses.
    void Create(QWidget* parent);

    // Fills the boxes from the owner's grid (also on every show).
    void OnInitDialog();
    void OnOK();
    void OnCancel();

    // The question before monitors are removed; true goes on. A system
    // message box unless a test replaces it.
    void SetConfirm(std::function<bool(const QString&)> confirm) { m_confirm = std::move(confirm); }

    QComboBox* Rows() const { return m_pRows; }
    QComboBox* Columns() const { return m_pColumns; }
    int m_nResult = 0;  // 1 OK, 2 Cancel, 0 still open

protected:
    void showEvent(QShowEvent* e) override;

private:
    CTVWallDlg* m_pOwner;
    QLabel* m_pRowsLabel = nullptr;
    QLabel* m_pColumnsLabel = nullptr;
    QComboBox* m_pRows = nullptr;
    QComboBox* m_pColumns = nullptr;
    QPushButton* m_pOk = nullptr;
    QPushButton* m_pCancel = nullptr;
    std::function<bool(const QString&)> m_confirm;
};
