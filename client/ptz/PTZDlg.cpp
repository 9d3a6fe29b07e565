/*
 * Turns presses on the camera panel into command texts and hands them to the host, and spreads a
 * camera's preset answer over the panel's lists. Mouse events of the child widgets pass through
 * one event filter, which finds the button under the pointer; a press sends a move and a release
 * sends the stop, linked by m_bPtzMoving. Command texts come from the built-in builders or the
 * protocol library, and go out through Send, which guards their length. Answers arrive as messages
 * at a small window of the panel's own, refill the four sub-pages and the preset boxes, and may be
 * passed on to parent nodes.
 */
#include "ptz/PTZDlg.h"

#include <QChildEvent>
#include <QComboBox>
#include <QImage>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPalette>
#include <QButtonGroup>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>

#include <mutex>

#include "app/ConfigRecords.h"
#include "app/DeviceRegistry.h"
#include "app/Log.h"
#include "app/PageGlobals.h"
#include "app/StrFunc.h"
#include "components/blocks/FixedText.h"
#include "components/ptzloader/PtzProtocolLibrary.h"
#include "platform/StringTable.h"
#include "platform/WinMessages.h"
#include "ptz/PTZSubPages.h"
#include "ptz/PtzCommands.h"
#include "ptz/PtzHost.h"
#include "ui/ElideCombo.h"
#include "ui/GdipButton.h"
#include "ui/TransparentStatic.h"

namespace {

// One picture button of the panel: id is the control number that Control and HitTest look for,
// picture and tooltip are resource numbers, and the place is in pixels of the panel.
struct ButtonPlace {
    int id;
    unsigned picture;
    int x, y, w, h;
    unsigned tooltip;
};
// The fifteen press buttons and the three row buttons.
constexpr ButtonPlace kPlaces[] = {
    {1034, 160, 57, 21, 15, 15, 340},   {1037, 157, 57, 92, 15, 15, 341},
    {1035, 158, 20, 56, 15, 15, 342},   {1036, 159, 94, 59, 15, 15, 343},
    {1060, 348, 33, 33, 15, 15, 1468},  {1061, 350, 84, 35, 15, 15, 1469},
    {1062, 351, 33, 80, 15, 15, 1470},  {1063, 352, 81, 80, 15, 15, 1471},
    {1424, 353, 50, 49, 31, 31, 1472},  {1038, 166, 140, 20, 22, 22, 344},
    {1039, 167, 175, 20, 22, 22, 345},  {1040, 170, 140, 55, 22, 22, 346},
    {1042, 165, 175, 55, 22, 22, 347},  {1041, 168, 140, 90, 22, 22, 348},
    {1043, 169, 175, 90, 22, 22, 349},  {1049, 174, 193, 169, 23, 23, 356},
    {1051, 173, 193, 178, 23, 23, 359}, {1055, 173, 193, 213, 23, 23, 359},
    {1053, 171, 193, 239, 23, 23, 358},
};

std::string Gbk(const QString& s)
{
    std::string out;
    WideToAnsi(s, out);
    return out;
}

QString Wide(const std::string& s)
{
    QString out;
    AnsiToWide(s, out);
    return out;
}

}  // namespace

// The host may be null; the methods that need it test for that. The lambda answers 0 to every
// message and acts only on a preset answer whose payload has the expected type.
CPTZDlg::CPTZDlg(QWidget* parent, IPtzHost* host)
    : QWidget(parent),
      m_pHost(host),
      m_wnd([this](UINT msg, WPARAM, platform::Payload& payload) -> LRESULT {
          if (msg == WM_PTZ_RESPONSE) {
              if (auto* m = payload.Get<PtzAnswerMsg>())
                  OnPtzResponse(*m);
          }
          return 0;
      })
{
    setObjectName("CPTZDlg");
    OnInitDialog();
    // Published last: whoever finds the handle finds a panel whose lists and sub-pages already
    // exist, which OnPtzResponse relies on.
    g_hPtzDlg = m_wnd.Hwnd();
}

