// The paint blender with the flattener's paint handler: blender paints, the
// sequence rewrites, the walk over paint stacks, the colour combiners and
// the rasterising of regions into flat paints and picture files.

#include "tests/kernel/paint/paint_test_util.h"

#include <kernel/contone/map_channels.h>
#include <kernel/geometry/color_engine.h>
#include <kernel/geometry/flattener_paint_handler.h>
#include <kernel/geometry/paint_blender.h>
#include <kernel/job/file_selector.h>
#include <kernel/paint/paint_queries.h>
#include <kernel/paint/paint_stack.h>
#include <kernel/paint/paint_values.h>
#include <kernel/paint/patterns.h>
#include <kernel/render/cache_object.h>
#include <kernel/render/environment.h>
#include <kernel/render/separation_table.h>

#include "kernel/geometry/blend_services_p.h"

#include <imagelib/byte_source.h>
#include <imagelib/jpeg_io.h>
#include <objectdb/objectdb.h>
#include <sysio/fil.h>
#include <sysio/filref.h>
#include <syslib/progress.h>

#include <tiffio.h>

#include <cstdio>
#include <fstream>
#include <iterator>

namespace {

using namespace PaintTest;

// Ink values, opacities and alphas share this scale: 25600 is 100 %, so one percent is 256 units,
// 12800 is half and 6400 a quarter. The expected numbers below are worked out in these units.
constexpr uint16_t kInkFull100 = 25600;

// The flattener's handler, counting the regions it is asked to rasterise
// (each answered by paint 1).
class RecordingHandler : public FlattenerPaintHandler {
 public:
  RecordingHandler() = default;
  // Answering 1 without rendering makes a rasterised region easy to tell from a combined one:
  // Combine then returns 1 and the count in stacks goes up by one. The resolution and object count
  // are those of the latest call only, and a null list is noted as -1 so that it differs from an
  // empty one.
  int handlePaintStack(jobstr*, QorDB::List* objects, const QorSys::tn_rectangle<int>&,
                       double resolution) override {
    ++stacks;
    lastResolution = resolution;
    lastObjectCount = objects ? objects->getCount() : -1;
    return 1;
  }
  int stacks = 0;
  int lastObjectCount = 0;
  double lastResolution = 0.0;
};

class BlenderTest : public PaintJobTest {
 protected:
  uint16_t Flat16(std::initializer_list<std::pair<int, int>> slotValues,
                  uint16_t opacity = kInkFull100, int mode = 0) {
    // Slots that are not listed keep 0xFF00, which marks a separation as unpainted, so the flat
    // overprints there. Listing a slot with value 0 is different: the separation is painted at 0 %
    // and clears what lies beneath. 0xFF00 is 65280, far above 25600, so it cannot be mistaken for
    // an ink amount.
    Values16 v = Filled16(0xFF00);
    for (auto [slot, value] : slotValues)
      v[static_cast<size_t>(slot)] = static_cast<uint16_t>(value);
    return painewflat16(mJob, 0, v.data(), opacity, static_cast<BlendMode>(mode), kNoSoftMask, 0,
                        false);
  }
  // A linear vignette of cyan from `from` % to `to` % over (0,0)-(1000,0).
  uint16_t Vignette(int from, int to, uint16_t opacity = kInkFull100) {
    // Both ends start from 0 rather than 0xFF00, so this vignette paints every separation and
    // overprints none. With from 20 and to 60 cyan runs from 5120 to 15360 while all other slots
    // stay at a painted 0 %.
    Values16 a = Filled16(0);
    Values16 b = Filled16(0);
    a[static_cast<size_t>(mCyan)] = static_cast<uint16_t>(from * 256);
    b[static_cast<size_t>(mCyan)] = static_cast<uint16_t>(to * 256);
    return painewlincir16(mJob, kPaintLinear, 0, a.data(), b.data(), 0, 0, 1000, 0, 0, 0, 0,
                          opacity, Normal, kNoSoftMask, 0);
  }
  uint16_t Placed(uint16_t picture = 1) {
    const int geometry[6] = {0, 0, 10000, 0, 0, 10000};
    return painewepsf(mJob, 0, picture, geometry, 0, kInkFull100, Normal, kNoSoftMask, 0, 0);
  }
  // Walks the entries over the fixed region with the given handler and returns the number of the
  // resulting paint. With a RecordingHandler the result 1 means that the region was handed over
  // for rasterising.
  uint16_t Combine(const std::vector<uint16_t>& entries, PaintHandler& handler) {
    return TNBlender::Instance().CombinePaintTree(mJob, entries, kRegion, &handler, {});
  }
  // The region is as long as the axis of Vignette, so both end colours of such a vignette fall on
  // its borders.
  static constexpr QorSys::tn_rectangle<int> kRegion{0, 0, 1000, 1000};
};

// ---- Blender paints ----------------------------------------------------------------------

TEST_F(BlenderTest, BlenderPaintValues) {
  // A negative paint number makes an invalid blender paint. It still answers with neutral values,
  // full alpha and shape, no soft mask and blend mode 0, so a caller can read them without testing
  // for validity first.
  const TNBlenderPaint invalid(mJob, -1, false);
  EXPECT_TRUE(invalid.isInvalid());
  EXPECT_EQ(invalid.getAlpha(), kInkFull100);
  EXPECT_EQ(invalid.getShape(), kInkFull100);
  EXPECT_EQ(invalid.getSoftMaskRef(), kNoSoftMask);
  EXPECT_EQ(invalid.getBlendMode(), 0);

  const uint16_t p = Flat16({{mCyan, 5000}}, 9000);
  TNBlenderPaint paint(mJob);
  // The third argument is the shape and the fourth the alpha, and they treat excess differently. A
  // shape of 30000 is cut to 25600, while an alpha of 25601, one above the range, gives way to the
  // opacity of the paint itself, here 9000.
  paint.setPaintRef(p, false, 30000, 25601);
  EXPECT_EQ(paint.getShape(), kInkFull100);
  EXPECT_EQ(paint.getAlpha(), 9000);
  // Zero is a real alpha and must be kept; it does not fall back to the paint's 9000 as the value
  // above the range did.
  paint.setPaintRef(p, false, 100, 0);
  EXPECT_EQ(paint.getShape(), 100);
  EXPECT_EQ(paint.getAlpha(), 0);

  // The shared dummy has no job and paint 0, so code that takes it must not look up the paint
  // through getJob().
  const TNBlenderPaint& dummy = TNBlenderPaint::cDummyTNBlenderPaint;
  EXPECT_EQ(dummy.getJob(), nullptr);
  EXPECT_EQ(dummy.getPaintRef(), 0);
  EXPECT_EQ(dummy.getAlpha(), kInkFull100);
  EXPECT_EQ(dummy.getShape(), kInkFull100);
}

TEST_F(BlenderTest, GroupAlpha) {
  TNBlenderPaint paint(mJob);
  paint.setPaintRef(Flat16({{mCyan, 0}}), false, kInkFull100, 6400);
  unsigned short alpha = 12800;
  // With true the group alpha is simply replaced by the alpha of the paint, 6400. Multiplying the
  // two would have given 3200.
  paint.calculateGroupAlpha(&alpha, true);
  EXPECT_EQ(alpha, 6400);
  alpha = 12800;
  // With false the two alphas are united: a + b - a * b / 25600, here 12800 + 6400 - 3200 = 16000.
  // The result never falls below the larger of the two, as painting more into a group cannot make
  // it more transparent.
  paint.calculateGroupAlpha(&alpha, false);
  EXPECT_EQ(alpha, 16000);
  const TNBlenderPaint invalid(mJob, -3, false);
  alpha = 5;
  // An invalid paint returns 1 and sets the group alpha to full, whatever it held before; the 5
  // set above shows that the old value plays no part.
  EXPECT_EQ(invalid.calculateGroupAlpha(&alpha, false), 1);
  EXPECT_EQ(alpha, kInkFull100);
}

TEST_F(BlenderTest, SoftMaskBlackAndWhite) {
  // The flats below name their slots by number, so the test holds only while cyan is slot 0 and
  // black is slot 3.
  ASSERT_EQ(mCyan, 0);
  ASSERT_EQ(mBlack, 3);
  const TNBlenderPaint mask17(
      mJob, Flat16({{0, 0}, {1, 0}, {2, 0}, {3, kInkFull100}}, kInkFull100, 17), false);
  // Mode 18 reads the same ink the opposite way from mode 17: full black counts as white here. A
  // change to one of the two modes has to keep this mirror relation.
  const TNBlenderPaint mask18(
      mJob, Flat16({{0, 0}, {1, 0}, {2, 0}, {3, kInkFull100}}, kInkFull100, 18), false);
  const TNBlenderPaint zero17(mJob, Flat16({{0, 0}, {1, 0}, {2, 0}, {3, 0}}, kInkFull100, 17),
                              false);
  const TNBlenderPaint normal(mJob, Flat16({{0, 0}, {1, 0}, {2, 0}, {3, kInkFull100}}), false);
  EXPECT_TRUE(mask17.softmaskPaintIsBlack());
  EXPECT_FALSE(mask17.softmaskPaintIsWhite());
  EXPECT_TRUE(mask18.softmaskPaintIsWhite());
  EXPECT_FALSE(mask18.softmaskPaintIsBlack());
  EXPECT_TRUE(zero17.softmaskPaintIsWhite());
  // A paint in Normal mode is neither black nor white, whatever its ink. The two questions are
  // therefore not each other's negation, and a false answer to one does not settle the other.
  EXPECT_FALSE(normal.softmaskPaintIsBlack());
  EXPECT_FALSE(normal.softmaskPaintIsWhite());
}

TEST_F(BlenderTest, ConvertToCmykOnlyForMaskContent) {
  const int geometry[6] = {0, 0, 10000, 0, 0, 10000};
  const uint16_t pattern = painewpat(mJob, 0, 0, geometry, 0, kInkFull100, Normal, kNoSoftMask, 0);
  TNBlenderPaint plain(mJob, pattern, false);
  // The three results must be kept apart. A paint that is not marked as mask content needs no
  // conversion, a pattern that is marked cannot be converted, and only cConverted means that the
  // paint can be read as process values.
  EXPECT_EQ(plain.convertToCMYK(), cNoConversion);
  TNBlenderPaint content(mJob, paintAdjustSoftMask(mJob, pattern, kMaskContent), false);
  EXPECT_EQ(content.convertToCMYK(), cCannotConvert);

  // A flat of mask content becomes process values in slots 0-3.
  TNBlenderPaint spot(mJob, paintAdjustSoftMask(mJob, Flat16({{mSpot, kInkFull100}}), kMaskContent),
                      false);
  ASSERT_EQ(spot.convertToCMYK(), cConverted);
  EXPECT_TRUE(spot.isConvertedToCMYK());
  const uint16_t* v = paisep16(mJob, static_cast<uint16_t>(spot.getPaintRef()));
  EXPECT_GT(v[1], 0);  // the orange ink has magenta and yellow
  EXPECT_GT(v[2], 0);
  // The spot amount moves into the process slots and its own slot goes to 0; left in place, the
  // ink would count twice.
  EXPECT_EQ(v[static_cast<size_t>(mSpot)], 0);
  TNBlenderPaint invalid(mJob, -1, false);
  // An invalid paint has no colour to convert, yet it reports success and sets the converted flag,
  // so a caller does not take it for a failure.
  EXPECT_EQ(invalid.convertToCMYK(), cConverted);
  EXPECT_TRUE(invalid.isConvertedToCMYK());
}

TEST_F(BlenderTest, RemoveOverprint) {
  TNBlenderPaint full(
      mJob, Flat16({{mCyan, 100}, {mMagenta, 0}, {mYellow, 0}, {mBlack, 0}, {mSpot, 0}}), false);
  const int before = full.getPaintRef();
  // All five separations have a value here, even if it is 0, so there is no overprint to remove
  // and the paint number must stay the same. An equal paint under a new number would fail the
  // comparison.
  full.removeOverprint();
  EXPECT_EQ(full.getPaintRef(), before);
  TNBlenderPaint over(mJob, Flat16({{mCyan, 100}}, 9000), false);
  // Only cyan is painted here, so the other separations go from 0xFF00 to 0. The opacity of 9000
  // has to survive the making of the replacement paint.
  over.removeOverprint();
  const uint16_t* v = paisep16(mJob, static_cast<uint16_t>(over.getPaintRef()));
  EXPECT_EQ(v[mCyan], 100);
  EXPECT_EQ(v[mBlack], 0);
  EXPECT_EQ(paiopaget(mJob, static_cast<uint16_t>(over.getPaintRef())), 9000);
}

TEST_F(BlenderTest, DarkerThan) {
  const TNBlenderPaint dark(mJob, Flat16({{0, 20000}, {1, 0}, {2, 0}, {3, 0}, {4, 0}}), false);
  const TNBlenderPaint light(mJob, Flat16({{0, 1000}, {1, 0}, {2, 0}, {3, 0}, {4, 0}}), false);
  const TNBlenderPaint crossed(mJob, Flat16({{0, 0}, {1, 9000}, {2, 0}, {3, 0}, {4, 0}}), false);
  EXPECT_TRUE(dark.isDarkerThan(light));
  EXPECT_FALSE(light.isDarkerThan(dark));
  // Darker means at least as much ink in every separation. The first flat leads in slot 0 with
  // 20000 against 0 but trails in slot 1 with 0 against 9000, so neither covers the other. Such a
  // pair can still be mixed by taking the larger value of each slot, which is the next check.
  EXPECT_FALSE(dark.isDarkerThan(crossed));
  EXPECT_TRUE(dark.isDarkenMixable(crossed));
  // An overprinting paint is never compared.
  const TNBlenderPaint over(mJob, Flat16({{0, 25600}}), false);
  EXPECT_FALSE(over.isDarkerThan(light));
}

// ---- Sequence rewrites -------------------------------------------------------------------

TEST_F(BlenderTest, ExpandSoftMasks) {
  // The mask number 7 is only a mark that makes the paint count as masked; the rewrite is expected
  // to work from the entries alone.
  const uint16_t masked = paintAdjustSoftMask(mJob, Flat16({{mCyan, 1000}}), 7);
  const uint16_t content = Flat16({{mMagenta, 2000}});
  const uint16_t bottom = Flat16({{mYellow, 3000}});
  std::vector<uint16_t> entries{bottom, masked, content, kBlendMaskEnd};
  TNBlender::ExpandSoftMasks(mJob, entries);
  // Four entries grow to eleven. The masked paint at index 1 is replaced by six entries: an empty
  // paint in mode 17, a paint marked as mask content, and two group beginnings, each followed by
  // the same group paint. The bottom paint and the content stay one entry each, and the mask end
  // becomes three: 1 + 6 + 1 + 3 = 11.
  ASSERT_EQ(entries.size(), 11u);
  EXPECT_EQ(entries[0], bottom);
  EXPECT_EQ(paifla(mJob, entries[1]), kPaintEmpty);
  EXPECT_EQ(GetBlendMode(mJob, entries[1]), 17);
  EXPECT_EQ(paintGetMaskref(mJob, entries[2]), kMaskContent);
  EXPECT_EQ(entries[3], kBlendGroupBegin);
  EXPECT_EQ(entries[5], kBlendGroupBegin);
  EXPECT_EQ(entries[4], entries[6]);
  EXPECT_EQ(GetBlendMode(mJob, entries[4]), Normal);
  // Content under the mask is marked, the mask end closes the two groups.
  EXPECT_EQ(paintGetMaskref(mJob, entries[7]), kMaskContent);
  EXPECT_EQ(std::vector<uint16_t>(entries.begin() + 8, entries.end()),
            (std::vector<uint16_t>{kBlendGroupEnd, kBlendGroupEnd, kBlendMaskEnd}));

  // Without a masked paint only the mask sections' own masks are cleared.
  const uint16_t g =
      paintAdjustSoftMask(mJob, painewEmpty(mJob, 0, kInkFull100, Normal, kNoSoftMask), 9);
  std::vector<uint16_t> section{kBlendMaskBegin, 3, kBlendGroupBegin, g, content, kBlendGroupEnd,
                                kBlendMaskEnd};
  TNBlender::ExpandSoftMasks(mJob, section);
  // The length stays at seven, since nothing is opened here. The group paint loses its mask number
  // 9, and the content keeps its own paint number, which shows that it was not marked as mask
  // content.
  ASSERT_EQ(section.size(), 7u);
  EXPECT_EQ(paintGetMaskref(mJob, section[3]), kNoSoftMask);
  EXPECT_EQ(section[4], content);
}

TEST_F(BlenderTest, IsolateOverprintBlends) {
  const uint16_t multiply = Flat16({{mCyan, 5000}}, 12800, Multiply);
  const uint16_t plain = Flat16({{mCyan, 5000}}, 12800);
  std::vector<uint16_t> entries{plain, multiply};
  TNBlender::IsolateOverprintBlends(mJob, entries);
  // The multiply paint leaves separations unpainted, so it is wrapped in a group of its own:
  // begin, group paint, paint, end, which makes five entries out of two. The first paint
  // overprints as well, but in Normal mode, and stays as it is.
  ASSERT_EQ(entries.size(), 5u);
  EXPECT_EQ(entries[0], plain);
  EXPECT_EQ(entries[1], kBlendGroupBegin);
  EXPECT_EQ(paifla(mJob, entries[2]), kPaintEmpty);
  EXPECT_EQ(GetBlendMode(mJob, entries[2]), Multiply);
  // Blend mode and opacity move from the paint to the group, and the paint inside becomes Normal
  // at full opacity. Were the 12800 kept in both places, half opacity would be applied twice and
  // leave a quarter.
  EXPECT_EQ(paiopaget(mJob, entries[2]), 12800);
  EXPECT_EQ(GetBlendMode(mJob, entries[3]), Normal);
  EXPECT_EQ(paiopaget(mJob, entries[3]), kInkFull100);
  EXPECT_EQ(entries[4], kBlendGroupEnd);
}

TEST_F(BlenderTest, DropPaintsUnderPlacedFile) {
  const uint16_t placed = Placed();
  const uint16_t a = Flat16({{mCyan, 1000}});
  const uint16_t b = Flat16({{mCyan, 2000}}, 12800);
  const uint16_t g = painewEmpty(mJob, 0, kInkFull100, Normal, kNoSoftMask);
  struct Case {
    std::vector<uint16_t> in;
    bool found;
    std::vector<uint16_t> out;
  };
  // A placed file takes the paints before it along, but only inside its own group: in the third
  // case the group begin and the group paint remain although everything between them goes. The
  // return value reports that a file was found, not how many entries were removed.
  const std::vector<Case> cases{
      {{a, b}, false, {a, b}},
      {{a, placed, b}, true, {b}},
      {{kBlendGroupBegin, g, a, placed, kBlendGroupEnd, b},
       true,
       {kBlendGroupBegin, g, kBlendGroupEnd, b}},
  };
  for (const Case& c : cases) {
    std::vector<uint16_t> entries = c.in;
    EXPECT_EQ(TNBlender::DropPaintsUnderPlacedFile(mJob, entries), c.found);
    EXPECT_EQ(entries, c.out);
  }
  std::vector<uint16_t> alone{a, placed};
  // When nothing else is left above it, the file itself stays as the only entry. Removing it too
  // would leave an empty sequence, which stands for no paint at all.
  EXPECT_TRUE(TNBlender::DropPaintsUnderPlacedFile(mJob, alone));
  ASSERT_EQ(alone.size(), 1u);
  EXPECT_EQ(paifla(mJob, alone[0]), kPaintPlaced);
}

// ---- The walk ----------------------------------------------------------------------------

TEST_F(BlenderTest, EmptySequenceLeavesTemporaryModeAlone) {
  RecordingHandler handler;
  // The count is taken beforehand because the claim is that an empty sequence does not touch the
  // temporary mode. It returns paint 0 and never asks the handler.
  const int32_t counter = TemporaryPaints().Counter();
  EXPECT_EQ(Combine({}, handler), 0);
  EXPECT_EQ(TemporaryPaints().Counter(), counter);
  EXPECT_EQ(handler.stacks, 0);
}

TEST_F(BlenderTest, OpaqueFlatBecomesPermanentWithoutOverprint) {
  RecordingHandler handler;
  const uint16_t paint = Combine({Flat16({{mCyan, 5000}})}, handler);
  EXPECT_EQ(TemporaryPaints().Counter(), 0);
  // The walk may work with temporary paints, but its result has to lie in the permanent range,
  // from kPaintNumberBase up to but not including kTemporaryPaintBase. The counter at 0 shows that
  // temporary mode was switched off again.
  ASSERT_GE(paint, kPaintNumberBase);
  ASSERT_LT(paint, kTemporaryPaintBase);
  EXPECT_EQ(paifla(mJob, paint), kPaintFlat);
  EXPECT_EQ(paisep16(mJob, paint)[mCyan], 5000);
  // Nothing lies beneath the flat that could show through, so the separations it left at 0xFF00
  // come out as a painted 0.
  EXPECT_EQ(paisep16(mJob, paint)[mMagenta], 0);
  EXPECT_EQ(paisep16(mJob, paint)[mSpot], 0);
  EXPECT_EQ(handler.stacks, 0);
}

TEST_F(BlenderTest, HalfFlatOverFlat) {
  RecordingHandler handler;
  const uint16_t b =
      Flat16({{mCyan, 20000}, {mMagenta, 1000}, {mYellow, 0}, {mBlack, 0}, {mSpot, 0}});
  const uint16_t s =
      Flat16({{mCyan, 4000}, {mMagenta, 9000}, {mYellow, 0}, {mBlack, 0}, {mSpot, 0}}, 12800);
  const uint16_t paint = Combine({b, s}, handler);
  ASSERT_EQ(paifla(mJob, paint), kPaintFlat);
  // Half opacity moves each separation halfway from the backdrop to the source: cyan from 20000 to
  // 12000, magenta from 1000 to 5000. The result is fully opaque because the backdrop already was.
  EXPECT_EQ(paisep16(mJob, paint)[mCyan], 20000 + (4000 - 20000) / 2);
  EXPECT_EQ(paisep16(mJob, paint)[mMagenta], 1000 + (9000 - 1000) / 2);
  EXPECT_EQ(paiopaget(mJob, paint), kInkFull100);
  EXPECT_EQ(handler.stacks, 0);
}

TEST_F(BlenderTest, YellowMultiplyAtHalfOpacity) {
  RecordingHandler handler;
  const uint16_t s = Flat16({{mYellow, 24 * 256}}, 12800, Multiply);
  const uint16_t paint = Combine({s}, handler);
  ASSERT_EQ(paifla(mJob, paint), kPaintFlat);
  // Multiply over empty ground gives the ink its own value, 24 %, and half opacity then brings it
  // halfway up from 0: 6144 becomes 3072. The region needs no rasterising although the paint is
  // alone, blended and overprinting.
  EXPECT_EQ(paisep16(mJob, paint)[mYellow], 12 * 256);
  EXPECT_EQ(handler.stacks, 0);
}

TEST_F(BlenderTest, MultiplyOverVignetteRasterises) {
  RecordingHandler handler;
  const uint16_t s = Flat16({{mCyan, 5000}, {mMagenta, 0}, {mYellow, 0}, {mBlack, 0}, {mSpot, 0}},
                            kInkFull100, Multiply);
  EXPECT_EQ(Combine({Vignette(0, 100), s}, handler), 1);
  EXPECT_EQ(handler.stacks, 1);
  // One object is passed on for each of the two paints. The resolution of 300 is the answer of a
  // handler built without any resolutions.
  EXPECT_EQ(handler.lastObjectCount, 2);
  EXPECT_DOUBLE_EQ(handler.lastResolution, 300.0);
}

TEST_F(BlenderTest, OpaqueUpperVignetteWins) {
  RecordingHandler handler;
  const uint16_t upper = Vignette(10, 90);
  // The very number of the upper vignette comes back, so no new paint is made when an opaque paint
  // hides what is below it.
  EXPECT_EQ(Combine({Vignette(0, 100), upper}, handler), upper);
  EXPECT_EQ(handler.stacks, 0);
  // Below full alpha two vignettes are not combined: the region is rasterised.
  EXPECT_EQ(Combine({Vignette(0, 100), Vignette(10, 90, 12800)}, handler), 1);
  EXPECT_EQ(handler.stacks, 1);
}

TEST_F(BlenderTest, HalfFlatOverVignetteGivesVignette) {
  RecordingHandler handler;
  const uint16_t vignette = Vignette(0, 100);
  const uint16_t paint = Combine({vignette, Flat16({{mCyan, 0}}, 12800)}, handler);
  ASSERT_EQ(paifla(mJob, paint), kPaintLinear);
  const paityp& r = *paipoi(mJob, paint);
  // Each end is blended by itself: a flat of 0 % at half opacity leaves 0 at 0 and brings 25600
  // down to 12800. The first colour is in col and the second in ref.
  EXPECT_EQ(colsep16(mJob, r.col)[mCyan], 0);
  EXPECT_EQ(colsep16(mJob, r.ref)[mCyan], 100 * 256 / 2);
  // The matrix must be taken over unchanged, or the new vignette would run over other ground than
  // the one it replaces.
  EXPECT_TRUE(std::equal(r.mat, r.mat + 6, paipoi(mJob, vignette)->mat));
  EXPECT_EQ(handler.stacks, 0);
}

TEST_F(BlenderTest, BackdropRemovalCombinesVignettesEndByEnd) {
  RecordingHandler handler;
  TNBlender& blender = TNBlender::Instance();
  // CombinePaints is called directly here, so the test has to do what the walk otherwise does: set
  // the handler first and turn temporary paints on for the duration of the calls.
  blender.SetHandler(&handler, {});
  TemporaryPaints().Enable(true);
  const TNBlenderPaint backdrop(mJob, Vignette(0, 20), false);
  TNBlenderPaint group(mJob, Vignette(0, 30), false);
  group.setBlendMode(static_cast<BlendMode>(kBlendRemoveBackdrop));
  group.setAlpha(12800);
  unsigned short alpha = kInkFull100;
  TNBlenderPaint out(mJob);
  EXPECT_EQ(blender.CombinePaints(mJob, group, backdrop, &alpha, out,
                                  TNBlenderPaint(mJob, 0, false), false, true),
            0);
  // Removing the backdrop at group alpha 50 %: s + (s - b) per end.
  const uint16_t removed = static_cast<uint16_t>(out.getPaintRef());
  ASSERT_EQ(paifla(mJob, removed), kPaintLinear);
  // The factor of the difference is 25600 / 12800 - 1 = 1, so the far end becomes 30 % + 10 % = 40
  // %, or 10240. At another group alpha the factor changes: at 25 % it would be 3.
  EXPECT_EQ(colsep16(mJob, paipoi(mJob, removed)->ref)[mCyan], 30 * 256 + (30 - 20) * 256);
  // Without the shared geometry the same pair is rasterised.
  EXPECT_EQ(blender.CombinePaints(mJob, group, backdrop, &alpha, out,
                                  TNBlenderPaint(mJob, 0, false), false, false),
            -1);
  // Temporary mode is shared state that outlives this test, and later tests expect a counter of 0,
  // so it has to be switched off here.
  TemporaryPaints().Enable(false);
}

TEST_F(BlenderTest, PlacedFiles) {
  RecordingHandler handler;
  const uint16_t placed = Placed();
  EXPECT_EQ(Combine({Flat16({{mCyan, 5000}}, 12800), placed}, handler), placed);
  // The blender is one shared instance and each walk can change this answer, so it is read
  // straight after the walk it belongs to. A file on top is returned as it is and counts as not
  // sent; a file with paint above it counts as sent.
  EXPECT_FALSE(TNBlender::Instance().PlacedArtSentToRip());
  const uint16_t above = Combine({placed, Flat16({{mCyan, 5000}}, 12800)}, handler);
  EXPECT_TRUE(TNBlender::Instance().PlacedArtSentToRip());
  EXPECT_EQ(paifla(mJob, above), kPaintFlat);
  EXPECT_EQ(handler.stacks, 0);
}

// A region over a placed file is made from the paints above the file alone;
// the file stays beneath it. The separations none of those paints touches
// are left unpainted (the region overprints the file there); those they
// paint, even at 0 %, keep their value and knock the file out.
TEST_F(BlenderTest, PaintsAbovePlacedFileOverprintWhatTheyLeave) {
  RecordingHandler handler;
  const uint16_t placed = Placed();
  const uint16_t group = painewEmpty(mJob, 0, kInkFull100, Normal, kNoSoftMask);
  // Vignette would paint all separations, so this one is built by hand from 0xFF00. Only cyan has
  // values, at both ends, and the rest overprints the file. The last case uses Vignette for
  // contrast and expects 0 where this one expects 0xFF00.
  Values16 from = Filled16(0xFF00);
  Values16 to = Filled16(0xFF00);
  from[static_cast<size_t>(mCyan)] = 20 * 256;
  to[static_cast<size_t>(mCyan)] = 60 * 256;
  const uint16_t cyanVignette = painewlincir16(mJob, kPaintLinear, 0, from.data(), to.data(), 0, 0,
                                               1000, 0, 0, 0, 0, 12800, Normal, kNoSoftMask, 0);
  constexpr int kKept = -1;  // a value other than 0 and unpainted
  constexpr int kUnpainted = 0xFF00;
  struct Case {
    const char* name;
    std::vector<uint16_t> entries;
    paiflag kind;
    int cyan, magenta, spot;  // of the result (the first colour of a vignette)
  };
  // In the case of two paints each one touches a single separation, and the result must keep both:
  // cyan from the first, spot from the second, while magenta, which neither touches, stays
  // unpainted.
  const std::vector<Case> cases{
      {"multiply, cyan only",
       {placed, Flat16({{mCyan, 5000}}, 12800, Multiply)},
       kPaintFlat,
       kKept,
       kUnpainted,
       kUnpainted},
      {"half opaque, magenta and spot at 0 %",
       {placed, Flat16({{mCyan, 5000}, {mMagenta, 0}, {mSpot, 0}}, 12800)},
       kPaintFlat,
       kKept,
       0,
       0},
      {"in a group",
       {placed, kBlendGroupBegin, group, Flat16({{mCyan, 5000}}, 12800, Multiply), kBlendGroupEnd},
       kPaintFlat,
       kKept,
       kUnpainted,
       kUnpainted},
      {"two paints",
       {placed, Flat16({{mCyan, 5000}}, 12800), Flat16({{mSpot, 3000}}, 12800)},
       kPaintFlat,
       kKept,
       kUnpainted,
       kKept},
      {"a vignette", {placed, cyanVignette}, kPaintLinear, kKept, kUnpainted, kUnpainted},
      {"a vignette painting every separation",
       {placed, Vignette(20, 60, 12800)},
       kPaintLinear,
       kKept,
       0,
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const uint16_t paint = Combine(c.entries, handler);
    EXPECT_TRUE(TNBlender::Instance().PlacedArtSentToRip());
    ASSERT_EQ(paifla(mJob, paint), c.kind);
    EXPECT_GE(paint, kPaintNumberBase);
    EXPECT_LT(paint, kTemporaryPaintBase);
    // The same lookup serves both kinds of result: for a flat col holds its only colour, for a
    // vignette the colour of the first end.
    const uint16_t* values = colsep16(mJob, paipoi(mJob, paint)->col);
    const auto check = [&](int slot, int expected) {
      const int value = values[static_cast<size_t>(slot)];
      // A separation that is painted must hold some real ink amount. The exact value is left open
      // on purpose, as this test is about which separations are painted; the blending arithmetic
      // is checked elsewhere.
      if (expected == kKept) {
        EXPECT_NE(value, 0) << "slot " << slot;
        EXPECT_NE(value, kUnpainted) << "slot " << slot;
      } else {
        EXPECT_EQ(value, expected) << "slot " << slot;
      }
    };
    check(mCyan, c.cyan);
    check(mMagenta, c.magenta);
    check(mSpot, c.spot);
  }
  EXPECT_EQ(handler.stacks, 0);
  EXPECT_EQ(TemporaryPaints().Counter(), 0);
}

TEST_F(BlenderTest, MalformedSequencesRasterise) {
  RecordingHandler handler;
  const uint16_t a = Flat16({{mCyan, 5000}});
  // The sequences break off or close in different ways: groups that never end, a mask that begins
  // as the last entry, an end with nothing open, a mask closed twice. The walk must not read past
  // the end of the list for a missing entry.
  const std::vector<std::vector<uint16_t>> cases{
      {kBlendGroupBegin},
      {a, kBlendMaskBegin},
      {kBlendGroupEnd},
      {a, kBlendMaskEnd, kBlendMaskEnd},
      {kBlendGroupBegin, kBlendGroupBegin, kBlendGroupBegin},
      {kBlendMaskBegin, 3, kBlendGroupBegin},
  };
  for (const auto& entries : cases) {
    handler.stacks = 0;
    Combine(entries, handler);
    EXPECT_EQ(handler.stacks, 1);
    // The walk gives up in the middle of these sequences, and must still leave temporary mode on
    // that way out.
    EXPECT_EQ(TemporaryPaints().Counter(), 0);
  }
  // Nesting far deeper than any builder makes ends in a rasterised region too.
  std::vector<uint16_t> deep;
  const uint16_t g = painewEmpty(mJob, 0, kInkFull100, Normal, kNoSoftMask);
  // Each level is a group begin followed by its group paint, and none is closed, so the list has
  // 1001 entries with the flat. The region must be rasterised once, not once for each level that
  // is abandoned.
  for (int i = 0; i < 500; ++i) {
    deep.push_back(kBlendGroupBegin);
    deep.push_back(g);
  }
  deep.push_back(a);
  handler.stacks = 0;
  Combine(deep, handler);
  EXPECT_EQ(handler.stacks, 1);
}

// A mask section as the flattener's stack builder writes it: the masked
// object's group, then the mask's group, whose paint carries the soft mask.
// Rasterised, the object's group gets a soft mask of the mask's objects with
// the mask's flags; a mask the object cannot get leaves the object out (and
// is counted) rather than drawn unmasked; a soft-mask number without a
// pattern is no mask, as in the render. Walked, a flat mask is one value.
TEST_F(BlenderTest, MaskSectionsAsObjects) {
  const uint16_t empty = painewEmpty(mJob, 0, kInkFull100, Normal, kNoSoftMask);
  const uint16_t object = Flat16({{mCyan, 20000}});
  const uint16_t content = Flat16({{mBlack, 12800}});
  // Builds the soft mask as an object: a group with one box of the content paint, the same size as
  // the region. The returned paint is the empty group paint carrying that mask. The group is
  // handed over to masknew and is not deleted here.
  const auto maskOf = [&](int flags) {
    QorDB::Sequence* group = QorDB::gronew();
    QorDB::Path* box = QorDB::rec2pat(0, 0, 1000, 1000);
    box->setPaint(content);
    QorDB::objins(group, box);
    return paintAdjustSoftMask(mJob, empty, masknew(mJob, group, flags));
  };
  struct Case {
    const char* name;
    uint16_t maskPaint;
    bool withContent;
    bool objectDrawn;
    int maskFlags;  // of the object's soft mask; -1: unmasked
    int lost;
    bool analytic;
  };
  // The last two cases have no mask object in the region. With flags 1 | 2 nothing lets the object
  // through, so it is left out; with 1 | 4 nothing holds it back, so it is drawn unmasked. Both
  // are correct results and count no lost mask. Only the group paint without a mask counts one, as
  // there the content cannot be applied.
  const Case cases[] = {
      {"luminosity", maskOf(1), true, true, 1, 0, true},
      {"alpha, hidden outside", maskOf(1 | 2 | 8), true, true, 1 | 2 | 8, 0, true},
      {"no pattern behind the number", paintAdjustSoftMask(mJob, empty, 7777), true, true, -1, 0,
       true},
      {"a group paint without a mask", empty, true, false, -1, 1, false},
      {"hidden outside, no mask object here", maskOf(1 | 2), false, false, -1, 0, true},
      {"inverted, no mask object here", maskOf(1 | 4), false, true, -1, 0, true},
  };
  // One shape serves all cases; the call does not take it over, so it is removed after the loop.
  QorDB::Path* shape = QorDB::rec2pat(0, 0, 1000, 1000);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint16_t> entries{
        kBlendMaskBegin,  3,          kBlendGroupBegin, 3, object, kBlendGroupEnd,
        kBlendGroupBegin, c.maskPaint};
    if (c.withContent) entries.push_back(content);
    entries.insert(entries.end(), {kBlendGroupEnd, kBlendMaskEnd});
    // The count runs on over the life of the shared blender, so each case compares the difference
    // and not the total.
    const int lostBefore = TNBlender::Instance().MasksLost();
    QorDB::SpatialTree* tree = TNBlender::Instance().GetObjectForPaintStack(mJob, entries, shape);
    ASSERT_NE(tree, nullptr);
    QorDB::Object* section = tree->getHeader();
    ASSERT_NE(section, nullptr);
    ASSERT_TRUE(section->isList());
    // The tree holds the section as a list, and the first object in that list is the masked one.
    // An empty list is a valid outcome: it means that the object was left out.
    QorDB::Object* drawn = section->asList()->getHeader();
    EXPECT_EQ(drawn != nullptr, c.objectDrawn);
    if (drawn) {
      const uint16_t mask = paintGetMaskref(mJob, drawn->getPaint());
      if (c.maskFlags < 0) {
        EXPECT_EQ(mask, kNoSoftMask);
      } else {
        ASSERT_NE(mask, kNoSoftMask);
        EXPECT_EQ(maskGetFlags(mJob, mask), c.maskFlags);
        ASSERT_NE(maskGetObject(mJob, mask), nullptr);
        // The mask must hold the one content paint of the section and nothing of the masked
        // object.
        EXPECT_EQ(maskGetObject(mJob, mask)->asList()->getCount(), 1);
      }
    }
    EXPECT_EQ(TNBlender::Instance().MasksLost() - lostBefore, c.lost);
    // The tree belongs to the caller, and drawn points into it, so it is deleted only after the
    // last look at that object.
    QorDB::spadel(tree);
    RecordingHandler handler;
    Combine(entries, handler);
    // The same entries are now walked instead of turned into objects. A fresh handler for each
    // case keeps the counts apart.
    EXPECT_EQ(handler.stacks, c.analytic ? 0 : 1);
  }
  QorDB::objrem(shape);
}

TEST_F(BlenderTest, StackAnalysisRendersWhatCannotBeCombined) {
  // Multiply over a vignette: the analyser renders the region into a
  // virtual paint of its lowest, highest and mean colours.
  QorPaintStack stack(mJob, nullptr);
  // Paints are added from the bottom up, so the multiply flat lies over the vignette.
  stack.AddPaint(QorPaint(mJob, Vignette(0, 100)));
  stack.AddPaint(
      QorPaint(mJob, Flat16({{mCyan, 0}, {mMagenta, 5000}, {mYellow, 0}, {mBlack, 0}, {mSpot, 0}},
                            kInkFull100, Multiply)));
  const QorSys::tn_rectangle<int> rect{0, 0, 1000, 1000};
  const QorColor lowest = stack.GetMinimumColor(rect);
  const QorColor highest = stack.GetMaximumColor(rect);
  EXPECT_EQ(paifla(mJob, static_cast<uint16_t>(stack.GetAnalysedPaint())), kPaintVirtual);
  // The flat adds no cyan, so the spread in cyan comes from the vignette alone, and the magenta
  // from the flat alone. The checks compare instead of naming values because the colours come from
  // a rendering.
  EXPECT_LT(lowest.GetValues()[mCyan], highest.GetValues()[mCyan]);
  EXPECT_GT(highest.GetValues()[mMagenta], 0);
}

// ---- Combiners ---------------------------------------------------------------------------

TEST_F(BlenderTest, CompositeColorArrays) {
  Values16 s = Filled16(0);
  Values16 b = Filled16(0);
  Values16 g = Filled16(0);
  Values16 out{};
  s[0] = 25600;
  s[mSpot] = 20000;
  b[1] = 12800;
  b[mSpot] = 4000;
  unsigned short alpha = kInkFull100;
  // The last argument, true, limits the work to the four process slots. The spot slot has 20000
  // over 4000 and would not be 0 otherwise. Cyan goes from 0 halfway to 25600, which is 12800.
  TNBlender::CompositeColorArrays(mJob, s.data(), b.data(), g.data(), 12800, kInkFull100,
                                  kInkFull100, kInkFull100, out.data(), &alpha, Normal, false,
                                  true);
  for (size_t i = 4; i < 64; ++i) EXPECT_EQ(out[i], 0) << i;
  EXPECT_EQ(out[0], 12800);

  // Luminosity: the spot ink composites as Normal.
  TNBlender::CompositeColorArrays(mJob, s.data(), b.data(), g.data(), 12800, kInkFull100,
                                  kInkFull100, kInkFull100, out.data(), &alpha, Luminosity, false,
                                  false);
  EXPECT_EQ(out[mSpot], QorBlender::kBlendSeparation.Blend(Normal, 20000, 4000, 12800, kInkFull100,
                                                           kInkFull100, true, 0, 0, 0, false));

  // A 50 % black soft mask keeps the backdrop colour and lowers the alpha.
  Values16 mask = Filled16(0);
  mask[3] = 12800;
  // The alpha starts at an arbitrary value so that a call which fails to write it is caught by the
  // comparison below.
  unsigned short maskAlpha = 777;
  TNBlender::CompositeColorArrays(mJob, mask.data(), b.data(), g.data(), kInkFull100, kInkFull100,
                                  kInkFull100, kInkFull100, out.data(), &maskAlpha, kBlendSoftMask,
                                  false, false);
  EXPECT_EQ(out, b);
  uint16_t blended[4] = {};
  QorBlender::kBlendHSL.BlendColors(kBlendSoftMask, mask.data(), b.data(), blended);
  // The blend function puts the mask's strength in the first of its four outputs, and the
  // composite has to pass on that same number as alpha. A mask of 50 % black must neither hide
  // everything nor nothing, hence the two bounds.
  EXPECT_EQ(maskAlpha, blended[0]);
  EXPECT_LT(maskAlpha, kInkFull100);
  EXPECT_GT(maskAlpha, 0);
}

// ---- The flattener's handler -------------------------------------------------------------

class FlattenerHandlerTest : public BlenderTest {
 protected:
  void SetUp() override {
    BlenderTest::SetUp();
    FileSelector::Instance().setUseTempFiles(true);
    // The cancel flag is global and some of these tests raise it on purpose, so it is cleared
    // before and after each test. A flag left standing would spoil the checks of the next one.
    QorSys::cancelset(false);
  }
  void TearDown() override {
    QorSys::cancelset(false);
    // The files are removed while temporary files are still switched on, and the tree is deleted
    // before the base class takes down what it set up.
    FileSelector::Instance().RemoveTempFiles();
    FileSelector::Instance().setUseTempFiles(false);
    if (mTree) QorDB::spadel(mTree);
    BlenderTest::TearDown();
  }
  // 10 mm square at 150 ppi (59 pixels); one box of `paint` over it.
  FlattenerPaintHandler MakeHandler(bool jpeg, double resolution = 150.0, bool knockout = false) {
    // This sets mSquare, which Objects, MakePicture and the vignettes of these tests read, so
    // MakeHandler has to be called first. Until then the square is empty.
    const int ppi = QorDB::getppi();
    mSquare = {0, 0, ppi * 10 / 254, ppi * 10 / 254};
    const int pixels = static_cast<int>(mSquare.right * resolution / ppi + 0.5);
    return FlattenerPaintHandler(jpeg, resolution, resolution,
                                 SC::EnvironmentFactory(mJob, mSquare, pixels, pixels),
                                 SC::CacheObjectFactory(*mJob), 0, 0.0, 0.0, true, knockout, false);
  }
  QorDB::List* Objects(uint16_t paint) {
    // The fixture owns a single tree, so a second call deletes the first one and the list returned
    // earlier becomes invalid.
    if (mTree) QorDB::spadel(mTree);
    mTree = QorDB::spanew();
    // The box reaches 1000 units beyond the square on every side, so none of its edges falls into
    // the rendered region and the paint alone decides the pixels.
    QorDB::objins(mTree, Box(mSquare.top - 1000, mSquare.left - 1000, mSquare.bottom + 1000,
                             mSquare.right + 1000, paint));
    return mTree;
  }
  // makePicture of the objects rendered `pixels` square through `table`,
  // without gradation noise.
  struct Picture {
    int code = 0;
    QorSys::filref file;
    uint8_t color[64] = {};
    // The index is the channel of the written picture and the value the separation slot it holds.
    // The entries stay at -1 for channels that the picture does not have.
    std::vector<int> slots = std::vector<int>(64, -1);
    std::vector<std::string> names = std::vector<std::string>(64);
  };
  Picture MakePicture(FlattenerPaintHandler& handler, QorDB::List* objects, int pixels,
                      SC::SP<SC::SeparationTable> table) {
    auto options = SC::OptionsRipFactory();
    // Noise would scatter the rendered values, and the checks below compare single bytes.
    options->Set("GradationNoise", 0);
    auto converter =
        SC::ScanConverterFactory(SC::EnvironmentFactory(mJob, mSquare, pixels, pixels), table,
                                 QorSys::tn_rectangle<int>{0, 0, pixels, pixels}, objects, options,
                                 SC::CacheObjectFactory(*mJob), {}, 1.0);
    Picture picture;
    picture.code = handler.makePicture(converter, 150.0, picture.file, picture.color, picture.slots,
                                       picture.names);
    return picture;
  }
  QorSys::tn_rectangle<int> mSquare{};
  QorDB::SpatialTree* mTree = nullptr;
};

TEST_F(FlattenerHandlerTest, UniformRegionBecomesFlat) {
  FlattenerPaintHandler handler = MakeHandler(false);
  const uint16_t flat =
      Flat16({{mCyan, 40 * 256}, {mMagenta, 0}, {mYellow, 0}, {mBlack, 0}, {mSpot, 0}});
  const int paint = handler.handlePaintStack(mJob, Objects(flat), mSquare, 150.0);
  // 0 is the answer for a failure, so this comes before the number is used as a paint. A region of
  // one colour needs no picture file and gives a flat.
  ASSERT_GT(paint, 0);
  ASSERT_EQ(paifla(mJob, static_cast<uint16_t>(paint)), kPaintFlat);
  // The ink byte of 40 % is 102; (102 / 255) x 25600 truncated.
  EXPECT_EQ(paisep16(mJob, static_cast<uint16_t>(paint))[mCyan],
            static_cast<int>(102 / 255.0 * 25600));
  EXPECT_EQ(paisep16(mJob, static_cast<uint16_t>(paint))[mMagenta], 0);
  EXPECT_FALSE(QorSys::Progress::isCanceled());
}

TEST_F(FlattenerHandlerTest, VignetteRegionBecomesTiffPicture) {
  FlattenerPaintHandler handler = MakeHandler(false);
  Values16 a = Filled16(0);
  Values16 b = Filled16(0);
  a[mSpot] = 0;
  b[mSpot] = kInkFull100;
  // Cyan is the same at both ends. It must still get a channel of its own, since a separation is
  // left out for having no ink and not for being constant.
  a[mCyan] = 5000;
  b[mCyan] = 5000;
  const uint16_t vignette =
      painewlincir16(mJob, kPaintLinear, 0, a.data(), b.data(), 0, 0, 0, mSquare.right, 0, 0, 0,
                     kInkFull100, Normal, kNoSoftMask, 0);
  QorDB::List* objects = Objects(vignette);
  SC::AllPassSeparationFilter all;
  const int pixels = 20;
  const Picture picture = MakePicture(
      handler, objects, pixels, SC::SeparationTableJobFactory(mJob, all, false, false, false));
  ASSERT_EQ(picture.code, FlattenerPaintHandler::cPictureWritten);
  const auto& slots = picture.slots;
  const auto& names = picture.names;
  const auto& color = picture.color;
  const auto& file = picture.file;
  // Magenta, yellow and black carry no ink: left out.
  EXPECT_EQ(slots[0], mCyan);
  EXPECT_EQ(slots[1], mSpot);
  EXPECT_EQ(slots[2], -1);
  EXPECT_EQ(names[0], "Cyan");
  EXPECT_EQ(names[1], "Spot Orange");
  // For a separation that the picture carries the colour is 100, although its ink here is only
  // 5000 of 25600: the amounts are in the pixels. A separation that was left out gets 0.
  EXPECT_EQ(color[mCyan], 100);
  EXPECT_EQ(color[mMagenta], 0);

  TIFF* tiff = TIFFOpen(file.getFullPathAsUtf8().c_str(), "r");
  ASSERT_NE(tiff, nullptr);
  uint32_t width = 0;
  uint32_t height = 0;
  uint16_t samples = 0;
  TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &width);
  TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &height);
  TIFFGetField(tiff, TIFFTAG_SAMPLESPERPIXEL, &samples);
  EXPECT_EQ(width, static_cast<uint32_t>(pixels));
  EXPECT_EQ(height, static_cast<uint32_t>(pixels));
  ASSERT_EQ(samples, 2);
  // The resolution reads back as the 150 pixels per inch it was made at, so
  // the mapped picture covers the region it was rendered from.
  float xResolution = 0;
  uint16_t unit = 0;
  ASSERT_TRUE(TIFFGetField(tiff, TIFFTAG_XRESOLUTION, &xResolution));
  TIFFGetFieldDefaulted(tiff, TIFFTAG_RESOLUTIONUNIT, &unit);
  EXPECT_EQ(unit, RESUNIT_INCH);
  EXPECT_FLOAT_EQ(xResolution, 150.0F);
  char* inks = nullptr;
  ASSERT_TRUE(TIFFGetField(tiff, TIFFTAG_INKNAMES, &inks));
  // The ink names are stored one after another, each ended by a zero byte, so this comparison
  // reaches only the first.
  EXPECT_STREQ(inks, "Cyan");
  std::vector<uint8_t> row(TIFFScanlineSize(tiff));
  ASSERT_EQ(TIFFReadScanline(tiff, row.data(), 0), 1);
  // Cyan 5000 everywhere: ink byte 50, stored as its complement.
  EXPECT_EQ(row[0], 255 - (5000 * 255 + 12800) / 25600);
  // The spot ramps from left to right.
  EXPECT_GT(row[1], row[row.size() - 1]);
  TIFFClose(tiff);

  // The whole road: a mapped paint of the job.
  const int paint = handler.handlePaintStack(mJob, objects, mSquare, 150.0);
  ASSERT_GT(paint, 0);
  EXPECT_EQ(paifla(mJob, static_cast<uint16_t>(paint)), kPaintMapped);
}

