/*
 * Builds the keyboard settings page by hand, fills it from the parameter file and writes it back
 * on Save. The value lists at the top tie combo indexes to the values in the file, in both
 * directions, so their order must match the order in which the combos are filled. A save runs in
 * steps that each depend on the last: check the port, write the file, take over the command mode,
 * then stop the controller and, if the switch is on, start it with its parameters. A missing host
 * is tolerated throughout; then nothing is shown or restarted.
 */
#include "ptz/KbConfig.h"

#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>

#include <cstdio>
#include <cstdlib>

#include "app/AppSettings.h"
#include "app/StrFunc.h"
#include "platform/StringTable.h"
#include "ptz/KeyboardParams.h"
#include "ptz/PTZKeyboardCtrl.h"
#include "ptz/PtzHost.h"

namespace {

constexpr int kBauds[] = {2400, 4800, 9600, 19200};
// Parallel to the literal items added to the data bits combo; adding a value means changing both
// places.
constexpr int kDataBits[] = {5, 6, 7, 8};
// In tenths, as the file holds them: 15 stands for the entry "1.5".
constexpr int kStopBits[] = {10, 15, 20};
// These are the words of the file and stay untranslated; the combo shows string table entries in
// the same order.
constexpr const char* kParity[] = {"NONE", "ODD", "EVEN"};
constexpr const char* kFlow[] = {"NONE", "HARDWARE", "SOFTWARE"};

// Gives the position of a value, or -1, which a combo box takes as no selection. A value in the
// file that the page does not offer therefore shows as an empty box.
template <class T, std::size_t N, class V>
int IndexOf(const T (&list)[N], const V& v)
{
    for (std::size_t i = 0; i < N; ++i)
        if (list[i] == v)
            return static_cast<int>(i);
    return -1;
}

// The way back from index to value; an empty combo has index -1 and yields none, so it is saved as
// 0 or as an empty text.
template <class T, std::size_t N>
T At(const T (&list)[N], int i, T none)
{
    return i >= 0 && i < static_cast<int>(N) ? list[i] : none;
}

}  // namespace

CKbConfig::CKbConfig(IPtzHost* host, QWidget* parent, std::string appDir)
    : QWidget(parent), m_pHost(host), m_strAppDir(appDir.empty() ? GetAppDir() : std::move(appDir))
{
    OnInitDialog();
}

void CKbConfig::OnInitDialog()
{
    setObjectName("CKbConfig");
    setWindowTitle(LoadStr(270));
    int y = 16;
    // y is captured by reference: each call places its row and moves on by 32 pixels, so the order
    // of the calls is the order on the page.
    auto row = [this, &y](int labelId, unsigned text, QWidget* control, int id) {
        auto* l = new QLabel(LoadStr(text), this);
        l->setProperty("ctrlId", labelId);
        l->setGeometry(16, y, 150, 24);
        control->setProperty("ctrlId", id);
        control->setGeometry(170, y, 140, 24);
        y += 32;
    };
    m_cmbSwitch = new QComboBox(this);
    m_cmbSwitch->addItems({LoadStr(243), LoadStr(244)});
    row(1297, 262, m_cmbSwitch, 1114);
    m_editPort = new QLineEdit(this);
    // Digits only, also for pasted text.
    m_editPort->setValidator(new QRegularExpressionValidator(QRegularExpression("[0-9]{0,9}"), m_editPort));
    row(1300, 263, m_editPort, 1048);
    m_cmbBaud = new QComboBox(this);
    for (int b : kBauds)
        m_cmbBaud->addItem(QString::number(b));
    row(1301, 264, m_cmbBaud, 1115);
    m_cmbDataBits = new QComboBox(this);
    m_cmbDataBits->addItems({"5", "6", "7", "8"});
    row(1305, 265, m_cmbDataBits, 1050);
    m_cmbStopBits = new QComboBox(this);
    m_cmbStopBits->addItems({"1", "1.5", "2"});
    row(1309, 266, m_cmbStopBits, 1052);
    m_cmbParity = new QComboBox(this);
    m_cmbParity->addItems({LoadStr(245), LoadStr(246), LoadStr(247)});
    row(1310, 267, m_cmbParity, 1054);
    m_cmbFlow = new QComboBox(this);
    m_cmbFlow->addItems({LoadStr(245), LoadStr(248), LoadStr(249)});
    row(1311, 268, m_cmbFlow, 1116);
    m_radioFocus = new QRadioButton(LoadStr(1417), this);
    m_radioFocus->setProperty("ctrlId", 1380);
    m_radioFocus->setGeometry(16, y, 300, 24);
    m_radioAll = new QRadioButton(LoadStr(1418), this);
    m_radioAll->setProperty("ctrlId", 1381);
    m_radioAll->setGeometry(16, y + 28, 300, 24);
    m_btnSave = new QPushButton(LoadStr(269), this);
    m_btnSave->setProperty("ctrlId", 1312);
    m_btnSave->setGeometry(170, y + 64, 80, 26);
    // activated fires for the user's choice and not for setCurrentIndex, so filling the page below
    // does not run the handler; EnableSettings is called there by hand.
    connect(m_cmbSwitch, &QComboBox::activated, this, [this] { OnSelchangeSwitch(); });
    connect(m_btnSave, &QPushButton::clicked, this, [this] { OnBnClickedSave(); });

    // Qt selects the first entry of a combo when it is filled; clearing that keeps an unread value
    // from looking like a chosen one.
    for (QComboBox* c : {m_cmbSwitch, m_cmbBaud, m_cmbDataBits, m_cmbStopBits, m_cmbParity, m_cmbFlow})
        c->setCurrentIndex(-1);

    std::string text;
    if (FILE* f = std::fopen(kb::ParamsFilePath(m_strAppDir).c_str(), "re")) {
        char buf[1024] = {};
        const std::size_t n = std::fread(buf, 1, sizeof buf - 1, f);
        std::fclose(f);
        text.assign(buf, n);
        kb::PageValues v;
        // The result is not needed: after a failed read v holds its defaults, so the switch shows
        // off and the port 0.
        kb::ReadPageValues(text, v);
        g_nKbSwitch = v.sw;
        m_cmbSwitch->setCurrentIndex(v.sw != 0 ? 0 : 1);
        m_editPort->setText(QString::number(v.comPort));
        m_cmbBaud->setCurrentIndex(IndexOf(kBauds, v.baudRate));
        m_cmbDataBits->setCurrentIndex(IndexOf(kDataBits, v.dataBits));
        m_cmbStopBits->setCurrentIndex(IndexOf(kStopBits, v.stopBits));
        // The string_view makes the comparison go by characters; with two plain pointers it would
        // compare addresses.
        m_cmbParity->setCurrentIndex(IndexOf(kParity, std::string_view(v.verify)));
        m_cmbFlow->setCurrentIndex(IndexOf(kFlow, std::string_view(v.flow)));
        EnableSettings(v.sw != 0);
    } else {
        // A fresh program folder: the keyboard off, with the usual line
        // settings offered for when it is switched on.
        m_cmbSwitch->setCurrentIndex(1);
        m_editPort->setText("1");
        m_cmbBaud->setCurrentIndex(IndexOf(kBauds, 9600));
        m_cmbDataBits->setCurrentIndex(IndexOf(kDataBits, 8));
        m_cmbStopBits->setCurrentIndex(IndexOf(kStopBits, 10));
        m_cmbParity->setCurrentIndex(0);
        m_cmbFlow->setCurrentIndex(0);
        EnableSettings(false);
    }
    (g_nKbConfigMode == 1 ? m_radioAll : m_radioFocus)->setChecked(true);
}

