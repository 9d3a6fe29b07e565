// The device registry over a list and a lock of the test's own: look-ups that
// miss, walks that stop early, and the lock held from the first record of a
// locked walk to its last.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <future>
#include <list>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/DeviceLabel.h"
#include "app/DeviceRegistry.h"

namespace {

DEV_INFO Record(const char* name, const char* id, int channel = 0)
{
    DEV_INFO d{};
    std::snprintf(d.DevName, sizeof d.DevName, "%s", name);
    std::snprintf(d.DevId, sizeof d.DevId, "%s", id);
    d.CurNVRChannel = channel;
    return d;
}

// True when another thread cannot take the lock right now.
bool HeldElsewhere(CCriticalSection& lock)
{
    return std::async(std::launch::async,
                      [&lock] {
                          if (!lock.try_lock())
                              return true;
                          lock.unlock();
                          return false;
                      })
        .get();
}

class DeviceRegistryTest : public ::testing::Test {
protected:
    std::list<DEV_INFO> list_{Record("cam", "A"), Record("nvr", "N"), Record("nvr-1", "N", 1), Record("nvr-2", "N", 2),
                              Record("cam", "B")};
    CCriticalSection lock_;
    DeviceRegistry reg_{list_, lock_};
};

// A new device's id: the wanted text while no record carries it, else the
// first free "(n)" after it; a long name is cut (never inside a GBK
// character) so that the number fits the field.
TEST_F(DeviceRegistryTest, ANewDevicesIdIsNeverAListedOne)
{
    list_.push_back(Record("renamed", "B(2)"));
    // Longer than the field; with "(2)" after it, its GBK character would
    // cross the field's end.
    const std::string longName = std::string(251, 'x') + "\xd6\xd0" + "yyyy";
    list_.push_back(Record("long", longName.substr(0, sizeof(DEV_INFO::DevId) - 1).c_str()));
    // A camera whose name a recorder of the id "Depot" would file its first
    // channel under.
    list_.push_back(Record("Depot-Channel-1", "D1"));
    const struct {
        const char* what;
        std::string wanted, want;
    } cases[] = {
        {"free", "C", "C"},
        {"a camera's", "A", "A(2)"},
        {"a recorder's, held by its channels too", "N", "N(2)"},
        {"the first number taken", "B", "B(3)"},
        {"a long one", longName, std::string(251, 'x') + "(2)"},
        {"a file name starts with it", "Depot", "Depot(2)"},
        {"a file name merely contains it", "Channel", "Channel"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(reg_.FreeDevId(c.wanted), c.want) << c.what;
        EXPECT_FALSE(reg_.HasDevId(c.want)) << c.what;
    }
    EXPECT_TRUE(reg_.HasDevId("N"));
}

TEST_F(DeviceRegistryTest, LookUpsFindTheRightRecordOrNone)
{
    struct Case {
        const char* what;
        DEV_INFO* found;
        const char* devId;  // null: none found
        int channel;
    };
    const Case cases[] = {
        {"first of two names", reg_.FindByName("cam"), "A", 0},
        {"last of two names", reg_.FindLastByName("cam"), "B", 0},
        {"a name alone", reg_.FindLastByName("nvr-1"), "N", 1},
        {"a name that misses", reg_.FindByName("nobody"), nullptr, 0},
        {"a prefix is no name", reg_.FindByName("nv"), nullptr, 0},
        {"a longer name is none", reg_.FindLastByName("cam "), nullptr, 0},
        {"the empty name", reg_.FindByName(""), nullptr, 0},
        {"a recorder's channel", reg_.FindChannel("N", 2), "N", 2},
        {"a recorder's own record", reg_.FindChannel("N", 0), "N", 0},
        {"a channel it lacks", reg_.FindChannel("N", 3), nullptr, 0},
        {"a channel of no device", reg_.FindChannel("X", 0), nullptr, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (!c.devId) {
            EXPECT_EQ(nullptr, c.found);
            continue;
        }
        ASSERT_NE(nullptr, c.found);
        EXPECT_STREQ(c.devId, c.found->DevId);
        EXPECT_EQ(c.channel, c.found->CurNVRChannel);
    }
    // What a look-up gives is the list's own record.
    reg_.FindChannel("N", 1)->Online = 1;
    EXPECT_EQ(1, std::next(list_.begin(), 2)->Online);
    EXPECT_FALSE(reg_.Any([](const DEV_INFO& d) { return d.Online == 2; }));
    EXPECT_TRUE(reg_.Any([](const DEV_INFO& d) { return d.Online == 1; }));
}

// Two recorders name their channels alike, and a video server's channels
// carry their number only in their names: a channel is found by its device
// and number, and an alarm of a recorder's link by the channel it names.
TEST_F(DeviceRegistryTest, AChannelIsItsDeviceAndNumberNeverItsName)
{
    auto add = [&](const char* name, const char* id, int type, int channel, int aux) -> DEV_INFO& {
        DEV_INFO d = Record(name, id, channel);
        d.DevType = type;
        d.AuxPtzId = aux;
        list_.push_back(d);
        return list_.back();
    };
    list_.clear();
    add("NVR1", "R1", DEV_TYPE_NVR, 0, 5);
    add("Channel-1", "R1", DEV_TYPE_NVR, 1, 5);
    add("Channel-2", "R1", DEV_TYPE_NVR, 2, 5);
    add("NVR2", "R2", DEV_TYPE_NVR, 0, 6);
    add("Channel-1", "R2", DEV_TYPE_NVR, 1, 6);
    DEV_INFO& gate = add("Gate", "R2", DEV_TYPE_NVR, 2, 6);  // renamed
    add("V-Stream1", "V", DEV_TYPE_DVS, 0, 7);
    add("V-Stream2", "V", DEV_TYPE_DVS, 0, 7);
    add("cam", "C", DEV_TYPE_IPC, 0, 8);

    EXPECT_EQ(&gate, reg_.FindChannel("R2", 2));
    EXPECT_EQ(2, DeviceRegistry::ChannelOf(gate));
    EXPECT_EQ(2, DeviceRegistry::ChannelOf(*reg_.FindChannel("V", 2)));
    EXPECT_STREQ("V-Stream2", reg_.FindChannel("V", 2)->DevName);
    EXPECT_EQ(nullptr, reg_.FindChannel("V", 0));
    EXPECT_FALSE(DeviceRegistry::SameChannel(*reg_.FindChannel("R1", 1), *reg_.FindChannel("R2", 1)));
    DEV_INFO copy = gate;
    std::snprintf(copy.DevName, sizeof copy.DevName, "Channel-2");
    EXPECT_TRUE(DeviceRegistry::SameChannel(copy, gate));
    EXPECT_EQ(&gate, reg_.FindChannel(copy));

    struct Case {
        const char* what;
        int aux, channel;
        const char* devId;  // null: none
        const char* name;
    };
    const Case cases[] = {
        {"a recorder's channel 2", 6, 2, "R2", "Gate"},
        {"the other recorder's channel 2", 5, 2, "R1", "Channel-2"},
        {"the recorder itself", 6, 0, "R2", "NVR2"},
        {"a channel it lacks: the recorder", 6, 9, "R2", "NVR2"},
        {"a camera whatever the channel", 8, 1, "C", "cam"},
        {"a link of no record", 9, 1, nullptr, nullptr},
        {"no link", 0, 1, nullptr, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const DEV_INFO* d = reg_.FindLinkChannel(c.aux, c.channel);
        if (!c.devId) {
            EXPECT_EQ(nullptr, d);
            continue;
        }
        ASSERT_NE(nullptr, d);
        EXPECT_STREQ(c.devId, d->DevId);
        EXPECT_STREQ(c.name, d->DevName);
    }
}

TEST_F(DeviceRegistryTest, AnUnterminatedNameIsReadToItsFieldEndOnly)
{
    DEV_INFO& full = list_.back();
    std::memset(full.DevName, 'x', sizeof full.DevName);
    const std::string all(sizeof full.DevName, 'x');
    EXPECT_EQ(&full, reg_.FindByName(all));
    EXPECT_EQ(nullptr, reg_.FindByName(all + "x"));
}

TEST_F(DeviceRegistryTest, AWalkStopsWhereItsStepSaysSo)
{
    std::vector<std::string> seen;
    reg_.ForEach([&](DEV_INFO& d) {
        seen.emplace_back(d.DevName);
        return std::strcmp(d.DevName, "nvr-1") != 0;
    });
    EXPECT_EQ((std::vector<std::string>{"cam", "nvr", "nvr-1"}), seen);

    seen.clear();
    reg_.ForEachLocked([&](const DEV_INFO& d) {
        seen.emplace_back(d.DevName);
        return false;
    });
    EXPECT_EQ((std::vector<std::string>{"cam"}), seen);

    // A step that returns nothing walks every record.
    int n = 0;
    reg_.ForEachLocked([&](DEV_INFO&) { ++n; });
    EXPECT_EQ(5, n);
}

TEST_F(DeviceRegistryTest, TheLockIsHeldForTheWholeLockedWalkAndFreedAfter)
{
    EXPECT_FALSE(HeldElsewhere(lock_));
    std::vector<bool> held;
    reg_.ForEachLocked([&](DEV_INFO&) { held.push_back(HeldElsewhere(lock_)); });
    EXPECT_EQ(std::vector<bool>(5, true), held);
    EXPECT_FALSE(HeldElsewhere(lock_));

    // Ended early, it is freed as well.
    reg_.ForEachLocked([](DEV_INFO&) { return false; });
    EXPECT_FALSE(HeldElsewhere(lock_));

    // The unlocked walk takes nothing.
    held.clear();
    reg_.ForEach([&](DEV_INFO&) { held.push_back(HeldElsewhere(lock_)); });
    EXPECT_EQ(std::vector<bool>(5, false), held);

    // A walk on another thread waits for the holder, then runs whole.
    std::atomic<bool> released{false};
    auto guard = reg_.Lock();
    auto other = std::async(std::launch::async, [&] {
        int n = 0;
        bool sawRelease = true;
        reg_.ForEachLocked([&](DEV_INFO&) {
            sawRelease = sawRelease && released.load();
            ++n;
        });
        return sawRelease ? n : -1;
    });
    EXPECT_EQ(std::future_status::timeout, other.wait_for(std::chrono::milliseconds(50)));
    released = true;
    guard.unlock();
    EXPECT_EQ(5, other.get());
}

TEST_F(DeviceRegistryTest, ACopyTakenUnderTheLockOutlivesTheRecord)
{
    const std::optional<DEV_INFO> copy = reg_.CopyFirstLocked([](const DEV_INFO& d) { return d.CurNVRChannel == 2; });
    ASSERT_TRUE(copy.has_value());
    list_.clear();
    EXPECT_STREQ("nvr-2", copy->DevName);
    EXPECT_FALSE(reg_.CopyFirstLocked([](const DEV_INFO&) { return true; }).has_value());
}

TEST(DeviceRegistryShared, IsTheSharedListUnderTheConfigurationLock)
{
    DeviceRegistry& shared = DeviceRegistry::Shared();
    EXPECT_EQ(&g_lstDevInfo, &shared.Records());
    EXPECT_EQ(&shared, &DeviceRegistry::Shared());
    g_lstDevInfo.push_back(Record("shared", "S", 4));
    EXPECT_EQ(&g_lstDevInfo.back(), shared.FindChannel("S", 4));
    bool held = false;
    shared.ForEachLocked([&](DEV_INFO&) { held = HeldElsewhere(g_csConfig); });
    EXPECT_TRUE(held);
    g_lstDevInfo.clear();
}

// What a device is filed under is never another device's: a name is refused
// when it is another device's file name (a recorder's channel's carries the
// recorder's id), never for the device's own records or for a label.
TEST_F(DeviceRegistryTest, ANameIsRefusedWhereAnotherDeviceIsFiled)
{
    auto add = [&](const char* name, const char* id, int type, int channel) -> DEV_INFO& {
        DEV_INFO d = Record(name, id, channel);
        d.DevType = type;
        list_.push_back(d);
        return list_.back();
    };
    list_.clear();
    add("StoreRen", "Store", DEV_TYPE_NVR, 0);
    DEV_INFO& channel2 = add("Channel-2", "Store", DEV_TYPE_NVR, 2);
    DEV_INFO& gate = add("Gate", "Gate", DEV_TYPE_IPC, 0);
    const struct {
        const char* what;
        const char* fileName;
        const char* ownId;
        const DEV_INFO* owner;
    } cases[] = {
        {"a recorder's channel, by its id", "Store-Channel-2", "Cam", &channel2},
        {"the recorder's own channel", "Store-Channel-2", "Store", nullptr},
        {"a camera's name", "Gate", "Other", &gate},
        {"the label is no file name", "StoreRen-Channel-2", "Cam", nullptr},
        {"a channel the recorder lacks", "Store-Channel-9", "Cam", nullptr},
    };
    for (const auto& c : cases)
        EXPECT_EQ(reg_.FileNameOwner(c.fileName, c.ownId), c.owner) << c.what;
}

// Labels name a device by its current name: a recorder's channel by its
// recorder's own record, whatever the recorder's id; an alarm line's file
// name by the current record filed under it.
TEST(DeviceLabel, ARecordersChannelReadsWithItsRecordersCurrentName)
{
    auto add = [](const char* name, const char* id, int type, int channel) -> DEV_INFO& {
        DEV_INFO d = Record(name, id, channel);
        d.DevType = type;
        g_lstDevInfo.push_back(d);
        return g_lstDevInfo.back();
    };
    add("StoreRen", "Store", DEV_TYPE_NVR, 0);
    const DEV_INFO& renamed = add("Channel-2", "Store", DEV_TYPE_NVR, 2);
    add("Store", "Store(2)", DEV_TYPE_NVR, 0);
    const DEV_INFO& fresh = add("Channel-2", "Store(2)", DEV_TYPE_NVR, 2);
    const DEV_INFO& orphan = add("Channel-1", "Gone", DEV_TYPE_NVR, 1);
    const DEV_INFO& cam = add("CamRenamed", "Cam61", DEV_TYPE_IPC, 0);
    const struct {
        const char* what;
        std::string label, want;
    } cases[] = {
        {"renamed recorder's channel", DeviceLabel(renamed), "StoreRen-Channel-2"},
        {"new recorder under the old name", DeviceLabel(fresh), "Store-Channel-2"},
        {"recorder's own record", DeviceLabel(*std::next(g_lstDevInfo.begin(), 2)), "Store"},
        {"channel without its recorder's record", DeviceLabel(orphan), "Gone-Channel-1"},
        {"camera", DeviceLabel(cam), "CamRenamed"},
        {"recorder's name", DeviceNameOf(renamed), "StoreRen"},
        {"a logged file name", DeviceLabelOfFileName("Store-Channel-2"), "StoreRen-Channel-2"},
        {"the new one's file name", DeviceLabelOfFileName("Store(2)-Channel-2"), "Store-Channel-2"},
        {"a file name nobody has now", DeviceLabelOfFileName("Cam61"), "Cam61"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.label, c.want) << c.what;
    g_lstDevInfo.clear();
}

}  // namespace
