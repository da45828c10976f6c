// Separation colours: setters with the host's confirmation, the mixing
// conversions and the checks.

#include <kernel/separation/separation_colors.h>
#include <kernel/separation/separation_edit.h>

#include "separation_test_util.h"

#include "kernel/separation/separation_colors_p.h"

#include <genlib/message.h>
#include <syslib/localization.h>

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <string>
#include <vector>

namespace {

using SeparationTest::ExpectTableInvariants;

// Checks how separation colours are changed and how ink values are mixed into RGB and CMYK, for
// single colours, rows, runs and pixels. Tests add inks to the fixture's job, pass values indexed
// by slot and compare the result with worked numbers or with mixing formulas written out in the
// test. Display order matters throughout, because an opaque ink hides what comes before it while
// transparent inks multiply. The setters are also checked for their confirmation callback and the
// event they send, and the flat ink table is compared with the records after a series of edits.
class SeparationColors : public SeparationTest::JobFixture {
 protected:
  void TearDown() override {
    // The controller outlives the test, and the callback installed by one test captures a local
    // counter by reference. Clearing it here, like the message sink, keeps later tests from
    // calling into a dead stack frame.
    SeparationsController::Instance().SetConfirmSeparationColorChangeFunction(nullptr);
    QorGen::SetMessageSink(nullptr);
    JobFixture::TearDown();
  }
  // A colour with `value` in `slot` and nothing elsewhere.
  static std::vector<uint8_t> Colour(std::initializer_list<std::pair<int, int>> values) {
    // Zero means no ink in this form, unlike paint values, where 255 marks an unused slot. Slots
    // must lie in 0 to 63.
    std::vector<uint8_t> colour(64, 0);
    for (auto [slot, value] : values) colour[slot] = static_cast<uint8_t>(value);
    return colour;
  }
};

TEST_F(SeparationColors, SeprgbMixesTransparentAndOpaqueInks) {
  sepnewcmyk(mJob, 0, false);
  const int cyan = sepgetcmyk(mJob, 0);
  struct Case {
    int percent;
    int r, g, b;
  };
  // The display colour 0/143/219 is blended with white by percentage. At 25 % red is 255 - 0.25 *
  // 255 = 191, green 255 - 0.25 * 112 = 227 and blue 255 - 0.25 * 36 = 246.
  for (const Case& c : {Case{100, 0, 143, 219}, Case{25, 191, 227, 246}, Case{0, 255, 255, 255}}) {
    SCOPED_TRACE(c.percent);
    int r = 0, g = 0, b = 0;
    seprgb(mJob, Colour({{cyan, c.percent}}).data(), r, g, b);
    EXPECT_EQ(r, c.r);
    EXPECT_EQ(g, c.g);
    EXPECT_EQ(b, c.b);
  }
}

TEST_F(SeparationColors, AnOpaqueInkCoversWhatLiesBefore) {
  const int black = Add("Deep black", 0, 0, 0, 100);
  const int white = TivaneLib::AddSeparation(mJob, "White", 0.0F, 0, 0, 0, 0, 255, 255, 255, true,
                                             0, 0, 0, false, false, "");
  // White was added after black and therefore lies above it. Being opaque at 100 %, it must leave
  // no trace of the black in any of the three conversions.
  const auto colour = Colour({{black, 100}, {white, 100}});
  int r = 0, g = 0, b = 0, c = 0, m = 0, y = 0, k = 0;
  seprgb(mJob, colour.data(), r, g, b);
  EXPECT_EQ((std::vector<int>{r, g, b}), (std::vector<int>{255, 255, 255}));
  sepcmyk(mJob, colour.data(), false, c, m, y, k);
  EXPECT_EQ((std::vector<int>{c, m, y, k}), (std::vector<int>{0, 0, 0, 0}));
  sepcmyk255(mJob, colour.data(), c, m, y, k);
  EXPECT_EQ((std::vector<int>{c, m, y, k}), (std::vector<int>{0, 0, 0, 0}));
  // White first, black above it: black.
  MoveSeparation(mJob, 1, 0);
  ExpectTableInvariants(mJob, "white first");
  seprgb(mJob, colour.data(), r, g, b);
  EXPECT_EQ(r, 0);
  sepcmyk(mJob, colour.data(), false, c, m, y, k);
  EXPECT_EQ(k, 100);
}

TEST_F(SeparationColors, IntegerAndSixteenBitPaths) {
  const int spot = Add("Half", 50, 0, 0, 50);
  const int other = Add("Tech", 0, 40, 0, 0);
  markSeparationAsTechnical(mJob, other, true);
  int c = 0, m = 0, y = 0, k = 0;
  // 50 % of 50/0/0/50: channel = 65025 * (10000 - 2500) / 10000 = 48768.
  sepcmyk255(mJob, Colour({{spot, 50}}).data(), c, m, y, k);
  // The channel is the light left, scaled to 65025. Rounded down to 255 steps, (48768 + 127) / 255
  // is 191, so the ink is 64, which is 25 % of 255.
  EXPECT_EQ(c, 255 - (48768 + 127) / 255);
  EXPECT_EQ(k, c);
  EXPECT_EQ(m, 0);
  // Disabled separations stay out of the integer path only.
  sepDisable(mJob, 0);
  sepcmyk255(mJob, Colour({{spot, 50}}).data(), c, m, y, k);
  EXPECT_EQ(c, 0);
  sepcmyk(mJob, Colour({{spot, 50}}).data(), false, c, m, y, k);
  EXPECT_EQ(c, 25);
  sepEnable(mJob, 0);

  std::vector<uint16_t> wide(64, 0);
  // The 16-bit form counts in 1/256 of a percent, so 50 % of a 50 % ink comes back as 25 * 256.
  wide[spot] = 50 * 256;
  sepcmyk(mJob, wide.data(), false, c, m, y, k);
  EXPECT_EQ(c, 25 * 256);
  wide[spot] = 0xFF00;  // not painted
  sepcmyk(mJob, wide.data(), false, c, m, y, k);
  EXPECT_EQ(c, 0);

  // A technical ink covers only when asked to.
  const auto layered = Colour({{spot, 100}, {other, 100}});
  // With the flag off the technical ink mixes like a transparent one and adds its 40 magenta. With
  // it on, at 100 %, it wipes out the spot's 50 cyan and 50 black below it.
  sepcmyk(mJob, layered.data(), false, c, m, y, k);
  EXPECT_EQ((std::vector<int>{c, m, y, k}), (std::vector<int>{50, 40, 0, 50}));
  sepcmyk(mJob, layered.data(), true, c, m, y, k);
  EXPECT_EQ((std::vector<int>{c, m, y, k}), (std::vector<int>{0, 40, 0, 0}));
}

TEST_F(SeparationColors, LuminanceAndBlackDisplay) {
  const int black = Add("Plain black", 0, 0, 0, 100);
  const int paper = Add("Paper", 0, 0, 0, 0);
  EXPECT_FLOAT_EQ(TivaneLib::GetLuminance(mJob, black), 0.0F);
  EXPECT_FLOAT_EQ(TivaneLib::GetLuminance(mJob, paper), 100.0F);
  // Without Lab values the luminance above follows from the colour; once they are set, their L of
  // 42 is returned instead.
  sepSetLab(mJob, paper, 42.0F, 1.0F, 2.0F);
  EXPECT_FLOAT_EQ(TivaneLib::GetLuminance(mJob, paper), 42.0F);

  sepnewcmyk(mJob, 3, false);
  const int process = sepgetcmyk(mJob, 3);
  // Filled with 9 so that the expected zeros prove the call wrote all three channels.
  uint8_t rgb[3] = {9, 9, 9};
  sepgetrgb(mJob, process, rgb);
  EXPECT_EQ((std::vector<int>{rgb[0], rgb[1], rgb[2]}), (std::vector<int>{0, 0, 0}));
}

TEST_F(SeparationColors, ARefusedConfirmationChangesNothing) {
  const int slot = Add("Spot", 10, 20, 30, 0);
  // A copy, because the record is edited in place. The later reference named after stays live and
  // shows the second, accepted change without being fetched again.
  const SeparationRecord before = Table().records[slot];
  int asked = 0;
  SeparationsController::Instance().SetConfirmSeparationColorChangeFunction(
      [&asked](jobstr*, int, bool) {
        ++asked;
        return false;
      });
  // Adding the ink may have sent events of its own, so the count starts from here.
  mEvents.Clear();
  // The last argument skips the confirmation when true. With false the callback is asked, and its
  // refusal must stop both the change and the event.
  SeparationSetCMYK(mJob, slot, 50, 50, 50, 50, true, false);
  SeparationSetDisplayColor(mJob, slot, 1, 2, 3, false);
  EXPECT_EQ(asked, 2);
  const SeparationRecord& after = Table().records[slot];
  EXPECT_EQ(
      (std::vector<int>{after.c, after.m, after.y, after.k, after.r, after.g, after.b}),
      (std::vector<int>{before.c, before.m, before.y, before.k, before.r, before.g, before.b}));
  EXPECT_EQ(mEvents.Count(SeparationTest::Code("sdic")), 0);
  // Without confirmation it goes through and sends 'sdic'.
  SeparationSetCMYK(mJob, slot, 50, 50, 50, 50, true, true);
  EXPECT_EQ(after.c, 50);
  EXPECT_EQ(mEvents.Count(SeparationTest::Code("sdic")), 1);
}

TEST_F(SeparationColors, NonStandardProcessInksAreReported) {
  // Registering the text with a known pattern makes the reported message predictable, with the ink
  // names filled in for %s.
  QorSys::Localization::AddString("Tivane", "SEPARATIONS HAVE NON STANDARD COLOR DEFINITION",
                                  "check %s");
  QorGen::RecordingMessageSink sink;
  QorGen::SetMessageSink(&sink);
  sepnewcmyk(mJob, -1, false);
  warnIfbadCMYKSeparations(mJob, false);
  EXPECT_TRUE(sink.Texts().empty());
  // Cyan gets 10 magenta and black drops to 90, so both leave their standard definition. Magenta
  // and yellow are untouched and must not be named.
  SeparationSetCMYK(mJob, sepgetcmyk(mJob, 0), 100, 10, 0, 0, true, true);
  SeparationSetCMYK(mJob, sepgetcmyk(mJob, 3), 0, 0, 0, 90, true, true);
  warnIfbadCMYKSeparations(mJob, false);
  EXPECT_EQ(sink.Texts(), std::vector<std::string>{"check Cyan and Black"});
}

TEST_F(SeparationColors, RowsMixIntoDisplayAndCmykRows) {
  const int spot = TivaneLib::AddSeparation(mJob, "Spot", 0.0F, 100, 0, 0, 0, 0, 143, 219, false, 0,
                                            0, 0, false, false, "");
  // Here 0 is no ink and 255 full ink, the reverse of the coverage row passed to sepcmyklin
  // further down.
  const uint8_t row[3] = {0, 255, 1};
  uint8_t bgra[12];
  std::fill(bgra, bgra + 12, uint8_t{255});
  seprgbadd(mJob, spot, row, bgra, 3, false, false);
  EXPECT_EQ((std::vector<int>{bgra[0], bgra[1], bgra[2]}), (std::vector<int>{255, 255, 255}));
  // Display pixels are stored blue first, so the colour 0/143/219 appears as 219, 143, 0.
  EXPECT_EQ((std::vector<int>{bgra[4], bgra[5], bgra[6]}), (std::vector<int>{219, 143, 0}));
  EXPECT_EQ(bgra[8], 255);  // a value of 1 leaves the pixel alone

  uint8_t cmyk[8] = {0, 0, 0, 0, 0, 0, 0, 0};
  const uint8_t coverage[2] = {0, 255};  // full ink, no ink
  sepcmyklin(mJob, spot, coverage, cmyk, 2);
  EXPECT_EQ((std::vector<int>{cmyk[0], cmyk[1], cmyk[4]}), (std::vector<int>{255, 0, 0}));

  // Every coverage over several backgrounds against the mixing written out:
  // a transparent ink multiplies, channel by channel (0 % inks included); an
  // opaque one covers.
  struct Ink {
    int c, m, y, k;
    bool opaque;
  };
  int number = 0;
  for (const Ink& ink : {Ink{100, 0, 0, 0, false}, Ink{30, 0, 75, 10, false},
                         Ink{0, 0, 0, 0, false}, Ink{0, 60, 0, 40, true}}) {
    const int slot =
        TivaneLib::AddSeparation(mJob, "Mix " + std::to_string(++number), 0.0F, ink.c, ink.m, ink.y,
                                 ink.k, 0, 0, 0, ink.opaque, 0, 0, 0, false, false, "");
    ASSERT_GE(slot, 0);
    const int inks[4] = {ink.c, ink.m, ink.y, ink.k};
    // The backgrounds include both ends and their neighbours, where rounding or a shortcut for
    // empty or full pixels is most likely to differ.
    for (const int background : {0, 1, 77, 128, 254, 255}) {
      std::vector<uint8_t> rowOf(256);
      std::vector<uint8_t> pixels(256 * 4, static_cast<uint8_t>(background));
      for (int v = 0; v < 256; ++v) rowOf[static_cast<size_t>(v)] = static_cast<uint8_t>(v);
      sepcmyklin(mJob, slot, rowOf.data(), pixels.data(), 256);
      for (int v = 0; v < 256; ++v) {
        // Amount of ink, since the row stores the inverse: value 0 is full ink and 255 none. At
        // 255 the background must survive unchanged, even under an opaque ink.
        const int t = 255 - v;
        for (int j = 0; j < 4; ++j) {
          int want = background;
          if (v != 255 && ink.opaque) {
            const double m = 1.0 - background / 255.0;
            // Moves the light left by the background towards that of the ink, in proportion to t.
            // At full ink the background drops out: 40 % black gives 255 * 0.6 = 153 light, so
            // 102.
            want = 255 - static_cast<int>(
                             std::lround(255.0 * (m + (1.0 - inks[j] / 100.0 - m) * t / 255.0)));
          } else if (v != 255) {
            // The product of the two light shares in integers, with 25500 standing for 100 % times
            // 255 and 12750 added to round. For a 30 % ink at full strength on background 0 this
            // is 255 - 179 = 76.
            want = 255 - ((25500 - inks[j] * t) * (255 - background) + 12750) / 25500;
          }
          ASSERT_EQ(pixels[static_cast<size_t>(4 * v + j)], want)
              << "ink " << number << ", background " << background << ", value " << v
              << ", channel " << j;
        }
      }
    }
  }
}

}  // namespace

