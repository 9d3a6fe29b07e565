// The shared configuration records, the process-wide lists that hold them and
// the configuration lock.
//
// Text fields are fixed-width, NUL-terminated GBK byte arrays (the width counts
// the NUL). Every record except REC_SCHEME_INFO is a plain trivially copyable
// structure: value-initialising one (`DEV_INFO d{};`) gives the all-zero record
// the readers start from.
#pragma once

#include "app/OleTime.h"
#include "components/lansearch/ILanSearch.h"  // SEARCH_IPC_INFO
#include "components/vx/VxTypes.h"            // VSS_DEV_ITEM
#include "platform/Lock.h"

#include <cstddef>
#include <cstdint>
#include <list>
#include <type_traits>

class CRtspEvents;
class IDeviceControl;
using CAuxPTZ = IDeviceControl;  // the device-control driver (components/devctrl/CAuxPTZ.h)
class CAuxPTZEvents;
class CRealDataPlayer;
struct REC_SCHEME_INFO;

// One alarm-linkage slot of a device; read from the device file and written
// back unchanged.
struct ALARM_LINK_INFO {
  int AlarmType;
  int OnOff;
  int CauseType;
  int AlarmTime;
  char VoiceFilePath[1024];
};

constexpr int kAlarmLinkSlots = 9;
// Room for a record day folder: storage path, device folder, trigger folder
// and the date.
constexpr std::size_t kRecFolderSize = 2048;

// Device types.
enum : int {
  DEV_TYPE_DVS = 0,
  DEV_TYPE_IPC = 1,
  DEV_TYPE_DECODER = 2,
  DEV_TYPE_PLATFORM = 3,
  DEV_TYPE_NVR = 4,
  DEV_TYPE_MULTI_DECODER = 5,
};

// One device, or one channel of a recorder or video server.
struct DEV_INFO {
  int Recording;          // a scheduled or alarm record file runs on the channel
  int Watching;           // a pane shows the channel
  int Alarming;           // an alarm arrived; the tree icon blinks while set
  int PtzAuto;
  char DevSN[32];
  char DevId[256];        // a recorder's channels share the recorder's id
  char DevName[256];
  char GroupName[256];
  char MACAddr[256];
  char IPAddr[256];
  char NetMask[256];
  char GateWay[256];
  char DNS1[256];
  char DNS2[256];
  char Resolution[40];    // "cif" the sub stream, anything else the main stream
  char AlarmPaneRes[20];  // the same for the alarm linkage pane (run time)
  char DefRes[20];
  char ProtocolType[20];
  char LoginName[40];
  char LoginPsw[40];      // as the device expects it; never stored in clear
  char Status[8];
  char RecFolder[kRecFolderSize];  // record day folder of the running record file
  char AlarmSchemeName[260];       // scheme whose recording runs on the channel
  char DevDomainName[256];
  char p2pSvrList[1024];
  char p2pSvr[512];
  int AlarmBlinkCount;
  int AlarmBlinkOn;
  int VisitMod;           // 0 rtsp://, 1 kdr://, 2 by serial number, 3 p2p://
  REC_SCHEME_INFO* AlarmScheme;  // not owned
  int DevType;
  int EnableDHCP;
  int VideoPort;
  int Auth;
  int RtpOverRtsp;
  int PtzPort;
  int CfgPort;
  int PtzAddr;
  int WebPort;
  int Online;
  int RecordingStreamType;  // 0 sub, 1 main
  int WatchStreamType;      // 0 sub, 1 main
  int RecordingAudio;
  int CurStoragePath;       // 1..3
  int RecSegmentNo;         // TimeDuration of the segment being recorded (run time)
  int MotionState;          // 14 while a motion alarm waits for its recording
  int IoState;              // 15 or 16 while an input alarm waits
  int TalkState;            // talk or broadcast: 0 off, 1 requested, 2 running
  int NVRChannels;
  int CurNVRChannel;        // 0 for a recorder's own element
  int nPltDev;
  int KdrNvr;
  int UseP2P;
  std::int32_t AuxPtzId;
  std::int32_t MainStreamId;
  std::int32_t SubStreamId;
  int SearchIndex;
  SEARCH_IPC_INFO SearchInfo;
  OleTime AlarmRecStart;
  CRtspEvents* MainStream;  // owned by the element of g_lstDevInfo only
  CAuxPTZ* AuxPtz;          // the one device-control driver; never owned
  CAuxPTZEvents* AuxPtzEvents;
  CRtspEvents* SubStream;   // owned by the element of g_lstDevInfo only
  ALARM_LINK_INFO AlarmLink[kAlarmLinkSlots];
};
static_assert(std::is_trivially_copyable_v<DEV_INFO>);

