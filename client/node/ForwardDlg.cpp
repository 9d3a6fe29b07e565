/*
 * Settings page that starts, stops and resizes the forwarding service and remembers its settings
 * in ForwardInfo.xml. OK and Modify first copy the fields into members with TakeValues(), then
 * call the service through three replaceable functions, and save after a success.
 * LoadForwardInfo() goes the other way, from the file to the members, the service and the fields,
 * and can start a service that was saved as running. m_bRunning holds the service's state as this
 * page knows it, while m_bRun is only the tick box.
 */
#include "node/ForwardDlg.h"

#include <ifaddrs.h>
#include <arpa/inet.h>
#include <net/if.h>

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QIntValidator>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include "app/AppSettings.h"
#include "app/ConfigDocument.h"
#include "app/Log.h"
#include "components/vx/VxApi.h"
#include "node/ForwardInfoFile.h"
#include "platform/StringTable.h"

// Binds the page to the real library; a caller can pass other functions to the constructor
// instead.
CForwardDlg::Service CForwardDlg::LibraryService()
{
    return {[](const char* a, int p, int c, int u) { return VX_StartVX(a, p, c, u); }, [] { VX_StopVX(); },
            [](int c, int u) { return VX_ModifyChannelCount(c, u); }};
}

// Collects the IPv4 addresses of the interfaces that are up, loopback ones last, so that the first
// entry, which the page selects, is a network address if there is one. The list is empty when the
// system call fails.
QStringList CForwardDlg::LocalAddresses()
{
    QStringList outer, loop;
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0)
        return {};
    for (ifaddrs* i = list; i; i = i->ifa_next) {
        // An interface may have no address at all, so the null test must come before the family is
        // read.
        if (!i->ifa_addr || i->ifa_addr->sa_family != AF_INET || !(i->ifa_flags & IFF_UP))
            continue;
        char text[INET_ADDRSTRLEN] = {};
        inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(i->ifa_addr)->sin_addr, text, sizeof text);
        ((i->ifa_flags & IFF_LOOPBACK) ? loop : outer).append(QString::fromLatin1(text));
    }
    // The addresses were copied into strings, so the system's list can go.
    freeifaddrs(list);
    outer.removeDuplicates();
    loop.removeDuplicates();
    return outer + loop;
}

