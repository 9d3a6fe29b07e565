// Picture assembly, parameter sets, ADTS framing and address mapping of the puller.
#include <gtest/gtest.h>

#include <vector>

#include "components/streampull/Bitstream.h"
#include "components/streampull/StreamAddress.h"

using namespace streampull;
using Bytes = std::vector<std::uint8_t>;

namespace {

Bytes Nal(std::uint8_t header, std::uint8_t firstPayload) { return {0, 0, 0, 1, header, firstPayload, 0x11, 0x22}; }
Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

}  // namespace

TEST(AccessUnitAssembler, PicturesByTheirSlicesNotByParameterSets) {
  const Bytes sps = Nal(0x67, 0x42), pps = Nal(0x68, 0xce), aud = Nal(0x09, 0x10);
  const Bytes idr0 = Nal(0x65, 0x88), idr1 = Nal(0x65, 0x40);  // first_mb 0 / not 0
  const Bytes p0 = Nal(0x41, 0x9a), p1 = Nal(0x41, 0x20);
  struct Packet {
    Bytes data;
    std::int64_t pts;
  };
  struct Picture {
    Bytes data;
    bool key;
    size_t afterPacket;  // handed over while this packet was pushed
  };
  struct Case {
    const char* name;
    std::vector<Packet> packets;
    std::vector<Picture> pictures;
    bool waits;
  };
  const Case cases[] = {
      {"one picture per packet: handed over at once",
       {{Cat({sps, pps, idr0, idr1}), 100}, {Cat({p0, p1}), 140}},
       {{Cat({sps, pps, idr0, idr1}), true, 0}, {Cat({p0, p1}), false, 1}},
       false},
      {"parameter sets repeated between slices stay in their picture",
       {{Cat({sps, pps, idr0, sps, pps, idr1}), 100}, {p0, 140}},
       {{Cat({sps, pps, idr0, sps, pps, idr1}), true, 0}, {p0, false, 1}},
       false},
      {"delimiters start pictures inside a packet",
       {{Cat({aud, p0, aud, p0}), INT64_MIN}},
       {{Cat({aud, p0}), false, 0}, {Cat({aud, p0}), false, 0}},
       false},
      {"a picture split over packets: its rest is dropped once, then pictures wait for the next start",
       {{Cat({sps, pps, idr0}), 100},
        {Cat({sps, pps, idr1}), 100},
        {p0, 140},
        {Cat({sps, pps, idr0}), 180},
        {Cat({sps, pps, idr1}), 180},
        {p0, 220}},
       {{Cat({sps, pps, idr0}), true, 0}, {p0, false, 3}, {Cat({sps, pps, idr0, sps, pps, idr1}), true, 5}},
       true},
      {"a slice without its picture's start is dropped",
       {{p1, 100}, {p0, 140}},
       {{p0, false, 1}},
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AccessUnitAssembler a;
    a.Reset(VideoCodec::H264);
    std::vector<Picture> out;
    size_t packet = 0;
    auto sink = [&](AccessUnitAssembler::Unit&& u) {
      out.push_back({Bytes(u.Bytes(), u.Bytes() + u.Size()), u.key, packet});
    };
    for (; packet < c.packets.size(); ++packet)
      a.Push(c.packets[packet].data.data(), c.packets[packet].data.size(), c.packets[packet].pts, double(packet), sink);
    ASSERT_EQ(out.size(), c.pictures.size());
    for (size_t i = 0; i < out.size(); ++i) {
      EXPECT_EQ(out[i].data, c.pictures[i].data) << "picture " << i;
      EXPECT_EQ(out[i].key, c.pictures[i].key) << "picture " << i;
      EXPECT_EQ(out[i].afterPacket, c.pictures[i].afterPacket) << "picture " << i;
    }
    EXPECT_EQ(a.WaitsForNextPicture(), c.waits);
  }
}

// The demuxer's usual packet, one picture with 4-byte start codes, is handed
// over as it stands (no copy); any other goes through the assembly, which
// gives the same bytes a picture always had.
TEST(AccessUnitAssembler, WholePicturePacketsHandedOverUncopied) {
  const Bytes sps = Nal(0x67, 0x42), pps = Nal(0x68, 0xce), aud = Nal(0x09, 0x10);
  const Bytes idr0 = Nal(0x65, 0x88), idr1 = Nal(0x65, 0x40), p0 = Nal(0x41, 0x9a), p1 = Nal(0x41, 0x20);
  const Bytes p0Short = {0, 0, 1, 0x41, 0x9a, 0x11, 0x22};
  struct Case {
    const char* name;
    Bytes packet;
    std::vector<Bytes> pictures;
    bool uncopied;
  };
  const Case cases[] = {
      {"parameter sets and a key picture of two slices", Cat({sps, pps, idr0, idr1}), {Cat({sps, pps, idr0, idr1})}, true},
      {"a delimiter and a picture", Cat({aud, p0}), {Cat({aud, p0})}, true},
      {"parameter sets between the slices", Cat({sps, pps, idr0, sps, pps, idr1}), {Cat({sps, pps, idr0, sps, pps, idr1})}, true},
      {"a 3-byte start code is made a 4-byte one", p0Short, {p0}, false},
      {"two pictures in one packet", Cat({aud, p0, aud, p0}), {Cat({aud, p0}), Cat({aud, p0})}, false},
      {"a unit after the last slice leads the next picture", Cat({p0, sps}), {p0}, false},
      {"a slice without its picture's start", p1, {}, false},
      {"a zero byte between units is left out", Cat({p0, Bytes{0}, p1}), {Cat({p0, p1})}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AccessUnitAssembler a;
    a.Reset(VideoCodec::H264);
    std::vector<Bytes> out;
    bool uncopied = false;
    a.Push(c.packet.data(), c.packet.size(), 100, 0, [&](AccessUnitAssembler::Unit&& u) {
      uncopied = u.packet == c.packet.data();
      out.emplace_back(u.Bytes(), u.Bytes() + u.Size());
    });
    EXPECT_EQ(out, c.pictures);
    EXPECT_EQ(uncopied, c.uncopied);
  }
}

TEST(AccessUnitAssembler, Mpeg4VopTypes) {
  const Bytes vol = {0, 0, 1, 0x20, 0x08}, iVop = {0, 0, 1, 0xB6, 0x10}, pVop = {0, 0, 1, 0xB6, 0x50};
  AccessUnitAssembler a;
  a.Reset(VideoCodec::Mpeg4);
  std::vector<AccessUnitAssembler::Unit> out;
  auto sink = [&](AccessUnitAssembler::Unit&& u) { out.push_back(std::move(u)); };
  for (const Bytes& b : {Cat({vol, iVop}), pVop, iVop}) a.Push(b.data(), b.size(), INT64_MIN, 0, sink);
  ASSERT_EQ(out.size(), 3u);
  EXPECT_TRUE(out[0].key);
  EXPECT_TRUE(out[0].hasParameterSets);
  EXPECT_FALSE(out[1].key);
  const Bytes codecData = ExtractCodecData(VideoCodec::Mpeg4, out[0].data.data(), out[0].data.size());
  EXPECT_EQ(codecData, (Bytes{0, 0, 0, 1, 0x20, 0x08}));
}

TEST(Bitstream, CodecDataKeepsEachParameterSetOnce) {
  const Bytes sps = Nal(0x67, 0x42), pps = Nal(0x68, 0xce), sei = Nal(0x06, 0x05), idr = Nal(0x65, 0x88);
  const Bytes in = Cat({sei, sps, pps, sps, idr});
  EXPECT_EQ(ExtractCodecData(VideoCodec::H264, in.data(), in.size()), Cat({sps, pps}));
  // A picture set left over in front of the sets (a viewer that joined while
  // a key picture was sent): the sequence set still comes first.
  const Bytes joined = Cat({pps, sps, pps, idr});
  EXPECT_EQ(ExtractCodecData(VideoCodec::H264, joined.data(), joined.size()), Cat({sps, pps}));
}

// Units are split exactly where a byte-by-byte search for 00 00 01 splits
// them, for buffers full of zeros and ones (start codes, false starts, 01
// bytes inside units, trailing zeros, start codes at either end).
TEST(Bitstream, UnitsSplitAtEveryStartCode) {
  auto naive = [](const Bytes& d) {
    std::vector<Bytes> units;
    auto find = [&](size_t pos) {
      for (size_t i = pos; i + 2 < d.size(); ++i)
        if (d[i] == 0 && d[i + 1] == 0 && d[i + 2] == 1) return i;
      return d.size();
    };
    size_t sc = find(0);
    if (sc == d.size()) {
      if (!d.empty()) units.emplace_back(d);
      return units;
    }
    size_t lead = sc;
    if (lead > 0 && d[lead - 1] == 0) --lead;
    if (lead > 0) units.emplace_back(d.begin(), d.begin() + long(lead));
    while (sc < d.size()) {
      const size_t begin = sc + 3, next = find(begin);
      size_t end = next;
      if (next < d.size())
        while (end > begin && d[end - 1] == 0) --end;
      if (end > begin) units.emplace_back(d.begin() + long(begin), d.begin() + long(end));
      sc = next;
    }
    return units;
  };
  std::uint32_t seed = 12345;
  for (int round = 0; round < 2000; ++round) {
    Bytes d(size_t(round % 40));
    for (auto& b : d) {
      seed = seed * 1103515245u + 12345u;
      const std::uint32_t r = (seed >> 16) % 8;
      b = r < 4 ? 0 : r < 6 ? 1 : std::uint8_t(0x40 + r);
    }
    std::vector<Bytes> got;
    ForEachUnit(d.data(), d.size(), [&](const std::uint8_t* u, size_t n) { got.emplace_back(u, u + n); });
    ASSERT_EQ(got, naive(d)) << "round " << round;
  }
}

TEST(Bitstream, AdtsHeaderFromConfig) {
  const Bytes au(100, 0xAB);
  const std::uint8_t config[] = {0x14, 0x10};  // AAC LC, 16 kHz, 2 channels
  const Bytes f = AdtsFrame(au.data(), au.size(), config, sizeof config, 0, 0);
  ASSERT_EQ(f.size(), 107u);
  EXPECT_EQ(f[0], 0xFF);
  EXPECT_EQ(f[1] & 0xF6, 0xF0);
  EXPECT_EQ(f[2] >> 6, 1);            // profile LC - 1
  EXPECT_EQ((f[2] >> 2) & 15, 8);     // 16 kHz
  EXPECT_EQ(((f[2] & 1) << 2) | (f[3] >> 6), 2);
  EXPECT_EQ(((f[3] & 3) << 11) | (f[4] << 3) | (f[5] >> 5), 107);
}

TEST(StreamAddress, Table) {
  struct Case {
    std::string address, user, password;
    bool supported;
    std::string url, logUrl;
  };
  const Case cases[] = {
      {"rtsp://10.0.0.5:554/mpeg4", "", "", true, "rtsp://10.0.0.5:554/mpeg4", "rtsp://10.0.0.5:554/mpeg4"},
      {"rtsp://10.0.0.5:554/h264cif", "admin", "p@ss:w/d", true, "rtsp://admin:p%40ss%3Aw%2Fd@10.0.0.5:554/h264cif",
       "rtsp://10.0.0.5:554/h264cif"},
      {"kdr://10.0.0.5:8554/mpeg4cif-3", "u", "", true, "rtsp://u:@10.0.0.5:8554/mpeg4cif-3",
       "rtsp://10.0.0.5:8554/mpeg4cif-3"},
      {"rtsp://me:secret@host:554/x", "other", "pw", true, "rtsp://me:secret@host:554/x", "rtsp://host:554/x"},
      {"p2p://ABC@svr/mpeg4cif#list", "u", "pw9", true, "", "p2p://ABC@svr:7100/mpeg4cif"},
      {"p2p://ABC@/mpeg4cif#", "u", "pw9", false, "", "p2p://"},
      {"http://10.0.0.5/x", "", "", false, "", "http://"},
      {"rtsp:///nohost", "", "", false, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.address);
    const StreamTarget t = TargetFromUrl(c.address, c.user, c.password);
    EXPECT_EQ(t.supported, c.supported);
    if (c.supported) {
      if (!t.p2p) {
        EXPECT_EQ(t.url, c.url);
      }
      EXPECT_EQ(t.logUrl, c.logUrl);
    } else {
      EXPECT_FALSE(t.reason.empty());
    }
    if (!c.password.empty()) {
      EXPECT_EQ(t.logUrl.find(c.password), std::string::npos);
    }
  }
}

TEST(StreamAddress, ByAddressTakesAnIpAddressOrASerialNumberToLookUp) {
  const StreamTarget ip = TargetFromAddr("127.0.0.1", 8554, "mpeg4cif", "u", "pw");
  EXPECT_TRUE(ip.supported);
  EXPECT_EQ(ip.url, "rtsp://u:pw@127.0.0.1:8554/mpeg4cif");
  EXPECT_EQ(ip.logUrl, "rtsp://127.0.0.1:8554/mpeg4cif");
  EXPECT_EQ(TargetFromAddr("::1", 554, "/mpeg4", "", "").url, "rtsp://[::1]:554/mpeg4");
  const StreamTarget serial = TargetFromAddr("KD0123456789", 554, "mpeg4", "u", "pw");
  ASSERT_TRUE(serial.bySerial);
  EXPECT_EQ(serial.bySerial->serial, "KD0123456789");
  EXPECT_EQ(serial.logUrl.find("pw"), std::string::npos);
  EXPECT_FALSE(TargetFromAddr("", 554, "mpeg4", "u", "pw").supported);
}

TEST(StreamAddress, RedactsCredentialsInText) {
  EXPECT_EQ(RedactCredentials("open 'rtsp://a:b@h:1/x' failed, rtsp://h/y ok"), "open 'rtsp://h:1/x' failed, rtsp://h/y ok");
}
