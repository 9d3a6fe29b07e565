// Camera control between nodes: a parent's request names a local device; the
// command text goes to it through the device-control driver as the PTZ
// panel's would. A child server's preset list goes to the PTZ panel.
#include <cstring>
#include <string>

#include "app/ChannelKey.h"
#include "app/ChannelNumber.h"
#include "app/DeviceRegistry.h"
#include "app/Log.h"
#include "app/MsgPayloads.h"
#include "app/PageGlobals.h"
#include "components/devctrl/CAuxPTZ.h"
#include "components/ptzloader/PtzProtocolLibrary.h"
#include "live/VideoManagerDlg.h"
#include "live/VideoWnd.h"
#include "node/NodeHost.h"
#include "node/NodeServices.h"
#include "platform/WinMessages.h"
#include "ptz/ParentPtzText.h"
#include "ptz/PresetEntries.h"
#include "ptz/PtzCommands.h"

void NodeServices::OnPtzRequest(UINT msg, const VX_PTZ_REQUEST& request)
{
    const ChannelKey key = ChannelKey::Parse(request.szKey);
    if (!key.hasMac || key.mac != m_host.LocalMac())
        return;
    const std::string& address = key.address;
    std::string text;
    std::string libraryEntry;  // a set entry the PTZ protocol library builds for the device
    switch (msg) {
    case WM_VX_PTZ_DIRECTION:
        text = ptz::ParentDirectionText(request.direction.nDirection, request.direction.nPanSpeed,
                                        request.direction.nTiltSpeed);
        break;
    case WM_VX_PRESET_LIST_REQUEST:
        text = ptz::kGetPresetList;
        break;
    case WM_VX_PTZ_ADVANCE:
        text = ptz::ParentAdvancedText(request.advance.nCode);
        break;
    case WM_VX_PTZ_PRESET: {
        const std::string preset(request.preset.szPreset, strnlen(request.preset.szPreset, sizeof request.preset.szPreset));
        if (request.preset.nMode == 1 &&
            ptz::CheckPresetInput(preset, {}, m_host.PtzProtocol().IsLoaded()) == ptz::kPresetLibrary)
            libraryEntry = preset;
        else if (request.preset.nMode == 1)
            text = ptz::ParentSetPresetText(preset);
        else if (request.preset.nMode == 2)
            text = ptz::ParentDeletePresetText(preset);
        else if (request.preset.nMode == 3)
            text = ptz::ParentCallPresetText(preset);
        break;
    }
    default:
        return;
    }
    // An unknown code or a malformed entry sends nothing.
    if (text.empty() && libraryEntry.empty())
        return;
    std::lock_guard<CCriticalSection> lock(g_csConfig);
    for (DEV_INFO& d : g_lstDevInfo) {
        if (address != d.IPAddr)
            continue;
        // A video server's or a recorder's channel of that number.
        if ((d.DevType == DEV_TYPE_DVS || d.DevType == DEV_TYPE_NVR) &&
            DeviceRegistry::ChannelOf(d) != request.nChannel)
            continue;
        if (!d.AuxPtz)
            return;
        // Built for the camera that receives it, at its own bus address.
        if (!libraryEntry.empty())
            text = ptz::ParentLibraryPresetText(libraryEntry, m_host.PtzProtocol(), d.PtzAddr);
        if (text.empty())
            return;
        text = ChannelPtzText(d, text);
        const int r = d.AuxPtz->SendPtzCommand(d.AuxPtzId, text.c_str());
        WriteLog(6, "NodeServices::OnPtzRequest(): %s to %s (%d)", text.c_str(), d.DevName, r);
        return;
    }
}

void NodeServices::OnPresetListResponse(const VX_PRESET_LIST_ANSWER& answer)
{
    const CVideoManagerDlg* grid = m_host.MainGrid();
    if (!grid)
        return;
    const CVideoWnd* pane = grid->Pane(grid->m_nSelWnd);
    if (!pane || !pane->m_bVssWatch)
        return;
    const VSS_DEV_ITEM& it = pane->m_VssItem.Item;
    if (ChannelKey::Of(it).Text() != answer.szKey)
        return;
    if ((it.nKind == DEV_TYPE_DVS || it.nKind == DEV_TYPE_NVR) && KeptItemChannel(pane->m_VssItem) != answer.nChannel)
        return;
    PostMessage(g_hPtzDlg.load(), WM_PTZ_RESPONSE, 0,
                platform::Payload::Make(PtzAnswerMsg::FromPlatform(std::string(answer.szList, strnlen(answer.szList, sizeof answer.szList)))));
}
