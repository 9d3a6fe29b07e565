#pragma once
// Splits a byte stream into frames of a fixed-size header and a body whose
// length the header gives. What the header holds and which headers are
// refused is the protocol's: the reader takes a Header type that provides
//
//   using Frame = ...;                    // what a frame becomes
//   static constexpr std::size_t kSize;   // header bytes
//   static constexpr std::size_t kMaxBody;// the largest body there is
//   // The body length of a header, or nullopt with why it is refused.
//   std::optional<std::uint32_t> Check(const char* header, std::string& error);
//   // Fills out from a checked header and its whole body.
//   void Take(const char* header, std::string_view body, Frame& out);
//
// After an error the reader stays failed: the connection must close.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace wire {

template <class Header>
class FrameReader {
 public:
  using Frame = typename Header::Frame;
  enum class Result { kFrame, kNeedMore, kError };

  FrameReader() = default;
  explicit FrameReader(Header header) : header_(std::move(header)) {}

  void Feed(const char* data, std::size_t len) {
    if (Failed()) return;
    // Drop what was consumed before growing, so the buffer stays about one
    // frame long.
    if (pos_ > 0 && pos_ == buf_.size()) {
      buf_.clear();
      pos_ = 0;
    } else if (pos_ > kKeepConsumed) {
      buf_.erase(0, pos_);
      pos_ = 0;
    }
    buf_.append(data, len);
  }

  Result Next(Frame& out) {
    if (Failed()) return Result::kError;
    const std::size_t avail = buf_.size() - pos_;
    if (avail < Header::kSize) return Result::kNeedMore;
    const char* h = buf_.data() + pos_;
    const std::optional<std::uint32_t> len = header_.Check(h, error_);
    if (!len) {
      if (error_.empty()) error_ = "bad header";
      return Result::kError;
    }
    if (avail - Header::kSize < *len) return Result::kNeedMore;
    header_.Take(h, std::string_view(h + Header::kSize, *len), out);
    pos_ += Header::kSize + *len;
    return Result::kFrame;
  }

  bool Failed() const { return !error_.empty(); }
  const std::string& Error() const { return error_; }
  Header& header() { return header_; }

 private:
  // Consumed bytes kept before the buffer is compacted: a sixteenth of the
  // largest frame, at least 64 KiB.
  static constexpr std::size_t kKeepConsumed = std::max<std::size_t>(64 * 1024, Header::kMaxBody / 16);

  Header header_{};
  std::string buf_;
  std::size_t pos_ = 0;
  std::string error_;
};

}  // namespace wire
