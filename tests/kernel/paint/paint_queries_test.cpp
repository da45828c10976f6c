// Paint queries: separation values, masking, invisibility, placed pictures,
// geometry parameters and grey conversions.

#include "tests/kernel/paint/paint_test_util.h"

#include <kernel/creator/shape_paths.h>
#include <kernel/paint/gradation_bands.h>
#include <kernel/paint/paint_queries.h>

#include <objectdb/list.h>
#include <objectdb/placement.h>

#include <cmath>
#include <memory>

namespace {

using namespace PaintTest;

// Builds paints in a test job and checks what the query functions answer about them: separation
// values, masking, transparency, whiteness, visibility, placed pictures and geometry. The fixture
// adds two makers of paints, and both return a 16-bit paint number that the queries take together
// with the job. Some tests change a stored record through paipoi, or derive a variant with the
// paintAdjust functions, before asking. The grey conversions need no job, and the last test asks
// whether a gradation fits a given object.
class PaintQueriesTest : public PaintJobTest {
 protected:
  uint16_t Vignette(const Values8& start, const Values8& end, paiflag kind = kPaintLinear) {
    return painewlincir(mJob, kind, 0, start.data(), end.data(), 0, 0, 10000, 0, 0, 10000, 0,
                        kOpaque, Normal, kNoSoftMask, 0);
  }
  // Builds a placed paint at unit scale. A non-zero registration is a separation slot plus one, so
  // slot 0 stays distinct from no registration.
  uint16_t Placed(int picture, uint16_t registration = 0) {
    const int geometry[6] = {0, 0, 10000, 0, 0, 10000};
    return painewepsf(mJob, 0, static_cast<uint16_t>(picture), geometry, registration, kOpaque,
                      Normal, kNoSoftMask, 0, 0);
  }
};

TEST_F(PaintQueriesTest, SeparationValuesByKind) {
  const uint16_t flat = Flat(Only({{mCyan, 40}, {mBlack, 0}}));
  EXPECT_EQ(paisep(mJob, flat, mCyan), 40);
  // 16-bit values are percent times 256, so 40 % is 10240 and the unpainted mark 255 becomes
  // 0xFF00.
  EXPECT_EQ(paisep16(mJob, flat, mCyan), 40 * 256);
  EXPECT_EQ(paisep(mJob, flat, mMagenta), 255);
  EXPECT_TRUE(paintSeparationIsUsed(mJob, flat, mCyan));
  EXPECT_FALSE(paintSeparationIsUsed(mJob, flat, mBlack));     // 0 %
  EXPECT_FALSE(paintSeparationIsUsed(mJob, flat, mMagenta));   // not painted
  EXPECT_FALSE(paintSeparationIsUsed(mJob, flat, -1));
  EXPECT_FALSE(paintSeparationIsUsed(nullptr, flat, mCyan));

  const uint16_t placed = Placed(3);
  // A placed picture has no single value per separation, so the painted, the spot and the last of
  // the 64 slots answer "not painted" alike.
  for (int slot : {mCyan, mSpot, 63}) {
    EXPECT_EQ(paisep(mJob, placed, slot), 255);
    EXPECT_EQ(paisep16(mJob, placed, slot), 0xFF00);
  }

  // A vignette answers its value at the position of its used field.
  const uint16_t vignette = Vignette(Only({{mCyan, 0}}), Only({{mCyan, 100}}));
  // The field runs to 10000: 2500 is a quarter of the way, and 0 + (100 - 0) * 2500 / 10000 gives
  // 25.
  paipoi(mJob, vignette)->use = 2500;
  EXPECT_EQ(paisep(mJob, vignette, mCyan), 25);
  EXPECT_EQ(degcolsep(mJob, paipoi(mJob, vignette), mCyan), 25);
  EXPECT_TRUE(paintSeparationIsUsed(mJob, vignette, mCyan));  // start 0, end 100 %

  // The recorder has to exist before the call whose trace it is to catch.
  TraceRecorder traces;
  const uint8_t* values = paisep(mJob, vignette);
  EXPECT_TRUE(traces.Has("paisep: not a flat paint"));
  // Compares pointers, not values: for a vignette the call falls back to the colour table's own
  // entry 0.
  EXPECT_EQ(values, colsep(mJob, 0));
}

TEST_F(PaintQueriesTest, MaskingTransparencyAndWhite) {
  struct Case {
    Values8 values;
    uint16_t screen;
    bool masking;
  };
  Values8 allZero = Filled(255);
  // Just the job's five separations become 0 %; the slots without a separation stay at 255 and
  // must not count as unpainted ones.
  for (int s : {mCyan, mMagenta, mYellow, mBlack, mSpot}) allZero[s] = 0;
  // A 0 % separation beside an unpainted one masks whatever the screen; with every separation at 0
  // % the screen decides.
  const Case cases[] = {
      {Only({{mCyan, 0}}), 0, true},          // 0 % cyan, the rest not painted
      {allZero, kPaintNoScreen, false},        // all 0 % without a screen
      {allZero, 0, true},                      // all 0 % with screen 0
      {Only({{mCyan, 0}, {mBlack, 50}}), 0, true},  // 0 % beside an unpainted one
      {Only({{mCyan, 30}}), 0, false},
  };
  for (const Case& c : cases) {
    const uint16_t paint = painewflat(mJob, 0, c.values.data(), kOpaque, Normal, kNoSoftMask,
                                      c.screen, false);
    EXPECT_EQ(paintIsMasking(mJob, paint), c.masking) << &c - cases;
  }

  // The knockout flag alone is no transparency. An opacity of 12800 (50 * 256, 50 %) is, and so is
  // a blend mode other than Normal.
  const uint16_t knockout = paintAdjustExtraflag(mJob, Flat(Only({{mCyan, 50}})), kPaintKnockout);
  EXPECT_FALSE(paintHasTransparency(mJob, knockout));
  EXPECT_TRUE(paintHasTransparency(mJob, Flat(Only({{mCyan, 50}}), 12800)));
  EXPECT_TRUE(paintHasTransparency(mJob, paintAdjustBlendMode(mJob, knockout, Multiply)));

  EXPECT_TRUE(paintIsWhite(mJob, 0));
  EXPECT_TRUE(paintIsWhite(mJob, 2));
  EXPECT_FALSE(paintIsWhite(mJob, 1));
  // Magenta ends at 50 % but is unpainted at the start, and the vignette still counts as white;
  // cyan rising from 0 to 10 % does not.
  EXPECT_TRUE(paintIsWhite(mJob, Vignette(Only({{mCyan, 0}}), Only({{mCyan, 0}, {mMagenta, 50}}))));
  EXPECT_FALSE(paintIsWhite(mJob, Vignette(Only({{mCyan, 0}}), Only({{mCyan, 10}}))));
}

TEST_F(PaintQueriesTest, InvisibleObjectsAndKnockoutGroups) {
  const uint16_t knockoutGroupPaint = paintAdjustExtraflag(mJob, 0, kPaintKnockout);
  ASSERT_EQ(paiextfla(mJob, knockoutGroupPaint), kPaintKnockout);
  struct Case {
    uint16_t paint;
    bool inKnockout;
    bool invisible;
  };
  // Paint 5 is invisible everywhere, paint 2 only outside a knockout group. Paint 0 is white yet
  // visible, so whiteness does not decide it.
  const Case cases[] = {
      {5, false, true}, {5, true, true}, {2, false, true}, {2, true, false},
      {0, false, false}, {Flat(Only({{mCyan, 20}})), false, false},
  };
  for (const Case& c : cases) {
    std::unique_ptr<QorDB::Sequence> group(QorDB::gronew());
    group->setPaint(c.inKnockout ? knockoutGroupPaint : Flat(Only({{mCyan, 50}})));
    QorDB::Path* path = Box(0, 0, 100, 100, c.paint);
    // The path must be in its group before the query, because the answer depends on the group's
    // paint. It is handed over here and not deleted separately.
    QorDB::objins(group.get(), path);
    EXPECT_EQ(TivaneLib::ObjectIsInvisible(mJob, path, -1, false), c.invisible)
        << c.paint << " " << c.inKnockout;
    EXPECT_EQ(TivaneLib::InsideKnockoutGroup(mJob, group.get()), c.inKnockout);
  }
}

// The kinds of placed pictures are asked of real files in the picture
// tests; here the answers that need no file.
TEST_F(PaintQueriesTest, PlacedPaintsWithoutPictures) {
  EXPECT_EQ(paiisscieps(mJob, Flat(Only({{mCyan, 5}}))), 0);
  EXPECT_EQ(paiisscieps(mJob, Placed(0xFFFF)), 0) << "the unknown picture";
  EXPECT_EQ(paintGetSeparationForPlacedPicture(mJob, 0xFFFF, true), 0);
  // The picture is registered to the spot separation, so asking for cyan gives -1.
  EXPECT_EQ(paieps(mJob, Placed(8, static_cast<uint16_t>(mSpot + 1)), mCyan), -1);
}

TEST_F(PaintQueriesTest, GeometryParameters) {
  paityp record;
  // Origin (100, 200), second axis (0, 10000), third axis (10000, 0): a
  // quarter turn with unit scales.
  const int32_t mat[6] = {100, 200, 100, 10200, 10100, 200};
  std::copy(mat, mat + 6, record.mat);
  PaintMatrixParameters p;
  paintGetMatrixParameters(record, p);
  EXPECT_EQ(p.originFirst, 100);
  EXPECT_EQ(p.originSecond, 200);
  EXPECT_DOUBLE_EQ(p.scale, 1.0);
  // The second point minus the origin is (0, 10000): length 10000 is scale 1, and the direction is
  // a quarter turn.
  EXPECT_NEAR(p.angle, M_PI / 2, 1e-12);
  // Negative because the third point lies on the mirrored side: 0 * 0 - 10000 * 10000 is below
  // zero.
  EXPECT_NEAR(p.secondScale, -1.0, 1e-12);
  EXPECT_GT(p.shear, -3.14159265);
  EXPECT_LE(p.shear, 3.14159265);

  // A degenerate geometry gives scale 0 and no division by it.
  paityp flat;
  // Reuses p, which still holds 1.0 and -1.0, so the zeros below must have been written by this
  // call.
  paintGetMatrixParameters(flat, p);
  EXPECT_EQ(p.scale, 0.0);
  EXPECT_EQ(p.secondScale, 0.0);
}

TEST(PaintGreyTest, Conversions) {
  // 255 in all four inks means unpainted and is passed on as 255, not weighed as a percentage.
  EXPECT_EQ(cmyktogray(255, 255, 255, 255), 255);
  EXPECT_EQ(cmyktogray(0, 0, 0, 100), 100);
  // Cyan weighs 0.3, as red does below: 100 gives 30.
  EXPECT_EQ(cmyktogray(100, 0, 0, 0), 30);
  EXPECT_EQ(rgbtogray(255, 255, 255), 255);
  EXPECT_EQ(rgbtogray(100, 0, 0), 30);
}

}  // namespace

