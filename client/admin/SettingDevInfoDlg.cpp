/*
 * The device management page: it builds its controls in code, shows a group, device or platform
 * server in the form, and turns button clicks into calls that change the lists. Controls are found
 * by numeric id through Field, Combo and Enable. ReadForm gathers the form into a DevForm, the
 * admin object or the platform and cloud helpers act on it, and the string id they return goes to
 * ShowMsg. m_GroupInfo and m_DevInfo hold what was last shown, and modify and delete act on them
 * rather than on edited fields. Logins and cloud lookups answer later through callbacks.
 */
#include "admin/AdminRight.h"
#include "admin/SettingDevInfoDlg.h"

#include <QCheckBox>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMessageBox>
#include <QPainter>
#include <QPointer>
#include <QRadioButton>

#include <algorithm>
#include <cstring>

#include "admin/CloudDevAdd.h"
#include "admin/DevPageStrings.h"
#include "admin/PageText.h"
#include "admin/PlatformServerAdd.h"
#include "admin/DevicePageHost.h"
#include "admin/ModifyIPDlg.h"
#include "app/AppSettings.h"
#include "app/ConfigDocument.h"
#include "app/ConfigSaveState.h"
#include "app/CtrlId.h"
#include "app/DevInfoFile.h"
#include "app/DeviceRegistry.h"
#include "app/Log.h"
#include "app/StrFunc.h"
#include "components/lansearch/CSearchIPCDriver.h"
#include "platform/MessageWindow.h"
#include "platform/StringTable.h"
#include "platform/WorkerThread.h"
#include "ui/FitText.h"
#include "ui/GdiManger.h"
#include "ui/GdipButton.h"
#include "ui/ReportCtrl.h"
#include "ui/ResMsgDlg.h"
#include "ui/TGroupBox.h"
#include "ui/TransparentStatic.h"

using namespace devpage;

namespace {

constexpr UINT kPngSmall = 189, kPngWide = 190;

// The "NAT" access mode is offered when the last login chose the login
// server.
bool UseLoginServer()
{
    // The first entry flagged as last used decides, and later ones are not looked at; without such
    // an entry the result is false.
    for (const LOGIN_INFO& l : g_lstLoginInfo)
        if (l.LastUsingFlg)
            return l.LoginSvrFlg != 0;
    return false;
}

}  // namespace

CSettingDevInfoDlg::CSettingDevInfoDlg(DevicePageHost& host, std::unique_ptr<CSearchIPCDriver> search,
                                       QWidget* parent)
    : QWidget(parent),
      host_(host),
      admin_(host),
      m_pSearchCtrl(std::move(search)),
      cloud_(std::make_unique<CloudDevAdd>(host)),
      platformAdd_(std::make_unique<PlatformServerAdd>(host)),
      timers_([this](UINT_PTR id) { OnTimer(id); })
{
    // Only Ok counts as a yes; Cancel or Esc leaves the action undone.
    m_confirm = [this](const QString& text) {
        return QMessageBox::warning(this, QString::fromStdString(g_strTitle), text,
                                    QMessageBox::Ok | QMessageBox::Cancel) == QMessageBox::Ok;
    };
    m_changeAddresses = RunBatchIpChange;
    InitLanRequests();
    CreateControls();
}

CSettingDevInfoDlg::~CSettingDevInfoDlg()
{
    // A device request under way is never waited for: it holds the search
    // component, not the page, and its answer dies with the window.
    lanWnd_.reset();
    lanRequest_.reset();
    timers_.KillTimer(TIMER_IPC_SEARCH);
    // The search component may be absent, and it is stopped only while a search runs; the found
    // list is cleared after that.
    if (m_bSearching && m_pSearchCtrl)
        m_pSearchCtrl->StopSearch();
    ClearFoundList();
}

// The cast gives null when the id is missing or belongs to another kind of widget. Callers use the
// result without a test, so an id passed here must be one that CreateControls made as a line edit.
QLineEdit* CSettingDevInfoDlg::Field(int id) const { return qobject_cast<QLineEdit*>(FindCtrl(const_cast<CSettingDevInfoDlg*>(this), id)); }
QComboBox* CSettingDevInfoDlg::Combo(int id) const { return qobject_cast<QComboBox*>(FindCtrl(const_cast<CSettingDevInfoDlg*>(this), id)); }

