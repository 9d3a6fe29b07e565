// The test RTSP server serves a crowd: a grid of 64 panes opens its streams
// all at once, and every viewer must get pictures.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/log.h>
}

#include "RtspTestServer.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Deadline {
  Clock::time_point at;
  static int Passed(void* self) { return Clock::now() > static_cast<Deadline*>(self)->at ? 1 : 0; }
};

// Opens the stream over TCP as the client does and decodes until the first
// picture. False when none came before the deadline (a server that stopped
// serving this viewer).
bool FirstPictureOnce(const std::string& url, Clock::time_point until, std::atomic<int>& served, int crowd,
                      bool& refused) {
  Deadline deadline{until};
  AVFormatContext* fmt = avformat_alloc_context();
  if (!fmt) return false;
  fmt->interrupt_callback = {&Deadline::Passed, &deadline};
  AVDictionary* opts = nullptr;
  av_dict_set(&opts, "rtsp_transport", "tcp", 0);
  const int opened = avformat_open_input(&fmt, url.c_str(), nullptr, &opts);
  av_dict_free(&opts);
  if (opened != 0) {  // avformat_open_input frees fmt on failure
    refused = opened != AVERROR_EXIT;
    return false;
  }
  bool got = false;
  AVCodecContext* dec = nullptr;
  AVPacket* pkt = av_packet_alloc();
  AVFrame* frame = av_frame_alloc();
  int video = -1;
  for (unsigned i = 0; i < fmt->nb_streams; ++i)
    if (fmt->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_VIDEO) video = int(i);
  if (video >= 0 && pkt && frame) {
    const AVCodecParameters* par = fmt->streams[video]->codecpar;
    const AVCodec* codec = avcodec_find_decoder(par->codec_id);
    dec = codec ? avcodec_alloc_context3(codec) : nullptr;
    if (dec && avcodec_parameters_to_context(dec, par) >= 0) {
      dec->thread_count = 1;
      if (avcodec_open2(dec, codec, nullptr) == 0) {
        while (!got && av_read_frame(fmt, pkt) >= 0) {
          if (pkt->stream_index == video && avcodec_send_packet(dec, pkt) >= 0)
            got = avcodec_receive_frame(dec, frame) == 0 && frame->width > 0;
          av_packet_unref(pkt);
        }
        if (got) {
          // Stays, as a pane does, until every viewer of the crowd has
          // pictures: the others join while this one's stream flows.
          ++served;
          while (served.load() < crowd && av_read_frame(fmt, pkt) >= 0) av_packet_unref(pkt);
        }
      }
    }
  }
  av_frame_free(&frame);
  av_packet_free(&pkt);
  avcodec_free_context(&dec);
  avformat_close_input(&fmt);
  return got;
}

// A viewer refused (the server answers with an error while a stream whose
// last viewer just left is still stopping) tries again, as the client does.
bool FirstPicture(const std::string& url, Clock::time_point until, std::atomic<int>& served, int crowd) {
  while (Clock::now() < until) {
    bool refused = false;
    if (FirstPictureOnce(url, until, served, crowd, refused)) return true;
    if (!refused) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  return false;
}

// A grid opens its panes one after the other, a few ms apart.
constexpr int kJoinGapMs = 5;

// Viewers that got a picture, of `count` opening `url` at the same moment.
int CrowdJoins(const std::string& url, int count) {
  // Generous: 64 decoders start on a loaded machine; a deadlocked server never answers.
  const Clock::time_point until = Clock::now() + std::chrono::seconds(120);
  std::atomic<int> ready{0}, served{0};
  std::vector<std::thread> viewers;
  for (int i = 0; i < count; ++i)
    viewers.emplace_back([&, i] {
      ++ready;
      while (ready.load() < count) std::this_thread::yield();
      std::this_thread::sleep_for(std::chrono::milliseconds(kJoinGapMs * i));
      FirstPicture(url, until, served, count);
    });
  for (auto& t : viewers) t.join();
  return served.load();
}

TEST(RtspTestServer, SixtyFourViewersJoiningAtOnceAllGetPictures) {
  av_log_set_level(AV_LOG_FATAL);
  avformat_network_init();
  struct Case {
    const char* what;
    bool forceKey;
    const char* mount;
    int rounds;
  } cases[] = {
      // The grid's sub stream (MPEG-4 from a shared encoder), twice: the
      // second crowd meets a stream set up again after the first one left.
      {"MPEG-4 sub stream, key frame on join", true, "mpeg4cif", 2},
      {"H.264 main stream, key frame on join", true, "h264-", 1},
      {"H.264, waiting for the group's key frame", false, "cif", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testsupport::RtspTestServer server;
    testsupport::RtspTestServer::Options o;
    o.gop = 25;
    o.forceKeyOnPlay = c.forceKey;
    ASSERT_TRUE(server.Start(o)) << server.Error();
    for (int round = 1; round <= c.rounds; ++round) EXPECT_EQ(CrowdJoins(server.Url(c.mount), 64), 64) << "round " << round;
    // The server still serves a viewer who comes later.
    EXPECT_EQ(CrowdJoins(server.Url(c.mount), 1), 1);
  }
  avformat_network_deinit();
}

// The benchmarks read the server's own picture counts to tell a starved
// server from a slow client: a watched stream counts its 25 pictures a
// second, a mount nobody opened has no rate, and a server not counting
// gives no counts.
TEST(RtspTestServer, CountsThePicturesOfAWatchedStream) {
  av_log_set_level(AV_LOG_FATAL);
  avformat_network_init();
  testsupport::RtspTestServer server;
  testsupport::RtspTestServer::Options o;
  o.countPictures = true;
  ASSERT_TRUE(server.Start(o)) << server.Error();
  // One viewer that stays (its crowd of two never fills) until its deadline.
  std::atomic<int> served{0};
  std::thread viewer([&] { FirstPicture(server.Url("cif"), Clock::now() + std::chrono::seconds(9), served, 2); });
  for (int i = 0; i < 300 && served.load() == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(served.load(), 1);  // (the viewer is joined below either way)
  std::this_thread::sleep_for(std::chrono::milliseconds(600));  // the counts written after it joined
  const auto before = server.Pictures();
  std::this_thread::sleep_for(std::chrono::seconds(4));
  const auto after = server.Pictures();
  viewer.join();
  EXPECT_GT(after.at - before.at, 3.0);
  // One count a picture (not a packet, not the sound's), with room for a
  // loaded machine's slower server.
  const double rate = testsupport::RtspTestServer::Rate(before, after, "cif");
  EXPECT_GT(rate, 12.0);
  EXPECT_LT(rate, 30.0);
  EXPECT_EQ(testsupport::RtspTestServer::Rate(before, after, "d1"), -1);

  testsupport::RtspTestServer quiet;
  ASSERT_TRUE(quiet.Start(testsupport::RtspTestServer::Options{})) << quiet.Error();
  EXPECT_EQ(quiet.Pictures().at, 0);
  avformat_network_deinit();
}

}  // namespace
