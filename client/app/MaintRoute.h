// Where the device-control event sink sends what the maintenance page needs:
// the maintenance answers and failed transfers, posted to the page's window
// (g_hMaintDlg); nothing while no page exists. Any thread.
#pragma once

#include <string>

// A device's answer to a device message (AUXResponse); other codes than the
// maintenance ones are left alone.
void PostMaintAnswer(int auxPtzId, int packed, const std::string& xml);
// A device-control status; only the transfer failures (15, 16, 17) go on.
void PostTransferStatus(int auxPtzId, int code);
