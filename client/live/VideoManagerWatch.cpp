// The grid's side of the watches: which pane gets a channel, what must stop
// first, the automatic main/sub stream choice, platform channels, tour
// points, stopping, the panes kept in Recover.xml, and the swap after a drag.
#include <cstring>
#include <mutex>

#include "app/AppSettings.h"
#include "app/ChannelNumber.h"
#include "app/DeviceRegistry.h"
#include "app/Log.h"
#include "app/RecoverFile.h"
#include "app/StreamText.h"
#include "components/vx/VxApi.h"
#include "live/LiveHost.h"
#include "live/PatrolText.h"
#include "live/VideoManagerDlg.h"
#include "live/VideoWnd.h"

namespace {

constexpr int kBtnTalk = 1021;
constexpr int kBtnSound = 1022;
constexpr int kBtnRecord = 1286;
constexpr int kBtnTour = 1284;

bool IsCif(const char* res) { return IsSubStreamText(res); }
// Needs a pane that exists; the loops that pass array slots directly rely on Create having filled
// them.
bool Busy(const CVideoWnd* p) { return p->m_bWatching || p->m_bVssWatch; }
bool SmallLayout(int n) { return n == 1 || n == 4 || n == 6 || n == 8; }

// Cuts text that is too long and leaves a closing zero: with N = 8, a text of ten characters keeps
// seven. Clearing the whole array first also removes the rest of a longer old text. A null src
// gives an empty text.
template <std::size_t N>
void CopyText(char (&dst)[N], const char* src) {
  std::memset(dst, 0, N);
  if (src) std::memcpy(dst, src, strnlen(src, N - 1));
}

void RecordButtonOff() { LiveHost().SetToolbarButton(kBtnRecord, 276, 311); }

}  // namespace

// ---------------------------------------------------------------- quieting

void CVideoManagerDlg::StopManualRecOf(CVideoWnd* p) {
  if (!p->m_bManualRec) return;
  p->StopManualRec();
  RecordButtonOff();
}

void CVideoManagerDlg::StopTalkOf(CVideoWnd* p) {
  // RequestSpeak is a toggle, so without this test a silent pane would start a talk instead of
  // ending one.
  if (!p->m_bSpeak) return;
  p->RequestSpeak();
  m_bSpeakOn = 0;
  LiveHost().SetToolbarButton(kBtnTalk, 177, 0);
}

// The pane's sound (a platform pane's player sound too) goes off.
void CVideoManagerDlg::CloseSoundOf(CVideoWnd* p) {
  // The same holds for OpenSound: called on a quiet pane it would open the sound.
  if (!p->m_bSound && !p->m_bVssSound) return;
  p->OpenSound();
  m_bSoundOn = 0;
  LiveHost().SetToolbarButton(kBtnSound, 176, 0);
}

void CVideoManagerDlg::QuietPane(CVideoWnd* p) {
  StopTalkOf(p);
  CloseSoundOf(p);
  StopManualRecOf(p);
}

// ---------------------------------------------------------------- automatic stream choice

void CVideoManagerDlg::AutoSwitchStream(int count, int toMain) {
  if (!g_nAutoSwitchStream) return;
  // Only panes 0 to count - 1 are looked at, the ones the new layout shows; hidden panes keep the
  // stream they have.
  for (int i = 0; i < count && i < kPaneCount; ++i) {
    CVideoWnd* p = m_pVideoWnd[i];
    if (!p) continue;
    if (toMain) {
      // m_bAutoStream limits this to panes whose stream was chosen automatically, so a stream the
      // pane was told to keep is not changed by a new layout.
      if (p->m_bWatching && IsCif(p->m_DevInfo.Resolution) && p->m_bAutoStream && p->m_DevInfo.nPltDev == 0) {
        QuietPane(p);
        p->AutoSwitchMainStream();
      } else if (p->m_bVssWatch && p->m_nVssStream == 0) {
        // For platform panes m_nVssStream is 0 on the sub stream and 1 on the main stream, as the
        // two switches in this loop show.
        CloseSoundOf(p);
        p->PlatformSwitchMain();
      }
    } else {
      // Any text but "cif" is a main stream ("D1" from an older installation
      // too); a video server's channels never switch.
      if (p->m_bWatching && !IsCif(p->m_DevInfo.Resolution) && p->m_DevInfo.DevType != DEV_TYPE_DVS &&
          p->m_bAutoStream) {
        QuietPane(p);
        p->AutoSwitchCIF();
      } else if (p->m_bVssWatch && p->m_nVssStream == 1) {
        CloseSoundOf(p);
        p->PlatformSwitchSub();
        p->m_bTempMain = 1;
      }
    }
  }
}