namespace {

TEST_F(SeparationColors, RunsOfSeparatedPixels) {
  const int spot = TivaneLib::AddSeparation(mJob, "Spot", 0.0F, 100, 0, 0, 0, 0, 143, 219, false, 0,
                                            0, 0, false, false, "");
  const uint8_t row[2] = {255, 0};
  // Both arrays are indexed by slot, and slots that take no part keep a null row.
  const uint8_t* rows[64] = {};
  int percentage[64] = {};
  rows[spot] = row;
  percentage[spot] = 100;
  SeparationRun run;
  run.rows = rows;
  run.percentage = percentage;
  uint8_t bgra[8] = {};
  seprgbrun(mJob, bgra, 2, run);
  // Row value 255 at 100 % shows the full display colour, and the fourth byte stays 0. The second
  // pixel, with value 0, becomes white.
  EXPECT_EQ((std::vector<int>{bgra[0], bgra[1], bgra[2], bgra[3]}),
            (std::vector<int>{219, 143, 0, 0}));
  EXPECT_EQ((std::vector<int>{bgra[4], bgra[5], bgra[6]}), (std::vector<int>{255, 255, 255}));

  // Left out (percentage 255): nothing takes part, every byte white.
  percentage[spot] = 255;
  // The run refers to the percentage array rather than a copy, so the changed entry reaches this
  // call without being assigned again.
  seprgbrun(mJob, bgra, 2, run);
  EXPECT_EQ(std::vector<int>(bgra, bgra + 8), std::vector<int>(8, 255));
}

}  // namespace

