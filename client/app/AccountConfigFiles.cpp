#include "app/AccountConfigFiles.h"

#include "app/ConfigDocument.h"

#include <cstdint>
#include <cstdio>
#include <mutex>

namespace {

std::mutex g_mutex;
std::string g_prefix;  // empty: the local files

// FNV-1a, 64 bits: a stable key that keeps the account's name, whatever
// characters it holds, out of the file name.
std::string Key(const std::string& text)
{
    std::uint64_t h = 14695981039346656037ull;
    for (unsigned char c : text) {
        h ^= c;
        h *= 1099511628211ull;
    }
    char out[17];
    std::snprintf(out, sizeof out, "%016llx", static_cast<unsigned long long>(h));
    return out;
}

}  // namespace

void UseAccountConfigFiles(const std::string& account, const std::string& server)
{
    const std::string prefix = "Cloud-" + Key(account + '\n' + server) + "-";
    std::lock_guard<std::mutex> lock(g_mutex);
    g_prefix = prefix;
}

void UseLocalConfigFiles()
{
    std::lock_guard<std::mutex> lock(g_mutex);
    g_prefix.clear();
}

bool AccountConfigFilesInUse()
{
    std::lock_guard<std::mutex> lock(g_mutex);
    return !g_prefix.empty();
}

std::string SessionConfigPath(const char* fileName)
{
    std::string prefix;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        prefix = g_prefix;
    }
    return ConfigFilePath((prefix + fileName).c_str());
}
