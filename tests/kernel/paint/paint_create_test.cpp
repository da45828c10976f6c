// Creating, adjusting, transforming, copying and splitting paints.

#include "tests/kernel/paint/paint_test_util.h"

#include "kernel/picture/picture_tables_p.h"

#include <kernel/edit/transform_options.h>
#include <kernel/job/clipboard_map.h>
#include <kernel/job/layers.h>
#include <kernel/job/processing_mode.h>
#include <kernel/job/undo.h>
#include <kernel/picture/picture_record.h>

#include <objectdb/flags.h>
#include <syslib/text.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace PaintTest;

class PaintCreateTest : public PaintJobTest {};

TEST_F(PaintCreateTest, RegistrationIsAUniformFlatPaint) {
  // Registration means the same value in every slot, whatever that value is; 40 in a single
  // separation does not qualify. A paint number of -1 or a null job answers false.
  const uint16_t registration = Flat(Filled(40));
  EXPECT_TRUE(TivaneLib::PaintIsRegistration(mJob, registration));
  const uint16_t single = Flat(Only({{mCyan, 40}}));
  EXPECT_FALSE(TivaneLib::PaintIsRegistration(mJob, single));
  EXPECT_FALSE(TivaneLib::PaintIsRegistration(mJob, -1));
  EXPECT_FALSE(TivaneLib::PaintIsRegistration(nullptr, registration));
  // Equal requests give the same number; all 100 % is fixed paint 1.
  EXPECT_EQ(Flat(Only({{mCyan, 40}})), single);
  EXPECT_EQ(painewflat(mJob, 0, Filled(100).data(), kOpaque, Normal, kNoSoftMask, 0, false), 1);
  // Unset values count as 0 %.
  Values8 unset = Filled(254);
  EXPECT_EQ(paipoi(mJob, Flat(unset))->col, 0);
}

TEST_F(PaintCreateTest, PaintsOfDisabledOrUnusedSeparationsAreNotPainted) {
  const int unusedSlot = 40;  // no separation there
  // Colour 2 is the one that paints no separation. A value given for a slot without a separation
  // is ignored, so nothing is left to paint.
  EXPECT_EQ(paipoi(mJob, Flat(Only({{unusedSlot, 50}})))->col, 2);
  const uint16_t spot = Flat(Only({{mSpot, 50}}));
  EXPECT_NE(paipoi(mJob, spot)->col, 2);
  int position = -1;
  // sepDisable() takes a position in the separation order, not a slot, so the position whose slot
  // is mSpot is searched first.
  for (int p = 0; p < 64; ++p) {
    if (sepsoruse(mJob, p, true) == mSpot) position = p;
  }
  ASSERT_GE(position, 0);
  sepDisable(mJob, position);
  EXPECT_EQ(paipoi(mJob, Flat(Only({{mSpot, 60}})))->col, 2);
  // Disabling the spot removes just its own share: cyan 5 is still painted, so the colour is not
  // the unpainted one.
  EXPECT_NE(paipoi(mJob, Flat(Only({{mSpot, 60}, {mCyan, 5}})))->col, 2);
}

TEST_F(PaintCreateTest, VignetteOfEqualColoursIsFlat) {
  const Values8 start = Only({{mCyan, 30}, {mBlack, 10}});
  // Geometry, registration 1 and kind are all those of a real linear vignette; the equal colours
  // alone turn it into a flat paint. Clearing the fields that a flat paint does not use lets it
  // compare equal to an ordinary flat paint of that colour.
  const uint16_t paint = painewlincir(mJob, kPaintLinear, 0, start.data(), start.data(), 100, 200,
                                      900, 800, 0, 0, 1, kOpaque, Normal, kNoSoftMask, 0);
  const paityp& r = *paipoi(mJob, paint);
  EXPECT_EQ(r.fla, kPaintFlat);
  EXPECT_EQ(r.ref, 0);
  EXPECT_EQ(r.reg, 0) << "a degenerated vignette has no registration";
  EXPECT_TRUE(std::all_of(r.mat, r.mat + 6, [](int v) { return v == 0; }));

  // A real vignette: an end value is kept only where the start paints.
  Values8 end = Filled(70);
  end[mBlack] = 255;
  const uint16_t vignette = painewlincir(mJob, kPaintCircular, 0, start.data(), end.data(), 0, 0,
                                         100, 100, 0, 0, 0, kOpaque, Normal, kNoSoftMask, 0);
  const paityp& v = *paipoi(mJob, vignette);
  EXPECT_EQ(v.fla, kPaintCircular);
  const Values8 endValues = Seps(mJob, v.ref);
  EXPECT_EQ(endValues[mCyan], 70);
  EXPECT_EQ(endValues[mBlack], 0) << "not painted at the end becomes 0 %";
  EXPECT_EQ(endValues[mMagenta], 255) << "not painted at the start stays not painted";
}

