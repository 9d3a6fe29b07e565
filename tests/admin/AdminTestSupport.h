// Helpers of the administration tests: screenshots for the reviewer and a
// configuration page host that records what the page asks.
#pragma once

#include <QDir>
#include <QImage>
#include <QWidget>

#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "admin/CfgPageHost.h"

namespace admin_test {

// Pictures of a page, beside the build's other screenshots.
inline void Shot(QWidget& w, const char* name)
{
    const char* bin = std::getenv("QJ_TEST_BINARY_DIR");
    QDir dir(QString::fromUtf8(bin ? bin : "."));
    dir.mkpath(QStringLiteral("screenshots/admin"));
    EXPECT_TRUE(w.grab().toImage().save(dir.filePath(QStringLiteral("screenshots/admin/") + name)));
}

class TestCfgHost : public CfgPageHost {
public:
    void ShowDevManagePage() override { shown.push_back("devices"); }
    void ShowUserManagePage() override { shown.push_back("users"); }
    void ShowRecordManagePage() override { shown.push_back("record"); }
    void ShowRemoteConfigPage() override { shown.push_back("remote"); }
    void ShowRemoteMaintPage() override { shown.push_back("maintenance"); }
    void SetMarquee(const std::string& text) override { marquee = text; }
    void SetAllRecordState(int all) override { allRecord = all; }
    IDeviceControl* DeviceControl() override { return control; }
    bool IsClosing() override { return false; }

    std::vector<std::string> shown;
    std::string marquee;
    int allRecord = -1;
    IDeviceControl* control = nullptr;
};

}  // namespace admin_test