void CVideoManagerDlg::SingleStreamRule(CVideoWnd* p) {
  if (!g_nAutoSwitchStream) return;
  // Unlike AutoSwitchStream this does not ask for m_bAutoStream: a pane that fills the whole grid
  // goes to the main stream however it was opened.
  if (p->m_bWatching && IsCif(p->m_DevInfo.Resolution) && p->m_DevInfo.nPltDev == 0) {
    QuietPane(p);
    p->MaxSwitchMainStream();
  } else if (p->m_bVssWatch && p->m_VssItem.Item.nStream == 0) {
    CloseSoundOf(p);
    p->PlatformSwitchMain();
  }
}

void CVideoManagerDlg::MaximizeStreamRule(CVideoWnd* p) {
  // Layouts of up to eight panes were already moved to main streams by ShowLayout, so only a pane
  // out of nine or more is raised when maximised.
  if (!g_nAutoSwitchStream || m_nDispMode <= 8) return;
  if (p->m_bWatching && IsCif(p->m_DevInfo.Resolution) && p->m_DevInfo.nPltDev == 0) {
    QuietPane(p);
    p->MaxSwitchMainStream();
  } else if (p->m_bVssWatch && p->m_nVssStream == 0) {
    p->PlatformSwitchMain();
    if (m_nMonitorNum != 0) LiveHost().SetMonitorInvite();
  }
}

void CVideoManagerDlg::RestoreStreamRule(CVideoWnd* p) {
  // Only a pane marked as being on the main stream for a time goes back; one that had the main
  // stream anyway keeps it.
  if (!p->m_bTempMain) return;
  if (p->m_bWatching) {
    QuietPane(p);
    p->OnRecoverSubStream();
  } else if (p->m_bVssWatch) {
    p->PlatformSwitchSub();
    if (m_nMonitorNum != 0) LiveHost().SetMonitorInvite();
  }
}

// ---------------------------------------------------------------- start-watch

void CVideoManagerDlg::ClearSameDevice(const DEV_INFO* dev) {
  if (!dev) return;
  // Two devices may share a name: the id tells them apart.
  for (CVideoWnd* p : m_pVideoWnd) {
    // During a swap the source pane is passed over, so that it keeps its watch while the
    // destination opens the same channel. Only the first other match is cleared.
    if (!p || !p->m_bWatching || p == m_pSwapSource || !DeviceRegistry::SameChannel(p->m_DevInfo, *dev)) continue;
    p->ClearWatchInfo();
    break;
  }
}

int CVideoManagerDlg::NextFreePane(int n) const {
  // A search is made only when the wanted pane is the selected one and busy. A pane named
  // otherwise is taken as given, and in a one-pane view there is no other to take.
  if (m_nShowCount == 1 || n != m_nSelWnd || !Busy(m_pVideoWnd[n])) return n;
  // Looks from the selection to the last shown pane, then from 0. With four panes, 2 selected and
  // only 1 free, the first loop tries 2 and 3 and the second finds 1. When all are busy, n is used
  // again.
  for (int i = m_nSelWnd; i < m_nShowCount && i < kPaneCount; ++i)
    if (!Busy(m_pVideoWnd[i])) return i;
  for (int i = 0; i < m_nShowCount && i < kPaneCount; ++i)
    if (!Busy(m_pVideoWnd[i])) return i;
  return n;
}

