// The operator's manual in a window of the client's own: the Markdown manual
// installed beside the executable, with its pictures, so Help needs no
// program of the desktop's to open it.
#pragma once

#include <QDialog>

class QTextBrowser;

class ManualWindow : public QDialog {
public:
    explicit ManualWindow(QWidget* parent);

    // Shows the manual at path (a Markdown file; pictures are found beside
    // it); false when it cannot be read, and nothing is shown then.
    bool Open(const QString& path);
    // The file shown; empty before the first Open.
    QString Source() const;
    QTextBrowser* Browser() const { return browser_; }

private:
    QTextBrowser* browser_;
};
