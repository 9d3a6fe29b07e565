// The two trees of the users page: user groups with their users, and roles.
// A click shows the record in the users page's forms. UI thread.
#pragma once

#include <QWidget>

#include <functional>

#include "app/ConfigRecords.h"

class QTreeWidget;
class QTreeWidgetItem;

class CUserListDlg : public QWidget {
    Q_OBJECT
public:
    explicit CUserListDlg(QWidget* parent = nullptr);

    void RefreshUserTree();
    void RefreshRoleTree();
    void OnNMClickUserTree(QTreeWidgetItem* item);
    void OnNMClickRoleTree(QTreeWidgetItem* item);

    // Where a click goes (the users page's forms); null clears a form.
    std::function<void(const USER_INFO*)> showUser = [](const USER_INFO*) {};
    std::function<void(const USER_GROUP_INFO*)> showGroup = [](const USER_GROUP_INFO*) {};
    std::function<void(const ROLE_INFO*)> showRole = [](const ROLE_INFO*) {};

    QTreeWidget* UserTree() const { return m_treeUser; }
    QTreeWidget* RoleTree() const { return m_treeRole; }

protected:
    void resizeEvent(QResizeEvent* e) override;
    void paintEvent(QPaintEvent* e) override;

private:
    QTreeWidget* m_treeUser = nullptr;
    QTreeWidget* m_treeRole = nullptr;
};