CPTZDlg::~CPTZDlg()
{
    platform::HWND mine = m_wnd.Hwnd();
    // Clears the global only while it still names this panel, so a newer panel that has put its
    // own handle there is not cut off. mine must be a variable, since a failed exchange writes the
    // current value into it.
    g_hPtzDlg.compare_exchange_strong(mine, 0);
}

void CPTZDlg::OnInitDialog()
{
    setWindowTitle(LoadStr(250));
    resize(kWidth, kHeight);

    for (const ButtonPlace& p : kPlaces) {
        auto* b = new CGdipButton(this);
        b->setProperty("ctrlId", p.id);
        b->LoadNormalImage(p.picture, "PNG");
        b->setGeometry(p.x, p.y, p.w, p.h);
        b->SetTooltip(LoadStr(p.tooltip));
        // Without focus a click leaves the keyboard where it was, for instance in the preset box.
        b->setFocusPolicy(Qt::NoFocus);
        // Filled before the rest is built, because Control is used further down to find the row
        // buttons.
        m_buttons.emplace_back(p.id, b);
    }

    // A caption longer than its column wraps: the label grows to its lines,
    // centred on the row it names.
    auto label = [this](int id, unsigned text, int x, int y, int w, int h) {
        auto* l = new CTransparentStatic(this);
        l->setProperty("ctrlId", id);
        l->SetTextW(LoadStr(text));
        // The height the caption takes when wrapped at the column's width; 1000 is just room
        // enough to wrap into.
        const int need = l->fontMetrics().boundingRect(QRect(0, 0, w, 1000), Qt::TextWordWrap, l->text()).height();
        if (need > h) {
            // Grows evenly to both sides: a caption needing 34 in a row of 25 moves up by (34 - 25
            // + 1) / 2 = 5 pixels.
            y -= (need - h + 1) / 2;
            h = need;
        }
        l->setGeometry(x, y, w, h);
        return l;
    };
    auto combo = [this](int id, bool editable, int x, int y, int w) {
        auto* c = new QComboBox(this);
        c->setProperty("ctrlId", id);
        c->setEditable(editable);
        c->setGeometry(x, y, w, 23);
        return c;
    };
    label(1046, 350, 6, 143, 54, 25);
    m_cmbHSpeed = combo(1044, false, 60, 140, 50);
    label(1047, 351, 110, 143, 54, 23);
    m_cmbVSpeed = combo(1045, false, 164, 140, 50);
    // The entry at index i reads i + 1, and OnMousePTZ takes the speed from the index, not from
    // the text, so the entries must stay consecutive from 1.
    for (int i = 1; i <= 10; ++i) {
        m_cmbHSpeed->addItem(QString::number(i));
        m_cmbVSpeed->addItem(QString::number(i));
    }
    // Index 4 is speed 5.
    m_cmbHSpeed->setCurrentIndex(4);
    m_cmbVSpeed->setCurrentIndex(4);

    // The add and delete rows stay hidden: adding and removing happen on
    // the sub-pages; the delete list still holds every entry of an answer.
    CTransparentStatic* addLabel = label(1056, 352, 6, 169, 54, 25);
    m_editAddPreset = new QLineEdit(this);
    m_editAddPreset->setProperty("ctrlId", 1048);
    m_editAddPreset->setGeometry(60, 169, 128, 23);
    label(1057, 353, 6, 180, 54, 25);
    m_cmbCallPreset = combo(1050, true, 60, 178, 128);
    label(1059, 355, 6, 215, 54, 25);
    // Its English entries are longer than the panel is wide: the closed box
    // cuts the chosen one, the open list shows them whole.
    m_cmbAdvance = new CElideCombo(this);
    m_cmbAdvance->setProperty("ctrlId", 1054);
    m_cmbAdvance->setGeometry(60, 213, 128, 23);
    CTransparentStatic* delLabel = label(1058, 354, 6, 238, 54, 26);
    m_cmbDelPreset = combo(1052, true, 60, 239, 128);
    for (QWidget* w : {static_cast<QWidget*>(addLabel), static_cast<QWidget*>(m_editAddPreset), Control(1049),
                       static_cast<QWidget*>(delLabel), static_cast<QWidget*>(m_cmbDelPreset), Control(1053)})
        w->hide();
    m_editAddPreset->clear();
    InitAdvanceList();

    // The cast holds because ids 1051 and 1055 are in kPlaces, so Control returns one of the
    // picture buttons made above.
    connect(static_cast<CGdipButton*>(Control(1051)), &QPushButton::clicked, this,
            [this] { OnBnClickedBtnCallPreset(); });
    connect(static_cast<CGdipButton*>(Control(1055)), &QPushButton::clicked, this,
            [this] { OnBnClickedBtnAdvancePtz(); });

    // The four page captions do not fit side by side in the panel's width
    // (the tab bar hid them behind scroll arrows): they are two rows of
    // buttons over the pages, each caption whole.
    constexpr int kHeaderRow = 26;
    auto* pages = new QButtonGroup(this);
    pages->setExclusive(true);
    const unsigned captions[] = {1487, 1488, 1489, 1490};
    const int half = (kWidth - 4) / 2;
    for (int i = 0; i < 4; ++i) {
        auto* b = new QPushButton(LoadStr(captions[i]), this);
        b->setCheckable(true);
        b->setFocusPolicy(Qt::NoFocus);
        // Two columns and two rows: button 3 lands in the right column, at 268 + 26 = 294.
        b->setGeometry(2 + (i % 2) * half, 268 + (i / 2) * kHeaderRow, half, kHeaderRow - 2);
        pages->addButton(b, i);
    }
    m_tab = new QTabWidget(this);
    m_tab->setProperty("ctrlId", 1366);
    // Starts below the two caption rows and ends two pixels above the panel's lower edge.
    m_tab->setGeometry(2, 268 + 2 * kHeaderRow, kWidth - 4, kHeight - 270 - 2 * kHeaderRow);
    m_tab->tabBar()->hide();
    // Buttons and pages follow each other: a click turns the page, and a page turned by other
    // means checks its button. setChecked does not raise idClicked, so this does not go round in
    // circles.
    connect(pages, &QButtonGroup::idClicked, m_tab, &QTabWidget::setCurrentIndex);
    connect(m_tab, &QTabWidget::currentChanged, pages, [pages](int i) {
        if (QAbstractButton* b = pages->button(i))
            b->setChecked(true);
    });
    // The tabs are drawn light on the dark panel: their captions take the
    // dark text of lists and fields.
    QPalette tabPal = m_tab->palette();
    tabPal.setColor(QPalette::WindowText, tabPal.color(QPalette::Text));
    m_tab->setPalette(tabPal);
    m_pPresetDlg = new CPTZPresetDlg(this, m_tab);
    m_pHomingDlg = new CPTZHomingDlg(this, m_tab);
    m_pPatrolDlg = new CPTZPatrolDlg(this, m_tab);
    m_pScanDlg = new CPTZScanDlg(this, m_tab);
    // The order of the pages must match the captions, since a button's id is used as the page
    // index.
    m_tab->addTab(m_pPresetDlg, LoadStr(1487));
    m_tab->addTab(m_pHomingDlg, LoadStr(1488));
    m_tab->addTab(m_pPatrolDlg, LoadStr(1489));
    m_tab->addTab(m_pScanDlg, LoadStr(1490));
    m_tab->setCurrentIndex(0);
    pages->button(0)->setChecked(true);

    // Last, so that the children built above are covered; later ones come through childEvent.
    FilterTree(this);
}

