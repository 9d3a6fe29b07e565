/*
 * Fills the user and role trees from the device tree object and turns a click into a record for
 * the forms. The clicked item's depth decides the kind of record, the name stored in the item
 * finds it in the global lists, and the callbacks pass it on. Until the owner sets those
 * callbacks, clicks have no effect.
 */
#include "admin/UserListDlg.h"

#include <QPainter>
#include <QTreeWidget>

#include "admin/UserAdmin.h"
#include "app/CtrlId.h"
#include "app/StrFunc.h"
#include "devtree/DevTree.h"
#include "ui/GdiManger.h"

namespace {

// The record name an item of the user or role tree carries.
std::string ItemName(const QTreeWidgetItem* item)
{
    // Read as raw bytes, so the name compares with the list records without any text conversion.
    return item ? item->data(0, Qt::UserRole + 1).toByteArray().toStdString() : std::string();
}

QTreeWidget* MakeTree(QWidget* parent, int id)
{
    auto* t = new QTreeWidget(parent);
    SetCtrlId(t, id);
    t->setHeaderHidden(true);
    t->setStyleSheet(QStringLiteral("QTreeView::item { height: 20px; }"));
    return t;
}

}  // namespace

CUserListDlg::CUserListDlg(QWidget* parent) : QWidget(parent)
{
    m_treeUser = MakeTree(this, 1074);
    m_treeRole = MakeTree(this, 1075);
    // Clicks alone drive the forms; a selection change does nothing.
    connect(m_treeUser, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem* i) { OnNMClickUserTree(i); });
    connect(m_treeRole, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem* i) { OnNMClickRoleTree(i); });
    RefreshUserTree();
    RefreshRoleTree();
}

void CUserListDlg::RefreshUserTree()
{
    GetDevTree()->BuildUserTree(m_treeUser);
    // Selecting the root does not emit itemClicked, so a refresh leaves the forms as they are.
    if (QTreeWidgetItem* root = TreeRoot(m_treeUser))
        m_treeUser->setCurrentItem(root);
}

void CUserListDlg::RefreshRoleTree() { GetDevTree()->BuildRoleTree(m_treeRole); }

void CUserListDlg::OnNMClickUserTree(QTreeWidgetItem* item)
{
    if (!item)
        return;
    // Holds no lists of its own; its finders search the global ones. A name no longer found gives
    // null, which clears the form.
    UserAdmin lists;
    if (!item->parent()) {
        showUser(nullptr);
        showGroup(nullptr);
    } else if (!item->parent()->parent()) {
        showGroup(lists.FindUserGroup(ItemName(item)));
    } else if (item->childCount() == 0) {
        // Below the groups, only an item without children is taken as a user.
        showUser(lists.FindUser(ItemName(item)));
    }
}

void CUserListDlg::OnNMClickRoleTree(QTreeWidgetItem* item)
{
    if (!item)
        return;
    UserAdmin lists;
    if (!item->parent())
        showRole(nullptr);
    else
        showRole(lists.FindRole(ItemName(item)));
}

void CUserListDlg::resizeEvent(QResizeEvent*)
{
    // At a height of 400 each tree gets 188: the upper ends at 188, the lower runs from 210 to
    // 398.
    const int half = height() / 2 - 12;
    m_treeUser->setGeometry(0, 0, width(), half);
    m_treeRole->setGeometry(0, height() / 2 + 10, width(), half);
}

void CUserListDlg::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    CGdiManger bg;
    bg.DrawImageFile(GetResourceDir() + "Images/DevlistBk.png", rect(), &p);
}
