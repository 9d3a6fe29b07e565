// The history a simulated device keeps: the same from the same serial and
// date, within its days and never after the device's clock.
#include <gtest/gtest.h>

#include "SimHistory.h"
#include "SimRecordMedia.h"

namespace {

// The one clock reading the SimHistory tests pass in, 09:30:00 on 15 December 2026, so what they
// expect never depends on when they run. The day map test counts on the 09:30: moving this time
// means changing its minute 570 as well.
const long long kNow = *devproto::ParseCompactTime("20261215093000");

// Two objects built alike must list the same paths, while another serial must differ on each day,
// which the first path alone is enough to show.
TEST(SimHistory, CardFilesFollowFromSerialAndDate) {
  SimHistory a("SN-1", 7), again("SN-1", 7), other("SN-2", 7);
  const long long today = devproto::DayStart(kNow);
  // Slots of kinds: 0 for SCHEDULE, 1 for ALARM, 2 for any other mode.
  int gaps = 0, kinds[3] = {0, 0, 0};
  for (int back = 0; back < 7; ++back) {
    const long long day = today - back * 86400LL;
    const auto files = a.CardFiles(day, kNow);
    ASSERT_FALSE(files.empty()) << back;
    const auto same = again.CardFiles(day, kNow);
    ASSERT_EQ(files.size(), same.size());
    for (std::size_t i = 0; i < files.size(); ++i) EXPECT_EQ(files[i].path, same[i].path);
    EXPECT_NE(other.CardFiles(day, kNow).front().path, files.front().path);
    // Carries the end of the last recording forward. Starting at midnight, it also keeps a day's
    // first recording from beginning the day before.
    long long end = day;
    for (const auto& f : files) {
      EXPECT_TRUE(devproto::IsRecordPath(f.path)) << f.path;
      EXPECT_LE(f.end, kNow);
      EXPECT_EQ(a.FindCardFile(f.path, kNow)->size, f.size);
      // Pictures are left out of the length, order and gap checks, and must not move end.
      if (f.media == "PICTURE") continue;
      EXPECT_GE(f.end - f.start, 600);
      EXPECT_LE(f.end - f.start, 1800);
      EXPECT_GE(f.start, end);  // in order, never overlapping
      gaps += f.start > end;
      end = f.end;
      kinds[f.mode == "SCHEDULE" ? 0 : f.mode == "ALARM" ? 1 : 2]++;
    }
  }
  // These are totals over all seven days, so a single day without a gap or without one of the
  // modes does not fail the test.
  EXPECT_GT(gaps, 0);
  EXPECT_GT(kinds[0], 0);
  EXPECT_GT(kinds[1], 0);
  EXPECT_GT(kinds[2], 0);
  // Outside the kept days and after the clock there is nothing.
  EXPECT_TRUE(a.CardFiles(today - 7 * 86400LL, kNow).empty());
  EXPECT_TRUE(a.CardFiles(today + 86400, kNow).empty());
}

TEST(SimHistory, DayMapsFollowTheClockAndTheRecordedSeconds) {
  SimHistory h("SN-1", 7);
  const long long today = devproto::DayStart(kNow);
  const std::string map = h.DayMap(2, today, kNow);
  // One character for each minute of the day, 24 * 60, with 'C' where nothing is recorded.
  ASSERT_EQ(map.size(), 1440u);
  EXPECT_EQ(map.find_first_not_of('C', 9 * 60 + 30), std::string::npos);  // nothing from 09:30 on
  EXPECT_EQ(h.DayMap(2, today - 86400, kNow), SimHistory("SN-1", 7).DayMap(2, today - 86400, kNow));
  EXPECT_NE(h.DayMap(1, today - 86400, kNow), h.DayMap(2, today - 86400, kNow));
  const long long day = today - 86400;
  const std::string y = h.DayMap(1, day, kNow);
  // A step of 7 shares no factor with 60, so the samples do not keep landing on the same minutes
  // of the hour.
  for (int m = 0; m < 1440; m += 7) {
    EXPECT_EQ(h.Recorded(1, day + m * 60 + 30, kNow), y[m] != 'C') << m;
    auto next = h.NextRecorded(1, day + m * 60, kNow);
    const std::size_t want = y.find_first_not_of('C', static_cast<std::size_t>(m));
    EXPECT_EQ(next.has_value(), want != std::string::npos);
    if (next && want != std::string::npos) {
      // With m = 7 and the first recorded minute at 10, the answer is day + 600; if minute m is
      // itself recorded, the time asked for comes back.
      EXPECT_EQ(*next, std::max<long long>(day + m * 60, day + static_cast<long long>(want) * 60));
    }
  }
}

TEST(SimHistory, PicturesAreCodedWithTheirParameterSets) {
  SimPictureCoder coder(1, SimRecordFormat{});
  ASSERT_TRUE(coder.Ok());
  const std::string key = coder.Encode(kNow * 1000, true);
  // The length of 5 is needed because the text starts with zero bytes. It is an H.264 start code
  // and the header of a sequence parameter set, which the key picture must carry and the next one
  // must not.
  EXPECT_NE(key.find(std::string("\0\0\0\1\x67", 5)), std::string::npos);
  EXPECT_FALSE(coder.CodecData().empty());
  const std::string next = coder.Encode(kNow * 1000 + 100, false);
  EXPECT_FALSE(next.empty());
  EXPECT_EQ(next.find(std::string("\0\0\0\1\x67", 5)), std::string::npos);
  EXPECT_EQ(coder.VideoBlock().size(), 536u);
  const std::string jpeg = SimSnapshotJpeg(1, kNow);
  ASSERT_GT(jpeg.size(), 4u);
  // A JPEG opens with FF D8. The casts matter where char is signed, as 0xFF would otherwise
  // compare as -1.
  EXPECT_EQ(static_cast<unsigned char>(jpeg[0]), 0xFF);
  EXPECT_EQ(static_cast<unsigned char>(jpeg[1]), 0xD8);
}

}  // namespace