TEST_F(FlattenerHandlerTest, JpegPictureHasFourChannels) {
  FlattenerPaintHandler handler = MakeHandler(true);
  Values16 a = Filled16(0);
  Values16 b = Filled16(0);
  b[mMagenta] = kInkFull100;
  const uint16_t vignette =
      painewlincir16(mJob, kPaintLinear, 0, a.data(), b.data(), 0, 0, 0, mSquare.right, 0, 0, 0,
                     kInkFull100, Normal, kNoSoftMask, 0);
  QorDB::List* objects = Objects(vignette);
  const int pixels = 24;
  const Picture picture =
      MakePicture(handler, objects, pixels, SC::SeparationTableCmykFactory(mJob, false));
  ASSERT_EQ(picture.code, FlattenerPaintHandler::cPictureWritten);
  std::ifstream in(picture.file.getFullPathAsUtf8(), std::ios::binary);
  const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
  // JFIF density: units 1 (dots per inch) at byte 13, the horizontal
  // density big-endian at 14: the 150 pixels per inch it was made at.
  ASSERT_GT(bytes.size(), 16U);
  // The name follows the two-byte start marker, the two-byte segment marker and the two-byte
  // length. Without it the bytes read next would not be the density.
  ASSERT_EQ(std::string(bytes.begin() + 6, bytes.begin() + 10), "JFIF");
  EXPECT_EQ(bytes[13], 1);
  EXPECT_EQ(bytes[14] << 8 | bytes[15], 150);
  QorSys::MemoryByteSource source(bytes.data(), bytes.size());
  QorSys::JpegRowReader reader(source);
  ASSERT_TRUE(reader.Start());
  EXPECT_EQ(reader.GetWidth(), static_cast<uint32_t>(pixels));
  EXPECT_EQ(reader.GetHeight(), static_cast<uint32_t>(pixels));
  EXPECT_EQ(reader.GetComponents(), 4);
  std::vector<uint8_t> row(static_cast<size_t>(pixels) * 4);
  ASSERT_TRUE(reader.ReadRow(row.data()));
  // Magenta ramps up from left to right (lossy: within a few levels).
  EXPECT_LT(row[1], 30);
  // Four bytes make a pixel and magenta is the second, so the last pixel's magenta is at 23 * 4 +
  // 1 = 93. Unlike in the TIFF picture, more ink reads as a higher value here.
  EXPECT_GT(row[(pixels - 1) * 4 + 1], 200);
}