namespace {

// The pixel mixing, computed from the records in display order: the inks
// named below the count, each at its pixel value of 255.
std::array<int, 4> ReferencePixelCmyk(const jobstr* job, const uint8_t pixels[64]) {
  const SeparationList& list = *job->separations;
  // Light left per channel, starting from white paper; it is turned into ink only at the end.
  double f[4] = {1.0, 1.0, 1.0, 1.0};
  for (int p = 0; p < list.count; ++p) {
    const int slot = list.displayOrder[p];
    const SeparationRecord& record = list.records[slot];
    // Free slots and zero values are skipped, but disabled inks are not: they still take part in
    // the pixel mixing.
    if (record.IsFree() || pixels[slot] == 0) continue;
    const double share = pixels[slot] / 255.0;
    const int ink[4] = {record.c, record.m, record.y, record.k};
    for (int i = 0; i < 4; ++i) {
      const double k = ink[i] / 100.0;
      // An opaque ink pulls the light towards its own, a transparent one scales it. A 60 % ink at
      // 255 leaves 0.4; an opaque 0 % ink at 51, a share of 0.2, then raises that to 0.4 + 0.6 *
      // 0.2 = 0.52.
      f[i] = record.opaque ? f[i] + ((1.0 - k) - f[i]) * share : f[i] * (1.0 - k * share);
    }
  }
  std::array<int, 4> out{};
  for (int i = 0; i < 4; ++i) out[i] = 255 - static_cast<int>(std::lround(255.0 * f[i]));
  return out;
}

}  // namespace

