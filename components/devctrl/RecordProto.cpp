/*
 * Translates record searches, day maps and replay media between device messages and C++ values,
 * and vets paths, file names and speeds. The parsers of search and day map texts pass through
 * Root, which bounds and parses the text, then read attributes with Attr and check them with
 * Number or the time parsers. A required field that is missing or out of range yields nullopt.
 * Times are seconds obtained by reading the device's wall clock digits as if they were UTC, so no
 * local time zone shifts them. Nothing is kept between calls.
 */
#include "components/devctrl/RecordProto.h"

#include <tinyxml.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "components/blocks/Wire.h"
#include "components/blocks/XmlBounds.h"
#include "components/devctrl/DevProto.h"

namespace devproto {

namespace {

// Digits only, exactly n of them.
bool Digits(std::string_view s, std::size_t at, std::size_t n, int& out) {
  // out is written only on success. Signs and blanks fail the digit test, so a parsed field is
  // never negative.
  if (at + n > s.size()) return false;
  int v = 0;
  for (std::size_t i = at; i < at + n; ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
    v = v * 10 + (s[i] - '0');
  }
  out = v;
  return true;
}

// Has no lower bound test for h, mi and s because Digits cannot deliver a negative. Second 60 is
// refused.
std::optional<long long> FromFields(int y, int mo, int d, int h, int mi, int s) {
  if (y < 1970 || y > 2200 || mo < 1 || mo > 12 || d < 1 || d > 31 || h > 23 || mi > 59 || s > 59) return std::nullopt;
  std::tm t{};
  t.tm_year = y - 1900;
  t.tm_mon = mo - 1;
  t.tm_mday = d;
  t.tm_hour = h;
  t.tm_min = mi;
  t.tm_sec = s;
  // timegm normalises an impossible date instead of failing: 31 February 2023 becomes 3 March, and
  // the day 3 read back differs from 31. Comparing the day suffices, as the other fields were
  // range checked above.
  const long long v = static_cast<long long>(timegm(&t));
  std::tm back{};
  const std::time_t tv = static_cast<std::time_t>(v);
  gmtime_r(&tv, &back);
  if (back.tm_mday != d) return std::nullopt;  // 31 February and the like
  return v;
}

// The inverse of FromFields; it must stay on gmtime_r, because a local conversion would shift
// every text written.
std::tm Fields(long long t) {
  std::tm out{};
  const std::time_t tv = static_cast<std::time_t>(t);
  gmtime_r(&tv, &out);
  return out;
}

// The whole text must be one number: empty text, trailing characters, a leading plus and overflow
// all give nullopt. A minus passes, so callers test their own lower bound.
std::optional<long long> Number(const std::string& s) {
  long long v = 0;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || p != s.data() + s.size()) return std::nullopt;
  return v;
}

// A missing attribute and an empty one look the same to callers.
std::string Attr(const TiXmlElement* e, const char* name) {
  const char* v = e->Attribute(name);
  return v ? std::string(v) : std::string();
}

// The element returned belongs to doc, so doc must outlive it. Null means over the limits, not
// well formed, or without a root.
const TiXmlElement* Root(TiXmlDocument& doc, std::string_view xml) {
  // The parser reads a C string, so the text is cut at the first NUL and the limits check sees
  // exactly what gets parsed.
  const std::string text(xml.substr(0, xml.find('\0')));
  if (!xmlbounds::Within(text, xmlbounds::kDeviceLimits)) return nullptr;
  // Legacy encoding keeps TinyXML from treating the 8-bit text as UTF-8.
  doc.Parse(text.c_str(), nullptr, TIXML_ENCODING_LEGACY);
  if (doc.Error()) return nullptr;
  return doc.RootElement();
}

}  // namespace

std::optional<long long> ParseSearchTime(std::string_view s) {
  int y, mo, d, h, mi, se;
  // Accepts the form "20240305 07:08:09". The length is tested first, which keeps the fixed
  // indexes inside the text.
  if (s.size() != 17 || s[8] != ' ' || s[11] != ':' || s[14] != ':' || !Digits(s, 0, 4, y) || !Digits(s, 4, 2, mo) ||
      !Digits(s, 6, 2, d) || !Digits(s, 9, 2, h) || !Digits(s, 12, 2, mi) || !Digits(s, 15, 2, se))
    return std::nullopt;
  return FromFields(y, mo, d, h, mi, se);
}

