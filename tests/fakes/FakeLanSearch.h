#pragma once
// Recording LAN search over a list of devices the test gives. Any thread.

#include <mutex>
#include <string>
#include <vector>

#include "components/lansearch/ILanSearch.h"
#include "fakes/CallLog.h"

namespace fakes {

class FakeLanSearch final : public ILanSearch {
 public:
  CallLog log;

  // Devices the next StartSearch "finds".
  void SetDevices(std::vector<SEARCH_IPC_INFO> devices);
  // The records last written with SetNetParam, by index.
  SEARCH_IPC_INFO Written(int index) const;
  void SetLocalNetParam(unsigned which, std::string value);
  void SetFreeIp(std::string ip);

  int StartSearch() override;
  int StopSearch() override;
  int GetDevCount() override;
  int GetDevInfo(int index, unsigned char* buffer, int size) override;
  int SetNetParam(int index, const unsigned char* buffer, int size) override;
  std::string GetLocalNetParam(unsigned which) override;
  std::string GetFreeIp() override;
  int FactoryRestore(int index, const unsigned char* buffer, int size) override;

 private:
  bool Valid(int index, int size) const;

  mutable std::mutex mutex_;
  std::vector<SEARCH_IPC_INFO> devices_, found_, written_;
  std::string local_[5];
  std::string freeIp_;
  bool searching_ = false;
};

}  // namespace fakes
