// The record strategy page: sub-page 2 of the configuration page. One scheme
// at a time in a form (name, storage policy, trigger, three storage paths,
// record settings, seven week segments) beside the device tree and the
// scheme's channel tree; Add, Modify and Del change g_lstRecSchemeInfo under
// g_csConfig and save RecInfo.xml at once. The scheduler picks the change up
// at its next pass; the page first stops what ran on the changed channels.
#pragma once

#include <QWidget>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/ConfigRecords.h"
#include "platform/MessageWindow.h"
#include "record/RecSchemeRules.h"

class CGdipButton;
class CResMsgDlg;
class CTGroupBox;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QTimeEdit;
class QTreeWidget;
class QTreeWidgetItem;

class CSettingRecordDlg : public QWidget {
public:
    explicit CSettingRecordDlg(QWidget* parent = nullptr);
    ~CSettingRecordDlg() override;

    // Called from outside the page.
    void FillDeviceTree();
    void ShowScheme(REC_SCHEME_INFO* scheme);
    int CreateDefaultScheme();
    void AddDevToDefaultScheme(DEV_INFO dev);
    // 1 usable (5 GiB or more free), 0 not; CheckStorageSpace also says so.
    int HasFreeSpace(const std::string& path);
    int CheckStorageSpace(const std::string& path);
    platform::HWND Hwnd() const { return m_wnd.Hwnd(); }

    // Handlers.
    void OnBnClickedBtnBrowse(int k);  // 1..3
    void OnBnClickedBtnAddDev();
    void OnBnClickedBtnRemoveDev();
    void OnBnClickedBtnAddScheme();
    void OnBnClickedBtnModify();
    void OnBnClickedBtnDelScheme();
    void OnCbnSelchangeTrigger(int index);
    void OnRecordStateChanged();
    // A click on a tree's root checks or unchecks every channel.
    void OnRootClicked(QTreeWidget* tree);

    // The folder chooser of the browse buttons (tests replace it); an
    // empty result means cancelled.
    std::function<QString(QWidget* owner, const QString& title)> m_fnChooseFolder;
    // The form as it stands (tests read and fill it through the widgets).
    rec::SchemeForm ReadForm() const;

    REC_SCHEME_INFO* m_pCurScheme = nullptr;
    int m_bDefaultCreated = 0;
    int m_bInited = 0;
    CResMsgDlg* m_pMsgDlg = nullptr;

    // Controls, by their template ids.
    QLineEdit* m_editName = nullptr;       // 1048
    QLineEdit* m_editKeepDays = nullptr;   // 1049
    QComboBox* m_cmbStorage = nullptr;     // 1114
    QComboBox* m_cmbEnable = nullptr;      // 1115
    QComboBox* m_cmbStream = nullptr;      // 1116
    QComboBox* m_cmbTrigger = nullptr;     // 1118
    QComboBox* m_cmbFileLen = nullptr;     // 1296
    QComboBox* m_cmbPreRec = nullptr;      // 1286
    QLineEdit* m_editPath[3] = {};         // 1050..1052
    QLineEdit* m_editDetect = nullptr;     // 1055
    QLabel* m_lblDetect = nullptr;         // 1188
    QCheckBox* m_chkAudio = nullptr;       // 1202
    QTreeWidget* m_treeDev = nullptr;      // 1143
    QTreeWidget* m_treeScheme = nullptr;   // 1142
    QCheckBox* m_chkRow[7] = {};
    QComboBox* m_cmbDay[7] = {};
    QTimeEdit* m_timeFrom[7] = {};
    QTimeEdit* m_timeTo[7] = {};
    CGdipButton* m_btnAddScheme = nullptr;  // 1172
    CGdipButton* m_btnDelScheme = nullptr;  // 1187
    CGdipButton* m_btnModify = nullptr;     // 1171

protected:
    void resizeEvent(QResizeEvent* e) override;
    void paintEvent(QPaintEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;

private:
    void BuildControls();
    void InitTrees();
    void ResetTimeSegments();
    void ExpandAll(QTreeWidget* tree);
    QTreeWidgetItem* AddChannelItem(QTreeWidget* tree, const DEV_INFO& live);
    QTreeWidgetItem* SchemeRoot() const;
    void Msg(UINT id);
    void Msg(const QString& text);
    // The answer to a change of the scheme file, once it is saved (or not).
    void SavedMsg(UINT id);
    // The stop procedures of a changed (modify) or removed (delete) scheme's
    // channel; g_csConfig held.
    void StopForModify(DEV_INFO& d);
    void StopForDelete(DEV_INFO& d);
    LRESULT OnMessage(UINT msg, WPARAM wParam, platform::Payload& payload);

    platform::MessageWindow m_wnd;
    CTGroupBox* m_frameOuter = nullptr;
    CTGroupBox* m_frameBasic = nullptr;
    CTGroupBox* m_frameRecord = nullptr;
    std::vector<QWidget*> m_basicLabels;
    // Removed schemes stay readable while m_pCurScheme may point at one.
    std::vector<std::unique_ptr<REC_SCHEME_INFO>> m_removed;
};
