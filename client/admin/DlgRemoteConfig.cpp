/*
 * Opens the remote configuration window of a device and keeps it laid over this widget. Recorders
 * with KdrNvr set go through the NC_ calls, noted in m_bNvrCfgShown; cameras and other accepted
 * types go through the CFG_QJ_ calls, held by m_nCfgHandle, where a negative value means no
 * window. OpenConfig closes what was open before it opens anew, and the move and resize events
 * place the CFG_QJ_ window again.
 */
#include "admin/DlgRemoteConfig.h"

#include <QPainter>

#include "app/AppSettings.h"
#include "app/Log.h"
#include "components/remotecfg/NvrConfig.h"
#include "components/remotecfg/RemoteConfig.h"
#include "platform/StringTable.h"

CDlgRemoteConfig::CDlgRemoteConfig(QWidget* parent) : QWidget(parent), m_strHint(LoadStr(1095).left(256))
{
    // Every interface but Simplified Chinese gets the English recorder window.
    if (g_nLanguage != 0)
        NC_LoadLanguage(LANGUAGE_ENGLISH);
}

CDlgRemoteConfig::~CDlgRemoteConfig() { CloseConfig(1); }

const char* CDlgRemoteConfig::LanguageCode(int language)
{
    switch (language) {
    case 0: return "zh-cn";
    case 1: return "en";
    case 2: return "zh-tw";
    case 3: return "rs";
    case 5: return "tr-TR";
    // Language 4 and any unlisted number fall back to English.
    default: return "en";
    }
}

void CDlgRemoteConfig::OpenConfig(const DEV_INFO* dev)
{
    if (!dev)
        return;
    if (!dev->Online) {
        showMessage(821);
        return;
    }
    // Comes after the off-line check, so choosing an off-line device leaves the earlier window
    // open, while an unsupported type closes it.
    CloseConfig(1);
    if (dev->DevType == DEV_TYPE_DVS || (dev->DevType == DEV_TYPE_NVR && !dev->KdrNvr)) {
        showMessage(1408);
        return;
    }
    if (dev->DevType == DEV_TYPE_NVR) {
        NC_ShowConfigByQj(dev->LoginName, dev->IPAddr, 40001, this);
        m_bNvrCfgShown = 1;
        return;
    }
    char language[260];
    std::snprintf(language, sizeof language, "%s", LanguageCode(g_nLanguage));
    m_nCfgHandle = CFG_QJ_Init(dev->IPAddr, dev->PtzPort, dev->LoginName, dev->LoginPsw, language, this);
    if (m_nCfgHandle < 0) {
        // A window that could not be made is told, not left as an empty pane.
        WriteLog(3, "CDlgRemoteConfig::OpenConfig: DevName=%s, the configuration window could not be opened.",
                 dev->DevName);
        // Any negative answer becomes -1, the value CloseConfig also leaves behind.
        m_nCfgHandle = -1;
        showMessage(kStrInitFailed);
        return;
    }
    shown_ = true;
    PlaceWindow();
}

void CDlgRemoteConfig::CloseConfig(int end)
{
    if (m_bNvrCfgShown) {
        NC_HideConfigByQj();
        m_bNvrCfgShown = 0;
    }
    // 0 counts as a valid handle; only negative ones are skipped.
    if (m_nCfgHandle < 0)
        return;
    if (end) {
        CFG_QJ_ShowModelessDlg(m_nCfgHandle, 0, 0, 0, 0);
        CFG_QJ_UnInit(m_nCfgHandle);
        m_nCfgHandle = -1;
    } else {
        // With end 0 the window is put away but its handle is kept. As shown_ is then false,
        // PlaceWindow does not bring it back on a move.
        CFG_QJ_ShowModelessDlg(m_nCfgHandle, 0, 0, 0, 0);
    }
    shown_ = false;
}

void CDlgRemoteConfig::PlaceWindow()
{
    if (m_nCfgHandle < 0 || !shown_)
        return;
    // The call takes screen coordinates of two corners, not a size: a widget at (100, 50) of 800
    // by 600 gives 100, 50, 900, 650.
    const QPoint tl = mapToGlobal(QPoint(0, 0));
    CFG_QJ_ShowModelessDlg(m_nCfgHandle, tl.x(), tl.y(), tl.x() + width(), tl.y() + height());
}

void CDlgRemoteConfig::moveEvent(QMoveEvent*) { PlaceWindow(); }
void CDlgRemoteConfig::resizeEvent(QResizeEvent*) { PlaceWindow(); }

void CDlgRemoteConfig::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), QColor(230, 229, 227));
    const QRect r(0, 20, width() * 2 / 3, height() - 20);
    // Dark text on the light fill, whatever the skin's text colour.
    p.setPen(QColor(0, 0, 0));
    p.drawText(r, Qt::AlignHCenter | Qt::AlignTop, m_strHint);
}
