// The forwarding service page of the system settings dialog: starts and
// stops the node library's service toward parent nodes on one local address
// and port, with its limits of forwarded videos and users, and keeps the
// settings in "Config/ForwardInfo.xml". After a local login the page starts
// the service by itself 10 s after it was made when the file says it ran.
#pragma once

#include <QString>
#include <QWidget>

#include <functional>
#include <string>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTimer;

class CForwardDlg : public QWidget {
public:
    // What the page calls of the node library; tests put their own.
    struct Service {
        std::function<int(const char* address, int port, int channelUsers, int systemUsers)> start;
        std::function<void()> stop;
        std::function<int(int channelUsers, int systemUsers)> modify;
    };
    static Service LibraryService();

    CForwardDlg(QWidget* parent, Service service, std::function<void(const QString&)> message);

    void OnOK();                 // button 1373
    void OnModify();             // button 1390
    void LoadForwardInfo();      // timer 1001 (TIMER_FORWARD_RESUME)
    void OnCountChanged();       // edits 1050 and 1012
    void SaveForwardInfo();
    bool IsRunning() const { return m_bRunning; }
    static constexpr int kMsgModifyNotRunning = 70304;
    // Said on the page when the saved address is none of the PC's.
    static constexpr int kMsgAddressGone = 70305;
    // The PC's IPv4 addresses, non-loopback first.
    static QStringList LocalAddresses();

    QCheckBox* m_chkRun = nullptr;         // 1369
    QComboBox* m_cmbAddress = nullptr;     // 1371
    QLineEdit* m_editPort = nullptr;       // 1010
    QLineEdit* m_editChannels = nullptr;   // 1050
    QLineEdit* m_editUsers = nullptr;      // 1012
    QPushButton* m_btnModify = nullptr;    // 1390
    QPushButton* m_btnOk = nullptr;        // 1373
    QLabel* m_lblStatus = nullptr;         // why the service did not start
    QTimer* m_resumeTimer = nullptr;

protected:
    void keyPressEvent(QKeyEvent* e) override;

private:
    void TakeValues();
    void ShowValues();
    std::string Path() const;

    Service service_;
    std::function<void(const QString&)> message_;
    QString m_strPort = "8899";
    QString m_strUserCount = "10";
    QString m_strChannelCount = "100";
    QString m_strLocalIp;
    bool m_bRun = false;
    bool m_bRunning = false;
    int m_nHeldChannels = 100;
    int m_nHeldUsers = 10;
};