extern "C" {
#include <libavcodec/avcodec.h>
}

#include "SimCardStore.h"
#include "support/SimStamp.h"

namespace {

using testsupport::ReadSimStamp;

TEST(SimHistory, EachPictureShowsItsRecordingTime) {
  SimPictureCoder coder(3, SimRecordFormat{});
  const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_H264);
  AVCodecContext* dec = avcodec_alloc_context3(codec);
  ASSERT_EQ(avcodec_open2(dec, codec, nullptr), 0);
  AVPacket* pkt = av_packet_alloc();
  AVFrame* frame = av_frame_alloc();
  std::vector<std::string> seen;
  const long long t = *devproto::ParseCompactTime("20261214123456");
  for (int i = 0; i < 30; ++i) {  // three seconds at 10 pictures a second
    std::string au = coder.Encode(t * 1000 + i * 100, i == 0);
    // The packet only borrows the bytes of au, so au has to live until the send has returned.
    pkt->data = reinterpret_cast<std::uint8_t*>(au.data());
    pkt->size = static_cast<int>(au.size());
    ASSERT_EQ(avcodec_send_packet(dec, pkt), 0);
    while (avcodec_receive_frame(dec, frame) == 0) seen.push_back(ReadSimStamp(frame));
  }
  // An empty packet makes the decoder hand out the pictures it still holds; without it fewer than
  // 30 stamps could be seen.
  avcodec_send_packet(dec, nullptr);
  while (avcodec_receive_frame(dec, frame) == 0) seen.push_back(ReadSimStamp(frame));
  ASSERT_EQ(seen.size(), 30u);
  EXPECT_EQ(seen[0], "2026-12-14 12:34:56");
  EXPECT_EQ(seen[9], "2026-12-14 12:34:56");
  // Picture i shows second 56 + i / 10, so the stamp changes between 9 and 10, and picture 29 is
  // still in second 58.
  EXPECT_EQ(seen[10], "2026-12-14 12:34:57");
  EXPECT_EQ(seen[29], "2026-12-14 12:34:58");
  av_frame_free(&frame);
  av_packet_free(&pkt);
  avcodec_free_context(&dec);
}

