// The grid's screen tours: which pane's tour runs, and stopping one.
#include "live/VideoManagerDlg.h"

bool CVideoManagerDlg::IsPatrolRunning(int) const { return false; }

int CVideoManagerDlg::StopPatrol(int) { return 0; }