// Creates the controls and gives each its id, then fills the lists, sets the defaults, and
// connects the signals last. Code elsewhere reaches most controls only by id, so an id changed
// here must change in Layout and in the Enable lists too.
void CSettingDevInfoDlg::CreateControls()
{
    box1107_ = new CTGroupBox(LoadStr(kStrDevMgmt), this);
    box1110_ = new CTGroupBox(LoadStr(kStrDevMgmt), this);
    SetCtrlId(box1107_, 1107);
    SetCtrlId(box1110_, 1110);
    auto label = [this](int id, UINT str) {
        auto* l = new CTransparentStatic(this);
        SetCtrlId(l, id);
        l->SetTextW(str ? LoadStr(str) : QString());
        return l;
    };
    // Pairs of control id and caption string; Layout places the same ids.
    const std::pair<int, UINT> labels[] = {
        {1275, kStrGroupConfig}, {1276, kStrConfigInfo}, {1097, kStrGroupName}, {1125, kStrGroupName2},
        {1126, kStrDevName}, {1127, kStrProtocol}, {1285, kStrDevType}, {1128, kStrStream},
        {1130, kStrDevIp}, {1131, kStrVideoPort}, {1132, kStrPtzPort}, {1133, kStrLoginName},
        {1134, kStrPassword}, {1140, kStrNoHash}, {1135, kStrIpAddress}, {1136, kStrMask},
        {1137, kStrGateway}, {1279, kStrDevNumber}, {1129, kStrVisitMod}, {1147, kStrPtzAddr},
        {1396, kStrDevSource}};
    for (const auto& [id, str] : labels)
        label(id, str);
    label(1138, 0)->SetTextW(QStringLiteral("DNS1"));
    label(1139, 0)->SetTextW(QStringLiteral("DNS2"));
    // These two are kept as pointers because their captions change with the access mode and the
    // device type.
    label1130_ = static_cast<CTransparentStatic*>(FindCtrl(this, 1130));
    label1132_ = static_cast<CTransparentStatic*>(FindCtrl(this, 1132));
    for (int id : {1099, 1054, 1049, 1051, 1053, 1055, 1050, 1052, 1141, 1142, 1143, 1144, 1145}) {
        auto* e = new QLineEdit(this);
        SetCtrlId(e, id);
        // The two port fields take 5 characters, enough for 65535; the others take 64.
        e->setMaxLength(id == 1051 || id == 1053 ? 5 : 64);
    }
    Field(1052)->setEchoMode(QLineEdit::Password);
    for (int id : {1114, 1117, 1115, 1116, 1286}) {
        auto* c = new QComboBox(this);
        SetCtrlId(c, id);
    }
    radioLocal_ = new QRadioButton(LoadStr(kStrLocalDev), this);
    radioP2P_ = new QRadioButton(LoadStr(kStrP2PDev), this);
    SetCtrlId(radioLocal_, 1397);
    SetCtrlId(radioP2P_, 1398);
    chkAll_ = new QCheckBox(LoadStr(kStrAll), this);
    chkInvert_ = new QCheckBox(LoadStr(kStrInvert), this);
    SetCtrlId(chkAll_, 1299);
    SetCtrlId(chkInvert_, 1300);
    count1301_ = new QLabel(this);
    SetCtrlId(count1301_, 1301);
    count1301_->setAutoFillBackground(true);
    // Dark text on its light box (the skin's window text is light).
    count1301_->setStyleSheet(QStringLiteral("background: rgb(230,229,227); color: rgb(27,31,37);"));

    // One row for each button; the handler is a member function pointer, so a new button needs a
    // row here and a place in Layout.
    struct Btn {
        int id;
        UINT png;
        UINT caption;
        void (CSettingDevInfoDlg::*handler)();
    };
    const Btn buttons[] = {
        {1082, kPngSmall, kStrAdd, &CSettingDevInfoDlg::OnBnClickedBtnGroupAdd},
        {1081, kPngSmall, kStrRemove, &CSettingDevInfoDlg::OnBnClickedBtnGroupDel},
        {1080, kPngSmall, kStrModify, &CSettingDevInfoDlg::OnBnClickedBtnGroupModify},
        {1121, kPngSmall, kStrAdd, &CSettingDevInfoDlg::OnBnClickedBtnDevAdd},
        {1119, kPngSmall, kStrRemove, &CSettingDevInfoDlg::OnBnClickedBtnDevDel},
        {1120, kPngSmall, kStrModify, &CSettingDevInfoDlg::OnBnClickedBtnDevModify},
        {1122, kPngWide, kStrSearchCamera, &CSettingDevInfoDlg::OnBnClickedBtnIpcSearch},
        {1123, kPngWide, kStrBatchAdd, &CSettingDevInfoDlg::OnBnClickedBtnIpcAdd},
        {1468, kPngWide, kStrBatchIp, &CSettingDevInfoDlg::OnBnClickedBtnBatchModifyIp},
        {1118, kPngWide, kStrModifyCamera, &CSettingDevInfoDlg::OnBnClickedBtnIpcModify},
        {1148, kPngWide, kStrDefaultConfig, &CSettingDevInfoDlg::OnBnClickedBtnFactoryRestore},
        {1146, kPngWide, kStrAutoGain, &CSettingDevInfoDlg::OnBnClickedBtnAutoObtain},
    };
    for (const Btn& b : buttons) {
        auto* btn = new CGdipButton(this);
        SetCtrlId(btn, b.id);
        btn->LoadNormalImage(b.png, "PNG");
        btn->SetButtonText(LoadStr(b.caption));
        connect(btn, &QPushButton::clicked, this, b.handler);
    }
    btnSearch_ = static_cast<CGdipButton*>(FindCtrl(this, 1122));
    m_listIpc = new CReportCtrl(this);
    SetCtrlId(m_listIpc, 1124);

    // OnInitDialog's order.
    FillGroupCombo();
    // The order of the entries is the type code: ReadForm stores the index as f.type, and the code
    // compares it with the kType constants. A new entry can only go at the end without shifting
    // the others.
    QComboBox* type = Combo(1286);
    type->addItem(QStringLiteral("DVS"));
    type->addItem(QStringLiteral("IPC"));
    type->addItem(LoadStr(kStrDecoderType));
    type->addItem(LoadStr(kStrVss));
    type->addItem(QStringLiteral("NVR/DVR"));
    type->addItem(QStringLiteral("NVR-KDR"));
    type->setCurrentIndex(kTypeIpc);
    FillStreamCombo(false);
    Combo(1115)->setCurrentIndex(1);
    Combo(1115)->setEnabled(true);
    Combo(1115)->setCurrentIndex(0);
    FillProtocolCombo(false);
    // Index 1 is TCP in the two-entry list just filled.
    Combo(1117)->setCurrentIndex(1);
    Field(1051)->setText(QStringLiteral("554"));
    Field(1053)->setText(QStringLiteral("8091"));
    // The index is the device's VisitMod: 0 RTSP, 1 KDR, 2 NAT. The third entry may be absent,
    // which DisplayDevInfo has to allow for.
    QComboBox* access = Combo(1116);
    access->addItem(QStringLiteral("RTSP"));
    access->addItem(QStringLiteral("KDR"));
    if (UseLoginServer())
        access->addItem(QStringLiteral("NAT"));
    access->setCurrentIndex(0);
    Enable({1118, 1148, 1146, 1468}, false);
    m_pMsgDlg = new CResMsgDlg(this);
    // Set only now that the controls exist: Layout returns at once while it is 0.
    m_bInit = 1;
    InitIpcList();
    // With login type 1, camera search, device add, group add and group modify are switched off.
    if (g_nLoginType == 1)
        Enable({1122, 1121, 1082, 1080}, false);
    radioLocal_->setChecked(true);

    // activated and clicked fire for the operator's choice, not for setCurrentIndex or setChecked.
    // Code that changes a selection must therefore call the handler itself when it wants the
    // dependent fields to follow, as WriteForm does.
    connect(type, QOverload<int>::of(&QComboBox::activated), this, &CSettingDevInfoDlg::OnCbnSelchangeDevType);
    connect(access, QOverload<int>::of(&QComboBox::activated), this, &CSettingDevInfoDlg::OnCbnSelchangeVisitMod);
    connect(radioLocal_, &QRadioButton::clicked, this, &CSettingDevInfoDlg::OnSourceLocal);
    connect(radioP2P_, &QRadioButton::clicked, this, &CSettingDevInfoDlg::OnSourceP2P);
    connect(chkAll_, &QCheckBox::clicked, this, &CSettingDevInfoDlg::OnBnClickedChkSelectAll);
    connect(chkInvert_, &QCheckBox::clicked, this, &CSettingDevInfoDlg::OnBnClickedChkInvert);
    connect(m_listIpc, &QTableWidget::cellClicked, this, [this] { OnNMClickListIpc(); });
    Layout();
}

