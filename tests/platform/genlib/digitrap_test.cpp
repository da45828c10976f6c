// The three-line filler of unpainted pixels.

#include <genlib/digitrap.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Line = std::vector<unsigned char>;

// Feeds `lines` through a filler and gives back what it hands out: every
// line but the first comes out one call late, the last one on the flush.
std::vector<Line> Filled(const std::vector<Line>& lines) {
  const int length = static_cast<int>(lines[0].size());
  QorGen::digitrap<unsigned char> filler(static_cast<int>(lines.size()), length, lines[0].data());
  std::vector<Line> out;
  for (std::size_t i = 1; i <= lines.size(); ++i) {
    Line line = i < lines.size() ? lines[i] : Line(lines[0].size(), 7);
    filler.Feed(line.data());
    out.push_back(line);
  }
  return out;
}

TEST(DigitrapTest, FillsGapsFromTheirNeighbours) {
  constexpr unsigned char E = 255;
  struct Case {
    const char* name;
    std::vector<Line> in;
    std::vector<Line> out;
  };
  const std::vector<Case> cases = {
      {"a one-pixel gap fills from the left", {{10, E, 20}}, {{10, 10, 20}}},
      {"three unpainted keep the middle", {{10, E, E, E, 20}}, {{10, 10, E, 20, 20}}},
      {"an edge pixel takes its one neighbour", {{E, 30, E}}, {{30, 30, 30}}},
      {"all unpainted stays so", {{E, E, E}}, {{E, E, E}}},
      {"a hole in a column fills from above", {{40}, {E}, {60}}, {{40}, {40}, {60}}},
      {"across first, then along", {{40, 40}, {E, 50}, {60, 60}}, {{40, 40}, {50, 50}, {60, 60}}},
      {"three unpainted lines keep the middle one",
       {{1}, {E}, {E}, {E}, {2}},
       {{1}, {1}, {E}, {2}, {2}}},
      {"the last line is flushed as it is", {{E, 5}, {9, 9}}, {{5, 5}, {9, 9}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Filled(c.in), c.out);
  }
}

}  // namespace
