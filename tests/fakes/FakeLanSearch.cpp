/*
 * Simulates a LAN search on three lists: the devices a test prepares, the snapshot StartSearch
 * takes of them, and the records written back, index by index. Reads and writes by index work on
 * the snapshot, so a search must be started before they can succeed. One mutex guards all of this
 * state, while the log has its own.
 */
#include "fakes/FakeLanSearch.h"

#include <cstring>

namespace fakes {

void FakeLanSearch::SetDevices(std::vector<SEARCH_IPC_INFO> devices) {
  std::lock_guard<std::mutex> lock(mutex_);
  devices_ = std::move(devices);
}

// Gives a value-initialized record when the index is out of range, the same content as a found
// device that has not been written yet.
SEARCH_IPC_INFO FakeLanSearch::Written(int index) const {
  std::lock_guard<std::mutex> lock(mutex_);
  if (index < 0 || index >= static_cast<int>(written_.size())) return SEARCH_IPC_INFO{};
  return written_[index];
}

// Values 1 to 4 index local_ directly, which is why it has five slots; other values are ignored
// here and read back as an empty string.
void FakeLanSearch::SetLocalNetParam(unsigned which, std::string value) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (which >= 1 && which <= 4) local_[which] = std::move(value);
}

void FakeLanSearch::SetFreeIp(std::string ip) {
  std::lock_guard<std::mutex> lock(mutex_);
  freeIp_ = std::move(ip);
}

int FakeLanSearch::StartSearch() {
  log.Add("StartSearch");
  std::lock_guard<std::mutex> lock(mutex_);
  // Later SetDevices calls do not show until the next StartSearch. written_ is reset to the same
  // length, so an index checked against found_ also fits written_, and records from an earlier
  // search are dropped.
  found_ = devices_;
  written_.assign(found_.size(), SEARCH_IPC_INFO{});
  searching_ = true;
  return 0;
}

// Leaves found_ in place, so the results can still be read after the search has stopped.
int FakeLanSearch::StopSearch() {
  log.Add("StopSearch");
  std::lock_guard<std::mutex> lock(mutex_);
  searching_ = false;
  return 0;
}

int FakeLanSearch::GetDevCount() {
  log.Add("GetDevCount");
  std::lock_guard<std::mutex> lock(mutex_);
  return static_cast<int>(found_.size());
}

// The caller must hold mutex_, as this reads found_ without locking. The size has to match the
// record exactly; a larger buffer is refused too.
bool FakeLanSearch::Valid(int index, int size) const {
  return size == static_cast<int>(sizeof(SEARCH_IPC_INFO)) && index >= 0 &&
         index < static_cast<int>(found_.size());
}

int FakeLanSearch::GetDevInfo(int index, unsigned char* buffer, int size) {
  log.Add("GetDevInfo", index, size);
  std::lock_guard<std::mutex> lock(mutex_);
  if (!buffer || !Valid(index, size)) return -1;
  std::memcpy(buffer, &found_[index], sizeof(SEARCH_IPC_INFO));
  return 0;
}

// The record is stored before the answer is read, so Written shows it even when the test makes
// this call report failure.
int FakeLanSearch::SetNetParam(int index, const unsigned char* buffer, int size) {
  log.Add("SetNetParam", index, size);
  std::lock_guard<std::mutex> lock(mutex_);
  if (!buffer || !Valid(index, size)) return -1;
  std::memcpy(&written_[index], buffer, sizeof(SEARCH_IPC_INFO));
  return static_cast<int>(log.Answer("SetNetParam", 0));
}

std::string FakeLanSearch::GetLocalNetParam(unsigned which) {
  log.Add("GetLocalNetParam", which);
  std::lock_guard<std::mutex> lock(mutex_);
  return which >= 1 && which <= 4 ? local_[which] : std::string();
}

std::string FakeLanSearch::GetFreeIp() {
  log.Add("GetFreeIp");
  std::lock_guard<std::mutex> lock(mutex_);
  return freeIp_;
}

// Needs a non-null buffer of the right size but does not read its content, and changes neither
// found_ nor written_.
int FakeLanSearch::FactoryRestore(int index, const unsigned char* buffer, int size) {
  log.Add("FactoryRestore", index, size);
  std::lock_guard<std::mutex> lock(mutex_);
  if (!buffer || !Valid(index, size)) return -1;
  return static_cast<int>(log.Answer("FactoryRestore", 0));
}

}  // namespace fakes
