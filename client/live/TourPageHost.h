// What the tour page and its point editor need of the windows above them:
// the application's message box and the device tree of the editor.
#pragma once

#include <QString>

#include <string>

class QTreeWidget;
class QTreeWidgetItem;

// What a click on an item of the editor's tree names.
struct TourPick {
    enum Kind { None, Device, Platform };
    Kind kind = None;   // None: the root, a group, a recorder's own entry
    std::string text;  // the tour device text (GBK)
};

class TourPageHost {
public:
    virtual ~TourPageHost() = default;
    // The main window's message box, OK only.
    virtual void ShowMessage(const QString& text) = 0;
    // Fills the editor's tree with the devices and channels on line now.
    virtual void FillTourTree(QTreeWidget* tree) = 0;
    virtual TourPick PickTourItem(const QTreeWidgetItem* item) = 0;
};
