// The ruler rows of the record query page: which row a picked device takes,
// when a pick is refused as a duplicate, the channel number of a device, and
// the folder into which a picked device's files are downloaded.
#pragma once

#include <string>
#include <vector>

#include "playback/LocalRecSearch.h"
#include "playback/RecDayInfo.h"

struct DEV_INFO;

namespace pb {

constexpr int kRulerRows = 8;      // the arrays; only the first kRowsInUse are chosen
constexpr int kRowsInUse = 7;

// PB_STATUS: one ruler row of a local device or recorder channel.
struct PbStatus {
    int playing = 0;
    int rowIndex = -1;  // 0..6 while it holds a device
    int pane = -1;
    int year = 0, month = 0, day = 0;
    std::string name;   // key: DevId under a cloud login, else IPAddr (GBK)
    int playSecond = 0;
    RecDayInfo dayInfo;
    // 1: a recorder channel's row, played from the recorder by time; 0:
    // local files.
    int nvr = 0;
};

// VSS_PB_STATUS, as far as the row choice needs it: a platform channel's row.
struct VssPbStatus {
    int playing = 0;
    int rowIndex = -1;
    int pane = -1;
    std::string nodeKey;
    int channel = -1;
    int year = 0, month = 0, day = 0;
    int startSecond = 0;    // second of the day where the file in play begins
    int currentSecond = 0;  // the second last asked for
    MinuteMap map;
    // The last descriptions fed to the row's pane (raw blocks), and whether
    // the pane is being restarted for new ones: the frames that come
    // meanwhile (the first is the key frame the picture starts from) are
    // held, up to kMaxHeldBytes, and fed once the pane has started. Only the
    // newest restart (its ticket) touches the pane.
    struct HeldFrame {
        int kind = 0;  // 0 video, 1 audio
        int keyFrame = 0;
        double timeMs = 0;
        std::string bytes;
    };
    static constexpr std::size_t kMaxHeldBytes = 8u << 20;
    std::string video, audio;
    int restarting = 0;
    int restartTicket = 0;
    std::vector<HeldFrame> held;
    std::size_t heldBytes = 0;
    // The row's replay ended or starts afresh: nothing fed or held is kept.
    void ForgetMedia()
    {
        video.clear();
        audio.clear();
        held.clear();
        heldBytes = 0;
        restarting = 0;
    }
};

// Round robin from nextRow over count rows; a playing row (of either kind)
// is skipped, at most count tries. The row, or -1 when every row plays;
// nextRow moves past the rows skipped.
int ChooseRow(int& nextRow, int count, const PbStatus* local, const VssPbStatus* vss);

// The channel number of a device: a video server channel's last name
// character read as a digit (0 for a non-digit), a recorder channel's
// CurNVRChannel, 0 otherwise.
int DeviceChannel(const DEV_INFO& dev);

// True when a local row with a row index holds this key and channel.
bool OnRuler(const PbStatus* rows, int count, const std::string& key, int channel);

// The download folder of a picked device (UTF-8, ending in '/'):
// <storage path>/Record/<device folder>/Remotion/ of the last scheme that
// holds a device of that DevName (its first non-empty path), else
// <base>/Record/<DevId>/Remotion/. Every name is one plain folder name.
std::string DownloadFolder(const DEV_INFO& dev, const std::vector<SchemeSnapshot>& schemes, const std::string& base);

// The download folder of a platform channel (UTF-8, ending in '/'):
// <path>/Record/VSS/<server>/<channel name>/ with the first non-empty path of
// the last scheme that has one, else under base; server is the name of the
// platform server that lists the channel, "NoName" when none does (both
// names GBK, as in the records).
std::string VssDownloadFolder(const std::string& server, const std::string& channelName,
                              const std::vector<SchemeSnapshot>& schemes, const std::string& base);

}  // namespace pb
