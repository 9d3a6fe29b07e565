/*
 * Builds the settings page from fixed positions, fills the controls from the global settings and
 * writes each operator action straight back to its global. OnInitDialog fills the controls first
 * and connects the handlers afterwards. Two handlers, last frame and monitor mode, also call the
 * host so that open grids follow at once; the others only store a value.
 */
#include "live/SetSwitchStreamDlg.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QRadioButton>

#include "app/AppSettings.h"
#include "app/CtrlId.h"
#include "platform/StringTable.h"

namespace {

// Texts of the start layout list: "1" .. "64".
constexpr UINT kLayoutTexts[12] = {878, 879, 894, 895, 896, 960, 961, 897, 898, 899, 962, 963};

// Gives a control its id and a fixed height of 24, and returns the same pointer with its own type,
// so creation, placing and assignment fit in one statement. Ownership stays with the Qt parent.
template <class W>
W* Place(W* w, int id, int x, int y, int width)
{
    SetCtrlId(w, id);
    w->setGeometry(x, y, width, 24);
    return w;
}

}  // namespace

CSetSwitchStreamDlg::CSetSwitchStreamDlg(LivePreviewHost* host, QWidget* parent) : QWidget(parent), m_pHost(host)
{
    OnInitDialog();
}

void CSetSwitchStreamDlg::OnInitDialog()
{
    setObjectName("CSetSwitchStreamDlg");
    m_chkAutoSwitch = Place(new QCheckBox(LoadStr(1051), this), 1367, 16, 16, 460);
    m_chkLastFrame = Place(new QCheckBox(LoadStr(1412), this), 1372, 16, 48, 460);
    Place(new QLabel(LoadStr(1413), this), 1373, 16, 84, 160);
    m_radioBmp = Place(new QRadioButton(".BMP", this), 1374, 180, 84, 80);
    m_radioJpg = Place(new QRadioButton(".JPG", this), 1375, 264, 84, 80);
    m_radioYuv = Place(new QRadioButton(LoadStr(1414), this), 1376, 348, 84, 120);
    // The button ids are the stored format values themselves, 2 for BMP, 1 for JPG and 0 for raw
    // data, so the clicked id can be saved without a conversion.
    auto* formats = new QButtonGroup(this);
    formats->addButton(m_radioBmp, 2);
    formats->addButton(m_radioJpg, 1);
    formats->addButton(m_radioYuv, 0);
    Place(new QLabel(LoadStr(1416), this), 1377, 16, 120, 260);
    m_cmbLayout = Place(new QComboBox(this), 1378, 280, 120, 80);
    m_chkMonitor = Place(new QCheckBox(LoadStr(1422), this), 1382, 16, 156, 460);
    m_chkExitConfirm = Place(new QCheckBox(LoadStr(1465), this), 1419, 16, 188, 460);

    m_chkAutoSwitch->setChecked(g_nAutoSwitchStream != 0);
    m_chkLastFrame->setChecked(g_nShowLastFrame != 0);
    // Any stored value but raw data and JPG shows BMP, without changing it.
    (g_nCapturePicFmt == 0 ? m_radioYuv : g_nCapturePicFmt == 1 ? m_radioJpg : m_radioBmp)->setChecked(true);
    // The texts must stay in the order of kLayouts, because the list index is used directly as an
    // index into that array.
    for (UINT id : kLayoutTexts)
        m_cmbLayout->addItem(LoadStr(id));
    // A stored 9 selects index 4. A stored 5 is not in kLayouts and leaves index 1 selected, while
    // the setting itself keeps its 5.
    int index = 1;  // an unlisted layout shows "4"
    for (int i = 0; i < 12; ++i)
        if (kLayouts[i] == g_nDefDisplayMode)
            index = i;
    m_cmbLayout->setCurrentIndex(index);
    m_chkMonitor->setChecked(g_nMonitorMode != 0);
    m_chkExitConfirm->setChecked(g_nExitConfirm != 0);

    // Operator actions only: filling the controls above changes no setting.
    connect(m_chkAutoSwitch, &QCheckBox::clicked, this, [this] { OnBnClickedAutoSwitch(); });
    connect(m_chkLastFrame, &QCheckBox::clicked, this, [this] { OnBnClickedShowLastFrame(); });
    connect(formats, &QButtonGroup::idClicked, this, [this](int id) { OnBnClickedPicFormat(id); });
    // The activated signal also comes when the operator picks the entry already shown, so choosing
    // "4" replaces an unlisted stored value with 4.
    connect(m_cmbLayout, &QComboBox::activated, this, [this] { OnSelchangeDefaultLayout(); });
    connect(m_chkMonitor, &QCheckBox::clicked, this, [this] { OnBnClickedMonitorMode(); });
    connect(m_chkExitConfirm, &QCheckBox::clicked, this, [this] { OnBnClickedExitConfirm(); });
}

void CSetSwitchStreamDlg::OnBnClickedAutoSwitch()
{
    g_nAutoSwitchStream = m_chkAutoSwitch->isChecked() ? 1 : 0;
}

void CSetSwitchStreamDlg::OnBnClickedShowLastFrame()
{
    // The setting is written before the host is called, because the host hands the current value
    // to the panes.
    g_nShowLastFrame = m_chkLastFrame->isChecked() ? 1 : 0;
    if (m_pHost)
        m_pHost->ApplyShowLastFrame();
}

void CSetSwitchStreamDlg::OnBnClickedPicFormat(int format)
{
    g_nCapturePicFmt = format;
}

void CSetSwitchStreamDlg::OnSelchangeDefaultLayout()
{
    const int index = m_cmbLayout->currentIndex();
    // The combo box reports -1 when nothing is selected; that and any index past the array fall
    // back to 4 panes.
    g_nDefDisplayMode = index >= 0 && index < 12 ? kLayouts[index] : 4;
}

void CSetSwitchStreamDlg::OnBnClickedMonitorMode()
{
    g_nMonitorMode = m_chkMonitor->isChecked() ? 1 : 0;
    if (m_pHost)
        m_pHost->SetMonitorGrids(g_nMonitorMode != 0);
}

void CSetSwitchStreamDlg::OnBnClickedExitConfirm()
{
    g_nExitConfirm = m_chkExitConfirm->isChecked() ? 1 : 0;
}

// setChecked does not raise clicked, so this refresh does not write the setting back.
void CSetSwitchStreamDlg::showEvent(QShowEvent* e)
{
    // The exit prompt can be switched elsewhere too.
    m_chkExitConfirm->setChecked(g_nExitConfirm != 0);
    QWidget::showEvent(e);
}

// Enter and Escape end here with the event still accepted, so they do not travel on to the parent,
// where a dialog would take them as its default or cancel key. Other keys go through the base
// class.
void CSetSwitchStreamDlg::keyPressEvent(QKeyEvent* e)
{
    if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter || e->key() == Qt::Key_Escape)
        return;
    QWidget::keyPressEvent(e);
}
