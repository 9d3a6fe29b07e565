#pragma once
// Records exchanged with the node library (VxApi.h) in both directions.
// Records without pointers keep their exact little-endian layout; the
// objects that carried a pointer are plain named structs (their pointer
// members are freed with VX_Delete mode 2).

#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <utility>
#include <vector>

#include "components/blocks/DevAlarmInfo.h"
#include "components/blocks/MediaBlocks.h"
#include "platform/WinTypes.h"

// Login handle of a child server (small integer, 0 = failure) and the
// video handle of a relayed stream.
using VX_HANDLE = long;
// An OLE date: days since 1899-12-30, fraction = time of day.
using VX_OLE_DATE = double;

#ifndef QJ_SYSTEMTIME_DEFINED
#define QJ_SYSTEMTIME_DEFINED
struct SYSTEMTIME {
  WORD wYear;
  WORD wMonth;
  WORD wDayOfWeek;
  WORD wDay;
  WORD wHour;
  WORD wMinute;
  WORD wSecond;
  WORD wMilliseconds;
};
static_assert(sizeof(SYSTEMTIME) == 16);
#endif

constexpr int kVxKeyLen = 40;
constexpr int kVxPathLen = 264;
// Replays, replays by day and downloads one parent connection may hold open
// at a node at once; a start beyond them is refused (result 1).
constexpr int kVxMaxFileSessions = 16;

#pragma pack(push, 1)

// One device of a node's device list (360 bytes).
struct VSS_DEV_ITEM {
  std::int32_t nKind;        // 0: device type (0 DVS, 1 camera, 4 NVR); 3 = a node entry
  char szAddress[33];        // 4: IPAddr (node entry: server address)
  char szName[256];          // 37: DevName (node entry: server name)
  char szSerial[33];         // 293: DevSN
  char szNodeMac[18];        // 326: MAC text of the owning node
  std::int32_t nParentIndex; // 344: own index of the node entry above; 0 at top level
  std::int32_t nIndex;       // 348: number within one answer, from 1
  std::int32_t nState;       // 352: 0 off, 1 on, 2 watched, 3 on + recording, 4 watched + recording
  std::int32_t nStream;      // 356: 0 when DefRes is "cif", else 1
};

// Header of every relayed or replayed frame (20 bytes); its first 16 bytes
// are a media::FrameInfo.
struct VX_FRAME_HEADER {
  std::uint32_t nKeyFrame;   // 0
  std::uint32_t nReserved;   // 4
  double dTime;              // 8: live: the frame info's time; replay: position in ms
  std::uint32_t nFrameNo;    // 16: per kind, from 1
};

struct VX_VIDEO_REQUEST {          // 9038, 9042
  char szKey[kVxKeyLen];           // 0
  std::int32_t nStream;            // 40: 1 main, 0 sub
  std::int32_t nChannel;           // 44
  std::int32_t nThird;             // 48: passed back in the answer
};

struct VX_FILE_REQUEST {           // 9048, 9054 (316 bytes)
  char szKey[kVxKeyLen];           // 0
  std::int32_t nStream;            // 40
  std::int32_t nChannel;           // 44
  char szFilePath[kVxPathLen];     // 48
  std::int32_t nRequestId;         // 312
};

struct VX_SEARCH_REQUEST {         // 9044 (144 bytes)
  char szKey[kVxKeyLen];           // 0
  std::int32_t nStream;            // 40: 2 either, 1 main, other sub
  std::int32_t nChannel;           // 44
  std::int32_t nMedia;             // 48: 3 video only, 1 audio + video, other pictures
  std::int32_t nRecordKind;        // 52: 1 all, 2 scheduled, 3 alarm, 4 motion
  std::int32_t nSource;            // 56: 1 this node's own files, else the camera
  std::int32_t nPage;              // 60
  std::int64_t nMinSize;           // 64
  std::int64_t nMaxSize;           // 72: -1 or -2 no limit
  char szStartTime[30];            // 80
  char szEndTime[30];              // 110
  std::int32_t nRequestId;         // 140
};

struct VX_DATE_REPLAY_REQUEST {    // 9078 (68 bytes)
  char szKey[kVxKeyLen];           // 0
  std::int32_t nReserved;          // 40
  std::int32_t nChannel;           // 44
  std::int32_t nRequestId;         // 48
  std::int32_t nYear;              // 52
  std::int32_t nMonth;             // 56
  std::int32_t nDay;               // 60
  std::int32_t nStartSecond;       // 64: second of the day
};

struct VX_DATE_SEARCH_REQUEST {    // 9074: the first 64 bytes of the above
  char szKey[kVxKeyLen];
  std::int32_t nReserved;
  std::int32_t nChannel;
  std::int32_t nRequestId;
  std::int32_t nYear;
  std::int32_t nMonth;
  std::int32_t nDay;
};

struct VX_PTZ_REQUEST {            // 9066, 9068, 9070, 9072
  char szKey[kVxKeyLen];           // 0
  std::int32_t nStream;            // 40
  std::int32_t nChannel;           // 44
  union {
    struct { std::int32_t nPanSpeed, nTiltSpeed, nDirection; } direction;  // 48, 52, 56
    struct { char szPreset[260]; std::int32_t nMode; } preset;             // 48, 308: 1 set, 2 delete, 3 call
    struct { std::int32_t nCode; } advance;                                // 48
  };
};