// A camera file played twice: the second replay reads what the first made,
// opens no encoder, and shows the same pictures at the same times; a file
// that runs on past a run kept for a shorter one gets the rest made.
TEST(SimCardStore, ASecondReplayReadsThePicturesTheFirstMade) {
  SimCardStore store(64u << 20);
  const SimRecordFormat format{352, 288, 10, 160};
  const long long t = *devproto::ParseCompactTime("20261214080000") * 1000;
  struct Played {
    std::vector<std::string> pictures;
    std::vector<bool> keys;
    std::vector<std::string> stamps;
    bool coded = false;
  };
  // Each play builds its own SimReplayPictures, so only the store carries anything from one play
  // to the next. The checks inside are EXPECT because a fatal ASSERT cannot be used in a function
  // that returns a value.
  auto play = [&](long long endMs, int count) {
    Played p;
    SimReplayPictures pictures(&store, 1, format, 100, 2000, endMs);
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_H264);
    AVCodecContext* dec = avcodec_alloc_context3(codec);
    EXPECT_EQ(avcodec_open2(dec, codec, nullptr), 0);
    AVPacket* pkt = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    for (int i = 0; i < count; ++i) {
      bool key = i % 20 == 0;
      // key goes in as a wish and comes back as what the picture is, so it is recorded only after
      // the call.
      std::string au = pictures.At(t + i * 100, key);
      p.pictures.push_back(au);
      p.keys.push_back(key);
      pkt->data = reinterpret_cast<std::uint8_t*>(au.data());
      pkt->size = static_cast<int>(au.size());
      EXPECT_EQ(avcodec_send_packet(dec, pkt), 0);
      while (avcodec_receive_frame(dec, frame) == 0) p.stamps.push_back(ReadSimStamp(frame));
    }
    avcodec_send_packet(dec, nullptr);
    while (avcodec_receive_frame(dec, frame) == 0) p.stamps.push_back(ReadSimStamp(frame));
    EXPECT_EQ(pictures.VideoBlock().size(), 536u);
    EXPECT_FALSE(pictures.CodecData().empty());
    p.coded = pictures.Coded();
    av_frame_free(&frame);
    av_packet_free(&pkt);
    avcodec_free_context(&dec);
    return p;
  };
  // A file of 3.5 s, played to its end.
  const Played first = play(t + 3500, 35);
  EXPECT_TRUE(first.coded);
  ASSERT_EQ(first.stamps.size(), 35u);
  EXPECT_EQ(first.stamps[0], "2026-12-14 08:00:00");
  EXPECT_EQ(first.stamps[34], "2026-12-14 08:00:03");
  EXPECT_TRUE(first.keys[0] && first.keys[20]);
  EXPECT_FALSE(first.keys[1] || first.keys[21]);
  const std::size_t found = store.RunsFound();
  const Played again = play(t + 3500, 35);
  EXPECT_FALSE(again.coded);
  EXPECT_EQ(again.pictures, first.pictures);
  EXPECT_EQ(again.stamps, first.stamps);
  // 35 pictures at 100 ms touch two runs of 2000 ms, the second holding 15, and both are now found
  // in the store.
  EXPECT_EQ(store.RunsFound(), found + 2);
  // A longer file from the same start: its second run goes on past the one
  // kept, from a key picture, with the right times.
  const Played longer = play(t + 6000, 60);
  EXPECT_TRUE(longer.coded);
  ASSERT_EQ(longer.stamps.size(), 60u);
  EXPECT_EQ(std::vector<std::string>(longer.pictures.begin(), longer.pictures.begin() + 35), first.pictures);
  // 35 is no multiple of 20, so this key picture was not asked for: the pictures made from here on
  // cannot build on those read from the store.
  EXPECT_TRUE(longer.keys[35]);
  for (int i : {35, 39, 40, 59})
    EXPECT_EQ(longer.stamps[static_cast<std::size_t>(i)], "2026-12-14 08:00:0" + std::to_string(i / 10)) << i;
  // A small store keeps the runs used last.
  SimCardStore small(1);
  SimReplayPictures p(&small, 1, format, 100, 2000, t + 4000);
  for (int i = 0; i < 40; ++i) {
    bool key = i % 20 == 0;
    ASSERT_FALSE(p.At(t + i * 100, key).empty());
  }
  // 40 pictures fill the runs at t and t + 2000. With a limit of 1 the earlier is given up, yet
  // the one used last stays.
  EXPECT_FALSE(small.Find(1, format, t));
  EXPECT_TRUE(small.Find(1, format, t + 2000));
}

}  // namespace