TEST_F(FlattenerHandlerTest, RegionTooLargeToHoldIsOutOfMemory) {
  // 60000 x 60000 pixels of five channels: refused before a line is held.
  FlattenerPaintHandler handler = MakeHandler(false);
  SC::AllPassSeparationFilter all;
  // The region needs 60000 * 60000 * 5 = 18000000000 bytes, more than 32 bits can hold. Worked out
  // in 32 bits the size would wrap to 820130816 and look affordable, so the check needs a wider
  // type.
  const int pixels = 60000;
  auto converter =
      SC::ScanConverterFactory(SC::EnvironmentFactory(mJob, mSquare, pixels, pixels),
                               SC::SeparationTableJobFactory(mJob, all, false, false, false),
                               QorSys::tn_rectangle<int>{0, 0, pixels, pixels}, Objects(1),
                               SC::OptionsRipFactory(), SC::CacheObjectFactory(*mJob), {}, 1.0);
  QorSys::filref file;
  uint8_t color[64] = {};
  std::vector<int> slots(64, -1);
  std::vector<std::string> names(64);
  EXPECT_EQ(handler.makePicture(converter, 150.0, file, color, slots, names),
            FlattenerPaintHandler::cOutOfMemory);
  EXPECT_TRUE(QorSys::Progress::isCanceled());
}

