#include "admin/ConfigToolDlg.h"

#include <QPainter>

#include "admin/AdminRight.h"
#include "admin/CfgPageHost.h"
#include "app/AppSettings.h"
#include "app/CtrlId.h"
#include "app/StrFunc.h"
#include "platform/StringTable.h"
#include "ui/GdiManger.h"
#include "ui/GdipButton.h"

namespace {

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
    Button(1014)->hide();
    connect(Button(1065), &QPushButton::clicked, this, [this] { OnBnClickedBtnDevice(); });
    connect(Button(1068), &QPushButton::clicked, this, [this] { OnBnClickedBtnUser(); });
    connect(Button(1013), &QPushButton::clicked, this, [this] { OnBnClickedBtnRecord(); });
    connect(Button(1069), &QPushButton::clicked, this, [this] { OnBnClickedBtnRemoteConfig(); });
    connect(Button(1070), &QPushButton::clicked, this, [this] { OnBnClickedBtnRemoteMaint(); });
    m_bInit = 1;
    // A cloud login reaches only the record settings.
    if (g_nLoginType != 0)
        for (int id : {1068, 1069, 1070, 1065})
            Button(id)->setEnabled(false);
}

CGdipButton* CConfigToolDlg::Button(int id) const
{
    return static_cast<CGdipButton*>(FindCtrl(const_cast<CConfigToolDlg*>(this), id));
}

void CConfigToolDlg::Mark(int id)
{
    marked_ = id;
    for (const auto& [b, caption] : kButtons)
        Button(b)->SetCaptionColor(b == id ? kHighlight : 0);
    update();
}

void CConfigToolDlg::OnBnClickedBtnDevice()
{
    if (!admin::HasConfigRight()) {
        refuse(admin::kStrNoConfigRight);
        return;
    }
    host_.ShowDevManagePage();
    Mark(1065);
}

void CConfigToolDlg::OnBnClickedBtnUser()
{
    // The role's configuration right decides, not the user's name.
    if (!admin::HasConfigRight()) {
        refuse(admin::kStrNoUserRight);
        return;
    }
    host_.ShowUserManagePage();
    Mark(1068);
}

void CConfigToolDlg::OnBnClickedBtnRecord()
{
    if (!admin::HasRecordRight()) {
        refuse(admin::kStrNoRecordRight);
        return;
    }
    host_.ShowRecordManagePage();
    Mark(1013);
}

void CConfigToolDlg::OnBnClickedBtnRemoteConfig()
{
    if (!admin::HasConfigRight()) {
        refuse(admin::kStrNoConfigRight);
        return;
    }
    host_.ShowRemoteConfigPage();
    Mark(1069);
}

void CConfigToolDlg::OnBnClickedBtnRemoteMaint()
{
    if (!admin::HasConfigRight()) {
        refuse(admin::kStrNoConfigRight);
        return;
    }
    host_.ShowRemoteMaintPage();
    Mark(1070);
}

void CConfigToolDlg::resizeEvent(QResizeEvent*)
{
    if (!m_bInit)
        return;
    const int A = g_nLanguage == 3 ? 160 : 80;
    int x = 0;
    for (const auto& [id, caption] : kButtons) {
        Button(id)->setGeometry(x, 5, A, 28);
        x += A;
    }
}

void CConfigToolDlg::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    CGdiManger bg;
    bg.DrawImageFile(GetAppDir() + "Images/Pagebk.png", rect(), &p);
}
