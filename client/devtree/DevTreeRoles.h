// The data roles in which a tree item carries its key (see DevTree.h).
#pragma once

#include <Qt>

namespace devtree {

constexpr int kRoleKind = Qt::UserRole;
constexpr int kRoleKey1 = Qt::UserRole + 1;
constexpr int kRoleKey2 = Qt::UserRole + 2;
constexpr int kRoleKey3 = Qt::UserRole + 3;
constexpr int kRoleIndex = Qt::UserRole + 4;
constexpr int kRoleImage = Qt::UserRole + 5;
// A platform server's folder: the server's login handle.
constexpr int kRoleServer = Qt::UserRole + 6;

}  // namespace devtree