struct DEV_GROUP_INFO {
  char GroupName[256];
  int nType;  // 1 the default group "Default", 0 any other
};

struct USER_INFO {
  char UserName[256];
  char Password[100];  // 32 upper-case hex MD5 characters
  char RoleName[256];
  char GroupName[260];
  char Desc[512];
};

struct USER_GROUP_INFO {
  char GroupName[256];
  char RoleName[256];
  char Desc[512];
};

struct ROLE_INFO {
  char RoleName[256];
  char Desc[512];
  int SurPTZ;       // live view
  int Alarm;
  int Record;
  int PTZ;
  int UserManager;  // configuration management
  int HighLeve;     // advanced operations
  int TVWallMap;    // no file carries it: 0 for every role read from a file
};

// The logged-in user's rights, in the order of the role's flags.
struct USER_RIGHT {
  int SurPTZ;
  int Alarm;
  int Record;
  int PTZ;
  int UserManager;
  int HighLeve;
  int TVWallMap;
};

struct LOGIN_INFO {
  char UserName[256];
  char Password[100];  // digest when the password was saved, else empty
  char SvrIp[64];
  char SvrPort[10];
  char SavePath[1024];
  int SaveFlg;
  int LoginSvrFlg;
  int LastUsingFlg;
};

struct LOGIN_SESSION {
  char UserName[256];
  char Password[100];  // digest
  char CloudHost[260];
  USER_RIGHT Right;
};

// One week segment of a record scheme; only the time part of the two times
// is used.
struct REC_TIME_INFO {
  int TimeDuration;  // the segment's number
  int DayOfWeek;     // 1 Sunday .. 7 Saturday, 8 every day
  OleTime StartTime;
  OleTime EndTime;
};

// One record scheme: a heap object owned by g_lstRecSchemeInfo.
struct REC_SCHEME_INFO {
  REC_SCHEME_INFO();

  char SchemeName[260];
  char StoragePath1[1024];
  char StoragePath2[1024];
  char StoragePath3[1024];
  int SaveDate;
  int StorageScheme;  // 0 stop when full, 1 overwrite
  int OnOff;
  int PreRecTime;
  int RecFileTime;
  int RecAudio;
  int RecStreamType;  // 0 sub, 1 main
  int StartType;      // 0 schedule, 1 motion alarm, 2 input alarm
  int DetRecTime;
  std::list<DEV_INFO> lstDevInfo;      // copies of the channels of g_lstDevInfo
  std::list<REC_TIME_INFO> lstTimeInfo;
};

struct RECOVER_INFO {
  char DevId[256];
  char DevName[256];
  int WndNo;       // pane number in its grid, from 0
  int MonitorNum;  // 0 the main screen, 1..3 the extended screens
  int DispMode;    // the grid's layout as its pane count
};

// A platform server's device item as this client keeps it, with its local
// state.
struct VSS_KEPT_ITEM {
  VSS_DEV_ITEM Item;
  int BlinkCount;
  int AlarmBlink;
  int BlinkOn;
  CRealDataPlayer* pPlayer;  // draws the item's live video; null when not shown
  // The channel number the item stands for, from its place in its server's
  // list (a recorder's own item is 0, the items after it 1, 2 and on); -1
  // when not known: KeptItemChannel reads it from the name.
  int Channel = -1;
};

// One logged-in platform server.
struct VSS_INFO {
  std::uintptr_t hLogin;  // the platform library's login handle
  char DevName[256];
  char IPAddr[256];       // as written in the server file
  int nPort;
  char LoginName[260];
  char Password[260];     // digest
  std::list<VSS_KEPT_ITEM>* pDevList;  // null until the device list arrives
};

extern std::list<DEV_INFO> g_lstDevInfo;
extern std::list<DEV_GROUP_INFO> g_lstDevGroupInfo;
extern std::list<USER_INFO> g_lstUserInfo;
extern std::list<USER_GROUP_INFO> g_lstUserGroupInfo;
extern std::list<ROLE_INFO> g_lstRoleInfo;
extern std::list<LOGIN_INFO> g_lstLoginInfo;
extern std::list<REC_SCHEME_INFO*> g_lstRecSchemeInfo;
extern std::list<RECOVER_INFO> g_lstRecoverInfo;
extern std::list<VSS_INFO> g_lstVssInfo;

extern LOGIN_SESSION g_LoginSession;

// The configuration lock: every append and erase of the shared lists, and
// every walk on a thread other than the UI thread, happens under it.
extern CCriticalSection g_csConfig;

// True when an element of g_lstDevInfo has exactly this DevSN. Takes no lock
// (UI thread only).
bool IsDevSNExist(const char* serial);