TEST_F(FlattenerHandlerTest, MissingResolutionWarnsAndCancels) {
  FlattenerPaintHandler handler = MakeHandler(false);
  EXPECT_EQ(handler.handlePaintStack(mJob, Objects(1), mSquare, 0.0), 0);
  EXPECT_TRUE(QorSys::Progress::isCanceled());
  // The flag has to come down again here, or the last check would pass on the cancellation caused
  // by the first call.
  QorSys::cancelset(false);
  // A handler built without an environment and a cache cannot render, even if the resolution is
  // valid. It answers 0 and cancels too.
  FlattenerPaintHandler none;
  EXPECT_EQ(none.handlePaintStack(mJob, Objects(1), mSquare, 150.0), 0);
  EXPECT_TRUE(QorSys::Progress::isCanceled());
}

TEST_F(FlattenerHandlerTest, RipResolutionZeroGivesPaintZero) {
  FlattenerPaintHandler handler(false, 0.0, 0.0, SC::SP<SC::Environment>(),
                                SC::SP<SC::CacheObject>(), 0, 0, 0, true, false, false);
  EXPECT_EQ(handler.GetRipResolution(mJob, nullptr, 0), 0.0);
  const uint16_t s = Flat16({{mCyan, 5000}}, kInkFull100, Multiply);
  // With no resolution to render at, a region that cannot be combined ends as paint 0, so callers
  // of the walk must be ready for that number.
  EXPECT_EQ(Combine({Vignette(0, 100), s}, handler), 0);
  FlattenerPaintHandler capped(false, 300.0, 200.0, SC::SP<SC::Environment>(),
                               SC::SP<SC::CacheObject>(), 0, 0, 0, true, false, false);
  const uint16_t paints[1] = {s};
  // For this flat paint the answer is the 200 passed as third argument, not the 300 before it.
  EXPECT_EQ(capped.GetRipResolution(mJob, paints, 1), 200.0);
}

