// The watchdog starter against the real watchdog program, which watches a
// stand-in client here rather than the test itself.
#include "support/WaitFor.h"
#include "app/Log.h"
#include "app/StartThread.h"
#include "app/StrFunc.h"
#include "app/WatchdogControl.h"
#include "platform/MessageWindow.h"
#include "platform/WinMessages.h"

#include <QCoreApplication>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>

extern char** environ;

namespace {

template <class Pred>
bool PumpUntil(Pred pred)
{
    return testsupport::WaitFor(pred, 10000);
}

// Collects the log's UDP copy.
class LogListener {
public:
    LogListener()
    {
        fd_ = socket(AF_INET, SOCK_DGRAM, 0);
        // The port stays zero, so the kernel picks a free one at bind; getsockname must follow to
        // learn which, before the log is pointed at it.
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        socklen_t len = sizeof a;
        getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
        SetLogUdpPort(ntohs(a.sin_port));
        // A silence of 200 ms makes recv fail, which is how Drain knows that it has everything.
        timeval tv{0, 200000};
        setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    }
    ~LogListener()
    {
        // The log is turned away before the descriptor closes, so later lines do not go to a port
        // that another process may get.
        SetLogUdpPort(3000);
        close(fd_);
    }
    // The messages received so far, without tag and time.
    std::vector<std::string> Drain()
    {
        std::vector<std::string> out;
        char buf[8192];
        ssize_t n;
        while ((n = recv(fd_, buf, sizeof buf, 0)) > 0) {
            const std::string line(buf, static_cast<size_t>(n));
            // Drops 27 bytes in front and one at the end: a 40-byte line leaves 12. A line shorter
            // than 27 bytes would make substr throw.
            out.push_back(line.substr(27, line.size() - 28));
        }
        return out;
    }

private:
    int fd_ = -1;
};

struct Owner {
    int ends = 0;
    CStartThread* thread = nullptr;
    // Like the main window: on the end message, wait for the thread and
    // delete it.
    platform::MessageWindow window{[this](UINT msg, WPARAM, platform::Payload&) -> LRESULT {
        // An end message without a thread is ignored. The count rises only after the delete, so
        // once a test sees it rise, thread is null and StartWatch may run again.
        if (msg == WM_START_THREAD_END && thread) {
            thread->Wait();
            delete thread;
            thread = nullptr;
            ++ends;
        }
        return 0;
    }};
    void StartWatch()
    {
        ASSERT_EQ(thread, nullptr);
        thread = new CStartThread(window.Hwnd());
        ASSERT_TRUE(thread->Start());
    }
};

TEST(CStartThread, StartsTheWatchdogOnceAndAlwaysReportsItsEnd)
{
    pid_t client = 0;
    char* argv[] = {const_cast<char*>("/bin/sleep"), const_cast<char*>("30"), nullptr};
    ASSERT_EQ(posix_spawn(&client, argv[0], nullptr, nullptr, argv, environ), 0);
    SetWatchdogClient(client, "/bin/sleep", {"30"});
    LogListener log;
    Owner owner;

    owner.StartWatch();
    ASSERT_TRUE(PumpUntil([&] { return owner.ends == 1; }));
    // Kept to compare with the PID after the second start; an equal PID shows that the first
    // watchdog was left running.
    const pid_t dog = WatchdogPid();
    ASSERT_GT(dog, 0);
    const std::string module = GetModulePath();
    const std::string path = module.substr(0, module.rfind('/') + 1) + "IPCClientWatch";
    // Drain also empties the socket, so the later comparison sees the second start's lines alone.
    EXPECT_EQ(log.Drain(), (std::vector<std::string>{"start watch: " + path + ".",
                                                     "start watch success."}));

    // Already running: no second copy, and the owner still hears the end.
    owner.StartWatch();
    ASSERT_TRUE(PumpUntil([&] { return owner.ends == 2; }));
    EXPECT_EQ(WatchdogPid(), dog);
    EXPECT_EQ(log.Drain(), (std::vector<std::string>{"watch is running."}));

    // The watchdog must end before the client is killed, or it would take the kill for a
    // disappearance and start the client again.
    EndWatchdog();
    EXPECT_FALSE(IsWatchdogRunning());
    kill(client, SIGKILL);
    waitpid(client, nullptr, 0);
}

}  // namespace
