// The crossing order of multistep bands on one line, on hand-made crossings.
#include "kernel/render/gradation_getters_p.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

namespace {

std::string Text(const std::vector<SC::BandCrossing>& crossings) {
  std::string text;
  for (const SC::BandCrossing& c : crossings) {
    if (!text.empty()) text += ' ';
    text += (c.column == INT_MAX ? std::string("end") : std::to_string(c.column)) + ":" +
            std::to_string(c.before) + ">" + std::to_string(c.after);
  }
  return text;
}

TEST(BandCrossingTest, OrderOfCrossingsOnALine) {
  struct Case {
    const char* name;
    std::vector<SC::BandCrossing> crossings;
    const char* ordered;
  };
  const Case cases[] = {
      {"one outline: enter band 1, leave it", {{30, 0, 1}, {10, 0, 1}}, "10:0>1 30:1>0 end:0>0"},
      {"nested outlines", {{10, 0, 1}, {40, 0, 1}, {20, 1, 2}, {30, 1, 2}},
       "10:0>1 20:1>2 30:2>1 40:1>0 end:0>0"},
      {"at one column a rising crossing comes before a falling one",
       {{10, 0, 1}, {20, 0, 1}, {20, 1, 2}, {30, 1, 2}},
       "10:0>1 20:1>2 20:1>0 30:2>1 end:1>1"},  // the end keeps the last band after
      {"two rising by ascending band", {{10, 1, 2}, {10, 0, 1}, {30, 0, 1}, {30, 1, 2}},
       "10:0>1 10:1>2 30:2>1 30:1>0 end:0>0"},
      {"an odd count paints band 0", {{10, 0, 1}, {20, 1, 2}, {30, 0, 1}}, "end:0>0"},
      {"no crossings", {}, "end:0>0"},
  };
  for (const Case& c : cases) {
    std::vector<SC::BandCrossing> crossings = c.crossings;
    SC::OrderBandCrossings(crossings);
    EXPECT_EQ(Text(crossings), c.ordered) << c.name;
  }
}

}  // namespace
