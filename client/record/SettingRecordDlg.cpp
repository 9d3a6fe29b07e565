/*
 * Runs the page on which recording schemes are shown, added, modified and deleted. ShowScheme
 * loads a stored scheme into the controls, ReadForm gathers them into a plain form, the rec rules
 * turn that form into a checked scheme or a message, and the button handlers apply the result to
 * g_lstRecSchemeInfo, rebuild the scheme tree and save. That list is changed under g_csConfig.
 * m_pCurScheme is the scheme the form stands for, and Modify and Delete find their target by its
 * name. Controls carry numeric ids, which resizeEvent uses to place them, so the ids there must
 * match those given in BuildControls.
 */
#include "record/SettingRecordDlg.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QRegularExpressionValidator>
#include <QTimeEdit>
#include <QTreeWidget>
#include <QVariant>

#include <algorithm>
#include <cstring>
#include <map>

#include "app/ConfigDocument.h"
#include "app/ConfigSaveState.h"
#include "app/AppSettings.h"
#include "app/CtrlId.h"
#include "app/DeviceLabel.h"
#include "app/DeviceRegistry.h"
#include "app/Log.h"
#include "app/RecInfoFile.h"
#include "app/StrFunc.h"
#include "components/blocks/FixedText.h"
#include "devtree/DevTree.h"
#include "live/RtspEvents.h"
#include "platform/StringTable.h"
#include "platform/WinMessages.h"
#include "record/RecFolderTree.h"
#include "record/RecSchemeFields.h"
#include "record/RecordHost.h"
#include "record/StorageSpace.h"
#include "ui/FitText.h"
#include "ui/GdiManger.h"
#include "ui/GdipButton.h"
#include "ui/ResMsgDlg.h"
#include "ui/TGroupBox.h"

namespace {

// Indexed by time row. The check box and day list ids follow no regular step, so BuildControls and
// resizeEvent share these tables, while the time fields are computed: row 2 has 1146 and 1205
// here, and 1154 and 1155 for its times.
constexpr int kRowCheckIds[7] = {1006, 1011, 1146, 1147, 1148, 1093, 1149};
constexpr int kDayListIds[7] = {1117, 1204, 1205, 1206, 1207, 1208, 1209};
// The position in this table and in the next one is the combo box index, so the order must match
// the items added in BuildControls. Index 2 means 30 minutes here and 8 seconds in the next table.
constexpr int kFileMinutes[6] = {10, 20, 30, 40, 50, 60};
constexpr int kPreRecSeconds[4] = {3, 5, 8, 10};

// Scheme records hold GBK text and the controls hold QString. Wide and Narrow convert between the
// two.
QString Wide(const char* gbk)
{
    QString w;
    AnsiToWide(gbk, w);
    return w;
}

std::string Narrow(const QString& w)
{
    std::string a;
    WideToAnsi(w, a);
    return a;
}

// The order of the tests decides the icon: a device that is not online shows as offline whatever
// its other flags say, and the combined state must be tested before either single one.
int StateImage(const DEV_INFO& d)
{
    if (d.Online != 1)
        return kImgOffline;
    if (d.Watching == 1 && d.Recording == 1)
        return kImgWatchedRecording;
    if (d.Watching == 1)
        return kImgWatched;
    if (d.Recording == 1)
        return kImgRecording;
    return kImgOnline;
}

bool IsDefaultName(const char* name) { return std::strcmp(name, rec::kDefaultSchemeName) == 0; }

// The devices of the list behind a scheme's channel copies (each by its
// device and channel number); g_csConfig held.
template <class F>
void ForEachSchemeDevice(const REC_SCHEME_INFO& scheme, F f)
{
    // A scheme keeps copies of channel records, so changing a copy would not reach the running
    // device. Each copy is resolved to its live record first, and copies without one are skipped.
    for (const DEV_INFO& copy : scheme.lstDevInfo)
        if (DEV_INFO* d = DeviceRegistry::Shared().FindChannel(copy))
            f(*d);
}

}  // namespace

CSettingRecordDlg::CSettingRecordDlg(QWidget* parent)
    : QWidget(parent),
      m_wnd([this](UINT msg, WPARAM wParam, platform::Payload& payload) { return OnMessage(msg, wParam, payload); })
{
    setObjectName("CSettingRecordDlg");
    // The folder dialog sits behind a replaceable function. An empty string means that nothing was
    // chosen.
    m_fnChooseFolder = [](QWidget* owner, const QString& title) {
        return QFileDialog::getExistingDirectory(owner, title, QString(), QFileDialog::ShowDirsOnly);
    };
    // Initialisation in the page's order.
    m_pMsgDlg = new CResMsgDlg(this);
    // The order matters: CreateDefaultScheme may call ShowScheme, which writes to the controls and
    // needs both the trees and the filled day lists. Until m_bInited is set, resizeEvent returns
    // without placing anything.
    BuildControls();
    InitTrees();
    ResetTimeSegments();
    CreateDefaultScheme();
    m_bInited = 1;
    m_cmbPreRec->setEnabled(false);
}

CSettingRecordDlg::~CSettingRecordDlg() = default;

