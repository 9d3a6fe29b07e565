/*
 * Reads raw bytes from a serial port on a worker thread and hands them, cut into frames and turned
 * into text, to a sink. The settings come from a parameter file at the first start, or from a
 * caller, in which case they are parsed, saved and applied by a stop and a restart. The thread
 * works on its own copy of the settings in a shared block, so a change reaches it only through
 * that restart. A stop sets a flag and signals an eventfd, which ends the waits of the thread
 * early.
 */
#include "ptz/PTZKeyboardCtrl.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "app/Log.h"
#include "app/StrFunc.h"
#include "platform/WorkerThread.h"
#include "ptz/PtzCommands.h"

int g_nKbSwitch = 0;

namespace {

// Holds three full 16-byte frames, the size that SplitFrames cuts to.
constexpr int kReadSize = 48;
constexpr DWORD kStopWaitMs = 10000;

// Returns 0 for a rate not in the list; OpenPort then leaves the speed the port already had.
speed_t BaudConstant(int baud)
{
    switch (baud) {
    case 1200: return B1200;
    case 2400: return B2400;
    case 4800: return B4800;
    case 9600: return B9600;
    case 19200: return B19200;
    case 38400: return B38400;
    case 57600: return B57600;
    case 115200: return B115200;
    default: return 0;
    }
}

// Opens and sets up the port; -1 when it cannot.
int OpenPort(const std::string& device, const kb::Params& p)
{
    // Non-blocking, so the open does not wait for a carrier and a read with nothing pending
    // returns EAGAIN; O_NOCTTY keeps the port from becoming the controlling terminal.
    const int fd = ::open(device.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return -1;
    termios t{};
    if (tcgetattr(fd, &t) != 0) {
        WriteLog(3, "CPTZKeyboardCtrl::OpenCom GetCommState COM error!");
        ::close(fd);
        return -1;
    }
    // Raw bytes: no line editing, no character translation, no stripping.
    cfmakeraw(&t);
    // CLOCAL ignores the modem status lines and CREAD turns the receiver on.
    t.c_cflag |= CLOCAL | CREAD;
    if (const speed_t s = BaudConstant(p.baudRate)) {
        cfsetispeed(&t, s);
        cfsetospeed(&t, s);
    }
    // Any other count keeps the 8 bits that cfmakeraw has set.
    if (p.dataBits >= 5 && p.dataBits <= 8) {
        t.c_cflag &= ~CSIZE;
        t.c_cflag |= p.dataBits == 5 ? CS5 : p.dataBits == 6 ? CS6 : p.dataBits == 7 ? CS7 : CS8;
    }
    // The serial driver knows one or two stop bits; one and a half is two.
    if (p.stopCode != 0)
        t.c_cflag |= CSTOPB;
    else
        t.c_cflag &= ~CSTOPB;
    t.c_cflag &= ~(PARENB | PARODD | CMSPAR);
    // 1 is odd, 2 even, 3 mark and 4 space; CMSPAR makes the parity bit constant, and PARODD then
    // picks mark. Other values mean no parity.
    switch (p.parity) {
    case 1: t.c_cflag |= PARENB | PARODD; break;
    case 2: t.c_cflag |= PARENB; break;
    case 3: t.c_cflag |= PARENB | PARODD | CMSPAR; break;
    case 4: t.c_cflag |= PARENB | CMSPAR; break;
    default: break;
    }
    t.c_cflag &= ~CRTSCTS;
    t.c_iflag &= ~(IXON | IXOFF | IXANY);
    if (p.flow == kb::kFlowHardware)
        t.c_cflag |= CRTSCTS;
    else if (p.flow == kb::kFlowSoftware)
        t.c_iflag |= IXON | IXOFF;
    // A single byte is enough to make the port readable, with no timer between bytes.
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
    tcflush(fd, TCIFLUSH);   // what arrived before the set-up is not a frame
    if (tcsetattr(fd, TCSANOW, &t) != 0) {
        WriteLog(3, "CPTZKeyboardCtrl::OpenCom SetCommState  COM error!");
        ::close(fd);
        return -1;
    }
    return fd;
}

}  // namespace

// What the reading thread uses; it keeps its own reference, so nothing it
// touches can go while it runs.
struct CPTZKeyboardCtrl::Shared {
    std::atomic<int> running{0};   // 1 run, 0 pause, -1 stop
    int stopFd = -1;               // eventfd: readable once a stop is asked
    // Device, params and sink are filled in before the thread starts and only read afterwards, so
    // they need no lock.
    std::string device;
    kb::Params params;
    Sink sink;

