// The PTZ vocabulary: every command text the panel, its pages, the parent
// node's handlers and the serial keyboard send to a camera, the verbs and
// numbers handed to the PTZ protocol library, and the codes handed to the
// platform library for a platform channel.
//
// A command text is one <xml> element. The camera reads it as XML, so the
// white-space runs between the elements carry no meaning; each sender keeps
// its own run (the Layout constants below) so that what goes on the wire is
// the same text from one version to the next.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

class PtzProtocolLibrary;

namespace ptz {

// Buffer sizes of the senders: the panel and the main window build into 256
// bytes, the sub-pages into 1,024. A text that would not fit is not sent.
constexpr std::size_t kPanelCmdSize = 256;
constexpr std::size_t kPageCmdSize = 1024;

// A run of white space in front of every element after "<xml>".
struct Layout {
    int tabs;
    int blanks;
};
constexpr Layout kMoveLayout{8, 3};       // up, down, left, right, lens verbs
constexpr Layout kDiagonalLayout{9, 3};   // diagonals and the auto toggle
constexpr Layout kStopLayout{7, 2};       // stop after a release
constexpr Layout kParentSetLayout{7, 2};  // setpreset, SetOrbit, SetScan of a parent node
constexpr Layout kCallLayout{7, 3};       // the panel's callpreset
constexpr Layout kParentDelLayout{5, 3};  // DelOrbit, DelScan, clearpreset of a parent node
constexpr Layout kAdvancedLayout{6, 2};
constexpr Layout kBlcOffLayout{3, 15};
constexpr Layout kScanOnOffLayout{7, 2};
constexpr Layout kPageSetLayout{6, 2};    // sub-pages: setpreset, SetOrbit, SetScan
constexpr Layout kPageCallLayout{5, 3};   // sub-pages: callpreset, clearpreset, DelOrbit
constexpr Layout kPageDelScanLayout{4, 3};

// "<xml>" + for each element (already formed) the run and the element, then
// the run and "</xml>".
std::string Compose(Layout run, std::initializer_list<std::string_view> elements);
inline std::string Element(std::string_view name, std::string_view escapedValue)
{
    std::string s;
    s.reserve(name.size() * 2 + escapedValue.size() + 5);
    s.append("<").append(name).append(">").append(escapedValue).append("</").append(name).append(">");
    return s;
}

// Moves with speeds (up ... right_down, auto, and the stop of the auto toggle).
std::string MoveText(std::string_view verb, int panSpeed, int tiltSpeed, Layout run);
// Verbs without elements (lens, stop, advanced list, compact page texts).
std::string VerbText(std::string_view verb, Layout run);
// "<xml><cmd>verb</cmd></xml>" with no white space at all.
std::string CompactText(std::string_view verb);
// A verb with a preset operand; the operand is escaped.
std::string PresetText(std::string_view verb, std::string_view preset, Layout run);
// setpreset / SetOrbit / SetScan with "<flag>1</flag>" and, when window is
// given, "<r><b>start</b><e>end</e></r>" (start, end as HH:MM).
std::string SetText(std::string_view verb, std::string_view preset, Layout run,
                    std::string_view start = {}, std::string_view end = {});
// "%02d:%02d".
std::string HourMinute(int hour, int minute);

// The fixed question for the preset list.
constexpr char kGetPresetList[] = "<xml>\n<cmd>GetPresetList</cmd>\n</xml>";

// The keyboard's transparent-data command: the bytes as lower-case hex.
std::string TransText(const std::uint8_t* data, std::size_t size);

// Platform direction codes (VX_SetPtzDirection).
enum PlatformCode : int {
    kCodeUp = 1, kCodeDown = 2, kCodeLeft = 3, kCodeRight = 4,
    kCodeLeftUp = 5, kCodeLeftDown = 6, kCodeRightUp = 7, kCodeRightDown = 8,
    kCodeStop = 9, kCodeIrisOpen = 10, kCodeIrisClose = 11, kCodeFocusFar = 12,
    kCodeFocusNear = 13, kCodeZoomTele = 14, kCodeZoomWide = 15,
    kCodeAutoOn = kCodeLeft,  // there is no auto code: a platform pans left until stopped
};
// Platform preset operation "call".
constexpr int kPlatformPresetCall = 3;

// The fifteen press buttons of the panel, in the order of the hit test.
enum class ButtonKind { Move, Diagonal, Lens, Auto };
struct MoveButton {
    int id;
    ButtonKind kind;
    const char* xmlVerb;
    const char* libVerb;
    int code;
    const char* logFormat;   // "%s" the text; for diagonals and auto verb then text
};
constexpr int kMoveButtonCount = 15;
extern const MoveButton kMoveButtons[kMoveButtonCount];
const MoveButton* FindMoveButton(int id);
constexpr int kAutoButtonId = 1424;

// The advanced-function list: 40 XML verbs, then 18 library-only entries.
constexpr int kAdvancedXmlCount = 40;
constexpr int kAdvancedTotal = 58;
struct AdvancedEntry {
    unsigned captionId;
    const char* verb;
};
extern const AdvancedEntry kAdvancedEntries[kAdvancedXmlCount];
// The XML text of advanced index 0..39 (with its own run).
std::string AdvancedText(int index);
// Library verb of index 40..57: "Open1", "Close1", ... "Close9"; empty otherwise.
std::string AdvancedLibraryVerb(int index);

// The protocol library hook: the library's text for a verb and two numbers.
enum class LibResult {
    NotLoaded,   // no library: the caller builds its XML text
    NoExport,    // loaded without the export: nothing to send (the caller logs)
    Built,       // out holds the library's text (may be empty)
};
LibResult CallProtocolLibrary(const PtzProtocolLibrary* lib, int ptzAddr, const char* verb,
                              int first, int second, std::string& out);
// The text to send: the library's while it is in force, else xml. Loaded
// without the export: logs "<who> g_pMainDlg->PTZ_GetPtzProtocolData
// address is null." and gives nothing to send.
std::string TextOrLibrary(const PtzProtocolLibrary* lib, int ptzAddr, const char* verb, int first, int second,
                          const std::string& xml, const char* who);

}  // namespace ptz
