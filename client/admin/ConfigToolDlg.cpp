/*
 * Builds a row of caption buttons from one table and turns each connected click into a request to
 * the main window. The click handlers pass their button id, required right, refusal text and host
 * method to Open, which checks the role before calling the host. The highlight follows a
 * successful request, or can be set from outside through Mark. Layout and highlighting walk the
 * same table, so its order is the order on screen.
 */
#include "admin/ConfigToolDlg.h"

#include <QPainter>

#include "admin/AdminRight.h"
#include "admin/CfgPageHost.h"
#include "app/AppSettings.h"
#include "app/CtrlId.h"
#include "app/StrFunc.h"
#include "platform/StringTable.h"
#include "ui/FitText.h"
#include "ui/GdiManger.h"
#include "ui/GdipButton.h"

namespace {

// A COLORREF holds its bytes as 0x00BBGGRR, so this is red F7, green 71, blue 21: an orange.
constexpr COLORREF kHighlight = 0x2171F7;
// In the tool bar's order.
constexpr std::pair<int, UINT> kButtons[] = {{1065, 550}, {1068, 551}, {1013, 552},
                                             {1069, 553}, {1070, 554}, {1014, 555}};

}  // namespace

CConfigToolDlg::CConfigToolDlg(CfgPageHost& host, QWidget* parent) : QWidget(parent), host_(host)
{
    for (const auto& [id, caption] : kButtons) {
        auto* b = new CGdipButton(this);
        SetCtrlId(b, id);
        b->LoadNormalImage(g_nLanguage == 3 ? 329 : 190, "PNG");
        b->SetButtonText(LoadStr(caption));
    }
    // It stays in the table and is still placed and coloured; being last, it leaves no gap in the
    // row.
    Button(1014)->hide();
    connect(Button(1065), &QPushButton::clicked, this, [this] { OnBnClickedBtnDevice(); });
    connect(Button(1068), &QPushButton::clicked, this, [this] { OnBnClickedBtnUser(); });
    connect(Button(1013), &QPushButton::clicked, this, [this] { OnBnClickedBtnRecord(); });
    connect(Button(1069), &QPushButton::clicked, this, [this] { OnBnClickedBtnRemoteConfig(); });
    connect(Button(1070), &QPushButton::clicked, this, [this] { OnBnClickedBtnRemoteMaint(); });
    // Set only once every button exists, because resizeEvent looks them all up and uses them
    // unchecked.
    m_bInit = 1;
    // A cloud login reaches only the record settings; the others show it.
    if (g_nLoginType != 0)
        for (int id : {1068, 1069, 1070, 1065}) {
            // The login type is read at construction only, so it must be known before the bar is
            // built.
            Button(id)->setEnabled(false);
            Button(id)->SetButtonType(2);
        }
}

CGdipButton* CConfigToolDlg::Button(int id) const
{
    // The cast is unchecked and callers use the result directly, so id must be one from kButtons.
    return static_cast<CGdipButton*>(FindCtrl(const_cast<CConfigToolDlg*>(this), id));
}

void CConfigToolDlg::Mark(int id)
{
    // An id outside the table clears the highlight from every button.
    marked_ = id;
    for (const auto& [b, caption] : kButtons)
        Button(b)->SetCaptionColor(b == id ? kHighlight : 0);
    update();
}

void CConfigToolDlg::Open(int button, bool recordRight, UINT refusal, void (CfgPageHost::*show)())
{
    // The role's rights decide, never the user's name.
    if (!(recordRight ? admin::HasRecordRight() : admin::HasConfigRight())) {
        // Returning here leaves the earlier highlight on the page still in front.
        refuse(refusal);
        return;
    }
    (host_.*show)();
    Mark(button);
}

void CConfigToolDlg::OnBnClickedBtnDevice()
{
    Open(1065, false, admin::kStrNoConfigRight, &CfgPageHost::ShowDevManagePage);
}
void CConfigToolDlg::OnBnClickedBtnUser() { Open(1068, false, admin::kStrNoUserRight, &CfgPageHost::ShowUserManagePage); }
void CConfigToolDlg::OnBnClickedBtnRecord()
{
    Open(1013, true, admin::kStrNoRecordRight, &CfgPageHost::ShowRecordManagePage);
}
void CConfigToolDlg::OnBnClickedBtnRemoteConfig()
{
    Open(1069, false, admin::kStrNoConfigRight, &CfgPageHost::ShowRemoteConfigPage);
}
void CConfigToolDlg::OnBnClickedBtnRemoteMaint()
{
    Open(1070, false, admin::kStrNoConfigRight, &CfgPageHost::ShowRemoteMaintPage);
}

void CConfigToolDlg::resizeEvent(QResizeEvent*)
{
    if (!m_bInit)
        return;
    const int A = g_nLanguage == 3 ? 160 : 80;
    int x = 0;
    for (const auto& [id, caption] : kButtons) {
        // A caption longer than the layout's width (another language) gets
        // the room it needs.
        const int w = ui::FitWidth(Button(id), A);
        // With six captions that fit 80, x runs 0, 80, 160 up to 400.
        Button(id)->setGeometry(x, 5, w, 28);
        x += w;
    }
}

void CConfigToolDlg::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    CGdiManger bg;
    bg.DrawImageFile(GetResourceDir() + "Images/Pagebk.png", rect(), &p);
}