TEST_F(PaintCreateTest, AdjustersChangeOneFieldOrNothing) {
  const uint16_t paint = Flat(Only({{mCyan, 25}}));
  // The three calls that follow pass the values the paint already has, so they must return its
  // number without adding a record.
  const std::size_t before = TableSize();
  EXPECT_EQ(paintAdjustOpacity(mJob, paint, kOpaque), paint);
  EXPECT_EQ(paintAdjustScreen(mJob, paint, 0), paint);
  EXPECT_EQ(paintAdjustBlendModeAndOpacity(mJob, paint, Normal, kOpaque), paint);
  EXPECT_EQ(TableSize(), before) << "nothing is created for an unchanged value";

  const uint16_t half = paintAdjustOpacity(mJob, paint, 12800);
  EXPECT_NE(half, paint);
  EXPECT_EQ(paiopaget(mJob, half), 12800);
  // Setting the opacity back has to find the first record again, not append a copy of it.
  EXPECT_EQ(paintAdjustOpacity(mJob, half, kOpaque), paint) << "back to the same record";
  EXPECT_EQ(GetBlendMode(mJob, paintAdjustBlendMode(mJob, paint, Luminosity)), Luminosity);
  EXPECT_EQ(paintGetMaskref(mJob, paintAdjustSoftMask(mJob, paint, 4)), 4);
  EXPECT_TRUE(
      TivaneLib::PaintHasKnockoutProperty(mJob, paintAdjustExtraflag(mJob, paint, kPaintKnockout)));
  EXPECT_EQ(paintAdjustTransparency(mJob, paint, paint), paint);
  // The two paints differ in opacity alone, so taking over the transparency of `half` leads
  // exactly to the record of `half`.
  const uint16_t styled = paintAdjustTransparency(mJob, paint, half);
  EXPECT_EQ(styled, half);
  // An empty paint made flat keeps its fields: the flat form of paint 3.
  const uint16_t flat3 = paintAdjustFlag(mJob, 3, 0);
  EXPECT_EQ(paifla(mJob, flat3), kPaintFlat);
  EXPECT_EQ(paintAdjustFlag(mJob, paint, 0), paint);
  // Without a job there is no table to search, and the number comes back as it was given.
  EXPECT_EQ(paintAdjustParameters(nullptr, paint, 0, 1, 2), paint);
}

TEST_F(PaintCreateTest, DarkestColourIsTheDarkestInkAtFullStrength) {
  const uint16_t paint = paintGet100PercentOfDarkestColor(mJob);
  const Values8 values = Seps(mJob, paipoi(mJob, paint)->col);
  EXPECT_EQ(values[mBlack], 100);
  // Cyan is painted with 0 %, not left at 255: the other ink is part of the colour.
  EXPECT_EQ(values[mCyan], 0);
  EXPECT_GE(paint, 10000) << "fixed numbers are not used";
}

// ---- Single-separation derivations ----

