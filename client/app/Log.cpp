/*
 * Formats log lines, appends them to a file and sends each one as a datagram to a local port.
 * WriteLog does this under g_hLogMutex; once the file reaches its size limit, RotateLog renames
 * it, opens clientlog.txt again and prunes the oldest rotated files. File output needs OpenLog
 * first, but lines logged before it or after CloseLog still go out by UDP. Limits, port and time
 * source are atomics, so their setters work without the mutex.
 */
#include "app/Log.h"

#include "app/StrFunc.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <dirent.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

int g_nLogMask = 0xFF;

namespace {

std::atomic<std::int64_t> g_rotateSize{10485760};  // 10 MiB
std::atomic<int> g_keepFiles{10};
std::atomic<std::int64_t> g_keepBytes{100ll << 20};
constexpr size_t kBufSize = 5120;
// The line adds the tag, the time, two spaces, a line feed and the zero.
constexpr size_t kMaxMessage = kBufSize - 29;
constexpr const char* kFileName = "clientlog.txt";

// Constant-initialised, so it exists before any static constructor may log.
std::mutex g_hLogMutex;

FILE* g_logFile = nullptr;
bool g_logOpen = false;
// Bytes in the current file: read from disk by OpenLog, then added up line by line, so a write
// needs no query to the file system.
std::int64_t g_logSize = 0;
std::string g_logDir;
std::string g_loginUser;
int g_udpSocket = -1;
std::atomic<std::uint16_t> g_udpPort{3000};
std::atomic<std::time_t (*)()> g_timeSource{nullptr};

std::tm LocalNow()
{
    // Loaded once, so the null test and the call use the same pointer even if another thread swaps
    // the source in between.
    const auto source = g_timeSource.load();
    const std::time_t t = source ? source() : std::time(nullptr);
    std::tm tm{};
    localtime_r(&t, &tm);
    return tm;
}

// "Mon Dec 14 00:08:19": fixed English names and two-digit fields whatever
// the process locale is.
void FormatStamp(const std::tm& tm, char (&out)[20])
{
    static const char* const days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char* const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    // The remainders keep the table indexes in range and the numbers at two digits, so the text is
    // 19 characters and fills out exactly with its zero.
    std::snprintf(out, sizeof out, "%s %s %02d %02d:%02d:%02d", days[tm.tm_wday % 7],
                  months[tm.tm_mon % 12], tm.tm_mday % 100, tm.tm_hour % 100, tm.tm_min % 100,
                  tm.tm_sec % 100);
}

// Cuts an over-long message on a GBK character boundary.
size_t CutLength(const char* msg, size_t len)
{
    if (len <= kMaxMessage)
        return len;
    size_t pos = 0;
    while (pos < kMaxMessage) {
        const size_t step = static_cast<unsigned char>(msg[pos]) >= 0x80 ? 2 : 1;
        // The limit is 5120 - 29 = 5091 bytes. A two-byte character starting at 5090 would end at
        // 5092, so the cut falls at 5090 and no half character is left.
        if (pos + step > kMaxMessage)
            break;
        pos += step;
    }
    return pos;
}

// Deletes the oldest rotated files beyond the bound. Caller holds
// g_hLogMutex.
void PruneRotatedLogs()
{
    DIR* dir = ::opendir(g_logDir.c_str());
    if (!dir)
        return;
    struct Rotated {
        std::string name;
        std::int64_t size;
    };
    std::vector<Rotated> files;
    while (const dirent* e = ::readdir(dir)) {
        // "clientlog-" and ".txt" make 14 characters, so a match needs something between them. The
        // live clientlog.txt has no dash and is therefore never a candidate for deletion.
        const std::string name = e->d_name;
        // "clientlog-YY-MM-DD-hh-mm-ss.txt": the names sort by time.
        if (name.size() <= 14 || name.rfind("clientlog-", 0) != 0 ||
            name.compare(name.size() - 4, 4, ".txt") != 0)
            continue;
        struct stat st {};
        // lstat does not follow symbolic links, so a link with a matching name is skipped, as is a
        // folder.
        if (::lstat((g_logDir + name).c_str(), &st) == 0 && S_ISREG(st.st_mode))
            files.push_back({name, static_cast<std::int64_t>(st.st_size)});
    }
    ::closedir(dir);
    std::sort(files.begin(), files.end(), [](const Rotated& a, const Rotated& b) { return a.name < b.name; });
    std::int64_t total = 0;
    for (const Rotated& f : files)
        total += f.size;
    // Goes from the oldest on and stops once both bounds hold. With 12 small files and a limit of
    // 10, left is 12, then 11, and two files go; at 10 the loop ends. If the total is still above
    // g_keepBytes, it deletes further.
    for (std::size_t i = 0; i < files.size(); ++i) {
        const std::size_t left = files.size() - i;
        if (left <= static_cast<std::size_t>(std::max(0, g_keepFiles.load())) && total <= g_keepBytes.load())
            break;
        if (std::remove((g_logDir + files[i].name).c_str()) == 0)
            total -= files[i].size;
    }
}

// Caller holds g_hLogMutex.
void RotateLog()
{
    const std::tm tm = LocalNow();
    char stamp[64];
    // tm_year counts from 1900, so 2025 is held as 125 and gives "25".
    std::snprintf(stamp, sizeof stamp, "%02d-%02d-%02d-%02d-%02d-%02d", tm.tm_year - 100,
                  tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
    const std::string from = g_logDir + kFileName;
    const std::string to = g_logDir + "clientlog-" + stamp + ".txt";
    // A second rotation within the same second finds its name taken: the
    // rename must not replace that file, so the current one grows on instead.
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) != 0 &&
        (errno == EINVAL || errno == ENOSYS) && ::access(to.c_str(), F_OK) != 0)
        std::rename(from.c_str(), to.c_str());  // a file system without the no-replace flag
    // Append mode matters when the rename did not happen: the old content stays and new lines
    // follow it.
    g_logFile = std::fopen(from.c_str(), "ae");
    PruneRotatedLogs();
}