void CSettingDevInfoDlg::InitIpcList()
{
    // The column widths come from a quarter of the list's width: 800 gives 200, so 180 for the
    // address and 170 for the mask. The minimum of 160 keeps the narrowest column at 160 / 4 - 30
    // = 10.
    const int w = std::max(m_listIpc->width(), 160);
    // Each column is "heading,width" and semicolons part the columns; the arguments below must
    // stay in the order of the place markers.
    const QString headings = QStringLiteral("%1,%2; %3,%4; %5,%6; DNS1,%7; DNS2,%8;%9,%10;%11,%12;MAC,%13")
                                 .arg(LoadStr(kStrIpAddress)).arg(w / 4 - 20)
                                 .arg(LoadStr(kStrMask)).arg(w / 4 - 30)
                                 .arg(LoadStr(kStrGateway)).arg(w / 4 - 30)
                                 .arg(w / 4 - 20).arg(w / 4 - 20)
                                 .arg(LoadStr(kStrDevType)).arg(w / 4 - 20)
                                 .arg(LoadStr(kStrSerialNo)).arg(w / 4)
                                 .arg(w / 4);
    m_listIpc->SetHeadings(headings);
    m_listIpc->SetCheckboxes(1);
    m_listIpc->SetEditable(TRUE);
    m_listIpc->SetGridLines(TRUE);
    m_listIpc->m_bSortable = TRUE;
}

// Places the controls for the current size in two boxes of equal height. With H = 625, M is 300
// and the second box starts at 315; positions in the lower half are given relative to M.
void CSettingDevInfoDlg::Layout()
{
    // A resize may arrive before the controls exist, when the box and list pointers could not be
    // used yet.
    if (!m_bInit)
        return;
    const int W = width(), H = height(), M = (H - 25) / 2;
    auto place = [this](int id, int x, int y, int w, int h) {
        if (QWidget* c = FindCtrl(this, id))
            c->setGeometry(x, y, w, h);
    };
    // The dialog's pixel layout, widened where a text needs more room (each
    // label as wide as its text: English labels would wrap and lose their
    // second line); the controls after a widened one move right.
    auto fit = [this](int id, int w) { return ui::FitWidth(FindCtrl(this, id), w); };
    box1107_->setGeometry(3, 0, W - 14, M);
    box1110_->setGeometry(3, M + 15, W - 14, M);
    place(1275, 14, 20, fit(1275, 100), 18);
    place(1276, 14, 84, fit(1276, 100), 18);
    // The group field starts at 130 unless its label needs more: a label 120 wide moves it to 30 +
    // 120 = 150.
    const int groupX = std::max(130, 30 + fit(1097, 100));
    place(1097, 30, 40, groupX - 30, 20);
    place(1099, groupX, 38, 150, 23);
    // The three buttons stand side by side; each starts where the one before ends, so a wider
    // caption pushes the rest to the right.
    int x = groupX + 155;
    for (int id : {1082, 1081, 1080}) {
        const int w = fit(id, 57);
        place(id, x, 36, w, 28);
        x += w;
    }
    // Four rows of three label and field pairs: for column c the label id is at 2 * c and the
    // field id at 2 * c + 1.
    const int rows[4][6] = {{1125, 1114, 1126, 1054, 1127, 1117},
                            {1285, 1286, 1128, 1115, 1129, 1116},
                            {1130, 1049, 1131, 1051, 1132, 1053},
                            {1133, 1050, 1134, 1052, 1147, 1055}};
    int labelX[3] = {30, 297, 520}, fieldX[3] = {135, 360, 615}, fieldW[3] = {150, 150, 150};
    // Each column takes the widest label and field of its four rows, and the next one starts at
    // least 12 pixels further on. If the first column's label needs 125, its field runs from 155
    // to 305 and the second column's labels start at 317 instead of 297. Columns must be done from
    // left to right, since each depends on the one before.
    for (int c = 0; c < 3; ++c) {
        if (c > 0)
            labelX[c] = std::max(labelX[c], fieldX[c - 1] + fieldW[c - 1] + 12);
        int labelW = fieldX[c] - labelX[c];
        for (int r = 0; r < 4; ++r) {
            // The 4 extra pixels keep the text apart from its field; 2 of them are taken off again
            // when the label is placed.
            labelW = std::max(labelW, fit(rows[r][2 * c], 0) + 4);
            fieldW[c] = std::max(fieldW[c], fit(rows[r][2 * c + 1], 150));
        }
        fieldX[c] = labelX[c] + labelW;
    }
    for (int r = 0; r < 4; ++r) {
        const int y = 134 + 28 * r;
        for (int c = 0; c < 3; ++c) {
            place(rows[r][2 * c], labelX[c], y + 3, fieldX[c] - labelX[c] - 2, 18);
            place(rows[r][2 * c + 1], fieldX[c], y, fieldW[c], 23);
        }
    }
    place(1396, 30, 109, fieldX[0] - 30, 18);
    place(1397, fieldX[0], 104, fit(1397, 150), 23);
    place(1398, labelX[1], 104, fit(1398, 150), 23);
    place(1140, 130, 265, fit(1140, 150), 18);
    // The device buttons follow the note text and start at 289 or, when the note is wider, 8
    // pixels after its end.
    x = std::max(289, 130 + fit(1140, 150) + 8);
    for (int id : {1121, 1119, 1120}) {
        const int w = fit(id, 57);
        place(id, x, 256, w, 28);
        x += w;
    }
    // Label and field ids of the two address rows; the pair of zeros marks an empty cell, which
    // the loops below skip.
    const int ipRow[2][3][2] = {{{1135, 1141}, {1136, 1142}, {1137, 1144}}, {{1138, 1143}, {1139, 1145}, {0, 0}}};
    int ipLabelX[3] = {74, 296, 519}, ipX[3] = {134, 359, 604};
    // The same rule as for the device columns, but the fields keep their fixed width of 150.
    for (int c = 0; c < 3; ++c) {
        if (c > 0)
            ipLabelX[c] = std::max(ipLabelX[c], ipX[c - 1] + 150 + 12);
        int labelW = ipX[c] - ipLabelX[c];
        for (const auto& row : ipRow)
            if (row[c][0])
                labelW = std::max(labelW, fit(row[c][0], 0) + 4);
        ipX[c] = ipLabelX[c] + labelW;
    }
    for (int r = 0; r < 2; ++r)
        for (int c = 0; c < 3; ++c)
            if (ipRow[r][c][0]) {
                place(ipRow[r][c][0], ipLabelX[c], M + 38 + 28 * r, ipX[c] - ipLabelX[c] - 2, 18);
                place(ipRow[r][c][1], ipX[c], M + 35 + 28 * r, 150, 23);
            }
    // These buttons share the second address row, M + 63, where the third column is empty, so they
    // start to the right of the second column's field.
    x = std::max(524, ipX[1] + 150 + 10);
    for (int id : {1146, 1118, 1148, 1468}) {
        const int w = fit(id, 77);
        place(id, x, M + 63, w, 28);
        x += w + 2;
    }
    const int numberW = fit(1279, 105);
    place(1279, 14, M + 95, numberW, 18);
    place(1301, 19 + numberW, M + 92, 80, 20);
    // From the right edge leftwards: the search buttons, then the check boxes.
    x = W - 20;
    // The first entry ends up furthest right. With W = 900 and no widening, x goes from 880 to 803
    // for 1123 and to 726 for 1122; the check boxes then land at 656 and 576.
    const std::pair<int, int> right[] = {{1123, 77}, {1122, 77}};
    for (const auto& [id, w0] : right) {
        const int w = fit(id, w0);
        x -= w;
        place(id, x, M + 92, w, 28);
    }
    for (const auto& [id, w0] : {std::pair{1299, 65}, std::pair{1300, 75}}) {
        const int w = fit(id, w0);
        x -= w + 5;
        place(id, x, M + 92, w, 20);
    }
    // The minimum of 10 keeps width and height positive on a very small page.
    m_listIpc->setGeometry(14, M + 125, std::max(W - 33, 10), std::max(H - M - 142, 10));
    // The column widths follow the list's width while it is empty.
    if (m_listIpc->GetItemCount() == 0)
        InitIpcList();
}

