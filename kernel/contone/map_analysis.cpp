/*
 * Works out which separations a mapped picture paints and from that how it can be output: as CMYK,
 * as a single separation, or as bilevel, gray or colour pixels. GetSeparations is the base: the
 * CMYK and single-separation tests and the gray analysis start from its list, which reads the
 * map's colour, mix and opacity values per slot. Both gray analyses open a picture stream and let
 * AnalizeGrayStream read it row by row. Separately, a visitor walks the job's objects to find a
 * paint that uses an internal map.
 */
#include <kernel/contone/map_analysis.h>

#include <kernel/contone/map_access.h>
#include <kernel/contone/map_store.h>
#include <kernel/contone/map_streams.h>
#include <kernel/job/jobstr.h>
#include <kernel/paint/paint_table.h>
#include <kernel/separation/color_spaces.h>
#include <kernel/separation/colors.h>
#include <kernel/separation/separation_list.h>

#include "kernel/contone/map_store_p.h"

#include <imagelib/image_stream.h>
#include <objectdb/list.h>
#include <objectdb/object.h>
#include <objectdb/visitor.h>

#include <algorithm>

namespace TivaneLib {

namespace {

// Differs from 0: a slot with value 0 is painted with nothing, while a slot with this value is not
// painted at all.
constexpr uint16_t kUnpainted = 0xFF00;

// The 16-bit value of a colour-list colour for a slot; unpainted for a
// colour the list does not hold.
uint16_t ColourValue(const jobstr& job, short colour, int slot) {
  const uint16_t* values = colsep16(&job, static_cast<uint16_t>(colour));
  return values && slot >= 0 && slot < 64 ? values[slot] : kUnpainted;
}

// The named separations in display order.
std::vector<int> DisplayOrder(const jobstr& job) {
  std::vector<int> slots;
  // At most 64 positions are read, the same bound that slots are held to, and a job without
  // separations gives an empty order.
  const int count = job.separations ? std::clamp(job.separations->count, 0, 64) : 0;
  for (int p = 0; p < count; ++p) {
    const int slot = sepsoruse(&job, p, false);
    if (slot >= 0 && slot < 64) slots.push_back(slot);
  }
  return slots;
}

}  // namespace

int MappedPicture::GetWidth() const {
  const Map::List* list = mapStoreListOf(mapGetStore(&mJob), mMap);
  return list ? std::max(0, list->columns) : 0;
}

int MappedPicture::GetHeight() const {
  const Map::List* list = mapStoreListOf(mapGetStore(&mJob), mMap);
  return list ? std::max(0, list->rows) : 0;
}

bool MappedPicture::HasOpacityChannel() const { return maphasopa(&mJob, mMap); }

// A separation with usage bit 1 takes part unless a filter leaves it out; one with only bit 2
// takes part only if the filter names it. An empty filter counts as no filter, and a slot past its
// end as not named: with a filter of size 4, slot 5 is out.
bool MappedPicture::TakesPart(int slot, const std::vector<int>* filter) const {
  const int usage = sepisused(&mJob, slot, false);
  const bool filtered = filter && !filter->empty();
  const bool entry = filtered && static_cast<size_t>(slot) < filter->size() &&
                     (*filter)[static_cast<size_t>(slot)] != 0;
  if (usage & 1) return !filtered || entry;
  if (usage & 2) return entry;
  return false;
}

// One slot that is unpainted, or has opacity 0 in a map with an opacity channel, is enough. Usage
// and filters are not consulted, so every slot in the display order counts.
bool MappedPicture::HasOverprint() const {
  const short colour = mapcol(&mJob, mMap);
  const short opacity = mapalp(&mJob, mMap);
  const bool withOpacity = HasOpacityChannel();
  for (const int slot : DisplayOrder(mJob)) {
    if (ColourValue(mJob, colour, slot) == kUnpainted) return true;
    if (withOpacity && ColourValue(mJob, opacity, slot) == 0) return true;
  }
  return false;
}

// Unpainted and fully transparent slots drop out first. Of the rest, allPainted or an opacity
// channel keeps every slot; otherwise a slot needs a mix value, or a nonzero colour value together
// with an element of its own. Colour 200 without an element and with mix 0 is therefore left out.
std::vector<int> MappedPicture::GetSeparations(bool allPainted, bool cmykOrder,
                                               const std::vector<int>* filter) const {
  const short colour = mapcol(&mJob, mMap);
  const short mix = mapmix(&mJob, mMap);
  const short opacity = mapalp(&mJob, mMap);
  const bool withOpacity = HasOpacityChannel();
  std::vector<int> slots;
  for (const int slot : DisplayOrder(mJob)) {
    if (!TakesPart(slot, filter)) continue;
    const uint16_t v = ColourValue(mJob, colour, slot);
    const uint16_t m = ColourValue(mJob, mix, slot);
    const uint16_t o = ColourValue(mJob, opacity, slot);
    if (v == kUnpainted || (withOpacity && o == 0)) continue;
    const bool channel = mapelenum(&mJob, mMap, slot) >= 0;
    if (allPainted || (v != 0 && channel) || m != 0 || withOpacity) {
      slots.push_back(slot);
    }
  }
  // Only a list of exactly four process separations is replaced by the sorted one; three of them,
  // or four with a spot among them, stay in display order.
  if (cmykOrder && slots.size() == 4 &&
      std::all_of(slots.begin(), slots.end(), [this](int s) { return sepiscmyk(&mJob, s) >= 0; })) {
    return GetSortedCmyk(mJob);
  }
  return slots;
}

// Unlike GetSeparations, opacity 0 excludes a slot even when the map has no opacity channel, and
// such a channel alone does not keep a slot. If the colour list does not hold the opacity colour,
// every kept slot lands in one group under kUnpainted.
std::map<uint16_t, std::vector<int>> MappedPicture::GetSeparationListByEqualOpacity(
    bool allPainted, const std::vector<int>* filter) const {
  const short colour = mapcol(&mJob, mMap);
  const short mix = mapmix(&mJob, mMap);
  const short opacity = mapalp(&mJob, mMap);
  std::map<uint16_t, std::vector<int>> lists;
  for (const int slot : DisplayOrder(mJob)) {
    if (!TakesPart(slot, filter)) continue;
    const uint16_t v = ColourValue(mJob, colour, slot);
    const uint16_t m = ColourValue(mJob, mix, slot);
    const uint16_t o = ColourValue(mJob, opacity, slot);
    if (v == kUnpainted || o == 0) continue;
    const bool channel = mapelenum(&mJob, mMap, slot) >= 0;
    if (allPainted || (v != 0 && channel) || m != 0) lists[o].push_back(slot);
  }
  return lists;
}

bool MappedPicture::CanOutputAsCmyk(const std::vector<int>* filter) const {
  const std::vector<int> order = DisplayOrder(mJob);
  int process = 0;
  for (const int slot : order) {
    // Only process separations with usage bit 1 count. If one of the four has just bit 2, the
    // count is 3 and CMYK output is refused.
    if (sepiscmyk(&mJob, slot) >= 0 && (sepisused(&mJob, slot, false) & 1)) ++process;
  }
  if (process != 4) return false;
  const bool withOpacity = HasOpacityChannel();
  // Slots with opacities 100 and 50 form two groups, and more than one group rules CMYK out. The
  // filter is not applied here.
  if (withOpacity && GetSeparationListByEqualOpacity(false, nullptr).size() > 1) return false;
  if (HasSpotColors(mJob, GetSeparations(false, false, filter))) return false;
  const short colour = mapcol(&mJob, mMap);
  const short mix = mapmix(&mJob, mMap);
  const short opacity = mapalp(&mJob, mMap);
  bool unpainted = false;
  bool knockedOut = false;
  for (const int slot : order) {
    const uint16_t v = ColourValue(mJob, colour, slot);
    if (sepiscmyk(&mJob, slot) >= 0) {
      // A process slot may hold value 0 but must not be unpainted.
      if (v == kUnpainted) return false;
      continue;
    }
    const uint16_t m = ColourValue(mJob, mix, slot);
    const bool none = v == kUnpainted || (withOpacity && ColourValue(mJob, opacity, slot) == 0);
    const bool channel = mapelenum(&mJob, mMap, slot) >= 0;
    if (none) {
      unpainted = true;
    } else if ((v == 0 || !channel) && m == 0) {
      knockedOut = true;
    }
  }
  // The remaining slots must agree: two unpainted ones pass, but one unpainted beside one painted
  // with value 0 and mix 0 does not.
  return !(unpainted && knockedOut);
}

bool MappedPicture::CanOutputAsSeparation(const std::vector<int>* filter) const {
  return GetSeparations(false, false, filter).size() == 1;
}

// The gray plane is an index into the slot list, not a slot number: for slots 7 and 3, with 3 the
// match, it is 1. A process separation wins over one with a black definition, and only the latter
// is written to black. With neither, grayPlane stays -1.
MappedPicture::GrayType MappedPicture::AnalizeGrayColors(int* black,
                                                         const std::vector<int>* filter) const {
  const std::vector<int> slots = GetSeparations(false, false, filter);
  if (slots.empty()) return Color;
  int grayPlane = -1;
  for (size_t i = 0; i < slots.size() && grayPlane < 0; ++i) {
    if (sepiscmyk(&mJob, slots[i]) == 3) grayPlane = static_cast<int>(i);
  }
  for (size_t i = 0; i < slots.size() && grayPlane < 0; ++i) {
    if (sepHasBlackDefinition(&mJob, slots[i])) {
      grayPlane = static_cast<int>(i);
      if (black) *black = slots[i];
    }
  }
  jobstr& job = const_cast<jobstr&>(mJob);
  MappedPictureStream stream(job, mMap, slots, true);
  return AnalizeGrayStream(job, stream, grayPlane);
}

MappedPicture::GrayType MappedPicture::AnalizeUniformOpacityChannel() const {
  if (!HasOpacityChannel()) return Color;
  const auto groups = GetSeparationListByEqualOpacity(true, nullptr);
  // Several opacity values cannot be shown by one plane, and no group means nothing is painted;
  // both answer Color.
  if (groups.size() != 1) return Color;
  jobstr& job = const_cast<jobstr&>(mJob);
  OpacityPictureStream stream(job, mMap, groups.begin()->first);
  return AnalizeGrayStream(job, stream, 0);
}

// Without a gray plane, any nonzero byte means Color. A missing line ends the loop, and the result
// rests on the rows read so far.
MappedPicture::GrayType AnalizeGrayStream(jobstr& /*job*/, QorSys::QorImageStreamBase& stream,
                                          int grayPlane) {
  const int lines = stream.GetLines();
  const int pitch = stream.GetPitch();
  const int planes = std::max(1, stream.GetPlanes());
  bool gray = false;
  for (int y = 0; y < lines; ++y) {
    const uint8_t* line = stream.GetLine();
    if (!line) break;
    if (grayPlane < 0) {
      if (std::any_of(line, line + pitch, [](uint8_t b) { return b != 0; })) {
        return MappedPicture::Color;
      }
      continue;
    }
    if (planes == 1) {
      // With a single plane no other plane can carry colour, so the first value between 0 and 255
      // settles the answer.
      if (std::any_of(line, line + pitch, [](uint8_t b) { return b != 0 && b != 255; })) {
        return MappedPicture::Gray;
      }
      continue;
    }
    const int pixels = pitch / planes;
    for (int x = 0; x < pixels; ++x) {
      const uint8_t* pixel = line + static_cast<size_t>(x) * static_cast<size_t>(planes);
      for (int k = 0; k < planes; ++k) {
        if (k == grayPlane) {
          // Only noted, since a later pixel may still turn the result into Color. With four planes
          // and gray plane 3, pixel 0 0 0 128 sets gray, 0 0 0 255 does not, and 10 0 0 0 returns
          // Color.
          if (pixel[k] != 0 && pixel[k] != 255) gray = true;
        } else if (pixel[k] != 0) {
          return MappedPicture::Color;
        }
      }
    }
  }
  return gray ? MappedPicture::Gray : MappedPicture::Bilevel;
}

VisitorSearchInternalCTs::VisitorSearchInternalCTs(jobstr* job)
    : SoftmaskVisitor(job, 0x20000, 0, nullptr, 0x20000, 0) {}

VisitorSearchInternalCTs::~VisitorSearchInternalCTs() = default;

void VisitorSearchInternalCTs::ObjectOperations(QorDB::Object* object) {
  // Once a map is found, further objects are ignored, so the result stands even if the walk
  // delivers more.
  if (mFound || !object) return;
  const int map = paimapget(mJob, object->getPaint());
  if (map >= 0 && mapisint(mJob, map)) {
    mFound = true;
    StopWalk();
  }
}

}  // namespace TivaneLib

bool mapjobhasint(jobstr* job) {
  if (!job || !jobGetSpahan(job)) return false;
  TivaneLib::VisitorSearchInternalCTs visitor(job);
  QorDB::AcceptVisitor(visitor, jobGetSpahan(job));
  return visitor.Found();
}

bool paimapisint(const jobstr* job, uint16_t paint) {
  if (!job) return false;
  const int map = paimapget(job, paint);
  // A negative number means the paint has no map, so it must not reach mapisint.
  return map >= 0 && mapisint(job, map);
}