TEST_F(PaintCreateTest, SeparationDerivationTable) {
  struct Case {
    const char* what;
    std::vector<std::pair<int, int>> from;  // (slot, value); others not painted
    int slot;                               // the separation derived
    // Three requests share this number. Up to 255 it is the new value, where 255 keeps the present
    // one; 256 + p moves the separation to position p; -1 converts it to process colours.
    int value;                              // set value, 256 + position, or -1
    // With a plain value, true keeps the other separations as they are and false makes them not
    // painted.
    bool flag;
    std::vector<std::pair<int, int>> expect;  // (slot, value) checked
    // What paiseterr() reports after the derivation: 0 for no loss, 8 when a move replaces a
    // painted value, 2 when a conversion loses an overprint.
    int errors;
  };
  auto position = [&](int slot) {
    for (int p = 0; p < 64; ++p) {
      if (sepsoruse(mJob, p, true) == slot) return p;
    }
    return -1;
  };
  const int toBlack = 256 + position(mBlack);
  // In the moves the moved value wins and its source becomes 0. Replacing 30 by 60 is reported as
  // 8, while a target that is 0 or not painted loses nothing, and 100 over 30 is not reported
  // either. A source that is not painted leaves the target alone. The spot converts to magenta 50
  // and yellow 100; if these were not painted before, they now cover what lies below, which is
  // reported as 2.
  const std::vector<Case> cases = {
      {"keep only black",
       {{mCyan, 50}, {mBlack, 30}},
       mBlack,
       255,
       false,
       {{mCyan, 255}, {mBlack, 30}},
       0},
      {"set only black",
       {{mCyan, 50}, {mBlack, 30}},
       mBlack,
       80,
       true,
       {{mCyan, 50}, {mBlack, 80}},
       0},
      {"move 60 onto 30",
       {{mCyan, 60}, {mBlack, 30}},
       mCyan,
       toBlack,
       false,
       {{mCyan, 0}, {mBlack, 60}},
       8},
      {"move 60 onto not painted",
       {{mCyan, 60}},
       mCyan,
       toBlack,
       false,
       {{mCyan, 0}, {mBlack, 60}},
       0},
      {"move 60 onto 0",
       {{mCyan, 60}, {mBlack, 0}},
       mCyan,
       toBlack,
       false,
       {{mCyan, 0}, {mBlack, 60}},
       0},
      {"move 100 onto 30",
       {{mCyan, 100}, {mBlack, 30}},
       mCyan,
       toBlack,
       false,
       {{mCyan, 0}, {mBlack, 100}},
       0},
      {"move not painted", {{mBlack, 30}}, mCyan, toBlack, false, {{mCyan, 255}, {mBlack, 30}}, 0},
      {"convert spot onto painted process",
       {{mSpot, 100}, {mMagenta, 0}, {mYellow, 0}},
       mSpot,
       -1,
       false,
       {{mSpot, 0}, {mMagenta, 50}, {mYellow, 100}},
       0},
      {"convert spot loses an overprint",
       {{mSpot, 100}},
       mSpot,
       -1,
       false,
       {{mSpot, 0}, {mMagenta, 50}, {mYellow, 100}},
       2},
  };
  for (const Case& c : cases) {
    // The error state outlasts a single derivation, so it is cleared before each case. The call
    // after the derivation reads it and clears it again.
    paiseterr(0);
    Values8 from = Filled(255);
    for (auto [s, v] : c.from) from[s] = static_cast<uint8_t>(v);
    const uint16_t paint = Flat(from);
    const uint16_t derived = paiseponeval(mJob, paint, c.slot, c.value, c.flag);
    const Values8 got = Seps(mJob, paipoi(mJob, derived)->col);
    for (auto [s, v] : c.expect) EXPECT_EQ(got[s], v) << c.what << " slot " << s;
    EXPECT_EQ(paiseterr(0), c.errors) << c.what;
  }
  // The short form stands for value 255 with the flag false, that is, keep this separation and
  // drop the others.
  EXPECT_EQ(paisepone(mJob, Flat(Only({{mCyan, 50}, {mBlack, 30}})), mBlack),
            paiseponeval(mJob, Flat(Only({{mCyan, 50}, {mBlack, 30}})), mBlack, 255, false));
}

