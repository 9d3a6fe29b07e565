// A test program that runs the client's windows keeps the files they save
// (Config/Recover.xml, the schemes, the device file) in a program folder of
// its own, never in the build's bin folder beside the programs. The folder is
// made at start, given back at every test's start to a test that set its own
// and unset it afterwards, and removed at the end.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

class OwnProgramFolder : public ::testing::EmptyTestEventListener {
public:
    OwnProgramFolder()
    {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/qj-test-program-XXXXXX";
        if (::mkdtemp(pattern.data()))
            folder_ = pattern;
        Use();
    }
    void OnTestStart(const ::testing::TestInfo&) override { Use(); }
    void OnTestProgramEnd(const ::testing::UnitTest&) override
    {
        if (folder_.empty())
            return;
        const char* now = std::getenv("IPCCLIENT_APP_DIR");
        if (now && folder_ == now)
            ::unsetenv("IPCCLIENT_APP_DIR");
        std::error_code ec;
        std::filesystem::remove_all(folder_, ec);
    }

private:
    void Use()
    {
        const char* now = std::getenv("IPCCLIENT_APP_DIR");
        if (!folder_.empty() && !(now && *now))
            ::setenv("IPCCLIENT_APP_DIR", folder_.c_str(), 1);
    }
    std::string folder_;
};

inline const bool g_bOwnProgramFolder = [] {
    ::testing::UnitTest::GetInstance()->listeners().Append(new OwnProgramFolder);
    return true;
}();