// Installs the panel as filter on a whole subtree. The panel itself is left out, as its own events
// reach its handlers directly. Walking a subtree twice does no harm: Qt moves a filter that is
// already installed instead of adding it again.
void CPTZDlg::FilterTree(QObject* o)
{
    if (o != this)
        o->installEventFilter(this);
    for (QObject* c : o->children())
        FilterTree(c);
}

void CPTZDlg::childEvent(QChildEvent* e)
{
    QWidget::childEvent(e);
    // Waits for the polished event because a child that has just been added may still be under
    // construction and lack its own children.
    if (e->type() == QEvent::ChildPolished && e->child())
        FilterTree(e->child());
}

// Looks through the picture buttons first and then through all descendants. A widget without the
// property reads as 0, so 0 cannot serve as a control number. Gives null for an unknown id.
QWidget* CPTZDlg::Control(int id) const
{
    for (const auto& [bid, b] : m_buttons)
        if (bid == id)
            return b;
    for (QWidget* w : findChildren<QWidget*>())
        if (w->property("ctrlId").toInt() == id)
            return w;
    return nullptr;
}

void CPTZDlg::InitAdvanceList()
{
    // The position in the list is the command: OnBnClickedBtnAdvancePtz passes the index straight
    // to AdvancedText, so the entries must not be sorted or left out.
    for (int i = 0; i < ptz::kAdvancedXmlCount; ++i)
        m_cmbAdvance->insertItem(i, LoadStr(ptz::kAdvancedEntries[i].captionId));
    m_cmbAdvance->setCurrentIndex(0);
}

