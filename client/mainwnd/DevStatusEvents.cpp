/*
 * Turns device reports into changes of the shared list g_lstDevInfo and passes them through m_host
 * to parents, alarm log, icons and talk windows. Login, loss and talk answers, channel states and
 * channel counts find their records by AuxPtzId, stream states by DevId. A recorder is a DevType 4
 * record with CurNVRChannel 0; its channels are records of their own, numbered from 1. Handlers
 * mostly compare Online with the new state before reporting, so a repeated event stays quiet.
 * Records are added and removed under g_csConfig.
 */
#include "mainwnd/DevStatusEvents.h"

#include <QString>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <iterator>
#include <mutex>

#include "app/AppSettings.h"
#include "app/DeviceRegistry.h"
#include "app/Log.h"
#include "app/RecInfoFile.h"
#include "app/StrFunc.h"
#include "components/blocks/DevAlarmInfo.h"
#include "components/devctrl/IDeviceControl.h"
#include "app/ChannelNumber.h"
#include "platform/StringTable.h"
#include "record/RecSchemeRules.h"

namespace {

// A recorder's channel count comes from the device: one far beyond any
// recorder would make that many records.
constexpr long kMaxNvrChannels = 256;

// The count of a channel-list event, clamped to 1..kMaxNvrChannels (0 when
// the text holds no number, which changes nothing).
int ChannelCountOf(const std::string& text, int auxPtzId)
{
    const long n = std::strtol(text.c_str(), nullptr, 10);  // saturates, never overflows
    if (n <= 0)
        return 0;
    if (n > kMaxNvrChannels) {
        WriteLog(2, "DevStatusEvents: recorder %d reports %ld channels; %ld are used.", auxPtzId, n,
                 kMaxNvrChannels);
        return static_cast<int>(kMaxNvrChannels);
    }
    return static_cast<int>(n);
}

// The event numbers OnDevStatusResponse acts on; another number changes no record. The two talk
// events also widen the search there to a recorder's channels.
constexpr int kEventLoggedOut = 2;
constexpr int kEventDropped = 3;
constexpr int kEventLoginOk = 4;
constexpr int kEventLoginFailed = 5;
constexpr int kEventTalkOk = 6;
constexpr int kEventTalkFailed = 7;

std::string Narrow(const QString& text)
{
    std::string out;
    WideToAnsi(text, out);
    return out;
}

}  // namespace

// Builds "mac:address" from this machine's MAC and the device's address. A recorder's channels
// with the same address share one key, which is why reports carry the channel number separately.
std::string DevStatusEvents::Key(const DEV_INFO& dev) const
{
    char key[260];
    std::snprintf(key, sizeof key, "%s:%s", m_host.LocalMac().c_str(), dev.IPAddr);
    return key;
}

void DevStatusEvents::VersionQuery(const DEV_INFO& dev)
{
    if (IDeviceControl* ctl = m_host.DeviceControl())
        ctl->SendMessage(dev.AuxPtzId, "SYSTEM_CONTROL_MESSAGE", 1012, 0, "");
}

// Stamps the alarm with this machine's local time, not the device's. Callers here pass type 2 for
// a login and 1 for a loss.
void DevStatusEvents::Alarm(DEV_INFO& dev, int type)
{
    DEV_ALARM_INFO alarm;
    std::memset(&alarm, 0, sizeof alarm);
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    alarm.nYear = tm.tm_year + 1900;
    alarm.nMonth = tm.tm_mon + 1;
    alarm.nDay = tm.tm_mday;
    alarm.nHour = tm.tm_hour;
    alarm.nMinute = tm.tm_min;
    alarm.nSecond = tm.tm_sec;
    alarm.nType = type;
    m_host.DispatchAlarm(&dev, &alarm);
}

// Does nothing when the state is unchanged, so the channel states of a recorder already on line
// cause no further report.
void DevStatusEvents::SetRecorderOnline(DEV_INFO& recorder, int online)
{
    if (recorder.Online == online)
        return;
    recorder.Online = online;
    m_host.ReportDeviceState(Key(recorder).c_str(), DeviceRegistry::ChannelOf(recorder), online);
}

// By the channel's identity (device and number), not by its name.
int DevStatusEvents::IsDevInList(const DEV_INFO& dev) { return DeviceRegistry::Shared().FindChannel(dev) ? 1 : 0; }

