// Device records and a program folder of its own for the TV-wall tests.
#pragma once

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "app/ConfigRecords.h"

namespace tvwalltest {

// Fills a fixed char array: N comes from the array itself, at most N - 1 bytes are copied and the
// rest stay zero, so longer text is cut and still ends in a zero.
template <std::size_t N>
void Set(char (&field)[N], const char* text)
{
    std::memset(field, 0, N);
    std::memcpy(field, text, strnlen(text, N - 1));
}

inline DEV_INFO Device(const char* name, int type, const char* ip = "10.0.0.1", int videoPort = 554)
{
    DEV_INFO d{};
    Set(d.DevName, name);
    // The id follows from the name: "cam-a" gets "id-cam-a", which is what the rename and clean-up
    // tests pass to the wall.
    Set(d.DevId, (std::string("id-") + name).c_str());
    Set(d.IPAddr, ip);
    Set(d.LoginName, "admin");
    Set(d.LoginPsw, "pw");
    Set(d.Resolution, "10");
    d.DevType = type;
    d.VideoPort = videoPort;
    d.PtzPort = 8091;
    d.RtpOverRtsp = 1;
    // Records start on-line. A test that waits for a real login sets this back to 0 first.
    d.Online = 1;
    return d;
}

// Sets IPCCLIENT_APP_DIR to a fresh folder with "Config" and removes it.
class AppDir {
public:
    // The process id in the folder name keeps test programs that run side by side apart.
    explicit AppDir(const char* tag)
        : dir_(std::filesystem::temp_directory_path() / (std::string(tag) + "-" + std::to_string(::getpid())))
    {
        // A folder left by an earlier process with the same id would bring its wall file along.
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_ / "Config");
        ::setenv("IPCCLIENT_APP_DIR", dir_.c_str(), 1);
    }
    ~AppDir()
    {
        ::unsetenv("IPCCLIENT_APP_DIR");
        std::filesystem::remove_all(dir_);
    }
    std::filesystem::path WallFile() const { return dir_ / "Config" / "TVWall.xml"; }
    std::string ReadWall() const
    {
        std::ifstream in(WallFile(), std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    void WriteWall(const std::string& text) const { std::ofstream(WallFile(), std::ios::binary) << text; }
    const std::filesystem::path& Path() const { return dir_; }

private:
    std::filesystem::path dir_;
};

}  // namespace tvwalltest
