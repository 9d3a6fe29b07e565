/*
 * Asks for the rows and columns of the TV wall and writes them into the owning wall dialog. Create
 * must run once before the dialog is shown, as it builds the controls; each show then loads the
 * owner's present size through OnInitDialog. OnOK stores the new size and has the owner reset its
 * layout, while OnCancel leaves the owner untouched. Both only hide the dialog, so it can be shown
 * again, and leave their outcome in m_nResult.
 */
#include "tvwall/DrawTVwallDlg.h"

#include <QComboBox>
#include <QFontMetrics>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>

#include <algorithm>

#include "platform/StringTable.h"
#include "tvwall/TVWallDlg.h"
#include "ui/UiCommon.h"

CDrawTVwallDlg::CDrawTVwallDlg(CTVWallDlg* owner) : m_pOwner(owner)
{
    setObjectName(QStringLiteral("CDrawTVwallDlg"));
}

void CDrawTVwallDlg::Create(QWidget* parent)
{
    // The Dialog flag keeps this a window of its own; a plain setParent would embed it in the
    // parent.
    setParent(parent, Qt::Dialog);
    m_pRowsLabel = new QLabel(this);
    m_pColumnsLabel = new QLabel(this);
    m_pRows = new QComboBox(this);
    m_pColumns = new QComboBox(this);
    m_pOk = new QPushButton(this);
    m_pCancel = new QPushButton(this);
    for (int i = 1; i <= 20; ++i) {
        m_pRows->addItem(QString::number(i));
        m_pColumns->addItem(QString::number(i));
    }
    setWindowTitle(LoadStr(857));
    m_pRowsLabel->setText(LoadStr(858));
    m_pColumnsLabel->setText(LoadStr(859));
    m_pOk->setText(LoadStr(1065));
    m_pCancel->setText(LoadStr(1015));
    // Labels as wide as their longest text in either language.
    const QFontMetrics fm(font());
    const int labelW = std::max({fm.horizontalAdvance(m_pRowsLabel->text()),
                                 fm.horizontalAdvance(m_pColumnsLabel->text()), 90}) + 8;
    const int rowH = std::max(fm.height() + 10, 26);
    m_pRowsLabel->setGeometry(20, 24, labelW, rowH);
    m_pRows->setGeometry(28 + labelW, 24, 90, rowH);
    m_pColumnsLabel->setGeometry(20, 34 + rowH, labelW, rowH);
    m_pColumns->setGeometry(28 + labelW, 34 + rowH, 90, rowH);
    // With short labels labelW is 90 + 8 = 98, the row needs 48 + 98 + 90 = 236, and the minimum
    // of 260 applies.
    const int w = std::max(48 + labelW + 90, 260);
    const int buttonsY = 54 + 2 * rowH;
    const int bw = std::max({fm.horizontalAdvance(m_pOk->text()), fm.horizontalAdvance(m_pCancel->text()), 60}) + 24;
    m_pOk->setGeometry(w / 2 - bw - 8, buttonsY, bw, rowH + 2);
    m_pCancel->setGeometry(w / 2 + 8, buttonsY, bw, rowH + 2);
    setFixedSize(w, buttonsY + rowH + 22);
    QObject::connect(m_pOk, &QPushButton::clicked, this, [this] { OnOK(); });
    QObject::connect(m_pCancel, &QPushButton::clicked, this, [this] { OnCancel(); });
    hide();
}

void CDrawTVwallDlg::OnInitDialog()
{
    if (!m_pOwner || !m_pRows)
        return;
    // Item 0 holds "1", so a size of 4 selects index 3; a size outside 1 to 20 leaves the box
    // empty.
    auto select = [](QComboBox* box, int value) {
        box->setCurrentIndex(value >= 1 && value <= 20 ? value - 1 : -1);
    };
    select(m_pRows, m_pOwner->m_nTVWallX);
    select(m_pColumns, m_pOwner->m_nTVWallY);
    m_nResult = 0;
}

void CDrawTVwallDlg::showEvent(QShowEvent* e)
{
    OnInitDialog();
    QWidget::showEvent(e);
}

void CDrawTVwallDlg::OnOK()
{
    if (!m_pOwner)
        return;
    if (!m_pOwner->m_model.m_lstMonitor.empty()) {
        const QString question = LoadStr(39432);
        // m_confirm, when set, answers in place of the message box.
        const bool go = m_confirm ? m_confirm(question)
                                  : QMessageBox::question(this, ui::UiTitle(), question,
                                                          QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
        if (!go)
            return;  // the dialog stays open; nothing changed
        // The decoders are stopped while the old size and layout still stand; ResetLayout must
        // come after both new dimensions are stored.
        m_pOwner->StopAllDecoders();
    }
    // An empty box keeps its dimension (never a size of 0).
    if (m_pRows->currentIndex() >= 0)
        m_pOwner->m_nTVWallX = m_pRows->currentText().toInt();
    if (m_pColumns->currentIndex() >= 0)
        m_pOwner->m_nTVWallY = m_pColumns->currentText().toInt();
    m_pOwner->ResetLayout();
    // 1 means accepted, 2 cancelled, and 0 that the dialog was opened and not yet answered.
    m_nResult = 1;
    hide();
}

void CDrawTVwallDlg::OnCancel()
{
    m_nResult = 2;
    hide();
}
