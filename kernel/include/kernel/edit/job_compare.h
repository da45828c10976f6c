// Comparing two jobs: the settings of a comparison, the common area of two
// borders, the filter of the compared separations and the rules by which
// two rendered rows become a difference row.
#pragma once

#include <kernel/kernel_export.h>
#include <kernel/render/separation_table.h>

#include <syslib/geometry.h>

#include <cstdint>
#include <set>

// How two jobs are compared and reported.
struct KERNEL_API DifferenceSettings {
  // 0 one grey TIFF per separation pair, 1 one CMYK XOR TIFF of the whole
  // jobs, 2 one 1-bit TIFF of the compared pairs, 3 a text log only.
  int reportMode = 0;
  int box = 0;           // the box used as each job's border
  int resolution = 300;  // pixels per inch
  int deleteMatchingFiles = 1;
  int makeDifferenceJob = 1;
  int verticalAlignment = 2;    // 1 top, 2 centre, else bottom
  int horizontalAlignment = 2;  // 1 left, 2 centre, else right

  DifferenceSettings();
  DifferenceSettings(int reportMode, int box, int resolution, bool deleteMatchingFiles,
                     bool makeDifferenceJob, int verticalAlignment, int horizontalAlignment);
  DifferenceSettings(const DifferenceSettings&) = default;
  DifferenceSettings& operator=(const DifferenceSettings& other);

  // The two rectangles (top, left, bottom, right) of the common size (the
  // smaller height and width), each placed in its own rectangle by the
  // alignments.
  void AlignBoxes(const QorSys::tn_rectangle<int>& first, const QorSys::tn_rectangle<int>& second,
                  QorSys::tn_rectangle<int>& firstAligned,
                  QorSys::tn_rectangle<int>& secondAligned) const;
};

// Passes the separations of one job that take part in a comparison.
class KERNEL_API DifSeparationFilter : public SC::SeparationFilter {
 public:
  void Add(int separation) { mSeparations.insert(separation); }
  bool Pass(int separation) const override { return mSeparations.count(separation) != 0; }

 private:
  std::set<int> mSeparations;
};

namespace TivaneLib {

// One pair of a grey difference row (report mode 0): `count` pixels of the
// two interleaved lines `a` and `b` (pitches `strideA`, `strideB` bytes a
// pixel, the pair's bytes at `at` and `bt`). Writes 128 where they agree,
// else 127 - floor((a - b) / 2), into `out` when not null; answers the
// number of differing pixels (those written as 128 for b - a of 1 and 2
// included).
KERNEL_API int64_t DifferenceRow(const uint8_t* a, int strideA, int at, const uint8_t* b,
                                 int strideB, int bt, int count, uint8_t* out);
// The exclusive or of two CMYK lines of `count` pixels (report mode 1).
KERNEL_API void DifferenceXorRow(const uint8_t* a, const uint8_t* b, int count, uint8_t* out);
// Clears the bit (most significant first) of every pixel where a pair
// differs in a 1-bit row of ceil(count / 8) bytes (report mode 2), which
// starts with every bit set.
KERNEL_API void DifferenceBitRow(const uint8_t* a, int strideA, int at, const uint8_t* b,
                                 int strideB, int bt, int count, uint8_t* bits);

}  // namespace TivaneLib