// Creates the controls without positions, which resizeEvent assigns later. ReadForm passes on
// several combo box indexes as the setting itself, so reordering the items would change the
// meaning of stored schemes.
void CSettingRecordDlg::BuildControls()
{
    m_frameOuter = new CTGroupBox(LoadStr(730), this);
    SetCtrlId(m_frameOuter, 1256);
    m_frameBasic = new CTGroupBox(LoadStr(731), this);
    SetCtrlId(m_frameBasic, 1257);
    m_frameRecord = new CTGroupBox(LoadStr(740), this);
    SetCtrlId(m_frameRecord, 1258);

    auto label = [this](int id, const QString& text) {
        auto* l = new QLabel(text, this);
        SetCtrlId(l, id);
        return l;
    };
    auto combo = [this](int id, std::initializer_list<QString> items, int sel) {
        auto* c = new QComboBox(this);
        SetCtrlId(c, id);
        for (const QString& s : items)
            c->addItem(s);
        c->setCurrentIndex(sel);
        return c;
    };
    m_basicLabels.push_back(label(1173, LoadStr(732)));
    m_editName = new QLineEdit(this);
    SetCtrlId(m_editName, 1048);
    m_editName->setMaxLength(256);
    // The keep-days label and field stay hidden, but ShowScheme still fills the field and ReadForm
    // still reads it, so the value of the shown scheme travels back with the form.
    auto* keepLabel = label(1174, LoadStr(733));
    keepLabel->hide();
    m_editKeepDays = new QLineEdit(this);
    SetCtrlId(m_editKeepDays, 1049);
    m_editKeepDays->setMaxLength(256);
    // The pattern also accepts empty text, so the reader of the form must cope with a missing
    // number.
    m_editKeepDays->setValidator(new QRegularExpressionValidator(QRegularExpression("[0-9]*"), m_editKeepDays));
    m_editKeepDays->hide();
    m_basicLabels.push_back(label(1175, LoadStr(734)));
    m_cmbStorage = combo(1114, {LoadStr(756), LoadStr(757)}, 1);
    m_basicLabels.push_back(label(1241, LoadStr(735)));
    m_cmbTrigger = combo(1118, {LoadStr(758), LoadStr(759), LoadStr(798)}, 0);
    // The activated signal comes from the user's choice and not from setCurrentIndex. ShowScheme
    // can therefore select a trigger without running the handler, which would overwrite the
    // pre-record length.
    connect(m_cmbTrigger, qOverload<int>(&QComboBox::activated), this, [this](int i) { OnCbnSelchangeTrigger(i); });
    const int pathLabelIds[3] = {1176, 1177, 1178};
    const int pathIds[3] = {1050, 1051, 1052};
    const int browseIds[3] = {1184, 1185, 1186};
    // The path fields are read-only, so a new folder enters through the Browse button and its
    // checks. Buttons pass a slot number from 1 to 3, while the array counts from 0.
    for (int k = 0; k < 3; ++k) {
        m_basicLabels.push_back(label(pathLabelIds[k], QString("%1%2").arg(LoadStr(736)).arg(k + 1)));
        m_editPath[k] = new QLineEdit(this);
        SetCtrlId(m_editPath[k], pathIds[k]);
        m_editPath[k]->setReadOnly(true);
        m_editPath[k]->setMaxLength(1023);
        auto* b = new CGdipButton(this);
        SetCtrlId(b, browseIds[k]);
        b->LoadNormalImage(189, "PNG");
        b->SetButtonText(LoadStr(737));
        connect(b, &QPushButton::clicked, this, [this, k] { OnBnClickedBtnBrowse(k + 1); });
    }
    label(1260, LoadStr(739));
    m_treeDev = new QTreeWidget(this);
    SetCtrlId(m_treeDev, 1143);
    label(1259, LoadStr(738));
    m_treeScheme = new QTreeWidget(this);
    SetCtrlId(m_treeScheme, 1142);
    for (QTreeWidget* t : {m_treeDev, m_treeScheme}) {
        t->setHeaderHidden(true);
        // The root is looked up at each click, because ShowScheme clears the scheme tree and
        // inserts a new root.
        connect(t, &QTreeWidget::itemClicked, this, [this, t](QTreeWidgetItem* item, int) {
            if (item && item == TreeRoot(t))
                OnRootClicked(t);
        });
    }
    auto* addDev = new CGdipButton(this);
    SetCtrlId(addDev, 1144);
    addDev->LoadNormalImage(189, "PNG");
    addDev->SetButtonText(LoadStr(764));
    connect(addDev, &QPushButton::clicked, this, [this] { OnBnClickedBtnAddDev(); });
    auto* removeDev = new CGdipButton(this);
    SetCtrlId(removeDev, 1145);
    removeDev->LoadNormalImage(189, "PNG");
    removeDev->SetButtonText(LoadStr(765));
    connect(removeDev, &QPushButton::clicked, this, [this] { OnBnClickedBtnRemoveDev(); });

    label(1203, LoadStr(741));
    m_cmbStream = combo(1116, {LoadStr(762), LoadStr(763)}, 1);
    // With a non-zero login type the stream choice is pinned to index 0. The disabled state also
    // tells ShowScheme to leave the box alone.
    if (g_nLoginType != 0) {
        m_cmbStream->setCurrentIndex(0);
        m_cmbStream->setEnabled(false);
    }
    m_chkAudio = new QCheckBox(LoadStr(742), this);
    SetCtrlId(m_chkAudio, 1202);
    label(1180, LoadStr(743));
    m_cmbFileLen = combo(1296, {"10", "20", "30", "40", "50", "60"}, 2);
    label(1183, LoadStr(744));
    label(1181, LoadStr(745));
    m_cmbEnable = combo(1115, {LoadStr(760), LoadStr(761)}, 0);
    m_lblDetect = label(1188, LoadStr(746));
    m_editDetect = new QLineEdit(QStringLiteral("60"), this);
    SetCtrlId(m_editDetect, 1055);
    m_editDetect->setValidator(new QRegularExpressionValidator(QRegularExpression("[0-9]*"), m_editDetect));
    m_editDetect->setEnabled(false);
    label(1189, LoadStr(747));
    label(1179, LoadStr(748));
    m_cmbPreRec = combo(1286, {"3", "5", "8", "10"}, 1);
    label(1182, LoadStr(749));
    for (int n = 0; n < 7; ++n) {
        m_chkRow[n] = new QCheckBox(QString("%1%2").arg(LoadStr(750)).arg(n + 1), this);
        SetCtrlId(m_chkRow[n], kRowCheckIds[n]);
        m_cmbDay[n] = new QComboBox(this);
        SetCtrlId(m_cmbDay[n], kDayListIds[n]);
        label(1261 + n, LoadStr(751));
        m_timeFrom[n] = new QTimeEdit(this);
        // The start and end ids alternate, so row 0 uses 1150 and 1151 and row 6 uses 1162 and
        // 1163.
        SetCtrlId(m_timeFrom[n], 1150 + 2 * n);
        label(1268 + n, LoadStr(752));
        m_timeTo[n] = new QTimeEdit(this);
        SetCtrlId(m_timeTo[n], 1151 + 2 * n);
        for (QTimeEdit* t : {m_timeFrom[n], m_timeTo[n]})
            t->setDisplayFormat(QStringLiteral("HH:mm:ss"));
    }
    auto schemeButton = [this](int id, UINT text) {
        auto* b = new CGdipButton(this);
        SetCtrlId(b, id);
        b->LoadNormalImage(190, "PNG");
        b->SetButtonText(LoadStr(text));
        return b;
    };
    m_btnAddScheme = schemeButton(1172, 753);
    m_btnDelScheme = schemeButton(1187, 754);
    m_btnModify = schemeButton(1171, 755);
    connect(m_btnAddScheme, &QPushButton::clicked, this, [this] { OnBnClickedBtnAddScheme(); });
    connect(m_btnDelScheme, &QPushButton::clicked, this, [this] { OnBnClickedBtnDelScheme(); });
    connect(m_btnModify, &QPushButton::clicked, this, [this] { OnBnClickedBtnModify(); });
    auto* note = label(1284, LoadStr(799));
    note->setWordWrap(true);
}

