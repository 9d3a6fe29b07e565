// The configuration page's tool bar: one button per sub-page. The user,
// device, remote configuration and maintenance sub-pages need the role's
// configuration right, the record sub-page the record right. UI thread.
#pragma once

#include <QWidget>

#include <functional>

#include "platform/WinTypes.h"

class CGdipButton;
class CfgPageHost;

class CConfigToolDlg : public QWidget {
    Q_OBJECT
public:
    CConfigToolDlg(CfgPageHost& host, QWidget* parent = nullptr);

    void OnBnClickedBtnDevice();
    void OnBnClickedBtnUser();
    void OnBnClickedBtnRecord();
    void OnBnClickedBtnRemoteConfig();
    void OnBnClickedBtnRemoteMaint();
    void OnBnClickedBtnAlarmLink() {}
    void SelectDeviceButton() { Mark(1065); }
    // The button of the sub-page in front gets the highlight colour.
    void Mark(int id);
    int Marked() const { return marked_; }
    CGdipButton* Button(int id) const;

    // Where a refusal is shown (the device page's message box).
    std::function<void(UINT msg)> refuse = [](UINT) {};

protected:
    void resizeEvent(QResizeEvent* e) override;
    void paintEvent(QPaintEvent* e) override;

private:
    // Opens a sub-page when the role has its right, else tells the refusal.
    void Open(int button, bool recordRight, UINT refusal, void (CfgPageHost::*show)());

    CfgPageHost& host_;
    int marked_ = 0;
    int m_bInit = 0;
};
