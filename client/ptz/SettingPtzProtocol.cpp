/*
 * Shows the choice of whether the PTZ protocol library is in force, and carries it out. Building
 * the page reads the stored choice and, if there is one, starts a timer whose tick loads the
 * library. Save loads it at once and stores the choice; Cancel unloads it and stores an empty
 * root. Loading, and clearing the check box, also rebuild the panel's advanced list. Item 0 of the
 * combo box stands for the library and index -1 for no choice.
 */
#include "ptz/SettingPtzProtocol.h"

#include <QCheckBox>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>

#include "app/ConfigDocument.h"
#include "app/Log.h"
#include "app/StrFunc.h"
#include "components/ptzloader/PtzProtocolLibrary.h"
#include "platform/StringTable.h"
#include "ptz/PTZDlg.h"
#include "ptz/PtzHost.h"

CSettingPtzProtocol::CSettingPtzProtocol(IPtzHost* host, QWidget* parent)
    : QWidget(parent), m_pHost(host), m_timers([this](UINT_PTR id) { OnTimer(id); })
{
    // Runs in the body, when m_timers already exists, because it may start the load timer.
    OnInitDialog();
}

std::string CSettingPtzProtocol::FilePath()
{
    return ConfigFilePath("PtzProtocol.xml");
}

const char* CSettingPtzProtocol::DefaultText()
{
    // The root element is needed even without a choice in it: WriteChoice gives up on a document
    // that has none.
    return "<?xml version=\"1.0\" encoding=\"gb2312\" ?>\n<PtzProtocol>\n</PtzProtocol>";
}

void CSettingPtzProtocol::OnInitDialog()
{
    setObjectName("CSettingPtzProtocol");
    setWindowTitle(LoadStr(1016));
    m_check = new QCheckBox(LoadStr(1017), this);
    m_check->setProperty("ctrlId", 1363);
    m_check->setGeometry(20, 20, 240, 24);
    m_combo = new QComboBox(this);
    m_combo->setProperty("ctrlId", 1365);
    m_combo->setGeometry(20, 52, 240, 24);
    m_combo->addItem(LoadStr(1020));
    // Qt selects the first item added to an empty combo box, and index 0 would mean that the
    // library is wanted.
    m_combo->setCurrentIndex(-1);
    m_combo->setEnabled(false);
    m_btnSave = new QPushButton(LoadStr(1018), this);
    m_btnSave->setProperty("ctrlId", 1312);
    m_btnSave->setGeometry(20, 92, 80, 26);
    m_btnCancel = new QPushButton(LoadStr(1019), this);
    m_btnCancel->setProperty("ctrlId", 1001);
    m_btnCancel->setGeometry(110, 92, 80, 26);
    // The clicked signal comes from the user and not from setChecked, so restoring or resetting
    // the box in code does not run the handler.
    connect(m_check, &QCheckBox::clicked, this, [this] { OnBnClickedCheck(); });
    connect(m_btnSave, &QPushButton::clicked, this, [this] { OnBnClickedSave(); });
    connect(m_btnCancel, &QPushButton::clicked, this, [this] { OnBnClickedCancel(); });

    TiXmlDocument doc;
    const ConfigLoad r = LoadConfigDocument(doc, FilePath());
    if (r == ConfigLoad::Loaded) {
        const TiXmlElement* root = doc.RootElement();
        const TiXmlElement* choice = root ? root->FirstChildElement() : nullptr;
        const char* sel = choice ? choice->Attribute("SelIndex") : nullptr;
        if (sel) {
            const int index = XmlNumber(sel);
            // With one item in the list only 0 is kept. A stored 3 becomes -1, and the timer then
            // loads nothing.
            m_combo->setCurrentIndex(index >= 0 && index < m_combo->count() ? index : -1);
            m_check->setChecked(true);
            m_combo->setEnabled(true);
            m_timers.SetTimer(TIMER_PTZ_PROTOCOL_LOAD, 1000);
        }
    } else if (WantsDefault(r)) {
        WriteConfigText(FilePath(), DefaultText());
    }
}