void CVideoManagerDlg::MoveSelection(int n) {
  // The frame goes while m_nSelWnd still names the old pane. Sound is not carried along, so the
  // callers close it beforehand.
  RemoveSelectFrame();
  m_pVideoWnd[n]->DrawSelectFrame(true);
  m_nSelWnd = n;
  MakeCurrent();
}

int CVideoManagerDlg::AddWatch(int n, DEV_INFO* d, int save, int nextFree, int keep, int checkRange, int autoStream) {
  if (!d || n < 0 || n >= kPaneCount) return -1;
  // Refuses a pane beyond those shown with its own code: with four panes shown, n = 4 gives -100,
  // while a bad number or a null device gives -1.
  if (checkRange && n > m_nShowCount - 1) return -100;
  // In a small layout the channel is shown once: a pane already watching it forgets it before the
  // new watch begins. With nine panes or more this step is skipped.
  if (autoStream && d->nPltDev == 0 && SmallLayout(m_nShowCount)) {
    ClearSameDevice(d);
    // A video server's text names its channel, not a stream: it stays.
    if (g_nAutoSwitchStream && d->DevType != DEV_TYPE_DVS) {
      // The choice stays with the device record passed (normally the list's).
      std::lock_guard<CCriticalSection> lock(g_csConfig);
      d->Resolution[0] = '\0';
    }
  }
  if (nextFree) n = NextFreePane(n);
  CVideoWnd* pane = m_pVideoWnd[n];
  // Must run before MoveSelection, because OnSound closes the sound of the pane selected at that
  // moment.
  if (m_bSoundOn) OnSound();
  if (pane->m_bManualRec) pane->StopManualRec();
  // d may be a pane's own copy, which a stop below clears.
  const DEV_INFO want = *d;
  for (CVideoWnd* p : m_pVideoWnd) {
    if (!p || !DeviceRegistry::SameChannel(p->m_DevInfo, want)) continue;
    if (p->m_bManualRec && p != pane) {
      p->StopManualRec();
      break;
    }
    if (nextFree && p->m_bWatching) p->StopWatch(1);
  }
  RecordButtonOff();
  if (IsPatrolRunning(n)) StopPatrol(n);
  LiveHost().SetToolbarButton(kBtnTour, 240, 0);
  MoveSelection(n);
  if (m_bSpeakOn) OnSpeak();
  // The pane gets a copy it may change, so neither the caller's record nor want is touched.
  DEV_INFO dev = want;
  const int r = pane->AddWatch(&dev, keep);
  // keep is 1 when a swap returns a channel with the stream it had; then the mark for automatic
  // switching stays as it was.
  if (r == 0 && keep == 0) pane->m_bAutoStream = 1;
  // RecoverWatchStatus passes save as 0: saving after its first pane would replace this grid's
  // entries before the remaining ones were opened.
  if (r == 0 && save) {
    SaveWatchStatus();
    SaveRecoverInfo();
  }
  return r;
}

// ---------------------------------------------------------------- platform channels

int CVideoManagerDlg::AddPlatformWatch(int n, const VSS_KEPT_ITEM& item, int stream, int channel,
                                       const media::VideoParams* video, const media::AudioParams* audio) {
  if (n < 0 || n >= kPaneCount) return -1;
  // A channel already playing in a shown pane is not opened twice; the call ends with 0 and the
  // selection does not move.
  for (int i = 0; i < m_nShowCount && i < kPaneCount; ++i) {
    const CVideoWnd* p = m_pVideoWnd[i];
    if (p->m_bVssWatch && std::strcmp(p->m_VssItem.Item.szNodeMac, item.Item.szNodeMac) == 0 &&
        std::strcmp(p->m_VssItem.Item.szAddress, item.Item.szAddress) == 0 && p->m_nVssChannel == channel)
      return 0;
  }
  n = NextFreePane(n);
  CVideoWnd* pane = m_pVideoWnd[n];
  if (m_bSoundOn) OnSound();
  // In a one-pane view NextFreePane returns n even when it is busy, so the channel playing there
  // has to stop first.
  if (m_nShowCount == 1 && pane->m_bVssWatch) pane->StopPlatformWatch();
  StopManualRecOf(pane);
  if (IsPatrolRunning(n)) StopPatrol(n);
  MoveSelection(n);
  const int r = pane->AddPlatformWatch(item, stream, channel, video, audio);
  WriteLog(6, "CVideoManagerDlg::AddPlatformWatch(): %s:%s", item.Item.szNodeMac, item.Item.szAddress);
  return r;
}

