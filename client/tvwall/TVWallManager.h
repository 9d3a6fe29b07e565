// The TV-wall page (page 4): the frame around the wall editor. On the main
// screen the main window's toolbar and device list serve it; moved to an
// extended screen it shows its own toolbar (TV-wall mode) and device list
// pane. It is the one object through which the rest of the program reaches
// the wall: drops, the tour button, a stray button release, page moves and
// the device administration's questions.
#pragma once

#include <QPoint>
#include <QWidget>

#include <functional>
#include <list>
#include <memory>

#include "tvwall/DrawTVwallDlg.h"
#include "ui/GdiManger.h"
#include "ui/Rect.h"

struct DEV_INFO;
struct PATROL_INFO;
class CDeviceListDlg;
class CTVWallDlg;
class CVideoToolbarDlg;
class DevListHost;
class VideoToolbarHost;

class CTVWallManager : public QWidget {
public:
    explicit CTVWallManager(const RECT& rect);
    ~CTVWallManager() override;
    // Template 322, as a child of the main window. The hosts serve the page's
    // own toolbar and device list pane (shown on an extended screen only);
    // without a device-list host the page has no pane of its own.
    void Create(QWidget* parent, VideoToolbarHost* toolbarHost, std::unique_ptr<DevListHost> devListHost);
    void Create(QWidget* parent, VideoToolbarHost* toolbarHost = nullptr);

    // 1 while the page is on an extended screen and shows its own device
    // list and toolbar; the caller lays the page out afterwards.
    void ShowDeviceList(int flag);
    int m_bExtendScreen = 0;
    int m_nScreenNo = 0;   // the extended screen (1..3), 0 on the main screen
    RECT m_rcPage;
    RECT m_rcWall;         // the last wall rectangle the main window gave

    void SetWallRect(const RECT& rect);
    void Relayout();

    // Forwarders to the editor.
    int IsDecoderBound(const DEV_INFO& dev, int release);
    void ClearSourceDevice(const char* devId);
    void RenameDevice(const char* devId, const char* oldName, const char* newName);
    void BindDecoder(QPoint screen, DEV_INFO* decoder);
    void OnDecodeStreaming(QPoint screen, DEV_INFO* camera);
    int OnPatrol();
    void EndDrawMonitor();
    void OnDecoderAnswer(int auxPtzId, int code, int result);

    // The tours (the tour page's list) and the main window's tour button.
    void SetTourSource(std::function<const std::list<PATROL_INFO>*()> fn);
    void SetMainPatrolLook(std::function<void(int png)> fn) { m_mainPatrolLook = std::move(fn); }

    CTVWallDlg* WallDlg() { return m_pTVWallDlg; }
    CVideoToolbarDlg* Toolbar() { return m_pVideoToolbar; }
    CDeviceListDlg* DeviceList() { return m_pDevListDlg; }
    int m_bInit = 0;

protected:
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;

private:
    CGdiManger m_bk;
    CDeviceListDlg* m_pDevListDlg = nullptr;
    CVideoToolbarDlg* m_pVideoToolbar = nullptr;
    CTVWallDlg* m_pTVWallDlg;
    std::function<void(int)> m_mainPatrolLook;
};
