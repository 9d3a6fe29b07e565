// The shared helpers of components/blocks where they can go wrong: byte
// orders, hex, the random source's failure rule, the frame reader, Base64,
// civil and OLE days, fixed fields and formatting.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "components/blocks/Base64.h"
#include "components/blocks/CivilDate.h"
#include "components/blocks/FixedText.h"
#include "components/blocks/FrameReader.h"
#include "components/blocks/TextFormat.h"
#include "components/blocks/Wire.h"
#include "components/devctrl/DevProto.h"
#include "components/vx/VxProto.h"

namespace {

using namespace std::string_literals;

// Each case gives only the big-endian bytes; the little-endian ones are those reversed, so 0x5658
// expects 56 58 from PutBe and 58 56 from PutLe. Both readers must then bring back the same value.
template <class T>
void CheckOrders(T v, const std::string& be) {
  const std::string le(be.rbegin(), be.rend());
  // The string starts with a character of its own, so a Put that overwrote the string instead of
  // appending to it would fail.
  std::string s = "<";
  wire::PutBe(s, v);
  EXPECT_EQ(s, "<" + be);
  s = "<";
  wire::PutLe(s, v);
  EXPECT_EQ(s, "<" + le);
  EXPECT_EQ(wire::GetBe<T>(be.data()), v);
  EXPECT_EQ(wire::GetLe<T>(le.data()), v);
  // One guard byte lies on each side of the value. For a 32-bit value the string has 6 bytes:
  // StoreLe may write bytes 1 to 4, and the dots at 0 and 5 must survive.
  std::string at(sizeof(T) + 2, '.');
  wire::StoreLe(&at[1], v);
  EXPECT_EQ(at, "." + le + ".");
}

TEST(Wire, IntegersInBothByteOrders) {
  // A trace lasts until its scope ends, so a failure further down prints the earlier labels too;
  // the one set last names the failing type.
  SCOPED_TRACE("u8");
  CheckOrders<std::uint8_t>(0xA5, "\xA5");
  SCOPED_TRACE("u16");
  CheckOrders<std::uint16_t>(0x5658, "\x56\x58");
  CheckOrders<std::uint16_t>(0xFF01, "\xFF\x01");
  SCOPED_TRACE("u32");
  CheckOrders<std::uint32_t>(0x01020304, "\x01\x02\x03\x04");
  CheckOrders<std::uint32_t>(0xFFFFFFFF, "\xFF\xFF\xFF\xFF");
  // The s suffix keeps the zero bytes. A plain literal would end at its first NUL and give an
  // empty expectation.
  CheckOrders<std::uint32_t>(0, "\0\0\0\0"s);
  SCOPED_TRACE("u64");
  CheckOrders<std::uint64_t>(0x8000000000000001ull, "\x80\0\0\0\0\0\0\x01"s);
  SCOPED_TRACE("signed");
  CheckOrders<std::int16_t>(-2, "\xFF\xFE");
  CheckOrders<std::int32_t>(-1, "\xFF\xFF\xFF\xFF");
  // The lowest byte is 0x80, which is negative as a signed char. A reader that widened it without
  // masking would spread its sign over the upper bytes and lose the 0x7F.
  CheckOrders<std::int32_t>(0x7F000080, "\x7F\0\0\x80"s);
}

TEST(Wire, HexRoundTrip) {
  struct Case {
    std::string bytes, lower, upper;
  };
  const Case cases[] = {
      {"", "", ""},
      {"\0"s, "00", "00"},
      {"\x01\xAB\xFF", "01abff", "01ABFF"},
      {"\x7F\x80\x0F\xF0", "7f800ff0", "7F800FF0"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(wire::Hex(c.bytes), c.lower);
    EXPECT_EQ(wire::Hex(c.bytes, wire::HexCase::kUpper), c.upper);
    EXPECT_EQ(wire::FromHex(c.lower).value(), c.bytes);
    EXPECT_EQ(wire::FromHex(c.upper).value(), c.bytes);
  }
  // These are odd lengths, a wrong digit in either half of a pair, and forms such as " 0" and
  // "0x12" that strtol would accept in base 16.
  for (const char* bad : {"0", "abc", "0g", "g0", " 0", "0x12", "--"}) EXPECT_FALSE(wire::FromHex(bad)) << bad;
}

bool FailingSource(unsigned char*, std::size_t) { return false; }

// Every maker of a random value refuses when the source fails, rather than
// handing out a fixed (guessable) or empty one.
TEST(Wire, AFailedRandomSourceIsAnErrorForEveryCaller) {
  struct Case {
    const char* name;
    std::function<std::optional<std::string>()> make;
    // Every byte makes two digits, so RandomHex(8) has 16. Asking for no bytes is a success with
    // an empty string, which is not the same as nullopt.
    std::size_t digits;
  };
  const Case cases[] = {
      {"RandomHex(8)", [] { return wire::RandomHex(8); }, 16},
      {"RandomHex(0)", [] { return wire::RandomHex(0); }, 0},
      {"the node library's nonce", [] { return vxproto::RandomNonce(); }, vxproto::kNonceLen},
      {"the device protocol's nonce", [] { return devproto::RandomNonce(); }, 32},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::optional<std::string> a = c.make(), b = c.make();
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->size(), c.digits);
    EXPECT_EQ(a->find_first_not_of("0123456789abcdef"), std::string::npos);
    // Two empty strings are equal, so the check that two draws differ makes sense only where there
    // are digits.
    if (c.digits) {
      EXPECT_NE(*a, *b);
    }
    // The former source is put back before the next row, whose first two draws need a working one.
    // The check in between is an EXPECT, which carries on after a failure, so the source is
    // restored even then.
    const wire::RandomSource before = wire::SetRandomSource(&FailingSource);
    EXPECT_EQ(c.make(), std::nullopt);
    wire::SetRandomSource(before);
  }
}

// A small header of the kind the reader is built for: magic byte, kind,
// big-endian body length.
struct TestHeader {
  struct Frame {
    std::uint8_t kind = 0;
    std::string body;
  };
  static constexpr std::size_t kSize = 4;
  static constexpr std::size_t kMaxBody = 8;
  // Judges the four header bytes before any body is needed: the magic at 0, the kind at 1 and the
  // length at 2 and 3. The result is the body length, or nullopt with the reason in error.
  std::optional<std::uint32_t> Check(const char* h, std::string& error) const {
    if (h[0] != 'F') {
      error = "bad magic";
      return std::nullopt;
    }
    const auto len = wire::GetBe<std::uint16_t>(h + 2);
    // The bound itself is allowed: a body of 8 bytes passes and one of 9 is refused.
    if (len > kMaxBody) {
      error = "too long";
      return std::nullopt;
    }
    return len;
  }
  void Take(const char* h, std::string_view body, Frame& out) {
    out.kind = static_cast<std::uint8_t>(h[1]);
    out.body.assign(body);
    ++taken;
  }
  int taken = 0;
};

// The length goes in as two big-endian bytes, so kind 'a' with "12345678" becomes F, a, 00, 08 and
// the body, 12 bytes in all.
std::string TestFrame(char kind, const std::string& body) {
  std::string f = "F"s + kind;
  wire::PutBe(f, static_cast<std::uint16_t>(body.size()));
  return f + body;
}

TEST(FrameReader, ShortOversizedAndBadHeaders) {
  using Reader = wire::FrameReader<TestHeader>;
  struct Case {
    const char* name;
    std::vector<std::string> feeds;  // fed one after the other, Next() drained after each
    std::string frames;              // the kinds of the frames read, in order
    std::string error;               // the error the reader ends in; "" none
  };
  // The cuts in the table rest on these sizes: a has 12 bytes, b 4 and c 6. The first 7 bytes of
  // a, for example, are its header and 3 of its 8 body bytes.
  const std::string a = TestFrame('a', "12345678"), b = TestFrame('b', ""), c = TestFrame('c', "xy");
  const Case cases[] = {
      {"a short header waits", {"F"}, "", ""},
      {"a short body waits", {a.substr(0, 7)}, "", ""},
      {"one whole frame", {a}, "a", ""},
      {"an empty body", {b}, "b", ""},
      {"three frames in one piece", {a + b + c}, "abc", ""},
      {"a frame byte by byte", {a.substr(0, 1), a.substr(1, 3), a.substr(4, 5), a.substr(9)}, "a", ""},
      {"a frame cut across feeds", {a + c.substr(0, 3), c.substr(3)}, "ac", ""},
      {"a body over the bound", {"Fz\x00\x09"s}, "", "too long"},
      {"a length of 65535 is refused before its body", {"Fz\xFF\xFF"s}, "", "too long"},
      {"a bad header", {"Xa\0\0"s}, "", "bad magic"},
      {"a bad header after good frames", {a + b, "Xa\0\0"s}, "ab", "bad magic"},
      {"nothing is read after an error", {"Xa\0\0"s, a}, "", "bad magic"},
  };
  for (const Case& cs : cases) {
    SCOPED_TRACE(cs.name);
    Reader r;
    std::string kinds;
    // Declared outside the feed loop so that it still holds the result that ended the last drain,
    // which tells a reader that waits from one that failed.
    Reader::Result last = Reader::Result::kNeedMore;
    for (const std::string& piece : cs.feeds) {
      r.Feed(piece.data(), piece.size());
      Reader::Frame f;
      while ((last = r.Next(f)) == Reader::Result::kFrame) kinds += static_cast<char>(f.kind);
    }
    EXPECT_EQ(kinds, cs.frames);
    // The reader keeps a header object of its own, and its counter shows that Take ran once for
    // each frame handed out and not for refused or incomplete ones.
    EXPECT_EQ(r.header().taken, static_cast<int>(cs.frames.size()));
    EXPECT_EQ(r.Error(), cs.error);
    EXPECT_EQ(last, cs.error.empty() ? Reader::Result::kNeedMore : Reader::Result::kError);
    EXPECT_EQ(r.Failed(), !cs.error.empty());
  }
}

// The two protocols' headers on the shared reader: one table, each row run
// through both.
template <class Reader>
std::pair<int, std::string> ReadAll(const std::string& bytes) {
  Reader r;
  r.Feed(bytes.data(), bytes.size());
  typename Reader::Frame f;
  int frames = 0;
  while (r.Next(f) == Reader::Result::kFrame) ++frames;
  return {frames, r.Error()};
}

TEST(FrameReader, BothProtocolsHeadersAreChecked) {
  struct Case {
    const char* name;
    std::function<void(std::string&)> change;  // applied to a valid frame
    int frames;
    std::string error;  // how the error starts; "" none
  };
  // The edits go by fixed offsets and are applied to both encodings, so the table holds only while
  // both protocols have magic at byte 1, the version at byte 2 and part of the length at byte 12.
  const Case cases[] = {
      {"as sent", [](std::string&) {}, 1, ""},
      {"the header cut short", [](std::string& f) { f.resize(15); }, 0, ""},
      {"the body cut short", [](std::string& f) { f.pop_back(); }, 0, ""},
      {"another magic", [](std::string& f) { f[1] ^= 1; }, 0, "bad magic"},
      {"another version", [](std::string& f) { f[2] = 9; }, 0, "unsupported version 9"},
      {"a length over the bound", [](std::string& f) { f[12] = 0x7F; }, 0, "frame of "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string dev = devproto::Encode(devproto::kPing, 3, 1, "body");
    std::string vx = vxproto::Encode(vxproto::kPing, 1, "body");
    c.change(dev);
    c.change(vx);
    for (const auto& [frames, error] : {ReadAll<devproto::FrameReader>(dev), ReadAll<vxproto::FrameReader>(vx)}) {
      EXPECT_EQ(frames, c.frames);
      EXPECT_EQ(error.substr(0, c.error.size()), c.error);
      // An empty expected prefix matches any text, so the comparison above cannot notice an
      // unwanted error; this one does.
      EXPECT_EQ(error.empty(), c.error.empty()) << error;
    }
  }
}

TEST(Base64, EdgeLengthsAndBothModes) {
  // Every remainder of three, and bytes at both ends of the range.
  const std::pair<std::string, std::string> vectors[] = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"},
      {"\0\xFF\xFE\x80"s, "AP/+gA=="},
      {"\xFB\xFF", "+/8="},
      {"any carnal pleas", "YW55IGNhcm5hbCBwbGVhcw=="},
  };
  // Two bytes are 16 bits, which fill three characters with two zero bits added and leave one pad:
  // "fo" gives "Zm8=". The bytes FB FF reach '+' and '/', the last two characters of the alphabet.
  for (const auto& [bytes, text] : vectors) {
    EXPECT_EQ(base64::Encode(bytes), text);
    EXPECT_EQ(base64::Decode(text, base64::Mode::kStrict).value(), bytes) << text;
    EXPECT_EQ(base64::Decode(text, base64::Mode::kLenient).value(), bytes) << text;
  }
  struct Case {
    std::string text;
    std::optional<std::string> strict, lenient;
  };
  const std::optional<std::string> none;
  // Lenient mode forgives just missing padding and white space; the other faults are refused in
  // both modes. A lone "Z" carries six bits, too few for a byte, so there is nothing to forgive.
  const Case cases[] = {
      {"Zg", none, "f"},                  // padding left out
      {"Zm8", none, "fo"},
      {"Zm9v\r\nYmFy", none, "foobar"},   // a line break
      {" Zm 9v ", none, "foo"},
      {"Z", none, none},                  // a group cut after one character
      {"Zm9vY", none, none},
      {"Z===", none, none},               // three pad characters
      {"====", none, none},
      {"ab=c", none, none},               // data after the padding
      {"Zg==Zg==", none, none},
      {"Zm9v!", none, none},              // not of the alphabet
      {"Zm-_", none, none},               // the URL alphabet is another
      {"Zg=\0"s, none, none},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(base64::Decode(c.text, base64::Mode::kStrict), c.strict) << c.text;
    EXPECT_EQ(base64::Decode(c.text, base64::Mode::kLenient), c.lenient) << c.text;
  }
}

TEST(CivilDate, OleDaysOfKnownDates) {
  struct Case {
    int y, m, d;
    double ole;
  };
  // Day 0 is 1899-12-30. The rows around the end of February pin the leap rule: 1900-01-01 is 2
  // and 1900-03-01 is 61, 59 days later, so 1900 has no 29 February, while 2000 has one at 36585.
  const Case cases[] = {
      {1899, 12, 30, 0},       {1899, 12, 31, 1},      {1900, 1, 1, 2},         {1900, 3, 1, 61},
      {1970, 1, 1, 25569},     {1969, 12, 31, 25568},  {2000, 1, 1, 36526},     {2000, 2, 29, 36585},
      {2000, 3, 1, 36586},     {2100, 3, 1, 73110},    {2026, 12, 17, 46373},   {1600, 3, 1, -109511},
      {9999, 12, 31, 2958465}, {1, 1, 1, -693593},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.y) + "-" + std::to_string(c.m) + "-" + std::to_string(c.d));
    EXPECT_EQ(civil::OleDayFromDate(c.y, c.m, c.d), c.ole);
    // The two day counts differ by a constant, so one table checks both.
    EXPECT_EQ(civil::DaysFromDate(c.y, c.m, c.d), static_cast<long long>(c.ole) - civil::kOleUnixEpochDay);
    int y = 0, m = 0, d = 0;
    // The time of day does not move the date; before 1899-12-30 it counts
    // away from zero, as the day does.
    civil::DateFromOleDay(c.ole < 0 ? c.ole - 0.75 : c.ole + 0.75, y, m, d);
    // Packs the date into one number that reads well in a failure: 2000-02-29 becomes 20000229.
    EXPECT_EQ(y * 10000 + m * 100 + d, c.y * 10000 + c.m * 100 + c.d);
  }
}

TEST(FixedText, ReadsUpToTheNulOrTheWidth) {
  const char full[4] = {'a', 'b', 'c', 'd'};  // no room for a NUL
  const char cut[6] = {'a', 'b', '\0', 'x', 'y', '\0'};
  const char empty[3] = {};
  // Nothing ends this array but its width, so a reader that looked only for a NUL would run past
  // it.
  EXPECT_EQ(fixedtext::Text(full), "abcd");
  EXPECT_EQ(fixedtext::Text(full, 2), "ab");
  EXPECT_EQ(fixedtext::Text(cut), "ab");
  EXPECT_EQ(fixedtext::Text(empty), "");
  EXPECT_EQ(fixedtext::Text(nullptr, 8), "");
}

TEST(TextFormat, TakesWhateverLengthItNeeds) {
  EXPECT_EQ(textfmt::Format("%s-%03d", "ch", 7), "ch-007");
  EXPECT_EQ(textfmt::Format("%s", ""), "");
  // The result has 5002 characters, so a formatter with a small fixed buffer would cut it short.
  const std::string longText(5000, 'x');
  EXPECT_EQ(textfmt::Format("<%s>", longText.c_str()), "<" + longText + ">");
}

}  // namespace
