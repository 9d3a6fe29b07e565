// The record scheduler and the record recycler threads. Their passes are not
// built yet: each runs until it is asked to stop.
#pragma once

#include "platform/MessageWindow.h"
#include "platform/Thread.h"

class CRecSchemeManager : public CThread {
public:
    explicit CRecSchemeManager(platform::HWND owner) : m_hOwner(owner) {}
    ~CRecSchemeManager() override;
    // Asks the thread to stop; the owner then waits with a bound.
    virtual void Stop() { RequestStop(); }
    DWORD Run() override;

protected:
    platform::HWND m_hOwner;
};

class CRecFileManager : public CThread {
public:
    explicit CRecFileManager(platform::HWND owner) : m_hOwner(owner) {}
    ~CRecFileManager() override;
    virtual void Stop() { RequestStop(); }
    DWORD Run() override;

protected:
    platform::HWND m_hOwner;
};
