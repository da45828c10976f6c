// Picture numbers through every kind predicate, and the table bounds.
#include <kernel/picture/picture_numbers.h>

#include <gtest/gtest.h>

namespace {

struct NumberCase {
  int number;
  bool eps, raster, foreign, pdf, job, unknown, vector;
};

// The range edges, the unknown numbers and a negative number.
constexpr NumberCase kCases[] = {
    //  n      eps    tif    xfo    pdf    art    unk    vec
    {0, true, false, false, false, false, false, true},
    {9999, true, false, false, false, false, false, true},
    {10000, false, true, false, false, false, false, false},
    {29999, false, true, false, false, false, false, false},
    {30000, false, false, true, false, false, false, false},
    {39999, false, false, true, false, false, false, false},
    {40000, false, false, false, true, false, false, true},
    {49999, false, false, false, true, false, false, true},
    {50000, false, false, false, false, true, false, true},
    {65534, false, false, false, false, true, false, true},
    {65535, false, false, false, false, false, true, false},
    // -1 is the unknown picture but, being below 10000, counts as EPS for
    // the predicates that only look at the range.
    {-1, true, false, false, false, false, true, true},
    {-5, true, false, false, false, false, false, true},
};

TEST(PictureNumbers, EveryPredicateOverTheRangeEdges) {
  for (const NumberCase& c : kCases) {
    SCOPED_TRACE(c.number);
    EXPECT_EQ(piciseps(c.number), c.eps);
    EXPECT_EQ(picistif(c.number), c.raster);
    EXPECT_EQ(picisxfo(c.number), c.foreign);
    EXPECT_EQ(picispdf(c.number), c.pdf);
    EXPECT_EQ(picisart(c.number), c.job);
    EXPECT_EQ(pictureIsUnknown(c.number), c.unknown);
    EXPECT_EQ(picisvectorformat(c.number), c.vector);
    // No job: the EPS questions answer false.
    EXPECT_FALSE(picIsVordoEps(nullptr, c.number));
    EXPECT_FALSE(picIsDcs(nullptr, c.number));
  }
  EXPECT_EQ(picnumxfo(30007), 7);
}

TEST(PictureNumbers, KindsAndCapacitiesStayInsideTheirRanges) {
  for (int k = 0; k < kPictureKindCount; ++k) {
    const auto kind = static_cast<PictureKind>(k);
    const int first = PictureBaseOf(kind);
    const int last = first + PictureCapacityOf(kind) - 1;
    SCOPED_TRACE(k);
    EXPECT_EQ(PictureKindOf(first), kind);
    EXPECT_EQ(PictureKindOf(last), kind);
    EXPECT_FALSE(pictureIsUnknown(last));
    if (k + 1 < kPictureKindCount) {
      EXPECT_EQ(last + 1, PictureBaseOf(static_cast<PictureKind>(k + 1)));
    } else {
      EXPECT_EQ(last + 1, kUnknownPicture) << "job files stop below the unknown number";
    }
  }
}

}  // namespace
