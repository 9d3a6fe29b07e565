// The grid's tools on its selected pane: sound and talk (one of each per
// grid, never both), PTZ, snapshot, manual recording, stream switch, flip,
// and the settings pushed to every pane. The pane does the work; the grid
// picks the pane, keeps m_bSoundOn and m_bSpeakOn and mirrors them on the
// toolbar.
#include <cstring>
#include <ctime>
#include <mutex>
#include <string>

#include "app/AppSettings.h"
#include "app/DeviceRegistry.h"
#include "app/Log.h"
#include "app/StrFunc.h"
#include "live/LiveHost.h"
#include "live/PaneToolPaths.h"
#include "live/VideoManagerDlg.h"
#include "live/VideoWnd.h"
#include "platform/StringTable.h"
#include "ui/ResMsgDlg.h"

namespace {

constexpr int kBtnTalk = 1021;
constexpr int kBtnSound = 1022;
constexpr int kBtnRecord = 1286;

void TalkPicture(bool on) { LiveHost().SetToolbarButton(kBtnTalk, on ? 211 : 177, 0); }
void SoundPicture(bool on) { LiveHost().SetToolbarButton(kBtnSound, on ? 212 : 176, 0); }
void RecordPicture(bool on) { LiveHost().SetToolbarButton(kBtnRecord, on ? 275 : 276, on ? 333 : 311); }

// The pane's device copy takes the list's on-line state; false when the
// device is off line. A pane whose device is not listed (a platform pane)
// passes.
bool PaneDeviceOnline(CVideoWnd* pane) {
  std::lock_guard<CCriticalSection> lock(g_csConfig);
  for (const DEV_INFO& d : g_lstDevInfo)
    if (!std::strcmp(d.DevId, pane->m_DevInfo.DevId)) {
      pane->m_DevInfo.Online = d.Online;
      return d.Online != 0;
    }
  return true;
}

// A pane's talk key: "IPAddr-DevName" for a recorder channel, else DevName.
std::string SpeakKey(const CVideoWnd* pane) {
  // Channel names repeat from recorder to recorder, so the address tells them apart.
  // SetSpeakStatus compares the whole text, and whoever passes it a key must build it in the same
  // form.
  const DEV_INFO& d = pane->m_DevInfo;
  return d.DevType == DEV_TYPE_NVR ? std::string(d.IPAddr) + "-" + d.DevName : std::string(d.DevName);
}

}  // namespace

// A toggle on the selected pane: the same call opens the sound and closes it. Callers that want it
// closed test m_bSoundOn first and call this before they move the selection.
int CVideoManagerDlg::OnSound() {
  CVideoWnd* pane = Pane(m_nSelWnd);
  if (!pane) return 0;
  if (!PaneDeviceOnline(pane)) {
    WriteLog(6, "CVideoManagerDlg::OnSpeak: the DevName=%s  offline, open sound refuse!", pane->m_DevInfo.DevName);
    return 0;
  }
  // Sound and talk exclude each other.
  for (CVideoWnd* p : m_pVideoWnd)
    if (p && p->m_bSpeak) {
      // RequestSpeak on a talking pane ends the talk. The grid has one talk at a time, so the
      // search stops at the first.
      p->RequestSpeak();
      m_bSpeakOn = 0;
      TalkPicture(false);
      break;
    }
  const int r = pane->OpenSound();
  // Read back from the pane instead of being assumed, since the call may have opened or closed the
  // sound. A platform pane reports its sound in m_bVssSound.
  m_bSoundOn = (pane->m_bSound || pane->m_bVssSound) ? 1 : 0;
  SoundPicture(m_bSoundOn != 0);
  return r;
}

int CVideoManagerDlg::OnSpeak() {
  CVideoWnd* pane = Pane(m_nSelWnd);
  if (!pane) return -1;
  if (!PaneDeviceOnline(pane)) {
    WriteLog(6, "CVideoManagerDlg::OnSpeak: the DevName=%s  offline, speak refuse!", pane->m_DevInfo.DevName);
    return -1;
  }
  // A talk is stopped only from its own pane.
  for (CVideoWnd* p : m_pVideoWnd)
    if (p && p != pane && p->m_bSpeak) {
      WriteLog(6, "CVideoManagerDlg::OnSpeak: The speak windows is not the focus window");
      return -1;
    }
  if (pane->m_bSound) {
    pane->OpenSound();
    m_bSoundOn = 0;
    SoundPicture(false);
  }
  // Ends the talk when this pane talks, otherwise asks the device for one. After a mere request
  // m_bSpeak is still 0, so the button shows off until the answer comes.
  const int r = pane->RequestSpeak();
  // A start sets the talk flag only when the device answers (SetSpeakStatus).
  m_bSpeakOn = pane->m_bSpeak ? 1 : 0;
  TalkPicture(m_bSpeakOn != 0);
  return r;
}