int CVideoManagerDlg::ReplacePlatformWatch(int n, const VSS_KEPT_ITEM& item, int stream, int channel,
                                           const media::VideoParams* video, const media::AudioParams* audio) {
  // Takes exactly pane n: no search for a free one and no change of selection. Either kind of
  // watch is stopped before the new channel comes in.
  CVideoWnd* pane = Pane(n);
  if (!pane) return -1;
  if (pane->m_bVssWatch) pane->StopPlatformWatch();
  if (pane->m_bWatching) pane->StopWatch(1);
  if (pane->m_bManualRec) pane->StopManualRec();
  return pane->AddPlatformWatch(item, stream, channel, video, audio);
}

int CVideoManagerDlg::HasFreePane() const {
  // Tested by itself, because in a one-pane view the selected number can lie beyond the loop: pane
  // 5 selected with a count of 1.
  if (!Busy(m_pVideoWnd[m_nSelWnd])) return 1;
  for (int i = 0; i < m_nShowCount && i < kPaneCount; ++i)
    if (!Busy(m_pVideoWnd[i])) return 1;
  return 0;
}

// ---------------------------------------------------------------- tour points

int CVideoManagerDlg::OpenPatrolPoint(int n, const char* text) {
  CVideoWnd* pane = Pane(n);
  if (!pane || !text) return 0;
  const PatrolTextParts parts = SplitPatrolText(text);
  // OnSpeak and OnSound act on the selected pane, so they are used only when the tour steps in
  // that pane. A tour elsewhere leaves the operator's sound alone.
  if (n == m_nSelWnd) {
    if (m_bSpeakOn) OnSpeak();
    if (m_bSoundOn) OnSound();
  }
  if (pane->m_bManualRec) {
    pane->StopManualRec();
    // The record button mirrors the selected pane, so a recording stopped elsewhere must not
    // change it.
    if (n == m_nSelWnd) RecordButtonOff();
  }
  for (int i = 0; i < kPaneCount; ++i) {
    CVideoWnd* p = m_pVideoWnd[i];
    if (i == n || !p) continue;
    // A recorder channel's tour text is "IPAddr:DevName": compare tour texts.
    if (p->m_bWatching && parts.whole == PatrolDeviceKey(p->m_DevInfo)) {
      // Another pane on the same device loses its recording, talk and sound but keeps its picture;
      // a platform pane on the same channel is stopped altogether.
      if (p->m_bManualRec) p->StopManualRec();
      StopTalkOf(p);
      CloseSoundOf(p);
      break;
    }
    if (p->m_bVssWatch && parts.head == p->m_VssItem.Item.szNodeMac && parts.tail == p->m_VssItem.Item.szName &&
        parts.middle == p->m_VssItem.Item.szAddress) {
      CloseSoundOf(p);
      p->StopPlatformWatch();
    }
  }
  std::lock_guard<CCriticalSection> lock(g_csConfig);
  const PatrolTarget t = FindPatrolTarget(parts);
  // The pane beside that shows the same stream keeps its picture: the tour
  // opens its own.
  if (t.dev) return pane->AddOwnWatch(t.dev);
  // A platform channel is only asked for here, with "NodeMac:Address" as key, and the result is
  // not read. A text that matches nothing also ends with 0, and the pane keeps what it shows.
  if (t.item) {
    const VSS_DEV_ITEM& it = t.item->Item;
    const std::string key = std::string(it.szNodeMac) + ":" + it.szAddress;
    const int channel = (it.nKind == 0 || it.nKind == 4) ? ChannelNumberOfName(parts.tail.c_str()) : 0;
    VX_InviteDeviceVideo(static_cast<VX_HANDLE>(t.server->hLogin), key.c_str(), it.nStream, channel);
  }
  return 0;
}