void CSettingRecordDlg::InitTrees()
{
    for (QTreeWidget* t : {m_treeDev, m_treeScheme}) {
        t->setIconSize(QSize(16, 16));
        t->setStyleSheet(QStringLiteral("QTreeView::item { height: 20px; }"));
    }
    FillDeviceTree();
    m_treeScheme->clear();
    auto* root = GetDevTree()->InsertItem(m_treeScheme, nullptr, LoadStr(766), kImgRoot);
    root->setCheckState(0, Qt::Unchecked);  // toggled by OnRootClicked
}

QTreeWidgetItem* CSettingRecordDlg::SchemeRoot() const { return TreeRoot(m_treeScheme); }

void CSettingRecordDlg::ExpandAll(QTreeWidget* tree)
{
    for (int i = 0; i < tree->topLevelItemCount(); ++i)
        tree->topLevelItem(i)->setExpanded(true);
}

// Adds a channel below the tree's root and ties the item to its live record, which TreeItemDev
// reads back later. Without a root nothing is added and the result is null. The check mark only
// selects items for the Add and Remove buttons; it does not decide whether a channel belongs to
// the scheme.
QTreeWidgetItem* CSettingRecordDlg::AddChannelItem(QTreeWidget* tree, const DEV_INFO& live)
{
    QTreeWidgetItem* root = TreeRoot(tree);
    if (!root)
        return nullptr;
    QTreeWidgetItem* item = GetDevTree()->InsertItem(tree, root, DeviceLabel(live), StateImage(live));
    SetTreeItemDev(item, live);
    item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
    item->setCheckState(0, Qt::Unchecked);
    return item;
}

// Rebuilds the list of channels that can be recorded from the live device list. Check marks set
// before are lost, as every item is created anew.
void CSettingRecordDlg::FillDeviceTree()
{
    m_treeDev->clear();
    auto* root = GetDevTree()->InsertItem(m_treeDev, nullptr, LoadStr(766), kImgRoot);
    root->setCheckState(0, Qt::Unchecked);  // toggled by OnRootClicked
    for (const DEV_INFO& d : g_lstDevInfo) {
        if (d.DevType == DEV_TYPE_DECODER || d.DevType == DEV_TYPE_MULTI_DECODER)
            continue;
        // Channel number 0 is the recorder's own record, which carries no video; its channels
        // appear as separate entries.
        if (d.DevType == DEV_TYPE_NVR && d.CurNVRChannel == 0)
            continue;
        AddChannelItem(m_treeDev, d);
    }
    ExpandAll(m_treeDev);
}

// Unchecks all seven rows and sets each to the first day and the whole day, 00:00:00 to 23:59:59.
// ShowScheme relies on this so that rows the scheme does not use keep nothing from the scheme
// shown before.
void CSettingRecordDlg::ResetTimeSegments()
{
    for (int n = 0; n < 7; ++n) {
        m_chkRow[n]->setChecked(false);
        m_cmbDay[n]->clear();
        // The string ids run in step with the day index, from 767 for index 0 (Sunday) to 774 for
        // index 7 (every day).
        for (UINT id = 767; id <= 774; ++id)
            m_cmbDay[n]->addItem(LoadStr(id));
        m_cmbDay[n]->setCurrentIndex(0);
        m_timeFrom[n]->setTime(QTime(0, 0, 0));
        m_timeTo[n]->setTime(QTime(23, 59, 59));
    }
}