TEST_F(PaintCreateTest, DerivationsOfOtherKinds) {
  // A registration paint is kept when only the one separation is set.
  const uint16_t registration = Flat(Filled(40));
  // Setting cyan to 10 would break the uniform value that makes this a registration paint, so the
  // request leaves the paint as it is.
  EXPECT_EQ(paiseponeval(mJob, registration, mCyan, 10, true), registration);
  // Empty and virtual paints give 0.
  EXPECT_EQ(paiseponeval(mJob, 3, mCyan, 10, true), 0);
  const Values8 a = Only({{mCyan, 10}}), b = Only({{mCyan, 90}}), c = Only({{mBlack, 5}});
  EXPECT_EQ(paiseponeval(mJob, paiNewVirtual(mJob, a.data(), b.data(), c.data()), mCyan, 10, true),
            0);
  // Vignettes derive both colours and drop their parameters.
  const uint16_t vignette =
      painewlincirpar(mJob, kPaintLinear, 0, Only({{mCyan, 10}, {mBlack, 20}}).data(), 0,
                      Only({{mCyan, 90}, {mBlack, 20}}).data(), 0, 0, 0, 0, 1000, 0, kOpaque,
                      Normal, kNoSoftMask, 0);
  // Value 255 with false keeps black at its 20 and makes cyan not painted, as for a flat paint.
  const paityp& derived = *paipoi(mJob, paiseponeval(mJob, vignette, mBlack, 255, false));
  EXPECT_EQ(Seps(mJob, derived.col)[mCyan], 255);
  EXPECT_EQ(Seps(mJob, derived.col)[mBlack], 20);
  // A placed picture that only paints all separations becomes paint 2 in
  // set mode when its registration names another separation. Picture 1 is
  // the second placed EPS record of the job.
  for (int i = 0; i < 2; ++i) {
    // The paint below names picture 1, so the records must get the numbers 0 and 1 in this order.
    ASSERT_EQ(AddPictureRecord(mJob, PictureKind::kEps, std::make_unique<picturetyp>()), i);
  }
  const int geometry[6] = {0, 0, 10000, 0, 0, 10000};
  const uint16_t placed = painewepsf(mJob, 0, 1, geometry, static_cast<uint16_t>(mMagenta + 1),
                                     kOpaque, Normal, kNoSoftMask, 0, 0);
  EXPECT_EQ(paiseponeval(mJob, placed, mCyan, 255, false), 2);
  paiseterr(0);
  // Value 256 asks for a move to position 0. The colours of a placed picture cannot be moved, so
  // the paint comes back unchanged and the error state tells the caller why.
  EXPECT_EQ(paiseponeval(mJob, placed, mCyan, 256, false), placed);
  EXPECT_EQ(paiseterr(0), kConversionPlacedFailed);
}

// ---- Transformation ----

TEST_F(PaintCreateTest, LinearVignetteRotatedByNinetyDegrees) {
  const Values8 start = Only({{mCyan, 0}}), end = Only({{mCyan, 100}});
  // A vignette from (1000, 2000) to (1000, 6000): along the second axis.
  const uint16_t paint = painewlincir(mJob, kPaintLinear, 0, start.data(), end.data(), 1000, 2000,
                                      1000, 6000, 0, 0, 0, kOpaque, Normal, kNoSoftMask, 0);
  // Rotation by 90 degrees about (0, 0): (v, h) -> (h, -v).
  const uint16_t turned =
      pailintra(mJob, paint, 0, 0, 0, 0, 0.0, 1.0, -1.0, 0.0, TransformOptions(false));
  const paityp& r = *paipoi(mJob, turned);
  ASSERT_EQ(r.fla, kPaintLinear);
  // The exact image runs from (2000, -1000) to (6000, -1000); the stripes
  // are lines of constant first coordinate, so the axis may slide along
  // them: its start is placed at second coordinate 5000000.
  EXPECT_NEAR(r.mat[0], 2000, 1);
  EXPECT_NEAR(r.mat[2], 6000, 1);
  EXPECT_EQ(r.mat[1], 5000000);
  EXPECT_NEAR(r.mat[3], 5000000, 1);
  EXPECT_EQ(r.mat[4], 0);
  EXPECT_EQ(r.mat[5], 0);

  // With the exact option both points are simply mapped.
  TransformOptions exact(false);
  // Turns off the sliding of the axis, so the same rotation must now give the mapped points
  // themselves, including the -1000.
  exact.flags[6] = 1;
  const paityp& e = *paipoi(mJob, pailintra(mJob, paint, 0, 0, 0, 0, 0.0, 1.0, -1.0, 0.0, exact));
  EXPECT_EQ(std::vector<int>(e.mat, e.mat + 4), (std::vector<int>{2000, -1000, 6000, -1000}));
}

TEST_F(PaintCreateTest, LinearVignetteUnderShearKeepsStripesParallel) {
  const Values8 start = Only({{mCyan, 0}}), end = Only({{mCyan, 100}});
  // The plain image of the axis would run from (0, 0) to (500, 1000), at a slant to the stripes. A
  // linear vignette is drawn across its axis, so keeping that slant would tilt the stripes; the
  // axis is set upright to them instead.
  const uint16_t paint = painewlincir(mJob, kPaintLinear, 0, start.data(), end.data(), 0, 0, 0,
                                      1000, 0, 0, 0, kOpaque, Normal, kNoSoftMask, 0);
  // v' = v + 0.5 h: the stripes (constant h) stay lines of constant h.
  const paityp& r = *paipoi(
      mJob, pailintra(mJob, paint, 0, 0, 0, 0, 1.0, 0.5, 0.0, 1.0, TransformOptions(false)));
  // Here the second coordinate lies across the stripes and keeps its 0 and 1000. The first one is
  // free, so this time it is the one placed at 5000000.
  EXPECT_NEAR(r.mat[1], 0, 1);
  EXPECT_NEAR(r.mat[3], 1000, 1);
  EXPECT_EQ(r.mat[0], 5000000);
  EXPECT_NEAR(r.mat[2], 5000000, 1);
}

