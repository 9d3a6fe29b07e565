#pragma once
// The client's driver of the LAN search. It may hold no component (creation
// failed): then nothing is passed on; the search calls return 0, the count
// 0, the texts are empty, and the calls that read or change a device return
// -1 so that no caller takes them for done.
#include <memory>
#include <string>
#include <utility>

#include "components/lansearch/ILanSearch.h"

class CSearchIPCDriver {
 public:
  CSearchIPCDriver() = default;
  explicit CSearchIPCDriver(std::unique_ptr<ILanSearch> search) : search_(std::move(search)) {}

  // Creates the component; false (and no component) when that fails.
  bool Create() {
    search_ = NewLanSearch();
    return search_ != nullptr;
  }
  bool HasControl() const { return search_ != nullptr; }
  // The component itself, for a request made on a worker thread that may
  // outlive this driver; null without one.
  std::shared_ptr<ILanSearch> Shared() const { return search_; }

  int StartSearch() { return search_ ? search_->StartSearch() : 0; }
  int StopSearch() { return search_ ? search_->StopSearch() : 0; }
  int GetDevCount() { return search_ ? search_->GetDevCount() : 0; }
  int GetDevInfo(int index, unsigned char* buffer, int size) {
    return search_ ? search_->GetDevInfo(index, buffer, size) : -1;
  }
  int SetNetParam(int index, const unsigned char* buffer, int size) {
    return search_ ? search_->SetNetParam(index, buffer, size) : -1;
  }
  std::string GetLocalNetParam(unsigned which) {
    return search_ ? search_->GetLocalNetParam(which) : std::string();
  }
  std::string GetFreeIp() { return search_ ? search_->GetFreeIp() : std::string(); }
  int FactoryRestore(int index, const unsigned char* buffer, int size) {
    return search_ ? search_->FactoryRestore(index, buffer, size) : -1;
  }

 private:
  std::shared_ptr<ILanSearch> search_;
};