struct VX_CHANNEL_NOTICE {         // 9032, 9034, 9082..9088
  char szKey[kVxKeyLen];           // 0
  std::int32_t nStream;            // 40
  std::int32_t nChannel;           // 44
  std::int32_t nValue;             // 48: speed code, control code or second
};

struct VX_REPLAY_CONTROL {         // 9050..9052, 9058
  char szKey[kVxKeyLen];           // 0
  std::int32_t nStream;            // 40
  std::int32_t nChannel;           // 44
  std::int32_t nValue;             // 48: control code, second or speed code
  char szFilePath[kVxPathLen];     // 52
};

struct VX_FILE_NOTICE {            // 9053, 9056, 9059
  char szKey[kVxKeyLen];           // 0
  std::int32_t nStream;            // 40
  std::int32_t nChannel;           // 44
  char szFilePath[kVxPathLen];     // 48
};

struct VX_VIDEO_ANSWER {           // 9040
  char szKey[kVxKeyLen];           // 0
  std::int32_t nStream;            // 40
  std::int32_t nChannel;           // 44
  media::AudioParams audio;        // 48
  media::VideoParams video;        // 324
};

struct VX_REPLAY_ANSWER {          // 9049
  char szKey[kVxKeyLen];           // 0
  std::int32_t nStream;            // 40
  std::int32_t nChannel;           // 44
  media::AudioParams audio;        // 48
  media::VideoParams video;        // 324
  std::int32_t nResult;            // 860: 0 started
  std::int32_t nLength;            // 864: seconds
  char szFilePath[kVxPathLen];     // 868
};

struct VX_PRESET_LIST_ANSWER {     // 9069
  char szKey[kVxKeyLen];           // 0
  std::int32_t nStream;            // 40
  std::int32_t nChannel;           // 44
  char szList[4096];               // 48: the preset list text
};

#pragma pack(pop)

// Objects that held a pointer: named structs, layout free.
struct VX_DEVLIST_ANSWER {         // 9030
  VSS_DEV_ITEM* pItems = nullptr;  // freed with VX_Delete(pItems, 2)
  std::int32_t nCount = 0;
};

struct VX_SEARCH_ANSWER {          // 9046
  char szKey[kVxKeyLen] = {};
  std::int32_t nStream = 0;
  std::int32_t nChannel = 0;
  std::int32_t nFileCount = 0;
  char* pList = nullptr;           // result list text; VX_Delete(pList, 2)
  std::int32_t nResult = 0;        // nonzero: nothing found
};

struct VX_DATE_SEARCH_ANSWER {     // 9076
  char szKey[kVxKeyLen] = {};
  std::int32_t nChannel = 0;
  std::int32_t nYear = 0;
  std::int32_t nMonth = 0;
  std::int32_t nDay = 0;
  char* pMinuteMap = nullptr;      // 1,440 characters; VX_Delete(pMinuteMap, 2)
};

static_assert(sizeof(VSS_DEV_ITEM) == 360);
static_assert(offsetof(VSS_DEV_ITEM, szAddress) == 4);
static_assert(offsetof(VSS_DEV_ITEM, szName) == 37);
static_assert(offsetof(VSS_DEV_ITEM, szSerial) == 293);
static_assert(offsetof(VSS_DEV_ITEM, szNodeMac) == 326);
static_assert(offsetof(VSS_DEV_ITEM, nParentIndex) == 344);
static_assert(offsetof(VSS_DEV_ITEM, nIndex) == 348);
static_assert(offsetof(VSS_DEV_ITEM, nState) == 352);
static_assert(offsetof(VSS_DEV_ITEM, nStream) == 356);

static_assert(sizeof(VX_FRAME_HEADER) == 20);
static_assert(offsetof(VX_FRAME_HEADER, dTime) == 8);
static_assert(offsetof(VX_FRAME_HEADER, nFrameNo) == 16);

static_assert(offsetof(VX_VIDEO_REQUEST, nStream) == 40);
static_assert(offsetof(VX_VIDEO_REQUEST, nChannel) == 44);
static_assert(offsetof(VX_VIDEO_REQUEST, nThird) == 48);

static_assert(sizeof(VX_FILE_REQUEST) == 316);
static_assert(offsetof(VX_FILE_REQUEST, szFilePath) == 48);
static_assert(offsetof(VX_FILE_REQUEST, nRequestId) == 312);

static_assert(sizeof(VX_SEARCH_REQUEST) == 144);
static_assert(offsetof(VX_SEARCH_REQUEST, nMedia) == 48);
static_assert(offsetof(VX_SEARCH_REQUEST, nRecordKind) == 52);
static_assert(offsetof(VX_SEARCH_REQUEST, nSource) == 56);
static_assert(offsetof(VX_SEARCH_REQUEST, nPage) == 60);
static_assert(offsetof(VX_SEARCH_REQUEST, nMinSize) == 64);
static_assert(offsetof(VX_SEARCH_REQUEST, nMaxSize) == 72);
static_assert(offsetof(VX_SEARCH_REQUEST, szStartTime) == 80);
static_assert(offsetof(VX_SEARCH_REQUEST, szEndTime) == 110);
static_assert(offsetof(VX_SEARCH_REQUEST, nRequestId) == 140);