// Loads a scheme into the form and makes it the current one. It keeps the pointer, so the scheme
// must outlive its time on the page; a null scheme leaves the form unchanged.
void CSettingRecordDlg::ShowScheme(REC_SCHEME_INFO* s)
{
    if (!s)
        return;
    // The default scheme cannot be deleted from the page while it is shown.
    m_btnDelScheme->setEnabled(!IsDefaultName(s->SchemeName));
    m_pCurScheme = s;
    m_editName->setText(Wide(s->SchemeName));
    m_editKeepDays->setText(QString::number(s->SaveDate));
    m_editPath[0]->setText(Wide(s->StoragePath1));
    m_editPath[1]->setText(Wide(s->StoragePath2));
    m_editPath[2]->setText(Wide(s->StoragePath3));
    // A stored length becomes its table index, so 8 seconds selects index 2. A value outside the
    // table falls back to index 1, which is 5 seconds.
    const int* pre = std::find(std::begin(kPreRecSeconds), std::end(kPreRecSeconds), s->PreRecTime);
    m_cmbPreRec->setCurrentIndex(pre == std::end(kPreRecSeconds) ? 1 : static_cast<int>(pre - kPreRecSeconds));
    // The scheme stores the file length in seconds, so 1800 matches the 30-minute entry at index
    // 2. With no match the box keeps its earlier selection.
    for (int i = 0; i < 6; ++i)
        if (s->RecFileTime == kFileMinutes[i] * 60)
            m_cmbFileLen->setCurrentIndex(i);
    // An index outside the list would clear the selection, so such a value is ignored and the box
    // stays as it was.
    auto select = [](QComboBox* c, int v) {
        if (v >= 0 && v < c->count())
            c->setCurrentIndex(v);
    };
    select(m_cmbStorage, s->StorageScheme);
    select(m_cmbTrigger, s->StartType);
    select(m_cmbEnable, s->OnOff);
    if (m_cmbStream->isEnabled())
        select(m_cmbStream, s->RecStreamType);
    m_chkAudio->setChecked(s->RecAudio != 0);
    m_cmbFileLen->setEnabled(false);
    if (s->StartType != 0) {
        m_editDetect->setEnabled(true);
        m_editDetect->setText(QString::number(s->DetRecTime));
    } else {
        m_editDetect->setEnabled(false);
    }
    m_treeScheme->clear();
    auto* root = GetDevTree()->InsertItem(m_treeScheme, nullptr, LoadStr(766), kImgRoot);
    root->setCheckState(0, Qt::Unchecked);  // toggled by OnRootClicked
    // The tree shows live records and not the scheme's copies. A copy whose channel is not in the
    // device list gets no item, which is why Modify calls KeepPendingChannels before it replaces
    // the channel list.
    for (const DEV_INFO& c : s->lstDevInfo) {
        for (const DEV_INFO& live : g_lstDevInfo) {
            if (std::strcmp(live.DevName, c.DevName) != 0 || std::strcmp(live.DevId, c.DevId) != 0)
                continue;
            if (live.DevType == DEV_TYPE_NVR && live.CurNVRChannel == 0)
                continue;
            AddChannelItem(m_treeScheme, live);
            // One copy yields at most one item, even if several live records match.
            break;
        }
    }
    ExpandAll(m_treeScheme);
    ResetTimeSegments();
    // TimeDuration holds the row number from 1 to 7 and DayOfWeek the day index plus one. A
    // segment with TimeDuration 3 and DayOfWeek 8 thus fills the third row with "every day".
    // Segments with a row number out of range are skipped, since they would index past the arrays.
    for (const REC_TIME_INFO& t : s->lstTimeInfo) {
        if (t.TimeDuration < 1 || t.TimeDuration > 7)
            continue;
        const int n = t.TimeDuration - 1;
        m_chkRow[n]->setChecked(true);
        if (t.DayOfWeek >= 1 && t.DayOfWeek <= 8)
            m_cmbDay[n]->setCurrentIndex(t.DayOfWeek - 1);
        int h = 0, m = 0, sec = 0;
        t.StartTime.TimeOfDay(h, m, sec);
        m_timeFrom[n]->setTime(QTime(h, m, sec));
        t.EndTime.TimeOfDay(h, m, sec);
        m_timeTo[n]->setTime(QTime(h, m, sec));
    }
}

// Takes the controls as they stand, without judging them; the checks belong to CheckFormForAdd and
// CheckFormForModify. Text is converted to GBK here.
rec::SchemeForm CSettingRecordDlg::ReadForm() const
{
    rec::SchemeForm f;
    f.name = Narrow(m_editName->text());
    for (int k = 0; k < 3; ++k)
        f.paths[k] = Narrow(m_editPath[k]->text());
    f.keepDays = Narrow(m_editKeepDays->text());
    f.detectSeconds = Narrow(m_editDetect->text());
    // A combo box without a selection reports -1, so the index is clamped before it reaches the
    // table.
    f.fileMinutes = kFileMinutes[std::clamp(m_cmbFileLen->currentIndex(), 0, 5)];
    f.onOff = m_cmbEnable->currentIndex();
    f.storageScheme = m_cmbStorage->currentIndex();
    f.startType = m_cmbTrigger->currentIndex();
    f.recAudio = m_chkAudio->isChecked() ? 1 : 0;
    f.recStreamType = m_cmbStream->currentIndex();
    f.preRecSeconds = kPreRecSeconds[std::clamp(m_cmbPreRec->currentIndex(), 0, 3)];
    for (int n = 0; n < 7; ++n) {
        f.rows[n].checked = m_chkRow[n]->isChecked();
        f.rows[n].dayIndex = m_cmbDay[n]->currentIndex();
        const QTime a = m_timeFrom[n]->time(), b = m_timeTo[n]->time();
        f.rows[n].start = OleTime::FromTimeOfDay(a.hour(), a.minute(), a.second());
        f.rows[n].end = OleTime::FromTimeOfDay(b.hour(), b.minute(), b.second());
    }
    // Every channel below the root belongs to the scheme, whether or not its box is checked.
    if (QTreeWidgetItem* root = SchemeRoot())
        for (int i = 0; i < root->childCount(); ++i)
            f.channels.push_back(TreeItemDev(root->child(i)));
    return f;
}

