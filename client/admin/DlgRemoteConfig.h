// The remote configuration pane: sub-page 3 of the configuration page. It
// opens the configuration window of the device clicked in the tree: the
// recorder window for the maker's own recorders, the remote configuration
// window for cameras, decoders and the other types; it hides the window when
// another sub-page is shown and ends it when another device is opened, when
// the pane goes and at exit. UI thread.
#pragma once

#include <QString>
#include <QWidget>

#include <functional>

#include "app/ConfigRecords.h"

class CDlgRemoteConfig : public QWidget {
    Q_OBJECT
public:
    static constexpr UINT kStrInitFailed = 39466;

    explicit CDlgRemoteConfig(QWidget* parent = nullptr);
    ~CDlgRemoteConfig() override;

    void OpenConfig(const DEV_INFO* dev);
    // 0 hides the open window, 1 ends it.
    void CloseConfig(int end);

    // Where the pane's messages go (the device tree pane's message box).
    std::function<void(UINT msg)> showMessage = [](UINT) {};

    int m_nCfgHandle = -1;
    int m_bNvrCfgShown = 0;

    // The language code text the remote configuration library gets.
    static const char* LanguageCode(int language);

protected:
    void paintEvent(QPaintEvent* e) override;
    void moveEvent(QMoveEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;

private:
    // The idle hint, in the language of the window's start.
    QString m_strHint;
    void PlaceWindow();
    bool shown_ = false;  // the open window is over the pane (not hidden)
};
