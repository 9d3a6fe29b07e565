// The device-form steps of docs/simulated-devices.md and docs/cascade.md, read
// from the documents themselves: the simulated devices started with the
// document's command lines, the form filled in from the document's table,
// field by field under the label the table names, and Add pressed. Every
// entry must be taken (a device with "Add device success!", the platform
// server without a word) and then reach its device: the camera and the
// recorder log in to the simulated devices, the child node (a client serving
// parents, with the document's password) accepts the parent's login and its
// list request.
// The devices' addresses move from the document's to this test's own
// 127.0.97.x, the child's service takes a free port; names, logins, passwords
// and the devices' ports stay as written.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "admin/DevPageStrings.h"
#include "admin/SettingDevInfoDlg.h"
#include "admin/TestPageHost.h"
#include "app/CtrlId.h"
#include "components/devctrl/DeviceControl.h"
#include "components/lansearch/CSearchIPCDriver.h"
#include "components/vx/VxApi.h"
#include "platform/StringTable.h"
#include "support/ClientProcess.h"
#include "support/WaitFor.h"
#include "ui/ResMsgDlg.h"

using namespace admin_test;
using namespace devpage;

namespace {

using namespace std::chrono_literals;

using Row = std::map<std::string, std::string>;

std::string Doc(const std::string& name)
{
    return e2e::ReadTextFile(std::string(std::getenv("QJ_TEST_SOURCE_DIR")) + "/docs/" + name);
}

std::vector<std::string> Cells(const std::string& line)
{
    std::vector<std::string> out;
    std::string cell;
    for (std::size_t i = 1; i < line.size(); ++i) {
        if (line[i] != '|') {
            cell += line[i];
            continue;
        }
        const auto b = cell.find_first_not_of(' '), e = cell.find_last_not_of(' ');
        out.push_back(b == std::string::npos ? "" : cell.substr(b, e - b + 1));
        cell.clear();
    }
    return out;
}

// The rows of the document's table of form entries (the one naming "Device Name").
std::vector<Row> FormRows(const std::string& doc)
{
    std::istringstream in(doc);
    std::vector<std::string> head;
    std::vector<Row> rows;
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("|", 0) != 0) {
            if (!rows.empty())
                break;
            head.clear();
            continue;
        }
        const std::vector<std::string> cells = Cells(line);
        if (head.empty()) {
            for (const std::string& c : cells)
                if (c == "Device Name")
                    head = cells;
            continue;
        }
        if (line.find("---") != std::string::npos)
            continue;
        Row r;
        for (std::size_t i = 0; i < head.size() && i < cells.size(); ++i)
            r[head[i]] = cells[i];
        rows.push_back(r);
    }
    return rows;
}

// The fenced block that starts the document's simulated devices.
std::string DevsimBlock(const std::string& doc)
{
    const auto at = doc.find("\nbuild/bin/devsim ");
    const auto begin = doc.rfind("```", at), end = doc.find("```", at);
    return at == std::string::npos ? "" : doc.substr(begin, end - begin);
}

// The document's addresses, each moved to one of this test's own.
class Addresses {
public:
    std::string Move(const std::string& text)
    {
        std::string out;
        std::smatch m;
        std::string rest = text;
        while (std::regex_search(rest, m, std::regex(R"(\b127\.\d+\.\d+\.\d+\b)"))) {
            out += m.prefix().str();
            auto [it, fresh] = moved_.try_emplace(m.str(), "");
            if (fresh)
                it->second = "127.0.97." + std::to_string(10 + moved_.size());
            out += it->second;
            rest = m.suffix().str();
        }
        return out + rest;
    }

private:
    std::map<std::string, std::string> moved_;
};

// The simulated devices of the document's block, started as written (from
// build/bin, their password file in the test's folder, a lifetime of a minute).
bool StartDevices(const std::string& block, Addresses& addresses, const std::string& folder,
                  std::vector<std::unique_ptr<e2e::Process>>& out)
{
    std::smatch m;
    if (!std::regex_search(block, m, std::regex(R"(printf '(password = [^'\\]*)\\n' > (\S+?)\)?\n)")))
        return false;
    const std::string conf = folder + "/" + m[2].str();
    e2e::WriteTextFile(conf, m[1].str() + "\n");
    std::istringstream in(block);
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("build/bin/devsim ", 0) != 0)
            continue;
        std::istringstream words(addresses.Move(line));
        std::vector<std::string> argv;
        for (std::string w; words >> w;) {
            if (w == "&")
                continue;
            if (argv.empty())
                w = e2e::ProgramDir() + "/devsim";
            else if (argv.back() == "--config")
                w = conf;
            else if (argv.back() == "--lifetime")
                w = "60";
            argv.push_back(w);
        }
        out.push_back(std::make_unique<e2e::Process>());
        const std::string output = folder + "/devsim-" + std::to_string(out.size()) + ".txt";
        if (!out.back()->Start(argv, {}, output))
            return false;
        const std::string bind = argv[std::find(argv.begin(), argv.end(), "--bind") - argv.begin() + 1];
        if (!e2e::WaitUntil(
                [&] { return e2e::ReadTextFile(output).find("devsim control " + bind) != std::string::npos; }, 20s))
            return false;
    }
    return true;
}

