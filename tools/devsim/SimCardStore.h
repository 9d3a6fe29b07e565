#pragma once
// The coded pictures of the recordings on simulated camera cards, kept once
// made: a camera reads its card when a file is played, it does not code the
// recording again. Pictures are kept by run (a key picture and the pictures
// up to the next key picture, or up to the end of the file); a run depends
// only on the channel's view, the card's format and the recording time, so
// one store serves every simulated device of the process. The runs used
// longest ago go when the store outgrows its size.
#include <compare>
#include <cstddef>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "SimRecordMedia.h"

class SimCardStore {
 public:
  using Run = std::vector<std::string>;  // Annex B access units, a key picture first

  explicit SimCardStore(std::size_t maxBytes);
  // The process's store (64 MiB: some 50 minutes of card recording).
  static SimCardStore& Shared();

  // The run that starts at startMs (local time in ms), or null.
  std::shared_ptr<const Run> Find(int channel, const SimRecordFormat& format, long long startMs);
  void Keep(int channel, const SimRecordFormat& format, long long startMs, std::shared_ptr<const Run> run);

  std::size_t Bytes() const;
  // The runs Find found, since the start.
  std::size_t RunsFound() const;

 private:
  struct Key {
    int channel, width, height, fps, kbps;
    long long startMs;
    auto operator<=>(const Key&) const = default;
  };
  struct Entry {
    std::shared_ptr<const Run> run;
    std::size_t bytes = 0;
    std::list<Key>::iterator use;
  };
  static Key KeyOf(int channel, const SimRecordFormat& f, long long startMs);

  const std::size_t max_;
  mutable std::mutex mu_;
  std::map<Key, Entry> runs_;
  std::list<Key> uses_;  // the most recently used first
  std::size_t bytes_ = 0;
  std::size_t found_ = 0;
};

// The pictures of one replay. With a store (a camera's card), a run is read
// from the store, or coded whole and kept there when no replay made it
// before; the encoder is opened only then. Without one (a recorder's
// channel), each picture is coded as it is played. One replay thread only.
class SimReplayPictures {
 public:
  // Runs are at most keyMs long, pictures frameMs apart, and end at endMs
  // (the end of the file).
  SimReplayPictures(SimCardStore* store, int channel, SimRecordFormat format, long long frameMs, long long keyMs,
                    long long endMs);
  ~SimReplayPictures();

  // The picture recorded at timeMs. key: in, a run starts here (the first
  // picture, a seek, a key time); out, whether the picture is a key
  // picture. Empty when it cannot be coded.
  std::string At(long long timeMs, bool& key);

  // SPS and PPS, known after the first picture.
  const std::string& CodecData() const { return codecData_; }
  std::string VideoBlock() const { return SimVideoBlock(format_, codecData_); }
  // Whether this replay had to open an encoder.
  bool Coded() const { return coder_ != nullptr; }

 private:
  std::shared_ptr<const SimCardStore::Run> Make(long long startMs);
  bool Coder();

  SimCardStore* const store_;
  const int channel_;
  const SimRecordFormat format_;
  const long long frameMs_, keyMs_, endMs_;
  std::unique_ptr<SimPictureCoder> coder_;
  std::string codecData_;
  std::shared_ptr<const SimCardStore::Run> run_;  // the run being read
  std::size_t next_ = 0;                          // its next picture
};
