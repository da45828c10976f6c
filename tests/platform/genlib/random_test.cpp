#include <genlib/random.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <vector>

namespace QorGen {
namespace {

std::vector<int> Draw(int n, int count) {
  std::vector<int> values;
  for (int i = 0; i < count; ++i) values.push_back(ranint(n));
  return values;
}

// Each test runs in its own process, so this one sees the sequence as the
// library starts it.
TEST(RandomTest, UnseededSequenceStartsFromTheDefaultSeed) {
  EXPECT_EQ(noiseed, kDefaultNoiseSeed);
  const std::vector<int> unseeded = Draw(2001, 50);
  ranini(noiseed);
  EXPECT_EQ(Draw(2001, 50), unseeded);
}

TEST(RandomTest, SameSeedSameSequenceOtherSeedOtherSequence) {
  ranini(7);
  const std::vector<int> first = Draw(8191, 200);
  ranini(7);
  EXPECT_EQ(Draw(8191, 200), first);
  ranini(8);
  EXPECT_NE(Draw(8191, 200), first);
  ranini(-7);  // negative seeds are seeds like any other
  EXPECT_NE(Draw(8191, 200), first);
}

TEST(RandomTest, SequenceIsTheSameOnEveryBuild) {
  // Renderings with noise must be reproducible across versions and
  // platforms; these values pin the generator.
  ranini(1);
  EXPECT_EQ(Draw(1000, 8), (std::vector<int>{566, 745, 971, 444, 444, 762, 877, 523}));
  ranini(kDefaultNoiseSeed);
  EXPECT_EQ(Draw(2001, 8), (std::vector<int>{77, 665, 729, 881, 93, 740, 323, 144}));
}

TEST(RandomTest, ValuesStayInRange) {
  ranini(noiseed);
  for (int n : {2, 3, 10, 255, 2001, 8191, 1 << 20, INT_MAX}) {
    for (int value : Draw(n, 2000)) {
      ASSERT_GE(value, 0) << n;
      ASSERT_LT(value, n) << n;
    }
  }
  for (int n : {1, 0, -1, INT_MIN}) EXPECT_EQ(ranint(n), 0) << n;
}

TEST(RandomTest, EveryValueIsAboutEquallyLikely) {
  ranini(12345);
  constexpr int kBuckets = 10;
  constexpr int kDraws = 200000;
  std::vector<int> counts(kBuckets);
  for (int value : Draw(kBuckets, kDraws)) ++counts[value];
  for (int count : counts) {
    EXPECT_NEAR(count, kDraws / kBuckets, kDraws / kBuckets / 20);  // within 5 %
  }
  // The ends of a wide range are reached too.
  ranini(3);
  const std::vector<int> wide = Draw(2001, 20000);
  EXPECT_EQ(*std::min_element(wide.begin(), wide.end()), 0);
  EXPECT_EQ(*std::max_element(wide.begin(), wide.end()), 2000);
}

TEST(RandomTest, SettingTheNoiseSeedChangesTheNoise) {
  ranini(noiseed);
  const std::vector<int> standard = Draw(2001, 20);
  noiseed = 99;
  ranini(noiseed);
  EXPECT_NE(Draw(2001, 20), standard);
  noiseed = kDefaultNoiseSeed;
}

}  // namespace
}  // namespace QorGen