bool CVideoManagerDlg::IsPatrolDevOnline(const char* text) const {
  if (!text) return false;
  std::lock_guard<CCriticalSection> lock(g_csConfig);
  const PatrolTarget t = FindPatrolTarget(SplitPatrolText(text));
  // A device match decides first, a platform item only without one; a text that matches neither
  // counts as off line.
  if (t.dev) return t.dev->Online != 0;
  if (t.item) return t.item->Item.nState != 0;
  return false;
}

// ---------------------------------------------------------------- stopping

int CVideoManagerDlg::StopWatch(int n, int flag) {
  CVideoWnd* pane = Pane(n);
  if (!pane) return -1;
  const int r = pane->StopWatch(flag);
  // Only a stop that worked rewrites the entries and the file; after a failure the last saved
  // state stands.
  if (r == 0) {
    SaveWatchStatus();
    SaveRecoverInfo();
  }
  return r;
}

int CVideoManagerDlg::StopSelectedWatch() {
  // Talk and sound end first, while their pane still has its stream. The tour stops before the
  // watch, so that its next step does not fill the pane again.
  if (m_bSpeakOn) OnSpeak();
  if (m_bSoundOn) OnSound();
  CVideoWnd* pane = m_pVideoWnd[m_nSelWnd];
  if (IsPatrolRunning(m_nSelWnd)) {
    StopPatrol(m_nSelWnd);
    LiveHost().SetToolbarButton(kBtnTour, 240, 0);
  }
  StopManualRecOf(pane);
  pane->StopPlatformWatch();
  const int r = pane->StopWatch(1);
  if (r == 0) {
    SaveWatchStatus();
    SaveRecoverInfo();
  }
  return r;
}

int CVideoManagerDlg::RemoveAllWatch() {
  WriteLog(6, "%s", "CVideoManagerDlg: Begin remove all watch.");
  // Nothing is saved in this method, so the entries in g_lstRecoverInfo still name the panes that
  // were open and can be restored later.
  CLiveHost& host = LiveHost();
  if (m_bSpeakOn) {
    // The talk may belong to a pane that is not selected, and OnSpeak refuses then, so the talking
    // pane is searched for and stopped directly.
    for (CVideoWnd* p : m_pVideoWnd)
      if (p && p->m_bSpeak) {
        WriteLog(6, "RemoveAllWatch(): Stop the speak, DevName=%s", p->m_DevInfo.DevName);
        p->RequestSpeak();
        break;
      }
    m_bSpeakOn = 0;
    host.SetToolbarButton(kBtnTalk, 177, 0);
  }
  if (m_bSoundOn) {
    for (CVideoWnd* p : m_pVideoWnd)
      if (p && p->m_bSound) {
        WriteLog(6, "RemoveAllWatch(): Close the sound, DevName=%s", p->m_DevInfo.DevName);
        p->OpenSound();
        break;
      }
    m_bSoundOn = 0;
    host.SetToolbarButton(kBtnSound, 176, 0);
  }
  for (CVideoWnd* p : m_pVideoWnd)
    if (p) p->ReleaseWithoutWait();
  for (int i = 0; i < kPaneCount; ++i) {
    CVideoWnd* p = m_pVideoWnd[i];
    if (!p) continue;
    if (IsPatrolRunning(i)) StopPatrol(i);
    p->StopWatch(1);
    p->StopPlatformWatch();
  }
  host.SetToolbarButton(kBtnTour, 240, 0);
  RecordButtonOff();
  WriteLog(6, "%s", "CVideoManagerDlg: End remove all watch.");
  return 0;
}