void CSettingDevInfoDlg::resizeEvent(QResizeEvent* e)
{
    QWidget::resizeEvent(e);
    Layout();
}

void CSettingDevInfoDlg::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    // The plain colour is painted first, so the picture is drawn over it.
    p.fillRect(rect(), QColor(236, 240, 245));
    CGdiManger().DrawImageFile(GetResourceDir() + "Images/Pagebk.jpg", rect(), &p);
}

void CSettingDevInfoDlg::keyPressEvent(QKeyEvent* e)
{
    // Enter and Esc would end a dialog; the page stays.
    if (e->key() == Qt::Key_Escape || e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
        e->accept();
        return;
    }
    QWidget::keyPressEvent(e);
}

// Shows the text for a result id. An id of 0 stands for nothing to report and shows no box, which
// callers rely on when they pass results through.
void CSettingDevInfoDlg::ShowMsg(UINT id)
{
    if (!id)
        return;
    using namespace devpage;
    // A change that the device file holds is reported once the file is
    // written: a failed save is told in place of the success.
    static const UINT saved[] = {kStrGroupAdded, kStrGroupRemoved, kStrGroupModified,
                                 kStrDevAdded,   kStrDevRemoved,   kStrDevModified};
    if (std::find(std::begin(saved), std::end(saved), id) == std::end(saved))
        m_pMsgDlg->ShowMessage(LoadStr(id), 2, 0);
    else
        ShowAfterSave(LoadStr(id));
}

void CSettingDevInfoDlg::ShowAfterSave(const QString& done)
{
    // The answer may come after the page has been deleted. QPointer turns null then, whereas a
    // plain this would be left dangling.
    QPointer<CSettingDevInfoDlg> page(this);
    AfterDevInfoSaved([page, done](bool ok) {
        if (!page)
            return;
        page->m_pMsgDlg->ShowMessage(ok ? done : TakeConfigSaveFailureNotice(ConfigFilePath("DevInfo.xml")), 2, 0);
    });
}

// Returns true when the action must stop. It has shown the reason by then, so a button handler
// just returns.
bool CSettingDevInfoDlg::Refused()
{
    // Changing devices needs the role's configuration right.
    if (admin::HasConfigRight())
        return false;
    ShowMsg(admin::kStrNoConfigRight);
    return true;
}

void CSettingDevInfoDlg::ShowMsgText(const QString& text) { m_pMsgDlg->ShowMessage(text, 2, 0); }

void CSettingDevInfoDlg::Enable(std::initializer_list<int> ids, bool on)
{
    // Ids without a control are skipped.
    for (int id : ids)
        if (QWidget* w = FindCtrl(this, id))
            w->setEnabled(on);
}

// Refilling drops the current choice and selects the first group; callers that need another one
// select it afterwards. With no groups the index is -1.
void CSettingDevInfoDlg::FillGroupCombo()
{
    QComboBox* c = Combo(1114);
    c->clear();
    for (const DEV_GROUP_INFO& g : g_lstDevGroupInfo)
        c->addItem(Wide(g.GroupName));
    c->setCurrentIndex(c->count() ? 0 : -1);
}

// For a DVS the list is "all" followed by five streams, which needs the five string ids from
// kStrStream1 on to be consecutive. Otherwise index 0 is the sub stream and 1 the main stream.
// Callers set the index after filling.
void CSettingDevInfoDlg::FillStreamCombo(bool dvs)
{
    QComboBox* c = Combo(1115);
    c->clear();
    if (dvs) {
        c->addItem(LoadStr(kStrStreamAll));
        for (UINT i = 0; i < 5; ++i)
            c->addItem(LoadStr(kStrStream1 + i));
    } else {
        c->addItem(LoadStr(kStrSubStream));
        c->addItem(LoadStr(kStrMainStream));
    }
}

// The same index means different things in the two lists: TCP is 2 after unicast and multicast,
// but 1 after UDP. The list must therefore be filled for the access mode before an index is set.
void CSettingDevInfoDlg::FillProtocolCombo(bool kdr)
{
    QComboBox* c = Combo(1117);
    c->clear();
    if (kdr) {
        c->addItem(LoadStr(kStrUnicast));
        c->addItem(LoadStr(kStrMulticast));
    } else {
        c->addItem(QStringLiteral("UDP"));
    }
    c->addItem(QStringLiteral("TCP"));
}

void CSettingDevInfoDlg::SetAddressLabel(UINT id)
{
    // The label is set and painted only when its text really changes.
    if (label1130_->text().compare(LoadStr(id), Qt::CaseInsensitive) != 0) {
        label1130_->SetTextW(LoadStr(id));
        label1130_->PaintText();
    }
}

// Takes the form as it stands, without checks: texts become GBK, and the lists give their index,
// or -1 when nothing is selected.
DevForm CSettingDevInfoDlg::ReadForm() const
{
    DevForm f;
    f.group = Gbk(Combo(1114)->currentText());
    f.name = Gbk(Field(1054)->text());
    f.address = Gbk(Field(1049)->text());
    f.videoPort = Gbk(Field(1051)->text());
    f.ptzPort = Gbk(Field(1053)->text());
    f.ptzAddr = Gbk(Field(1055)->text());
    f.login = Gbk(Field(1050)->text());
    f.password = Gbk(Field(1052)->text());
    f.protocol = Combo(1117)->currentIndex();
    f.access = Combo(1116)->currentIndex();
    f.type = Combo(1286)->currentIndex();
    f.stream = Combo(1115)->currentIndex();
    return f;
}

