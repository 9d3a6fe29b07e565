/*
 * Shows the alarm-sound, alarm-filter and time-sync settings held in process-wide globals and
 * writes the operator's changes back to them. The controls are filled from the globals before any
 * signal is connected. Sound and filter clicks change their globals at once, while the sync values
 * stay in the controls until OK checks them, stores them and passes them to the devices' controls.
 */
#include "alarm/SettingAlarmAudio.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QGroupBox>
#include <QIntValidator>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

#include "app/AppSettings.h"
#include "app/ConfigRecords.h"
#include "app/CtrlId.h"
#include "app/DeviceRegistry.h"
#include "app/Log.h"
#include "components/devctrl/CAuxPTZ.h"
#include "platform/StringTable.h"
#include "ui/ResMsgDlg.h"

namespace {

// String id of the message OK shows when a sync number is below 1.
constexpr UINT kIdsBadSyncNumbers = 39301;

// Digits only, at most three: 0 when empty or not a number.
int EditNumber(const QLineEdit* e)
{
    bool ok = false;
    const int n = e->text().toInt(&ok);
    // The 0 falls under the minimum of 1 in OnBnClickedOk, so an emptied field is refused there
    // once a value differs from the stored ones.
    return ok ? n : 0;
}

}  // namespace

CSettingAlarmAudio::CSettingAlarmAudio(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("CSettingAlarmAudio"));
    OnInitDialog();
}

void CSettingAlarmAudio::OnInitDialog()
{
    m_pMsgDlg = new CResMsgDlg(this);
    auto* group = new QButtonGroup(this);
    group->setExclusive(true);
    m_radioAlways = new QRadioButton(LoadStr(278), this);
    m_radioLinkage = new QRadioButton(LoadStr(279), this);
    group->addButton(m_radioAlways);
    group->addButton(m_radioLinkage);
    SetCtrlId(m_radioAlways, 1368);
    SetCtrlId(m_radioLinkage, 1369);
    m_radioAlways->setGeometry(20, 20, 420, 24);
    m_radioLinkage->setGeometry(20, 50, 420, 24);
    m_chkFilter = new QCheckBox(LoadStr(1425), this);
    SetCtrlId(m_chkFilter, 1383);
    m_chkFilter->setGeometry(20, 80, 420, 24);

    auto* box = new QGroupBox(LoadStr(1438), this);
    SetCtrlId(box, 1404);
    box->setGeometry(10, 115, 460, 150);
    m_chkSync = new QCheckBox(LoadStr(1441), box);
    SetCtrlId(m_chkSync, 1399);
    m_chkSync->setGeometry(12, 24, 400, 24);
    // Builds one label, number field and unit row; edit is a reference to the member pointer, so
    // the new field lands in m_editDiff or m_editInterval.
    auto row = [box](int y, int labelId, UINT text, QLineEdit*& edit, int editId) {
        auto* l = new QLabel(LoadStr(text), box);
        SetCtrlId(l, labelId);
        l->setGeometry(12, y, 250, 24);
        edit = new QLineEdit(box);
        SetCtrlId(edit, editId);
        edit->setMaxLength(3);
        // The validator lets 0 through, so the lower bound of 1 is kept by OnBnClickedOk.
        edit->setValidator(new QIntValidator(0, 999, edit));
        edit->setGeometry(270, y, 60, 24);
        auto* sec = new QLabel(LoadStr(749), box);
        sec->setGeometry(336, y, 60, 24);
    };
    row(56, 1401, 1439, m_editDiff, 1048);
    row(88, 1400, 1440, m_editInterval, 1049);
    m_btnOk = new QPushButton(LoadStr(850), this);
    SetCtrlId(m_btnOk, 1000);
    m_btnOk->setGeometry(390, 280, 80, 28);

    (g_nAlarmAudio != 0 ? m_radioAlways : m_radioLinkage)->setChecked(true);
    m_chkFilter->setChecked(g_nFilterAlarm != 0);
    m_editInterval->setText(QString::number(g_nSyncTimeInterval));
    m_editDiff->setText(QString::number(g_nSyncTimeDiff));
    m_chkSync->setChecked(g_nSyncTimeEnable != 0);
    // setChecked does not emit clicked, so the handler is called directly to match the two fields'
    // enabled state to the loaded setting.
    OnBnClickedSyncTime();

    connect(m_radioAlways, &QRadioButton::clicked, this, [this] { OnBnClickedAlarmAlways(); });
    connect(m_radioLinkage, &QRadioButton::clicked, this, [this] { OnBnClickedAlarmLinkage(); });
    connect(m_chkFilter, &QCheckBox::clicked, this, [this] { OnBnClickedFilterAlarm(); });
    connect(m_chkSync, &QCheckBox::clicked, this, [this] { OnBnClickedSyncTime(); });
    connect(m_btnOk, &QPushButton::clicked, this, [this] { OnBnClickedOk(); });
}

