/*
 * Builds the tour point editor in code and writes finished points straight into the caller's list,
 * with no result object in between. The constructor lays out the widgets and, when changing a
 * point, loads its row. After that the slot boxes' focus events and the tree clicks together
 * decide which box receives a channel. The Add button checks the stay first and then takes the
 * decoder or the pane path by device type. Each path finishes its own checks before it touches the
 * list, so a refused point leaves the list as it was.
 */
#include "live/AddPatrolDlg.h"

#include <QComboBox>
#include <QEvent>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QTreeWidget>

#include <algorithm>

#include <string>

#include "app/ConfigDocument.h"
#include "app/CtrlId.h"
#include "app/StrFunc.h"
#include "live/PatrolDevName.h"
#include "live/PatrolInfo.h"
#include "live/TourPageHost.h"
#include "platform/StringTable.h"
#include "ui/ReportCtrl.h"

namespace {

// kLayouts, kOptionIds and kOptionTexts run in parallel: index i is the same option button in
// each, so they must be reordered together.
constexpr int kLayouts[4] = {1, 4, 9, 16};
constexpr int kOptionIds[4] = {1408, 1415, 1416, 1417};
constexpr UINT kOptionTexts[4] = {39180, 39181, 39182, 39183};
// Indexed by slot, and not in numeric order: slot 3 has id 1117, right after 1422.
constexpr int kStreamIds[CAddPatrolDlg::kStreamSlots] = {1420, 1421, 1422, 1117, 1118, 1119, 1120, 1121, 1122};
constexpr int kSlotLabelIds[CAddPatrolDlg::kSlots] = {1409, 1410, 1411, 1412, 1413, 1414, 1312, 1313,
                                                      1314, 1315, 1316, 1317, 1321, 1322, 1323, 1324};
constexpr int kMainStream = 0;
constexpr int kSubStream = 1;

// The display mode text of a layout: "0", "1", "9" or "16".
QString DispModeText(int n)
{
    // OnInitDialog holds the inverse of this mapping: "1" is read as 4 pictures, "9" and "16" as
    // themselves, anything else as 1. Change both together, or an edited point opens with the
    // wrong layout.
    return n == 1 ? "0" : n == 4 ? "1" : QString::number(n);
}

}  // namespace

CAddPatrolDlg::CAddPatrolDlg(int devType, int modify, int row, CReportCtrl* list, TourPageHost* host,
                             const std::list<PATROL_INFO>* tours, QWidget* parent)
    : QDialog(parent), m_nDevType(devType), m_bModify(modify), m_nItem(row), m_pList(list), m_pHost(host),
      m_pTours(tours)
{
    // Runs after the initializer list, because the layout, the texts and the start values depend
    // on the device type, the modify flag, the row and the list.
    OnInitDialog();
}