// The order matters: the type handler resets ports, access, protocol and stream, and the access
// handler refills the protocol list. Each value is therefore written after the last handler that
// would overwrite it.
void CSettingDevInfoDlg::WriteForm(const DevForm& f)
{
    Combo(1114)->setCurrentText(Wide(f.group.c_str()));
    Field(1054)->setText(Wide(f.name.c_str()));
    Field(1049)->setText(Wide(f.address.c_str()));
    Field(1051)->setText(Wide(f.videoPort.c_str()));
    Field(1053)->setText(Wide(f.ptzPort.c_str()));
    Field(1055)->setText(Wide(f.ptzAddr.c_str()));
    Field(1050)->setText(Wide(f.login.c_str()));
    Field(1052)->setText(Wide(f.password.c_str()));
    Combo(1286)->setCurrentIndex(f.type);
    OnCbnSelchangeDevType(f.type);
    // The type handler has just put its default ports in, so the form's own are written again.
    Field(1051)->setText(Wide(f.videoPort.c_str()));
    Field(1053)->setText(Wide(f.ptzPort.c_str()));
    // For recorders the type handler has already set and locked the access mode, so the form's
    // value is not applied.
    if (f.type != kTypeNvr && f.type != kTypeKdrNvr) {
        Combo(1116)->setCurrentIndex(f.access);
        OnCbnSelchangeVisitMod(f.access);
    }
    // Set last, because the protocol and stream lists now have the entries these indexes refer to.
    Combo(1117)->setCurrentIndex(f.protocol);
    Combo(1115)->setCurrentIndex(f.stream);
}

// ---- groups

void CSettingDevInfoDlg::OnBnClickedBtnGroupAdd()
{
    if (Refused())
        return;
    // The result is a string id: it tells success from refusal and is also the message to show.
    const UINT r = admin_.AddGroup(Gbk(Field(1099)->text()));
    if (r == kStrGroupAdded)
        FillGroupCombo();
    ShowMsg(r);
}

void CSettingDevInfoDlg::OnBnClickedBtnGroupDel()
{
    if (Refused())
        return;
    // The group shown in the group fields, not whatever name was typed.
    const std::string shown = m_GroupInfo.GroupName;
    // The question is asked only for a group that exists. With an empty or unknown name
    // DeleteGroup is called directly, and its result is shown.
    if (!shown.empty()) {
        bool known = false;
        for (const DEV_GROUP_INFO& g : g_lstDevGroupInfo)
            known = known || shown == g.GroupName;
        if (known && !m_confirm(LoadStr(kStrGroupRemoveAsk)))
            return;
    }
    const UINT r = admin_.DeleteGroup(shown);
    if (r == kStrGroupRemoved) {
        FillGroupCombo();
        Field(1099)->clear();
        // Forgets the removed group, so another click does not aim at it again.
        m_GroupInfo = DEV_GROUP_INFO{};
    }
    ShowMsg(r);
}

void CSettingDevInfoDlg::OnBnClickedBtnGroupModify()
{
    if (Refused())
        return;
    std::string renamed;
    const UINT r = admin_.ModifyGroup(m_GroupInfo.GroupName, Gbk(Field(1099)->text()), renamed);
    if (r == kStrGroupModified) {
        FillGroupCombo();
        // The remembered group takes its new name; otherwise the next modify or delete would look
        // for the old one.
        CopyField(m_GroupInfo.GroupName, renamed.c_str());
    }
    ShowMsg(r);
}

// Shows a group and remembers it as the target of modify and delete; null empties both the field
// and the memory.
void CSettingDevInfoDlg::DisplayGroupInfo(const DEV_GROUP_INFO* group)
{
    Enable({1049, 1051, 1050, 1052, 1286, 1114}, true);
    m_GroupInfo = group ? *group : DEV_GROUP_INFO{};
    Field(1099)->setText(Wide(m_GroupInfo.GroupName));
    const int at = Combo(1114)->findText(Wide(m_GroupInfo.GroupName));
    // A name missing from the list gives -1 and leaves the present choice alone.
    if (at >= 0)
        Combo(1114)->setCurrentIndex(at);
    // A group of nType 1 cannot be removed from here: its remove button is off while it is shown.
    Enable({1081}, !(group && group->nType == 1));
    Enable({1080}, true);
    // This comes after the general enabling at the top, so the locks of login type 1 win.
    if (g_nLoginType == 1)
        Enable({1051, 1053, 1049, 1114, 1117, 1286}, false);
}

// ---- showing a device