TEST_F(PaintCreateTest, TransformedPatternAndFlatPaints) {
  const int geometry[6] = {0, 0, 10000, 0, 0, 10000};
  const uint16_t pattern = painewpat(mJob, 0, 0, geometry, 3, kOpaque, Normal, kNoSoftMask, 0);
  const paityp& r = *paipoi(
      mJob, pailintra(mJob, pattern, 0, 0, 100, 200, 2.0, 0.0, 0.0, 2.0, TransformOptions(false)));
  // The geometry is an origin and one point along each axis. Each is doubled and then shifted by
  // (100, 200): (10000, 0) becomes (20100, 200) and (0, 10000) becomes (100, 20200). The pattern's
  // registration 3 is carried over.
  EXPECT_EQ(std::vector<int>(r.mat, r.mat + 6),
            (std::vector<int>{100, 200, 20100, 200, 100, 20200}));
  EXPECT_EQ(r.reg, 3);
  const uint16_t flat = Flat(Only({{mCyan, 5}}));
  // A flat paint has no geometry to transform, so the number itself is returned.
  EXPECT_EQ(pailintra(mJob, flat, 0, 0, 100, 200, 2.0, 0.0, 0.0, 2.0, TransformOptions(false)),
            flat);
  EXPECT_EQ(
      pailintra(mJob, paiNewVirtual(mJob, Filled(1).data(), Filled(2).data(), Filled(3).data()), 0,
                0, 1, 1, 1, 0, 0, 1, TransformOptions(false)),
      0);
}

// ---- Copying into another job ----

TEST_F(PaintCreateTest, CopyInsideTheJobKeepsALinearVignette) {
  const Values8 start = Only({{mCyan, 0}}), end = Only({{mCyan, 100}});
  const uint16_t paint = painewlincir(mJob, kPaintLinear, 0, start.data(), end.data(), 1000, 2000,
                                      1000, 6000, 0, 0, 0, kOpaque, Normal, kNoSoftMask, 0);
  // The destination comes first and the source second, here and in paitopai(). With one job as
  // both, the copied record equals an existing one and must get that number again.
  cliboatyp context(mJob, mJob);
  uint16_t out = 0;
  EXPECT_EQ(paitopai(mJob, mJob, paint, &context, &out), 0);
  EXPECT_EQ(out, paint);
}

// The clipboard map's answers at its edges: no slot passes as it is, slots
// outside the 64 and copies from a job without separations have none.
TEST_F(PaintCreateTest, ClipboardMapAnswersMinusOneOutsideItsSlots) {
  jobstr* other = jobnew(false);
  ASSERT_NE(other, nullptr);
  const int otherCyan = TivaneLib::AddSeparation(other, "Cyan", -360.0F, 100, 0, 0, 0);
  const cliboatyp mapped(other, mJob);
  EXPECT_EQ(mapped.GetDestinationSeparation(mCyan), otherCyan);
  // A negative slot stands for no separation and passes through unchanged, while 64 is the first
  // number past the table and answers -1.
  EXPECT_EQ(mapped.GetDestinationSeparation(-3), -3);
  EXPECT_EQ(mapped.GetDestinationSeparation(64), -1);
  EXPECT_EQ(mapped.GetDestinationSeparation(1000), -1);
  jobstr* empty = jobnew(false);
  ASSERT_NE(empty, nullptr);
  // The source job has no separations, so no mapping is made. Queries must then answer -1 without
  // touching the missing table, also for slots that are otherwise valid.
  const cliboatyp unmapped(other, empty);
  EXPECT_EQ(unmapped.GetSeparationMapping(), nullptr);
  EXPECT_EQ(unmapped.GetDestinationSeparation(0), -1);
  EXPECT_EQ(unmapped.GetDestinationSeparation(5), -1);
  EXPECT_EQ(unmapped.GetDestinationSeparation(-1), -1);
}

