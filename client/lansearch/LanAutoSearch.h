// The LAN auto-search of a first local start: when a local user logs in and
// the device list is empty, the host's search timer runs
// one search pass (CLanAutoSearch::OnLanSearchTimer): a countdown while the
// search runs, the question about devices in another subnet with the batch
// address change and a second pass, then every found device is added with
// its defaults and the device file saved. UI thread only.
#pragma once

#include <functional>
#include <list>
#include <string>
#include <vector>

#include "app/ConfigRecords.h"
#include "components/devctrl/IDeviceControl.h"
#include "components/lansearch/CSearchIPCDriver.h"
#include "platform/WinTypes.h"

// The two timers the search asks its host for: the next search pass, and
// the auto play of what the pass added.
enum class LanSearchTimer { Search, AutoPlay };

constexpr UINT kLanSearchFirstDelayMs = 1500;
constexpr UINT kLanSearchSecondDelayMs = 1000;
constexpr UINT kAutoPlayDelayMs = 2000;
constexpr int kFirstPassSeconds = 10;
constexpr int kSecondPassSeconds = 15;

// The modal parts of a pass; tests put their own in place.
class LanSearchPrompts {
 public:
  virtual ~LanSearchPrompts() = default;
  // The countdown box: true when the count ran out, false when the operator
  // closed it first.
  virtual bool CountDown(int seconds) = 0;
  // "有不同网段的设备，是否需要修改IP?" Yes/No: true for Yes.
  // count: the devices found in another subnet.
  virtual bool AskChangeOtherSubnet(int count) = 0;
  // The modal batch address change over these records (SearchIndex and
  // SearchInfo filled) with the search driver; returns when it has closed.
  virtual void ChangeAddresses(const std::list<DEV_INFO>& devices, CSearchIPCDriver* driver) = 0;
};

// The batch address change is the device administration's dialog; it hands
// itself over here. Without one, ChangeAddresses of the dialogs below changes
// nothing.
using BatchIpChangeHandler = std::function<void(const std::list<DEV_INFO>&, CSearchIPCDriver*)>;
void SetBatchIpChangeHandler(BatchIpChangeHandler handler);

// The real prompts: the countdown box and a system-modal message box.
class LanSearchDialogs : public LanSearchPrompts {
 public:
  bool CountDown(int seconds) override;
  bool AskChangeOtherSubnet(int count) override;
  void ChangeAddresses(const std::list<DEV_INFO>& devices, CSearchIPCDriver* driver) override;
};

// What adding found devices needs of the main window, its pages and the
// stream controls.
class LanSearchHost {
 public:
  virtual ~LanSearchHost() = default;
  virtual void SetTimer(LanSearchTimer which, UINT ms) = 0;
  virtual void KillTimer(LanSearchTimer which) = 0;
  // Gives a new record its two stream objects.
  virtual void EquipDevice(DEV_INFO& dev) = 0;
  // Offers a copy to the default record scheme (when the record settings
  // page and its default scheme exist).
  virtual void OfferToDefaultScheme(const DEV_INFO& dev) = 0;
  // The record settings page's default scheme (when the page exists).
  virtual void CreateDefaultScheme() = 0;
  virtual void RebuildAllDevTrees() = 0;
  // The platform parent: the device list changed.
  virtual void NotifyUpdateDeviceList() = 0;
  // This PC's IPv4 addresses (loopback excluded).
  virtual std::vector<std::string> LocalIps();
};

class CLanAutoSearch {
 public:
  // Nothing is owned; auxPtz (the device-control control) and search may be null (nothing registered /
  // nothing found).
  CLanAutoSearch(LanSearchHost& host, LanSearchPrompts& prompts, IDeviceControl* auxPtz,
                 CSearchIPCDriver* search);

  // Arms the search timer when the login is local and the list is empty.
  void ArmAtStart();
  // One pass of the search timer.
  void OnLanSearchTimer();

  // Reads every search result into m_lstSearchDev; 0.
  int CollectSearchResults();
  // Copies the records outside the PC's subnets into m_lstOtherSubnetDev; 0.
  int CollectOtherSubnetDevs();
  // Adds every found device to g_lstDevInfo and saves; -1 when none.
  int AddSearchedDevices();

  std::list<DEV_INFO> m_lstSearchDev;
  std::list<DEV_INFO> m_lstOtherSubnetDev;
  int m_bSecondSearch = 0;

 private:
  void AddRecord(DEV_INFO& dev, bool streams, bool syncTime, bool scheme);

  LanSearchHost& host_;
  LanSearchPrompts& prompts_;
  IDeviceControl* auxPtz_;
  CSearchIPCDriver* search_;
  CSearchIPCDriver none_;  // stands in for a missing driver: finds nothing
};