void CAddPatrolDlg::OnInitDialog()
{
    setObjectName("CAddPatrolDlg");
    // Columns as wide as their texts in the language shown.
    const QFontMetrics fm = fontMetrics();
    // Width in pixels of the longest of the given texts, plus pad for the widget's own frame and
    // spacing.
    auto widest = [&fm](std::initializer_list<UINT> ids, int pad) {
        int w = 0;
        for (UINT id : ids)
            w = std::max(w, fm.horizontalAdvance(LoadStr(id)));
        return w + pad;
    };
    // The sixteen picture labels have consecutive string ids, 1448 to 1463; both columns use the
    // width of the longest.
    int labelW = 0;
    for (int k = 0; k < kSlots; ++k)
        labelW = std::max(labelW, fm.horizontalAdvance(LoadStr(1448 + k)) + 8);
    const int comboW = std::max(82, widest({39184, 39185}, 40));
    const int editW = 90;
    const int columnW = labelW + 2 + editW + 2 + comboW + 10;
    int optionW = 0;
    for (int i = 0; i < 4; ++i)
        optionW = std::max(optionW, fm.horizontalAdvance(LoadStr(kOptionTexts[i])) + 32);
    // The two slot columns and the row of four option buttons share the area from x = 256, so the
    // wider of them sets the dialog's width.
    const int right = std::max(2 * columnW, 4 * optionW);
    const int W = 256 + right + 10;
    resize(W, 470);

    m_tree = new QTreeWidget(this);
    SetCtrlId(m_tree, 1318);
    m_tree->setGeometry(10, 10, 230, 450);
    m_tree->setHeaderHidden(true);
    m_tree->setStyleSheet("QTreeWidget::item { height: 20px; }");
    // The host owns the knowledge of what the tree holds: it fills the tree here and translates a
    // clicked item in OnTreeClick. Without a host the tree stays empty.
    if (m_pHost)
        m_pHost->FillTourTree(m_tree);
    if (QTreeWidgetItem* root = m_tree->topLevelItem(0)) {
        m_tree->setCurrentItem(root);
        m_tree->setFocus();
    }
    connect(m_tree, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem* item) { OnTreeClick(item); });

    auto* stayLabel = new QLabel(LoadStr(39174), this);
    SetCtrlId(stayLabel, 1297);
    const int stayW = widest({39174}, 8);
    stayLabel->setGeometry(256, 10, stayW, 24);
    m_editStay = new QLineEdit(this);
    SetCtrlId(m_editStay, 1048);
    m_editStay->setGeometry(256 + stayW + 4, 10, 80, 24);
    // At most nine digits can be typed, so the largest stay, 999999999, still fits a 32-bit int.
    // The pattern lets an empty box through, which is why OnBnClickedAdd tests for that itself.
    m_editStay->setValidator(new QRegularExpressionValidator(QRegularExpression("[0-9]{0,9}"), m_editStay));

    for (int i = 0; i < 4; ++i) {
        m_option[i] = new QRadioButton(LoadStr(kOptionTexts[i]), this);
        SetCtrlId(m_option[i], kOptionIds[i]);
        m_option[i]->setGeometry(256 + i * optionW, 44, optionW - 3, 24);
        // clicked comes from the user only, not from setChecked, so the start-up code below has to
        // call SetLayoutControls itself after checking an option.
        connect(m_option[i], &QRadioButton::clicked, this, [this, i] { OnLayoutOption(kLayouts[i]); });
    }

    // Two columns of eight slots: picture label, slot box, stream list.
    for (int k = 0; k < kSlots; ++k) {
        // Slots fill the left column from top to bottom, then the right one: k = 9 gives column 1,
        // row 1, so y = 80 + 34 = 114.
        const int x = 256 + (k / 8) * columnW;
        const int y = 80 + (k % 8) * 34;
        auto* label = new QLabel(LoadStr(1448 + k), this);
        SetCtrlId(label, kSlotLabelIds[k]);
        label->setGeometry(x, y, labelW, 24);
        m_editSlot[k] = new QLineEdit(this);
        SetCtrlId(m_editSlot[k], 1049 + k);
        // Slots 9 to 15 have no stream list; their box also takes the space the list would use, so
        // the right edges line up.
        m_editSlot[k]->setGeometry(x + labelW + 2, y, k < kStreamSlots ? editW : editW + 2 + comboW, 24);
        // Focus changes of the slot boxes reach eventFilter through this, which is how a tree
        // click later knows its target.
        m_editSlot[k]->installEventFilter(this);
        if (k < kStreamSlots) {
            m_cmbStream[k] = new QComboBox(this);
            SetCtrlId(m_cmbStream[k], kStreamIds[k]);
            m_cmbStream[k]->setGeometry(x + labelW + 2 + editW + 2, y, comboW, 24);
            m_cmbStream[k]->addItems({LoadStr(39184), LoadStr(39185)});
            m_cmbStream[k]->setCurrentIndex(kMainStream);
        }
    }

    m_btnAdd = new QPushButton(LoadStr(m_bModify ? 39171 : 39169), this);
    SetCtrlId(m_btnAdd, 1144);
    m_btnAdd->setGeometry(W - 220, 430, 90, 28);
    m_btnCancel = new QPushButton(LoadStr(39186), this);
    SetCtrlId(m_btnCancel, 1001);
    m_btnCancel->setGeometry(W - 120, 430, 90, 28);
    setWindowTitle(LoadStr(m_bModify ? 39179 : 39178));
    // Enter never presses a button here.
    m_btnAdd->setAutoDefault(false);
    m_btnCancel->setAutoDefault(false);
    connect(m_btnAdd, &QPushButton::clicked, this, [this] { OnBnClickedAdd(); });
    connect(m_btnCancel, &QPushButton::clicked, this, [this] { reject(); });

    // Type 2 may choose 1 or 4 pictures, type 5 all four layouts; every other type is treated as a
    // pane tour with a single picture.
    if (m_nDevType == 2 || m_nDevType == 5) {
        m_option[2]->setEnabled(m_nDevType == 5);
        m_option[3]->setEnabled(m_nDevType == 5);
        if (m_bModify && m_pList) {
            // Columns of a decoder row: 0 the display mode, 1 the stay, and from 2 on one cell per
            // slot. AddDecoderPoint writes the same arrangement.
            m_editStay->setText(m_pList->GetItemText(m_nItem, 1));
            const int mode = XmlNumber(WideToGbk(m_pList->GetItemText(m_nItem, 0)).c_str());
            const int n = mode == 1 ? 4 : mode == 9 ? 9 : mode == 16 ? 16 : 1;
            for (int i = 0; i < 4; ++i)
                m_option[i]->setChecked(kLayouts[i] == n);
            // Comes before the loop because it can switch stream lists to the sub stream itself;
            // the streams read from the row are then applied on top.
            SetLayoutControls(n);
            for (int k = 0; k < n; ++k) {
                char name[kPatrolNameSize];
                int stream = 0;
                ParsePatrolDevName(WideToGbk(m_pList->GetItemText(m_nItem, k + 2)).c_str(), name, &stream);
                m_editSlot[k]->setText(GbkToWide(name));
                if (k < kStreamSlots)
                    m_cmbStream[k]->setCurrentIndex(stream == 0 ? kMainStream : kSubStream);
            }
        } else {
            m_option[1]->setChecked(true);
            SetLayoutControls(4);
            m_editStay->setText("10");
        }
    } else {
        // A pane tour point is one channel without a choice of layout or stream, so only the first
        // slot box stays usable on the right.
        m_option[0]->setChecked(true);
        SetLayoutControls(1);
        m_cmbStream[0]->setEnabled(false);
        for (QRadioButton* o : m_option)
            o->setEnabled(false);
        if (m_bModify && m_pList)
            m_editSlot[0]->setText(m_pList->GetItemText(m_nItem, 0));
        else
            m_editStay->setText("10");
    }
}