int CSettingRecordDlg::HasFreeSpace(const std::string& path) { return rec::HasFreeSpace(path) ? 1 : 0; }

// Returns 1 when the folder passes the free-space test; otherwise tells the operator and returns
// 0.
int CSettingRecordDlg::CheckStorageSpace(const std::string& path)
{
    if (HasFreeSpace(path))
        return 1;
    Msg(777);
    return 0;
}

// Shows the default scheme if the list has one, otherwise builds, shows and stores it. With no
// devices it leaves m_bDefaultCreated unset, so a later call can still do the work. The result is
// 0 on every path and says nothing about success.
int CSettingRecordDlg::CreateDefaultScheme()
{
    if (g_lstDevInfo.empty())
        return 0;
    for (REC_SCHEME_INFO* s : g_lstRecSchemeInfo) {
        if (s && IsDefaultName(s->SchemeName)) {
            ShowScheme(s);
            return 0;
        }
    }
    // Creation happens once per page, so a default scheme that has since left the list is not
    // built again.
    if (m_bDefaultCreated)
        return 0;
    std::vector<std::string> usable;
    // At most three folders are taken, one for each path slot. The count is tested first, so no
    // further folder is measured once three are found. The test needs the file system's spelling
    // of the path, hence the conversion to GBK afterwards.
    for (const std::string& folder : rec::CandidateStorageFolders())
        if (usable.size() < 3 && HasFreeSpace(folder))
            usable.push_back(rec::GbkFromFsPath(folder));  // stored as the record's text
    std::unique_ptr<REC_SCHEME_INFO> s =
        rec::BuildDefaultScheme(g_lstDevInfo, usable, g_nLoginType, Narrow(LoadStr(775)));
    // The raw pointer stays usable after release(), when the list takes over ownership.
    REC_SCHEME_INFO* raw = s.get();
    ShowScheme(raw);
    {
        std::lock_guard<CCriticalSection> lock(g_csConfig);
        g_lstRecSchemeInfo.push_back(s.release());
    }
    TheRecordHost().ShowRecordSchemeTree();
    SaveRecInfo();
    m_bDefaultCreated = 1;
    return 0;
}

// Appends a device to the default scheme and saves. Nothing happens if the device does not
// qualify, the scheme does not exist or the channel is already in it.
void CSettingRecordDlg::AddDevToDefaultScheme(DEV_INFO dev)
{
    // A recorder is enrolled through its channels, which arrive later.
    if (!rec::BelongsInDefaultScheme(dev))
        return;
    for (REC_SCHEME_INFO* s : g_lstRecSchemeInfo) {
        if (!s || !IsDefaultName(s->SchemeName))
            continue;
        // Recorders' channels share their names ("Channel-1"): the id tells them apart.
        for (const DEV_INFO& c : s->lstDevInfo)
            if (std::strcmp(c.DevName, dev.DevName) == 0 && std::strcmp(c.DevId, dev.DevId) == 0)
                return;
        {
            std::lock_guard<CCriticalSection> lock(g_csConfig);
            s->lstDevInfo.push_back(dev);
        }
        SaveRecInfo();
        return;
    }
}

// Chooses the folder for path slot k, counted from 1. The slot takes a new path only after both
// the space test and the duplicate test have passed; a failed test leaves the old path in place.
void CSettingRecordDlg::OnBnClickedBtnBrowse(int k)
{
    if (k < 1 || k > 3)
        return;
    const QString chosen = m_fnChooseFolder ? m_fnChooseFolder(this, LoadStr(776)) : QString();
    // An empty result, which includes a cancelled dialog, empties the slot.
    if (chosen.isEmpty()) {
        m_editPath[k - 1]->clear();
        return;
    }
    const std::string path = chosen.toStdString();  // a path handed to the system is UTF-8
    if (!CheckStorageSpace(path))
        return;
    // The three slots must name different folders, compared without regard to case. The slot being
    // edited is left out, so choosing its present folder again is accepted.
    for (int j = 0; j < 3; ++j) {
        if (j != k - 1 && chosen.compare(m_editPath[j]->text(), Qt::CaseInsensitive) == 0) {
            Msg(796);
            return;
        }
    }
    m_editPath[k - 1]->setText(chosen);
}

// Copies the checked channels into the scheme tree, leaving out those already there by name and
// device id. The stored scheme stays as it is until Add or Modify reads the form.
void CSettingRecordDlg::OnBnClickedBtnAddDev()
{
    QTreeWidgetItem* from = TreeRoot(m_treeDev);
    QTreeWidgetItem* to = SchemeRoot();
    if (!from || !to)
        return;
    for (int i = 0; i < from->childCount(); ++i) {
        QTreeWidgetItem* item = from->child(i);
        if (item->checkState(0) != Qt::Checked)
            continue;
        const DEV_INFO* d = TreeItemDev(item);
        if (!d)
            continue;
        bool present = false;
        for (int j = 0; j < to->childCount() && !present; ++j) {
            const DEV_INFO* e = TreeItemDev(to->child(j));
            present = e && std::strcmp(e->DevName, d->DevName) == 0 && std::strcmp(e->DevId, d->DevId) == 0;
        }
        if (!present)
            AddChannelItem(m_treeScheme, *d);
    }
    ExpandAll(m_treeScheme);
}

