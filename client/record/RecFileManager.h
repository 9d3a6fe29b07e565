// The record space recycler: one worker thread that, every 5 seconds, looks
// at every switched-on overwrite scheme and, while the file systems of its
// storage paths together have less than 20 GiB free, deletes whole record
// days, oldest first, on those file systems. Today's recordings and files
// still being written are never deleted; when only today is left and space
// is still short, the operator is warned.
//
// Threads: the schemes are copied under g_csConfig; the folder walks and the
// deletions run outside it. Stop wakes the worker from its wait.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/MessageWindow.h"
#include "platform/Thread.h"

namespace rec {

struct RecordDay {
  std::int64_t date = 0;  // midnight on the civil time line
  std::string folder;     // the day folder, without a trailing '/'
};

// The record days under a storage path for these device folders (all three
// record types), oldest first. Year folders without months and month
// folders without days are removed on the way; names that are no year
// (0, 2100 or more, no leading digits), month or existing date are passed by.
std::vector<RecordDay> FindRecordDays(const std::string& storagePath, const std::vector<std::string>& deviceFolders);

// Deletes a day folder's files and sub-folders, then the folder. Files open
// for writing stay (and so does the folder); nothing outside storagePath is
// touched, and links are removed, never followed. True when the folder is gone.
bool DeleteDayFolder(const std::string& folder, const std::string& storagePath);

}  // namespace rec

class CRecFileManager : public CThread {
public:
    // Create on the UI thread: the object's window lives there.
    explicit CRecFileManager(platform::HWND owner);
    ~CRecFileManager() override;
    virtual void Stop() { RequestStop(); }
    DWORD Run() override;

    // One pass; the thread repeats it every 5 seconds, tests call it directly.
    void RunPass();

protected:
    void OnStopRequested() override;
    platform::HWND m_hOwner;

private:
    LRESULT OnMessage(UINT msg, WPARAM wParam, platform::Payload& payload);

    platform::MessageWindow m_wnd;
    std::mutex m_waitMutex;
    std::condition_variable m_waitCv;
    // Scheme name -> the day on which the operator was last warned.
    std::map<std::string, std::int64_t> m_warned;
};
