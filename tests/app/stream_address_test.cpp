// Every stream address of a channel, whoever asks (live view, recording, the
// TV wall, the relay): per device kind, stream and access mode. A recorder's
// channel always names its own channel.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "app/ChannelStreamAddress.h"

namespace {

template <std::size_t N>
void Set(char (&f)[N], const char* t) {
  std::memset(f, 0, N);
  std::strncpy(f, t, N - 1);
}

struct Kind {
  const char* name;
  int type;
  const char* res;  // the stored stream text
  int channel;      // CurNVRChannel
};

}  // namespace

TEST(ChannelStreamAddress, TableOfKindStreamAndAccessMode) {
  const Kind ipc{"camera", DEV_TYPE_IPC, "", 0};
  const Kind nvr{"recorder channel 3", DEV_TYPE_NVR, "", 3};
  const Kind nvrOwn{"recorder's own element", DEV_TYPE_NVR, "", 0};
  const Kind dvs{"video server channel 2", DEV_TYPE_DVS, "20", 0};
  const Kind dvsCif{"video server cif record", DEV_TYPE_DVS, "cif", 0};
  const Kind old{"camera with an old text", DEV_TYPE_IPC, "D1", 0};
  struct Case {
    const Kind& kind;
    int stream;  // 1 main, 0 sub
    int mode;
    const char* url;
    const char* name;
  } cases[] = {
      {ipc, 1, 0, "rtsp://10.0.0.9:554/mpeg4", ""},
      {ipc, 0, 0, "rtsp://10.0.0.9:554/mpeg4cif", ""},
      {ipc, 1, 1, "kdr://10.0.0.9:554/mpeg4", ""},
      {ipc, 0, 1, "kdr://10.0.0.9:554/mpeg4cif", ""},
      {ipc, 1, 2, "", "mpeg4"},
      {ipc, 0, 2, "", "mpeg4cif"},
      {ipc, 1, 3, "p2p://SN1@p2p.example/mpeg4#list", ""},  // P2P: both streams of a camera
      {ipc, 0, 3, "p2p://SN1@p2p.example/mpeg4cif#list", ""},
      {ipc, 1, 5, "", ""},
      {old, 1, 0, "rtsp://10.0.0.9:554/mpeg4", ""},
      // A recorder's channel names itself in every mode.
      {nvr, 1, 0, "rtsp://10.0.0.9:554/mpeg4-3", ""},
      {nvr, 0, 0, "rtsp://10.0.0.9:554/mpeg4cif-3", ""},
      {nvr, 1, 1, "kdr://10.0.0.9:554/mpeg4-3", ""},
      {nvr, 0, 1, "kdr://10.0.0.9:554/mpeg4cif-3", ""},
      {nvr, 1, 2, "", "mpeg4-3"},
      {nvr, 0, 2, "", "mpeg4cif-3"},
      {nvr, 1, 3, "p2p://SN1@p2p.example/mpeg4#list-3", ""},
      {nvr, 0, 3, "p2p://SN1@p2p.example/mpeg4cif#list-3", ""},
      {nvr, 0, 4, "", ""},
      {nvrOwn, 1, 0, "rtsp://10.0.0.9:554/mpeg4-1", ""},
      // A video server's text picks its channel, whatever stream is asked.
      {dvs, 1, 0, "rtsp://10.0.0.9:554/h264-20", ""},
      {dvs, 0, 0, "rtsp://10.0.0.9:554/h264-20", ""},
      {dvs, 1, 1, "kdr://10.0.0.9:554/h264-20", ""},
      {dvs, 1, 2, "", "h264-20"},
      {dvsCif, 0, 0, "rtsp://10.0.0.9:554/h264cif", ""},
      {dvsCif, 0, 2, "", "h264cif"},
      {dvs, 1, 3, "p2p://SN1@p2p.example/mpeg4cif#list", ""},  // a video server: its sub stream
  };
  for (const Case& c : cases) {
    DEV_INFO d{};
    Set(d.IPAddr, "10.0.0.9");
    d.VideoPort = 554;
    d.DevType = c.kind.type;
    Set(d.Resolution, c.kind.res);
    d.CurNVRChannel = c.kind.channel;
    Set(d.DevId, "SN1");
    Set(d.p2pSvr, "p2p.example");
    Set(d.p2pSvrList, "list");
    d.VisitMod = c.mode;
    const StreamAddress a = ChannelStreamAddress(d, c.stream);
    EXPECT_EQ(a.url, c.url) << c.kind.name << ", stream " << c.stream << ", mode " << c.mode;
    EXPECT_EQ(a.streamName, c.name) << c.kind.name << ", stream " << c.stream << ", mode " << c.mode;
    // The mode given beside the record wins (the TV wall asks for RTSP).
    EXPECT_EQ(ChannelStreamAddress(d, c.stream, 7).url, "");
  }
}

TEST(ChannelStreamAddress, LoggedUrlCarriesNoPassword) {
  EXPECT_EQ(UrlForLog("rtsp://admin:secret@10.0.0.1:554/mpeg4"), "rtsp://10.0.0.1:554/mpeg4");
  EXPECT_EQ(UrlForLog("rtsp://10.0.0.1:554/mpeg4"), "rtsp://10.0.0.1:554/mpeg4");
  EXPECT_EQ(UrlForLog("p2p://SN1@svr/mpeg4cif#l"), "p2p://SN1@svr/mpeg4cif#l");
}