void CSettingRecordDlg::OnBnClickedBtnRemoveDev()
{
    QTreeWidgetItem* root = SchemeRoot();
    if (!root)
        return;
    // Taking out a child moves the later ones down by one, so the loop runs from the end and skips
    // none. takeChild hands over ownership, hence the delete.
    for (int i = root->childCount() - 1; i >= 0; --i)
        if (root->child(i)->checkState(0) == Qt::Checked)
            delete root->takeChild(i);
}

// Makes the root's box a switch for all channels. Their own states do not count: if the root is
// unchecked and two of five channels are checked, one click checks all five.
void CSettingRecordDlg::OnRootClicked(QTreeWidget* tree)
{
    QTreeWidgetItem* root = TreeRoot(tree);
    if (!root)
        return;
    // Every channel takes the opposite of the root's state at the click,
    // and so does the root.
    const Qt::CheckState state = root->checkState(0) == Qt::Checked ? Qt::Unchecked : Qt::Checked;
    for (int i = 0; i < root->childCount(); ++i)
        root->child(i)->setCheckState(0, state);
    root->setCheckState(0, state);
    tree->setCurrentItem(root);
}

// Stores the form as a new scheme. When a rule fails, its message is shown and the list is not
// touched.
void CSettingRecordDlg::OnBnClickedBtnAddScheme()
{
    rec::FormCheck c = rec::CheckFormForAdd(ReadForm(), g_lstRecSchemeInfo, g_nLoginType);
    if (!c.scheme) {
        Msg(c.message);
        return;
    }
    // The pointer must be taken before release(), which leaves c.scheme empty.
    m_pCurScheme = c.scheme.get();
    {
        std::lock_guard<CCriticalSection> lock(g_csConfig);
        g_lstRecSchemeInfo.push_back(c.scheme.release());
    }
    TheRecordHost().ShowRecordSchemeTree();
    SaveRecInfo();
    SavedMsg(791);
}

// Writes the checked form into the stored scheme in place, so that pointers to it, m_pCurScheme
// among them, remain valid. A failed rule returns before any recording is stopped.
void CSettingRecordDlg::OnBnClickedBtnModify()
{
    if (!m_pCurScheme) {
        Msg(778);
        return;
    }
    // The name is copied because the stored one may be overwritten below, while the old name is
    // still needed to tell whether this was the default scheme.
    const std::string shownName = fixedtext::Text(m_pCurScheme->SchemeName);
    rec::FormCheck c = rec::CheckFormForModify(ReadForm(), shownName, g_lstRecSchemeInfo, g_nLoginType);
    if (!c.scheme) {
        Msg(c.message);
        return;
    }
    REC_SCHEME_INFO* found = nullptr;
    {
        std::lock_guard<CCriticalSection> lock(g_csConfig);
        for (REC_SCHEME_INFO* s : g_lstRecSchemeInfo)
            if (s && shownName == s->SchemeName) {
                found = s;
                break;
            }
        if (found) {
            // Recording is stopped through the old channel list, before it is replaced. Otherwise
            // a channel taken out of the scheme would be missed and could go on recording.
            ForEachSchemeDevice(*found, [this](DEV_INFO& d) { StopForModify(d); });
            REC_SCHEME_INFO& n = *c.scheme;
            std::memcpy(found->SchemeName, n.SchemeName, sizeof n.SchemeName);
            std::memcpy(found->StoragePath1, n.StoragePath1, sizeof n.StoragePath1);
            std::memcpy(found->StoragePath2, n.StoragePath2, sizeof n.StoragePath2);
            std::memcpy(found->StoragePath3, n.StoragePath3, sizeof n.StoragePath3);
            found->SaveDate = n.SaveDate;
            found->StorageScheme = n.StorageScheme;
            found->OnOff = n.OnOff;
            found->PreRecTime = n.PreRecTime;
            found->RecFileTime = n.RecFileTime;
            found->RecAudio = n.RecAudio;
            found->RecStreamType = n.RecStreamType;
            found->StartType = n.StartType;
            found->DetRecTime = n.DetRecTime;
            // This must run while `found` still holds its old channels: copies with no live record
            // are added to the new list, which then replaces the old one.
            rec::KeepPendingChannels(found->lstDevInfo, g_lstDevInfo, n.lstDevInfo);
            found->lstDevInfo = std::move(n.lstDevInfo);
            found->lstTimeInfo = std::move(n.lstTimeInfo);
        }
    }
    // Reading OnOff from c.scheme is still valid, since only its two lists were moved from.
    const int on = c.scheme->OnOff;
    if (IsDefaultName(shownName.c_str()))
        TheRecordHost().SetAllRecordState(on, true);
    if (on == 0)
        TheRecordHost().SetAllRecordState(0, false);
    if (!found) {
        Msg(786);
        return;
    }
    TheRecordHost().ShowRecordSchemeTree();
    SaveRecInfo();
    SavedMsg(785);
}