void CSettingDevInfoDlg::DisplayDevInfo(const DEV_INFO* dev)
{
    WriteLog(6, "CSettingDevInfoDlg::DisplayDevInfo(): Begin...");
    Enable({1049, 1051, 1050, 1052, 1116, 1055, 1286, 1114}, true);
    // The copy is what delete and modify work on. Null leaves an empty record, which makes both
    // refuse until a device is shown.
    m_DevInfo = dev ? *dev : DEV_INFO{};
    // The password field never shows a stored secret: left empty, it keeps
    // the stored password.
    Field(1052)->clear();
    if (!dev) {
        // Without a device the form is prepared for a new camera: RTSP access, TCP, type IPC and
        // ports 554 and 8091.
        for (int id : {1049, 1054, 1050})
            Field(id)->clear();
        Combo(1116)->setCurrentIndex(0);
        FillProtocolCombo(false);
        Combo(1117)->setCurrentIndex(1);
        Combo(1286)->setCurrentIndex(kTypeIpc);
        Field(1051)->setText(QStringLiteral("554"));
        Field(1053)->setText(QStringLiteral("8091"));
        Enable({1115, 1051, 1053}, true);
        return;
    }
    if (dev->nPltDev != 0) {
        // OnSourceP2P puts "admin" into the login field, so the device's own login name must be
        // written after it.
        OnSourceP2P();
        radioP2P_->setChecked(true);
        Field(1049)->setText(Wide(dev->DevDomainName));
        Field(1050)->setText(Wide(dev->LoginName));
        Combo(1114)->setCurrentText(Wide(dev->GroupName));
        return;
    }
    // This enables the fields and resets the address label, so it has to run before the locks and
    // labels that depend on the type.
    OnSourceLocal();
    radioLocal_->setChecked(true);
    // A device with VisitMod 2 shows no selection when the list has only RTSP and KDR, since index
    // 2 would lie past its end.
    Combo(1116)->setCurrentIndex(dev->VisitMod < Combo(1116)->count() ? dev->VisitMod : -1);
    // In this mode the address field holds the serial number instead of an IP address, and the
    // label says so.
    if (dev->VisitMod == 2) {
        SetAddressLabel(kStrDevSerial);
        Field(1049)->setText(Wide(dev->DevSN));
    } else {
        SetAddressLabel(kStrDevIp);
        Field(1049)->setText(Wide(dev->IPAddr));
    }
    // The list is filled for the device's access mode first; RtpOverRtsp is an index into it.
    FillProtocolCombo(dev->VisitMod == 1);
    Combo(1117)->setCurrentIndex(dev->RtpOverRtsp);
    int at = Combo(1114)->findText(Wide(dev->GroupName));
    if (at < 0) {
        // A group made since the list was filled (the LAN search's "Decoder").
        FillGroupCombo();
        at = Combo(1114)->findText(Wide(dev->GroupName));
    }
    if (at >= 0)
        Combo(1114)->setCurrentIndex(at);
    Field(1054)->setText(Wide(dev->DevName));
    // A stored port of 0 is shown as the default 554.
    Field(1051)->setText(dev->VideoPort ? QString::number(dev->VideoPort) : QStringLiteral("554"));
    if (dev->PtzPort == 0)
        Field(1053)->setText(QStringLiteral("8091"));
    else
        Field(1053)->setText(QString::number(dev->DevType == DEV_TYPE_NVR ? dev->CfgPort : dev->PtzPort));
    Field(1055)->setText(QString::number(dev->PtzAddr));
    Field(1050)->setText(Wide(dev->LoginName));
    Combo(1286)->setCurrentIndex(TypeEntryOf(*dev));
    // A recorder's access mode is locked, and the second port field carries the caption of the
    // configuration port.
    if (dev->DevType == DEV_TYPE_NVR) {
        Enable({1116}, false);
        label1132_->SetTextW(LoadStr(kStrCfgPort));
    } else {
        Enable({1116}, true);
        label1132_->SetTextW(LoadStr(kStrPtzPort));
    }
    label1132_->PaintText();
    // A DVS gets the long stream list, fixed on its first entry, "all".
    if (dev->DevType == DEV_TYPE_DVS) {
        FillStreamCombo(true);
        Combo(1115)->setCurrentIndex(0);
        Enable({1115}, false);
        Enable({1051, 1053}, true);
    } else {
        FillStreamCombo(false);
        // "cif" selects the sub stream at index 0; other values select the main stream at index 1.
        Combo(1115)->setCurrentIndex(std::strcmp(dev->DefRes, "cif") == 0 ? 0 : 1);
        Enable({1115}, true);
        // Decoders have no video port or stream to choose, so the port is emptied and both fields
        // are locked.
        if (dev->DevType == DEV_TYPE_DECODER || dev->DevType == DEV_TYPE_MULTI_DECODER) {
            Field(1051)->clear();
            Enable({1051, 1115}, false);
        } else {
            Enable({1115, 1051, 1053}, true);
        }
    }
    WriteLog(6, "CSettingDevInfoDlg::DisplayDevInfo(): End.");
}

void CSettingDevInfoDlg::ClearDevInfo()
{
    Enable({1049, 1051, 1050, 1052, 1286}, true);
    Enable({1114}, false);
    for (int id : {1054, 1049, 1051, 1050, 1052})
        Field(id)->clear();
}

void CSettingDevInfoDlg::DisplayVssInfo(const char* name)
{
    // Setting the index does not run the type handler, so the fields a platform server does not
    // use are switched off here directly.
    Combo(1286)->setCurrentIndex(kTypePlatform);
    Enable({1116, 1053, 1055, 1115, 1114}, false);
    for (const VSS_INFO& s : g_lstVssInfo) {
        // Entries are matched by name; when none matches, the text fields keep what they had.
        if (std::strcmp(s.DevName, name) != 0)
            continue;
        Field(1054)->setText(Wide(s.DevName));
        Field(1049)->setText(Wide(s.IPAddr));
        Field(1051)->setText(QString::number(s.nPort));
        Field(1050)->setText(Wide(s.LoginName));
        // The stored digest stays out of the form.
        Field(1052)->clear();
        // Address, port, login, password and type are locked. The name field is not in the list,
        // as the name is the part of a server that modify can change.
        Enable({1049, 1051, 1050, 1052, 1286}, false);
        return;
    }
}

void CSettingDevInfoDlg::OnSourceLocal()
{
    m_bLocalDev = 1;
    // Enables the fields that OnSourceP2P switches off. Locks that depend on the device type have
    // to be applied after this call.
    Enable({1051, 1053, 1114, 1117, 1286, 1116, 1055, 1054, 1115}, true);
    SetAddressLabel(kStrDevIp);
}

void CSettingDevInfoDlg::OnSourceP2P()
{
    m_bLocalDev = 0;
    // A P2P add takes only group, domain, login and password, so the other fields are switched off
    // and the group stays open.
    Enable({1051, 1053, 1117, 1286, 1116, 1055, 1054, 1115}, false);
    SetAddressLabel(kStrDomain);
    Field(1050)->setText(QStringLiteral("admin"));
    // No built-in device password: the operator types the device's own.
    Field(1052)->clear();
}

