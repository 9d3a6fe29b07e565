// The simulated cloud's accounts and their devices, read from a small text
// file (see cloudsim --help). Passwords stay in here: nothing prints them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace cloudsim {

struct CloudAccount {
  std::string name;
  std::string password;
};

struct CloudDev {
  std::string account;
  std::int64_t devId = 0;
  std::string serial;
  int cloudType = 100;  // 100 camera, 300 video server, 200 recorder
  std::string ip;
  int ptzPort = 0;
  int videoPort = 0;
  bool online = true;
  bool listed = true;   // false until an "add" notice brings it
  int channels = 0;     // a recorder's
  std::string login;
  std::string loginPassword;
  std::string name;     // UTF-8
};

struct CloudBook {
  std::string salt;
  // The P2P relay the devices are reached through and the further relays
  // (a client's p2pSvr and p2pSvrList); empty when none is named.
  std::string p2pServer;
  std::string relayList;
  std::vector<CloudAccount> accounts;
  std::vector<CloudDev> devices;

  const CloudAccount* Account(const std::string& name) const;
  CloudDev* Device(std::int64_t devId);
  CloudDev* DeviceBySerial(const std::string& serial);
};

// Limits on what a book may hold.
constexpr std::size_t kMaxAccounts = 256;
constexpr std::size_t kMaxDevices = 1024;
constexpr std::size_t kMaxLine = 1024;
constexpr std::size_t kMaxField = 64;
constexpr std::size_t kMaxDevName = 128;

// Reads the book; false with a reason naming the line when it is malformed.
bool ReadCloudBook(const std::string& text, CloudBook& book, std::string& error);

// A decimal device id (1..18 digits); false otherwise.
bool ParseDevId(const std::string& text, std::int64_t& devId);
// A port 1..65535; false otherwise.
bool ParsePort(const std::string& text, int& port);

}  // namespace cloudsim
