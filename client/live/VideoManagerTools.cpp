// The video toolbar's tools as the grid runs them on its panes. First forms:
// sound toggles the selected pane, a talk is only stopped here; the toolbar's
// own work completes them.
#include <cstring>
#include <mutex>

#include "live/VideoManagerDlg.h"
#include "live/VideoWnd.h"

int CVideoManagerDlg::OnSound() {
  CVideoWnd* pane = Pane(m_nSelWnd);
  if (pane && (pane->m_bWatching || pane->m_bVssWatch) && pane->OpenSound() == 0)
    m_bSoundOn = pane->m_bWatching ? pane->m_bSound : pane->m_bVssSound;
  else
    m_bSoundOn = 0;
  return 0;
}

int CVideoManagerDlg::OnSpeak() {
  CVideoWnd* pane = Pane(m_nSelWnd);
  if (!pane || !pane->m_bSpeak) return -1;  // another pane talks: refused
  pane->RequestSpeak();
  m_bSpeakOn = 0;
  return 0;
}

int CVideoManagerDlg::OnStopSpeak(const char*) { return -1; }

int CVideoManagerDlg::GetSelectedDevInfo(DEV_INFO*& dev) {
  dev = nullptr;
  const CVideoWnd* pane = Pane(m_nSelWnd);
  if (!pane || !pane->m_bWatching) return -1;
  std::lock_guard<CCriticalSection> lock(g_csConfig);
  for (DEV_INFO& d : g_lstDevInfo)
    if (std::strcmp(d.DevId, pane->m_DevInfo.DevId) == 0) {
      dev = &d;
      return 0;
    }
  return -1;
}

int CVideoManagerDlg::SendPtzCommand(const char*) { return -1; }

int CVideoManagerDlg::SendPtzCommandToAll(const char*) { return 0; }

int CVideoManagerDlg::SetMouseMode(int mode) {
  m_nMouseMode = mode;
  for (CVideoWnd* p : m_pVideoWnd)
    if (p) p->SetMouseMode(mode);
  if (CVideoWnd* sel = Pane(m_nSelWnd)) sel->setFocus();
  return 0;
}