// The per-pixel conversion reads the flat ink table; every kind of change to
// the table (several of which send no event) shows in the next pixel.
TEST_F(SeparationColors, PixelConversionFollowsEveryChangeOfTheTable) {
  sepnewcmyk(mJob, -1, false);
  const int spot = Add("Spot", 0, 60, 90, 0);
  const int white = Add("White", 0, 0, 0, 0);
  std::array<uint8_t, 64> pixels{};
  // The cast wraps modulo 256, so slot 7 gets 270 - 256 = 14. The 64 values are all different and
  // none is zero, so a mixed-up slot changes the input and no named ink is skipped.
  for (int slot = 0; slot < 64; ++slot) pixels[slot] = static_cast<uint8_t>(37 * slot + 11);
  auto expectReference = [&](const char* step) {
    SCOPED_TRACE(step);
    int c = 0, m = 0, y = 0, k = 0;
    // The conversion runs before the table is fetched below, so it has to pick up the latest
    // change by itself.
    seppixcmyk(mJob, pixels.data(), c, m, y, k);
    EXPECT_EQ((std::array<int, 4>{c, m, y, k}), ReferencePixelCmyk(mJob, pixels.data()));
    const SeparationInkTable* table = GetSeparationInkTable(mJob);
    ASSERT_NE(table, nullptr);
    // The sizes must agree before the loop, which uses the table's size to index the display
    // order. A failure leaves only this lambda, and the later steps still run.
    ASSERT_EQ(table->size, Table().count);
    for (int p = 0; p < table->size; ++p) {
      const SeparationInk& ink = table->inks[p];
      const SeparationRecord& record = Table().records[Table().displayOrder[p]];
      EXPECT_EQ(ink.slot, Table().displayOrder[p]);
      EXPECT_EQ(ink.named, record.IsFree() ? 0 : 1);
      EXPECT_EQ(ink.disabled, record.disabled);
      EXPECT_EQ(ink.opaque, record.opaque);
      EXPECT_EQ((std::array<int, 7>{ink.cmyk[0], ink.cmyk[1], ink.cmyk[2], ink.cmyk[3], ink.rgb[0],
                                    ink.rgb[1], ink.rgb[2]}),
                (std::array<int, 7>{record.c, record.m, record.y, record.k, record.r, record.g,
                                    record.b}));
    }
  };
  expectReference("added");
  SetSeparationColours(mJob, spot, 10, 20, 30, 40, 1, 2, 3, 0, 0, 0, true, true);
  expectReference("colours set");
  TivaneLib::sepSetRGB(mJob, spot, 9, 8, 7);
  expectReference("display colour set");
  markSeparationAsOpaque(mJob, white, true);
  expectReference("opaque");
  // With an opaque ink in the list, a new order changes the mixed colour and not just the order of
  // the table entries.
  MoveSeparation(mJob, 5, 0);
  expectReference("moved");
  // Disabling must show in the table's flag but leave the mixed pixel as it was, since the
  // reference ignores that flag.
  sepDisable(mJob, 1);
  expectReference("disabled");
  ReverseSeparations(mJob);
  expectReference("reversed");
  // Renaming takes a display position, not a slot, and the move and the reversal have shifted
  // positions, so it is looked up at this point.
  RenameSeparationAtPosition(mJob, "m", DisplayPositionOfSlot(mJob, spot), true);
  expectReference("renamed");
  deleteSeparation(mJob, sepgetcmyk(mJob, 2));
  expectReference("deleted");
  FreeSeparationSlot(mJob, white);
  expectReference("freed");
}