int CVideoManagerDlg::SetSpeakStatus(const char* key, int value) {
  if (!key) return -1;
  for (CVideoWnd* p : m_pVideoWnd) {
    if (!p || SpeakKey(p) != key) continue;
    // An answer nobody waits for changes nothing; 0 still tells the caller that the key belongs to
    // a pane here.
    if (!p->m_bSpeakPending) return 0;
    p->SetSpeakStatus(value);
    // A refused first request arrives with value 0 while m_bSpeakOn is 0, so neither branch runs
    // and the button stays as it was.
    if (value) {
      m_bSpeakOn = 1;
      TalkPicture(true);
    } else if (m_bSpeakOn) {
      m_bSpeakOn = 0;
      TalkPicture(false);
    }
    return 0;
  }
  return -1;
}

// Looks at talking panes only, so a pane that merely shows the channel is passed over and the
// search goes on.
int CVideoManagerDlg::OnStopSpeak(const DEV_INFO& dev) {
  for (CVideoWnd* p : m_pVideoWnd) {
    if (!p || !p->m_bSpeak || !DeviceRegistry::SameChannel(p->m_DevInfo, dev)) continue;
    WriteLog(6, "CVideoManagerDlg::OnStopSpeak(): DevName=%s", dev.DevName);
    p->RequestSpeak();
    m_bSpeakOn = 0;
    TalkPicture(false);
    WriteLog(6, "CVideoManagerDlg::OnStopSpeak(): End.");
    return 0;
  }
  return -1;
}

int CVideoManagerDlg::SendPtzCommand(const char* cmd) {
  CVideoWnd* pane = Pane(m_nSelWnd);
  return pane ? pane->SendPtzCommand(cmd) : -1;
}

int CVideoManagerDlg::SendPtzCommandToAll(const char* cmd) {
  // The result is 0 in both modes, whether or not a pane took the command. Panes that show a
  // platform channel without m_bWatching are left out.
  if (g_nKbConfigMode == 1) {
    // Every watching pane, hidden ones included.
    for (CVideoWnd* p : m_pVideoWnd)
      if (p && p->m_bWatching) p->SendPtzCommand(cmd);
    return 0;
  }
  CVideoWnd* pane = Pane(m_nSelWnd);
  if (pane && pane->m_bWatching) pane->SendPtzCommand(cmd);
  return 0;
}

// The platform PTZ calls from here on check only that a selected pane exists; whether it plays a
// platform channel is left to the pane, whose answer is returned.
int CVideoManagerDlg::SetPlatformPtzDirection(int code, int a, int b) {
  CVideoWnd* pane = Pane(m_nSelWnd);
  return pane ? pane->SetPlatformPtzDirection(code, a, b) : -1;
}

int CVideoManagerDlg::AskPlatformPresets() {
  CVideoWnd* pane = Pane(m_nSelWnd);
  return pane ? pane->AskPlatformPresets() : -1;
}

int CVideoManagerDlg::SetPlatformPtzAdvance(int code) {
  CVideoWnd* pane = Pane(m_nSelWnd);
  return pane ? pane->SetPlatformPtzAdvance(code) : -1;
}

int CVideoManagerDlg::SetPlatformPtzPreset(int mode, const char* preset) {
  CVideoWnd* pane = Pane(m_nSelWnd);
  return pane ? pane->SetPlatformPtzPreset(mode, preset) : -1;
}

int CVideoManagerDlg::GetSelectedPtzAddr() {
  const CVideoWnd* pane = Pane(m_nSelWnd);
  return pane && pane->m_bWatching ? pane->m_DevInfo.PtzAddr : 0;
}

int CVideoManagerDlg::GetSelectedDevInfo(DEV_INFO*& dev) {
  // Stays null on each -1 return. On success dev points at the record in g_lstDevInfo itself, not
  // at the pane's copy, so a change made through it changes the list.
  dev = nullptr;
  const CVideoWnd* pane = Pane(m_nSelWnd);
  if (!pane) return -1;
  std::lock_guard<CCriticalSection> lock(g_csConfig);
  for (DEV_INFO& d : g_lstDevInfo)
    if (std::strcmp(d.DevId, pane->m_DevInfo.DevId) == 0) {
      dev = &d;
      return 0;
    }
  return -1;
}