TEST_F(PaintCreateTest, CopiesIntoAnotherJob) {
  jobstr* other = jobnew(false);
  ASSERT_NE(other, nullptr);
  const int otherBlack = TivaneLib::AddSeparation(other, "Black", -360.0F, 0, 0, 0, 100);
  const int otherCyan = TivaneLib::AddSeparation(other, "Cyan", -360.0F, 100, 0, 0, 0);
  cliboatyp context(other, mJob);
  // Starts at a number that none of the copies should give, so that a call which leaves it unset
  // is noticed.
  uint16_t out = 99;
  EXPECT_EQ(paitopai(other, mJob, 3, &context, &out), 0);
  EXPECT_EQ(out, 3);

  const uint16_t flat = Flat(Only({{mCyan, 30}, {mBlack, 70}}));
  EXPECT_EQ(paitopai(other, mJob, flat, &context, &out), 0);
  // The values are looked up by the slots of the destination job: cyan's 30 has to follow the
  // separation, whatever slot it has there.
  const Values8 copied = Seps(other, paipoi(other, out)->col);
  EXPECT_EQ(copied[otherCyan], 30);
  EXPECT_EQ(copied[otherBlack], 70);

  const uint16_t empty = painewEmpty(mJob, kPaintIsolated, 6400, Multiply, kNoSoftMask);
  EXPECT_EQ(paitopai(other, mJob, empty, &context, &out), 0);
  EXPECT_EQ(paifla(other, out), kPaintEmpty);
  EXPECT_EQ(paiopaget(other, out), 6400);

  // A placed picture that cannot be copied.
  const int geometry[6] = {0, 0, 10000, 0, 0, 10000};
  const uint16_t placed = painewepsf(mJob, 0, 1, geometry, 0, kOpaque, Normal, kNoSoftMask, 0, 0);
  // The result 1 reports the failure, and the number is then set to 0, which overwrites the one
  // from the copy before.
  EXPECT_EQ(paitopai(other, mJob, placed, &context, &out), 1);
  EXPECT_EQ(out, 0);
}

}  // namespace

namespace {

using namespace PaintTest;

// Deleting a separation replaces objects by reduced copies and marks the originals as deleted
// instead of removing them. The fixture therefore compares what is shown, as text, before and
// after undo and redo.
class PaintSeparationDeleteTest : public PaintJobTest {
 protected:
  void SetUp() override {
    PaintJobTest::SetUp();
    UndoRedoOperations::SetNumberOfUndoSteps(10);
    mLayer = laynew(mJob, "Art", 0, nullptr);
    ASSERT_NE(mLayer, nullptr);
    // Comes after the layer is made, so that its creation is not among the steps a test can undo.
    UndoReset(mJob);
  }

  // Every shown object below `list`, depth first: its kind, geometry,
  // properties and the fields of the paint record it names (the table only
  // grows, so numbers are not compared).
  void Describe(const QorDB::List* list, int depth, std::vector<std::string>& out) {
    for (const QorDB::Object* o = list->getHeader(); o; o = o->getNext()) {
      // Replaced originals stay in the list with this property. Skipping them, together with what
      // they contain, is what makes undo and redo visible in the text.
      if (o->hasProperties(QorDB::kPropDeleted, true)) continue;
      std::string line(static_cast<size_t>(depth), ' ');
      // The compound property is asked only of objects that are not paths; what is left is a
      // group. The leading blanks show the depth, so an object that moves to another level changes
      // its line.
      line += o->isPath()                                    ? "path"
              : o->hasProperties(QorDB::kPropCompound, true) ? "compound"
                                                             : "group";
      const auto box = o->getBoundingBox();
      line += " box " + std::to_string(box.top) + "," + std::to_string(box.left) + "," +
              std::to_string(box.bottom) + "," + std::to_string(box.right);
      // Selection and the newly shown mark are masked out, since a difference in them is not a
      // difference in the picture.
      line += " props " +
              std::to_string(o->getProperties() & ~(QorDB::kPropSelected | QorDB::kPropNewlyShown));
      if (const QorDB::Path* path = o->asPath()) {
        line += " segments " + std::to_string(path->getSegments().size());
      }
      const paityp* r = paipoi(mJob, o->getPaint());
      line += " paint " + std::to_string(r->fla) + "/" + std::to_string(r->extfla) + "/" +
              std::to_string(r->opa) + "/" + std::to_string(r->blendmode) + "/" +
              std::to_string(r->maskref) + "/" + std::to_string(r->reg) + "/" +
              std::to_string(r->scr) + "/" + std::to_string(r->par1) + "/" +
              std::to_string(r->par2) + " geometry";
      for (int32_t m : r->mat) line += " " + std::to_string(m);
      line += " values";
      // The values behind the colour number are written out for the same reason as the paint's
      // fields: equal colours may have different numbers.
      for (uint8_t v : Seps(mJob, r->col)) line += " " + std::to_string(v);
      out.push_back(line);
      if (const QorDB::List* inner = o->asList()) Describe(inner, depth + 1, out);
    }
  }
  std::vector<std::string> Shown() {
    std::vector<std::string> out;
    Describe(mLayer, 0, out);
    return out;
  }

