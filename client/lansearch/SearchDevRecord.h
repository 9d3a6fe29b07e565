// Device records built from LAN search results: the fields every record
// takes from its search record, and what the device type text makes of it.
#pragma once

#include <cstddef>
#include <string>

#include "app/ConfigRecords.h"

// What a search record's type text (model) makes of a device.
enum class SearchDevKind {
  VideoServer,     // exactly "VSB4-RK270": five channel records
  Decoder,         // exactly "DCB-RK270"
  MultiDecoder,    // exactly "MDCB-RK270"
  Recorder,        // exactly "NVR"
  KdrRecorder,     // contains "NVR-"
  Camera,          // anything else
};
SearchDevKind SearchDevKindOf(const char* model, std::size_t width);

// Channels of a found video server, and their Resolution texts.
constexpr int kVideoServerChannels = 5;
extern const char* const kVideoServerResolution[kVideoServerChannels];
// String ids of "Stream1".."Stream5" are kStreamNameBase + 1..5.
constexpr unsigned kStreamNameBase = 587;

// The default device group: the first group of type 1, else the first group;
// empty without groups. UI thread (no lock).
std::string GetDefaultGroupName();

// PtzAddr of a record added after count records: count + 1, or 0 past 255.
int SearchPtzAddr(std::size_t count);

// A zeroed record with the fields common to every record built from a
// search record (texts cut to their fields), RtpOverRtsp 1.
DEV_INFO DevFromSearch(const SEARCH_IPC_INFO& info, const std::string& groupName, int ptzAddr);

// The fields of the type's row (DevType, DevName, group, ports, streams).
// A video server gets DevType 0 only; its channels are named when added.
void ApplySearchDevKind(DEV_INFO& dev, SearchDevKind kind);
