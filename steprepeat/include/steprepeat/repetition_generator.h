// The repetition generator: several files laid out at once from a list of
// repetition definitions, every copy clipped to its cell with a bleed that
// neighbouring definitions limit, grouped under a tabular creator.
#pragma once

#include <steprepeat/steprepeat_export.h>

#include <cstdint>
#include <string>
#include <vector>

class jobstr;
class repdeftyp;

// The fields of a definition as the generator reads and writes them.
namespace RepetitionField {
inline constexpr int kRotation = 0;  // values[]
inline constexpr int kV = 1;         // position of the first copy (written)
inline constexpr int kH = 2;
inline constexpr int kStepV = 3;
inline constexpr int kStepH = 4;
inline constexpr int kRows = 5;
inline constexpr int kColumns = 6;
inline constexpr int kMode = 0;    // extra[]: 0 absolute, 1 below, 2 to the right
inline constexpr int kGivenV = 1;  // extra[]
inline constexpr int kGivenH = 2;
}  // namespace RepetitionField

// The capacity of a repetition list.
inline constexpr int kRepetitionSlots = 1024;

class STEPREPEAT_API RepetitionGenerator {
 public:
  RepetitionGenerator(repdeftyp* definitions, int count, bool newJob, bool keepBorder,
                      bool ignoreNeighbours, bool placeTivaneInSingleSeparation);
  RepetitionGenerator(const RepetitionGenerator&) = default;
  virtual ~RepetitionGenerator();

  // Asked when a file cannot be opened in an interactive run mode: true
  // ends the first pass, false skips the definition.
  virtual bool StopOnMissingFile(const std::string& name);
  void setplaceTivaneInSingleSeparation(bool on) { mPlaceTivaneInSingleSeparation = on; }
  // 0 when a layout was made, 1 when nothing could be placed.
  int Make(jobstr* job, bool cutMarks);

 private:
  repdeftyp* mDefinitions;
  int mCount;
  bool mNewJob;
  bool mKeepBorder;
  bool mIgnoreNeighbours;
  bool mPlaceTivaneInSingleSeparation;
};

// Names the job after the definitions' files in the format.
STEPREPEAT_API void setRepetitionFileNames(jobstr* job, const repdeftyp* definitions, int count,
                                           const char* format);

namespace StepRepeat {

// The list of file names: a name equal to the one added last is added once;
// ", ..." ends a list that would reach 250 characters.
STEPREPEAT_API std::string RepetitionFileNames(const repdeftyp* definitions, int count);

// A placed block of copies with the offsets of its bleed from the top-left
// corner of its cell: before-overhangs 0 or negative, after-overhangs at
// least the cell.
struct RepetitionBlock {
  int64_t top = 0, bottom = 0, left = 0, right = 0;
  int64_t cellV = 0, cellH = 0;
  int64_t beforeV = 0, afterV = 0, beforeH = 0, afterH = 0;
};
// The overhangs of block `index` limited by the other blocks, so that
// facing bleeds share the gap in proportion.
STEPREPEAT_API RepetitionBlock LimitByNeighbours(const std::vector<RepetitionBlock>& blocks,
                                                 size_t index);

}  // namespace StepRepeat