CForwardDlg::CForwardDlg(QWidget* parent, Service service, std::function<void(const QString&)> message)
    : QWidget(parent), service_(std::move(service)), message_(std::move(message))
{
    auto* grid = new QGridLayout(this);
    auto label = [this](UINT id) { return new QLabel(LoadStr(id), this); };
    m_chkRun = new QCheckBox(this);
    m_cmbAddress = new QComboBox(this);
    m_editPort = new QLineEdit(this);
    m_editPort->setMaxLength(5);
    // The validator limits typing only; an empty field is still possible and toInt() then gives 0.
    m_editPort->setValidator(new QIntValidator(0, 65535, m_editPort));
    m_editChannels = new QLineEdit(this);
    m_editChannels->setMaxLength(3);
    m_editChannels->setValidator(new QIntValidator(0, 999, m_editChannels));
    m_editUsers = new QLineEdit(this);
    m_editUsers->setMaxLength(3);
    m_editUsers->setValidator(new QIntValidator(0, 999, m_editUsers));
    m_btnModify = new QPushButton(LoadStr(565), this);
    m_btnOk = new QPushButton(LoadStr(1065), this);
    grid->addWidget(label(1060), 0, 0);
    grid->addWidget(m_chkRun, 0, 1);
    grid->addWidget(label(1061), 1, 0);
    grid->addWidget(m_cmbAddress, 1, 1);
    grid->addWidget(label(1062), 2, 0);
    grid->addWidget(m_editPort, 2, 1);
    grid->addWidget(label(1063), 3, 0);
    grid->addWidget(m_editChannels, 3, 1);
    grid->addWidget(label(1064), 4, 0);
    grid->addWidget(m_editUsers, 4, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(m_btnModify);
    buttons->addWidget(m_btnOk);
    grid->addLayout(buttons, 5, 0, 1, 2);
    m_lblStatus = new QLabel(this);
    m_lblStatus->setWordWrap(true);
    m_lblStatus->hide();
    grid->addWidget(m_lblStatus, 6, 0, 1, 2);
    grid->setColumnStretch(1, 1);
    grid->setRowStretch(7, 1);

    // The PC's addresses, the first one chosen.
    m_cmbAddress->addItems(LocalAddresses());
    m_cmbAddress->setCurrentIndex(0);
    m_strLocalIp = m_cmbAddress->currentText();
    ShowValues();
    m_btnModify->setEnabled(false);
    connect(m_btnOk, &QPushButton::clicked, this, [this] { OnOK(); });
    connect(m_btnModify, &QPushButton::clicked, this, [this] { OnModify(); });
    // textEdited reports typing but not setText(), so filling the fields from ShowValues() does
    // not enable Modify.
    connect(m_editChannels, &QLineEdit::textEdited, this, [this] { OnCountChanged(); });
    connect(m_editUsers, &QLineEdit::textEdited, this, [this] { OnCountChanged(); });

    m_resumeTimer = new QTimer(this);
    m_resumeTimer->setSingleShot(true);
    // Restores the saved state once, 10 seconds after the page is built, and only when
    // g_nLoginType is 0.
    connect(m_resumeTimer, &QTimer::timeout, this, [this] { LoadForwardInfo(); });
    if (g_nLoginType == 0)
        m_resumeTimer->start(10000);
}

std::string CForwardDlg::Path() const { return ConfigFilePath("ForwardInfo.xml"); }

void CForwardDlg::TakeValues()
{
    m_bRun = m_chkRun->isChecked();
    m_strLocalIp = m_cmbAddress->currentText();
    m_strPort = m_editPort->text();
    m_strChannelCount = m_editChannels->text();
    m_strUserCount = m_editUsers->text();
}

void CForwardDlg::ShowValues()
{
    m_chkRun->setChecked(m_bRun);
    m_editPort->setText(m_strPort);
    m_editChannels->setText(m_strChannelCount);
    m_editUsers->setText(m_strUserCount);
    // The numbers OnCountChanged() compares with; they are renewed whenever the fields are filled
    // and after a successful change.
    m_nHeldChannels = m_strChannelCount.toInt();
    m_nHeldUsers = m_strUserCount.toInt();
}

void CForwardDlg::LoadForwardInfo()
{
    // A direct call makes the pending delayed one needless.
    m_resumeTimer->stop();
    // The current values go in as the starting content. The running flag starts at 0, so a service
    // is started only if the file says so.
    ForwardInfo info{m_strLocalIp.toStdString(), m_strPort.toStdString(), m_strChannelCount.toStdString(),
                     m_strUserCount.toStdString(), 0};
    // The leading :: picks the free function; without it the member of the same name would be
    // found.
    if (!::LoadForwardInfo(Path(), info))
        return;
    m_strPort = QString::fromStdString(info.port);
    m_strChannelCount = QString::fromStdString(info.channelCount);
    m_strUserCount = QString::fromStdString(info.userCount);
    // An address that is no longer the PC's leaves the service stopped.
    const int index = m_cmbAddress->findText(QString::fromStdString(info.address), Qt::MatchStartsWith);
    if (index >= 0) {
        m_cmbAddress->setCurrentIndex(index);
        m_strLocalIp = m_cmbAddress->currentText();
        // A service that already runs is not started a second time.
        if (info.running && !m_bRunning) {
            m_bRunning = service_.start(m_strLocalIp.toStdString().c_str(), m_strPort.toInt(),
                                        m_strChannelCount.toInt(), m_strUserCount.toInt()) == 1;
            if (!m_bRunning)
                WriteLog(3, "CForwardDlg: the forwarding service did not start on %s:%s.", info.address.c_str(),
                         info.port.c_str());
        }
        // The box shows what really happened: a failed start leaves it unticked even though the
        // file said running.
        m_bRun = m_bRunning;
    } else if (info.running) {
        WriteLog(3, "CForwardDlg: the forwarding service is not started: %s is not an address of this PC.",
                 info.address.c_str());
        // The service stays stopped, but nothing is saved, so the file still says running and a
        // later load can start it if the address returns.
        m_lblStatus->setText(LoadStr(kMsgAddressGone).arg(QString::fromStdString(info.address)));
        m_lblStatus->show();
    }
    ShowValues();
}

void CForwardDlg::OnOK()
{
    TakeValues();
    // With the box ticked and an address chosen, OK means start; in any other case it means stop.
    // A service that already runs is left as it is, and changed counts reach it through Modify.
    if (m_bRun && !m_strLocalIp.isEmpty()) {
        if (!m_bRunning) {
            if (service_.start(m_strLocalIp.toStdString().c_str(), m_strPort.toInt(), m_strChannelCount.toInt(),
                               m_strUserCount.toInt()) == 1) {
                // Set before SaveForwardInfo(), which writes this flag to the file.
                m_bRunning = true;
                m_lblStatus->hide();
                if (message_)
                    message_(LoadStr(1057));
                SaveForwardInfo();
            }
        }
        if (!m_bRunning) {
            // The start failed, so the tick is taken back; the typed values stay in the fields and
            // nothing is saved.
            m_bRun = false;
            ShowValues();
        }
        return;
    }
    if (m_bRunning) {
        service_.stop();
        if (message_)
            message_(LoadStr(1058));
        // Cleared before the save, so that the next load does not start the service again.
        m_bRunning = false;
        SaveForwardInfo();
        m_btnModify->setEnabled(false);
    }
    m_bRunning = false;
}

void CForwardDlg::OnModify()
{
    TakeValues();
    // A stopped service has no numbers to change: OK starts it with these.
    if (!m_bRunning) {
        if (message_)
            message_(LoadStr(kMsgModifyNotRunning));
        return;
    }
    // Success is any value but 0 here, whereas start reports it with exactly 1. After a refusal
    // the held numbers stay and Modify remains enabled for another try.
    if (service_.modify(m_strChannelCount.toInt(), m_strUserCount.toInt()) != 0) {
        m_btnModify->setEnabled(false);
        m_nHeldChannels = m_strChannelCount.toInt();
        m_nHeldUsers = m_strUserCount.toInt();
        if (message_)
            message_(LoadStr(1084));
        SaveForwardInfo();
    } else if (message_) {
        message_(LoadStr(1085));
    }
}

void CForwardDlg::OnCountChanged()
{
    // With 16 channels held, typing 160 enables the button; typing 16 again does not disable it.
    // Only a successful change or a stop does that.
    if (m_editChannels->text().toInt() != m_nHeldChannels || m_editUsers->text().toInt() != m_nHeldUsers)
        m_btnModify->setEnabled(true);
}

void CForwardDlg::SaveForwardInfo()
{
    ForwardInfo info{m_strLocalIp.toStdString(), m_strPort.toStdString(), m_strChannelCount.toStdString(),
                     m_strUserCount.toStdString(), m_bRunning ? 1 : 0};
    ::SaveForwardInfo(Path(), info);
}

void CForwardDlg::keyPressEvent(QKeyEvent* e)
{
    // Enter and Esc would close the settings dialog from a field.
    if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter || e->key() == Qt::Key_Escape)
        return;
    QWidget::keyPressEvent(e);
}