// Appends eighteen entries in pairs behind the fixed ones: k = 1 takes the first two places after
// them and k = 9 takes offsets 16 and 17. It expects InitAdvanceList to have run and is meant to
// be called once, since the index decides the library verb.
void CPTZDlg::AddLibraryAdvanceEntries()
{
    const QString assist = LoadStr(1021);
    for (int k = 1; k <= 9; ++k) {
        const int at = ptz::kAdvancedXmlCount + 2 * (k - 1);
        m_cmbAdvance->insertItem(at, assist + QString::number(k) + LoadStr(1022));
        m_cmbAdvance->insertItem(at + 1, assist + QString::number(k) + LoadStr(1023));
    }
}

// Takes screen coordinates and goes by position rather than by the widget that received the event,
// so a release is judged by where the pointer is by then. The result points into the constant
// table; null means no button there.
const ptz::MoveButton* CPTZDlg::HitTest(int x, int y) const
{
    for (const ptz::MoveButton& mb : ptz::kMoveButtons) {
        QWidget* b = Control(mb.id);
        if (!b)
            continue;
        const QRect r(b->mapToGlobal(QPoint(0, 0)), b->size());
        if (r.contains(x, y))
            return &mb;
    }
    return nullptr;
}

// Address 0 stands for no host or no selected device.
int CPTZDlg::TargetPtzAddr() const
{
    DEV_INFO* dev = m_pHost ? m_pHost->SelectedDevice() : nullptr;
    return dev ? dev->PtzAddr : 0;
}

bool CPTZDlg::Send(const std::string& text, std::size_t bufferSize)
{
    if (!m_pHost || text.empty())
        return false;
    // One byte is kept for the terminating zero, so a text of exactly bufferSize is already too
    // long. It is dropped whole, as a shortened command would be a different one.
    if (text.size() >= bufferSize) {
        WriteLog(3, "CPTZDlg: a command of %zu bytes does not fit; not sent.", text.size());
        return false;
    }
    m_pHost->SendPtzCmd(text.c_str());
    return true;
}

