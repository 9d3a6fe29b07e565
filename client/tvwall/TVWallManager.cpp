/*
 * Frames the wall editor and places it in one of two layouts. The constructor makes the editor, so
 * the forwarders have their target from the start; Create adds the toolbar and, given a host, the
 * device pane. After that, resizes and new wall rectangles end in Relayout, which reads
 * m_bExtendScreen to decide whether the editor fills the page or shares it with toolbar and pane.
 */
#include "tvwall/TVWallManager.h"

#include <QPainter>

#include "app/StrFunc.h"
#include "devtree/DeviceListDlg.h"
#include "live/VideoToolbarDlg.h"
#include "tvwall/TVWallDlg.h"

namespace {
constexpr int kToolbarHeight = 40;
constexpr int kDevListWidth = 220;
constexpr int kWallLeft = 225;
}  // namespace

CTVWallManager::CTVWallManager(const RECT& rect)
    : m_rcPage(rect), m_rcWall(rect), m_pTVWallDlg(new CTVWallDlg(this))
{
    setObjectName(QStringLiteral("CTVWallManager"));
    m_pTVWallDlg->hide();
}

CTVWallManager::~CTVWallManager()
{
    // Editor, toolbar, device list: the editor's last state is on disk first.
    if (m_pTVWallDlg)
        m_pTVWallDlg->FlushSaves(3000);
    // The editor goes first: its patrol callback reaches into this object and its toolbar, which
    // must still exist then.
    delete m_pTVWallDlg;
    delete m_pVideoToolbar;
    delete m_pDevListDlg;
}

void CTVWallManager::Create(QWidget* parent, VideoToolbarHost* toolbarHost)
{
    Create(parent, toolbarHost, nullptr);
}

void CTVWallManager::Create(QWidget* parent, VideoToolbarHost* toolbarHost, std::unique_ptr<DevListHost> devListHost)
{
    setParent(parent);
    m_pTVWallDlg->OnInitDialog();
    // The target is chosen at each call, so moving the page between screens needs no new
    // registration. The null check matters because the callback is installed before the toolbar is
    // made.
    m_pTVWallDlg->SetPatrolLookSetter([this](int png) {
        if (m_bExtendScreen && m_pVideoToolbar)
            m_pVideoToolbar->SetButtonImage(CVideoToolbarDlg::kPatrol, png, 0);
        else if (m_mainPatrolLook)
            m_mainPatrolLook(png);
    });
    m_pTVWallDlg->show();
    m_pVideoToolbar = new CVideoToolbarDlg(this, 1, toolbarHost);
    m_pVideoToolbar->SetMode(1, 0);
    m_pVideoToolbar->hide();
    if (devListHost) {
        m_pDevListDlg = new CDeviceListDlg(this, std::move(devListHost));
        m_pDevListDlg->m_nOwnerKind = 4;
        m_pDevListDlg->hide();
    }
    // From here on Relayout may run; it uses the toolbar without a null check, so resizes before
    // this point are ignored and the call below makes up for them.
    m_bInit = 1;
    Relayout();
    hide();
}

void CTVWallManager::ShowDeviceList(int flag)
{
    m_bExtendScreen = flag;
    if (m_pVideoToolbar)
        m_pVideoToolbar->SetDeviceListShown(flag == 1);
}

void CTVWallManager::SetWallRect(const RECT& rect)
{
    // The rectangle is only remembered; Relayout measures the widget itself.
    m_rcWall = rect;
    Relayout();
}

void CTVWallManager::Relayout()
{
    if (!m_bInit)
        return;
    const int w = width();
    const int h = height();
    RECT wall{0, 0, w, h};
    if (m_bExtendScreen) {
        if (m_pDevListDlg) {
            m_pDevListDlg->setGeometry(0, kToolbarHeight, kDevListWidth, std::max(h - kToolbarHeight, 0));
            m_pDevListDlg->OnBnClickedGroupView();
            m_pDevListDlg->show();
        }
        m_pVideoToolbar->setGeometry(10, 0, std::max(w - 18, 0), kToolbarHeight);
        m_pVideoToolbar->show();
        // A 1000 x 700 page gives the pane 220 x 660 at (0, 40) and the wall (225, 40) to (1000,
        // 700), with 5 pixels between them. The maxima keep a small page from turning the
        // rectangle inside out: at width 100 the wall runs from 225 to 225, which is empty.
        wall = RECT{kWallLeft, kToolbarHeight, std::max(w, kWallLeft), std::max(h, kToolbarHeight)};
    } else {
        if (m_pDevListDlg)
            m_pDevListDlg->hide();
        m_pVideoToolbar->hide();
    }
    m_pTVWallDlg->setGeometry(wall.ToQRect());
    m_pTVWallDlg->SetWallRect(wall);
}

void CTVWallManager::resizeEvent(QResizeEvent* e)
{
    QWidget::resizeEvent(e);
    Relayout();
}

void CTVWallManager::paintEvent(QPaintEvent*)
{
    QPainter dc(this);
    dc.fillRect(rect(), QColor(236, 240, 245));
    m_bk.DrawImageFile(GetResourceDir() + "Images/Pagebk.jpg", rect(), &dc);
}

int CTVWallManager::IsDecoderBound(const DEV_INFO& dev, int release) { return m_pTVWallDlg->IsDecoderBound(dev, release); }
void CTVWallManager::ClearSourceDevice(const char* devId) { m_pTVWallDlg->ClearSourceDevice(devId); }
void CTVWallManager::RenameDevice(const char* devId, const char* oldName, const char* newName)
{
    m_pTVWallDlg->RenameDevice(devId, oldName, newName);
}
void CTVWallManager::BindDecoder(QPoint screen, DEV_INFO* decoder) { m_pTVWallDlg->BindDecoder(screen, decoder); }
void CTVWallManager::OnDecodeStreaming(QPoint screen, DEV_INFO* camera)
{
    m_pTVWallDlg->OnDecodeStreaming(screen, camera);
}
int CTVWallManager::OnPatrol() { return m_pTVWallDlg->OnPatrol(); }
void CTVWallManager::EndDrawMonitor() { m_pTVWallDlg->EndDrawMonitor(); }
void CTVWallManager::OnDecoderAnswer(int auxPtzId, int code, int result)
{
    m_pTVWallDlg->OnDecoderAnswer(auxPtzId, code, result);
}
void CTVWallManager::SetTourSource(std::function<const std::list<PATROL_INFO>*()> fn)
{
    m_pTVWallDlg->SetTourSource(std::move(fn));
}
