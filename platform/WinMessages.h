// Every window message id the client uses, with its decimal value. The values
// are fixed: they travel between classes, threads and the node library, so
// they never change.
#pragma once
#include "platform/WinTypes.h"

// Standard messages the client's windows handle or forward.
constexpr UINT WM_CREATE = 1;
constexpr UINT WM_DESTROY = 2;
constexpr UINT WM_SIZE = 5;
constexpr UINT WM_PAINT = 15;
constexpr UINT WM_CLOSE = 16;
constexpr UINT WM_ERASEBKGND = 20;
constexpr UINT WM_SHOWWINDOW = 24;
constexpr UINT WM_CTLCOLOR = 25;
constexpr UINT WM_ICONERASEBKGND = 39;
constexpr UINT WM_QUERYDRAGICON = 55;
constexpr UINT WM_WINDOWPOSCHANGED = 71;
constexpr UINT WM_NOTIFY = 78;
constexpr UINT WM_KEYDOWN = 256;
constexpr UINT WM_SYSCOMMAND = 274;
constexpr UINT WM_TIMER = 275;
constexpr UINT WM_INITMENUPOPUP = 279;
constexpr UINT WM_MOUSEMOVE = 512;
constexpr UINT WM_LBUTTONDOWN = 513;
constexpr UINT WM_LBUTTONUP = 514;
constexpr UINT WM_LBUTTONDBLCLK = 515;
constexpr UINT WM_RBUTTONDOWN = 516;
constexpr UINT WM_MBUTTONDBLCLK = 521;
constexpr UINT WM_MOUSEWHEEL = 522;
constexpr UINT WM_MOUSEHOVER = 673;
constexpr UINT WM_MOUSELEAVE = 675;

constexpr UINT WM_USER = 1024;

// The batch address-change dialog's own end message.
constexpr UINT WM_MODIFY_IP_DONE = 1025;  // WM_USER + 1

// The client's own messages.
constexpr UINT WM_RECORD_STATE_CHANGED = 3033;         // WM_USER + 2009
constexpr UINT WM_TALK_PARAM_CHANGED = 5024;           // WM_USER + 4000
constexpr UINT WM_PLAYBACK_SEEK = 6024;                // WM_USER + 5000
constexpr UINT WM_SEARCH_REC_FILE_RESPONSE = 6124;     // WM_USER + 5100
constexpr UINT WM_QUERY_NVR_REC_FILE_RESPONSE = 6129;  // WM_USER + 5105
constexpr UINT WM_MAINT_RESPONSE = 6224;               // WM_USER + 5200
constexpr UINT WM_DEV_STATUS_RESPONSE = 6324;          // WM_USER + 5300
constexpr UINT WM_STREAM_STATUS = 6326;                // WM_USER + 5302
constexpr UINT WM_NVR_CHANNEL_LIST = 6329;             // WM_USER + 5305
constexpr UINT WM_NVR_CHANNEL_STATUS = 6334;           // WM_USER + 5310
constexpr UINT WM_DEV_ALARM = 6424;                    // WM_USER + 5400
constexpr UINT WM_PTZ_RESPONSE = 6524;                 // WM_USER + 5500
constexpr UINT WM_ALARM_LINKAGE = 6624;                // WM_USER + 5600
constexpr UINT WM_DISK_FORMAT_RESULT = 6724;           // WM_USER + 5700
constexpr UINT WM_DISK_UNMOUNT_RESULT = 6824;          // WM_USER + 5800
constexpr UINT WM_TRANSFER_FAILED = 6924;              // WM_USER + 5900
constexpr UINT WM_TRANSFER_PROGRESS = 6926;            // WM_USER + 5902
constexpr UINT WM_VSS_LOGIN_RESULT = 6934;             // WM_USER + 5910
// 7024 has two meanings, told apart by the receiving window: a replay
// thread's end at the main window, a tour step at a video grid.
constexpr UINT WM_REPLAY_THREAD_END = 7024;            // WM_USER + 6000
constexpr UINT WM_PATROL_STEP = 7024;                  // WM_USER + 6000
constexpr UINT WM_DOWNLOAD_THREAD_END = 7025;          // WM_USER + 6001
constexpr UINT WM_REPLAY_BY_DATE_THREAD_END = 7026;    // WM_USER + 6002
constexpr UINT WM_START_THREAD_END = 7027;             // WM_USER + 6003
constexpr UINT WM_ALARM_SVR_STATUS = 8024;             // WM_USER + 7000
constexpr UINT WM_ALARM_SVR_NOTIFY = 8025;             // WM_USER + 7001

// The node library's messages (WM_USER + 8000 .. + 8064).
constexpr UINT WM_VX_SERVER_DISCONNECT = 9024;
constexpr UINT WM_VX_LOGIN_CHECK = 9026;  // sent; the handler's result is the answer
constexpr UINT WM_VX_DEVLIST_REQUEST = 9028;
constexpr UINT WM_VX_DEVLIST_RESPONSE = 9030;
constexpr UINT WM_VX_DEV_STATE = 9032;
constexpr UINT WM_VX_ALARM = 9034;
constexpr UINT WM_VX_DEVLIST_CHANGED = 9035;
constexpr UINT WM_VX_VIDEO_REQUEST = 9038;
constexpr UINT WM_VX_VIDEO_RESPONSE = 9040;
constexpr UINT WM_VX_VIDEO_CLOSE = 9042;
constexpr UINT WM_VX_REC_SEARCH_REQUEST = 9044;
constexpr UINT WM_VX_REC_SEARCH_RESPONSE = 9046;
constexpr UINT WM_VX_REPLAY_REQUEST = 9048;
constexpr UINT WM_VX_REPLAY_RESPONSE = 9049;
constexpr UINT WM_VX_REPLAY_CONTROL = 9050;
constexpr UINT WM_VX_REPLAY_SEEK = 9051;
constexpr UINT WM_VX_REPLAY_SPEED = 9052;
constexpr UINT WM_VX_REPLAY_STOPPED = 9053;
constexpr UINT WM_VX_DOWNLOAD_REQUEST = 9054;
constexpr UINT WM_VX_DOWNLOAD_RESPONSE = 9056;
constexpr UINT WM_VX_DOWNLOAD_STOP = 9058;
constexpr UINT WM_VX_DOWNLOAD_FINISHED = 9059;
constexpr UINT WM_VX_PTZ_DIRECTION = 9066;
constexpr UINT WM_VX_PRESET_LIST_REQUEST = 9068;
constexpr UINT WM_VX_PRESET_LIST_RESPONSE = 9069;
constexpr UINT WM_VX_PTZ_PRESET = 9070;
constexpr UINT WM_VX_PTZ_ADVANCE = 9072;
constexpr UINT WM_VX_DATE_SEARCH_REQUEST = 9074;
constexpr UINT WM_VX_DATE_SEARCH_RESPONSE = 9076;
constexpr UINT WM_VX_DATE_REPLAY_REQUEST = 9078;
constexpr UINT WM_VX_DATE_REPLAY_CONTROL = 9082;
constexpr UINT WM_VX_DATE_REPLAY_SEEK = 9084;
constexpr UINT WM_VX_DATE_REPLAY_SPEED = 9086;
constexpr UINT WM_VX_DATE_REPLAY_STOPPED = 9088;