// Takes the current scheme out of the list after stopping what its channels record. The target is
// found by name, and the first match ends the search.
void CSettingRecordDlg::OnBnClickedBtnDelScheme()
{
    if (!m_pCurScheme) {
        Msg(792);
        return;
    }
    const std::string name = fixedtext::Text(m_pCurScheme->SchemeName);
    {
        std::lock_guard<CCriticalSection> lock(g_csConfig);
        for (auto it = g_lstRecSchemeInfo.begin(); it != g_lstRecSchemeInfo.end(); ++it) {
            REC_SCHEME_INFO* s = *it;
            if (!s || name != s->SchemeName)
                continue;
            // The channels are stopped while the scheme is still listed and the lock is held, so
            // no other holder of g_csConfig sees it half removed.
            ForEachSchemeDevice(*s, [this](DEV_INFO& d) { StopForDelete(d); });
            g_lstRecSchemeInfo.erase(it);
            // The form keeps showing it; it is freed with the page.
            m_removed.emplace_back(s);
            break;
        }
    }
    TheRecordHost().ShowRecordSchemeTree();
    SaveRecInfo();
    SavedMsg(793);
}

namespace {

// Stops the scheduled or alarm file on the channel's stream objects and ends
// the streams that nothing shows any more: those that recorded, or with
// closeIdle every one. True when a file ran. g_csConfig held.
bool StopChannelRecording(DEV_INFO& d, const char* who, bool closeIdle)
{
    bool any = false;
    for (int which : {1, 2}) {
        CRtspEvents* ev = which == 1 ? d.MainStream : d.SubStream;
        if (!ev || ev->StreamId == 0)
            continue;
        // The flag is read before StopRecord so that the later test still knows this stream was
        // recording. An idle stream is left open on Delete, which passes closeIdle as false, but
        // closed on Modify if nothing uses it.
        const bool recorded = ev->m_bScheduleRec != 0;
        if (recorded) {
            any = true;
            WriteLog(6, "%s: RtspEvent%d Stop Record, DevName=%s", who, which, d.DevName);
            ev->StopRecord();
        }
        // A stream a pane, the relay or a manual recording uses stays; the
        // scheme's pre-record goes with the scheme.
        if ((recorded || closeIdle) && !ev->InUse(false)) {
            WriteLog(6, "%s: RtspEvent%d Stop decoder delete stream id=%d, DevName=%s", who, which,
                     ev->StreamId.load(), d.DevName);
            ev->StopStream();
            ev->CloseAllDecoder();
            (which == 1 ? d.MainStreamId : d.SubStreamId) = 0;
        }
    }
    return any;
}

}  // namespace

// Clears the live record's recording, alarm and motion state even if no file ran, so that nothing
// from the old settings remains when the modified scheme takes effect.
void CSettingRecordDlg::StopForModify(DEV_INFO& d)
{
    StopChannelRecording(d, "CSettingRecordDlg::OnBnClickedBtnModify()", true);
    d.Recording = 0;
    d.RecSegmentNo = 0;
    std::memset(d.AlarmSchemeName, 0, sizeof d.AlarmSchemeName);
    d.MotionState = 0;
    d.IoState = 0;
}

// Unlike StopForModify, this skips channels not marked as recording and keeps idle streams open.
// The marks are cleared only if a scheduled or alarm file was really stopped; otherwise Recording
// stays set and the log says so.
void CSettingRecordDlg::StopForDelete(DEV_INFO& d)
{
    const char* who = "CSettingRecordDlg::OnBnClickedBtnDelScheme()";
    if (!d.Recording)
        return;
    if (!StopChannelRecording(d, who, false)) {
        WriteLog(6, "%s: Stop record failed. all RtspEvent not be record.", who);
        return;
    }
    d.Recording = 0;
    d.RecSegmentNo = 0;
    std::memset(d.AlarmSchemeName, 0, sizeof d.AlarmSchemeName);
}

// Adjusts the form to the trigger the user picked. Index 0 needs neither a detection time nor a
// pre-record length, so both are disabled; the others enable them and preset index 3, which is 10
// seconds.
void CSettingRecordDlg::OnCbnSelchangeTrigger(int index)
{
    m_cmbFileLen->setEnabled(false);
    if (index == 0) {
        m_editDetect->setEnabled(false);
        m_cmbPreRec->setEnabled(false);
        return;
    }
    m_editDetect->setEnabled(true);
    m_cmbPreRec->setCurrentIndex(3);
    m_cmbPreRec->setEnabled(true);
    // Index 2 has its own caption for the detection time; the other trigger goes back to the
    // caption set in BuildControls.
    m_lblDetect->setText(LoadStr(index == 2 ? 1421 : 746));
    m_lblDetect->update();
}

void CSettingRecordDlg::OnRecordStateChanged()
{
    GetDevTree()->RefreshDeviceIcons(m_treeDev);
    GetDevTree()->RefreshDeviceIcons(m_treeScheme);
}

// Reacts to the record-state message by refreshing the icons in both trees; other messages are
// ignored and also return 0.
LRESULT CSettingRecordDlg::OnMessage(UINT msg, WPARAM, platform::Payload&)
{
    if (msg == WM_RECORD_STATE_CHANGED)
        OnRecordStateChanged();
    return 0;
}

void CSettingRecordDlg::Msg(UINT id) { Msg(LoadStr(id)); }

// Meant to be called after SaveRecInfo, since it looks at the save state of RecInfo.xml to choose
// between the success text and the failure notice.
void CSettingRecordDlg::SavedMsg(UINT id)
{
    // A change the disk refused is told in place of its success.
    const std::string file = ConfigFilePath("RecInfo.xml");
    if (ConfigSaveFailing(file))
        Msg(TakeConfigSaveFailureNotice(file));
    else
        Msg(id);
}

void CSettingRecordDlg::Msg(const QString& text)
{
    if (m_pMsgDlg)
        m_pMsgDlg->ShowMessage(text, 2, 0);
}

