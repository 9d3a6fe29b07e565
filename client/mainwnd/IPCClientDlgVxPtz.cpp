// Camera control from a parent node: the request names a local device; the
// command text goes to it through the device-control driver as the PTZ
// panel's would. A child server's preset list goes to the PTZ panel.
#include <cstring>
#include <string>

#include "app/ChannelNumber.h"
#include "app/MsgPayloads.h"
#include "app/PageGlobals.h"
#include "components/devctrl/CAuxPTZ.h"
#include "live/VideoManagerDlg.h"
#include "live/VideoWnd.h"
#include "mainwnd/IPCClientDlg.h"
#include "platform/WinMessages.h"
#include "ptz/PresetEntries.h"
#include "ptz/PtzCommands.h"

namespace {

// Turns a direction code from 1 to 15 into command text. Code 6, for example, takes verbs[5],
// left_down, with the diagonal layout. Only codes 1 to 8 use the pan and tilt speeds; stop, iris,
// focus and zoom are bare verbs. Any other code gives an empty text, which OnVxPtzRequest does not
// send.
std::string DirectionText(int code, int pan, int tilt)
{
    static const char* const verbs[] = {"up", "down", "left", "right", "left_up", "left_down", "right_up",
                                        "right_down", "stop", "IrisOpenAutoOff", "IrisCloseAutoOff",
                                        "FocusFarAutoOff", "FocusNearAutoOff", "zoomtele", "zoomwide"};
    if (code < 1 || code > 15)
        return {};
    const char* verb = verbs[code - 1];
    if (code == 1)
        return ptz::MoveText(verb, pan, tilt, ptz::kMoveLayout);
    // Down, left and right take a different layout from up, so code 1 cannot be folded into this
    // branch.
    if (code <= 4)
        return ptz::MoveText(verb, pan, tilt, ptz::Layout{10, 1});
    if (code <= 8)
        return ptz::MoveText(verb, pan, tilt, ptz::kDiagonalLayout);
    if (code == 9)
        return ptz::VerbText(verb, ptz::Layout{8, 2});
    return ptz::VerbText(verb, ptz::kMoveLayout);
}

// The position in the table is the code sent by the parent: code 1 is BLCOff and code 37 is
// Wiper2Off. A new verb belongs at the end, with the limit below raised; inserting one would shift
// the codes after it. Codes 28 and 29, ScanOn and ScanOff, have a layout of their own.
std::string AdvancedText(int code)
{
    static const char* const verbs[] = {
        "BLCOff", "BLCOn", "MirrorOff", "MirrorOn", "FreezeOff", "FreezeOn", "StepsZOff", "StepsZOn", "ScreenOff",
        "ScreenOn", "Min.SenOff", "Min.SenOn", "ILLOff", "ILLOn", "CamReset", "AWBOn", "AWBOff", "RWB", "BWB", "MWB",
        "GWB", "InitSet", "Menu", "Orbit", "OrbitStop", "ScanBegin", "ScanEnd", "ScanOn", "ScanOff", "TrackOn",
        "TrackOff", "PathOn", "PathOff", "Wiper1On", "Wiper1Off", "Wiper2On", "Wiper2Off"};
    if (code < 1 || code > 37)
        return {};
    return ptz::VerbText(verbs[code - 1], code == 28 || code == 29 ? ptz::Layout{7, 2} : ptz::Layout{6, 2});
}

// A number from lo to hi, or -1.
int NumberIn(std::string_view text, int lo, int hi)
{
    // Tested before the conversion so that text that is no number ends as -1.
    if (!ptz::IsDigits(text))
        return -1;
    const int n = ptz::PresetNumber(text);
    return n >= lo && n <= hi ? n : -1;
}

// Accepts a plain number from 1 to 255, or an id with two five-character fields. In 3#08:00-18:00
// the hash is at 1 and the dash at 7, which gives id 3, begin 08:00 and end 18:00. Anything else
// returns an empty text.
std::string SetPresetText(const std::string& text)
{
    if (ptz::IsDigits(text)) {
        const int n = NumberIn(text, 1, 255);
        return n < 0 ? std::string() : ptz::SetText("setpreset", std::to_string(n), ptz::kParentSetLayout);
    }
    const size_t hash = text.find('#');
    const size_t dash = text.find('-');
    // Both fields must be complete: the mark and its five characters need six places. In the
    // 13-character example the dash at 7 just fits, as 7 + 6 = 13.
    if (hash == std::string::npos || dash == std::string::npos || hash + 6 > text.size() || dash + 6 > text.size())
        return {};
    const std::string begin = text.substr(hash + 1, 5), end = text.substr(dash + 1, 5);
    const std::string id = text.substr(0, hash);
    // With the two fields only ids 1 to 8 are taken, so 12#08:00-18:00 is refused although a plain
    // 12 is valid.
    if (NumberIn(id, 1, 8) > 0)
        return ptz::SetText("setpreset", id, ptz::kParentSetLayout, begin, end);
    // A leading s selects SetOrbit and o selects SetScan, again with numbers 1 to 8:
    // s2#08:00-18:00 becomes SetOrbit 2. DeletePresetText reads the same two letters.
    if (id.size() > 1 && (id[0] == 's' || id[0] == 'o')) {
        const int n = NumberIn(std::string_view(id).substr(1), 1, 8);
        if (n > 0)
            return ptz::SetText(id[0] == 's' ? "SetOrbit" : "SetScan", std::to_string(n), ptz::kParentSetLayout, begin,
                                end);
    }
    return {};
}

std::string DeletePresetText(const std::string& text)
{
    if (!text.empty() && (text[0] == 's' || text[0] == 'o')) {
        if (text.size() < 2 || text[1] < '1' || text[1] > '8')
            return {};
        return ptz::PresetText(text[0] == 's' ? "DelOrbit" : "DelScan", text.substr(1, 1), ptz::kParentDelLayout);
    }
    return ptz::PresetText("clearpreset", text, ptz::kParentDelLayout);
}

}  // namespace