TEST_F(FlattenerHandlerTest, AnalyzeComplexPaintCombinations) {
  FlattenerPaintHandler handler;
  const TNBlenderPaint vignette(mJob, Vignette(0, 100), false);
  const TNBlenderPaint multiply(mJob, Flat16({{mCyan, 100}}, kInkFull100, Multiply), false);
  const TNBlenderPaint opaque(mJob, Vignette(10, 20), false);
  // The source comes first and the backdrop second. A multiply over a vignette has to be rendered,
  // but neither part of that is enough alone: an opaque source over a vignette and the same
  // multiply over paint 4 both come out as the source only.
  EXPECT_EQ(handler.analyzeComplexPaintCombinations(mJob, multiply, vignette, false), cRip);
  EXPECT_EQ(handler.analyzeComplexPaintCombinations(mJob, opaque, vignette, false), cSourceOnly);
  EXPECT_EQ(handler.analyzeComplexPaintCombinations(mJob, multiply, TNBlenderPaint(mJob, 4, false),
                                                    false),
            cSourceOnly);
}

TEST(KnockoutSimulation, OpaqueInkClearsTheSeparationsBeforeIt) {
  // Four channels; channels 2 and 3 are opaque inks.
  uint8_t line[] = {200, 100, 255, 0,   // full opaque ink at channel 2
                    200, 100, 0,   51,  // channel 3 at 20 %
                    200, 100, 0,   0};  // no opaque ink
  // In each pixel the opaque ink scales down the channels before it by what it leaves uncovered.
  // At 51 of 255 it covers 20 %, so 200 becomes 160 and 100 becomes 80; at 255 both go to 0. The
  // opaque channel itself keeps its value.
  FlattenerPaintHandler::simulateKnockoutEffect(4, 3, line, {2, 3});
  const uint8_t expected[] = {0, 0, 255, 0, 160, 80, 0, 51, 200, 100, 0, 0};
  EXPECT_TRUE(std::equal(std::begin(line), std::end(line), std::begin(expected)));
}

