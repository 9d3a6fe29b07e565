/*
 * Turns the text of a cloud book into accounts and devices, and finds them again by name, id or
 * serial number. ReadCloudBook goes line by line and stops at the first bad one with a reason that
 * carries the line number; device lines go through ParseDevice. Order matters in the text, since a
 * device's account must stand above it. Entries read before a bad line stay in the book, so a
 * caller should drop the book when reading fails. The look-ups are linear scans that return
 * pointers into the vectors, good only until those grow.
 */
#include "CloudBook.h"

#include <arpa/inet.h>

#include <sstream>

namespace cloudsim {

namespace {

// Accepts 1 to max bytes without blanks, control characters or DEL. The bytes are taken as
// unsigned so that UTF-8 bytes from 0x80 up pass instead of counting as negative.
bool Usable(const std::string& field, std::size_t max)
{
  if (field.empty() || field.size() > max)
    return false;
  for (unsigned char c : field)
    if (c < 0x21 || c == 0x7f)
      return false;
  return true;
}

bool ParseDevice(std::istringstream& in, CloudDev& d, std::string& why)
{
  // Ten words in fixed order, then the rest of the line as the name, which may hold blanks or be
  // empty. A missing word leaves its string empty and fails a check below.
  std::string id, type, ptz, video, state;
  in >> d.account >> id >> d.serial >> type >> d.ip >> ptz >> video >> state >> d.login >>
      d.loginPassword;
  std::getline(in, d.name);
  const std::size_t first = d.name.find_first_not_of(" \t");
  d.name = first == std::string::npos ? std::string() : d.name.substr(first);
  in_addr a{};
  if (!ParseDevId(id, d.devId))
    why = "device id: 1 to 18 digits";
  else if (!Usable(d.account, kMaxField) || !Usable(d.serial, kMaxField) ||
           !Usable(d.login, kMaxField) || !Usable(d.loginPassword, kMaxField))
    why = "account, serial, login or password missing or too long";
  else if (inet_pton(AF_INET, d.ip.c_str(), &a) != 1)
    why = "address: an IPv4 dotted quad";
  else if (!ParsePort(ptz, d.ptzPort) || !ParsePort(video, d.videoPort))
    why = "ports: 1 to 65535";
  else if (d.name.size() > kMaxDevName)
    why = "name too long";
  if (!why.empty())
    return false;
  if (type == "camera") {
    d.cloudType = 100;
  } else if (type == "dvs") {
    d.cloudType = 300;
  } else if (type.rfind("nvr", 0) == 0) {
    // nvr:N, a recorder of N channels (1..64)
    d.cloudType = 200;
    // The port parser doubles as a reader for small positive numbers: "nvr:8" gives 8, "nvr:0"
    // fails in the parser and "nvr:65" fails on the limit here.
    int n = 0;
    if (type.size() < 5 || type[3] != ':' || !ParsePort(type.substr(4), n) || n > 64) {
      why = "recorder: nvr:CHANNELS (1..64)";
      return false;
    }
    d.channels = n;
  } else {
    why = "type: camera, dvs or nvr:CHANNELS";
    return false;
  }
  if (state == "online") {
    d.online = true;
  } else if (state == "offline") {
    d.online = false;
  } else if (state == "later") {
    // Counts as online but stays out of an account's full device list until an add command or a
    // registration lists it.
    d.online = true;
    d.listed = false;
  } else {
    why = "state: online, offline or later";
    return false;
  }
  return true;
}

}  // namespace

const CloudAccount* CloudBook::Account(const std::string& name) const
{
  for (const CloudAccount& a : accounts)
    if (a.name == name)
      return &a;
  return nullptr;
}

CloudDev* CloudBook::Device(std::int64_t devId)
{
  for (CloudDev& d : devices)
    if (d.devId == devId)
      return &d;
  return nullptr;
}

CloudDev* CloudBook::DeviceBySerial(const std::string& serial)
{
  // An empty serial matches nothing, so a request without one cannot hit a device by chance.
  for (CloudDev& d : devices)
    if (!serial.empty() && d.serial == serial)
      return &d;
  return nullptr;
}

bool ParseDevId(const std::string& text, std::int64_t& devId)
{
  // Eighteen digits fit a 64-bit integer, so stoll cannot overflow and throw. Zero is refused
  // below, which leaves it free to mean "no device"; devId is written even then.
  if (text.empty() || text.size() > 18 || text.find_first_not_of("0123456789") != std::string::npos)
    return false;
  devId = std::stoll(text);
  return devId > 0;
}

bool ParsePort(const std::string& text, int& port)
{
  // At most five digits, so stoi cannot throw; 65536 and 99999 convert and then fail the range
  // check.
  if (text.empty() || text.size() > 5 || text.find_first_not_of("0123456789") != std::string::npos)
    return false;
  port = std::stoi(text);
  return port >= 1 && port <= 65535;
}

bool ReadCloudBook(const std::string& text, CloudBook& book, std::string& error)
{
  std::istringstream lines(text);
  std::string line;
  int number = 0;
  while (std::getline(lines, line)) {
    ++number;
    if (!line.empty() && line.back() == '\r')
      line.pop_back();
    const std::string at = "line " + std::to_string(number) + ": ";
    if (line.size() > kMaxLine) {
      error = at + "longer than " + std::to_string(kMaxLine) + " bytes";
      return false;
    }
    std::istringstream in(line);
    std::string key;
    if (!(in >> key) || key[0] == '#')
      continue;
    if (key == "salt") {
      in >> book.salt;
      if (book.salt.size() > kMaxField) {
        error = at + "salt too long";
        return false;
      }
    } else if (key == "p2p") {
      // The list may be left out; a word after it lands in extra and makes the line an error.
      std::string extra;
      in >> book.p2pServer >> book.relayList >> extra;
      if (!Usable(book.p2pServer, kMaxField) || (!book.relayList.empty() && !Usable(book.relayList, 512)) ||
          !extra.empty()) {
        error = at + "p2p SERVER [LIST] (host:port, the list's entries separated by commas)";
        return false;
      }
    } else if (key == "account") {
      CloudAccount a;
      std::string extra;
      in >> a.name >> a.password >> extra;
      if (!Usable(a.name, 32) || !Usable(a.password, kMaxField) || !extra.empty()) {
        error = at + "account NAME PASSWORD (a name of at most 32 characters)";
        return false;
      }
      if (book.Account(a.name)) {
        error = at + "account " + a.name + " listed twice";
        return false;
      }
      if (book.accounts.size() >= kMaxAccounts) {
        error = at + "more than " + std::to_string(kMaxAccounts) + " accounts";
        return false;
      }
      book.accounts.push_back(a);
    } else if (key == "device") {
      CloudDev d;
      std::string why;
      if (!ParseDevice(in, d, why)) {
        error = at + why;
        return false;
      }
      // Only accounts already read are known here, so an account further down does not count.
      if (!book.Account(d.account)) {
        error = at + "no account " + d.account + " above";
        return false;
      }
      if (book.Device(d.devId)) {
        error = at + "device id listed twice";
        return false;
      }
      if (book.devices.size() >= kMaxDevices) {
        error = at + "more than " + std::to_string(kMaxDevices) + " devices";
        return false;
      }
      book.devices.push_back(d);
    } else {
      error = at + "unknown key " + key.substr(0, 32);
      return false;
    }
  }
  // A book without devices is accepted, one without accounts is not, as nobody could log in.
  if (book.accounts.empty()) {
    error = "no account";
    return false;
  }
  return true;
}

}  // namespace cloudsim