// Each character of states is one channel, the first being channel 1. "102" gives channel 1 state
// 1, channel 2 state 0 and channel 3 state 2; a character that is no digit counts as 0. Channels
// past the end of the text keep their state. The arrival of states is also what puts the recorder
// itself on line.
int DevStatusEvents::OnNvrChannelStatus(int auxPtzId, const std::string* states)
{
    if (!states)
        return 1;
    bool changed = false;
    for (DEV_INFO& d : g_lstDevInfo) {
        if (d.DevType != 4 || d.AuxPtzId != auxPtzId)
            continue;
        if (d.CurNVRChannel == 0) {
            SetRecorderOnline(d, 1);
            VersionQuery(d);
        }
        for (size_t i = 0; i < states->size(); ++i) {
            if (d.CurNVRChannel != static_cast<int>(i) + 1)
                continue;
            const char c = (*states)[i];
            const int v = (c >= '0' && c <= '9') ? c - '0' : 0;
            // A record with nPltDev 1 is not marked off line by a 0: it switches to VisitMod 3 and
            // keeps Online, and nothing is reported. The continue finds no second match, as one
            // position alone fits the channel number.
            if (v == 0 && d.nPltDev == 1) {
                d.VisitMod = 3;
                continue;
            }
            if (v != d.Online) {
                d.Online = v;
                changed = true;
                m_host.ReportDeviceState(Key(d).c_str(), static_cast<int>(i) + 1, v);
            }
            break;
        }
    }
    if (changed)
        m_host.RefreshAllDevIcons();
    return 1;
}

// A null count changes nothing. Text without a usable number still puts the recorder on line but
// leaves its channels alone. Otherwise the channel records are brought to n: going from 4 to 6
// adds channels 5 and 6, going from 6 to 4 leaves the removal to DeleteNvrChannels.
int DevStatusEvents::OnNvrChannelList(int auxPtzId, const std::string* count)
{
    const int n = count ? ChannelCountOf(*count, auxPtzId) : 0;
    std::string recorderId;
    bool icons = false;
    bool shrink = false;

    auto d = g_lstDevInfo.begin();
    for (; d != g_lstDevInfo.end(); ++d)
        if (d->AuxPtzId == auxPtzId && d->DevType == 4)
            break;
    if (d != g_lstDevInfo.end() && count) {
        // Must be read before SetRecorderOnline, which sets Online and would hide that the icons
        // need a refresh.
        if (!d->Online)
            icons = true;
        SetRecorderOnline(*d, 1);
        if (n > 0 && n != d->NVRChannels) {
            if (n < d->NVRChannels)
                shrink = true;
            d->NVRChannels = n;
            recorderId = d->DevId;

            // Finds the end of the run of neighbouring records with this DevId, so that new
            // channels are inserted behind the recorder's existing ones. This relies on a
            // recorder's records standing next to each other in the list.
            auto last = d;
            for (auto next = std::next(last);
                 next != g_lstDevInfo.end() && std::strcmp(next->DevId, d->DevId) == 0; ++next)
                last = next;
            for (int i = 1; i <= n; ++i) {
                DEV_INFO r = *last;
                std::snprintf(r.DevName, sizeof r.DevName, "Channel-%d", i);
                r.CurNVRChannel = i;
                // A channel that exists keeps its registration and streams;
                // only a new one is registered and equipped.
                if (IsDevInList(r))
                    continue;
                r.Online = 0;
                r.Watching = 0;
                r.Recording = 0;
                // The copy brought along the stream pointers of the record it was made from. A
                // record owns its streams, so the new one must start without any, or two records
                // would claim the same objects.
                r.MainStream = nullptr;
                r.SubStream = nullptr;
                r.MainStreamId = 0;
                r.SubStreamId = 0;
                r.AuxPtzId = 0;
                if (IDeviceControl* ctl = m_host.DeviceControl()) {
                    r.AuxPtzId = ctl->AddDevice(r.IPAddr, r.PtzPort, r.LoginName, r.LoginPsw);
                    ctl->SetSyncTime(r.AuxPtzId, g_nSyncTimeEnable, g_nSyncTimeDiff,
                                          g_nSyncTimeInterval);
                }
                // Equipping comes before the insertion because the list stores a copy of r:
                // whatever is put into r later would not reach the stored record.
                m_host.EquipDevice(r);
                {
                    std::lock_guard<CCriticalSection> lock(g_csConfig);
                    last = g_lstDevInfo.insert(std::next(last), r);
                }
                // The recorder's channels, not the recorder, are what records.
                m_host.OfferToDefaultScheme(r);
            }
        }
    }
    if (shrink)
        DeleteNvrChannels(recorderId, n);
    // recorderId is filled only when the channel count changed, so it doubles as the sign that the
    // trees must be rebuilt.
    if (!recorderId.empty()) {
        m_host.RebuildAllDevTrees();
        m_host.NotifyUpdateDeviceList();
    }
    if (icons)
        m_host.RefreshAllDevIcons();
    return 1;
}

