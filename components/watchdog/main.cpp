// The watchdog program (see Watchdog.h).
#include "components/watchdog/Supervisor.h"
#include "components/watchdog/Watchdog.h"

#include <cstdio>

int main(int argc, char** argv)
{
    watchdog::Options options;
    std::string error;
    // Exit code 2 marks an unusable command line, apart from RunSupervisor's 1 (cannot watch) and
    // 3 (gave up restarting).
    if (!watchdog::ParseOptions(argc, argv, options, error)) {
        std::fprintf(stderr, "%s: %s\n", watchdog::kProgramName, error.c_str());
        return 2;
    }
    return watchdog::RunSupervisor(options);
}