// Gives -1 when no button lies under the point, -2 when the auto button has no device to act on,
// and 0 otherwise, even when nothing could be sent.
int CPTZDlg::OnMousePTZ(int x, int y)
{
    const ptz::MoveButton* b = HitTest(x, y);
    if (!b)
        return -1;
    const int pan = m_cmbHSpeed->currentIndex() + 1;
    const int tilt = m_cmbVSpeed->currentIndex() + 1;
    std::string xmlVerb = b->xmlVerb;
    std::string libVerb = b->libVerb;
    int code = b->code;
    if (b->kind == ptz::ButtonKind::Auto) {
        DEV_INFO* dev = m_pHost ? m_pHost->SelectedDevice() : nullptr;
        if (!dev)
            return -2;
        // The toggle state lives in the device record, so it stays with the camera when another
        // one is selected. It is flipped before the command is sent.
        if (dev->PtzAuto) {
            xmlVerb = libVerb = "stop";
            code = ptz::kCodeStop;
            dev->PtzAuto = 0;
        } else {
            xmlVerb = libVerb = "auto";
            code = ptz::kCodeAutoOn;
            dev->PtzAuto = 1;
        }
    }

    std::string xml;
    // Lens commands carry no speed; the others take pan and tilt, with a layout of their own for
    // diagonal and auto.
    if (b->kind == ptz::ButtonKind::Lens)
        xml = ptz::VerbText(xmlVerb, ptz::kMoveLayout);
    else
        xml = ptz::MoveText(xmlVerb, pan, tilt,
                            b->kind == ptz::ButtonKind::Move ? ptz::kMoveLayout : ptz::kDiagonalLayout);
    PtzProtocolLibrary* lib = m_pHost ? &m_pHost->ProtocolLibrary() : nullptr;
    const std::string text =
        ptz::TextOrLibrary(lib, TargetPtzAddr(), libVerb.c_str(), pan, tilt, xml, "CPTZDlg::OnMousePTZ:");

    // The table's format strings differ: diagonal and auto rows take the verb and the text, the
    // others just the text. A row whose format does not fit its kind would make the log read a
    // wrong argument.
    if (b->kind == ptz::ButtonKind::Diagonal || b->kind == ptz::ButtonKind::Auto)
        WriteLog(6, b->logFormat, xmlVerb.c_str(), text.c_str());
    else
        WriteLog(6, b->logFormat, text.c_str());

    if (Send(text, ptz::kPanelCmdSize)) {
        // Only a press that sent a move holds the camera until the release;
        // the auto toggle runs until it is pressed again.
        if (b->kind != ptz::ButtonKind::Auto)
            m_bPtzMoving = 1;
        // Send succeeded, so m_pHost is known to be set here. The platform gets the numeric code
        // of the same move.
        m_pHost->SetPlatformPtzDirection(code, pan, tilt);
    }
    return 0;
}

void CPTZDlg::OnMouseRelease(int x, int y)
{
    WriteLog(6, "PTZDlg: Left button up...");
    const ptz::MoveButton* b = HitTest(x, y);
    // Letting go of the auto button must not end the auto run it has just started. That release
    // has m_bPtzMoving at 0 and overMove false, so it leaves below with PtzAuto untouched.
    const bool overMove = b && b->kind != ptz::ButtonKind::Auto;
    if (!m_bPtzMoving && !overMove)
        return;
    // Does nothing when no move is under way, so a release over a move button without a press that
    // was sent only clears the auto flag.
    StopPtzMove();
    if (DEV_INFO* dev = m_pHost ? m_pHost->SelectedDevice() : nullptr)
        dev->PtzAuto = 0;
}

void CPTZDlg::StopPtzMove()
{
    // Makes repeated calls harmless: one stop goes out for each move that was sent.
    if (!m_bPtzMoving)
        return;
    PtzProtocolLibrary* lib = m_pHost ? &m_pHost->ProtocolLibrary() : nullptr;
    const std::string text = ptz::TextOrLibrary(lib, TargetPtzAddr(), "stop", 0, 0,
                                                ptz::VerbText("stop", ptz::kStopLayout), "CPTZDlg::StopPtzMove:");
    WriteLog(6, "Action: PTZ stop, %s", text.c_str());
    // The outcome is not looked at: the platform is told to stop and the flag cleared even if the
    // text could not be sent.
    Send(text, ptz::kPanelCmdSize);
    if (m_pHost)
        m_pHost->SetPlatformPtzDirection(ptz::kCodeStop, 0, 0);
    m_bPtzMoving = 0;
}

