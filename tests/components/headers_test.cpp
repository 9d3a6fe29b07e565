// Every component header compiles on its own include chain; the block layouts
// are held by their static_asserts. This test checks the helpers that fill
// the blocks.
#include <gtest/gtest.h>

#include "components/blocks/DevAlarmInfo.h"
#include "components/blocks/MediaBlocks.h"
#include "components/recorder/CAviRecordCtrl.h"
#include "components/render/CStreamPlayerCtrl.h"
#include "components/streampull/CRtspPullCtrl.h"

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
  EXPECT_EQ(0, std::memcmp(&a, &b, sizeof a));
  EXPECT_TRUE(media::HasCodecTag(a));
  media::SetText(a.codecTag, "KeldarH26");
  EXPECT_FALSE(media::HasCodecTag(a));
  media::SetText(a.codecTag, "KeldarH264x");
  EXPECT_FALSE(media::HasCodecTag(a));
}

TEST(MediaBlocks, SetTextCutsAndTerminates) {
  char field[5];
  media::SetText(field, "ABCDEFG");
  EXPECT_STREQ("ABCD", field);
  media::SetText(field, nullptr);
  EXPECT_STREQ("", field);
}
