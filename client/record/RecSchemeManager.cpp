#include "record/RecSchemeManager.h"

#include <chrono>
#include <thread>

namespace {

DWORD IdleUntilStopped(const CThread& t)
{
    while (!t.StopRequested())
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    return 0;
}

}  // namespace

CRecSchemeManager::~CRecSchemeManager()
{
    StopAndJoin();
}

DWORD CRecSchemeManager::Run()
{
    return IdleUntilStopped(*this);
}

CRecFileManager::~CRecFileManager()
{
    StopAndJoin();
}

DWORD CRecFileManager::Run()
{
    return IdleUntilStopped(*this);
}