void CSettingAlarmAudio::OnBnClickedAlarmAlways()
{
    if (m_radioAlways->isChecked()) {
        g_nAlarmAudio = 1;
    } else {
        // A click leaves a radio of an exclusive group checked, so this branch serves calls made
        // while the button is unchecked.
        g_nAlarmAudio = 0;
        m_radioLinkage->setChecked(true);
    }
}

void CSettingAlarmAudio::OnBnClickedAlarmLinkage()
{
    m_radioLinkage->setChecked(true);
    g_nAlarmAudio = 0;
}

void CSettingAlarmAudio::OnBnClickedFilterAlarm()
{
    g_nFilterAlarm = m_chkFilter->isChecked() ? 1 : 0;
}

void CSettingAlarmAudio::OnBnClickedSyncTime()
{
    const bool on = m_chkSync->isChecked();
    m_editDiff->setEnabled(on);
    m_editInterval->setEnabled(on);
}

void CSettingAlarmAudio::OnBnClickedOk()
{
    // Read into locals first, so that a refused entry leaves the stored settings as they were.
    const int enable = m_chkSync->isChecked() ? 1 : 0;
    const int interval = EditNumber(m_editInterval);
    const int diff = EditNumber(m_editDiff);
    // Comes before the range check: with the defaults 0, 60 and 10 untouched, OK returns silently
    // and sends nothing; changing 60 to 30 goes on.
    if (enable == g_nSyncTimeEnable && interval == g_nSyncTimeInterval && diff == g_nSyncTimeDiff)
        return;
    // A device cannot compare every 0 seconds nor keep a difference of 0.
    if (interval < 1 || diff < 1) {
        m_pMsgDlg->ShowMessage(LoadStr(kIdsBadSyncNumbers), 2);
        return;
    }
    // Set before the loop, because the lambda captures nothing and reads these globals.
    g_nSyncTimeEnable = enable;
    g_nSyncTimeInterval = interval;
    g_nSyncTimeDiff = diff;
    WriteLog(6, "CSettingAlarmAudio: time sync enable=%d diff=%d interval=%d", enable, diff, interval);
    // Devices without an AuxPtz are skipped. The difference goes before the interval in the call.
    DeviceRegistry::Shared().ForEach([](DEV_INFO& d) {
        if (d.AuxPtz)
            d.AuxPtz->SetSyncTime(d.AuxPtzId, g_nSyncTimeEnable, g_nSyncTimeDiff, g_nSyncTimeInterval);
    });
}

void CSettingAlarmAudio::keyPressEvent(QKeyEvent* e)
{
    // Accepting these keys stops them from travelling up to the parent dialog, where Enter could
    // press a default button and Escape close it.
    if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter || e->key() == Qt::Key_Escape) {
        e->accept();
        return;
    }
    QWidget::keyPressEvent(e);
}
