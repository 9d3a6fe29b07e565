#pragma once
// A device tree whose names stay told apart when its column is narrow: deep
// platform levels leave little room, and names that differ only at their
// end ("Channel-1" .. "Channel-4") keep that end, with the whole name in the
// item's tool tip when it does not fit.
class QTreeWidget;

namespace devtree {

void KeepNamesApart(QTreeWidget* tree);

}  // namespace devtree
