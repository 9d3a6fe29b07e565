// The record query page's platform road, written down: every call as a line
// of text, and DownloadStart's answer chosen by the test.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "playback/VssRecordRoad.h"

namespace pbtest {

// Records instead of sending: a method turns its arguments into a line in calls, and only
// DownloadStart also runs a callback and returns a value. A test can therefore check order and
// arguments together by comparing lines.
class FakeVssRoad final : public pb::IVssRecordRoad {
public:
    // Lines stand in call order and nothing here empties the vector, so a test that wants only new
    // lines clears it first.
    std::vector<std::string> calls;
    // Read after onDownloadStart has run, so the callback may still change what the caller gets.
    int downloadAnswer = 1;
    // Called inside DownloadStart, as a platform that answers at once would
    // send its first pieces before the request's caller goes on.
    std::function<void(const std::string& path)> onDownloadStart;

    // Handle 3, key "k", stream 0 and channel 2 give "3 k 0 2".
    static std::string T(const pb::VssTarget& t)
    {
        return std::to_string(t.handle) + " " + t.key + " " + std::to_string(t.stream) + " " + std::to_string(t.channel);
    }
    static const char* Op(pb::VssOp o)
    {
        // Indexed by the enumerator's value, so the names must stand in the order of pb::VssOp,
        // and an operation added there needs a name here.
        static const char* const names[] = {"continue", "pause", "module-pause", "module-continue",
                                            "speed", "previous", "next", "seek"};
        return names[int(o)];
    }
    void Search(const pb::VssTarget& t, int media, int kind, int page, const pb::DateTime& from,
                const pb::DateTime& to, std::int64_t minSize, std::int64_t maxSize) override
    {
        calls.push_back("search " + T(t) + " media " + std::to_string(media) + " kind " + std::to_string(kind) +
                        " page " + std::to_string(page) + " " + std::to_string(from.Key()) + "-" +
                        std::to_string(to.Key()) + " size " + std::to_string(minSize) + " " + std::to_string(maxSize));
    }
    void SearchByDate(const pb::VssTarget& t, int y, int m, int d) override
    {
        // Multiplying pads month and day to two digits: 2026, 3, 9 becomes 20260309.
        calls.push_back("day " + T(t) + " " + std::to_string(y * 10000 + m * 100 + d));
    }
    void ReplayStart(const pb::VssTarget& t, const std::string& path) override
    {
        calls.push_back("start " + T(t) + " " + path);
    }
    void ReplayStop(const pb::VssTarget& t, const std::string& path) override
    {
        calls.push_back("stop " + T(t) + " " + path);
    }
    void ReplayControl(const pb::VssTarget& t, const std::string& path, pb::VssOp op, int value) override
    {
        calls.push_back(std::string(Op(op)) + " " + std::to_string(value) + " " + T(t) + " " + path);
    }
    void DateStart(const pb::VssTarget& t, int y, int m, int d, int second) override
    {
        calls.push_back("date-start " + T(t) + " " + std::to_string(y * 10000 + m * 100 + d) + " " +
                        std::to_string(second));
    }
    void DateStop(const pb::VssTarget& t) override { calls.push_back("date-stop " + T(t)); }
    void DateControl(const pb::VssTarget& t, pb::VssOp op, int value) override
    {
        // The "date-" prefix keeps these lines apart from ReplayControl's, which use the same
        // operation names.
        calls.push_back(std::string("date-") + Op(op) + " " + std::to_string(value) + " " + T(t));
    }
    int DownloadStart(const pb::VssTarget& t, const std::string& path) override
    {
        // Logged before the callback, so this line precedes whatever the callback makes the caller
        // do.
        calls.push_back("download " + T(t) + " " + path);
        // Calling an empty std::function would throw, so a test may leave it unset.
        if (onDownloadStart)
            onDownloadStart(path);
        return downloadAnswer;
    }
    void DownloadStop(const pb::VssTarget& t, const std::string& path) override
    {
        calls.push_back("download-stop " + T(t) + " " + path);
    }
    void AnswerParent(const pb::ParentSearch& p, int result, int count, const std::string& text) override
    {
        calls.push_back("parent " + p.request + " " + std::to_string(result) + " " + std::to_string(count) + " " + text);
    }
};

}  // namespace pbtest
