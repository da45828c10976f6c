// The paint table: numbers, fixed paints, the find-or-append rules, the
// temporary table, used marks and the job life events.

#include "tests/kernel/paint/paint_test_util.h"

#include <kernel/paint/patterns.h>

#include <genlib/event.h>

namespace {

using namespace PaintTest;

// Checks how paint numbers map to records and how records enter, leave and are found in the table.
// painewrec searches for an equal record before it appends one, and paipoi turns the resulting
// number back into a record. Entry n has the number 10000 + n, the seven fixed paints also answer
// to 0 to 6, and numbers from 50000 name temporary paints while that table is active. The
// temporary tables are shared by all jobs, so a test that enables them has to disable them again.
class PaintTableTest : public PaintJobTest {};

TEST_F(PaintTableTest, NumbersNameEntriesOrFallBackToPaintZero) {
  const paityp* zero = mJob->paints->table.entries[0].get();
  struct Case {
    int number;
    int entry;  // -1: falls back to paint 0 with the trace
  };
  // The job holds just the fixed entries 0 to 6, so 10006 is the last number that resolves and
  // 10007 already falls back. 50000 fails as well, since the temporary table is off.
  const Case cases[] = {
      {0, 0},     {3, 3},      {6, 6},      {10000, 0},  {10003, 3},
      {10006, 6}, {7, -1},     {8000, -1},  {9996, -1},  {9997, -1},
      {9999, -1}, {10007, -1}, {50000, -1}, {50001, -1}, {65535, -1},
  };
  for (const Case& c : cases) {
    // A new recorder for each case keeps the trace of one number from counting for the next.
    TraceRecorder traces;
    const paityp* record = paipoi(mJob, static_cast<uint16_t>(c.number));
    if (c.entry >= 0) {
      EXPECT_EQ(record, mJob->paints->table.entries[c.entry].get()) << c.number;
      EXPECT_TRUE(traces.Lines().empty()) << c.number;
    } else {
      EXPECT_EQ(record, zero) << c.number;
      EXPECT_TRUE(traces.Has("Paipoi: not a paint " + std::to_string(c.number))) << c.number;
    }
  }
  EXPECT_EQ(paipoi(mJob, 6), paipoi(mJob, 10006));
  EXPECT_TRUE(PaintIsFlag(9996) && PaintIsFlag(9999));
  EXPECT_FALSE(PaintIsFlag(9995) || PaintIsFlag(10000));
}

TEST_F(PaintTableTest, FreshJobHoldsTheSevenFixedPaints) {
  jobstr* fresh = jobnew(false);
  ASSERT_NE(fresh, nullptr);
  PaintScan scan(fresh);
  std::vector<int> numbers;
  for (int n = scan.next(); n >= 0; n = scan.next()) numbers.push_back(n);
  // The scan reports the large numbers, not the short forms 0 to 6, and goes on answering -1 once
  // it has ended.
  EXPECT_EQ(numbers, (std::vector<int>{10000, 10001, 10002, 10003, 10004, 10005, 10006}));
  EXPECT_EQ(scan.next(), -1);

  struct Fixed {
    paiflag kind;
    paiextraflag extra;
    uint16_t color, registration, opacity, screen;
  };
  // Opacity is in 1/256 of a percent: 25600 is 100 · 256, full opacity.
  const Fixed fixed[] = {
      {kPaintFlat, 0, 0, 0, 25600, 0},      {kPaintFlat, 0, 1, 1, 25600, 0},
      {kPaintFlat, 0, 2, 0, 25600, 0xFFFE}, {kPaintEmpty, 0, 0, 0, 25600, 0xFFFE},
      {kPaintFlat, 0, 0, 0, 0, 0xFFFE},     {kPaintFlat, kPaintAlphaIsShape, 2, 0, 0, 0xFFFE},
      {kPaintFlat, 0, 0, 0, 25600, 0},
  };
  for (int i = 0; i < 7; ++i) {
    const paityp& r = *paipoi(fresh, static_cast<uint16_t>(i));
    EXPECT_EQ(r.fla, fixed[i].kind) << i;
    EXPECT_EQ(r.extfla, fixed[i].extra) << i;
    EXPECT_EQ(r.col, fixed[i].color) << i;
    EXPECT_EQ(r.reg, fixed[i].registration) << i;
    EXPECT_EQ(r.opa, fixed[i].opacity) << i;
    EXPECT_EQ(r.scr, fixed[i].screen) << i;
    EXPECT_EQ(r.maskref, kNoSoftMask) << i;
    // The use rectangle starts inside out, lowest above highest, so the first rectangle joined to
    // it sets both bounds.
    EXPECT_EQ(r.userect[0], 10000000) << i;
    EXPECT_EQ(r.userect[1], -10000000) << i;
  }
  // The object database gives new groups the empty paint 3.
  std::unique_ptr<QorDB::Sequence> group(QorDB::gronew());
  EXPECT_EQ(group->getPaint(), 3);
}

TEST_F(PaintTableTest, FindOrAppendRules) {
  // The values of fixed paint 0: its small number with fixed numbers
  // allowed, 10000 without; entry 6 is never met.
  EXPECT_EQ(painewrec(mJob, kPaintFlat, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, kOpaque, Normal,
                      kNoSoftMask, 0, true),
            0);
  EXPECT_EQ(painewrec(mJob, kPaintFlat, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, kOpaque, Normal,
                      kNoSoftMask, 0, false),
            10000);
  EXPECT_EQ(painewrec(nullptr, kPaintFlat, 0, 5, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, kOpaque, Normal,
                      kNoSoftMask, 0, true),
            0);

  struct Variant {
    const char* what;
    paiflag kind;
    uint16_t screen, registration;
    int geometry;
    bool sameAsBase;
  };
  const Variant variants[] = {
      {"empty: other screen", kPaintEmpty, 7, 0, 0, true},
      {"empty: other registration", kPaintEmpty, 0xFFFE, 1, 0, true},
      {"empty: other geometry", kPaintEmpty, 0xFFFE, 0, 99, true},
      {"flat: other screen", kPaintFlat, 7, 0, 0, false},
      {"flat: other registration", kPaintFlat, 0xFFFE, 1, 0, false},
      {"flat: other geometry", kPaintFlat, 0xFFFE, 0, 99, false},
  };
  for (const Variant& v : variants) {
    // An opacity of 12800, 50 %, matches none of the fixed paints, so the base record cannot be
    // mistaken for one of them.
    const uint16_t base = painewrec(mJob, v.kind, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 12800,
                                    Multiply, kNoSoftMask, 0xFFFE, true);
    const uint16_t other = painewrec(mJob, v.kind, 0, 2, 0, 0, 0, v.geometry, 0, 0, 0, 0, 0,
                                     v.registration, 12800, Multiply, kNoSoftMask, v.screen, true);
    // Empty paints put no ink down, so screen, registration and geometry are left out of their
    // comparison; flat paints compare all three.
    EXPECT_EQ(base == other, v.sameAsBase) << v.what;
  }
  // Opacity, blend mode, soft mask and extra flags always count.
  const uint16_t a = painewEmpty(mJob, 0, 12800, Normal, kNoSoftMask);
  // A difference of 1/256 of a percent is enough for a new record.
  EXPECT_NE(a, painewEmpty(mJob, 0, 12801, Normal, kNoSoftMask));
  EXPECT_NE(a, painewEmpty(mJob, 0, 12800, Screen, kNoSoftMask));
  EXPECT_NE(a, painewEmpty(mJob, kPaintKnockout, 12800, Normal, kNoSoftMask));
  EXPECT_EQ(a, painewEmpty(mJob, 0, 12800, Normal, kNoSoftMask));
}

TEST_F(PaintTableTest, TemporaryNumbersResolveOnlyWhileActive) {
  auto& temporary = TemporaryPaints();
  const uint16_t inJob = Flat(Only({{mCyan, 40}}));
  // The fixed paints occupy 10000 to 10006, so the first paint of a test gets 10007 or more.
  ASSERT_GE(inJob, 10007);
  temporary.Enable(true);
  const uint16_t first = Flat(Only({{mCyan, 40}}));
  const uint16_t second = Flat(Only({{mCyan, 40}}));
  EXPECT_EQ(first, 50000);
  EXPECT_EQ(second, 50001) << "no de-duplication in the temporary table";
  const paityp* record = paipoi(mJob, first);
  EXPECT_EQ(record, temporary.At(0));
  // The way back from a record finds the table that holds it: temporary records answer from 50000
  // on, fixed ones with their small number.
  EXPECT_EQ(getPaintIndex(mJob, record), 50000);
  EXPECT_EQ(getPaintIndex(mJob, paipoi(mJob, inJob)), inJob);
  EXPECT_EQ(getPaintIndex(mJob, paipoi(mJob, 3)), 3);
  temporary.Enable(false);
  TraceRecorder traces;
  EXPECT_EQ(paipoi(mJob, first), paipoi(mJob, 0));
  EXPECT_TRUE(traces.Has("Paipoi: not a paint 50000"));
  paityp stray;
  // A record that lies in neither table has no number, even though its fields may equal those of a
  // stored one.
  EXPECT_EQ(getPaintIndex(mJob, &stray), -1);
}

TEST_F(PaintTableTest, ClosingAJobClearsTheTemporaryTables) {
  auto& temporary = TemporaryPaints();
  temporary.Enable(true);
  Flat(Only({{mCyan, 10}}));
  EnableTemporaryPatternObjects(true);
  patnew(mJob, QorDB::gronew(), 10, 0, 0, 10, 0);
  jobstr* other = jobnew(false);
  // The job closed here is not the one that made the temporary paint and pattern, and yet both
  // tables are emptied.
  jobClose(other);
  EXPECT_EQ(temporary.Size(), 0U);
  EXPECT_EQ(TemporaryPatterns().Size(), 0U);
  EXPECT_TRUE(temporary.IsActive()) << "clearing keeps the counter";
  // Activity is counted, so each enable needs its own disable; otherwise paints made later would
  // still go to the temporary table.
  temporary.Enable(false);
  EnableTemporaryPatternObjects(false);
}

TEST_F(PaintTableTest, AFullTableNeverHandsOutAnotherPaintsNumber) {
  paityp record;
  while (TableSize() < static_cast<std::size_t>(kMaxPaintCount)) {
    // Each record carries its own entry index in par1, which makes it unlike the others added here
    // and lets it be found again below.
    record.par1 = static_cast<int>(TableSize());
    ASSERT_TRUE(paiaddrec(mJob, record));
  }
  // 65535 is the largest 16-bit number. With the offset of 10000 it names entry 55535, so the
  // table is full at 55536 records.
  EXPECT_EQ(paipoi(mJob, 65535), mJob->paints->table.entries.back().get());
  TraceRecorder traces;
  record.par1 = -5;  // equal to no record
  // One more record would need number 65536, which does not fit in 16 bits and would wrap round to
  // 0. The call gives paint 0 with a trace and leaves the table as it is.
  EXPECT_EQ(painewrec(mJob, record, true), 0);
  EXPECT_TRUE(traces.Has("Too many paints"));
  EXPECT_EQ(TableSize(), static_cast<std::size_t>(kMaxPaintCount));
  record.par1 = 1000;
  // The record with par1 1000 is entry 1000, hence 10000 + 1000.
  EXPECT_EQ(painewrec(mJob, record, true), 11000) << "existing records are still found";
}

TEST_F(PaintTableTest, UsedMarksAndPictureNumbers) {
  const int geometry[6] = {0, 0, 10000, 0, 0, 10000};
  // The same geometry shifted by (50, 60), with size and direction unchanged.
  const int moved[6] = {50, 60, 10050, 60, 50, 10060};
  const uint16_t a = painewepsf(mJob, 0, 4, geometry, 0, kOpaque, Normal, kNoSoftMask, 0, 0);
  const uint16_t b = painewepsf(mJob, 0, 4, moved, 0, kOpaque, Normal, kNoSoftMask, 0, 0);
  const uint16_t flat = Flat(Only({{mCyan, 20}}));
  // The four calls build on one another: a flat paint is refused, a stores 7, b finds it through
  // the shared picture, and a then answers with it. Another order would give other results.
  EXPECT_EQ(paidelnum(mJob, flat, 3), -1);
  EXPECT_EQ(paidelnum(mJob, a, 7), 0) << "a first placed paint keeps the number given";
  EXPECT_EQ(paidelnum(mJob, b, 9), 7) << "a translated copy takes over the number";
  EXPECT_EQ(paidelnum(mJob, a, 9), 7) << "a used paint answers the number it keeps";

  paiusecle(mJob);
  EXPECT_EQ(GetUsedPictureCount(mJob), 0);
  EXPECT_EQ(paipoi(mJob, a)->use, 0xFFFF);
  paiusecle(mJob);
  paiuseset(mJob, b, QorSys::tn_rectangle<int>{10, 20, 30, 40});
  paiuseset(mJob, b, QorSys::tn_rectangle<int>{5, 25, 20, 50});
  // Two marks on the same paint count as one picture.
  EXPECT_EQ(GetUsedPictureCount(mJob), 1);
  const paityp& used = *paipoi(mJob, b);
  EXPECT_EQ(used.use, 0);
  // The bounds are stored as lowest and highest of the first coordinate, then of the second:
  // min(10, 5), max(30, 20), min(20, 25), max(40, 50).
  EXPECT_EQ(std::vector<int>(used.userect, used.userect + 4), (std::vector<int>{5, 30, 20, 50}));
  EXPECT_EQ(paipoi(mJob, a)->use, 0xFFFF);
}

TEST_F(PaintTableTest, RevertStartsAFreshTable) {
  Flat(Only({{mCyan, 33}}));
  // The table must have grown past the fixed paints first, or the size after the event would prove
  // nothing.
  ASSERT_GT(TableSize(), 7U);
  QorGen::EventController::Instance().Send(QorGen::Event(kJobEventReverted, mJob));
  EXPECT_EQ(TableSize(), 7U);
  EXPECT_EQ(GetGradationList(mJob)->size(), 0U);
}

}  // namespace
