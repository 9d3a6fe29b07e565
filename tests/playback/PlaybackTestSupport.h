// Record folders for the record query page's tests: tiny record files of a
// chosen length (one small picture a second, as the record reader counts
// seconds by pictures and frame rate) in the scheduler's folder layout, and
// record schemes that hold test devices.
#pragma once

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/ConfigRecords.h"
#include "components/recorder/AviFileWriter.h"
#include "record/RecFolderTree.h"

namespace pbtest {

namespace fs = std::filesystem;

template <std::size_t N>
void Set(char (&field)[N], const std::string& text)
{
    std::memset(field, 0, N);
    std::memcpy(field, text.data(), std::min(text.size(), N - 1));
}

inline DEV_INFO Device(const std::string& name, const std::string& id, const std::string& ip, int type,
                       const std::string& serial = "", int nvrChannel = 0)
{
    DEV_INFO d{};
    Set(d.DevName, name);
    Set(d.DevId, id);
    Set(d.IPAddr, ip);
    Set(d.DevSN, serial);
    d.DevType = type;
    d.CurNVRChannel = nvrChannel;
    return d;
}

// A record file of the given seconds (a file the reader can open).
inline void WriteRecord(const std::string& path, int seconds)
{
    fs::create_directories(fs::path(path).parent_path());
    recorder::AviFileWriter w;
    recorder::AviVideoFormat v;
    v.width = 16;
    v.height = 16;
    v.frameRate = 1;
    w.Open(path, v, recorder::AviAudioFormat{});
    const uint8_t key[] = {0, 0, 0, 1, 0x65, 0x88, 0x80, 0x10};
    for (int i = 0; i < seconds; ++i)
        w.WriteVideo(key, sizeof key, true);
    w.Close();
}

// A file that is not a record file.
inline void WriteJunk(const std::string& path, std::size_t bytes = 100)
{
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path) << std::string(bytes, 'x');
}

inline std::string Day(const std::string& root, const DEV_INFO& dev, const char* kind, int y, int m, int d)
{
    return rec::DayFolder(root, rec::DeviceFolderName(dev), kind, y, m, d);
}

inline REC_SCHEME_INFO* Scheme(const std::string& name, const std::vector<std::string>& paths,
                               const std::vector<DEV_INFO>& devices)
{
    auto* s = new REC_SCHEME_INFO{};
    Set(s->SchemeName, name);
    char* fields[3] = {s->StoragePath1, s->StoragePath2, s->StoragePath3};
    for (std::size_t i = 0; i < paths.size() && i < 3; ++i)
        std::snprintf(fields[i], sizeof s->StoragePath1, "%s", paths[i].c_str());
    for (const DEV_INFO& d : devices)
        s->lstDevInfo.push_back(d);
    return s;
}

inline void ClearSchemes()
{
    std::lock_guard<CCriticalSection> lock(g_csConfig);
    for (REC_SCHEME_INFO* s : g_lstRecSchemeInfo)
        delete s;
    g_lstRecSchemeInfo.clear();
}

}  // namespace pbtest
