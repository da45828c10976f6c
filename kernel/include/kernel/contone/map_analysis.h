// The small view of one map of a job that code writing or rendering maps
// asks how the map can be drawn: its pixel size, its opacity channel, the
// separations it prints on and whether it overprints, whether it can be
// written as a CMYK image or as one separation; the gray analysis of a line
// stream; and whether a job paints anything with an internal map.
#pragma once

#include <kernel/job/softmask_visitors.h>
#include <kernel/kernel_export.h>

#include <cstdint>
#include <map>
#include <vector>

class jobstr;

namespace QorSys {
class QorImageStreamBase;
}

namespace TivaneLib {

class KERNEL_API MappedPicture {
 public:
  // What the gray analyses find.
  enum GrayType : int {
    Color = 0,    // another plane than the gray one carries ink
    Gray = 1,     // the gray plane has values from 1 to 254
    Bilevel = 2,  // the gray plane holds only 0 and 255 (or nothing is painted)
  };

  MappedPicture(const jobstr& job, int map) : mJob(job), mMap(map) {}

  // The columns and rows of the map's channel list; 0 for an unknown map.
  // A map narrower or lower than one pixel counts as empty.
  int GetWidth() const;
  int GetHeight() const;
  bool IsEmpty() const { return GetWidth() < 1 || GetHeight() < 1; }
  bool HasOpacityChannel() const;

  // The separation filter of the calls below: 64 entries by slot, or none.
  // A separation takes part when the artwork uses it (usage bit 0) and the
  // filter is missing, empty or not 0 for it; or when it is used only in
  // opacity masks (bit 1) and a non-empty filter is not 0 for it.

  // Some separation is left unpainted by the map's colour, or has opacity 0.
  bool HasOverprint() const;
  // The separations the map prints on, in display order (with `cmykOrder`,
  // four process separations come as cyan, magenta, yellow, black).
  // `allPainted` lists every painted separation, also those of value 0
  // without a channel.
  std::vector<int> GetSeparations(bool allPainted, bool cmykOrder,
                                  const std::vector<int>* filter) const;
  // The painted separations by their 16-bit opacity value, ascending.
  std::map<uint16_t, std::vector<int>> GetSeparationListByEqualOpacity(
      bool allPainted, const std::vector<int>* filter) const;
  bool CanOutputAsCmyk(const std::vector<int>* filter) const;
  bool CanOutputAsSeparation(const std::vector<int>* filter) const;
  // The gray analysis of the map's printing separations (with its colours):
  // the black process separation is the gray plane; without it the first
  // separation defined as black is, and its slot goes to `black`. Color for
  // a map that prints on nothing.
  GrayType AnalizeGrayColors(int* black, const std::vector<int>* filter) const;
  // With one opacity shared by all painted separations: Gray when the
  // opacity channel has values between 0 and 255, Bilevel when it has only
  // those two; Color without an opacity channel or with unequal opacities.
  GrayType AnalizeUniformOpacityChannel() const;

 private:
  bool TakesPart(int slot, const std::vector<int>* filter) const;

  const jobstr& mJob;
  int mMap;
};

// The gray analysis of every line of a stream; `grayPlane` is the plane that
// may carry gray values (-1: none may carry ink).
KERNEL_API MappedPicture::GrayType AnalizeGrayStream(jobstr& job,
                                                     QorSys::QorImageStreamBase& stream,
                                                     int grayPlane);

// Finds an object painted with an internal map, inside soft masks too.
class KERNEL_API VisitorSearchInternalCTs : public SoftmaskVisitor {
 public:
  explicit VisitorSearchInternalCTs(jobstr* job);
  ~VisitorSearchInternalCTs() override;
  void ObjectOperations(QorDB::Object* object) override;
  bool Found() const { return mFound; }

 private:
  bool mFound = false;
};

}  // namespace TivaneLib

// Whether an object of the job (soft masks included) is painted with an
// internal map.
KERNEL_API bool mapjobhasint(jobstr* job);
// Whether the paint is a mapped-image paint whose map is internal.
KERNEL_API bool paimapisint(const jobstr* job, uint16_t paint);
