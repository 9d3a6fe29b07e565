#pragma once
// What a simulated device is and answers: read from a small settings file
// ("key = value" lines, '#' comments) and from the command line
// ("--key value" or "--key=value", overriding the file). The password is
// taken from the file only, so that it never shows in a process list.
#include <chrono>
#include <string>
#include <vector>

#include "components/lansearch/ILanSearch.h"

struct DevSimSettings {
  // camera, nvr, dvs (video server), decoder, mdecoder (multi-channel decoder)
  std::string type = "camera";
  std::string model;        // empty: the type's model text
  std::string serial;
  std::string user = "admin";
  std::string password;     // empty: every change request is refused
  std::string status = "1";
  std::string mac;
  std::string bind = "127.0.0.2";  // the one address the device binds
  int port = 19880;                // 0: any free port (tests)
  std::string ip;           // reported address; empty = the bound one
  std::string mask = "255.255.255.0";
  std::string gateway;
  std::string dns1;
  std::string dns2;
  int dhcp = 0;
  int auth = 0;
  int videoPort = 554;      // 0: any free port (tests)
  int video = 1;            // 0: no live video (many devices in one test)
  // The device-protocol port. A recorder is reached on its video port + 1
  // (the port its search answer names is its configuration port), so that
  // is a recorder's default; other devices take 8091.
  int ptzPort = 8091;
  bool ptzPortGiven = false;  // set by --ptzport / "ptzport ="
  int webPort = 80;
  int channels = 0;         // a recorder's or video server's channels
  int lifetimeSeconds = 60; // the device stops by itself after this; 0: it runs until stopped

  // Device protocol side (on ptzPort of the bound address).
  int devices = 1;          // > 1: as many devices on consecutive addresses from bind
  std::string talk = "echo";        // echo: the received audio comes back; tone: a 1 kHz tone
  int alarmEvery = 0;       // > 0: a motion alarm on channel 1 every so many seconds
  std::string control;      // a file of commands appended while running (see --help)
  int rebootSeconds = 3;    // how long a reboot keeps the device away
  // P2P: the relays the device registers with ("host:port", comma-separated)
  // and the device id it registers by; its stream and PTZ go through them.
  std::string p2pRelays;
  std::string p2pDevId;
  // The simulated cloud's account server ("host:port") the device registers
  // with, and its cloud device id (decimal).
  std::string cloud;
  std::string cloudDevId;
  // Misbehaviour for tests: none, wrong-password (every login refused),
  // silent (accepts, never answers), garbage (random bytes after the login),
  // oversize (an over-long frame after the login).
  std::string misbehave = "none";
  int dropAfter = 0;        // > 0: each connection is closed so many seconds after its login

  // Recordings kept on the device (protocol 2; 1 is a device without them).
  int protocol = 2;
  int historyDays = 7;      // days of recordings kept, today included
  int historyFps = 10;      // pictures per second of the recordings
  // none, search-silent (record searches never answered), search-late
  // (answered one second late), replay-stall (a
  // replay goes quiet after 3 s of recording), transfer-break (a download or
  // export stops sending half way), transfer-short (a download or export ends
  // half way as if the file were whole).
  std::string recordMisbehave = "none";

  // The model text of the type (the one the client matches).
  std::string ModelText() const;
  // The record the device answers with (no password).
  SEARCH_IPC_INFO Identity() const;
};

// Most devices one process serves.
constexpr int kDevSimMaxDevices = 2000;

// When a device started now ends by itself: after its lifetime, or never
// (the farthest time) for a lifetime of 0.
std::chrono::steady_clock::time_point DevSimEnd(const DevSimSettings& s);

// Applies one setting; false with a reason for an unknown key or bad value.
bool ApplyDevSimSetting(DevSimSettings& s, const std::string& key, const std::string& value,
                        bool fromFile, std::string& error);
bool LoadDevSimFile(DevSimSettings& s, const std::string& path, std::string& error);
// argv without the program name; "--config <file>" is read first.
bool ParseDevSimArgs(DevSimSettings& s, const std::vector<std::string>& args, std::string& error);
// Fills derived defaults (serial, MAC, address) and checks the result.
bool FinishDevSimSettings(DevSimSettings& s, std::string& error);