std::optional<long long> ParseCompactTime(std::string_view s) {
  int y, mo, d, h, mi, se;
  if (s.size() != 14 || !Digits(s, 0, 4, y) || !Digits(s, 4, 2, mo) || !Digits(s, 6, 2, d) || !Digits(s, 8, 2, h) ||
      !Digits(s, 10, 2, mi) || !Digits(s, 12, 2, se))
    return std::nullopt;
  return FromFields(y, mo, d, h, mi, se);
}

// Gives midnight at the start of the day.
std::optional<long long> ParseDay(std::string_view s) {
  int y, mo, d;
  if (s.size() != 8 || !Digits(s, 0, 4, y) || !Digits(s, 4, 2, mo) || !Digits(s, 6, 2, d)) return std::nullopt;
  return FromFields(y, mo, d, 0, 0, 0);
}

std::string SearchTimeText(long long t) {
  const std::tm f = Fields(t);
  char b[40];
  std::snprintf(b, sizeof b, "%04d%02d%02d %02d:%02d:%02d", f.tm_year + 1900, f.tm_mon + 1, f.tm_mday, f.tm_hour,
                f.tm_min, f.tm_sec);
  return b;
}

std::string CompactTimeText(long long t) {
  const std::tm f = Fields(t);
  char b[40];
  std::snprintf(b, sizeof b, "%04d%02d%02d%02d%02d%02d", f.tm_year + 1900, f.tm_mon + 1, f.tm_mday, f.tm_hour,
                f.tm_min, f.tm_sec);
  return b;
}

// The first eight characters of the compact form are the date, so any second of a day gives the
// same text.
std::string DayText(long long t) { return CompactTimeText(t).substr(0, 8); }

// The root's name is not checked here, unlike in the answers. Optional attributes that are absent
// leave the defaults of RecordQuery, except MediaType, which becomes VIDEO.
std::optional<RecordQuery> ParseRecordQuery(std::string_view xml) {
  TiXmlDocument doc;
  const TiXmlElement* r = Root(doc, xml);
  if (!r) return std::nullopt;
  RecordQuery q;
  q.mode = Attr(r, "RecordMode");
  if (!q.mode.empty() && q.mode != "SCHEDULE" && q.mode != "ALARM" && q.mode != "MOTION") return std::nullopt;
  auto s = ParseSearchTime(Attr(r, "StartTime"));
  auto e = ParseSearchTime(Attr(r, "EndTime"));
  // Equal start and end are accepted.
  if (!s || !e || *e < *s) return std::nullopt;
  q.start = *s;
  q.end = *e;
  q.media = Attr(r, "MediaType");
  if (q.media.empty()) q.media = "VIDEO";
  if (q.media != "VIDEO" && q.media != "AUDIOVIDEO" && q.media != "PICTURE") return std::nullopt;
  const std::string stream = Attr(r, "StreamIndex");
  if (stream == "1" || stream == "2")
    q.stream = stream[0] - '0';
  else if (!stream.empty())
    return std::nullopt;
  for (auto [name, out] : {std::pair{"MinSize", &q.minSize}, std::pair{"MaxSize", &q.maxSize}}) {
    const std::string v = Attr(r, name);
    if (v.empty()) continue;
    auto n = Number(v);
    // -1 is the lowest size let through.
    if (!n || *n < -1) return std::nullopt;
    *out = *n;
  }
  const std::string page = Attr(r, "Page");
  if (!page.empty()) {
    auto n = Number(page);
    if (!n || *n < 0 || *n > 100000) return std::nullopt;
    q.page = static_cast<int>(*n);
  }
  return q;
}

std::string MakeRecordAnswer(const RecordAnswer& a) {
  std::string x = "<RESPONSE_PARAM FileCount=\"" + std::to_string(a.fileCount) + "\" Page=\"" +
                  std::to_string(a.page) + "\" PageSize=\"" + std::to_string(kRecordPageSize) + "\" StartTime=\"" +
                  EscapeXml(a.startTime) + "\" EndTime=\"" + EscapeXml(a.endTime) + "\">";
  for (const RecordFileInfo& f : a.files) {
    x += "<RECORD_FILE FilePath=\"" + EscapeXml(f.path) + "\" FileLength=\"" + std::to_string(f.size) +
         "\" StartTime=\"" + SearchTimeText(f.start) + "\" EndTime=\"" + SearchTimeText(f.end) + "\" RecordMode=\"" +
         f.mode + "\" MediaType=\"" + f.media + "\" StreamIndex=\"" + std::to_string(f.stream) + "\" />";
  }
  x += "</RESPONSE_PARAM>";
  return x;
}