    ~Shared()
    {
        if (stopFd >= 0)
            ::close(stopFd);
    }
    // Waits up to ms; true when a stop was asked meanwhile.
    bool WaitStop(int ms) const
    {
        // Nothing reads the eventfd, so it stays readable after a stop and every later wait
        // returns at once.
        pollfd p{stopFd, POLLIN, 0};
        return ::poll(&p, 1, ms) > 0 || running.load() == -1;
    }
    void Run();
};

void CPTZKeyboardCtrl::Shared::Run()
{
    WriteLog(6, "CPTZKeyboardCtrl::KCHandleProc BeginThread for m_nRunning=1.");
    int fd = -1;
    std::uint8_t buf[kReadSize];
    while (running.load() != -1) {
        if (running.load() == 0) {
            WaitStop(500);
            continue;
        }
        // The params of this thread do not change, so a disabled keyboard idles here, with the
        // port unopened, until the stop.
        if (params.enable == 0) {
            WaitStop(1000);
            continue;
        }
        if (fd < 0) {
            fd = OpenPort(device, params);
            if (fd < 0) {
                WaitStop(10000);   // try the port again in 10 s
                continue;
            }
        }
        // Waits without a time limit; the second descriptor is what lets a stop wake it.
        pollfd p[2] = {{fd, POLLIN, 0}, {stopFd, POLLIN, 0}};
        if (::poll(p, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        // Checked before the data, so bytes that arrive together with a stop are not delivered.
        if (p[1].revents || running.load() == -1)
            break;
        // Errors and hang-ups go on to the read, whose result tells whether the port must be
        // closed.
        if (!(p[0].revents & (POLLIN | POLLERR | POLLHUP)))
            continue;
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n > 0) {
            for (const KEYBOARD_FRAME& f : SplitFrames(buf, static_cast<int>(n)))
                if (sink)
                    sink(f.text);
        } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
            // The device went away: close it and open it again later.
            ::close(fd);
            // Sends the next pass back through OpenPort.
            fd = -1;
            WaitStop(1000);
        }
    }
    if (fd >= 0)
        ::close(fd);
    WriteLog(6, "CPTZKeyboardCtrl::KCHandleProc CloseThread for m_nRunning=-1.");
}

CPTZKeyboardCtrl::CPTZKeyboardCtrl(Sink sink, std::string appDir)
    : m_sink(std::move(sink)), m_strAppDir(appDir.empty() ? GetAppDir() : std::move(appDir))
{
}

CPTZKeyboardCtrl::~CPTZKeyboardCtrl()
{
    StopHandleKBMsg();
}

// A non-empty environment variable wins over the port number; otherwise COM 1 becomes /dev/ttyS0.
std::string CPTZKeyboardCtrl::DevicePath(int comPort)
{
    if (const char* dev = std::getenv("IPCCLIENT_KEYBOARD_DEVICE"); dev && *dev)
        return dev;
    return "/dev/ttyS" + std::to_string(comPort - 1);
}

std::vector<KEYBOARD_FRAME> CPTZKeyboardCtrl::SplitFrames(const std::uint8_t* bytes, int n)
{
    std::vector<KEYBOARD_FRAME> out;
    int at = 0;
    while (n > 0) {
        // The odd remainder comes first and full frames follow: 40 bytes give 8, 16, 16, and 48
        // give 16, 16, 16.
        const int size = n % 16 == 0 ? 16 : n % 16;
        KEYBOARD_FRAME f;
        f.nSize = size;
        std::memcpy(f.data, bytes + at, static_cast<std::size_t>(size));
        const std::string text = ptz::TransText(f.data, static_cast<std::size_t>(size));
        std::memcpy(f.text, text.c_str(), std::min(text.size(), sizeof f.text - 1));
        out.push_back(f);
        at += size;
        n -= size;
    }
    return out;
}

int CPTZKeyboardCtrl::ReadParamsFile(std::string& line)
{
    return kb::ReadParamsFile(kb::ParamsFilePath(m_strAppDir), line) ? 0 : -1;
}

// A failed write is only logged and 0 is still returned, so the caller carries on with the
// settings in memory.
int CPTZKeyboardCtrl::SaveParamsFile()
{
    if (!kb::SaveParamsFile(kb::ParamsFilePath(m_strAppDir), m_strParams))
        WriteLog(3, "CPTZKeyboardCtrl::SaveParamsFile cannot write %s", kb::kParamsFileName);
    return 0;
}

int CPTZKeyboardCtrl::SetKeyboardParams(const std::string& params)
{
    int count = 0;
    kb::Params p;
    // Parses into a local, so a bad text leaves the settings in force untouched.
    if (!kb::ParseParams(params, p, &count)) {
        WriteLog(6, "SetKeyboardParams fail for strParams error %s:%d!", params.c_str(), count);
        return -1;
    }
    m_params = p;
    m_strParams = params;
    return 0;
}

int CPTZKeyboardCtrl::GetKeyboardParams(std::string& params) const
{
    params = m_strParams;
    return 0;
}

// Returns 0 when the file was loaded, 1 when settings are already applied, and -1 on failure;
// StartHandleKCMsg gives up only on the negative value.
int CPTZKeyboardCtrl::InitComParams()
{
    if (m_bParamsApplied)
        return 1;
    std::string line;
    if (ReadParamsFile(line) != 0) {
        WriteLog(6, "CPTZKeyboardCtrl::InitComParams cannot read %s", kb::kParamsFileName);
        return -1;
    }
    if (SetKeyboardParams(line) != 0)
        return -1;
    m_bParamsApplied = 1;
    return 0;
}

bool CPTZKeyboardCtrl::IsRunning() const
{
    return m_thread && !m_thread->Finished();
}

int CPTZKeyboardCtrl::StartHandleKCMsg()
{
    if (InitComParams() < 0) {
        WriteLog(3, "StartHandleKCMsg() exit for InitComParams() ERROR !!!!!!");
        return 1;
    }
    // Tests for the thread object, not for IsRunning: a reader that has ended by itself still
    // counts until StopHandleKBMsg clears it.
    if (m_thread)
        return 1;
    auto shared = std::make_shared<Shared>();
    shared->stopFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    shared->device = m_strDevice.empty() ? DevicePath(m_params.comPort) : m_strDevice;
    shared->params = m_params;
    shared->sink = m_sink;
    shared->running = 1;
    if (shared->stopFd < 0) {
        WriteLog(3, "StartHandleKCMsg KCHandleProc CreateThread fail!error=%d", errno);
        return -1;
    }
    try {
        // The lambda holds its own reference to the block, so the eventfd closes only when both
        // the thread and this object have let go.
        m_thread = std::make_unique<platform::WorkerThread>([shared] { shared->Run(); });
    } catch (const std::exception&) {
        WriteLog(3, "StartHandleKCMsg KCHandleProc CreateThread fail!error=%d", errno);
        return -1;
    }
    m_shared = std::move(shared);
    return 0;
}

int CPTZKeyboardCtrl::StopHandleKBMsg()
{
    WriteLog(6, "CPTZKeyboardCtrl::StopHandleKBMsg begin!");
    if (m_thread) {
        // The flag goes first, so that the thread finds -1 when the eventfd wakes it.
        m_shared->running = -1;
        const std::uint64_t one = 1;
        [[maybe_unused]] const ssize_t w = ::write(m_shared->stopFd, &one, sizeof one);
        if (!m_thread->WaitFinished(kStopWaitMs))
            WriteLog(2, "CPTZKeyboardCtrl StopHandleKBMsg: the reader did not end in time; left to end by itself.");
        m_thread.reset();
        m_shared.reset();
    }
    // Makes the next start read the file again, unless SetKeyboardControlParams sets the flag
    // before it.
    m_bParamsApplied = 0;
    WriteLog(6, "CPTZKeyboardCtrl StopHandleKBMsg End!");
    return 0;
}

int CPTZKeyboardCtrl::SetKeyboardControlParams(const std::string& params)
{
    WriteLog(6, "SetKeyboardControlParams %s!", params.c_str());
    // The old reader must go first, since StartHandleKCMsg does nothing while a thread object
    // exists.
    StopHandleKBMsg();
    const int r = SetKeyboardParams(params);
    if (r == 0) {
        SaveParamsFile();
        m_bParamsApplied = 1;
    }
    // Runs after a rejected text too: the applied flag is then still 0, so the reader comes back
    // with the settings from the file. The return value tells only whether the text was accepted.
    StartHandleKCMsg();
    WriteLog(6, "SetKeyboardControlParams OK!");
    return r;
}