// The control the operator sees right of a label of the form.
QWidget* ControlRightOf(QWidget& page, const std::string& labelAlternatives)
{
    // "PTZ Port / Config Port": the label shows one or the other.
    std::vector<QString> names;
    std::string rest = labelAlternatives;
    for (std::size_t at; (at = rest.find(" / ")) != std::string::npos; rest = rest.substr(at + 3))
        names.push_back(QString::fromStdString(rest.substr(0, at)));
    names.push_back(QString::fromStdString(rest));
    for (QLabel* label : page.findChildren<QLabel*>()) {
        if (!label->isVisible() || std::find(names.begin(), names.end(), label->text()) == names.end())
            continue;
        QWidget* best = nullptr;
        for (QWidget* w : page.findChildren<QWidget*>()) {
            if (!qobject_cast<QLineEdit*>(w) && !qobject_cast<QComboBox*>(w))
                continue;
            const QRect g = w->geometry(), l = label->geometry();
            if (g.x() > l.x() && std::abs(g.center().y() - l.center().y()) <= 6 && (!best || g.x() < best->x()))
                best = w;
        }
        return best;
    }
    return nullptr;
}

// Fills the form as the table's row says (the device type first, which sets
// the form's defaults) and presses Add. Empty when every entry found its
// field, else what was not found.
std::string FillAndAdd(CSettingDevInfoDlg& page, const Row& row)
{
    auto* type = qobject_cast<QComboBox*>(ControlRightOf(page, "Device Type"));
    if (!type || !row.count("Device Type"))
        return "the Device Type";
    const int entry = type->findText(QString::fromStdString(row.at("Device Type")));
    if (entry < 0)
        return "the type " + row.at("Device Type");
    type->setCurrentIndex(entry);
    emit type->activated(entry);
    for (const auto& [name, value] : row) {
        if (name == "Device Type")
            continue;
        auto* field = qobject_cast<QLineEdit*>(ControlRightOf(page, name));
        if (!field || !field->isEnabled())
            return "the field " + name;
        field->setText(QString::fromStdString(value));
    }
    auto* add = qobject_cast<QAbstractButton*>(FindCtrl(&page, 1121));
    if (!add)
        return "the Add button";
    add->click();
    return "";
}

class Statuses : public IDeviceControlEvents {
public:
    void StatusEvent(int id, int code, const std::string&) override
    {
        std::lock_guard<std::mutex> lock(m);
        if (code == kAuxStatusLoginOk)
            loggedIn.insert(id);
    }
    void PTZResponse(int, int, const std::string&) override {}
    void AUXResponse(int, int, const std::string&) override {}
    void AlarmEvent(int, const DEV_ALARM_INFO&, int) override {}
    void MediaDataRecv(int, const unsigned char*, int, const media::FrameInfo&, int) override {}
    void MediaParamRecv(int, const std::string&, int) override {}
    void ReplayStateChange(int, int, int) override {}
    void ReplayProgress(int, int) override {}
    bool LoggedIn(int id)
    {
        std::lock_guard<std::mutex> lock(m);
        return loggedIn.count(id) > 0;
    }
    std::mutex m;
    std::set<int> loggedIn;
};

// Each entry's answer, then the box closed as the operator closes it.
bool Answered(CSettingDevInfoDlg& page, const QString& text, std::string& shown)
{
    const bool ok = testsupport::WaitFor([&] { return page.m_pMsgDlg->isVisible(); }, 10000);
    shown = page.m_pMsgDlg->Text().toStdString();
    page.m_pMsgDlg->hide();
    return ok && page.m_pMsgDlg->Text() == text;
}

// The documents walk the client in English.
void English() { ASSERT_TRUE(platform::LoadLanguagePack(QString::fromStdString(e2e::ProgramDir() + "/strings/en"))); }