  QorDB::Layer* mLayer = nullptr;
};

TEST_F(PaintSeparationDeleteTest, UndoShowsTheOriginalsAndRedoTheCopies) {
  QorDB::objins(mLayer, Box(0, 0, 100, 100, Flat(Only({{mCyan, 40}, {mSpot, 70}}))));
  const uint16_t compoundPaint = Flat(Only({{mSpot, 100}, {mMagenta, 20}}));
  QorDB::Sequence* compound = QorDB::comnew();
  compound->setPaint(compoundPaint);
  QorDB::objins(compound, Box(0, 0, 50, 50, compoundPaint));
  QorDB::objins(compound, Box(60, 60, 90, 90, compoundPaint));
  QorDB::objins(mLayer, compound);
  QorDB::Sequence* group = QorDB::gronew();
  group->setPaint(painewEmpty(mJob, 0, kOpaque / 2, Multiply, kNoSoftMask));
  QorDB::objins(group, Box(10, 10, 20, 20, Flat(Only({{mSpot, 30}, {mYellow, 20}}))));
  QorDB::objins(mLayer, group);
  // Forgets the building of the objects, so that a single undo() takes back the deletion and
  // nothing before it.
  UndoReset(mJob);

  const std::vector<std::string> before = Shown();
  // Six lines: the box, the compound with its two members, and the group with its one member.
  ASSERT_EQ(before.size(), 6U);
  {
    // The deletion runs inside this processing scope, and the block closes it before the result is
    // looked at or undone.
    TivaneLib::ProcessingMode scope(mJob, QorSys::UTF8ToUni16String("DELETE SEPARATION"), 0, true);
    paisepdel(mJob, mSpot, 0);
  }
  const std::vector<std::string> after = Shown();
  ASSERT_EQ(after.size(), before.size());
  EXPECT_NE(after, before);
  // The group keeps its paint, the compound's own paint is reduced.
  const QorDB::Object* shownCompound = nullptr;
  const QorDB::Object* shownGroup = nullptr;
  // After the deletion the layer also holds replaced objects, so the compound and the group are
  // searched among the shown lists instead of using the old pointers.
  for (const QorDB::Object* o = mLayer->getHeader(); o; o = o->getNext()) {
    if (o->hasProperties(QorDB::kPropDeleted, true) || !o->isList()) continue;
    (o->hasProperties(QorDB::kPropCompound, true) ? shownCompound : shownGroup) = o;
  }
  ASSERT_NE(shownCompound, nullptr);
  ASSERT_NE(shownGroup, nullptr);
  // The reduced compound paint is the one that setting the spot to 0 gives: magenta keeps its 20.
  EXPECT_EQ(shownCompound->getPaint(), paiseponeval(mJob, compoundPaint, mSpot, 0, true));
  // Compared by pointer: the group has an empty paint with nothing to reduce, so the object itself
  // stays and only its member is replaced.
  EXPECT_EQ(shownGroup, group);

  ASSERT_TRUE(GetUndoRedoOperations(mJob)->undo());
  EXPECT_EQ(Shown(), before);
  ASSERT_TRUE(GetUndoRedoOperations(mJob)->redo());
  EXPECT_EQ(Shown(), after);
}

TEST_F(PaintJobTest, AJobMadeWhileTheTemporaryTableIsActiveGetsItsFixedPaints) {
  // While the temporary table is active, new paints could go there. The fixed paints of a new job
  // must still land in the job's own table, because their numbers are their places in it.
  TemporaryPaints().Enable(true);
  const std::size_t temporaryBefore = TemporaryPaints().Size();
  jobstr* job = jobnew(false);
  ASSERT_NE(job, nullptr);
  EXPECT_EQ(job->paints->table.entries.size(), static_cast<std::size_t>(kFixedPaintCount));
  EXPECT_EQ(TemporaryPaints().Size(), temporaryBefore);
  const paityp* white = paipoi(job, 0);
  ASSERT_NE(white, nullptr);
  EXPECT_EQ(white->fla, kPaintFlat);
  EXPECT_EQ(white->col, 0);
  // The temporary table is shared beyond this job, so it is switched off before the job's own
  // paints are checked further.
  TemporaryPaints().Enable(false);
  EXPECT_EQ(paiisall100(job, 1), true);
  jobClose(job);
}

// What a walk from entry 0 finds: the number painewrec must give.
int ScanOracle(const jobstr* job, const paityp& record, bool useFixedNumber) {
  const auto& entries = job->paints->table.entries;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (!PaintRecordsEqual(*entries[i], record)) continue;
    if (i < kFixedPaintCount && useFixedNumber) return static_cast<int>(i);
    return kPaintNumberBase + static_cast<int>(i);
  }
  const std::size_t n = entries.size();
  return n < kFixedPaintCount ? static_cast<int>(n) : kPaintNumberBase + static_cast<int>(n);
}