// Gives the fields the defaults of the chosen type and overwrites what was in them. Callers with
// values of their own write them after this call.
void CSettingDevInfoDlg::OnCbnSelchangeDevType(int n)
{
    Combo(1115)->clear();
    label1132_->SetTextW(LoadStr(n == kTypeNvr || n == kTypeKdrNvr ? kStrCfgPort : kStrPtzPort));
    label1132_->PaintText();
    // The stream list stays empty for a platform server, and the return skips the device defaults
    // below.
    if (n == kTypePlatform) {
        Enable({1116, 1053, 1055, 1115, 1114}, false);
        Enable({1051}, true);
        Field(1051)->setText(QStringLiteral("8899"));
        return;
    }
    // First undoes the locks an earlier type may have left; the cases below then lock what their
    // own type does not use.
    Enable({1117, 1055, 1116, 1053, 1115, 1114}, true);
    Field(1051)->setText(QStringLiteral("554"));
    switch (n) {
    case kTypeIpc:
        FillStreamCombo(false);
        Combo(1115)->setCurrentIndex(1);
        Enable({1051, 1053, 1115}, true);
        Field(1053)->setText(QStringLiteral("8091"));
        break;
    case kTypeDvs:
        FillStreamCombo(true);
        Combo(1115)->setCurrentIndex(0);
        Enable({1115}, false);
        Enable({1051, 1053}, true);
        Field(1053)->setText(QStringLiteral("8091"));
        break;
    case kTypeDecoder:
        FillStreamCombo(false);
        Combo(1115)->setCurrentIndex(1);
        // The default port written above is taken out again, as a decoder uses no video port.
        Field(1051)->clear();
        Enable({1051, 1115}, false);
        Field(1053)->setText(QStringLiteral("8091"));
        break;
    case kTypeNvr:
    case kTypeKdrNvr:
        FillStreamCombo(false);
        Combo(1115)->setCurrentIndex(1);
        // Recorders are fixed to KDR access. Setting the index does not call
        // OnCbnSelchangeVisitMod, so the KDR protocol list is filled here, and its index 2, TCP,
        // is locked as well.
        Combo(1116)->setCurrentIndex(1);
        Enable({1116}, false);
        FillProtocolCombo(true);
        Combo(1117)->setCurrentIndex(2);
        Enable({1117}, false);
        // The video port default is 555 for a local recorder and 556 for a P2P one; the
        // configuration port is 556 in both cases.
        Field(1051)->setText(m_bLocalDev ? QStringLiteral("555") : QStringLiteral("556"));
        Field(1053)->setText(QStringLiteral("556"));
        Enable({1051, 1053, 1115}, true);
        break;
    default:
        break;
    }
}

void CSettingDevInfoDlg::OnCbnSelchangeVisitMod(int n)
{
    // Only KDR, index 1, offers unicast and multicast. Refilling drops the old choice, so the
    // first entry is selected.
    FillProtocolCombo(n == 1);
    Combo(1117)->setCurrentIndex(0);
}

// ---- device buttons

void CSettingDevInfoDlg::ShowFormRefusal(UINT refusal, const DevForm& f)
{
    // This text has two place markers, the new name and the name of the device that already uses
    // the files, so it cannot go through ShowMsg.
    if (refusal == kStrNameSharesFiles) {
        ShowMsgText(LoadStr(kStrNameSharesFiles).arg(Wide(f.name.c_str()), Wide(admin_.FilesOwner().c_str())));
        return;
    }
    const bool incomplete = refusal == kStrIncomplete || refusal == kStrIncompleteConfig;
    // For an incomplete form the message names the missing field. A label of 0 means there is none
    // to name, and the plain text is shown.
    const UINT label = incomplete ? MissingFieldLabel(f, refusal == kStrIncomplete) : 0;
    if (label == 0) {
        ShowMsg(refusal);
        return;
    }
    // The address and PTZ port fields are named as their labels read now
    // (they follow the access mode and the device type).
    QString text = LoadStr(label);
    if (label == kStrDevIp || label == kStrDevSerial)
        text = label1130_->text();
    else if (label == kStrPtzPort || label == kStrCfgPort)
        text = label1132_->text();
    ShowMsgText(LoadStr(kStrMissingField).arg(LoadStr(refusal), text));
}

// Reports any result of an add or modify, successes too: other than failed registrations, they
// pass through ShowFormRefusal to ShowMsg, which waits for the save when the text needs it.
void CSettingDevInfoDlg::ReportRegistration(UINT result, const DevForm& f)
{
    if (result != kStrRegisterFailed) {
        ShowFormRefusal(result, f);
        return;
    }
    // The failed devices are joined into one message, such as "Gate, Yard", shown once the device
    // file has been written.
    QStringList names;
    for (const std::string& n : admin_.RegisterFailures())
        names << Wide(n.c_str());
    ShowAfterSave(LoadStr(kStrRegisterFailed).arg(names.join(QStringLiteral(", "))));
}

void CSettingDevInfoDlg::OnBnClickedBtnDevAdd()
{
    if (Refused())
        return;
    // The source is decided first: a P2P device ignores the type list, which is switched off for
    // it.
    if (!m_bLocalDev) {
        AddP2PDevice();
        return;
    }
    const DevForm f = ReadForm();
    if (f.type == kTypePlatform) {
        // Missing fields and duplicates are refused here, before a login starts; other device
        // types leave such refusals to AddDevice.
        if (UINT refusal = CheckAddFields(f)) {
            ShowFormRefusal(refusal, f);
            return;
        }
        if (AddWouldDuplicate(f)) {
            ShowMsg(kStrDevExists);
            return;
        }
        // The login waits for the network: it runs on a worker, and its
        // answer comes back here; one add at a time.
        if (platformAdd_->Busy())
            return;
        PlatformLoginRequest req;
        // This check saves a needless login. FinishPlatformServer checks the list again, as it may
        // have changed while the login was waiting.
        if (const UINT r = CheckPlatformServer(f, req)) {
            ShowMsg(r);
            return;
        }
        // Capturing this is sound because platformAdd_ belongs to the page: its message window
        // goes with it, and an answer not yet delivered is dropped.
        platformAdd_->Start(req, [this](const PlatformLoginRequest& done, long h) {
            const UINT r = FinishPlatformServer(done, h, host_);
            // The failure text has a place marker for the address. A successful add returns 0, for
            // which ShowMsg shows nothing.
            if (r == kStrPlatformLoginFailed)
                ShowMsgText(LoadStr(kStrPlatformLoginFailed).arg(Wide(done.form.address.c_str())));
            else
                ShowMsg(r);
        });
        return;
    }
    ReportRegistration(admin_.AddDevice(f), f);
}

void CSettingDevInfoDlg::OnBnClickedBtnDevDel()
{
    if (Refused())
        return;
    if (!m_bLocalDev) {
        // A P2P device is removed by the domain in the address field, not by the remembered
        // record.
        const std::string domain = Gbk(Field(1049)->text());
        if (domain.empty()) {
            ShowMsg(kStrIncompleteConfig);
            return;
        }
        if (!m_confirm(LoadStr(kStrAskRemoveDev).arg(Wide(domain.c_str()))))
            return;
        ShowMsg(admin_.RemoveP2PDevice(domain, true));
        return;
    }
    const int type = Combo(1286)->currentIndex();
    if (type == kTypePlatform) {
        // A platform server is identified by the name, address and port in the form; if no entry
        // matches, the answer is 0 and no message appears.
        const DevForm f = ReadForm();
        if (!m_confirm(LoadStr(kStrAskRemoveDev).arg(Wide(f.name.c_str()))))
            return;
        ShowMsg(DeletePlatformServer(f, host_));
        return;
    }
    // An empty id means no device is being shown; texts typed into the form do not count.
    if (m_DevInfo.DevId[0] == '\0') {
        ShowMsg(kStrDevToRemoveMissing);
        return;
    }
    // Confirmation names what goes: a recorder by its own record's name (it
    // goes with its channels), a video server by its id, which its channels'
    // names begin with.
    std::string named = m_DevInfo.DevType == DEV_TYPE_DVS ? m_DevInfo.DevId : m_DevInfo.DevName;
    if (m_DevInfo.DevType == DEV_TYPE_NVR)
        if (const DEV_INFO* recorder = DeviceRegistry::Shared().FindChannel(m_DevInfo.DevId, 0))
            named = recorder->DevName;
    if (!m_confirm(LoadStr(kStrAskRemoveDev).arg(Wide(named.c_str()))))
        return;
    const UINT r = admin_.DeleteDevice(m_DevInfo, type);
    // Forgets the deleted device, so a second click is answered with the message that none is
    // selected.
    if (r == kStrDevRemoved)
        m_DevInfo = DEV_INFO{};
    ShowMsg(r);
}