TEST(DocFormWalks, SimulatedDevicesTheCameraAndTheRecorderAreTakenAndLogIn)
{
    English();
    const std::string doc = Doc("simulated-devices.md");
    const std::vector<Row> rows = FormRows(doc);
    ASSERT_EQ(rows.size(), 2u) << "the table of form entries";
    e2e::TempFolder tmp("docs-form-devsim");
    Addresses addresses;
    std::vector<std::unique_ptr<e2e::Process>> devices;
    ASSERT_TRUE(StartDevices(DevsimBlock(doc), addresses, tmp.Path(), devices));
    ASSERT_EQ(devices.size(), 2u);

    ResetLists();
    devctrl::DeviceControl control;
    Statuses events;
    control.Advise(&events);
    TestPageHost host;
    host.control = &control;
    {
        CSettingDevInfoDlg page(host, std::make_unique<CSearchIPCDriver>());
        page.resize(1000, 700);
        page.show();
        for (Row row : rows) {
            SCOPED_TRACE(row.at("Device Name"));
            row["Device IP"] = addresses.Move(row["Device IP"]);
            ASSERT_EQ(FillAndAdd(page, row), "");
            std::string shown;
            EXPECT_TRUE(Answered(page, LoadStr(kStrDevAdded), shown)) << shown;
            const DEV_INFO* added = nullptr;
            for (const DEV_INFO& d : g_lstDevInfo)
                if (row.at("Device Name") == d.DevName)
                    added = &d;
            ASSERT_NE(added, nullptr);
            const int id = added->AuxPtzId;
            EXPECT_TRUE(testsupport::WaitFor([&] { return events.LoggedIn(id); }, 10000))
                << "no login to " << added->IPAddr << ":" << added->PtzPort;
        }
    }
    control.Advise(nullptr);
    g_lstDevInfo.clear();
}

// The parent's host as the main window is: the form's platform server logged
// in to and asked for its list by the node library.
class ParentHost : public TestPageHost {
public:
    int PlatformInviteDeviceList(long h) override { return VX_InviteDeviceList(h); }
    void PlatformLogout(long h) override { VX_LoginOut(h); }
};

TEST(DocFormWalks, CascadeTheChildIsTakenAsVideoSwitchServer)
{
    English();
    const std::string doc = Doc("cascade.md");
    const std::vector<Row> rows = FormRows(doc);
    ASSERT_EQ(rows.size(), 1u) << "the table of form entries";
    Row row = rows.front();
    std::smatch m;
    ASSERT_TRUE(
        std::regex_search(doc, m, std::regex(R"(IPCCLIENT_APP_DIR=\$PWD/qj-child IPCCLIENT_ADMIN_PASSWORD=(\S+) )")));
    const std::string childPassword = m[1];
    ASSERT_TRUE(std::regex_search(doc, m, std::regex(R"(forwarding service on\s+(\S+)\s+port\s+(\d+))")));
    // The service stays on the loopback card's own address, as written; it
    // takes a free port in place of the document's.
    const std::string service = m[1];
    EXPECT_EQ(row["Device IP"], service);
    EXPECT_EQ(row["Video Port"], m[2].str());
    const int port = e2e::FreePort(service);
    ASSERT_GT(port, 0);
    row["Video Port"] = std::to_string(port);

    // The child: its forwarding service as the document starts it.
    e2e::TempFolder tmp("docs-form-cascade");
    e2e::ClientNode child(tmp.Sub("qj-child"));
    child.SetAdmin(childPassword);
    child.ServeParents(service, port);
    ASSERT_TRUE(child.Start("127.0.97.250"));
    ASSERT_TRUE(child.Log().WaitFor("vx: serving parents on " + service + ":" + std::to_string(port), 60s))
        << child.Describe();

    ResetLists();
    ASSERT_EQ(1, VX_Init());
    {
        ParentHost host;
        host.platformLogin = [](const std::string& a, int p, const std::string& u, const std::string& d) {
            return static_cast<long>(VX_Login(a.c_str(), p, u.c_str(), d.c_str()));
        };
        CSettingDevInfoDlg page(host, std::make_unique<CSearchIPCDriver>());
        page.resize(1000, 700);
        page.show();
        ASSERT_EQ(FillAndAdd(page, row), "");
        // Taken without a word; a refusal would say why in a box.
        ASSERT_TRUE(testsupport::WaitFor([] { return !g_lstVssInfo.empty(); }, 30000))
            << page.m_pMsgDlg->Text().toStdString() << "\n"
            << child.Describe();
        EXPECT_FALSE(page.m_pMsgDlg->isVisible()) << page.m_pMsgDlg->Text().toStdString();
        EXPECT_TRUE(child.Log().WaitFor("vx: parent " + service + " logged in as " + row.at("Login Name"), 10s));
        ASSERT_EQ(g_lstVssInfo.size(), 1u);
        EXPECT_EQ(row.at("Device Name"), g_lstVssInfo.front().DevName);
        EXPECT_NE(g_lstVssInfo.front().hLogin, 0u);
        for (const VSS_INFO& s : g_lstVssInfo)
            VX_LoginOut(static_cast<long>(s.hLogin));
        g_lstVssInfo.clear();
    }
    VX_Release();
    child.Stop();
}

}  // namespace