static_assert(sizeof(VX_DATE_REPLAY_REQUEST) == 68);
static_assert(offsetof(VX_DATE_REPLAY_REQUEST, nChannel) == 44);
static_assert(offsetof(VX_DATE_REPLAY_REQUEST, nRequestId) == 48);
static_assert(offsetof(VX_DATE_REPLAY_REQUEST, nYear) == 52);
static_assert(offsetof(VX_DATE_REPLAY_REQUEST, nStartSecond) == 64);
static_assert(sizeof(VX_DATE_SEARCH_REQUEST) == 64);

static_assert(offsetof(VX_PTZ_REQUEST, nChannel) == 44);
static_assert(offsetof(VX_PTZ_REQUEST, direction.nPanSpeed) == 48);
static_assert(offsetof(VX_PTZ_REQUEST, direction.nTiltSpeed) == 52);
static_assert(offsetof(VX_PTZ_REQUEST, direction.nDirection) == 56);
static_assert(offsetof(VX_PTZ_REQUEST, preset.szPreset) == 48);
static_assert(offsetof(VX_PTZ_REQUEST, preset.nMode) == 308);
static_assert(offsetof(VX_PTZ_REQUEST, advance.nCode) == 48);

static_assert(offsetof(VX_CHANNEL_NOTICE, nChannel) == 44);
static_assert(offsetof(VX_CHANNEL_NOTICE, nValue) == 48);
static_assert(offsetof(VX_REPLAY_CONTROL, nValue) == 48);
static_assert(offsetof(VX_REPLAY_CONTROL, szFilePath) == 52);
static_assert(offsetof(VX_FILE_NOTICE, szFilePath) == 48);

static_assert(offsetof(VX_VIDEO_ANSWER, audio) == 48);
static_assert(offsetof(VX_VIDEO_ANSWER, video) == 324);
static_assert(sizeof(VX_VIDEO_ANSWER) == 860);
static_assert(offsetof(VX_REPLAY_ANSWER, audio) == 48);
static_assert(offsetof(VX_REPLAY_ANSWER, video) == 324);
static_assert(offsetof(VX_REPLAY_ANSWER, nResult) == 860);
static_assert(offsetof(VX_REPLAY_ANSWER, nLength) == 864);
static_assert(offsetof(VX_REPLAY_ANSWER, szFilePath) == 868);
static_assert(offsetof(VX_PRESET_LIST_ANSWER, nChannel) == 44);
static_assert(offsetof(VX_PRESET_LIST_ANSWER, szList) == 48);

// What every message of the library carries as its payload. The message's
// wParam is the object the message table names (cast it to its struct), or
// 0; the payload holds the lParam and owns the library objects the message
// hands over: a handler frees them with VX_Delete as the table says, and
// whatever a handler did not free (or a message that was never delivered
// because the window had gone) is freed when the payload dies.
class VxMessage {
 public:
  VxMessage() = default;
  explicit VxMessage(LPARAM lParam) : lParam(lParam) {}
  VxMessage(VxMessage&& o) noexcept : lParam(o.lParam), owned_(std::move(o.owned_)) { o.owned_.clear(); }
  VxMessage& operator=(VxMessage&& o) noexcept {
    if (this != &o) {
      Release();
      lParam = o.lParam;
      owned_ = std::move(o.owned_);
      o.owned_.clear();
    }
    return *this;
  }
  VxMessage(const VxMessage&) = delete;
  VxMessage& operator=(const VxMessage&) = delete;
  ~VxMessage() { Release(); }

  // Library side: the message owns object (serial as the library numbered it).
  void Own(void* object, std::uint64_t serial) { owned_.emplace_back(object, serial); }

  LPARAM lParam = 0;  // conn id, login handle, state, or an owned object

 private:
  void Release();
  std::vector<std::pair<void*, std::uint64_t>> owned_;
};

// Payload of WM_VX_LOGIN_CHECK (9026, sent): the user a parent node logs in
// with and its answer to this node's challenge (neither the password nor its
// digest travels). The handler compares the user and asks VxLoginFits whether
// the answer fits the password digest it keeps for that user; its result is
// the answer (nonzero = accepted, so that a window gone refuses).
struct VxLoginCheck {
  char szUser[64] = {};
  char szNonce[33] = {};
  char szProof[65] = {};
};

// True when the parent's answer was made with this password digest (32 hex
// MD5 characters, letter case ignored).
bool VxLoginFits(const VxLoginCheck& check, const char* digest);

// Frees a message's object unless VX_Delete already freed it (implemented by
// the library; a later object at the same address has another serial).
void VxFreeUnhandled(void* object, std::uint64_t serial);

inline void VxMessage::Release() {
  for (auto& [object, serial] : owned_) VxFreeUnhandled(object, serial);
  owned_.clear();
}