void CSettingPtzProtocol::OnTimer(UINT_PTR id)
{
    if (id != TIMER_PTZ_PROTOCOL_LOAD)
        return;
    // Killed at its first tick, so the load is done once.
    m_timers.KillTimer(id);
    // The selection is read at the tick. If the user cancels or clears the box within the first
    // second, it is -1 by now and the library stays out.
    if (m_combo->currentIndex() == 0)
        LoadProtocolLibrary();
}

void CSettingPtzProtocol::LoadProtocolLibrary()
{
    if (!m_pHost)
        return;
    PtzProtocolLibrary& lib = m_pHost->ProtocolLibrary();
    lib.Unload();
    // Either failure is only logged; the panel step below runs in both cases.
    if (!lib.LoadFromFolder(GetAppDir()))
        WriteLog(3, "CSettingPtzProtocol: PTZ protocol library not loaded: %s", lib.LastError().c_str());
    else if (!lib.Function())
        WriteLog(3, "CSettingPtzProtocol: %s", lib.LastError().c_str());
    // The panel may not exist yet. Entries are taken off the end until the 40 XML verbs are left,
    // so a list of 58 loses 18.
    if (CPTZDlg* panel = m_pHost->PtzPanel()) {
        // A second load replaces the entries of the first.
        while (panel->m_cmbAdvance->count() > 40)
            panel->m_cmbAdvance->removeItem(panel->m_cmbAdvance->count() - 1);
        panel->AddLibraryAdvanceEntries();
    }
}

void CSettingPtzProtocol::Unload()
{
    if (m_pHost)
        m_pHost->ProtocolLibrary().Unload();
}

// Ticking the box only opens the combo box; loading waits for Save. Clearing it acts at once,
// unloading the library and filling the panel's list anew.
void CSettingPtzProtocol::OnBnClickedCheck()
{
    if (m_check->isChecked()) {
        m_combo->setEnabled(true);
        return;
    }
    Unload();
    m_combo->setCurrentIndex(-1);
    m_combo->setEnabled(false);
    if (CPTZDlg* panel = m_pHost ? m_pHost->PtzPanel() : nullptr) {
        panel->m_cmbAdvance->clear();
        panel->InitAdvanceList();
    }
}

void CSettingPtzProtocol::WriteChoice(int selIndex)
{
    TiXmlDocument doc;
    if (LoadConfigDocument(doc, FilePath()) != ConfigLoad::Loaded || !doc.RootElement())
        return;
    TiXmlElement* root = doc.RootElement();
    // Removes the old choice, so the file holds at most one. With a negative selIndex the root
    // stays empty, which the next start reads as no choice.
    root->Clear();
    if (selIndex >= 0) {
        TiXmlElement e("PtzProtocol");
        e.SetAttribute("SelIndex", selIndex);
        root->InsertEndChild(e);
    }
    SaveConfigDocument(doc, FilePath());
}

void CSettingPtzProtocol::OnBnClickedSave()
{
    if (m_combo->currentIndex() == 0) {
        // A failed load does not keep the choice from being stored, so the next start tries again.
        LoadProtocolLibrary();
        WriteChoice(0);
    }
    if (m_pHost)
        m_pHost->ShowMessage(LoadStr(261));
}

void CSettingPtzProtocol::OnBnClickedCancel()
{
    m_check->setChecked(false);
    m_combo->setCurrentIndex(-1);
    m_combo->setEnabled(false);
    Unload();
    WriteChoice(-1);
}

void CSettingPtzProtocol::keyPressEvent(QKeyEvent* e)
{
    // Returning without the base call leaves the event accepted, so Enter and Escape do not travel
    // on to a parent window.
    if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter || e->key() == Qt::Key_Escape)
        return;
    QWidget::keyPressEvent(e);
}