void CSettingDevInfoDlg::OnBnClickedBtnDevModify()
{
    if (Refused())
        return;
    if (!m_bLocalDev) {
        const DevForm f = ReadForm();
        // The cursor goes to the first empty field among domain, login and password.
        for (int id : {1049, 1050, 1052})
            if (Field(id)->text().isEmpty()) {
                Field(id)->setFocus();
                return;
            }
        // Goes on only if a P2P device with this domain is registered; otherwise the click has no
        // effect.
        if (!DeviceRegistry::Shared().Any(
                [&](const DEV_INFO& d) { return d.nPltDev != 0 && f.address == d.DevDomainName; }))
            return;
        admin_.RemoveP2PDevice(f.address, false);
        AddP2PDevice();
        return;
    }
    const int type = Combo(1286)->currentIndex();
    // An ordinary device must be shown before it can be modified. Platform servers are exempt,
    // since they are looked up by address and port below.
    if (m_DevInfo.DevName[0] == '\0' && type != kTypePlatform) {
        ShowMsg(kStrSelectDev);
        return;
    }
    const DevForm f = ReadForm();
    if (type == kTypePlatform) {
        // A platform server can only be renamed.
        const int port = FormNumber(f.videoPort);
        // First pass: is the name in use? If it belongs to this same server nothing has changed
        // and no message appears; if it belongs to another one the rename is refused.
        for (VSS_INFO& s : g_lstVssInfo)
            if (f.name == s.DevName) {
                if (!(f.address == s.IPAddr && s.nPort == port))
                    ShowMsg(kStrDevExists);
                return;
            }
        // Second pass: finds the server by address and port and renames it. It must follow the
        // first pass, which keeps the names unique; an edited address or port finds nothing.
        for (VSS_INFO& s : g_lstVssInfo)
            if (f.address == s.IPAddr && s.nPort == port) {
                CopyField(s.DevName, f.name.c_str());
                SaveVssInfo();
                host_.RebuildAllDevTrees();
                ShowMsg(kStrDevModified);
                return;
            }
        return;
    }
    // Changing the type asks first; TypeEntryOf gives the list index that belongs to the stored
    // device.
    if (type != TypeEntryOf(m_DevInfo) && !m_confirm(LoadStr(kStrModifyType)))
        return;
    const UINT r = admin_.ModifyDevice(m_DevInfo, f, m_lstReopen);
    ReportRegistration(r, f);
    // The list is a member because it has to outlast this call until the timer fires; with nothing
    // to reopen no timer is started.
    if (!m_lstReopen.empty())
        timers_.SetTimer(TIMER_REOPEN_PANES, kReopenDelayMs);
}

// ---- P2P source

void CSettingDevInfoDlg::AddP2PDevice()
{
    DevForm f = ReadForm();
    // Without a group there is nowhere to put the device, so the click ends here.
    if (f.group.empty())
        return;
    for (int id : {1049, 1050, 1052})
        if (Field(id)->text().isEmpty()) {
            Field(id)->setFocus();
            return;
        }
    std::string devId, host, stored;
    // Splits the typed domain into the id and host for the lookup and the identity to store; a
    // text that cannot be split puts the cursor back in the field.
    if (!SplitCloudIdentity(f.address, g_strCloudDomainSuffix, devId, host, stored)) {
        Field(1049)->setFocus();
        return;
    }
    // The lookup runs on a worker; the answer comes back here.
    if (!cloud_->Start(host, devId, [this, f, stored](int result, const CloudReply& reply) {
            // The form and the identity are captured by value: the locals are gone by then, and
            // the operator may have edited the fields meanwhile.
            OnCloudAddDone(result, reply, f, stored);
        }))
        return;
    // Reached only when the lookup has started. Add and modify stay off until OnCloudAddDone
    // switches them on again.
    Enable({1121, 1120}, false);
}

void CSettingDevInfoDlg::OnCloudAddDone(int result, const CloudReply& reply, const DevForm& f, std::string identity)
{
    // The buttons come back before any return below, so a failed lookup cannot leave them off; add
    // stays off for login type 1.
    Enable({1121}, g_nLoginType != 1);
    Enable({1120}, true);
    if (result != 0) {
        ShowMsg(kStrCloudAddFailed);
        return;
    }
    // Built from the values captured at the click, not from the fields as they read now.
    const CloudAddForm form{f.group, f.login, f.password, identity};
    const CloudAddResult r = AddCloudReply(reply, form, admin_, host_);
    // Refused and added can hold for the same reply, in which case both messages are shown.
    if (r.refused)
        ShowMsg(kStrCloudAddFailed);
    if (r.added > 0) {
        // The save is requested before the message, because ShowMsg holds kStrDevAdded back until
        // the result of the save is known.
        SaveDevInfo();
        host_.CreateDefaultScheme();
        host_.RebuildAllDevTrees();
        ShowMsg(kStrDevAdded);
    } else if (!r.refused && !r.listed.empty()) {
        // The cloud found it, and it is listed already under this name:
        // nothing changes, and the operator is told why.
        QString names;
        for (const std::string& n : r.listed)
            names += (names.isEmpty() ? QString() : QStringLiteral(", ")) + GbkToWide(n);
        ShowMsgText(LoadStr(kStrDevExists) + QStringLiteral(" (") + names + QStringLiteral(")"));
    } else if (!r.refused && !r.sharesFiles.empty()) {
        // Only the first clash is named, even if the reply brought several.
        const auto& [name, owner] = r.sharesFiles.front();
        ShowMsgText(LoadStr(kStrNameSharesFiles).arg(Wide(name.c_str()), Wide(owner.c_str())));
    }
    // Runs after every lookup that succeeded, whether or not a device was added; a failed lookup
    // has returned above.
    host_.ReportCloudUsage();
}
