// The platform-server add of the device page: its login runs on a worker, the
// page closes at once while a server keeps the login waiting, and a login
// that ends after its page has gone touches nothing of the page and is not
// kept by anybody.
#include <gtest/gtest.h>

#include <QLineEdit>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <future>
#include <memory>

#include "TestPageHost.h"
#include "admin/DevPageStrings.h"
#include "admin/SettingDevInfoDlg.h"
#include "components/lansearch/CSearchIPCDriver.h"
#include "components/vx/VxApi.h"
#include "components/vx/VxNode.h"
#include "platform/StringTable.h"
#include "support/WaitFor.h"
#include "ui/ResMsgDlg.h"

using namespace admin_test;
using namespace devpage;

namespace {

// A platform server that accepts the connection and never says a word.
class SilentServer {
public:
    SilentServer()
    {
        listen_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(listen_, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
        listen(listen_, 4);
        socklen_t len = sizeof sa;
        getsockname(listen_, reinterpret_cast<sockaddr*>(&sa), &len);
        port_ = ntohs(sa.sin_port);
    }
    ~SilentServer() { Close(); }
    int Port() const { return port_; }
    // True once a client has connected (waits at most ms).
    bool Accept(int ms)
    {
        pollfd p{listen_, POLLIN, 0};
        if (poll(&p, 1, ms) <= 0)
            return false;
        conn_ = accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
        return conn_ >= 0;
    }
    // True while the client keeps its end open.
    bool ClientConnected()
    {
        pollfd p{conn_, POLLIN, 0};
        if (poll(&p, 1, 0) <= 0)
            return true;
        char c;
        return recv(conn_, &c, 1, MSG_PEEK | MSG_DONTWAIT) != 0;
    }
    void Close()
    {
        for (int* fd : {&conn_, &listen_})
            if (*fd >= 0) {
                close(*fd);
                *fd = -1;
            }
    }

private:
    int listen_ = -1;
    int conn_ = -1;
    int port_ = 0;
};

DevForm PlatformForm(int port)
{
    DevForm f;
    f.type = kTypePlatform;
    f.group = "Default";
    f.name = "Branch";
    f.address = "127.0.0.1";
    f.videoPort = std::to_string(port);
    f.login = "admin";
    f.password = "pw";
    return f;
}

class PlatformAddTest : public ::testing::Test {
protected:
    void SetUp() override { ResetLists(); }
    void TearDown() override { g_lstVssInfo.clear(); }

    // A page built with the host's login as it stands; the host then keeps no
    // copy of the login, so that token expires once the page's worker is gone.
    void MakePage(std::function<long(const std::string&, int, const std::string&, const std::string&)> login)
    {
        host.platformLogin = [login, t = token](const std::string& a, int p, const std::string& u,
                                                const std::string& d) { return login(a, p, u, d); };
        page = std::make_unique<CSettingDevInfoDlg>(host, std::make_unique<CSearchIPCDriver>());
        host.platformLogin = nullptr;
    }
    bool WorkerGone()
    {
        std::weak_ptr<int> w = token;
        token.reset();
        return testsupport::WaitFor([&] { return w.expired(); }, 60000);
    }

    TestPageHost host;
    std::shared_ptr<int> token = std::make_shared<int>(0);
    std::unique_ptr<CSettingDevInfoDlg> page;
};

}  // namespace

TEST_F(PlatformAddTest, ClosingThePageNeverWaitsForAServerThatDoesNotAnswer)
{
    // The library's own login, against a server that accepts and holds: the
    // login's deadline lies far beyond the test.
    ASSERT_EQ(1, VX_Init());
    vx::Timings t;
    t.loginMs = 60000;
    vx::DefaultNode().SetTimings(t);
    SilentServer server;
    auto loginEnded = std::make_shared<std::atomic<bool>>(false);
    MakePage([loginEnded](const std::string& a, int p, const std::string& u, const std::string& d) {
        const long h = VX_Login(a.c_str(), p, u.c_str(), d.c_str());
        loginEnded->store(true);
        return h;
    });
    page->WriteForm(PlatformForm(server.Port()));
    page->OnBnClickedBtnDevAdd();
    ASSERT_TRUE(server.Accept(10000)) << "the login never reached the server";

    page.reset();
    EXPECT_FALSE(loginEnded->load()) << "closing the page waited for the login";
    EXPECT_TRUE(server.ClientConnected());

    // The server gives up: the login fails on the worker, and its answer has
    // no page to go to (the sanitizer build sees any touch of the freed page).
    server.Close();
    ASSERT_TRUE(WorkerGone());
    EXPECT_TRUE(loginEnded->load());
    EXPECT_TRUE(g_lstVssInfo.empty());
    EXPECT_EQ(host.platformDropped->load(), 0);
    VX_Release();
}

TEST_F(PlatformAddTest, ALoginEndingAfterThePageClosedIsEndedAgainAndNotKept)
{
    std::promise<long> answer;
    std::shared_future<long> later = answer.get_future().share();
    auto started = std::make_shared<std::atomic<bool>>(false);
    MakePage([later, started](const std::string&, int, const std::string&, const std::string&) {
        started->store(true);
        return later.get();
    });
    page->WriteForm(PlatformForm(8899));
    page->OnBnClickedBtnDevAdd();
    ASSERT_TRUE(testsupport::WaitFor([&] { return started->load(); }));
    // A second add while the first waits starts nothing.
    page->OnBnClickedBtnDevAdd();

    page.reset();
    answer.set_value(7);
    ASSERT_TRUE(WorkerGone());
    testsupport::WaitFor([] { return false; }, 50);  // a queued answer would be delivered now
    EXPECT_EQ(host.platformDropped->load(), 7);
    EXPECT_TRUE(g_lstVssInfo.empty());
    EXPECT_TRUE(host.logouts.empty());
}

TEST_F(PlatformAddTest, AnAnsweredLoginKeepsTheServerOnThePage)
{
    host.platformList = 1;
    MakePage([](const std::string& a, int p, const std::string& u, const std::string&) {
        return a == "127.0.0.1" && p == 8899 && u == "admin" ? 9L : 0L;
    });
    page->WriteForm(PlatformForm(8899));
    page->OnBnClickedBtnDevAdd();
    ASSERT_TRUE(testsupport::WaitFor([&] { return !g_lstVssInfo.empty(); }));
    EXPECT_EQ(g_lstVssInfo.front().hLogin, 9u);
    EXPECT_STREQ(g_lstVssInfo.front().DevName, "Branch");
    EXPECT_EQ(host.platformDropped->load(), 0);

    // Refused: the operator is told which server.
    page->Field(1054)->setText(QStringLiteral("Other"));
    page->Field(1051)->setText(QStringLiteral("8900"));
    page->OnBnClickedBtnDevAdd();
    ASSERT_TRUE(testsupport::WaitFor([&] { return page->m_pMsgDlg->isVisible(); }));
    EXPECT_EQ(page->m_pMsgDlg->Text(), LoadStr(kStrPlatformLoginFailed).arg(QStringLiteral("127.0.0.1")));
    EXPECT_EQ(g_lstVssInfo.size(), 1u);
    page.reset();
    EXPECT_TRUE(WorkerGone());
}
