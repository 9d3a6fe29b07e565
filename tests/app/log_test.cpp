#include "app/Log.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <vector>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace fs = std::filesystem;

namespace {

std::time_t g_fixedTime = 0;
std::time_t FixedTime() { return g_fixedTime; }

// Local time of a calendar date, so the test does not depend on the zone.
std::time_t Local(int year, int month, int day, int h, int m, int s)
{
    std::tm tm{};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = h;
    tm.tm_min = m;
    tm.tm_sec = s;
    tm.tm_isdst = -1;
    return std::mktime(&tm);
}

std::string ReadFile(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// A UDP listener on an ephemeral loopback port, with a receive time-out so a
// lost datagram fails the test instead of hanging it.
class UdpListener {
public:
    UdpListener()
    {
        fd_ = socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        EXPECT_EQ(bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
        socklen_t len = sizeof a;
        getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
        port_ = ntohs(a.sin_port);
        timeval tv{2, 0};
        setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    }
    ~UdpListener() { close(fd_); }
    std::uint16_t Port() const { return port_; }
    std::string Receive()
    {
        char buf[65536];
        const ssize_t n = recv(fd_, buf, sizeof buf, 0);
        return n < 0 ? std::string("<nothing>") : std::string(buf, static_cast<size_t>(n));
    }

private:
    int fd_ = -1;
    std::uint16_t port_ = 0;
};

class LogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir_ = fs::temp_directory_path() / ("qj_log_" + std::to_string(getpid()));
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        path_ = (dir_ / "clientlog.txt").string();
        SetLogUdpPort(udp_.Port());
        g_fixedTime = Local(2026, 12, 14, 0, 8, 19);
        SetLogTimeSource(&FixedTime);
        SetLogLoginUser("");
    }
    void TearDown() override
    {
        CloseLog();
        SetLogTimeSource(nullptr);
        fs::remove_all(dir_);
    }

    fs::path dir_;
    std::string path_;
    UdpListener udp_;
};

TEST_F(LogTest, LineByteForByteInFileAndDatagram)
{
    ASSERT_EQ(OpenLog(path_.c_str()), 0);
    WriteLog(6, "CVideoWnd::StopWatch(): Stop watch, DevName=%s", "cam 1");
    const std::string want = "[QJ2]:Mon Dec 14 00:08:19  CVideoWnd::StopWatch(): Stop watch, DevName=cam 1\n";
    EXPECT_EQ(udp_.Receive(), want);

    g_fixedTime = Local(2026, 12, 4, 7, 5, 3);
    WriteLog(-2, "Failed to load file, %s", "a%sb");
    const std::string want2 = "[QJ2]:Fri Dec 04 07:05:03  Failed to load file, a%sb\n";
    EXPECT_EQ(udp_.Receive(), want2);
    EXPECT_EQ(CloseLog(), 0);
    EXPECT_EQ(ReadFile(path_), want + want2);
}

TEST_F(LogTest, LevelMask)
{
    ASSERT_EQ(OpenLog(path_.c_str()), 0);
    for (int level : {0, 256})
        WriteLog(level, "dropped %d", level);
    for (int level : {2, 3, 5, 6, -2})
        WriteLog(level, "kept %d", level);
    CloseLog();
    const std::string text = ReadFile(path_);
    EXPECT_EQ(text.find("dropped"), std::string::npos);
    for (int level : {2, 3, 5, 6, -2})
        EXPECT_NE(text.find("  kept " + std::to_string(level) + "\n"), std::string::npos);
    // The datagrams come in the same order; the dropped ones never come.
    EXPECT_NE(udp_.Receive().find("kept 2"), std::string::npos);
}

TEST_F(LogTest, MessageLimits)
{
    ASSERT_EQ(OpenLog(path_.c_str()), 0);
    const std::string whole(5091, 'w');
    WriteLog(6, "%s", whole.c_str());
    EXPECT_EQ(udp_.Receive(), "[QJ2]:Mon Dec 14 00:08:19  " + whole + "\n");

    // Longer messages are cut to fit, on a character boundary, and still end
    // the line.
    const std::string longer = std::string(5090, 'x') + "\xB1\xB1" + std::string(3000, 'y');
    WriteLog(6, "%s", longer.c_str());
    EXPECT_EQ(udp_.Receive(), "[QJ2]:Mon Dec 14 00:08:19  " + std::string(5090, 'x') + "\n");
}

TEST_F(LogTest, OpenCloseResults)
{
    // Before any open, lines go to the UDP copy only.
    WriteLog(6, "before open");
    EXPECT_NE(udp_.Receive().find("before open"), std::string::npos);
    EXPECT_FALSE(fs::exists(path_));

    EXPECT_EQ(CloseLog(), -3);
    EXPECT_EQ(OpenLog((dir_ / "missing" / "clientlog.txt").c_str()), -2);
    ASSERT_EQ(OpenLog(path_.c_str()), 0);
    EXPECT_EQ(OpenLog(path_.c_str()), -1);
    EXPECT_EQ(CloseLog(), 0);
    EXPECT_EQ(CloseLog(), -3);
    WriteLog(6, "after close");
    EXPECT_NE(udp_.Receive().find("after close"), std::string::npos);
    EXPECT_EQ(fs::file_size(path_), 0u);

    // Reopening appends to what is there.
    ASSERT_EQ(OpenLog(path_.c_str()), 0);
    WriteLog(6, "one");
    CloseLog();
    ASSERT_EQ(OpenLog(path_.c_str()), 0);
    WriteLog(6, "two");
    CloseLog();
    EXPECT_EQ(ReadFile(path_), "[QJ2]:Mon Dec 14 00:08:19  one\n[QJ2]:Mon Dec 14 00:08:19  two\n");
}

TEST_F(LogTest, RotationAtTenMiB)
{
    constexpr std::uintmax_t kLimit = 10485760;
    // A file one byte short of the limit: the first line takes it over.
    std::ofstream(path_).close();
    fs::resize_file(path_, kLimit - 1);
    ASSERT_EQ(OpenLog(path_.c_str()), 0);
    WriteLog(6, "last line");

    const fs::path rotated = dir_ / "clientlog-26-12-14-00-08-19.txt";
    ASSERT_TRUE(fs::exists(rotated));
    const std::string line = "[QJ2]:Mon Dec 14 00:08:19  last line\n";
    const std::string trailer = "================= LOGIN USER : =================\r\n";
    EXPECT_EQ(fs::file_size(rotated), kLimit - 1 + line.size() + trailer.size());
    std::ifstream in(rotated, std::ios::binary);
    in.seekg(static_cast<std::streamoff>(kLimit - 1));
    std::string tail((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(tail, line + trailer);
    EXPECT_EQ(fs::file_size(path_), 0u);

    // The log stays open on the fresh file; the next rotation names the user
    // and comes 10 MiB later. Big lines get there quickly.
    WriteLog(6, "fresh");
    EXPECT_EQ(ReadFile(path_), "[QJ2]:Mon Dec 14 00:08:19  fresh\n");
    SetLogLoginUser("admin");
    g_fixedTime = Local(2027, 1, 2, 3, 4, 5);
    const std::string big(5000, 'b');
    std::uintmax_t written = fs::file_size(path_);
    int lines = 0;
    while (written < kLimit) {
        WriteLog(6, "%s", big.c_str());
        written += 27 + big.size() + 1;
        ++lines;
    }
    const fs::path second = dir_ / "clientlog-27-01-02-03-04-05.txt";
    ASSERT_TRUE(fs::exists(second)) << lines;
    const std::string trailer2 = "================= LOGIN USER : admin=================\r\n";
    EXPECT_EQ(fs::file_size(second), written + trailer2.size());
    EXPECT_EQ(fs::file_size(path_), 0u);
}

// The log folder stays bounded: rotated files beyond the count or the total
// size are deleted oldest first, those of earlier runs included.
TEST_F(LogTest, RotatedFilesAreBoundedOldestDeletedFirst)
{
    struct Case {
        const char* what;
        int keepFiles;
        std::int64_t keepBytes;
        size_t left;
    } cases[] = {
        {"by count", 3, 1 << 30, 3},
        {"by total size", 100, 5000, 2},  // each rotated file holds a little over 2,000 bytes
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        // Two files an earlier run rotated, older than everything below.
        std::ofstream(dir_ / "clientlog-20-01-01-00-00-00.txt") << std::string(2100, 'o');
        std::ofstream(dir_ / "clientlog-20-01-01-00-00-01.txt") << std::string(2100, 'o');
        std::ofstream(dir_ / "clientlog-notes.doc") << "not a log";
        SetLogLimits(2048, c.keepFiles, c.keepBytes);
        ASSERT_EQ(OpenLog(path_.c_str()), 0);
        std::vector<std::string> rotatedNames;
        for (int n = 0; n < 8; ++n) {
            g_fixedTime = Local(2026, 12, 14, 1, 0, n);
            // 16 lines of 128 bytes: exactly one rotation, at this second.
            for (int i = 0; i < 16; ++i) WriteLog(6, "%s", std::string(100, 'x').c_str());
            char name[64];
            std::snprintf(name, sizeof name, "clientlog-26-12-14-01-00-%02d.txt", n);
            rotatedNames.push_back(name);
        }
        CloseLog();
        SetLogLimits(10485760, 10, 100ll << 20);
        std::vector<std::string> left;
        for (const auto& e : fs::directory_iterator(dir_)) left.push_back(e.path().filename().string());
        std::sort(left.begin(), left.end());
        std::vector<std::string> want(rotatedNames.end() - long(c.left), rotatedNames.end());
        want.push_back("clientlog-notes.doc");
        want.push_back("clientlog.txt");
        std::sort(want.begin(), want.end());
        EXPECT_EQ(left, want);
    }
}

// Two rotations within one second: the second finds the rotated name taken and
// must not overwrite that file; no line is lost.
TEST_F(LogTest, SecondRotationInTheSameSecondLosesNothing)
{
    SetLogLimits(2048, 100, 1ll << 30);
    ASSERT_EQ(OpenLog(path_.c_str()), 0);
    // 48 lines of 128 bytes: past the limit three times within the second.
    for (int i = 0; i < 48; ++i) WriteLog(6, "line %03d %s", i, std::string(91, 'x').c_str());
    CloseLog();
    SetLogLimits(10485760, 10, 100ll << 20);

    std::string all;
    for (const auto& e : fs::directory_iterator(dir_)) all += ReadFile(e.path());
    for (int i = 0; i < 48; ++i) {
        char want[16];
        std::snprintf(want, sizeof want, "line %03d ", i);
        EXPECT_NE(all.find(want), std::string::npos) << want;
    }
    EXPECT_TRUE(fs::exists(dir_ / "clientlog-26-12-14-00-08-19.txt"));
}

// Per-packet lines are off unless the debug lines are switched on.
TEST_F(LogTest, DebugLinesOnlyWhenSwitchedOn)
{
    ASSERT_EQ(OpenLog(path_.c_str()), 0);
    WriteLog(kLogDebug, "packet %d", 1);
    SetLogDebug(true);
    WriteLog(kLogDebug, "packet %d", 2);
    SetLogDebug(false);
    WriteLog(kLogDebug, "packet %d", 3);
    CloseLog();
    const std::string text = ReadFile(path_);
    EXPECT_EQ(text.find("packet 1"), std::string::npos);
    EXPECT_NE(text.find("packet 2"), std::string::npos);
    EXPECT_EQ(text.find("packet 3"), std::string::npos);
}

TEST_F(LogTest, LinesFromManyThreadsStayWhole)
{
    ASSERT_EQ(OpenLog(path_.c_str()), 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([t] {
            for (int i = 0; i < 200; ++i)
                WriteLog(6, "thread %d line %d %s", t, i, std::string(100, 'a' + t).c_str());
        });
    for (auto& th : threads)
        th.join();
    CloseLog();
    std::istringstream in(ReadFile(path_));
    std::string l;
    int count = 0;
    while (std::getline(in, l)) {
        ++count;
        ASSERT_EQ(l.rfind("[QJ2]:Mon Dec 14 00:08:19  thread ", 0), 0u) << l;
        ASSERT_EQ(l.size() - l.rfind(' ') - 1, 100u) << l;
    }
    EXPECT_EQ(count, 800);
}

TEST(LogDir, BesideTheProgram)
{
    setenv("IPCCLIENT_APP_DIR", "/opt/qj", 1);
    EXPECT_EQ(GetLogDir("IPCClient"), "/opt/qj/IPCClient-Log/");
    // A GBK title names a UTF-8 folder.
    EXPECT_EQ(GetLogDir("\xbc\xe0\xbf\xd8"), "/opt/qj/\xe7\x9b\x91\xe6\x8e\xa7-Log/");
    unsetenv("IPCCLIENT_APP_DIR");
}

} // namespace
