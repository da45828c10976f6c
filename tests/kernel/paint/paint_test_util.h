// Helpers of the paint tests: a started library with a job that has the
// four process separations and one spot colour, value vectors and a
// recorder of debug traces.
#pragma once

#include <kernel/job/jobstr.h>
#include <kernel/job/startup.h>
#include <kernel/paint/paint_create.h>
#include <kernel/paint/paint_table.h>
#include <kernel/separation/colors.h>
#include <kernel/separation/separation_edit.h>
#include <kernel/separation/separation_list.h>

#include <objectdb/objectdb.h>
#include <syslib/debug.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace PaintTest {

using Values8 = std::array<uint8_t, 64>;
using Values16 = std::array<uint16_t, 64>;

inline Values8 Filled(uint8_t v) {
  Values8 values;
  values.fill(v);
  return values;
}

// The same for 16-bit values; both arrays have 64 entries, one per separation slot.
inline Values16 Filled16(uint16_t v) {
  Values16 values;
  values.fill(v);
  return values;
}

// Copies the 64 values into an array of its own, so a test can keep them and compare them after
// later calls on the job. The colour number must be one for which colsep returns a table.
inline Values8 Seps(const jobstr* job, uint16_t color) {
  Values8 values;
  const uint8_t* from = colsep(job, color);
  std::copy(from, from + 64, values.begin());
  return values;
}

// Keeps the debug lines written while it lives.
class TraceRecorder {
 public:
  // The sink captures `this`, so a recorder must not be copied or moved while it is installed.
  // SetDebugSink returns the sink it replaces and the destructor puts that one back, so nested
  // recorders have to end in reverse order.
  TraceRecorder() {
    mPrevious = QorSys::SetDebugSink([this](std::string_view line) { mLines.emplace_back(line); });
  }
  ~TraceRecorder() { QorSys::SetDebugSink(mPrevious); }
  bool Has(const std::string& line) const {
    return std::find(mLines.begin(), mLines.end(), line) != mLines.end();
  }
  void Clear() { mLines.clear(); }
  const std::vector<std::string>& Lines() const { return mLines; }

 private:
  std::vector<std::string> mLines;
  QorSys::DebugSink mPrevious;
};

class PaintJobTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TivaneLibInitialize();
    mJob = jobnew(false);
    ASSERT_NE(mJob, nullptr);
    mCyan = TivaneLib::AddSeparation(mJob, "Cyan", -360.0F, 100, 0, 0, 0);
    mMagenta = TivaneLib::AddSeparation(mJob, "Magenta", -360.0F, 0, 100, 0, 0);
    mYellow = TivaneLib::AddSeparation(mJob, "Yellow", -360.0F, 0, 0, 100, 0);
    mBlack = TivaneLib::AddSeparation(mJob, "Black", -360.0F, 0, 0, 0, 100);
    mSpot = TivaneLib::AddSeparation(mJob, "Spot Orange", -360.0F, 0, 50, 100, 0);
    // Separation numbers index the 64-slot value arrays, so a negative number would make Only()
    // write in front of the array.
    ASSERT_GE(mSpot, 0);
    const int process[4] = {mCyan, mMagenta, mYellow, mBlack};
    setCMYKFlags(mJob, process);
    // Index 3 is the last of the four process entries; reading black back there shows that the
    // order of the array was taken over.
    ASSERT_EQ(sepgetcmyk(mJob, 3), mBlack);
  }
  // Closes whatever jobs are still open, not just mJob, so a test may leave a second job to this
  // loop.
  void TearDown() override {
    while (jobstr* job = jobGetFirstJob()) jobClose(job);
  }
  std::size_t TableSize() const { return mJob->paints->table.entries.size(); }

  // Values not painted everywhere but the given slots.
  Values8 Only(std::initializer_list<std::pair<int, int>> slotValues) const {
    // 255 marks a slot as not painted. Only({{mCyan, 50}}) thus holds 50 in the cyan slot and 255
    // in the other 63, while a value of 0 is painted at 0 %. Slots must lie in 0 to 63.
    Values8 values = Filled(255);
    for (auto [slot, value] : slotValues) values[slot] = static_cast<uint8_t>(value);
    return values;
  }
  uint16_t Flat(const Values8& values, uint16_t opacity = kOpaque) {
    return painewflat(mJob, 0, values.data(), opacity, Normal, kNoSoftMask, 0, false);
  }

  // A two-step gradation paint over `shape` (taken over) from `c0` % cyan at
  // position `first` to `c1` % at `last`, midpoint halfway, unit geometry.
  uint16_t GradationPaint(QorDB::Path* shape, int first, int last, int c0, int c1) {
    const int positions[2] = {first, last};
    // The midpoint is a distance from its step and not a position: steps at 20 and 80 give 30, not
    // 50. No step follows the last one, so its entry is 0.
    const int midpoints[2] = {(last - first) >> 1, 0};
    const uint16_t colors[2] = {colnew(mJob, Only({{mCyan, c0}}).data(), true),
                                colnew(mJob, Only({{mCyan, c1}}).data(), true)};
    const int gradation = degins(mJob, shape, 2, positions, midpoints, colors, 1, nullptr, 0);
    // A refused gradation yields paint 0, so a caller that needs the gradation has to check the
    // kind of the paint it gets.
    if (gradation < 0) return 0;
    const int geometry[6] = {0, 0, 10000, 0, 0, 10000};
    return painewdeg(mJob, 0, static_cast<uint16_t>(gradation), geometry, kOpaque, Normal,
                     kNoSoftMask, 0);
  }

  jobstr* mJob = nullptr;
  int mCyan = -1, mMagenta = -1, mYellow = -1, mBlack = -1, mSpot = -1;
};

// A closed rectangle path.
inline QorDB::Path* Box(int top, int left, int bottom, int right, uint16_t paint = 0) {
  // The path belongs to the caller until a list takes it.
  QorDB::Path* path = QorDB::rec2pat(top, left, bottom, right);
  path->setPaint(paint);
  return path;
}

}  // namespace PaintTest
