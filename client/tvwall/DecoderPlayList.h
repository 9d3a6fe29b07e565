// The play lists a decoder is sent (message 5001): "<PlayListConfig>" with
// one SchemeEntry per step (SchemeMode = the step's display mode, PlayTime =
// its dwell in seconds) holding one PlayEntry per camera: login, stream
// address and transport.
//
// Built with the XML library, so a quote, '<' or '&' in a name or password
// is escaped and can never change the command.
#pragma once

#include <list>
#include <string>

struct DEV_INFO;
struct PATROL_INFO;

class TiXmlElement;

// One PlayEntry for a channel's main (stream 0) or sub (1) stream, with
// PlayIndex 0 (one picture) or 1..16 (a window of a split picture); the
// address is the channel's own RTSP address. maskPassword: the log form.
TiXmlElement* NewPlayEntry(const DEV_INFO& dev, int stream, int playIndex, bool maskPassword = false);
// The same for a tour device text ("name:MainStream", "name:SubStream" or a
// bare name; a recorder's channel as "IPAddr:Channel-N"). The last record of
// g_lstDevInfo with that DevName gives it; null when none has.
TiXmlElement* NewPlayEntry(const std::string& tourText, int playIndex, bool maskPassword = false);

// The play list that shows one channel's main stream on the whole screen
// (SchemeMode 0, PlayTime 30).
std::string SingleCameraPlayList(const DEV_INFO& camera, bool maskPassword = false);
// The same for the last record of that name; empty when none has it.
std::string SingleCameraPlayList(const std::string& cameraName, bool maskPassword = false);

// The decoder's tour: the last tour named like the decoder; each point a
// step whose PlayEntries the display mode chooses (0: DevName1 with
// PlayIndex 0; 1: DevName1..4 with 1..4; 9: 1..9; 16: 1..16; any other:
// DevName1 with 0). Devices that are not found add nothing. Empty when the
// decoder has no tour.
std::string BuildPatrolPlayList(const std::string& decoderName, const std::list<PATROL_INFO>& tours,
                                bool maskPassword = false);

// True when the play list names at least one camera.
bool HasPlayEntry(const std::string& playList);
