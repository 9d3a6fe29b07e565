// An IPtzHost that records what the panel and the pages send, with a device
// in the selected pane (or none) and a protocol library the test may load.
#pragma once

#include <QString>

#include <string>
#include <vector>

#include "app/ConfigRecords.h"
#include "components/ptzloader/PtzProtocolLibrary.h"
#include "ptz/PtzHost.h"

// Takes the application's place behind the PTZ panel and pages. Calls that send or show something
// are appended to vectors that a test compares, while queries are answered from fields the test
// sets beforehand. Each vector keeps its own calls in order, but the order between vectors is not
// kept.
struct RecordingPtzHost : IPtzHost {
    struct Direction {
        int code, pan, tilt;
        // Lets a test compare whole vectors of directions with ==.
        bool operator==(const Direction&) const = default;
    };
    std::vector<std::string> sent;
    std::vector<Direction> directions;
    std::vector<int> advances;
    std::vector<std::string> platformPresets;
    // Decides whether SetPlatformPtzPreset takes a preset; when false, the entry is not recorded.
    bool platformPane = false;
    std::vector<QString> messages;
    std::vector<std::pair<QString, QString>> boxes;
    std::vector<std::tuple<std::string, int, std::string>> rsp;
    // SelectedDevice hands out a pointer to this member, so changes by the test or by the caller
    // are seen by both.
    DEV_INFO device{};
    bool hasDevice = true;
    PtzProtocolLibrary lib;
    // Not owned, and null until a test sets it.
    CPTZDlg* panel = nullptr;
    CPTZKeyboardCtrl* keyboard = nullptr;

    void SendPtzCmd(const char* text) override { sent.emplace_back(text); }
    void SetPlatformPtzDirection(int code, int pan, int tilt) override { directions.push_back({code, pan, tilt}); }
    void SetPlatformPtzAdvance(int code) override { advances.push_back(code); }
    bool SetPlatformPtzPreset(int, const char* entry) override
    {
        if (platformPane)
            platformPresets.emplace_back(entry);
        // False tells the caller that the platform did not take the preset.
        return platformPane;
    }
    DEV_INFO* SelectedDevice() override { return hasDevice ? &device : nullptr; }
    PtzProtocolLibrary& ProtocolLibrary() override { return lib; }
    void ShowMessage(const QString& text) override { messages.push_back(text); }
    void MessageBox(const QString& text, const QString& caption) override { boxes.emplace_back(text, caption); }
    std::string LocalMac() override { return "00-11-22-33-44-55"; }
    void RspInvitePreset(const std::string& key, int channel, const std::string& answer) override
    {
        rsp.emplace_back(key, channel, answer);
    }
    CPTZDlg* PtzPanel() override { return panel; }
    CPTZKeyboardCtrl* KeyboardCtrl() override { return keyboard; }

    // Forgets earlier calls between the steps of a test; the device, the library and the panel
    // pointers stay as set.
    void Clear()
    {
        sent.clear();
        directions.clear();
        advances.clear();
        messages.clear();
        boxes.clear();
        rsp.clear();
    }
};
