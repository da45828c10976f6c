// Paint samplers: flat, linear and circular vignettes, mapped images with a
// degenerate geometry, and grids without an inverse.

#include "tests/kernel/paint/paint_test_util.h"

#include <kernel/paint/paint_sampling.h>

#include <memory>

namespace {

using namespace PaintTest;

// Opens samplers on paints built in a test job, one separation slot at a time, and compares what
// they read with values worked out by hand. A sampler comes from paigetsvhini, is read through
// paigetsvhint and its companions, and goes back through paigetsvhexi. That closing call needs the
// job and the paint number too, so the deleter carries both. The samplers are locals of the test
// bodies and are therefore closed before the fixture is torn down.
struct SamplerCloser {
  jobstr* job;
  uint16_t paint;
  void operator()(paisvhtyp* s) const { paigetsvhexi(job, s, paint); }
};
using Sampler = std::unique_ptr<paisvhtyp, SamplerCloser>;

class PaintSamplingTest : public PaintJobTest {
 protected:
  // A unit grid at the job origin.
  Sampler Open(uint16_t paint, int slot) {
    // The last four arguments span the grid; their determinant 1·1 - 0·0 = 1 means an inverse
    // exists.
    return Sampler(paigetsvhini(mJob, paint, slot, 0, 0, 0, 1, 1, 0, 0), {mJob, paint});
  }
};

TEST_F(PaintSamplingTest, LinearVignetteFromStartToEnd) {
  // The axis runs along the first coordinate from 0 to 1000.
  const uint16_t paint =
      painewlincir(mJob, kPaintLinear, 0, Only({{mCyan, 0}}).data(), Only({{mCyan, 100}}).data(),
                   0, 0, 1000, 0, 0, 0, 0, kOpaque, Normal, kNoSoftMask, 0);
  Sampler s = Open(paint, mCyan);
  ASSERT_NE(s, nullptr);
  struct Case {
    int a;
    int expected;
  };
  // Half way is 50 %, which is 127.5 and rounds to 128. Positions outside the axis take the nearer
  // end's value, and the second coordinate 77 is off the axis without effect.
  for (const Case c : {Case{0, 0}, Case{1000, 255}, Case{500, 128}, Case{-50, 0}, Case{2000, 255}}) {
    EXPECT_EQ(paigetsvhint(mJob, s.get(), paint, mCyan, c.a, 77), c.expected) << c.a;
  }
}

TEST_F(PaintSamplingTest, CircularVignetteHasItsEndAtTheCentre) {
  // Diameter from (0, 0) to (1000, 0): centre (500, 0), radius 500.
  const uint16_t paint = painewlincir(mJob, kPaintCircular, 0, Only({{mCyan, 20}}).data(),
                                      Only({{mCyan, 80}}).data(), 0, 0, 1000, 0, 0, 0, 0, kOpaque,
                                      Normal, kNoSoftMask, 0);
  Sampler s = Open(paint, mCyan);
  ASSERT_NE(s, nullptr);
  // The distance from the centre decides: 0 gives the end value, 500 or more the start value, and
  // 250 the middle, 20 + (80 - 20) / 2 = 50.
  EXPECT_EQ(paigetsvhint(mJob, s.get(), paint, mCyan, 500, 0), SampleScale(80));
  EXPECT_EQ(paigetsvhint(mJob, s.get(), paint, mCyan, 0, 0), SampleScale(20));
  EXPECT_EQ(paigetsvhint(mJob, s.get(), paint, mCyan, 500, 900), SampleScale(20));
  EXPECT_EQ(paigetsvhint(mJob, s.get(), paint, mCyan, 750, 0), SampleScale(50));
}

TEST_F(PaintSamplingTest, CoincidentPointsSampleTheStartValue) {
  for (paiflag kind : {kPaintLinear, kPaintCircular}) {
    const uint16_t paint = painewlincir(mJob, kind, 0, Only({{mCyan, 30}}).data(),
                                        Only({{mCyan, 90}}).data(), 400, 400, 400, 400, 0, 0, 0,
                                        kOpaque, Normal, kNoSoftMask, 0);
    Sampler s = Open(paint, mCyan);
    ASSERT_NE(s, nullptr);
    // Without a length or radius nothing can be interpolated, so even the shared point (400, 400)
    // reads the start value.
    for (int a : {0, 400, 10000}) {
      EXPECT_EQ(paigetsvhint(mJob, s.get(), paint, mCyan, a, a), SampleScale(30)) << kind;
    }
  }
}

TEST_F(PaintSamplingTest, FlatPaintValues) {
  const uint16_t paint = Flat(Only({{mCyan, 50}}));
  Sampler cyan = Open(paint, mCyan);
  Sampler magenta = Open(paint, mMagenta);
  EXPECT_EQ(paigetsvhint(mJob, cyan.get(), paint, mCyan, 3, 4), 128);
  // A 100 % value samples as 255 too; paigetsvhtrans is what tells the two apart.
  EXPECT_EQ(paigetsvhint(mJob, magenta.get(), paint, mMagenta, 3, 4), 255);  // not painted
  EXPECT_EQ(paigetsvh(mJob, cyan.get(), paint, mCyan, 3, 4), (50 * 51 + 10) / 20);
  EXPECT_TRUE(paigetsvhtrans(mJob, paint, mMagenta));
  EXPECT_FALSE(paigetsvhtrans(mJob, paint, mCyan));
  EXPECT_EQ(paigetsvhopa(mJob, cyan.get(), paint, mCyan, 0, 0), 255);
}

TEST_F(PaintSamplingTest, DegenerateMappedImageSamplesItsOrigin) {
  const int geometry[6] = {500, 500, 500, 500, 500, 500};
  const uint16_t paint = painewmap(mJob, 0, 0, geometry, kOpaque, Normal, kNoSoftMask, 0);
  ASSERT_EQ(paifla(mJob, paint), kPaintMapped);
  // The grid itself has an inverse, 3·5 - 7·11 = -62, so the zeros below come from the geometry,
  // whose three points coincide.
  Sampler s(paigetsvhini(mJob, paint, mCyan, 0, 100, 200, 3, 5, 7, 11), {mJob, paint});
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->ua, 0.0);
  EXPECT_EQ(s->ub, 0.0);
  EXPECT_EQ(s->uc, 0.0);
  EXPECT_EQ(s->va, 0.0);
  EXPECT_EQ(s->vb, 0.0);
  EXPECT_EQ(s->vc, 0.0);

