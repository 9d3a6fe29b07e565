// The page bar along the top of the main window: six page buttons between
// separator pieces. A click checks the user's right and switches the page; a
// right click on a movable page's button opens the menu that moves the page
// to an extended screen.
#pragma once

#include <QWidget>

#include <array>
#include <memory>
#include <string>

#include "platform/WinTypes.h"

class CXImageButton;
class QMenu;

class CPageDlg : public QWidget {
public:
    explicit CPageDlg(QWidget* parent);

    BOOL OnInitDialog();

    void OnBnClickedLive() { OnPageButton(0); }
    void OnBnClickedRecordQuery() { OnPageButton(1); }
    void OnBnClickedAlarmQuery() { OnPageButton(2); }
    void OnBnClickedConfig() { OnPageButton(3); }
    void OnBnClickedTVWall() { OnPageButton(4); }
    void OnBnClickedMap() { OnPageButton(5); }

    // True when a right click on the button would open the screen menu.
    bool CanOpenScreenMenu(int ctrlId) const;
    // The extended-screen menu (submenu 5 of menu 210), unlabelled.
    std::unique_ptr<QMenu> BuildScreenMenu();
    // Labels the menu and checks the screen of the remembered page.
    void OnInitMenuPopup(QMenu* menu);

    // Piece i (0..12) and the image file it shows.
    CXImageButton* Piece(int i) const { return m_pieces[i]; }
    static int PieceId(int i);
    static int PieceX(int i);
    static int PieceWidth(int i);

    int m_bInit = 0;
    int m_hMenuButton = 0;   // control id of the button the menu was opened on
    int m_nSelPage = 1;      // 1 live .. 6 e-map
    std::array<std::string, 9> m_strImages;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* e) override;

private:
    void OnPageButton(int index);
    void ApplySelection(int index, bool keepHeights);
    void PlacePieces(int selIndex);

    std::array<CXImageButton*, 13> m_pieces{};
};