// Removes the recorder's channels numbered above n; with n = 4, channels 5 and 6 go. The
// recorder's own record has number 0 and therefore stays, even for n = 0. For each channel,
// viewing and streams are stopped first, then it is unregistered, and its stream objects are
// released last.
int DevStatusEvents::DeleteNvrChannels(const std::string& devId, int n)
{
    bool removed = false;
    bool schemes = false;
    {
        std::lock_guard<CCriticalSection> lock(g_csConfig);
        for (auto it = g_lstDevInfo.begin(); it != g_lstDevInfo.end();) {
            DEV_INFO& d = *it;
            if (devId != d.DevId || d.DevType != 4 || d.CurNVRChannel <= n) {
                ++it;
                continue;
            }
            if (d.Watching)
                m_host.StopWatch(d);
            m_host.StopStreams(d);
            m_host.RemoveFromMaintenance(d.IPAddr);
            if (IDeviceControl* ctl = m_host.DeviceControl())
                ctl->RemoveDevice(d.AuxPtzId);
            d.AuxPtzId = 0;   // unregistered: releasing the objects must not repeat it
            m_host.RemoveFromMap(d);
            // The record owns its stream objects: they go with it.
            m_host.ReleaseStreams(d);
            // The schemes are cleaned while d still refers to a live record; the erase below ends
            // that reference, so nothing may use d after it.
            if (rec::RemoveChannelFromSchemes(g_lstRecSchemeInfo, d) > 0)
                schemes = true;
            it = g_lstDevInfo.erase(it);
            removed = true;
        }
    }
    // Saved once after the whole pass and outside the g_csConfig lock, and only if a scheme really
    // lost a channel.
    if (schemes)
        SaveRecInfo();
    if (removed)
        m_host.NotifyUpdateDeviceList();
    return 0;
}

// State 5 means on line and 6 off line; other values change nothing. Only the first record with
// this DevId is updated, and a state it already has causes neither a report nor an icon refresh.
int DevStatusEvents::OnStreamStatus(const std::string& devId, int state)
{
    for (DEV_INFO& d : g_lstDevInfo) {
        if (devId != d.DevId)
            continue;
        // A parent hears the change too: a stream that finds the camera gone
        // before its device link does would otherwise leave the camera on
        // line at the parent for good (the link's report sees it off line
        // already). A recorder's own record is not a channel of the parent's.
        const bool report = d.DevType != 4 && d.nPltDev == 0;
        const int channel = d.DevType == 0 ? ChannelNumberOfName(d.DevName) : 0;
        if (state == 6 && d.Online != 0) {
            d.Online = 0;
            if (report)
                m_host.ReportDeviceState(Key(d).c_str(), channel, 0);
            m_host.RefreshAllDevIcons();
        } else if (state == 5 && d.Online != 1) {
            d.Online = 1;
            if (report)
                m_host.ReportDeviceState(Key(d).c_str(), channel, 1);
            m_host.RefreshAllDevIcons();
        }
        break;
    }
    return 0;
}

// TalkState 1 marks a broadcast waiting for its answer: it moves to 2 and no talk window hears of
// it. Otherwise the answer goes to one taker, asked in order: map popup, alarm popup, grid 0. The
// other grids are tried when grid 0 returns non-zero, which counts as not having taken it.
void DevStatusEvents::TalkStarted(DEV_INFO& d, const std::string& label, int auxPtzId)
{
    if (d.TalkState == 1) {
        d.TalkState = 2;
        m_host.SetBroadcastState(d, 1);
        return;
    }
    WriteLog(6, "CIPCClientDlg::OnDevStatusResponse(): Receive  EVENT_STARTAUDIOOK, AuxPtzId=%ld",
             static_cast<long>(auxPtzId));
    if (m_host.MapPopupWantsTalk()) {
        m_host.SetTalkOwner(d, 2);
        m_host.SetMapTalk(label, 1);
    } else if (m_host.AlarmPopupWantsTalk()) {
        m_host.SetTalkOwner(d, 1);
        m_host.SetAlarmTalk(d, 1);
    } else if (m_host.SetGridSpeak(0, label, 1) != 0) {
        for (int g = 1; g < m_host.GridCount(); ++g)
            m_host.SetGridSpeak(g, label, 1);
    }
}