// Finds the local device named by the request, builds the command text and sends it. The node part
// of the key must be this machine's own, so a request for another node's device ends here without
// effect.
void CIPCClientDlg::OnVxPtzRequest(UINT msg, const VX_PTZ_REQUEST& request)
{
    const std::string key(request.szKey, strnlen(request.szKey, sizeof request.szKey));
    const size_t colon = key.find(':');
    if (colon == std::string::npos || colon == 0 || key.substr(0, colon) != m_szLocalMac)
        return;
    const std::string address = key.substr(colon + 1);
    std::string text;
    switch (msg) {
    case WM_VX_PTZ_DIRECTION:
        text = DirectionText(request.direction.nDirection, request.direction.nPanSpeed, request.direction.nTiltSpeed);
        break;
    case WM_VX_PRESET_LIST_REQUEST:
        text = ptz::kGetPresetList;
        break;
    case WM_VX_PTZ_ADVANCE:
        text = AdvancedText(request.advance.nCode);
        break;
    case WM_VX_PTZ_PRESET: {
        const std::string preset(request.preset.szPreset, strnlen(request.preset.szPreset, sizeof request.preset.szPreset));
        // Mode 1 stores, mode 2 deletes and mode 3 calls a preset. Another mode, or a call outside
        // 1 to 255, leaves the text empty.
        if (request.preset.nMode == 1)
            text = SetPresetText(preset);
        else if (request.preset.nMode == 2)
            text = DeletePresetText(preset);
        else if (request.preset.nMode == 3 && NumberIn(preset, 1, 255) > 0)
            text = ptz::PresetText("callpreset", std::to_string(NumberIn(preset, 1, 255)), ptz::kCallLayout);
        break;
    }
    default:
        return;
    }
    // An unknown code or a malformed entry sends nothing.
    if (text.empty())
        return;
    // Held through the send, because d refers to an entry of g_lstDevInfo and its driver must stay
    // in place during the call.
    std::lock_guard<CCriticalSection> lock(g_csConfig);
    for (DEV_INFO& d : g_lstDevInfo) {
        if (address != d.IPAddr)
            continue;
        // Devices of this type can share one address and differ by the channel number in their
        // name, so the search goes on until that fits too. Other types are matched by address
        // alone.
        if (d.DevType == DEV_TYPE_DVS && ChannelNumberOfName(d.DevName) != request.nChannel)
            continue;
        if (!d.AuxPtz)
            return;
        const int r = d.AuxPtz->SendPtzCommand(d.AuxPtzId, text.c_str());
        WriteLog(6, "CIPCClientDlg::OnVxPtzRequest(): %s to %s (%d)", text.c_str(), d.DevName, r);
        return;
    }
}

// The list is passed on only if the main grid's selected pane still shows the device it came from.
// If the user has picked another pane in the meantime, the answer is dropped.
void CIPCClientDlg::OnVxPresetListResponse(const VX_PRESET_LIST_ANSWER& answer)
{
    if (!m_pVideoManagerDlg)
        return;
    const CVideoWnd* pane = m_pVideoManagerDlg->Pane(m_pVideoManagerDlg->m_nSelWnd);
    if (!pane || !pane->m_bVssWatch)
        return;
    const VSS_DEV_ITEM& it = pane->m_VssItem.Item;
    const std::string key = std::string(it.szNodeMac) + ":" + it.szAddress;
    if (key != answer.szKey)
        return;
    const size_t len = strnlen(it.szName, sizeof it.szName);
    // For kind 0 the last character of the name is the channel digit: a name ending in 3 gives '3'
    // - '0' = 3. The length test comes first because an empty name has no last character.
    if (it.nKind == 0 && (len == 0 || it.szName[len - 1] - '0' != answer.nChannel))
        return;
    // The text is copied into the payload since the answer belongs to the caller and may be gone
    // when the dialog handles the message.
    PostMessage(g_hPtzDlg.load(), WM_PTZ_RESPONSE, 0,
                platform::Payload::Make(PtzAnswerMsg::FromPlatform(std::string(answer.szList, strnlen(answer.szList, sizeof answer.szList)))));
}
