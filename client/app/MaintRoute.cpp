/*
 * Turns device answers and transfer statuses into window messages for the maintenance page. Both
 * functions load the page's window handle from an atomic and post, so the caller does not wait for
 * the page to handle anything.
 */
#include "app/MaintRoute.h"

#include "app/PageGlobals.h"
#include "components/devctrl/IDeviceControl.h"
#include "platform/WinMessages.h"

void PostMaintAnswer(int auxPtzId, int packed, const std::string& xml)
{
    const int code = PackedLow24(packed), result = PackedHigh8(packed);
    const platform::HWND maint = g_hMaintDlg.load();
    switch (code) {
    case kMsgVersion:
    case kMsgStorage:
        // Posted whatever the result is: packed travels along, so the page can tell success from
        // failure itself.
        PostMessage(maint, WM_MAINT_RESPONSE, static_cast<WPARAM>(code),
                    platform::Payload::Make(MaintAnswer{auxPtzId, packed, xml}));
        break;
    case kMsgFactoryDefault:
        // A failed factory default reaches the page as nothing.
        if (result == 0)
            PostMessage(maint, WM_MAINT_RESPONSE, static_cast<WPARAM>(code), platform::Payload::Make<LPARAM>(auxPtzId));
        break;
    case kMsgUpgradeResult:
        // Here WPARAM carries the outcome instead of the code: 20001 for result 0, 20002 for any
        // other.
        PostMessage(maint, WM_MAINT_RESPONSE, result == 0 ? 20001 : 20002, platform::Payload::Make<LPARAM>(auxPtzId));
        break;
    case kMsgFormat:
    case kMsgUnmount:
        PostMessage(maint, code == kMsgFormat ? WM_DISK_FORMAT_RESULT : WM_DISK_UNMOUNT_RESULT,
                    static_cast<WPARAM>(result), platform::Payload::Make<LPARAM>(auxPtzId));
        break;
    default:
        break;
    }
}

void PostTransferStatus(int auxPtzId, int code)
{
    // WPARAM holds the channel id and the payload the code, the reverse of the disk messages
    // above.
    if (code == kAuxStatusUploadFailed || code == kAuxStatusTransferFailed16 || code == kAuxStatusTransferFailed17)
        PostMessage(g_hMaintDlg.load(), WM_TRANSFER_FAILED, static_cast<WPARAM>(auxPtzId),
                    platform::Payload::Make<LPARAM>(code));
}