// FileCount is range checked but not compared with the number of RECORD_FILE elements present.
std::optional<RecordAnswer> ParseRecordAnswer(std::string_view xml) {
  TiXmlDocument doc;
  const TiXmlElement* r = Root(doc, xml);
  if (!r || r->ValueStr() != "RESPONSE_PARAM") return std::nullopt;
  RecordAnswer a;
  auto count = Number(Attr(r, "FileCount"));
  auto page = Number(Attr(r, "Page"));
  if (!count || *count < 0 || *count > 1000000 || !page || *page < 0 || *page > 100000) return std::nullopt;
  a.fileCount = static_cast<int>(*count);
  a.page = static_cast<int>(*page);
  a.startTime = Attr(r, "StartTime");
  a.endTime = Attr(r, "EndTime");
  for (const TiXmlElement* f = r->FirstChildElement("RECORD_FILE"); f; f = f->NextSiblingElement("RECORD_FILE")) {
    // One entry beyond the page size refuses the whole answer; the list is never cut short
    // silently.
    if (a.files.size() >= static_cast<std::size_t>(kRecordPageSize)) return std::nullopt;
    RecordFileInfo i;
    i.path = Attr(f, "FilePath");
    auto size = Number(Attr(f, "FileLength"));
    if (i.path.empty() || i.path.size() > 1023 || !size || *size < 0) return std::nullopt;
    i.size = *size;
    // An unreadable time does not cost the file its place in the list; it becomes 0, which is 1
    // January 1970.
    i.start = ParseSearchTime(Attr(f, "StartTime")).value_or(0);
    i.end = ParseSearchTime(Attr(f, "EndTime")).value_or(0);
    i.mode = Attr(f, "RecordMode");
    i.media = Attr(f, "MediaType");
    i.stream = static_cast<int>(Number(Attr(f, "StreamIndex")).value_or(1));
    a.files.push_back(std::move(i));
  }
  return a;
}

std::optional<DayMapQuery> ParseDayMapQuery(std::string_view xml) {
  TiXmlDocument doc;
  const TiXmlElement* r = Root(doc, xml);
  if (!r) return std::nullopt;
  auto ch = Number(Attr(r, "ChannelId"));
  auto day = ParseDay(Attr(r, "Time"));
  if (!ch || *ch < 0 || *ch > 256 || !day) return std::nullopt;
  return DayMapQuery{static_cast<int>(*ch), *day};
}

std::string MakeDayMapAnswer(int channel, long long day, const std::string& map) {
  return "<RESPONSE_PARAM ChannelId=\"" + std::to_string(channel) + "\" Time=\"" + DayText(day) + "\" Stream=\"" +
         map + "\" />";
}

std::optional<DayMapAnswer> ParseDayMapAnswer(std::string_view xml) {
  TiXmlDocument doc;
  const TiXmlElement* r = Root(doc, xml);
  if (!r || r->ValueStr() != "RESPONSE_PARAM") return std::nullopt;
  DayMapAnswer a;
  auto ch = Number(Attr(r, "ChannelId"));
  if (!ch || *ch < 0 || *ch > 256) return std::nullopt;
  a.channel = static_cast<int>(*ch);
  a.day = Attr(r, "Time");
  a.map = Attr(r, "Stream");
  // The map must hold exactly kDayMinutes letters, one per minute, so a reader can index it by
  // minute of the day.
  if (a.map.size() != static_cast<std::size_t>(kDayMinutes) || a.map.find_first_not_of("ABC") != std::string::npos)
    return std::nullopt;
  return a;
}

// The buffer starts zero filled, so header bytes that no field covers go out as 0. Offsets and
// widths must match ParseReplayData.
std::string MakeReplayData(const ReplayPiece& p) {
  std::string b(kReplayDataHeader, '\0');
  wire::StoreLe(&b[0], p.keyFrame);
  std::memcpy(&b[8], &p.timeMs, 8);
  wire::StoreLe(&b[16], p.total);
  wire::StoreLe(&b[20], p.offset);
  wire::StoreLe(&b[24], p.sequence);
  b[30] = static_cast<char>(p.kind);
  wire::StoreLe(&b[32], p.frameNumber);
  b.append(p.bytes);
  return b;
}