TEST_F(PaintJobTest, CreationFindsWhatTheScanFindsAlsoAfterWritesInPlace) {
  // Records that differ in every compared field, empty ones only in the
  // fields their kind leaves out, and repeats.
  std::vector<paityp> records;
  // The colour repeats after 50 records and the reference after 11, so the pair repeats only after
  // 550. Among these 400 no two records share both, and repeats come from empty paints, which
  // leave fields out of the comparison, and from the second pass.
  for (int i = 0; i < 400; ++i) {
    paityp r;
    r.fla = i % 7 == 0 ? kPaintEmpty : i % 3 == 0 ? kPaintLinear : kPaintFlat;
    r.col = static_cast<uint16_t>(i % 50);
    r.ref = static_cast<uint16_t>(i % 11);
    r.par1 = i % 13;
    r.opa = static_cast<uint16_t>(kOpaque - i % 5);
    r.scr = static_cast<uint16_t>(i % 4);
    r.mat[2] = i % 17;
    r.reg = static_cast<uint16_t>(i % 2);
    records.push_back(r);
  }
  auto check = [&](const paityp& r, bool fixed, const std::string& what) {
    // The expected number has to be worked out first: painewrec() may append the record, and the
    // walk would then find that new entry.
    const int expected = ScanOracle(mJob, r, fixed);
    EXPECT_EQ(painewrec(mJob, r, fixed), expected) << what;
  };
  for (int pass = 0; pass < 2; ++pass) {
    for (std::size_t i = 0; i < records.size(); ++i) {
      check(records[i], i % 2 == 0,
            "pass " + std::to_string(pass) + " record " + std::to_string(i));
    }
  }
  // Fixed paint 0 by its fields.
  paityp white;
  // A default record equals fixed paint 0, so the same entry must be given as 0 here and as
  // kPaintNumberBase in the next call.
  check(white, true, "fixed white");
  check(white, false, "fixed white, no fixed number");

  auto& entries = mJob->paints->table.entries;
  const std::size_t first = kFixedPaintCount + 20;
  const std::size_t later = kFixedPaintCount + 300;
  // Equal empty paints share an entry, so the table holds fewer than 400 new ones; this makes sure
  // the later index exists.
  ASSERT_LT(later, entries.size());
  // An earlier entry written in place into a later one's fields: the scan
  // finds the earlier one.
  paityp& early = *entries[first];
  // A copy, while `early` refers to the entry itself: the assignment changes the table behind the
  // back of painewrec().
  const paityp target = *entries[later];
  early = target;
  // A plain assignment to an entry is not noticed by itself. Without this call a lookup could
  // still rely on the old fields and miss the earlier entry.
  NotePaintRecordWritten();
  check(target, false, "written into a later record's fields");
  // Written away from its fields: its old fields are found elsewhere or
  // appended.
  const paityp old = *entries[first + 1];
  // Written through a setter, with no separate note afterwards; the lookup must notice this change
  // too and no longer give this entry for its old fields.
  entries[first + 1]->SetSplitPaint(4242);
  check(old, false, "split paint written");
  entries[first + 2]->SetOriginPaint(4343);
  paityp moved = *entries[first + 2];
  // The opposite check: the entry must now be found under its new fields.
  check(moved, false, "origin paint written");
  moved.SetOriginPaint(4344);
  check(moved, false, "a record that matches nothing");
  // Goes through the whole set once more, because the writes above may have changed the answer for
  // records other than those just tested.
  for (std::size_t i = 0; i < records.size(); ++i) check(records[i], false, "after the writes");
}

}  // namespace