void CPTZDlg::OnBnClickedBtnAdvancePtz()
{
    const int addr = TargetPtzAddr();
    const int i = m_cmbAdvance->currentIndex();
    if (i < 0 || !m_pHost)
        return;
    PtzProtocolLibrary& lib = m_pHost->ProtocolLibrary();
    std::string text;
    // The list has two parts: indexes below kAdvancedXmlCount have a built-in text, those above
    // exist only as verbs of the protocol library.
    if (i < ptz::kAdvancedXmlCount) {
        // Of the fixed entries only 27 and 28 may be replaced by the library's text, as AutoScan
        // and stop; the others pass a null library.
        const bool scan = i == 27 || i == 28;
        text = ptz::TextOrLibrary(scan ? &lib : nullptr, addr, i == 27 ? "AutoScan" : "stop", 0, 0,
                                  ptz::AdvancedText(i), "CPTZDlg::OnBnClickedBtnAdvancePtz():");
    } else {
        // There is no built-in text to fall back on here, so without the library text stays empty
        // and the method returns below.
        if (!lib.IsLoaded())
            WriteLog(6, "CPTZDlg::OnBnClickedBtnAdvancePtz(): g_pMainDlg->m_hPtzDllInst address is null.");
        else
            text = ptz::TextOrLibrary(&lib, addr, ptz::AdvancedLibraryVerb(i).c_str(), 0, 0, {},
                                      "CPTZDlg::OnBnClickedBtnAdvancePtz():");
    }
    if (text.empty())
        return;
    WriteLog(6, "Action: advance ptz, PtzCmd=%s", text.c_str());
    // The platform counts these entries from 1: index 0 goes as 1.
    if (Send(text, ptz::kPanelCmdSize))
        m_pHost->SetPlatformPtzAdvance(i + 1);
}

// Reads the entries back from the hidden delete list, which serves as the record of the last
// answer when a typed preset is checked.
std::vector<std::string> CPTZDlg::DeleteEntries() const
{
    std::vector<std::string> out;
    for (int i = 0; i < m_cmbDelPreset->count(); ++i)
        out.push_back(Gbk(m_cmbDelPreset->itemText(i)));
    return out;
}

void CPTZDlg::OnBnClickedBtnCallPreset()
{
    const std::string text = Gbk(m_cmbCallPreset->currentText());
    if (text.empty() || !m_pHost)
        return;
    // The platform gets the first try with the raw text; once it takes the call, no command text
    // is built and the checks below are not run.
    if (m_pHost->SetPlatformPtzPreset(ptz::kPlatformPresetCall, text.c_str())) {
        // Remembered so that OnPtzResponse can select the same place again after refilling the
        // list.
        m_nCallPresetSel = m_cmbCallPreset->currentIndex();
        return;
    }
    PtzProtocolLibrary& lib = m_pHost->ProtocolLibrary();
    std::string cmd;
    const int check = ptz::CheckPresetInput(text, DeleteEntries(), lib.IsLoaded());
    if (check == ptz::kPresetNumber) {
        const int n = ptz::PresetNumber(text);
        if (n < 1 || n > 255) {
            m_pHost->ShowMessage(LoadStr(388));
            return;
        }
        // A digits-only entry goes as its number ("007" calls 7).
        cmd = ptz::TextOrLibrary(&lib, TargetPtzAddr(), "PreCall", 0, n,
                                 ptz::PresetText("callpreset", std::to_string(n), ptz::kCallLayout),
                                 "CPTZDlg::OnMousePTZ:");
    } else if (check == ptz::kPresetLibrary) {
        // The accepted form is an s, a digit from 0 to 7, one character that is not looked at,
        // then act or stop: "s3-act" asks for ActScan with 3. Texts of up to three characters give
        // an empty tail and are refused.
        const std::string tail = text.size() > 3 ? text.substr(3) : std::string();
        if (text[0] != 's' || text.size() < 2 || text[1] < '0' || text[1] > '7' ||
            (tail != "act" && tail != "stop")) {
            m_pHost->ShowMessage(LoadStr(384));
            return;
        }
        cmd = ptz::TextOrLibrary(&lib, TargetPtzAddr(), tail == "act" ? "ActScan" : "StopScan", text[1] - '0', 0,
                                 {}, "CPTZDlg::OnMousePTZ:");
    }
    WriteLog(6, "Action: call preset number, PtzCmd=%s", cmd.c_str());
    // A check result other than the two handled above leaves cmd empty, and Send drops an empty
    // text.
    Send(cmd, ptz::kPanelCmdSize);
    m_nCallPresetSel = m_cmbCallPreset->currentIndex();
}