// Caller holds g_hLogMutex.
void SendUdpCopy(const char* line, size_t len)
{
    // The socket is made on the first line and kept for later ones.
    if (g_udpSocket < 0) {
        g_udpSocket = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        if (g_udpSocket < 0)
            return;
    }
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(g_udpPort.load());
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const ssize_t sent = sendto(g_udpSocket, line, len, MSG_NOSIGNAL,
                                reinterpret_cast<const sockaddr*>(&to), sizeof to);
    // After a failed or short send the socket is dropped, and the next line makes a new one. This
    // line's copy is not sent again.
    if (sent != static_cast<ssize_t>(len)) {
        shutdown(g_udpSocket, SHUT_RDWR);
        close(g_udpSocket);
        g_udpSocket = -1;
    }
}

} // namespace

int WriteLog(int level, const char* format, ...)
{
    // Tested before the lock and the formatting, so a masked level costs little. Level -2 has all
    // bits but the lowest set and passes the default 0xFF; 0x100 does not, and level 0 is never
    // written.
    if ((level & g_nLogMask) == 0)
        return 0;
    // Held from the time stamp to the send, so lines from several threads stay whole and in the
    // same order in both outputs. WriteLog must not be called while this mutex is held, since it
    // is not recursive.
    std::lock_guard lock(g_hLogMutex);

    char message[kBufSize];
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(message, sizeof message, format, args);
    va_end(args);
    if (n < 0)
        message[0] = '\0';
    const size_t msgLen = CutLength(message, n < 0 ? 0 : std::strlen(message));

    char stamp[20];
    FormatStamp(LocalNow(), stamp);
    char line[kBufSize];
    const int lineLen = std::snprintf(line, sizeof line, "[QJ2]:%.19s  %.*s\n", stamp,
                                      static_cast<int>(msgLen), message);
    // snprintf returns the length it wanted to write, which can exceed the buffer; the bound keeps
    // the writes below inside line.
    const size_t len = lineLen < 0 ? 0 : std::min(static_cast<size_t>(lineLen), kBufSize - 1);

    if (g_logFile && g_logOpen) {
        std::fwrite(line, 1, len, g_logFile);
        g_logSize += static_cast<std::int64_t>(len);
        // Flushed per line, so what was logged has left the process's buffer if the client
        // crashes.
        std::fflush(g_logFile);
        if (g_logSize >= g_rotateSize.load()) {
            std::fputs("================= LOGIN USER : ", g_logFile);
            std::fputs(g_loginUser.c_str(), g_logFile);
            std::fputs("=================\r\n", g_logFile);
            std::fclose(g_logFile);
            g_logFile = nullptr;
            RotateLog();
            // Starts again at zero even if the rename failed, so the next attempt comes only after
            // another g_rotateSize bytes.
            g_logSize = 0;
        }
    }
    SendUdpCopy(line, len);
    return 0;
}

int OpenLog(const char* path)
{
    std::lock_guard lock(g_hLogMutex);
    if (g_logOpen)
        return -1;
    FILE* f = std::fopen(path, "a+e");
    if (!f)
        return -2;
    // Moves to the end first, as the starting position in append mode is not fixed. Content from
    // earlier runs thus counts toward the rotation limit.
    const long size = std::fseek(f, 0, SEEK_END) == 0 ? std::ftell(f) : -1;
    if (size < 0) {
        std::fclose(f);
        return -4;
    }
    g_logFile = f;
    g_logSize = size;
    g_logOpen = true;

    const std::string p(path);
    const size_t slash = p.rfind('/');
    // A path without a slash puts the rotated files in the program folder. For "/clientlog.txt"
    // the part before the slash is empty, and the line below turns it into "/".
    g_logDir = slash == std::string::npos ? GetAppDir() : p.substr(0, slash);
    if (g_logDir.empty() || g_logDir.back() != '/')
        g_logDir += '/';
    // What earlier runs rotated counts toward the bound too.
    PruneRotatedLogs();
    return 0;
}

int CloseLog()
{
    std::lock_guard lock(g_hLogMutex);
    if (!g_logOpen || !g_logFile)
        return -3;
    std::fclose(g_logFile);
    g_logFile = nullptr;
    g_logOpen = false;
    return 0;
}

std::string GetLogDir(const std::string& title)
{
    // The title is GBK as the settings hold it; names on disk are UTF-8.
    QString wide;
    AnsiToWide(title, wide);
    return GetAppDir() + wide.toStdString() + "-Log/";
}

void SetLogLoginUser(const std::string& userName)
{
    std::lock_guard lock(g_hLogMutex);
    g_loginUser = userName;
}

void SetLogDebug(bool on)
{
    if (on)
        g_nLogMask |= kLogDebug;
    else
        g_nLogMask &= ~kLogDebug;
}

// Nothing is pruned here: the size is compared at the next line written to the file, the other two
// bounds at the next rotation or OpenLog. A negative keepFiles counts as 0.
void SetLogLimits(std::int64_t rotateBytes, int keepFiles, std::int64_t keepBytes)
{
    g_rotateSize = rotateBytes;
    g_keepFiles = keepFiles;
    g_keepBytes = keepBytes;
}

void SetLogUdpPort(std::uint16_t port)
{
    g_udpPort = port;
}

void SetLogTimeSource(std::time_t (*now)())
{
    g_timeSource = now;
}