  // A unit geometry at (100, 200) samples cell centres in image units.
  const int unit[6] = {100, 200, 10100, 200, 100, 10200};
  const uint16_t mapped = painewmap(mJob, 0, 0, unit, kOpaque, Normal, kNoSoftMask, 0);
  Sampler m(paigetsvhini(mJob, mapped, mCyan, 0, 100, 200, 1, 1, 0, 0), {mJob, mapped});
  ASSERT_NE(m, nullptr);
  // Cell (3, 4) has its centre at (3.5, 4.5); swapped axes would exchange the two results.
  EXPECT_DOUBLE_EQ(m->ua * 3 + m->uc + m->ub * 4, 3.5);
  EXPECT_DOUBLE_EQ(m->va * 3 + m->vc + m->vb * 4, 4.5);
}

TEST_F(PaintSamplingTest, GradationGridWithoutInverseGivesNoSampler) {
  const uint16_t paint = GradationPaint(Box(0, 0, 1000, 1000), 0, -500, 10, 90);
  ASSERT_EQ(paifla(mJob, paint), kPaintGradation);
  EXPECT_EQ(paigetsvhini(mJob, paint, mCyan, 0, 0, 0, 2, 3, 6, 1), nullptr);  // 2·3 - 6·1 = 0
  // The same paint opens on an invertible grid, so the refusal above is due to the grid alone.
  Sampler s = Open(paint, mCyan);
  EXPECT_NE(s, nullptr);
}

}  // namespace