namespace {

using ShadingTest = PaintJobTest;

TEST_F(ShadingTest, CircularGradationsOfSquareShapes) {
  std::unique_ptr<QorDB::Path> object(Box(0, 0, 1000, 1000));
  struct Case {
    int radiusV, radiusH, first, last;
    bool convertible;
  };
  // The radii may differ slightly: 500 and 502 pass, 500 and 510 do not. A positive first or last
  // position rules the conversion out, while starting inside the edge at -100 is accepted.
  const Case cases[] = {
      {500, 500, 0, -500, true},    {500, 502, 0, -500, true},  {500, 510, 0, -500, false},
      {500, 500, 100, -500, false}, {500, 500, -100, 50, false}, {500, 500, -100, -400, true},
  };
  for (const Case& c : cases) {
    const uint16_t paint =
        GradationPaint(patell(mJob, 500, 500, c.radiusV, c.radiusH), c.first, c.last, 10, 90);
    EXPECT_EQ(multistepIsConvertibleToShading(mJob, paint, object.get()), c.convertible)
        << &c - cases;
  }
  EXPECT_FALSE(multistepIsConvertibleToShading(mJob, Flat(Only({{mCyan, 5}})), object.get()));
  // A null job answers false, as a paint that is no gradation does.
  EXPECT_FALSE(multistepIsConvertibleToShading(nullptr, 0, object.get()));
}

}  // namespace
