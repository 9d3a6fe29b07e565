/*
 * Translates numeric codes and short preset strings into camera command texts, using tables for
 * the codes and prefix letters for the presets. Each function checks its input and then leaves the
 * formatting to the shared builders SetText, PresetText, MoveText, VerbText or TextOrLibrary. No
 * state is kept between calls, and an empty result tells the caller that the request was refused.
 */
#include "ptz/ParentPtzText.h"

#include <string_view>

#include "ptz/PresetEntries.h"
#include "ptz/PtzCommands.h"

namespace ptz {

// The code less one indexes the table, so the order of the verbs is fixed by the codes: 6 gives
// "left_down". The layout depends on the code as well, with "up" differing from the other three
// straight moves. The speeds are used for codes 1 to 8 only.
std::string ParentDirectionText(int code, int pan, int tilt)
{
    static const char* const verbs[] = {"up", "down", "left", "right", "left_up", "left_down", "right_up",
                                        "right_down", "stop", "IrisOpenAutoOff", "IrisCloseAutoOff",
                                        "FocusFarAutoOff", "FocusNearAutoOff", "zoomtele", "zoomwide"};
    if (code < 1 || code > 15)
        return {};
    const char* verb = verbs[code - 1];
    if (code == 1)
        return MoveText(verb, pan, tilt, kMoveLayout);
    if (code <= 4)
        return MoveText(verb, pan, tilt, Layout{10, 1});
    if (code <= 8)
        return MoveText(verb, pan, tilt, kDiagonalLayout);
    if (code == 9)
        return VerbText(verb, Layout{8, 2});
    return VerbText(verb, kMoveLayout);
}

std::string ParentAdvancedText(int code)
{
    static const char* const verbs[] = {
        "BLCOff", "BLCOn", "MirrorOff", "MirrorOn", "FreezeOff", "FreezeOn", "StepsZOff", "StepsZOn", "ScreenOff",
        "ScreenOn", "Min.SenOff", "Min.SenOn", "ILLOff", "ILLOn", "CamReset", "AWBOn", "AWBOff", "RWB", "BWB", "MWB",
        "GWB", "InitSet", "Menu", "Orbit", "OrbitStop", "ScanBegin", "ScanEnd", "ScanOn", "ScanOff", "TrackOn",
        "TrackOff", "PathOn", "PathOff", "Wiper1On", "Wiper1Off", "Wiper2On", "Wiper2Off"};
    if (code < 1 || code > 37)
        return {};
    // Codes 28 and 29 are "ScanOn" and "ScanOff", which take a layout of their own. Inserting a
    // verb into the table would shift both this test and the codes after it.
    return VerbText(verbs[code - 1], code == 28 || code == 29 ? Layout{7, 2} : Layout{6, 2});
}

namespace {

// A number from lo to hi, or -1.
int NumberIn(std::string_view text, int lo, int hi)
{
    if (!IsDigits(text))
        return -1;
    // PresetNumber gives -1 for more than six significant digits, which is below every lower bound
    // used here and so is refused too.
    const int n = PresetNumber(text);
    return n >= lo && n <= hi ? n : -1;
}

}  // namespace

std::string ParentSetPresetText(const std::string& text)
{
    if (IsDigits(text)) {
        const int n = NumberIn(text, 1, 255);
        // The number is written out afresh, so "007" is sent as 7.
        return n < 0 ? std::string() : SetText("setpreset", std::to_string(n), kParentSetLayout);
    }
    const size_t hash = text.find('#');
    const size_t dash = text.find('-');
    // Five characters must follow each mark. In "3#08:00-09:30" the dash is at 7 and the size is
    // 13, so 7 + 6 just fits and the fields are "08:00" and "09:30".
    if (hash == std::string::npos || dash == std::string::npos || hash + 6 > text.size() || dash + 6 > text.size())
        return {};
    const std::string begin = text.substr(hash + 1, 5), end = text.substr(dash + 1, 5);
    const std::string id = text.substr(0, hash);
    if (NumberIn(id, 1, 8) > 0)
        return SetText("setpreset", id, kParentSetLayout, begin, end);
    // The letters map to orbit for 's' and scan for 'o', as in ParsePresetList: "s3#..." becomes
    // SetOrbit 3.
    if (id.size() > 1 && (id[0] == 's' || id[0] == 'o')) {
        const int n = NumberIn(std::string_view(id).substr(1), 1, 8);
        if (n > 0)
            return SetText(id[0] == 's' ? "SetOrbit" : "SetScan", std::to_string(n), kParentSetLayout, begin, end);
    }
    return {};
}

// "s3@12" becomes AddScan with scan 3 and point 12, the point being read from the fourth character
// on. "t@5" becomes SetScan with 5. The fallback text passed to TextOrLibrary is empty.
std::string ParentLibraryPresetText(const std::string& text, const PtzProtocolLibrary& lib, int ptzAddr)
{
    constexpr const char* kWho = "CPTZDlg::OnMousePTZ:";
    if (text.size() >= 4 && text[0] == 's' && text[1] >= '0' && text[1] <= '7') {
        const int n = NumberIn(std::string_view(text).substr(3), 1, 254);
        if (n < 0 || (n >= 81 && n <= 99))
            return {};
        return TextOrLibrary(&lib, ptzAddr, "AddScan", text[1] - '0', n, {}, kWho);
    }
    if (text.size() >= 3 && text[0] == 't') {
        const int n = NumberIn(std::string_view(text).substr(2), 0, 255);
        return n < 0 ? std::string() : TextOrLibrary(&lib, ptzAddr, "SetScan", n, 0, {}, kWho);
    }
    return {};
}

// Only the character after the letter is used, so a full entry works as well as a short one:
// "s3#08:00-09:00" gives DelOrbit 3. Text with another first letter goes to clearpreset as it
// stands.
std::string ParentDeletePresetText(const std::string& text)
{
    if (!text.empty() && (text[0] == 's' || text[0] == 'o')) {
        if (text.size() < 2 || text[1] < '1' || text[1] > '8')
            return {};
        return PresetText(text[0] == 's' ? "DelOrbit" : "DelScan", text.substr(1, 1), kParentDelLayout);
    }
    return PresetText("clearpreset", text, kParentDelLayout);
}

std::string ParentCallPresetText(const std::string& text)
{
    const int n = NumberIn(text, 1, 255);
    return n < 0 ? std::string() : PresetText("callpreset", std::to_string(n), kCallLayout);
}

}  // namespace ptz
