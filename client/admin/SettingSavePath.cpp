/*
 * Shows the user's stored folder, lets the operator pick another in a folder browser and, on save,
 * puts it into the login-history entry, has the history written and hands the folder to
 * setSnapshotPath. The field is read-only, so its text changes only through the stored path, the
 * browser or the cancel button. A browsed folder is only displayed until save runs. m_strSavePath
 * keeps the folder last loaded or saved, and ShowStoredPath puts that one back.
 */
#include "admin/SettingSavePath.h"

#include <QFileDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <cstring>

#include "admin/PageKeys.h"
#include "app/AppSettings.h"
#include "app/ConfigDocument.h"
#include "app/ConfigRecords.h"
#include "app/CtrlId.h"
#include "app/UserInfoFile.h"
#include "platform/StringTable.h"
#include "ui/GdipButton.h"
#include "ui/ResMsgDlg.h"

namespace {

// The logged-in user's login-history entry, or null.
LOGIN_INFO* UserEntry()
{
    // Names must match exactly, case included, and the first match wins. The pointer leads into
    // the global list, so callers look it up again for each use instead of keeping it.
    for (LOGIN_INFO& l : g_lstLoginInfo)
        if (std::strcmp(l.UserName, g_LoginSession.UserName) == 0)
            return &l;
    return nullptr;
}

}  // namespace

CSettingSavePath::CSettingSavePath(QWidget* parent) : QWidget(parent)
{
    setWindowTitle(LoadStr(950));
    m_pMsgDlg = new CResMsgDlg(this);
    auto* label = new QLabel(LoadStr(951), this);
    SetCtrlId(label, 1004);
    m_edit = new QLineEdit(this);
    SetCtrlId(m_edit, 1048);
    m_edit->setReadOnly(true);
    const std::pair<int, UINT> buttons[] = {{1189, 952}, {1312, 953}, {1001, 954}};
    for (const auto& [id, caption] : buttons) {
        auto* b = new CGdipButton(this);
        SetCtrlId(b, id);
        b->LoadNormalImage(189, "PNG");
        b->SetButtonText(LoadStr(caption));
    }
    // The page's own buttons: its message box reuses the ids 1000 and 1001.
    connect(static_cast<QPushButton*>(FindChildCtrl(this, 1189)), &QPushButton::clicked, this, [this] { OnBnClickedBrowse(); });
    connect(static_cast<QPushButton*>(FindChildCtrl(this, 1312)), &QPushButton::clicked, this, [this] { OnBnClickedSave(); });
    connect(static_cast<QPushButton*>(FindChildCtrl(this, 1001)), &QPushButton::clicked, this, [this] { OnBnClickedCancel(); });
    // Both hooks get their defaults here, so a replacement must be assigned after construction.
    m_browse = [this] { return QFileDialog::getExistingDirectory(this, LoadStr(955)); };
    save = [] { SaveUserInfo(); };
    if (const LOGIN_INFO* l = UserEntry()) {
        m_strSavePath = QString::fromUtf8(l->SavePath);
        m_edit->setText(m_strSavePath);
    }
}

void CSettingSavePath::resizeEvent(QResizeEvent*)
{
    FindChildCtrl(this, 1004)->setGeometry(20, 20, std::max(300, width() - 40), 22);
    m_edit->setGeometry(20, 50, std::max(200, width() - 200), 23);
    // The browse button follows the field's right edge: at width 600 the field spans 20 to 419 and
    // the button starts at 427.
    const int x = m_edit->geometry().right() + 8;
    FindChildCtrl(this, 1189)->setGeometry(x, 50, 60, 23);
    FindChildCtrl(this, 1312)->setGeometry(20, 90, 60, 23);
    FindChildCtrl(this, 1001)->setGeometry(90, 90, 60, 23);
}

void CSettingSavePath::keyPressEvent(QKeyEvent* e)
{
    if (admin::IsDialogKey(e)) {
        e->accept();
        return;
    }
    QWidget::keyPressEvent(e);
}

void CSettingSavePath::ShowStoredPath() { m_edit->setText(m_strSavePath); }

void CSettingSavePath::OnBnClickedBrowse()
{
    // A missing hook and a cancelled browser both give an empty string, which leaves the field as
    // it was.
    const QString chosen = m_browse ? m_browse() : QString();
    if (!chosen.isEmpty())
        m_edit->setText(chosen);
}

void CSettingSavePath::OnBnClickedSave()
{
    // Text of blanks alone counts as empty and is refused before anything is changed.
    const QString text = m_edit->text().trimmed();
    if (text.isEmpty()) {
        m_pMsgDlg->ShowMessage(LoadStr(956), 2);
        return;
    }
    m_strSavePath = text;
    // toStdString gives UTF-8, which the constructor's fromUtf8 expects when it reads SavePath
    // back.
    const std::string folder = text.toStdString();
    if (LOGIN_INFO* l = UserEntry()) {
        CopyField(l->SavePath, folder.c_str());
        // Stored now: a folder chosen and saved is not lost when the program
        // does not reach its normal exit.
        if (save)
            save();
    }
    setSnapshotPath(g_nLanguage == 1 ? 1 : 0, folder);
    m_pMsgDlg->ShowMessage(LoadStr(723), 2);
}

// Empties only the visible field. m_strSavePath stays, so ShowStoredPath can restore it, while a
// save straight after this is refused as empty.
void CSettingSavePath::OnBnClickedCancel() { m_edit->clear(); }