// Selects the sub stream and locks the list. The index must be set as well as the list disabled,
// since AddDecoderPoint reads the index of disabled lists too. The slot must be below
// kStreamSlots.
void CAddPatrolDlg::SetStreamSub(int slot)
{
    m_cmbStream[slot]->setCurrentIndex(kSubStream);
    m_cmbStream[slot]->setEnabled(false);
}

void CAddPatrolDlg::SetLayoutControls(int n)
{
    // Boxes beyond the layout are only disabled; their text stays and comes back into use when a
    // larger layout is chosen. AddDecoderPoint skips them by looking at the first n slots only.
    for (int k = 0; k < kSlots; ++k)
        m_editSlot[k]->setEnabled(k < n);
    for (int k = 0; k < kStreamSlots; ++k) {
        switch (n) {
        case 1:
            m_cmbStream[k]->setEnabled(k == 0);
            break;
        case 4:
            if (k >= 4)
                m_cmbStream[k]->setEnabled(false);
            else if (m_nDevType == 2)
                SetStreamSub(k);  // a decoder shows four pictures from sub streams only
            else
                m_cmbStream[k]->setEnabled(true);
            break;
        case 9:
            m_cmbStream[k]->setEnabled(true);
            break;
        // Sixteen pictures: all nine lists are locked to the sub stream. Going back to 9 only
        // enables them again, so they keep showing the sub stream until the user changes it.
        default:
            SetStreamSub(k);
            break;
        }
    }
}

