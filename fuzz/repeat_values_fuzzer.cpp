// Fuzz target of the full repeat's values: any parameter record, taken from
// the bytes, repeated over a fixed raster picture must come back without a
// crash, a hang or a leak.
//
// Input: the fields of the record in their order, each int and float as 4
// little-endian bytes (floats as their bits) and each double as 8; fields
// past the end keep their defaults. A last byte's low bit asks for a new job.
// Records whose fill would place 10,000 copies or more are skipped.

#include "fuzz/kernel_start.h"
#include "fuzz/grey_tiff_bytes.h"
#include "fuzz/scratch_file.h"

#include <steprepeat/full_repeat.h>
#include <steprepeat/quarter_turns.h>
#include <steprepeat/repetition_fill.h>

#include <kernel/job/jobstr.h>
#include <kernel/picture/picture_numbers.h>
#include <kernel/picture/raster_pictures.h>

#include <sysio/fil.h>
#include <sysio/filref.h>

#include <cstdint>
#include <cstring>
#include <set>
#include <vector>

namespace {

// Reads the fields in order from the bytes.
class RepeatFuzzFields {
 public:
  RepeatFuzzFields(const uint8_t* data, size_t size) : mData(data), mSize(size) {}
  void Int(int32_t& field) { Take(&field, 4); }
  void Float(float& field) { Take(&field, 4); }
  void Double(double& field) { Take(&field, 8); }
  bool LastBit() const { return mSize > 0 && (mData[mSize - 1] & 1); }

 private:
  void Take(void* field, size_t length) {
    if (mUsed + length > mSize) return;
    std::memcpy(field, mData + mUsed, length);
    mUsed += length;
  }
  const uint8_t* mData;
  size_t mSize;
  size_t mUsed = 0;
};

FullSRParameters RepeatFuzzParameters(const uint8_t* data, size_t size, bool& newJob) {
  FullSRParameters p;
  RepeatFuzzFields f(data, size);
  for (int32_t* field : {&p.fillArea, &p.rows, &p.columns, &p.rotation, &p.boxKind,
                         &p.bleedFromFile, &p.bleed, &p.areaV, &p.areaH, &p.stepV, &p.stepH,
                         &p.gapV, &p.gapH, &p.turnRows, &p.turnColumns, &p.groupGapV,
                         &p.groupGapH, &p.groupRows, &p.groupColumns, &p.staggerPattern,
                         &p.staggerFull, &p.staggerOffset, &p.staggerHalfStep})
    f.Int(*field);
  f.Float(p.distortionV);
  f.Float(p.distortionH);
  f.Int(p.marginV);
  f.Int(p.marginH);
  for (double* field : {&p.m11, &p.m12, &p.m21, &p.m22}) f.Double(*field);
  for (int32_t* field : {&p.staggerWrap, &p.noAreaClip, &p.staggerProgressive,
                         &p.useClippingPath, &p.pictureInfo, &p.cutMarks, &p.separation,
                         &p.singleSeparation})
    f.Int(*field);
  newJob = f.LastBit();
  return p;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzSupport::StartKernelQuietly();
  static const FuzzSupport::ScratchFile picture("repeat_values_fuzzer");
  static const bool written = [] {
    const std::vector<uint8_t> tiff = FuzzSupport::GreyTiffBytes();
    return picture.Fill(tiff.data(), tiff.size());
  }();
  if (!written) return 0;
  QorSys::filref file;
  file.SetPath(picture.Path());

  // The cell of the picture, read once in a job of its own.
  static int cellV = 0, cellH = 0, box = -1, rotation = -1;
  bool newJob = false;
  FullSRParameters p = RepeatFuzzParameters(data, size, newJob);
  reppics = nullptr;
  if (box != p.boxKind || rotation != p.rotation) {
    jobstr* scratch = jobnew(false);
    if (!scratch) return 0;
    QorSys::fil handle;
    if (QorSys::filope(&handle, nullptr, file) == 0) {
      const int index = tffget(scratch, &handle, false, -1);
      handle.Close();
      if (index >= 0)
        picsizrot(scratch, index + PictureBaseOf(PictureKind::kRaster), p.boxKind, p.rotation,
                  cellV, cellH);
    }
    jobClose(scratch);
    box = p.boxKind;
    rotation = p.rotation;
  }
  // Keep the copy count below 10,000, as the fill would fit it.
  int64_t repeatV = 0, repeatH = 0;
  StepRepeat::RepeatCell(p, cellV, cellH, repeatV, repeatH);
  const StepRepeat::RepeatExtent extent = StepRepeat::ComputeRepeatExtent(p, repeatV, repeatH);
  if (int64_t{p.rows} * p.columns >= 10000) return 0;
  if (p.fillArea == 1 && p.stepV > 0 && p.stepH > 0 &&
      (extent.areaV / p.stepV) * (extent.areaH / p.stepH) >= 10000)
    return 0;
  StepRepeat::FillLayout layout;
  if (extent.areaV > 0 && extent.areaH > 0 &&
      StepRepeat::FitFill(p, repeatV, repeatH, 0, extent.areaV, 0, extent.areaH, layout) &&
      int64_t{layout.rows} * layout.columns >= 10000)
    return 0;

  std::set<jobstr*> before;
  for (jobstr* j = jobGetFirstJob(); j; j = jobGetNextJobNonCircular(j)) before.insert(j);
  jobstr* job = jobnew(false);
  if (!job) return 0;
  repfuldo(job, file, nullptr, 0, 0, 1.0, 0.0, 0.0, 1.0, newJob ? 1 : 0, p, p.bleed > 0);
  std::vector<jobstr*> created;
  for (jobstr* j = jobGetFirstJob(); j; j = jobGetNextJobNonCircular(j))
    if (!before.count(j)) created.push_back(j);
  for (jobstr* j : created) jobClose(j);
  return 0;
}
