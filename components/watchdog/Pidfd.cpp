/*
 * Wraps the raw pidfd system calls and learns of a process's end by polling its descriptor for
 * readability.
 */
#include "components/watchdog/Pidfd.h"

#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>

namespace watchdog {

int PidfdOpen(pid_t pid)
{
    return static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
}

int PidfdSendSignal(int pidfd, int sig)
{
    return static_cast<int>(syscall(SYS_pidfd_send_signal, pidfd, sig, nullptr, 0));
}

bool PidfdWaitExit(int pidfd, int timeoutMs)
{
    pollfd p{pidfd, POLLIN, 0};
    for (;;) {
        const int rc = poll(&p, 1, timeoutMs);
        if (rc > 0)
            return true;
        if (rc == 0)
            return false;
        // EINTR restarts the poll with the full timeoutMs; other errors return false, just like a
        // timeout.
        if (errno != EINTR)
            return false;
    }
}

}  // namespace watchdog
