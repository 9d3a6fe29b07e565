// main() for tests that drive Qt widgets of their own process on an X server
// of the test's own with real pointer and key events (xdotool): the server
// starts before the QApplication, which then runs on it (xcb), and ends with
// the program. TestDisplay() is that server.
#include <QApplication>
#include <cstdio>
#include <cstdlib>
#include <gtest/gtest.h>

#include "XDisplay.h"

namespace {
e2e::XDisplay* g_display = nullptr;
}

namespace e2e {
XDisplay& TestDisplay() { return *g_display; }
}  // namespace e2e

int main(int argc, char** argv)
{
    e2e::XDisplay display;
    if (!display.Start(1280, 1024)) {
        std::fprintf(stderr, "Xvfb did not start\n");
        return 1;
    }
    g_display = &display;
    for (const std::string& kv : display.ClientEnv()) {
        const auto eq = kv.find('=');
        setenv(kv.substr(0, eq).c_str(), kv.substr(eq + 1).c_str(), 1);
    }
    int code = 0;
    {
        QApplication app(argc, argv);
        ::testing::InitGoogleTest(&argc, argv);
        code = RUN_ALL_TESTS();
    }
    g_display = nullptr;
    return code;
}
