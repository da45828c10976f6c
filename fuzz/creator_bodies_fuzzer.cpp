// Fuzz target of the creator bodies of the job file: any bytes read as the
// body of any registered creator kind must come back without a crash, a hang
// or a leak, and a shape read so must draw its path within bounds.
//
// Stroke and dash bodies also cut a square with the pattern they hold.
//
// Input: a byte choosing the creator id (from the table below, modulo its
// size), then the body. The target writes a creator record of kind 11 with
// that id and body to its scratch file and reads it back.

#include "fuzz/kernel_start.h"
#include "fuzz/scratch_file.h"

#include <kernel/creator/creator.h>
#include <kernel/creator/shapes.h>
#include <kernel/creator/strokes.h>
#include <kernel/job/jobstr.h>

#include <objectdb/objectdb.h>
#include <sysio/sysio.h>
#include <syslib/file_spec.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <vector>

namespace {

// Every id the system registers a prototype for, and one it does not.
constexpr uint32_t kIds[] = {
    kCreatorBox,          kCreatorRoundBox,       kCreatorEllipse,     kCreatorPolygon,
    kCreatorStar,         kCreatorSpiral,         kCreatorArrow,       kCreatorPosition,
    kCreatorText,         kCreatorTextOutline,    kCreatorFill,        kCreatorTabular,
    kCreatorNested,       kCreatorClippingPath,   kCreatorStroke,      kCreatorDash,
    kCreatorRegmark,      kCreatorStationNumbers, kCreatorPaimapGroup, kCreatorCadLine,
    kCreatorStaggeredCut, kCreatorThinPart,       kCreatorThinPartFix, 0x1ABCDEF,
};

// Shapes of up to the million points the builders allow are drawn by the
// unit tests; here shapes of more than some 40,000 points are only read, so
// that a run goes through many inputs.
bool IsSmall(const credvdh* shape) {
  constexpr int64_t kMostCount = 20000;
  if (const auto* star = dynamic_cast<const cresta*>(shape)) {
    return std::abs(int64_t{star->GetCount()}) <= kMostCount;
  }
  if (const auto* polygon = dynamic_cast<const crepol*>(shape)) {
    return std::abs(int64_t{polygon->GetCount()}) <= kMostCount;
  }
  if (const auto* spiral = dynamic_cast<const crespi*>(shape)) {
    if (spiral->GetLogarithmic() == 0) {
      const int64_t sweep = int64_t{spiral->GetEndAngle()} - spiral->GetStartAngle();
      return std::abs(int64_t{spiral->GetTurns()}) <= 100 && std::abs(sweep) <= 36000;
    }
    return std::abs(std::log(spiral->GetGrowthFactor())) >= 0.01F;
  }
  return true;
}

void Put32(std::vector<uint8_t>& bytes, uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8)
    bytes.push_back(static_cast<uint8_t>(value >> shift));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzSupport::StartKernelQuietly();
  if (size < 1) return 0;
  static const FuzzSupport::ScratchFile scratch("creator_bodies_fuzzer");
  static jobstr* const job = jobnew(false);
  if (!job) return 0;
  std::vector<uint8_t> record{11};
  for (int i = 0; i < 2; ++i) Put32(record, 0);  // position
  for (int i = 0; i < 4; ++i) {                  // identity matrix
    Put32(record, i == 0 || i == 3 ? 1 : 0);
    Put32(record, 0);
  }
  Put32(record, 0);  // not read before
  Put32(record, kIds[data[0] % std::size(kIds)]);
  Put32(record, static_cast<uint32_t>(size - 1));
  record.insert(record.end(), data + 1, data + size);
  if (!scratch.Fill(record.data(), record.size())) return 0;

  QorSys::fil file;
  QorSys::filerrrec error;
  if (QorSys::openFile(&file, &error, QorSys::FileSpec(scratch.Path())) < 0) return 0;
  crefilini();
  try {
    int v = 0, h = 0;
    double m[4] = {};
    Creator* creator = ReadCreator(job, &file, nullptr, &v, &h, &m[0], &m[1], &m[2], &m[3]);
    if (auto* shape = dynamic_cast<credvdh*>(creator); shape && IsSmall(shape)) {
      if (QorDB::Path* path = shape->MakePath(v, h)) QorDB::objrem(path);
    }
    // A dash pattern read so cuts a square into dashes.
    if (const auto* stroke = dynamic_cast<const crestroke*>(creator)) {
      double pattern[kDashPatternSize];
      stroke->GetPattern(pattern);
      QorDB::Path* square = QorDB::rec2pat(0, 0, 1000, 1000);
      QorDB::Sequence* dashes = QorDB::gronew();
      SplitDashes(square, pattern, dashes);
      QorDB::objrem(dashes);
      QorDB::objrem(square);
    }
  } catch (const QorSys::FileError&) {
  }
  crefilexi();
  file.Close();
  return 0;
}
