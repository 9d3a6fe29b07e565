// The grid's screen tours: the tour engine of its 64 panes, the tour button
// and the points the tick hands over.
#include "live/VideoManagerDlg.h"

#include <list>
#include <string>

#include "live/LiveHost.h"
#include "live/PatrolDevName.h"
#include "live/PatrolInfo.h"
#include "platform/WinMessages.h"

namespace {

constexpr int kBtnTour = 1284;

}  // namespace

bool CVideoManagerDlg::IsPatrolRunning(int pane) const
{
    // Before Create there is no tour engine: no pane counts as touring, and starting or stopping
    // one gives -1.
    return m_pPatrol && m_pPatrol->IsPatrolRunning(pane);
}

int CVideoManagerDlg::StartPatrol(int pane)
{
    return m_pPatrol ? m_pPatrol->StartPatrol(pane) : -1;
}

int CVideoManagerDlg::StopPatrol(int pane)
{
    return m_pPatrol ? m_pPatrol->StopPatrol(pane) : -1;
}

int CVideoManagerDlg::TogglePatrol()
{
    if (!m_pPatrol)
        return -1;
    // Stands in when the host has no tour list, so the engine gets an empty list and can still
    // handle tours that run.
    static const std::list<PATROL_INFO> kNoTours;
    CLiveHost& host = LiveHost();
    const std::list<PATROL_INFO>* tours = host.PatrolTours();
    return m_pPatrol->TogglePatrol(m_nDispMode, PaneTourPrefix(m_nMonitorNum), tours ? *tours : kNoTours,
                                   [&host](UINT png) { host.SetToolbarButton(kBtnTour, static_cast<int>(png), 0); });
}

bool CVideoManagerDlg::FindPatrolPane(const char* text, int* pane)
{
    return m_pPatrol && m_pPatrol->FindPatrolPane(text, pane);
}

void CVideoManagerDlg::PostPatrolStep(int pane, const char* text)
{
    // Posted rather than called, so the tour's tick does not open a watch itself. The message
    // carries its own string, as text need not outlive this call; OnMessage passes it to
    // OpenPatrolPoint.
    PostMessage(m_wnd.Hwnd(), WM_PATROL_STEP, static_cast<WPARAM>(pane), platform::Payload::Make<std::string>(text));
}
