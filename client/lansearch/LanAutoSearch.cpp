/*
 * Drives the device search as a chain of timer passes. OnLanSearchTimer starts the driver, waits
 * in the modal countdown and reads the results into m_lstSearchDev. It then either has addresses
 * changed and arms a second pass, or adds the devices and arms the auto play. Adding extends the
 * global device and group lists under g_csConfig, then saves them and has the host rebuild what
 * depends on them.
 */
#include "lansearch/LanAutoSearch.h"

#include <QMessageBox>

#include <cstring>

#include "app/AppSettings.h"
#include "app/DevInfoFile.h"
#include "app/DeviceRegistry.h"
#include "app/FreeIpScan.h"
#include "app/Log.h"
#include "app/StrFunc.h"
#include "cloud/CloudDevList.h"
#include "lansearch/SearchDevRecord.h"
#include "platform/StringTable.h"
#include "ui/CountDownDlg.h"
#include "ui/UiCommon.h"

namespace {

BatchIpChangeHandler& Handler() {
  // Built on first use, so a handler can be registered during static initialisation whatever the
  // order of the source files.
  static BatchIpChangeHandler handler;
  return handler;
}

constexpr UINT kStrOtherSubnet = 1499;
constexpr UINT kStrOtherSubnetDetail = 39711;

}  // namespace

void SetBatchIpChangeHandler(BatchIpChangeHandler handler) { Handler() = std::move(handler); }

bool LanSearchDialogs::CountDown(int seconds) {
  CCountDownDlg dlg;
  dlg.SetSeconds(seconds);
  return dlg.DoModal() == IDOK;
}

bool LanSearchDialogs::AskChangeOtherSubnet(int count) {
  QMessageBox box(QMessageBox::Question, ui::UiTitle(), LoadStr(kStrOtherSubnet),
                  QMessageBox::Yes | QMessageBox::No);
  // Changing a device's address is not undone by the client: say what Yes
  // does, and leave the choice to the operator rather than to Enter.
  box.setInformativeText(LoadStr(kStrOtherSubnetDetail).arg(count));
  box.setDefaultButton(QMessageBox::No);
  box.setWindowModality(Qt::ApplicationModal);
  box.setWindowFlag(Qt::WindowStaysOnTopHint, true);
  return box.exec() == QMessageBox::Yes;
}

void LanSearchDialogs::ChangeAddresses(const std::list<DEV_INFO>& devices, CSearchIPCDriver* driver) {
  // Without a handler only a log line is written; OnLanSearchTimer goes on to its second pass all
  // the same.
  if (Handler()) {
    Handler()(devices, driver);
  } else {
    WriteLog(-2, "CLanAutoSearch: no batch address change available; %d devices keep their addresses.",
             static_cast<int>(devices.size()));
  }
}

std::vector<std::string> LanSearchHost::LocalIps() {
  IpSlot ipSlots[32] = {};
  int n = GetLocalIps(ipSlots, 32);
  std::vector<std::string> out;
  for (int i = 0; i < n; ++i) out.emplace_back(ipSlots[i]);
  return out;
}

// A null search is replaced by none_, so the methods use search_ without a test. search_ then
// points into this object, which must therefore not be copied.
CLanAutoSearch::CLanAutoSearch(LanSearchHost& host, LanSearchPrompts& prompts, IDeviceControl* auxPtz,
                               CSearchIPCDriver* search)
    : host_(host), prompts_(prompts), auxPtz_(auxPtz), search_(search ? search : &none_) {}

void CLanAutoSearch::ArmAtStart() {
  if (g_lstDevInfo.empty() && g_nLoginType == 0) host_.SetTimer(LanSearchTimer::Search, kLanSearchFirstDelayMs);
}

void CLanAutoSearch::OnLanSearchTimer() {
  // Stopped first: the prompts below run their own event loops, in which a repeating timer would
  // enter this method again.
  host_.KillTimer(LanSearchTimer::Search);
  search_->StartSearch();
  // Closing the countdown ends the whole run: nothing is collected or added and no timer is armed.
  if (!prompts_.CountDown(m_bSecondSearch ? kSecondPassSeconds : kFirstPassSeconds)) {
    search_->StopSearch();
    return;
  }
  // Emptied on each pass, so the second one replaces the records that still hold the old
  // addresses.
  m_lstSearchDev.clear();
  CollectSearchResults();
  m_lstOtherSubnetDev.clear();
  // Skipping this on the second pass leaves the list empty, so the question is not asked again and
  // there is no third pass.
  if (!m_bSecondSearch) CollectOtherSubnetDevs();

  if (!m_lstOtherSubnetDev.empty() && prompts_.AskChangeOtherSubnet(static_cast<int>(m_lstOtherSubnetDev.size()))) {
    // The search is stopped only afterwards, because the address change is handed the same driver.
    prompts_.ChangeAddresses(m_lstOtherSubnetDev, search_);
    m_bSecondSearch = 1;
    search_->StopSearch();
    host_.SetTimer(LanSearchTimer::Search, kLanSearchSecondDelayMs);
    return;
  }
  search_->StopSearch();
  AddSearchedDevices();
  host_.SetTimer(LanSearchTimer::AutoPlay, kAutoPlayDelayMs);
}