void CPTZDlg::ClearPresetLists()
{
    // The boxes are created in OnInitDialog; before that there is nothing to clear. The remembered
    // selection is kept and applies to the next answer.
    if (!m_cmbCallPreset)
        return;
    m_cmbCallPreset->clear();
    m_cmbDelPreset->clear();
    m_editAddPreset->clear();
}

// The same answer text is parsed twice: once into the four lists of the sub-pages, and once into
// the entries of the call and delete boxes.
void CPTZDlg::OnPtzResponse(const PtzAnswerMsg& msg)
{
    WriteLog(6, "CPTZDlg: recv ptz response,begin parse...");
    m_vecPreset.clear();
    m_vecHoming.clear();
    m_vecPatrol.clear();
    m_vecScan.clear();
    ptz::ParsePresetList(msg.text, m_vecPreset, m_vecHoming, m_vecPatrol, m_vecScan);
    m_pPresetDlg->RefreshList(m_vecPreset);
    m_pHomingDlg->RefreshList(m_vecHoming);
    m_pPatrolDlg->RefreshList(m_vecPatrol);
    m_pScanDlg->RefreshList(m_vecScan);

    std::vector<std::string> call, del;
    ptz::SplitPresetEntries(msg.text, call, del);
    m_cmbCallPreset->clear();
    m_cmbDelPreset->clear();
    for (const std::string& e : call)
        m_cmbCallPreset->addItem(Wide(e));
    for (const std::string& e : del)
        m_cmbDelPreset->addItem(Wide(e));
    // Restored by position, not by name, and only while the new list is long enough; otherwise
    // nothing is selected.
    m_cmbCallPreset->setCurrentIndex(m_nCallPresetSel >= 0 && m_nCallPresetSel < m_cmbCallPreset->count()
                                         ? m_nCallPresetSel
                                         : -1);
    if (m_cmbCallPreset->currentIndex() < 0)
        m_cmbCallPreset->setEditText(QString());
    m_cmbDelPreset->setCurrentIndex(m_cmbDelPreset->count() > 0 ? 0 : -1);

    // An answer that came from the platform is shown but not passed on.
    if (msg.source == PtzAnswerMsg::Source::Platform || !m_pHost)
        return;
    // A parent node that asked for this camera's list gets the answer too.
    const std::string mac = m_pHost->LocalMac();
    // Gathered under the registry's lock and sent after it is released, so the host's network call
    // does not run while the registry is held.
    std::vector<std::pair<std::string, int>> targets;
    DeviceRegistry::Shared().ForEachLocked([&](const DEV_INFO& d) {
        // Matches by the auxiliary id or by the device id, depending on where the answer came
        // from. The loop does not stop at the first hit, so several devices can each get their
        // reply.
        const bool match =
            msg.source == PtzAnswerMsg::Source::AuxPtzId ? d.AuxPtzId == msg.auxPtzId : msg.devId == d.DevId;
        if (!match)
            return;
        int ch = 0;
        // Bounded by the array, since the name may fill it without a terminating zero.
        const std::size_t n = strnlen(d.DevName, sizeof d.DevName);
        // For this device type the channel is the last character of the name: one ending in 3
        // gives channel 3. Other types send 0.
        if (d.DevType == DEV_TYPE_DVS && n > 0)
            ch = d.DevName[n - 1] - '0';
        targets.emplace_back(mac + ":" + fixedtext::Text(d.IPAddr), ch);
    });
    for (const auto& [key, ch] : targets)
        m_pHost->RspInvitePreset(key, ch, msg.text);
}