// ---------------------------------------------------------------- Recover.xml

int CVideoManagerDlg::SaveWatchStatus() {
  std::lock_guard<CCriticalSection> lock(g_csConfig);
  // Only this grid's entries are replaced; those of the other screens stay. This changes the list
  // in memory, and the callers write it out with SaveRecoverInfo.
  g_lstRecoverInfo.remove_if([this](const RECOVER_INFO& r) { return r.MonitorNum == m_nMonitorNum; });
  // The panes of the layout in force; one pane shows the selected pane,
  // whichever number it has.
  for (int i = 0; i < kPaneCount; ++i) {
    const CVideoWnd* p = m_pVideoWnd[i];
    const bool shown = m_nDispMode == 1 ? p && p->IsInLayout() : i < m_nDispMode;
    // Platform channels are not kept: an entry holds a device id and name, which only a pane with
    // m_bWatching has to offer.
    if (!p || !shown || !p->m_bWatching) continue;
    RECOVER_INFO r{};
    CopyText(r.DevId, p->m_DevInfo.DevId);
    CopyText(r.DevName, p->m_DevInfo.DevName);
    r.WndNo = i;
    r.MonitorNum = m_nMonitorNum;
    r.DispMode = m_nDispMode;
    g_lstRecoverInfo.push_back(r);
  }
  return 0;
}

int CVideoManagerDlg::RecoverWatchStatus() {
  WriteLog(6, "%s", "CVideoManagerDlg: Recover recently surveillance status.");
  int mode = g_nDefDisplayMode;
  // Held across the AddWatch calls, which enter g_csConfig again, so the section must let the same
  // thread in twice.
  std::lock_guard<CCriticalSection> lock(g_csConfig);
  // The loop runs over a copy, so a change to the shared list while a pane opens cannot upset it.
  const std::list<RECOVER_INFO> entries = g_lstRecoverInfo;
  for (const RECOVER_INFO& e : entries) {
    if (e.MonitorNum != m_nMonitorNum || e.WndNo < 0 || e.WndNo >= kPaneCount) continue;
    DEV_INFO* dev = nullptr;
    for (DEV_INFO& d : g_lstDevInfo)
      if (std::strcmp(d.DevId, e.DevId) == 0 && std::strcmp(d.DevName, e.DevName) == 0) {
        dev = &d;
        break;
      }
    // An entry skipped here does not set the mode either. If no entry's device is listed and on
    // line, the grid opens with g_nDefDisplayMode.
    if (!dev || !dev->Online) continue;
    // A count no layout has restores as nine panes (SetDispMode does the same).
    mode = CVideoWndCoord::IsLayout(e.DispMode) ? e.DispMode : 9;
    // Set before AddWatch, which reads the count to decide whether this is a small layout;
    // SetDispMode runs only after the loop.
    m_nShowCount = mode;
    // A pane the operator opened before the restore ran (its entry is in
    // the list too) keeps its stream and whatever it records.
    if (m_pVideoWnd[e.WndNo] && Busy(m_pVideoWnd[e.WndNo])) continue;
    if (dev->DevType == DEV_TYPE_IPC) CopyText(dev->Resolution, dev->DefRes);
    AddWatch(e.WndNo, dev, 0, 0, 0, 0, 1);
  }
  SetDispMode(mode, false);
  return 0;
}

// ---------------------------------------------------------------- swap