// A broadcast still waiting (TalkState 1) just falls back to 0, since SetBroadcastState was never
// switched on for it; one already running (2) must also be switched off. For ordinary talk the
// alarm popup is asked before the map popup, and the message appears where the talk was taken
// back.
void DevStatusEvents::TalkFailed(DEV_INFO& d, const std::string& label, int auxPtzId)
{
    WriteLog(6, "CIPCClientDlg::OnDevStatusResponse(): Receive  EVENT_STARTAUDIOFAILED, AuxPtzId=%ld",
             static_cast<long>(auxPtzId));
    const std::string text = Narrow(LoadStr(272));
    if (d.TalkState == 1) {
        d.TalkState = 0;
        return;
    }
    if (d.TalkState == 2) {
        m_host.SetBroadcastState(d, 0);
        d.TalkState = 0;
        return;
    }
    if (m_host.AlarmPopupWantsTalk()) {
        m_host.SetAlarmTalk(d, 0);
        m_host.ShowAlarmMessage(text);
    } else if (m_host.MapPopupWantsTalk()) {
        m_host.SetMapTalk(label, 0);
        m_host.ShowMapMessage(text);
    } else if (m_host.SetGridSpeak(0, label, 0) == 0) {
        m_host.ShowGridMessage(0, text);
    } else {
        for (int g = 1; g < m_host.GridCount(); ++g)
            if (m_host.SetGridSpeak(g, label, 0) == 0)
                m_host.ShowGridMessage(g, text);
    }
}

