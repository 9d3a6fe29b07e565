// Payloads of the window messages that name a device. Each carries its own
// copy of what it names, so a message never points into an object that may
// be gone when it is handled.
#pragma once

#include <cstdint>
#include <string>

#include "components/blocks/DevAlarmInfo.h"

// WM_DEV_ALARM: the alarm block and the device it came from, named either by
// the device-control channel id or by the stream object's device id. The tag
// says which, so an id is never read as a text.
struct DevAlarmMsg {
    enum class Source { AuxPtzId, DevId };
    Source source = Source::AuxPtzId;
    std::int32_t auxPtzId = 0;
    int channel = 0;  // the channel's number (DeviceRegistry::ChannelOf)
    std::string devId;
    DEV_ALARM_INFO alarm{};

    static DevAlarmMsg FromChannel(std::int32_t id, int channel, const DEV_ALARM_INFO& a)
    {
        DevAlarmMsg m;
        m.source = Source::AuxPtzId;
        m.auxPtzId = id;
        m.channel = channel;
        m.alarm = a;
        return m;
    }
    static DevAlarmMsg FromStream(std::string id, int channel, const DEV_ALARM_INFO& a)
    {
        DevAlarmMsg m;
        m.source = Source::DevId;
        m.devId = std::move(id);
        m.channel = channel;
        m.alarm = a;
        return m;
    }
};

// WM_STREAM_STATUS: a copy of the stream object's device id and the status
// (5 connected, 6 disconnected).
struct StreamStatusMsg {
    std::string devId;
    int status = 0;
};

// WM_PTZ_RESPONSE: a camera's preset-list answer and who answered: a
// device-control channel (its id), a stream object (its device id) or a
// child platform server. Delivered by value; the tag says which field names
// the device, so an id is never read as a text.
struct PtzAnswerMsg {
    enum class Source { AuxPtzId, DevId, Platform };
    Source source = Source::AuxPtzId;
    std::int32_t auxPtzId = 0;
    std::string devId;
    std::string text;

    static PtzAnswerMsg FromChannel(std::int32_t id, std::string answer)
    {
        PtzAnswerMsg m;
        m.source = Source::AuxPtzId;
        m.auxPtzId = id;
        m.text = std::move(answer);
        return m;
    }
    static PtzAnswerMsg FromStream(std::string id, std::string answer)
    {
        PtzAnswerMsg m;
        m.source = Source::DevId;
        m.devId = std::move(id);
        m.text = std::move(answer);
        return m;
    }
    static PtzAnswerMsg FromPlatform(std::string answer)
    {
        PtzAnswerMsg m;
        m.source = Source::Platform;
        m.text = std::move(answer);
        return m;
    }
};