void CSettingRecordDlg::keyPressEvent(QKeyEvent* e)
{
    // The page never closes by key.
    if (e->key() == Qt::Key_Escape || e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter ||
        (e->key() == Qt::Key_F4 && (e->modifiers() & Qt::AltModifier))) {
        // Accepting the event keeps Qt from passing the key on to the parent widget.
        e->accept();
        return;
    }
    QWidget::keyPressEvent(e);
}

void CSettingRecordDlg::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    CGdiManger().DrawImageFile(GetResourceDir() + "Images/Pagebk.jpg", rect(), &p);
}

// Places every control from the page's current size. The upper half holds the basic settings and
// the two trees, the lower half the recording settings, the time rows and the scheme buttons.
void CSettingRecordDlg::resizeEvent(QResizeEvent*)
{
    if (!m_bInited)
        return;
    const int w = width(), h = height();
    // The page's own controls only: its message box has ids of its own.
    std::map<int, QWidget*> byId;
    // The search goes through all descendants, so the message box and its children must be left
    // out. If an id occurs twice, emplace keeps the first control found.
    for (QWidget* c : findChildren<QWidget*>()) {
        const QVariant id = c->property("ctrlId");
        if (id.isValid() && !(m_pMsgDlg && (c == m_pMsgDlg || m_pMsgDlg->isAncestorOf(c))))
            byId.emplace(id.toInt(), c);
    }
    // An id without a control is passed over silently, so a mistyped id shows up as a control that
    // is never placed.
    auto at = [&byId](int id, int x, int y, int cw, int ch) {
        if (auto it = byId.find(id); it != byId.end())
            it->second->setGeometry(x, y, cw, ch);
    };
    at(1256, 0, 0, w, h);
    const int half = h / 2;
    at(1257, 10, 20, w / 2 - 20, half - 20);
    const int rows[6] = {48, 85, 120, 158, 195, 225};
    const int labelIds[6] = {1173, 1175, 1241, 1176, 1177, 1178};
    const int boxIds[6] = {1048, 1114, 1118, 1050, 1051, 1052};
    // The label column is as wide as its longest text; the boxes follow it.
    int labelW = 84;
    for (int id : labelIds)
        if (auto it = byId.find(id); it != byId.end())
            labelW = std::max(labelW, ui::TextNeed(it->second));
    // With the minimum label width of 84 the boxes start at 110 and the Browse buttons at 336,
    // which leaves a gap of 6 after the 220 wide path fields.
    const int boxX = 26 + labelW;
    for (int i = 0; i < 6; ++i) {
        at(labelIds[i], 24, rows[i], labelW, 23);
        at(boxIds[i], boxX, rows[i], i >= 3 ? 220 : 200, 23);
    }
    for (int k = 0; k < 3; ++k)
        at(1184 + k, boxX + 226, rows[3 + k], 57, 23);
    // For a page 1000 wide each tree is 216 wide: the first starts at 500, the second at 781, and
    // the Add and Remove buttons stand between them. The lower bounds keep the trees from
    // collapsing on a small page.
    const int treeW = std::max(80, w / 4 - 34);
    const int treeTop = 40, treeH = std::max(60, half - 70);
    const int x1 = w / 2;
    at(1260, x1, treeTop - 18, treeW, 16);
    at(1143, x1, treeTop, treeW, treeH);
    at(1144, x1 + treeW + 4, treeTop + treeH / 2 - 32, 57, 28);
    at(1145, x1 + treeW + 4, treeTop + treeH / 2 + 4, 57, 28);
    const int x2 = x1 + treeW + 65;
    at(1259, x2, treeTop - 18, treeW, 16);
    at(1142, x2, treeTop, treeW, treeH);
    at(1258, 10, half + 4, w - 20, h - half - 50);
    int y = half + 28;
    at(1203, 24, y, 90, 23);
    at(1116, 116, y, 100, 23);
    at(1202, 230, y, 110, 23);
    at(1180, 350, y, 120, 23);
    at(1296, 472, y, 60, 23);
    at(1183, 536, y, 50, 23);
    y += 32;
    at(1181, 24, y, 90, 23);
    at(1115, 116, y, 100, 23);
    at(1188, 230, y, 150, 23);
    at(1055, 382, y, 50, 23);
    at(1189, 436, y, 90, 23);
    at(1179, 530, y, 100, 23);
    at(1286, 632, y, 50, 23);
    at(1182, 686, y, 40, 23);
    y += 34;
    for (int n = 0; n < 7; ++n) {
        // The seven rows fill two columns from left to right. Row index 5 lands in the third line
        // of the right column, at y + 56 and x 464.
        const int ry = y + (n / 2) * 28, rx = 24 + (n % 2) * 440;
        at(kRowCheckIds[n], rx, ry, 90, 23);
        at(kDayListIds[n], rx + 92, ry, 96, 23);
        at(1261 + n, rx + 192, ry, 36, 23);
        at(1150 + 2 * n, rx + 228, ry, 84, 23);
        at(1268 + n, rx + 316, ry, 24, 23);
        at(1151 + 2 * n, rx + 342, ry, 84, 23);
    }
    at(1284, 24, h - 42, w / 2, 36);
    // The scheme buttons from the right edge leftwards, each as wide as its caption.
    int right = w - 18;
    // `right` is the edge the next button must end at. On a page 1000 wide, a button of the
    // minimum width 77 starts at 905, and the next one ends at 897 after the gap of 8.
    for (int id : {1171, 1187, 1172}) {
        auto it = byId.find(id);
        const int bw = it == byId.end() ? 77 : ui::FitWidth(it->second, 77);
        right -= bw;
        at(id, right, h - 40, bw, 28);
        right -= 8;
    }
}