void CAddPatrolDlg::OnLayoutOption(int n)
{
    // Keeps the target of the next tree click inside the layout: with slot 12 last focused, a
    // change to 4 pictures moves the target to slot 4 instead of a disabled box. 0, no slot yet,
    // is left alone.
    if (m_nFocusSlot > n)
        m_nFocusSlot = n;
    SetLayoutControls(n);
}

int CAddPatrolDlg::SelectedLayout() const
{
    for (int i = 0; i < 4; ++i)
        if (m_option[i]->isChecked())
            return kLayouts[i];
    return 1;
}

// Puts the clicked channel into a slot box, replacing what was there. Items for which the host
// gives no pick or no text are ignored.
void CAddPatrolDlg::OnTreeClick(QTreeWidgetItem* item)
{
    if (!item || !m_pHost)
        return;
    const TourPick pick = m_pHost->PickTourItem(item);
    if (pick.kind == TourPick::None || pick.text.empty())
        return;
    const QString text = GbkToWide(pick.text.c_str());
    if (pick.kind == TourPick::Platform) {
        // Decoders cannot open platform channels.
        if (m_nDevType == 0)
            m_editSlot[0]->setText(text);
        return;
    }
    // Once a slot box has had the focus, each click goes to that same box; it does not move on by
    // itself.
    int slot = m_nFocusSlot;
    if (slot == 0) {
        // Until then the clicks go round the slots of the layout, counted from 1: with 4 pictures
        // 0 gives 1, 3 gives 4 and 4 gives 1 again. The remainder also brings a count from a
        // larger layout back in range: 7 gives 7 % 4 + 1 = 4.
        m_nNextSlot = m_nNextSlot % SelectedLayout() + 1;
        slot = m_nNextSlot;
    }
    m_editSlot[slot - 1]->setText(text);
}

// Tells the user why nothing was added, through the host; without a host the refusal is silent.
// The callers must return after it, as it does not stop them.
void CAddPatrolDlg::Refuse(const QString& text)
{
    if (m_pHost)
        m_pHost->ShowMessage(text);
}

void CAddPatrolDlg::OnBnClickedAdd()
{
    if (m_editStay->text().isEmpty()) {
        Refuse(LoadStr(39187));
        return;
    }
    // The smallest stay accepted is 10, the value new points start with.
    if (XmlNumber(WideToGbk(m_editStay->text()).c_str()) < 10) {
        Refuse(LoadStr(39188));
        return;
    }
    if (m_nDevType == 2 || m_nDevType == 5)
        AddDecoderPoint();
    else
        AddPanePoint();
}

// Reads the slots, refuses an empty or a doubled choice, then writes one row: a new one at the end
// or the edited one.
void CAddPatrolDlg::AddDecoderPoint()
{
    // Trimmed once here, so that a box with only spaces counts as empty and stray spaces cannot
    // hide a duplicate.
    for (int k = 0; k < kSlots; ++k)
        m_strSlot[k] = m_editSlot[k]->text().trimmed();
    const int n = SelectedLayout();
    bool any = false;
    for (int k = 0; k < n; ++k)
        any = any || !m_strSlot[k].isEmpty();
    if (!any) {
        Refuse(LoadStr(39189));
        return;
    }
    // Compares each pair of slots in the layout once. The stream is not part of the text, so a
    // channel chosen once as main and once as sub stream is refused as well; empty slots may
    // repeat.
    for (int a = 0; a < n; ++a)
        for (int b = a + 1; b < n; ++b)
            if (!m_strSlot[a].isEmpty() && m_strSlot[a] == m_strSlot[b]) {
                Refuse(m_strSlot[a] + LoadStr(1467));
                return;
            }
    if (!m_pList)
        return;
    int row = m_nItem;
    if (m_bModify) {
        // Clears all sixteen slot cells first, as the loop below writes only the filled ones: a
        // point changed from 16 to 4 pictures would otherwise keep its old channels in the later
        // cells.
        for (int c = 2; c < 2 + kSlots; ++c)
            m_pList->SetItemText(row, c, QString());
    } else {
        row = m_pList->InsertItem(m_pList->GetItemCount(), QString());
    }
    m_pList->SetItemText(row, 0, DispModeText(n));
    for (int k = 0; k < n; ++k) {
        if (m_strSlot[k].isEmpty())
            continue;
        // Slots 9 to 15 are used only with 16 pictures, where the sub stream is fixed; the test
        // against kStreamSlots keeps the index inside the nine lists.
        const bool sub = n == 16 || (k < kStreamSlots && m_cmbStream[k]->currentIndex() == kSubStream);
        // The channel, a colon and the stream suffix; OnInitDialog passes this cell to
        // ParsePatrolDevName when the point is edited later.
        m_pList->SetItemText(row, k + 2, m_strSlot[k] + ":" + (sub ? kSubStreamSuffix : kMainStreamSuffix));
    }
    m_pList->SetItemText(row, 1, m_editStay->text());
    if (m_bModify)
        accept();
    else
        ShowAddedRow(row);
}