bool CPTZDlg::eventFilter(QObject* watched, QEvent* event)
{
    // A press that a child ignores reaches its parent too: act once.
    if (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonDblClick ||
        event->type() == QEvent::MouseButtonRelease) {
        auto* m = static_cast<QMouseEvent*>(event);
        // Type, time and screen position together identify an event. A press handed from a button
        // to its parent repeats all three, whereas the release that follows has another type and
        // gets through.
        const SeenEvent seen{static_cast<int>(event->type()), m->timestamp(), m->globalPosition().toPoint()};
        if (seen == m_lastMouse)
            return QWidget::eventFilter(watched, event);
        m_lastMouse = seen;
    }
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    // Qt reports the second press of a quick pair as a double click; without this case, fast
    // tapping would lose every other move.
    case QEvent::MouseButtonDblClick: {
        auto* m = static_cast<QMouseEvent*>(event);
        if (m->button() == Qt::LeftButton) {
            WriteLog(6, "PTZDlg: Left button down...");
            const QPoint g = m->globalPosition().toPoint();
            // The event is not consumed here, so the button still gets it and raises its own
            // click.
            OnMousePTZ(g.x(), g.y());
        }
        break;
    }
    case QEvent::MouseButtonRelease: {
        auto* m = static_cast<QMouseEvent*>(event);
        if (m->button() == Qt::LeftButton) {
            const QPoint g = m->globalPosition().toPoint();
            OnMouseRelease(g.x(), g.y());
        }
        break;
    }
    case QEvent::KeyPress: {
        const int k = static_cast<QKeyEvent*>(event)->key();
        // Swallowed before the child sees them, so Return in an editable box does not trigger
        // anything there.
        if (k == Qt::Key_Return || k == Qt::Key_Enter || k == Qt::Key_Escape)
            return true;
        break;
    }
    default:
        break;
    }
    return QWidget::eventFilter(watched, event);
}

void CPTZDlg::keyPressEvent(QKeyEvent* e)
{
    // The filter covers the children; this covers keys that reach the panel itself.
    if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter || e->key() == Qt::Key_Escape)
        return;
    QWidget::keyPressEvent(e);
}

void CPTZDlg::showEvent(QShowEvent* e)
{
    // A floating panel opens in the middle of the window it belongs to.
    if (isWindow()) {
        QWidget* owner = parentWidget() ? parentWidget()->window() : nullptr;
        // Without an owner the panel is centred on an assumed screen of 1024 by 768.
        const QRect area = owner ? owner->geometry() : QRect(0, 0, 1024, 768);
        move(area.center() - QPoint(width() / 2, height() / 2));
    }
    QWidget::showEvent(e);
}

void CPTZDlg::paintEvent(QPaintEvent*)
{
    // The picture is read on every paint; the buttons blend with it.
    QImage canvas(size(), QImage::Format_ARGB32_Premultiplied);
    // The plain colour remains where the picture does not cover the panel or could not be read.
    canvas.fill(QColor(226, 232, 240));
    {
        // The block ends this painter before canvas is drawn and captured below; an image should
        // not be read while a painter is still active on it.
        QPainter p(&canvas);
        m_bk.DrawImageFile(GetResourceDir() + "Images/Ptzbk.png", QRect(0, 0, 225, 300), &p);
    }
    QPainter(this).drawImage(0, 0, canvas);
    // Buttons take their background from the finished canvas, and only while they have none, so
    // later paints skip the copying.
    for (const auto& [id, b] : m_buttons)
        if (!b->HasBackground())
            b->CaptureBackground(canvas);
}