int CVideoManagerDlg::ChangeDispWnd(QWidget* source, QWidget* destination) {
  if (!destination || !destination->parentWidget()) return 0;
  // The pane the drop landed on (itself or a window inside it), in any grid.
  CVideoWnd* D = nullptr;
  CVideoManagerDlg* dGrid = nullptr;
  // The drop may land on a render window deep inside a pane, so the parents are climbed until a
  // pane turns up that some grid owns. That grid can be another screen's.
  for (QWidget* w = destination; w && !D; w = w->parentWidget())
    if (auto* p = qobject_cast<CVideoWnd*>(w))
      if (auto* g = dynamic_cast<CVideoManagerDlg*>(p->parentWidget()); g && g->PaneIndexOf(p) >= 0) {
        D = p;
        dGrid = g;
      }
  CVideoWnd* S = nullptr;
  // The source must be a pane of this grid, since the calls below index this grid's array with it.
  for (QWidget* w = source; w && !S; w = w->parentWidget())
    if (PaneIndexOf(w) >= 0) S = static_cast<CVideoWnd*>(w);
  if (!D || !S) return 0;
  if (m_bSoundOn) OnSound();
  if (D->m_bDragging || D == S) return 0;
  StopManualRecOf(D);
  StopManualRecOf(S);
  StopTalkOf(D);
  StopTalkOf(S);

  // S's watch moves to D: S forgets it once its picture went (the stream
  // object tells S); when D had to take another stream, S's stops.
  // (D holds nothing by then, so D has nothing to keep.)
  auto moveFromS = [&] {
    DEV_INFO dev = S->m_DevInfo;
    // Tells the destination grid's ClearSameDevice to leave S alone while D opens; cleared again
    // at once so later watches are not affected.
    dGrid->m_pSwapSource = S;
    dGrid->AddWatch(dGrid->PaneIndexOf(D), &dev, 1, 0, 0, 0, 1);
    dGrid->m_pSwapSource = nullptr;
    if (D->m_bWatching && S->m_bWatching) S->StopWatch(1);
  };

  if (D->m_bVssWatch) {
    // Copied out before ClearPlatformWatchInfo, because these values are bound to S once D has
    // taken over S's channel.
    const VSS_KEPT_ITEM item = D->m_VssItem;
    const int stream = D->m_nVssStream;
    const int channel = D->m_nVssChannel;
    D->ClearPlatformWatchInfo();
    if (S->m_bVssWatch) {
      D->BindPlatformWatch(S->m_VssItem, S->m_nVssStream, S->m_nVssChannel);
      S->ClearPlatformWatchInfo();
    } else if (S->m_bWatching) {
      moveFromS();
    }
    S->BindPlatformWatch(item, stream, channel);
  } else if (D->m_bWatching) {
    // Kept before D takes the new channel, which overwrites D's record; the copy then goes to S.
    const DEV_INFO kept = D->m_DevInfo;
    if (S->m_bVssWatch) {
      const VSS_KEPT_ITEM item = S->m_VssItem;
      const int stream = S->m_nVssStream;
      const int channel = S->m_nVssChannel;
      D->ResetWatchInfo();
      D->BindPlatformWatch(item, stream, channel);
      S->ClearPlatformWatchInfo();
    } else {
      DEV_INFO dev = S->m_DevInfo;
      dGrid->AddWatch(dGrid->PaneIndexOf(D), &dev, 1, 0, 1, 0, 0);
    }
    DEV_INFO back = kept;
    AddWatch(PaneIndexOf(S), &back, 1, 0, 1, 0, 0);
  } else {
    if (S->m_bVssWatch) {
      D->BindPlatformWatch(S->m_VssItem, S->m_nVssStream, S->m_nVssChannel);
      S->ClearPlatformWatchInfo();
    } else if (S->m_bWatching) {
      moveFromS();
    }
  }
  // Both grids' entries as they stand after the exchange.
  SaveWatchStatus();
  // Entries belong to a monitor number, so each grid writes its own; SaveRecoverInfo follows once
  // both are up to date.
  if (dGrid != this) dGrid->SaveWatchStatus();
  SaveRecoverInfo();
  WriteLog(6, "ChangeDispWnd: nDestNo=%d, DestDevName=%s, nSrcNo=%d, SrcDevName=%s", D->GetWndNo(),
           D->m_DevInfo.DevName, S->GetWndNo(), S->m_DevInfo.DevName);
  return 0;
}
