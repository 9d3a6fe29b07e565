/*
 * Builds the XML command texts sent to a camera, holds the tables that tie panel controls to
 * verbs, and chooses between such a text and the one of the PTZ protocol library. Texts with a
 * white-space run go through Compose, while CompactText and TransText form theirs directly. Preset
 * and time operands are escaped here; verbs go in as given and must already be valid XML text.
 * TextOrLibrary receives a finished XML text and falls back on it when CallProtocolLibrary reports
 * that no library is loaded. No state is kept between calls.
 */
#include "ptz/PtzCommands.h"

#include <cstdio>

#include "app/Log.h"
#include "app/StrFunc.h"
#include "components/ptzloader/PtzProtocolLibrary.h"

namespace ptz {


// Both counts must be zero or more: a negative one would turn into a huge size in the cast.
static void AppendRun(std::string& s, Layout run)
{
    s.append(static_cast<std::size_t>(run.tabs), '\t');
    s.append(static_cast<std::size_t>(run.blanks), ' ');
}

// The run also stands before the closing tag, so n elements give n + 1 runs. With {7, 2} and the
// one element "<cmd>stop</cmd>" the text is 5 + 9 + 15 + 9 + 6 = 44 characters, which counts
// towards the sender's buffer size.
std::string Compose(Layout run, std::initializer_list<std::string_view> elements)
{
    std::string s = "<xml>";
    for (std::string_view e : elements) {
        AppendRun(s, run);
        s.append(e);
    }
    AppendRun(s, run);
    s += "</xml>";
    return s;
}

std::string MoveText(std::string_view verb, int panSpeed, int tiltSpeed, Layout run)
{
    // The views in the list point into temporary strings. These live until the end of the full
    // return expression, by which time Compose has copied them; storing the list for later use
    // would leave the views dangling.
    return Compose(run, {Element("cmd", verb), Element("panspeed", std::to_string(panSpeed)),
                         Element("tiltspeed", std::to_string(tiltSpeed))});
}

std::string VerbText(std::string_view verb, Layout run)
{
    return Compose(run, {Element("cmd", verb)});
}

std::string CompactText(std::string_view verb)
{
    return "<xml>" + Element("cmd", verb) + "</xml>";
}

std::string PresetText(std::string_view verb, std::string_view preset, Layout run)
{
    return Compose(run, {Element("cmd", verb), Element("preset", XmlEscape(preset))});
}

std::string SetText(std::string_view verb, std::string_view preset, Layout run, std::string_view start,
                    std::string_view end)
{
    const std::string cmd = Element("cmd", verb);
    const std::string p = Element("preset", XmlEscape(preset));
    const std::string flag = "<flag>1</flag>";
    // The window is dropped only when both ends are empty. With just one given, the other still
    // appears as an empty element.
    if (start.empty() && end.empty())
        return Compose(run, {cmd, p, flag});
    const std::string r = "<r><b>" + XmlEscape(start) + "</b><e>" + XmlEscape(end) + "</e></r>";
    return Compose(run, {cmd, p, flag, r});
}

std::string HourMinute(int hour, int minute)
{
    // There is no range check: 8 and 5 give "08:05", but 100 would give three digits. The buffer
    // bound cuts longer results at 15 characters.
    char buf[16];
    std::snprintf(buf, sizeof buf, "%02d:%02d", hour, minute);
    return buf;
}

std::string TransText(const std::uint8_t* data, std::size_t size)
{
    static const char kHex[] = "0123456789abcdef";
    std::string s = "<xml>\n<cmd>trans</cmd>\n<data>";
    // High half first, two digits to a byte, so the byte 0x0A becomes "0a". With size 0 data is
    // not read and the data element stays empty.
    for (std::size_t i = 0; i < size; ++i) {
        s += kHex[data[i] >> 4];
        s += kHex[data[i] & 0x0F];
    }
    s += "</data>\n</xml>";
    return s;
}

// The kind and the log format of a row must agree: Move and Lens formats take one text, Diagonal
// and Auto take the verb and then the text. The lens rows need both verb columns, as their XML and
// library verbs differ.
const MoveButton kMoveButtons[kMoveButtonCount] = {
    {1034, ButtonKind::Move, "up", "up", kCodeUp, "Action: PTZ up, %s"},
    {1035, ButtonKind::Move, "left", "left", kCodeLeft, "Action: PTZ left, %s"},
    {1036, ButtonKind::Move, "right", "right", kCodeRight, "Action: PTZ right, %s"},
    {1037, ButtonKind::Move, "down", "down", kCodeDown, "Action: PTZ down, %s"},
    {1038, ButtonKind::Lens, "IrisOpenAutoOff", "Iris+", kCodeIrisOpen, "Action: Iris+, cmd=%s"},
    {1039, ButtonKind::Lens, "IrisCloseAutoOff", "Iris-", kCodeIrisClose, "Action: Iris-, cmd=%s"},
    {1040, ButtonKind::Lens, "FocusFarAutoOff", "Focus+", kCodeFocusFar, "Action: Focus+, cmd=%s"},
    {1042, ButtonKind::Lens, "FocusNearAutoOff", "Focus-", kCodeFocusNear, "Action: Focus-, cmd=%s"},
    {1041, ButtonKind::Lens, "zoomtele", "Zoom+", kCodeZoomTele, "Action: Zoom+, cmd=%s"},
    {1043, ButtonKind::Lens, "zoomwide", "Zoom-", kCodeZoomWide, "Action: Zoom-, cmd=%s"},
    {1060, ButtonKind::Diagonal, "left_up", "left_up", kCodeLeftUp, "Action: PTZ %s, %s"},
    {1061, ButtonKind::Diagonal, "right_up", "right_up", kCodeRightUp, "Action: PTZ %s, %s"},
    {1062, ButtonKind::Diagonal, "left_down", "left_down", kCodeLeftDown, "Action: PTZ %s, %s"},
    {1063, ButtonKind::Diagonal, "right_down", "right_down", kCodeRightDown, "Action: PTZ %s, %s"},
    {kAutoButtonId, ButtonKind::Auto, "auto", "auto", kCodeAutoOn, "Action: PTZ %s, %s"},
};

// Returns a pointer into the constant table, so the caller does not own it; an unknown id gives
// null.
const MoveButton* FindMoveButton(int id)
{
    for (const MoveButton& b : kMoveButtons)
        if (b.id == id)
            return &b;
    return nullptr;
}

// The position in this table is the advanced index, and AdvancedText picks its layouts by
// position, so an inserted or moved row shifts them. The caption ids have gaps (382 is followed by
// 389) and can't be worked out from the index.
const AdvancedEntry kAdvancedEntries[kAdvancedXmlCount] = {
    {360, "BLCOff"},    {361, "BLCOn"},     {362, "MirrorOff"}, {363, "MirrorOn"},
    {364, "FreezeOff"}, {365, "FreezeOn"},  {366, "StepsZOff"}, {367, "StepsZOn"},
    {368, "ScreenOff"}, {369, "ScreenOn"},  {370, "Min.SenOff"}, {371, "Min.SenOn"},
    {372, "ILLOff"},    {373, "ILLOn"},     {374, "CamReset"},  {375, "AWBOn"},
    {376, "AWBOff"},    {377, "RWB"},       {378, "BWB"},       {379, "MWB"},
    {380, "GWB"},       {381, "InitSet"},   {382, "Menu"},      {389, "Orbit"},
    {390, "OrbitStop"}, {391, "ScanBegin"}, {392, "ScanEnd"},   {393, "ScanOn"},
    {394, "ScanOff"},   {395, "TrackOn"},   {396, "TrackOff"},  {397, "PathOn"},
    {398, "PathOff"},   {399, "Wiper1On"},  {423, "Wiper1Off"}, {424, "Wiper2On"},
    {425, "Wiper2Off"}, {1409, "BLCAuto"},  {1410, "WDROn"},    {1411, "WDROff"},
};

std::string AdvancedText(int index)
{
    if (index < 0 || index >= kAdvancedXmlCount)
        return {};
    const char* verb = kAdvancedEntries[index].verb;
    Layout run = kAdvancedLayout;
    // Index 0 is BLCOff, 27 is ScanOn and 28 is ScanOff; these have runs of their own.
    if (index == 0)
        run = kBlcOffLayout;
    else if (index == 27 || index == 28)
        run = kScanOnOffLayout;
    return VerbText(verb, run);
}

std::string AdvancedLibraryVerb(int index)
{
    if (index < kAdvancedXmlCount || index >= kAdvancedTotal)
        return {};
    // Entries come in Open/Close pairs. Index 45 is offset 5, so k = 5 / 2 + 1 = 3 and the odd
    // offset gives "Close3"; the last index, 57, gives "Close9".
    const int k = (index - kAdvancedXmlCount) / 2 + 1;
    return ((index - kAdvancedXmlCount) % 2 == 0 ? "Open" : "Close") + std::to_string(k);
}

std::string TextOrLibrary(const PtzProtocolLibrary* lib, int ptzAddr, const char* verb, int first, int second,
                          const std::string& xml, const char* who)
{
    std::string out;
    // An empty text from a working library is returned as it is and is not replaced by xml.
    switch (CallProtocolLibrary(lib, ptzAddr, verb, first, second, out)) {
    case LibResult::NotLoaded:
        return xml;
    case LibResult::NoExport:
        WriteLog(6, "%s g_pMainDlg->PTZ_GetPtzProtocolData address is null.", who);
        return {};
    case LibResult::Built:
        break;
    }
    return out;
}

LibResult CallProtocolLibrary(const PtzProtocolLibrary* lib, int ptzAddr, const char* verb, int first,
                              int second, std::string& out)
{
    // Cleared first, so a caller that reuses its string finds no older text in it after NotLoaded
    // or NoExport.
    out.clear();
    if (!lib || !lib->IsLoaded())
        return LibResult::NotLoaded;
    if (!lib->Function())
        return LibResult::NoExport;
    out = lib->GetPtzProtocolData(ptzAddr, verb, first, second);
    return LibResult::Built;
}

}  // namespace ptz