std::optional<ReplayPiece> ParseReplayData(std::string_view body) {
  if (body.size() < kReplayDataHeader) return std::nullopt;
  ReplayPiece p;
  p.keyFrame = wire::GetLe<std::uint32_t>(body.data());
  std::memcpy(&p.timeMs, body.data() + 8, 8);
  p.total = wire::GetLe<std::uint32_t>(body.data() + 16);
  p.offset = wire::GetLe<std::uint32_t>(body.data() + 20);
  p.sequence = wire::GetLe<std::uint16_t>(body.data() + 24);
  p.kind = static_cast<std::uint8_t>(body[30]);
  p.frameNumber = wire::GetLe<std::uint32_t>(body.data() + 32);
  p.bytes = body.substr(kReplayDataHeader);
  // offset is compared with total before the subtraction, since the unsigned difference would
  // otherwise wrap. With total 1000 and offset 900, at most 100 bytes pass. The negated time range
  // also refuses a NaN, which fails both comparisons.
  if (p.total == 0 || p.total > kMaxReplayFrame || p.kind > 3 || p.offset > p.total ||
      p.bytes.size() > p.total - p.offset || p.bytes.empty() || !(p.timeMs >= 0 && p.timeMs < 1e13))
    return std::nullopt;
  return p;
}

// Each piece repeats the frame's time, kind and sequence; only offset and bytes change. A frame of
// 2 * kPiece + 1 bytes gives three pieces at offsets 0, kPiece and 2 * kPiece, the last with one
// byte. An empty frame gives none.
std::vector<std::string> SplitReplayFrame(ReplayPiece frame, std::string_view bytes) {
  std::vector<std::string> out;
  // Leaves room for the header, so a full piece makes a body of exactly kMaxBody.
  constexpr std::size_t kPiece = kMaxBody - kReplayDataHeader;
  frame.total = static_cast<std::uint32_t>(bytes.size());
  for (std::size_t off = 0; off < bytes.size(); off += kPiece) {
    frame.offset = static_cast<std::uint32_t>(off);
    frame.bytes = bytes.substr(off, kPiece);
    out.push_back(MakeReplayData(frame));
  }
  return out;
}

// "4" gives 4.0 and "1/4" gives 0.25; "1/" alone fails because no number follows.
std::optional<double> ParseReplaySpeed(std::string_view text) {
  bool slow = false;
  if (text.substr(0, 2) == "1/") {
    slow = true;
    text.remove_prefix(2);
  }
  int n = 0;
  auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
  if (ec != std::errc() || p != text.data() + text.size()) return std::nullopt;
  if (n != 1 && n != 2 && n != 4 && n != 8 && n != 16) return std::nullopt;
  return slow ? 1.0 / n : static_cast<double>(n);
}

bool IsRecordPath(std::string_view path) {
  if (path.size() > 1023 || path.substr(0, 5) != "/mnt/") return false;
  if (path.find("/record/") == std::string_view::npos) return false;
  // With backslashes refused, the slash is the only separator the loop below has to split on.
  if (path.find('\0') != std::string_view::npos || path.find('\\') != std::string_view::npos) return false;
  std::size_t pos = 0;
  while (pos <= path.size()) {
    std::size_t next = path.find('/', pos);
    if (next == std::string_view::npos) next = path.size();
    std::string_view part = path.substr(pos, next - pos);
    // Only a whole component of two dots is refused; a name such as "a..b" passes.
    if (part == "..") return false;
    pos = next + 1;
  }
  return true;
}

// Turns a device path into a bare local name: "/mnt/sd/record/..a:b.mp4" gives "__a_b.mp4". The
// result may be empty, which callers must handle.
std::string PlainFileName(std::string_view devicePath) {
  const std::size_t cut = devicePath.find_last_of("/\\");
  std::string_view last = cut == std::string_view::npos ? devicePath : devicePath.substr(cut + 1);
  std::string out;
  for (char c : last.substr(0, 255)) {
    // Where char is signed, bytes from 0x80 up are negative and would count as control characters
    // without this cast.
    const auto u = static_cast<unsigned char>(c);
    out.push_back(u < 0x20 || u == 0x7F || c == ':' ? '_' : c);
  }
  std::size_t dots = 0;
  while (dots < out.size() && out[dots] == '.') ++dots;
  if (dots > 0) out.replace(0, dots, std::string(dots, '_'));
  // Covers a path ending in a separator as well as names such as "..", which the replacements
  // reduced to underscores.
  if (out.find_first_not_of('_') == std::string::npos) return {};
  return out;
}

}  // namespace devproto