TEST_F(BlenderTest, ScanLineColorManagerFoldingSpotsKeepsSpotBytes) {
  CM::Converter::Settings settings;
  settings.foldSpotInks = true;
  auto engine = std::make_shared<CM::Engine>(std::make_unique<CM::ConverterImpl>(settings, false),
                                             std::make_unique<CM::ConverterState>(mJob, false));
  ScanLineColorManager manager(engine);
  SC::AllPassSeparationFilter all;
  auto table = SC::SeparationTableJobFactory(mJob, all, false, false, false);
  const int channels = table->GetChannelCount();
  // The bytes below are laid out by hand for five channels a pixel, four process and one spot, so
  // another count would shift every index.
  ASSERT_EQ(channels, 5);
  const int pixels = 3;
  // Only the third pixel has spot ink. Its bytes start at index 10, which puts its magenta at 11
  // and its spot at 14.
  std::vector<uint8_t> line{10, 20, 30, 40, 0, 10, 20, 30, 40, 0, 10, 20, 30, 40, 99};
  manager.Transform(mJob, line.data(), pixels, *table);
  // Without spot ink the process bytes stay; the spot bytes are left as
  // they were.
  EXPECT_EQ(std::vector<uint8_t>(line.begin(), line.begin() + 5),
            (std::vector<uint8_t>{10, 20, 30, 40, 0}));
  EXPECT_EQ(line[14], 99);
  // The fold adds the ink to the process channels without clearing the spot byte, so a caller that
  // must not print the ink twice has to drop that channel itself.
  EXPECT_GT(line[11], 20);  // the orange ink folds into magenta
}

}  // namespace
