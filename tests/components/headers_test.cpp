// Every component header compiles on its own include chain; the block layouts
// are held by their static_asserts. This test checks the helpers that fill
// the blocks.
#include <gtest/gtest.h>

#include "components/blocks/CloudAlarmNotify.h"
#include "components/blocks/DevAlarmInfo.h"
#include "components/blocks/MediaBlocks.h"
#include "components/recorder/CAviRecordCtrl.h"
#include "components/render/CStreamPlayerCtrl.h"
#include "components/devctrl/CAuxPTZ.h"
#include "components/lansearch/CSearchIPCDriver.h"
#include "components/playback/CPlayBackAtl.h"
#include "components/remotecfg/NvrConfig.h"
#include "components/remotecfg/RemoteConfig.h"
#include "components/streampull/CRtspPullCtrl.h"
#include "components/vx/VxApi.h"

// Checks the small helpers that client code uses to fill and read component blocks, and the
// driver's answers when it has no component. The blocks are compared as raw bytes, so clearing has
// to come before filling. The packing test makes a round trip through both fields of one int.
TEST(MediaBlocks, FilledBlocksCompareEqualAndTagIsExact) {
  media::MediaDescription a, b;
  std::memset(&a, 0xAB, sizeof a);  // garbage that Clear must remove
  media::Clear(a);
  media::Clear(b);
  for (auto* d : {&a, &b}) {
    media::SetText(d->codecTag, media::kCodecTag);
    d->videoPresent = 1;
    media::SetText(d->video.codec, "H264");
    d->video.width = 704;
  }
  // memcmp also sees padding and the bytes after each text's end, so one byte left over from the
  // 0xAB fill would show.
  EXPECT_EQ(0, std::memcmp(&a, &b, sizeof a));
  EXPECT_TRUE(media::HasCodecTag(a));
  // One character short here and one too many below: a match on a common prefix is not enough.
  media::SetText(a.codecTag, "KeldarH26");
  EXPECT_FALSE(media::HasCodecTag(a));
  media::SetText(a.codecTag, "KeldarH264x");
  EXPECT_FALSE(media::HasCodecTag(a));
}

// Five bytes hold four characters and the terminator, so "ABCDEFG" becomes "ABCD"; a null text
// gives an empty field.
TEST(MediaBlocks, SetTextCutsAndTerminates) {
  char field[5];
  media::SetText(field, "ABCDEFG");
  EXPECT_STREQ("ABCD", field);
  media::SetText(field, nullptr);
  EXPECT_STREQ("", field);
}

TEST(DeviceControl, PackedCodesSplitAsTheSinkReadsThem) {
  // AUXResponse: message code low 24 bits, signed result high 8.
  int packed = PackHigh8Low24(-1, kMsgRecordSearch);
  EXPECT_EQ(kMsgRecordSearch, PackedLow24(packed));
  EXPECT_EQ(-1, PackedHigh8(packed));
  packed = PackHigh8Low24(0, kMsgNvrDayMap);
  EXPECT_EQ(0, PackedHigh8(packed));
  EXPECT_EQ(kMsgNvrDayMap, PackedLow24(packed));
  EXPECT_EQ(127, PackedHigh8(PackHigh8Low24(127, 0xFFFFFF)));
  EXPECT_EQ(0xFFFFFF, PackedLow24(PackHigh8Low24(127, 0xFFFFFF)));
}

TEST(LanSearch, DriverWithoutComponentPassesNothingOn) {
  CSearchIPCDriver driver;
  EXPECT_FALSE(driver.HasControl());
  // Zero comes back even with no component, so it does not prove that a search is running;
  // HasControl tells the two apart.
  EXPECT_EQ(0, driver.StartSearch());
  EXPECT_EQ(0, driver.GetDevCount());
  SEARCH_IPC_INFO info{};
  auto* buf = reinterpret_cast<unsigned char*>(&info);
  EXPECT_EQ(-1, driver.GetDevInfo(0, buf, sizeof info));
  EXPECT_EQ(-1, driver.SetNetParam(0, buf, sizeof info));
  EXPECT_EQ(-1, driver.FactoryRestore(0, buf, sizeof info));
  EXPECT_EQ("", driver.GetFreeIp());
  EXPECT_EQ("", driver.GetLocalNetParam(kLocalNetMask));
}