int CLanAutoSearch::CollectSearchResults() {
  const int n = search_->GetDevCount();
  if (n <= 0) return 0;
  const std::string group = GetDefaultGroupName();
  for (int i = 0; i < n; ++i) {
    SEARCH_IPC_INFO info{};
    // A record the search cannot give is not taken.
    if (search_->GetDevInfo(i, reinterpret_cast<unsigned char*>(&info), sizeof info) != 0) continue;
    // Counting the records kept so far means a skipped result leaves no gap. These numbers are
    // provisional: AddSearchedDevices works them out again from the global list.
    DEV_INFO dev = DevFromSearch(info, group, SearchPtzAddr(m_lstSearchDev.size()));
    // The driver's index, not the position in the list. If result 1 of 0 to 2 fails, the last
    // record has SearchIndex 2 but is second in the list.
    dev.SearchIndex = i;
    dev.SearchInfo = info;
    ApplySearchDevKind(dev, SearchDevKindOf(info.szModel, sizeof info.szModel));
    m_lstSearchDev.push_back(dev);
  }
  return 0;
}

// Appends only, so the caller empties m_lstOtherSubnetDev first. Local addresses past the 32nd are
// not considered.
int CLanAutoSearch::CollectOtherSubnetDevs() {
  IpSlot ipSlots[32] = {};
  int count = 0;
  for (const std::string& ip : host_.LocalIps()) {
    if (count == 32) break;
    CopyGbkField(ipSlots[count++], sizeof(IpSlot), ip);
  }
  for (const DEV_INFO& dev : m_lstSearchDev)
    if (!IsSameSubnet(dev.IPAddr, ipSlots, count)) m_lstOtherSubnetDev.push_back(dev);
  return 0;
}

// Finishes one record and then lists it. The stream objects and AuxPtzId must be set before
// push_back, since the list stores a copy and later changes to dev would not reach it. The lock
// covers only the insertion, so the host is called without it.
void CLanAutoSearch::AddRecord(DEV_INFO& dev, bool streams, bool syncTime, bool scheme) {
  if (streams) host_.EquipDevice(dev);
  if (auxPtz_) {
    dev.AuxPtzId = dev.VisitMod == 2
                       ? auxPtz_->AddDeviceEx(dev.IPAddr, static_cast<unsigned short>(dev.PtzPort),
                                              dev.LoginName, dev.LoginPsw)
                       : auxPtz_->AddDevice(dev.IPAddr, dev.PtzPort, dev.LoginName, dev.LoginPsw);
    if (syncTime) auxPtz_->SetSyncTime(dev.AuxPtzId, g_nSyncTimeEnable, g_nSyncTimeDiff, g_nSyncTimeInterval);
  }
  WriteLog(6, "CIPCClientDlg::AddSearchedDevices():Add a device channel, DevName=%s, AuxPtzId=%ld, ip=%s, port=%d, name=%s",
           dev.DevName, static_cast<long>(dev.AuxPtzId), dev.IPAddr, dev.PtzPort, dev.LoginName);
  {
    // The record scheduler walks the list under the lock.
    std::lock_guard<CCriticalSection> lock(g_csConfig);
    g_lstDevInfo.push_back(dev);
  }
  if (scheme) host_.OfferToDefaultScheme(dev);
}

int CLanAutoSearch::AddSearchedDevices() {
  // Nothing is saved or rebuilt in this case, though OnLanSearchTimer still arms the auto play.
  if (m_lstSearchDev.empty()) return -1;
  const std::string group = GetDefaultGroupName();
  bool decoderAdded = false;
  for (const DEV_INFO& found : m_lstSearchDev) {
    const SEARCH_IPC_INFO& info = found.SearchInfo;
    // Built afresh from the search record because PtzAddr follows the length of the global list,
    // which grows as records are added. The channels of a video server share one value: if it
    // comes first in an empty list they all get 1, and the next device gets 6.
    DEV_INFO dev = DevFromSearch(info, group, SearchPtzAddr(g_lstDevInfo.size()));
    const SearchDevKind kind = SearchDevKindOf(info.szModel, sizeof info.szModel);
    ApplySearchDevKind(dev, kind);
    // Named by its address; its id is made free of every listed device's.
    const std::string address = dev.DevId;
    CopyGbkField(dev.DevId, sizeof dev.DevId, DeviceRegistry::Shared().FreeDevId(address));
    switch (kind) {
      case SearchDevKind::VideoServer:
        // Each channel is a copy with its own name and Resolution. Channel 3 takes string 590 for
        // its label and entry 2 of the table, "30".
        for (int k = 1; k <= kVideoServerChannels; ++k) {
          DEV_INFO ch = dev;
          std::string label;
          WideToAnsi(LoadStr(kStreamNameBase + k), label);
          CopyGbkField(ch.DevName, sizeof ch.DevName, address + "-" + label);
          CopyGbkField(ch.Resolution, sizeof ch.Resolution, kVideoServerResolution[k - 1]);
          AddRecord(ch, true, false, true);
        }
        break;
      case SearchDevKind::Decoder:
      case SearchDevKind::MultiDecoder:
        // A decoder gets no stream objects, no time sync and no place in the record scheme.
        AddRecord(dev, false, false, false);
        decoderAdded = true;
        break;
      default:
        AddRecord(dev, true, true, true);
        break;
    }
  }
  // Done once after the loop, so several decoders share a single group.
  if (decoderAdded) {
    std::lock_guard<CCriticalSection> lock(g_csConfig);
    bool have = false;
    for (const DEV_GROUP_INFO& g : g_lstDevGroupInfo) have = have || std::strcmp(g.GroupName, "Decoder") == 0;
    if (!have) {
      DEV_GROUP_INFO g{};
      std::strcpy(g.GroupName, "Decoder");
      // With type 0 the group is not preferred by GetDefaultGroupName, which looks for type 1
      // first.
      g.nType = 0;
      g_lstDevGroupInfo.push_back(g);
    }
  }
  // Saved only now, so that the file holds the new group along with the records that name it.
  SaveDevInfo();
  host_.CreateDefaultScheme();
  host_.RebuildAllDevTrees();
  host_.NotifyUpdateDeviceList();
  return 0;
}
