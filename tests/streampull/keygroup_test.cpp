// The pictures kept for a joining reader: from the last key frame on, within
// their bounds, as copies that later pictures do not change.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "components/streampull/KeyGroup.h"

using namespace streampull;

namespace {

Frame Picture(char tag, size_t size, bool key) {
  Frame f;
  f.data.assign(size, static_cast<std::uint8_t>(tag));
  f.key = key;
  f.timeMs = tag;
  return f;
}

// The kept pictures as their tags, e.g. "KPP" (upper case: a key frame).
std::string Kept(const KeyGroup& g) {
  std::string s;
  for (const FramePtr& f : g.Frames()) s += static_cast<char>(f->Bytes()[0]);
  return s;
}

}  // namespace

TEST(KeyGroup, KeepsTheGroupSinceTheLastKeyFrameWithinItsBounds) {
  // Tags: upper case for key frames; '!' restarts the session.
  struct Case {
    const char* name;
    const char* pushed;
    size_t size;  // bytes of each picture
    const char* kept;
  };
  const Case cases[] = {
      {"nothing before the first key frame", "abCde", 10, "Cde"},
      {"a key frame starts the group over", "AbcDe", 10, "De"},
      {"four pictures at most: outgrown, none until the next key", "Abcde", 10, ""},
      {"and the next key frame starts again", "AbcdeFg", 10, "Fg"},
      {"100 bytes at most", "Abc", 40, ""},
      {"a restarted session waits for a key frame", "Ab!cD", 10, "D"},
  };
  for (const Case& c : cases) {
    KeyGroup g(4, 100);
    for (const char* p = c.pushed; *p; ++p) {
      if (*p == '!') {
        g.Restart();
        continue;
      }
      const bool key = *p >= 'A' && *p <= 'Z';
      g.Push(Picture(*p, c.size, key));
    }
    std::string kept;
    for (const FramePtr& f : g.Frames()) {
      kept += static_cast<char>(f->Bytes()[0]);
      EXPECT_EQ(f->Size(), c.size) << c.name;
      EXPECT_EQ(f->key, f->Bytes()[0] >= 'A' && f->Bytes()[0] <= 'Z') << c.name;
      EXPECT_EQ(f->timeMs, double(f->Bytes()[0])) << c.name;
    }
    EXPECT_EQ(kept, c.kept) << c.name;
  }
}

TEST(KeyGroup, CopiesHandedOutOutliveTheGroup) {
  KeyGroup g(250, 1u << 20);
  g.Push(Picture('A', 3000, true));
  g.Push(Picture('b', 5000, false));
  const std::vector<FramePtr> joined = g.Frames();
  // The next group reuses the buffer; a reader's frames must not change.
  g.Push(Picture('C', 9000, true));
  g.Push(Picture('d', 9000, false));
  ASSERT_EQ(joined.size(), 2u);
  EXPECT_EQ(joined[0]->data, std::vector<std::uint8_t>(3000, 'A'));
  EXPECT_EQ(joined[1]->data, std::vector<std::uint8_t>(5000, 'b'));
  EXPECT_EQ(Kept(g), "Cd");
}