int CVideoManagerDlg::SnapShot() {
  CVideoWnd* pane = Pane(m_nSelWnd);
  if (!pane) return -1;
  const std::string folder = ToolBaseFolder("Picture");
  MakeDirs(folder);
  // A platform channel's name becomes part of a file name, so it is first put through
  // CleanPathComponent. A device channel gets its prefix from its record.
  const std::string prefix =
      pane->m_bVssWatch ? folder + CleanPathComponent(pane->m_VssItem.Item.szName) : SnapshotPrefix(pane->m_DevInfo);
  std::string written;
  const int r = pane->SnapShot(prefix.c_str(), &written);
  if (m_pMsgDlg) {
    if (r != 0)
      m_pMsgDlg->ShowMessage(LoadStr(441), 2);
    else
      // The operator is told the file itself, not the name it starts with.
      m_pMsgDlg->ShowMessage(LoadStr(440) + QString::fromStdString(written.empty() ? prefix : written), 2);
  }
  return r;
}

int CVideoManagerDlg::ToggleManualRecord() {
  CVideoWnd* pane = Pane(m_nSelWnd);
  if (!pane) return -1;
  if (pane->m_bManualRec) {
    // Copied before the stop, so the message can still name the folder whatever the stop does to
    // the pane's path.
    const std::string folder = pane->m_szManualRecPath;
    pane->StopManualRec();
    RecordPicture(false);
    if (m_pMsgDlg) m_pMsgDlg->ShowMessage(LoadStr(440) + QString::fromStdString(folder), 2);
    return -1;
  }
  if (!pane->m_bWatching) return -1;
  const std::time_t now = std::time(nullptr);
  std::tm day{};
  localtime_r(&now, &day);
  const std::string folder = ManualRecordFolder(pane->m_DevInfo, day);
  // A folder that cannot be made is only logged. The recording is still tried, and its result
  // decides about the button.
  if (!MakeDirs(folder)) WriteLog(3, "CVideoManagerDlg: cannot create the record folder %s", folder.c_str());
  // Only a result above 0 counts as started; otherwise the button keeps its off picture.
  if (pane->StartManualRec(folder.c_str()) > 0) RecordPicture(true);
  return -1;
}

int CVideoManagerDlg::SwitchCifD1() {
  CVideoWnd* pane = Pane(m_nSelWnd);
  if (!pane) return -1;
  const char* name = pane->m_DevInfo.DevName;
  WriteLog(6, "CVideoManagerDlg: Begin switch stream.");
  // Talk, sound and manual recording belong to the stream now running, so all three end before
  // SwitchStream replaces it. Each stop also clears its toolbar picture.
  if (pane->m_bSpeak) {
    WriteLog(6, "SwitchCifD1(): Stop the speak, DevName=%s", name);
    pane->RequestSpeak();
    m_bSpeakOn = 0;
    TalkPicture(false);
  }
  if (pane->m_bSound) {
    WriteLog(6, "SwitchCifD1(): Close the sound, DevName=%s", name);
    pane->OpenSound();
    m_bSoundOn = 0;
    SoundPicture(false);
  }
  if (pane->m_bManualRec) {
    WriteLog(6, "SwitchCifD1(): Stop the manual record, DevName=%s", name);
    pane->StopManualRec();
    RecordPicture(false);
  }
  const int r = pane->SwitchStream();
  WriteLog(6, "CVideoManagerDlg: End switch stream. ret=%d", r);
  return r;
}

int CVideoManagerDlg::FlipSelected() {
  CVideoWnd* pane = Pane(m_nSelWnd);
  if (pane && pane->m_bWatching) pane->OnVideoFlip();
  return 0;
}

// Hidden panes are included, so a later layout change shows them with the setting applied. The
// result is that of the last busy pane, 0 when none is busy.
int CVideoManagerDlg::ApplyFullDisplay() {
  int r = 0;
  for (CVideoWnd* p : m_pVideoWnd)
    if (p && (p->m_bWatching || p->m_bVssWatch)) r = p->ApplyFullDisplay();
  return r;
}

int CVideoManagerDlg::ApplyShowLastFrame() {
  int r = 0;
  for (CVideoWnd* p : m_pVideoWnd)
    if (p && (p->m_bWatching || p->m_bVssWatch)) r = p->ApplyShowLastFrame();
  return r;
}

int CVideoManagerDlg::SetMouseMode(int mode) {
  // Kept in the grid and given to all panes, shown or not, so a pane that appears later already
  // has the mode.
  m_nMouseMode = mode;
  for (CVideoWnd* p : m_pVideoWnd)
    if (p) p->SetMouseMode(mode);
  if (CVideoWnd* sel = Pane(m_nSelWnd)) sel->setFocus();
  return 0;
}