// The switch and the Save button are left out, so that a page turned off can still be saved or
// turned on again.
void CKbConfig::EnableSettings(bool on)
{
    for (QWidget* w : std::initializer_list<QWidget*>{m_editPort, m_cmbBaud, m_cmbDataBits, m_cmbStopBits,
                                                      m_cmbParity, m_cmbFlow, m_radioFocus, m_radioAll})
        w->setEnabled(on);
}

void CKbConfig::OnSelchangeSwitch()
{
    EnableSettings(m_cmbSwitch->currentIndex() == 0);
}

void CKbConfig::OnBnClickedSave()
{
    std::string port;
    WideToAnsi(m_editPort->text(), port);
    // The validator lets through at most nine digits, which fit a long. An empty field converts to
    // 0 and is refused below like any port outside 1 to 255.
    const long n = std::strtol(port.c_str(), nullptr, 10);
    if (n < 1 || n > 255) {
        if (m_pHost)
            m_pHost->ShowMessage(LoadStr(277));
        m_editPort->setText("1");
        return;
    }
    const bool enable = m_cmbSwitch->currentIndex() == 0;
    const std::string line =
        kb::FormatLine(enable ? 1 : 0, port, At(kBauds, m_cmbBaud->currentIndex(), 0),
                       At(kDataBits, m_cmbDataBits->currentIndex(), 0), At(kStopBits, m_cmbStopBits->currentIndex(), 0),
                       At(kParity, m_cmbParity->currentIndex(), ""), At(kFlow, m_cmbFlow->currentIndex(), ""));
    // A failed write ends here, before the mode or the running keyboard is touched and without the
    // closing message.
    if (!kb::SaveParamsFile(kb::ParamsFilePath(m_strAppDir), line))
        return;
    g_nKbConfigMode = m_radioFocus->isChecked() ? 0 : 1;

    if (CPTZKeyboardCtrl* ctrl = m_pHost ? m_pHost->KeyboardCtrl() : nullptr) {
        // Stopped in either case, so switching off needs nothing more, and switching on begins
        // from a stopped controller.
        ctrl->StopHandleKBMsg();
        if (enable) {
            ctrl->StartHandleKCMsg();
            std::string params;
            ctrl->GetKeyboardParams(params);
            ctrl->SetKeyboardControlParams(params);
        }
    }
    if (m_pHost)
        m_pHost->ShowMessage(LoadStr(261));
}

void CKbConfig::keyPressEvent(QKeyEvent* e)
{
    // Returning without ignoring the event leaves it accepted, so these keys do not travel on to
    // the parent widget.
    if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter || e->key() == Qt::Key_Escape)
        return;
    QWidget::keyPressEvent(e);
}