// Login and loss events are accepted for records with CurNVRChannel 0, so such an event on a
// channel's own AuxPtzId is ignored; talk answers may belong to a channel. The first fitting
// record wins, and an unknown id returns 1 without effect.
int DevStatusEvents::OnDevStatusResponse(int auxPtzId, int event)
{
    DEV_INFO* found = nullptr;
    for (DEV_INFO& d : g_lstDevInfo) {
        if (d.AuxPtzId != auxPtzId)
            continue;
        if (d.CurNVRChannel == 0 ||
            ((event == kEventTalkOk || event == kEventTalkFailed) && d.DevType == 4)) {
            found = &d;
            break;
        }
    }
    if (!found)
        return 1;
    DEV_INFO& d = *found;
    // Channel names such as "Channel-3" repeat from recorder to recorder, so the address is put in
    // front to tell them apart in the talk windows.
    const std::string label = d.DevType == 4 ? std::string(d.IPAddr) + "-" + d.DevName : std::string(d.DevName);

    if (event == kEventTalkOk) {
        TalkStarted(d, label, auxPtzId);
        return 1;
    }
    if (event == kEventTalkFailed) {
        TalkFailed(d, label, auxPtzId);
        return 1;
    }
    const bool down = event == kEventLoggedOut || event == kEventDropped || event == kEventLoginFailed;
    if (d.DevType == 0 || d.DevType == 4) {
        const bool recorder = d.DevType == 4 && d.CurNVRChannel == 0;
        if (event == kEventLoginOk) {
            // A recorder's own connection is an alarm of its own; it comes
            // on line with its channel states.
            if (recorder)
                Alarm(d, 2);
            VersionQuery(d);
            WriteLog(6, "CIPCClientDlg::OnDevStatusResponse(): get dvs system version info,DevName=%s, lAuxPtzId=%ld",
                     d.DevName, static_cast<long>(d.AuxPtzId));
        } else if (down) {
            m_host.RemoveFromMaintenance(d.IPAddr);
            if (recorder) {
                // Parents hear the recorder and each of its channels go off
                // line, and its loss is an alarm, once per change.
                if (d.Online) {
                    Alarm(d, 1);
                    SetRecorderOnline(d, 0);
                    m_host.RefreshAllDevIcons();
                }
            }
            // Channels follow the recorder off line on a dropped connection, not on a logout or
            // failed login. They are found by address, and those with nPltDev set change without a
            // report.
            if (event == kEventDropped) {
                bool any = false;
                for (DEV_INFO& c : g_lstDevInfo) {
                    if (c.DevType == 4 && c.CurNVRChannel != 0 && c.Online &&
                        std::strcmp(c.IPAddr, d.IPAddr) == 0) {
                        c.Online = 0;
                        if (c.nPltDev == 0)
                            m_host.ReportDeviceState(Key(c).c_str(), c.CurNVRChannel, 0);
                        any = true;
                    }
                }
                if (any)
                    m_host.RefreshAllDevIcons();
            }
        } else {
            return 1;
        }
        // A video server's records (one per stream) share its login: its
        // event goes into the alarm log once.
        auto isChannel = [&d](const DEV_INFO& e) { return e.DevType == 0 && std::strcmp(e.IPAddr, d.IPAddr) == 0; };
        if (std::any_of(g_lstDevInfo.begin(), g_lstDevInfo.end(), isChannel))
            Alarm(d, event == kEventLoginOk ? 2 : 1);
        for (DEV_INFO& e : g_lstDevInfo) {
            if (!isChannel(e))
                continue;
            const int c = ChannelNumberOfName(e.DevName);
            if (event == kEventLoginOk) {
                WriteLog(6, "CIPCClientDlg::OnDevStatusResponse(): DVS DevName=%s login ok!", e.DevName);
                if (e.Online != 1) {
                    m_host.ReportDeviceState(Key(e).c_str(), c, 1);
                    e.Online = 1;
                    m_host.RefreshAllDevIcons();
                }
            } else {
                WriteLog(6, "CIPCClientDlg::OnDevStatusResponse(): DVS DevName=%s offline!", e.DevName);
                // A lost recorder leaves DevType 0 records at the same address on line; their
                // state falls only with a loss event of a DevType 0 record.
                if (e.Online && d.DevType != 4) {
                    m_host.ReportDeviceState(Key(e).c_str(), c, 0);
                    e.Online = 0;
                    m_host.RefreshAllDevIcons();
                }
            }
        }
        return 1;
    }

    // The remaining device types have no channels, so their reports use channel 0. Online is
    // compared before it is set below, which limits the report to a real change, while the alarm
    // is raised at every login. A device that is recording is reported as 2 right after the 1.
    if (event == kEventLoginOk) {
        Alarm(d, 2);
        if (d.Online != 1) {
            const std::string key = Key(d);
            m_host.ReportDeviceState(key.c_str(), 0, 1);
            if (d.Recording)
                m_host.ReportDeviceState(key.c_str(), 0, 2);
        }
        d.Online = 1;
        m_host.RefreshAllDevIcons();
        WriteLog(6, "CIPCClientDlg::OnDevStatusResponse: DevName=%s login ok!", d.DevName);
        VersionQuery(d);
        WriteLog(6, "CIPCClientDlg::OnDevStatusResponse: get system version info,DevName=%s, lAuxPtzId=%ld",
                 d.DevName, static_cast<long>(d.AuxPtzId));
    } else if (down) {
        Alarm(d, 1);
        if (d.Online && d.nPltDev == 0) {
            m_host.ReportDeviceState(Key(d).c_str(), 0, 0);
            d.Online = 0;
            m_host.RefreshAllDevIcons();
        }
        // Records with nPltDev set keep their Online value here. They are switched to UseP2P and
        // VisitMod 3 instead, and their direct registration is removed.
        if (d.nPltDev != 0) {
            d.UseP2P = 1;
            d.VisitMod = 3;
            if (IDeviceControl* ctl = m_host.DeviceControl())
                ctl->RemoveDevice(d.AuxPtzId);
        }
        // DevName equals the label used when the talk began, because DevType 4 has already been
        // handled above.
        for (int g = 1; g < m_host.GridCount(); ++g)
            m_host.SetGridSpeak(g, d.DevName, 0);
        m_host.RemoveFromMaintenance(d.IPAddr);
        WriteLog(6, "CIPCClientDlg::OnDevStatusResponse: The device offline. DevName=%s, lAuxPtzId=%ld",
                 d.DevName, static_cast<long>(d.AuxPtzId));
    }
    return 1;
}