// Needs a list; both callers have returned already when there is none.
void CAddPatrolDlg::ShowAddedRow(int row)
{
    // The point just added is the list's selected row, in view: the editor
    // stays open for the next point.
    for (int r = 0; r < m_pList->GetItemCount(); ++r)
        m_pList->SelectItem(r, r == row);
    m_pList->scrollToItem(m_pList->item(row, 0));
}

void CAddPatrolDlg::AddPanePoint()
{
    const QString text = m_editSlot[0]->text();
    if (text.isEmpty()) {
        Refuse(LoadStr(39189));
        return;
    }
    // When a point is changed but keeps its channel, the duplicate tests are skipped, since its
    // own saved entry would match and even a new stay could not be stored.
    const bool test = !m_bModify || !m_pList || text != m_pList->GetItemText(m_nItem, 0);
    if (test && m_pTours) {
        // A channel stands in one pane tour point only, of any screen.
        const std::string gbk = WideToGbk(text);
        // An empty DispMode marks a pane point here, so decoder points with the same channel do
        // not count. The comparison is made in GBK, the encoding of the saved names.
        for (const PATROL_INFO& tour : *m_pTours)
            for (const PATROL_POINT_INFO& p : tour.lstPoint)
                if (!p.DispMode[0] && gbk == p.DevName[0]) {
                    Refuse(LoadStr(39190));
                    return;
                }
    }
    // Nor twice in the list being edited, saved or not.
    for (int r = 0; test && m_pList && r < m_pList->GetItemCount(); ++r)
        if ((!m_bModify || r != m_nItem) && m_pList->GetItemText(r, 0) == text) {
            Refuse(LoadStr(39190));
            return;
        }
    if (!m_pList)
        return;
    if (m_bModify) {
        m_pList->SetItemText(m_nItem, 0, text);
        m_pList->SetItemText(m_nItem, 1, m_editStay->text());
        accept();
        return;
    }
    // A pane row has the channel in column 0 and the stay in column 1, unlike a decoder row, which
    // starts with its display mode.
    const int row = m_pList->InsertItem(m_pList->GetItemCount(), text);
    m_pList->SetItemText(row, 1, m_editStay->text());
    // The channel is in the tour now: its box is ready for the next one.
    m_editSlot[0]->clear();
    ShowAddedRow(row);
}

// Notes the focused slot, counted from 1, and lets the event go on. Losing the focus is
// deliberately not handled: clicking the tree takes the focus from the box, and OnTreeClick still
// needs to know which one it was.
bool CAddPatrolDlg::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::FocusIn)
        for (int k = 0; k < kSlots; ++k)
            if (watched == m_editSlot[k])
                m_nFocusSlot = k + 1;
    return QDialog::eventFilter(watched, event);
}

// Swallows Enter and Escape, which QDialog would turn into a default button press or a reject, so
// neither key ends the editing.
void CAddPatrolDlg::keyPressEvent(QKeyEvent* e)
{
    if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter || e->key() == Qt::Key_Escape)
        return;
    QDialog::keyPressEvent(e);
}
