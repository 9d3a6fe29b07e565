#include "components/streampull/Bitstream.h"

#include <algorithm>
#include <cstring>

namespace streampull {

namespace {

const std::uint8_t kStartCode[4] = {0, 0, 0, 1};

}  // namespace

// Looks for the 01 with memchr (a byte that is rare inside coded data) and
// checks the two bytes before it: every picture is scanned once.
size_t FindStartCode(const std::uint8_t* d, size_t size, size_t pos) {
  size_t i = pos + 2;
  while (i < size) {
    const void* one = std::memchr(d + i, 1, size - i);
    if (!one) break;
    i = size_t(static_cast<const std::uint8_t*>(one) - d);
    if (d[i - 1] == 0 && d[i - 2] == 0) return i - 2;
    ++i;
  }
  return size;
}

std::vector<std::uint8_t> ExtractCodecData(VideoCodec codec, const std::uint8_t* data, size_t size) {
  std::vector<std::uint8_t> out;
  std::vector<std::vector<std::uint8_t>> seen;
  bool done = false;
  if (codec == VideoCodec::H264) {
    // Sequence sets before picture sets, whatever their order in the
    // picture: a stray picture set in front (the rest of a key picture a
    // viewer joined in the middle of) would otherwise come first, and a
    // decoder starting there rejects it for want of its sequence set.
    std::vector<std::uint8_t> pps;
    ForEachUnit(data, size, [&](const std::uint8_t* u, size_t n) {
      const int t = n ? u[0] & 0x1f : 0;
      if (t != 7 && t != 8) return;
      std::vector<std::uint8_t> unit(u, u + n);
      if (std::find(seen.begin(), seen.end(), unit) != seen.end()) return;
      seen.push_back(unit);
      std::vector<std::uint8_t>& to = t == 7 ? out : pps;
      to.insert(to.end(), kStartCode, kStartCode + 4);
      to.insert(to.end(), u, u + n);
    });
    out.insert(out.end(), pps.begin(), pps.end());
    return out;
  }
  ForEachUnit(data, size, [&](const std::uint8_t* u, size_t n) {
    if (done || n == 0) return;
    bool take = false;
    if (codec == VideoCodec::H264) {
      const int t = u[0] & 0x1f;
      take = t == 7 || t == 8;
    } else if (codec == VideoCodec::Mpeg4) {
      if (u[0] == 0xB6) {
        done = true;
        return;
      }
      take = u[0] == 0xB0 || u[0] == 0xB5 || u[0] <= 0x2F;
    }
    if (!take) return;
    std::vector<std::uint8_t> unit(u, u + n);
    if (std::find(seen.begin(), seen.end(), unit) != seen.end()) return;
    seen.push_back(unit);
    out.insert(out.end(), kStartCode, kStartCode + 4);
    out.insert(out.end(), u, u + n);
  });
  return out;
}

void AccessUnitAssembler::Append(Unit& to, const std::uint8_t* u, size_t n, size_t rest) {
  // Room for the rest of the packet at once (a unit's start code grows by at
  // most a byte): a picture of several units is allocated once, not per unit.
  if (to.data.capacity() < to.data.size() + 4 + n) to.data.reserve(to.data.size() + 4 + rest + 64);
  to.data.insert(to.data.end(), kStartCode, kStartCode + 4);
  to.data.insert(to.data.end(), u, u + n);
}

bool AccessUnitAssembler::EmitWhole(const std::uint8_t* data, size_t size, double arrivalMs, const Sink& sink) {
  if (codec_ != VideoCodec::H264 || hasPicture_ || waitNext_ || !pending_.data.empty()) return false;
  // Units in a row, each behind a 4-byte start code (which Push would write),
  // with no byte left out: then the packet is what Push would build.
  // Offsets, not pointers: the next unit's expected start may lie past the end.
  size_t expected = 4;
  bool whole = true, seenFirst = false, trailing = false, key = false, params = false;
  ForEachUnit(data, size, [&](const std::uint8_t* u, size_t n) {
    if (!whole) return;
    const size_t at = size_t(u - data);
    if (at != expected || std::memcmp(u - 4, kStartCode, 4) != 0) {
      whole = false;
      return;
    }
    expected = at + n + 4;
    const int t = u[0] & 0x1f;
    if (t >= 1 && t <= 5) {
      const bool first = n > 1 && (u[1] & 0x80);
      // A second picture, or slices without their picture's start.
      if (first == seenFirst) whole = false;
      seenFirst = true;
      trailing = false;
      key = key || t == 5;
    } else {
      // A delimiter after the slices begins another picture; other units
      // there belong to this picture only when slices follow them.
      if (seenFirst && t == 9) whole = false;
      trailing = seenFirst;
      params = params || t == 7;
    }
  });
  if (!whole || !seenFirst || trailing || expected != size + 4) return false;
  Unit unit;
  unit.packet = data;
  unit.packetSize = size;
  unit.key = key;
  unit.hasParameterSets = params;
  unit.timeMs = arrivalMs;
  dropping_ = false;
  emitted_ = true;
  sink(std::move(unit));
  return true;
}

void AccessUnitAssembler::Push(const std::uint8_t* data, size_t size, std::int64_t pts,
                               double arrivalMs, const Sink& sink) {
  if (hasPicture_ && pts != INT64_MIN && pts_ != INT64_MIN && pts != pts_) Emit(sink);
  if (pts != INT64_MIN) pts_ = pts;
  if (EmitWhole(data, size, arrivalMs, sink)) return;
  ForEachUnit(data, size, [&](const std::uint8_t* u, size_t n) {
    if (n == 0) return;
    bool slice = false, first = false, key = false, delimiter = false, params = false;
    if (codec_ == VideoCodec::H264) {
      const int t = u[0] & 0x1f;
      if (t >= 1 && t <= 5) {
        slice = true;
        key = t == 5;
        // first_mb_in_slice is ue(v); it is 0 exactly when its first bit is 1.
        first = n > 1 && (u[1] & 0x80);
      } else {
        delimiter = t == 9;
        params = t == 7;
      }
    } else {
      const std::uint8_t code = u[0];
      if (code == 0xB6) {
        slice = first = true;
        key = n > 1 && (u[1] >> 6) == 0;
      } else {
        params = code >= 0x20 && code <= 0x2F;
      }
    }
    if (!slice) {
      if (delimiter && hasPicture_) Emit(sink);
      if (pending_.data.empty()) pending_.timeMs = arrivalMs;
      Append(pending_, u, n, size_t(data + size - u));
      pending_.hasParameterSets = pending_.hasParameterSets || params;
      return;
    }
    if (first) {
      dropping_ = false;
      if (hasPicture_) Emit(sink);
    } else if (!hasPicture_) {
      // The rest of a picture whose start was handed over already: this
      // stream splits pictures over packets, so wait for the next picture's
      // start from now on. The orphaned rest cannot be decoded alone.
      // A slice without its picture's start (joined mid-picture) is dropped.
      if (emitted_) waitNext_ = true;
      dropping_ = true;
    }
    if (dropping_) {
      pending_ = Unit{};
      return;
    }
    if (current_.data.empty()) {
      current_ = std::move(pending_);
      if (current_.data.empty()) current_.timeMs = arrivalMs;
    } else {
      current_.data.insert(current_.data.end(), pending_.data.begin(), pending_.data.end());
      current_.hasParameterSets = current_.hasParameterSets || pending_.hasParameterSets;
    }
    pending_ = Unit{};
    Append(current_, u, n, size_t(data + size - u));
    current_.key = current_.key || key;
    hasPicture_ = true;
  });
  if (!waitNext_ && hasPicture_) Emit(sink);
}

void AccessUnitAssembler::Emit(const Sink& sink) {
  if (hasPicture_) {
    emitted_ = true;
    sink(std::move(current_));
  }
  current_ = Unit{};
  hasPicture_ = false;
}

std::vector<std::uint8_t> AdtsFrame(const std::uint8_t* au, size_t size, const std::uint8_t* config,
                                    size_t configSize, int sampleRate, int channels) {
  static const int kRates[] = {96000, 88200, 64000, 48000, 44100, 32000, 24000,
                               22050, 16000, 12000, 11025, 8000,  7350};
  int objectType = 2;  // AAC LC
  int rateIndex = 4;
  int channelConfig = channels > 0 && channels < 8 ? channels : 2;
  if (config && configSize >= 2) {
    objectType = config[0] >> 3;
    rateIndex = ((config[0] & 7) << 1) | (config[1] >> 7);
    channelConfig = (config[1] >> 3) & 15;
  } else {
    for (int i = 0; i < 13; ++i) {
      if (kRates[i] == sampleRate) rateIndex = i;
    }
  }
  if (objectType < 1 || objectType > 4) objectType = 2;  // ADTS carries only the first four
  const size_t len = size + 7;
  std::vector<std::uint8_t> out(len);
  out[0] = 0xFF;
  out[1] = 0xF1;  // MPEG-4, layer 0, no CRC
  out[2] = static_cast<std::uint8_t>(((objectType - 1) << 6) | ((rateIndex & 15) << 2) | ((channelConfig >> 2) & 1));
  out[3] = static_cast<std::uint8_t>(((channelConfig & 3) << 6) | ((len >> 11) & 3));
  out[4] = static_cast<std::uint8_t>((len >> 3) & 0xFF);
  out[5] = static_cast<std::uint8_t>(((len & 7) << 5) | 0x1F);
  out[6] = 0xFC;
  std::copy(au, au + size, out.begin() + 7);
  return out;
}

}  // namespace streampull
