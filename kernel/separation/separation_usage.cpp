/*
 * Works out which separations the artwork of a job uses and stores one code per slot. Visitors
 * walk the objects and hand their paints to checkPaintUsage, which follows a paint down to its
 * colours, gradation steps, picture or map and marks a vector indexed by slot. A count of marked
 * slots kept beside the vector lets a search stop once all separations are found.
 * updateSeparationUsage walks once without opacity masks and, if it met one, again with them,
 * merges both results and then refreshes the parameters. Another visitor keeps a vector for each
 * screen. The loaded slot list must follow every change of the enabled separations.
 */
#include <kernel/job/job_refresh_services.h>
#include <kernel/paint/paint_walk_services.h>
#include <kernel/screening/screening_services.h>
#include <kernel/separation/separation_usage.h>

#include "kernel/separation/separation_p.h"
#include "kernel/separation/separation_usage_p.h"

#include <kernel/contone/map_store.h>
#include <kernel/edit/marks.h>
#include <kernel/edit/text_paint_codes.h>
#include <kernel/job/jobstr.h>
#include <kernel/paint/gradations.h>
#include <kernel/paint/paint_queries.h>
#include <kernel/paint/paint_table.h>
#include <kernel/paint/patterns.h>
#include <kernel/picture/picture_queries.h>
#include <kernel/separation/colors.h>
#include <kernel/separation/separation_list.h>
#include <kernel/separation/separation_parameters.h>
#include <kernel/separation/spot_colors_services.h>

#include <objectdb/flags.h>
#include <objectdb/list.h>
#include <objectdb/object.h>
#include <objectdb/path.h>
#include <objectdb/text.h>
#include <objectdb/visitor.h>

#include <algorithm>
#include <array>

namespace {

constexpr uint32_t kHiddenObject = QorDB::kPropDeleted;  // 0x20000
constexpr uint32_t kNonPrintingLayer = QorDB::kPropNonPrinting;
constexpr uint16_t kRegistrationColor = 1;
constexpr uint16_t kUnpaintedColor = 2;
// 16-bit values: 25600 is 100 %, above are the not-painted markers.
constexpr uint16_t kFullValue16 = 25600;
// The first two tell how a separation is used, and 4 is added when a placed picture takes part: a
// stored 5 is direct use with a picture, a stored 6 is use only inside masks with a picture.
constexpr int kCodeUsed = 1;
constexpr int kCodeMasksOnly = 2;
constexpr int kCodePicture = 4;

// True for 1 and 5. Entries such as 2 or 4 are not settled yet, so direct ink found later can
// still add bit 0 to them.
bool AlreadyUsed(int entry) { return (entry & ~kCodePicture) == kCodeUsed; }

// Marks an entry with bit 0; true when every separation is found now.
bool Mark(const SeparationSlots& slots, std::vector<int>& usage, int slot, int& found) {
  int& entry = usage[static_cast<size_t>(slot)];
  if (AlreadyUsed(entry)) return false;
  // Only an entry leaving 0 raises the count, so a slot entered first by a picture and later by
  // ink is counted once.
  if (entry == 0) ++found;
  entry |= kCodeUsed;
  return found == slots.total;
}

// The caller's separations, or the job's taken into `local`.
const SeparationSlots& SlotsOf(const jobstr* job, const SeparationUsageOptions& options,
                               SeparationSlots& local) {
  // The result may refer to `local`, so the caller has to keep that object alive as long as it
  // uses the slots.
  if (options.slots) return *options.slots;
  local.Load(job);
  return local;
}

// Slots come from lookups that answer with a negative value for none, so they are tested before
// they index a 64-entry vector.
bool ValidUsageSlot(int slot) { return slot >= 0 && slot < kSeparationSlotCount; }

// The record a paint number names; null for a number that names none (such a
// paint puts no ink anywhere). Looked up without paipoi's trace of unknown
// numbers, which would run once per object of a job whose paints are missing.
const paityp* PaintRecord(const jobstr* job, uint16_t paint) {
  if (paint < kTemporaryPaintBase) {
    const PaintStore* store = GetPaintStore(job);
    if (!store) return nullptr;
    const auto& entries = store->table.entries;
    if (paint < kFixedPaintCount) return paint < entries.size() ? entries[paint].get() : nullptr;
    // Fixed paints are indexed by their number, later ones from kPaintNumberBase on. A number in
    // the gap between gets entries.size(), which the next test turns into null.
    const size_t index = paint >= kPaintNumberBase ? paint - kPaintNumberBase : entries.size();
    return index < entries.size() ? entries[index].get() : nullptr;
  }
  return paipoi(job, paint);
}

// A placed picture's code for one slot, entered with bit 2; true when every
// separation is found.
bool MarkPicture(const jobstr* job, const SeparationSlots& slots, int picture, int slot,
                 std::vector<int>& usage, int& found) {
  int& entry = usage[static_cast<size_t>(slot)];
  if (AlreadyUsed(entry)) return false;
  const int code = picsepuse(job, picture, slot);
  if (code == 0) return false;
  if (entry == 0) ++found;
  // Overwriting loses no direct use, because entries of 1 and 5 have already returned above. A
  // picture code of 1 is stored as 5.
  entry = code | kCodePicture;
  return found == slots.total;
}

bool CheckPlacedPicture(const jobstr* job, const paityp& record, const SeparationSlots& slots,
                        std::vector<int>& usage, int& found) {
  const int picture = record.ref;
  if (record.reg != 0) {
    // reg holds a slot plus one, with 0 for none: a reg of 3 puts the picture into slot 2 alone.
    // The disabled test is needed here because this slot does not come from the loaded list, which
    // the loop below uses.
    const int slot = record.reg - 1;
    if (!ValidUsageSlot(slot) || sepIsDisabled(job, slot)) return false;
    return MarkPicture(job, slots, picture, slot, usage, found);
  }
  for (int i = 0; i < slots.size; ++i) {
    if (MarkPicture(job, slots, picture, slots.slots[i], usage, found)) return true;
  }
  return false;
}

bool CheckMappedImage(const jobstr* job, const paityp& record,
                      const SeparationUsageOptions& options, const SeparationSlots& slots,
                      std::vector<int>& usage, int& found) {
  const mapstr* store = mapGetStore(job);
  const int map = record.ref;
  if (!store || map < 0 || static_cast<size_t>(map) >= store->maps.size()) return false;
  const Map::Data& data = store->maps[static_cast<size_t>(map)];
  if (data.color == kRegistrationColor) {
    // A map of its own channels: every separation with a channel is used.
    for (int i = 0; i < slots.size; ++i) {
      const int slot = slots.slots[i];
      // A negative channel number means that the map has no channel for this slot.
      if (mapelenum(job, map, slot) < 0) continue;
      if (Mark(slots, usage, slot, found)) return true;
    }
    return false;
  }
  // True means that every separation is found, so the mix colour is looked at only while something
  // is still open.
  return checkColorUsage(job, data.color, options, usage, found) ||
         checkColorUsage(job, data.mixColor, options, usage, found);
}

}  // namespace

void SeparationSlots::Load(const jobstr* job) {
  // The count of found slots is compared with total, which covers all separations of the job,
  // while size covers only those loaded below. With a disabled separation left out the two differ,
  // and the loaded slots alone do not end the search early.
  total = sepfrejob(job);
  size = 0;
  const int n = std::min(total, kSeparationSlotCount);
  for (int i = 0; i < n; ++i) {
    // Slots are collected in display order, and positions for which sepsoruse gives no slot are
    // skipped. The list is a snapshot and has to be loaded again after separations are enabled or
    // disabled.
    const int slot = sepsoruse(job, i, false);
    if (ValidUsageSlot(slot)) slots[size++] = static_cast<int8_t>(slot);
  }
}

bool checkColorUsage(const jobstr* job, uint16_t color, const SeparationUsageOptions& options,
                     std::vector<int>& usage, int& found) {
  if (color == kRegistrationColor && options.skipRegistration) return false;
  if (color == 0 && options.skipAllZero) return false;
  if (color == kUnpaintedColor) return false;
  const uint16_t* values = colsep16(job, color);
  if (!values) return false;
  SeparationSlots local;
  const SeparationSlots& slots = SlotsOf(job, options, local);
  for (int i = 0; i < slots.size; ++i) {
    const int slot = slots.slots[i];
    const uint16_t v = values[slot];
    // Values 1 to 25600 mark the slot, 25601 and above never do, and 0 does so only with markZero.
    if (v > kFullValue16 || (v == 0 && !options.markZero)) continue;
    if (Mark(slots, usage, slot, found)) return true;
  }
  return false;
}

bool checkColorPairUsage(const jobstr* job, uint16_t first, uint16_t second,
                         const SeparationUsageOptions& options, std::vector<int>& usage,
                         int& found) {
  if (options.skipAllZero && first == 0 && second == 0) return false;
  if (first == kUnpaintedColor && second == kUnpaintedColor) return false;
  // The pair is skipped only if both ends are the registration colour. In a blend from colour 1 to
  // colour 5, checkColorUsage passes over colour 1 on its own, but here its values count together
  // with those of the other end.
  if (options.skipRegistration && first == kRegistrationColor && second == kRegistrationColor) {
    return false;
  }
  const uint8_t* a = colsep(job, first);
  const uint8_t* b = colsep(job, second);
  if (!a || !b) return false;
  const int lowest = options.markZero ? 0 : 1;
  // These are 8-bit values in percent: 1 to 100 is ink, 0 only with markZero, and anything above
  // 100 is not painted. Ink at one end is enough to mark the slot.
  auto ink = [lowest](uint8_t v) { return v >= lowest && v <= 100; };
  SeparationSlots local;
  const SeparationSlots& slots = SlotsOf(job, options, local);
  for (int i = 0; i < slots.size; ++i) {
    const int slot = slots.slots[i];
    if (!ink(a[slot]) && !ink(b[slot])) continue;
    if (Mark(slots, usage, slot, found)) return true;
  }
  return false;
}

bool checkPaintUsage(const jobstr* job, uint16_t paint, const SeparationUsageOptions& options,
                     std::vector<int>& usage, int& found) {
  // The vector is indexed by slot without further tests, so one shorter than 64 entries is turned
  // away unmarked.
  if (usage.size() < static_cast<size_t>(kSeparationSlotCount)) return false;
  const paityp* record = PaintRecord(job, paint);
  if (!record) return false;
  // The meaning of the record's ref depends on this type: the second colour of a linear or
  // circular blend, the picture of a placed one, the index of a mapped image.
  switch (record->fla) {
    case kPaintFlat:
      if (options.skipAllZero && record->col == 0) return false;
      // With registration skipped, a flat paint that has a nonzero reg is passed over too,
      // whatever its colour.
      if (options.skipRegistration && (record->col == kRegistrationColor || record->reg != 0)) {
        return false;
      }
      return checkColorUsage(job, record->col, options, usage, found);
    case kPaintLinear:
    case kPaintCircular:
      return checkColorUsage(job, record->col, options, usage, found) ||
             checkColorUsage(job, record->ref, options, usage, found) ||
             checkColorPairUsage(job, record->col, record->ref, options, usage, found);
    case kPaintPlaced: {
      SeparationSlots local;
      return CheckPlacedPicture(job, *record, SlotsOf(job, options, local), usage, found);
    }
    case kPaintGradation: {
      const degtyp* gradation = paidegpoi(job, record);
      if (!gradation) return false;
      // The stored count is limited to kGradationMaxSteps, so that a larger one cannot lead behind
      // the colours of the gradation.
      const int steps = std::min<int>(gradation->cnt, kGradationMaxSteps);
      for (int i = steps - 1; i >= 0; --i) {
        if (checkColorUsage(job, gradation->col[i], options, usage, found)) return true;
      }
      return false;
    }
    case kPaintMapped: {
      SeparationSlots local;
      return CheckMappedImage(job, *record, options, SlotsOf(job, options, local), usage, found);
    }
    default:
      // Pattern paints end here and mark nothing: their ink lies in the objects of the pattern,
      // which the visitors walk themselves.
      return false;
  }
}

VisitorSearchUsedSeparations::VisitorSearchUsedSeparations(jobstr* job, std::vector<int>& usage,
                                                           bool markZero, bool printingOnly,
                                                           int flagsToCheck, int flagsWanted,
                                                           bool visitMasks)
    : TNObjectVisitor(static_cast<uint32_t>(flagsToCheck), static_cast<uint32_t>(flagsWanted),
                      static_cast<uint32_t>(flagsToCheck), static_cast<uint32_t>(flagsWanted)),
      mJob(job),
      mMarkZero(markZero),
      mPrintingOnly(printingOnly),
      mVisitMasks(visitMasks),
      mUsage(usage) {
  // The vector belongs to the caller and is enlarged in place but not cleared, so entries from
  // before the walk stay. It has to outlive the visitor.
  if (mUsage.size() < static_cast<size_t>(kSeparationSlotCount)) {
    mUsage.resize(kSeparationSlotCount, 0);
  }
  mSlots.Load(job);
}

VisitorSearchUsedSeparations::~VisitorSearchUsedSeparations() = default;

bool VisitorSearchUsedSeparations::TestPaint(uint16_t paint) {
  SeparationUsageOptions options;
  options.skipRegistration = mSkipRegistration;
  options.skipAllZero = mSkipAllZero;
  options.markZero = mMarkZero;
  // The visitor's own list is passed along, so the slots are not collected again for every paint.
  options.slots = &mSlots;
  return checkPaintUsage(mJob, paint, options, mUsage, mFoundCount);
}

// Only raises a flag. updateSeparationUsage reads it after the first walk to decide whether a
// second one through the masks is needed.
void VisitorSearchUsedSeparations::NoteOpacityMask(const QorDB::Object* object) {
  if (mSawOpacityMask) return;
  const paityp* record = PaintRecord(mJob, object->getPaint());
  if (record && record->maskref != kNoSoftMask) mSawOpacityMask = true;
}

void VisitorSearchUsedSeparations::TestObjectPaint(uint16_t paint) {
  const paityp* record = PaintRecord(mJob, paint);
  // Noted here as well, because a text's paints come through this method one by one and may each
  // refer to a mask.
  if (record && record->maskref != kNoSoftMask) mSawOpacityMask = true;
  if (record && record->fla == kPaintPattern) {
    const pattyp* pattern = patpoi(mJob, record->ref);
    // A pattern whose group holds an object painted with the pattern itself
    // would walk without end: the nesting is bounded.
    if (pattern && pattern->objs && mPatternDepth < kMaxNestingDepth) {
      ++mPatternDepth;
      QorDB::AcceptVisitor(*this, pattern->objs);
      --mPatternDepth;
    }
    return;
  }
  // True means that all separations are marked and further objects can add nothing, so the walk is
  // switched off.
  if (TestPaint(paint)) mActive = false;
}

void VisitorSearchUsedSeparations::VisitSoftMask(QorDB::Object* object) {
  // Objects inside a mask can have masks of their own, so the depth is bounded; a walk that is
  // already finished does not enter any.
  if (!object || !mActive || mMaskDepth >= kMaxNestingDepth) return;
  const paityp* record = PaintRecord(mJob, object->getPaint());
  if (!record || record->maskref == kNoSoftMask) return;
  QorDB::Object* mask = maskGetObject(mJob, record->maskref);
  if (!mask) return;
  {
    // Disabled separations count inside opacity masks.
    TivaneLib::SeparationResetter resetter(mJob);
    // Loaded while the resetter is alive, so that the list contains the disabled separations too;
    // the list from before would leave them out.
    mSlots.Load(mJob);
    ++mMaskDepth;
    QorDB::AcceptVisitor(*this, mask);
    --mMaskDepth;
  }
  // The resetter ended with the block above, and disabled separations are disabled again. Without
  // this second load they would go on counting for the objects outside the mask.
  mSlots.Load(mJob);
}

bool VisitorSearchUsedSeparations::VisitObject(QorDB::Object* object) {
  if (mVisitMasks) VisitSoftMask(object);
  return true;
}

bool VisitorSearchUsedSeparations::VisitLayer(QorDB::Layer* layer) {
  // Deleted layers are tested for in both modes; printingOnly adds the non-printing flag to the
  // test.
  const uint32_t skip = mPrintingOnly ? (kHiddenObject | kNonPrintingLayer) : kHiddenObject;
  return !layer->hasProperties(skip, true);
}

bool VisitorSearchUsedSeparations::VisitGroup(QorDB::Sequence* group) {
  NoteOpacityMask(group);
  // The group's mask is visited before marks are ruled out below, so a mask on a mark group still
  // counts even though its objects are not entered.
  if (mVisitMasks) {
    QorDB::ObjectVisitor::VisitGroup(group);
    VisitSoftMask(group);
  }
  // Registration and cut marks print on every separation: they tell
  // nothing about which separations the artwork uses.
  return !regObjectIsMark(group);
}

bool VisitorSearchUsedSeparations::VisitCompound(QorDB::Sequence* compound) {
  NoteOpacityMask(compound);
  if (mVisitMasks) VisitObject(compound);
  return true;
}

bool VisitorSearchUsedSeparations::VisitPath(QorDB::Path* path) {
  const QorDB::Object* object = path;
  // An open path leaves here with neither its paint nor its mask examined.
  if (object->hasProperties(QorDB::kPropOpenPath, true)) return false;
  TestObjectPaint(object->getPaint());
  if (TivaneLib::ObjectIsNonWhitePreservingBlended(mJob, object)) {
    // The blend changes the process inks under the object, whatever its
    // own colour.
    for (int i = 0; i < 4; ++i) {
      const int slot = sepgetcmyk(mJob, i);
      // A job that lacks one of the process separations has no valid slot for it, and that ink is
      // passed over.
      if (!ValidUsageSlot(slot)) continue;
      int& entry = mUsage[static_cast<size_t>(slot)];
      if (entry == 0) ++mFoundCount;
      entry = kCodeUsed;
    }
  }
  if (mVisitMasks) VisitObject(path);
  return false;
}

bool VisitorSearchUsedSeparations::VisitText(QorDB::Text* text) {
  QorDB::Object* object = text;
  // Every paint of the text's runs counts.
  texsca codes(text);
  // A negative code ends the list, so a text without paint codes marks nothing.
  for (int code = codes.getNextPaintCode(); code >= 0; code = codes.getNextPaintCode()) {
    TestObjectPaint(static_cast<uint16_t>(code));
  }
  if (mVisitMasks) VisitObject(object);
  return false;
}

CalculateUsedSeparationsPerScreening::CalculateUsedSeparationsPerScreening(jobstr* job,
                                                                           int flagsToCheck,
                                                                           int flagsWanted)
    : SoftmaskVisitor(job, flagsToCheck, flagsWanted, nullptr, flagsToCheck, flagsWanted) {
  const ScreenTable* table = GetScreenTable(job);
  const size_t screens = table ? table->screens.size() : 0;
  // Each screen of the table gets a vector of zeros up front, as do paints without a screen, so
  // screens that no object uses still appear in the result.
  for (size_t i = 0; i < screens; ++i) mUsed[static_cast<int>(i)].assign(kSeparationSlotCount, 0);
  mUsed[kNoScreen].assign(kSeparationSlotCount, 0);
  // With several separations the registration colour says nothing about which are used. With
  // exactly one it is tested like any other colour.
  mSkipRegistration = sepGetCount(job, true, false) != 1;
  mSlots.Load(job);
}

CalculateUsedSeparationsPerScreening::~CalculateUsedSeparationsPerScreening() = default;

std::map<int, std::vector<int>> CalculateUsedSeparationsPerScreening::GetUsedSeparationsPerScreening() {
  std::map<int, std::vector<int>> result = std::move(mUsed);
  mUsed.clear();
  // The vectors are handed over and the visitor starts empty again. Raising the counter makes the
  // notes in mAppliedAt outdated; otherwise paints applied before would be skipped and be absent
  // from the new vectors.
  ++mChanges;
  return result;
}

void CalculateUsedSeparationsPerScreening::SetAlsoMarkZeroAsUsed(bool also) {
  mAlsoWithZeros = also;
  mUsedWithZeros.clear();
  // Paints applied earlier have not entered the vectors with zeros, so their notes must become
  // outdated here too. Objects visited before this call are not made up for, so it belongs before
  // the walk.
  ++mChanges;
  mFoundCountsWithZeros.clear();
  if (also) {
    for (const auto& [screen, entry] : mUsed) mUsedWithZeros[screen].assign(entry.size(), 0);
  }
}

std::map<int, std::vector<int>>
CalculateUsedSeparationsPerScreening::GetUsedSeparationsPerScreeningWithZeros() {
  std::map<int, std::vector<int>> result = std::move(mUsedWithZeros);
  mUsedWithZeros.clear();
  ++mChanges;
  return result;
}

void CalculateUsedSeparationsPerScreening::AggregatePaint(uint16_t paint) {
  // Paints 2 and 6 of the fixed paints put no ink under any screen.
  if (paint == 2 || paint == 6) return;
  // Outside opacity masks a paint applied in full marks nothing new while no
  // usage vector changed since: every slot it marks is marked as it marks
  // it. Most objects of a large job share a few paints; this spares their
  // searches.
  const bool outsideMasks = GetMaskDepth() == 0;
  // The stored value is the change counter plus one, which leaves 0 for a paint never applied.
  // Paint 9 applied at counter 4 stores 5 and is skipped while the counter stays 4; after any
  // change 5 meets 6 and the paint is searched again.
  if (outsideMasks && paint < mAppliedAt.size() && mAppliedAt[paint] == mChanges + 1) return;
  const paityp* record = PaintRecord(mJob, paint);
  if (record && record->fla == kPaintPattern) {
    const pattyp* pattern = patpoi(mJob, record->ref);
    // A pattern whose objects are painted with the pattern itself is not
    // entered again.
    PatternWalkGuard guard(mJob, record->ref);
    if (pattern && pattern->objs && guard.Entered()) QorDB::AcceptVisitor(*this, pattern->objs);
    // Leaves before the note is written, so a pattern is walked for every object that has it; the
    // paints inside it can still be skipped one by one.
    return;
  }
  bool complete = true;
  if (record) {
    const int screen = record->scr;
    // The screen comes from the paint, not from the object. Indexing the maps creates the entry of
    // a screen that is not there yet, and AggregateInto gives it its 64 slots.
    complete = AggregateInto(paint, mMarkZeroAsUsed, mUsed[screen], mFoundCounts[screen]);
    if (mAlsoWithZeros) {
      // The call stands left of the && on purpose: the other way round, an incomplete first search
      // would keep the vector with zeros from being filled.
      complete = AggregateInto(paint, true, mUsedWithZeros[screen], mFoundCountsWithZeros[screen]) &&
                 complete;
    }
  }
  // A paint tested inside a mask marks other codes than outside, and a search that stopped early
  // may have left slots open. Neither may be noted as fully applied.
  if (!outsideMasks || !complete) return;
  if (paint >= mAppliedAt.size()) mAppliedAt.resize(static_cast<size_t>(paint) + 1, 0);
  mAppliedAt[paint] = mChanges + 1;
}

bool CalculateUsedSeparationsPerScreening::AggregateInto(uint16_t paint, bool markZero,
                                                         std::vector<int>& entry, int& found) {
  entry.resize(kSeparationSlotCount, 0);
  SeparationUsageOptions options;
  options.skipRegistration = mSkipRegistration;
  options.skipAllZero = mSkipAllZero;
  options.markZero = markZero;
  options.slots = &mSlots;
  if (GetMaskDepth() == 0) {
    std::array<int, kSeparationSlotCount> before;
    std::copy_n(entry.begin(), kSeparationSlotCount, before.begin());
    // A search that stopped once every separation was found may have left
    // slots of the paint unmarked: it is not complete.
    const bool stopped = checkPaintUsage(mJob, paint, options, entry, found);
    // The counter rises only if the vector really changed; otherwise every paint would outdate all
    // notes and none would ever be skipped.
    if (!std::equal(before.begin(), before.end(), entry.begin())) ++mChanges;
    return !stopped;
  }
  // Inside an opacity mask the paint is tested on its own; what it marks
  // and the screen had not marked yet becomes 2 (used only inside masks).
  std::vector<int> inMask(kSeparationSlotCount, 0);
  int inMaskFound = 0;
  checkPaintUsage(mJob, paint, options, inMask, inMaskFound);
  for (size_t s = 0; s < inMask.size(); ++s) {
    // A slot already marked keeps its code, so use inside a mask never hides direct use. Direct
    // use found later adds bit 0 to the 2 and makes it 3.
    if (entry[s] != 0 || inMask[s] == 0) continue;
    entry[s] = kCodeMasksOnly;
    ++found;
    ++mChanges;
  }
  return false;
}

void CalculateUsedSeparationsPerScreening::ObjectOperations(QorDB::Object* object) {
  // A text's paints are its paint codes (VisitText).
  if (!object || object->asText()) return;
  AggregatePaint(object->getPaint());
}

bool CalculateUsedSeparationsPerScreening::VisitGroup(QorDB::Sequence* group) {
  const uint16_t mask = paintGetMaskref(mJob, group->getPaint());
  // Mask numbers lie below kNoSoftMask, and this value itself stands for none. Only the group's
  // own mask is handled here; returning true lets the walk go on to its members.
  if (mask < kNoSoftMask) {
    if (const pattyp* record = patpoi(mJob, mask)) VisitSoftMask(group, *record);
  }
  return true;
}

bool CalculateUsedSeparationsPerScreening::VisitText(QorDB::Text* text) {
  texsca codes(text);
  for (int code = codes.getNextPaintCode(); code >= 0; code = codes.getNextPaintCode()) {
    AggregatePaint(static_cast<uint16_t>(code));
  }
  // The opacity masks of the paint codes.
  return SoftmaskVisitor::VisitText(text);
}

void updateSeparationUsage(jobstr* job) {
  SeparationList* list = SeparationListOf(job);
  if (!list) return;
  // Storing the codes updates the separation parameters, which may ask for
  // the usage of this job again: that inner request finds the codes being
  // computed. Another job's request goes ahead.
  static std::vector<const jobstr*> updating;
  if (std::find(updating.begin(), updating.end(), job) != updating.end()) return;
  updating.push_back(job);
  struct Leave {
    const jobstr* job;
    // Takes the job off the list on every way out, also by an exception; a job left on it would
    // never have its usage computed again.
    ~Leave() { std::erase(updating, job); }
  } leave{job};
  const int n = std::min(sepfrejob(job), kSeparationSlotCount);
  const bool skipRegistration = sepGetCount(job, true, false) != 1;
  std::vector<int> direct(kSeparationSlotCount, 0);
  std::vector<int> withMasks(kSeparationSlotCount, 0);
  QorDB::SpatialTree* tree = jobGetSpahan(job);
  // A job without an object tree keeps both vectors at zero, so every separation is stored as
  // unused.
  if (tree) {
    VisitorSearchUsedSeparations first(job, direct, false, false, kHiddenObject, 0, false);
    first.SetSkipRegistration(skipRegistration);
    QorDB::AcceptVisitor(first, tree);
    if (first.SawOpacityMask()) {
      VisitorSearchUsedSeparations second(job, withMasks, false, false, kHiddenObject, 0, true);
      second.SetSkipRegistration(skipRegistration);
      QorDB::AcceptVisitor(second, tree);
    } else {
      // Without opacity masks the walk that enters them visits and tests
      // exactly what the first one did.
      withMasks = direct;
    }
  }
  std::vector<int> codes(kSeparationSlotCount, 0);
  for (int i = 0; i < n; ++i) {
    const int slot = sepsor(job, i);
    // Slots that are free or stand at no display position keep code 0.
    if (!ValidUsageSlot(slot) || list->records[slot].IsFree()) continue;
    const int a = direct[static_cast<size_t>(slot)];
    const int b = withMasks[static_cast<size_t>(slot)];
    int code = 0;
    // Direct use wins over use in masks. For example, a slot with 0 from the first walk and 5 from
    // the second gets 2 for masks only and then 4 for the picture, together 6; with 1 from both
    // walks it stays 1.
    if ((a & kCodeUsed) != 0) {
      code = kCodeUsed;
    } else if (a != 0 || b != 0) {
      code = kCodeMasksOnly;
    }
    // The picture bit is taken from the second result because that one includes pictures placed
    // inside opacity masks.
    if ((b & kCodePicture) != 0) code += kCodePicture;
    codes[static_cast<size_t>(slot)] = code;
  }
  SetSeparationUsage(job, codes);
  // Must follow the storing of the codes, because it compares each record's usage with the one its
  // parameters were last made from.
  updateSeparationParameters(job);
  updateScreeningsParameters(job, -1, true, false, false);
}

void sepsearch(jobstr* job, std::vector<int>& usage, int printingOnly, bool markZero,
               bool visitMasks) {
  if (usage.size() < static_cast<size_t>(kSeparationSlotCount)) {
    usage.resize(kSeparationSlotCount, 0);
  }
  const int n = std::min(sepfrejob(job), kSeparationSlotCount);
  // Clears the entries below n only; entries from n on keep what the caller had in them.
  std::fill(usage.begin(), usage.begin() + n, 0);
  QorDB::SpatialTree* tree = jobGetSpahan(job);
  if (!tree) return;
  const int hidden = static_cast<int>(kHiddenObject);
  // For printing, open paths join the deleted objects in the flags that the visitor's base filters
  // by.
  const int flags = printingOnly != 0 ? hidden | static_cast<int>(QorDB::kPropOpenPath) : hidden;
  VisitorSearchUsedSeparations visitor(job, usage, markZero, printingOnly != 0, flags, 0,
                                       visitMasks);
  visitor.SetSkipRegistration(sepGetCount(job, true, false) != 1);
  // Colour 0 is examined as well, so that with markZero its zero values can mark separations.
  visitor.SetSkipAllZero(false);
  QorDB::AcceptVisitor(visitor, tree);
}

int sepused(jobstr* job, std::vector<int>& usage) {
  if (!job) return -1;
  // Looks into opacity masks and at non-printing layers too, so an entry that is only used there
  // counts in the result.
  sepsearch(job, usage, 0, false, true);
  const int n = std::min(sepfrejob(job), kSeparationSlotCount);
  int count = 0;
  for (int i = 0; i < n; ++i) {
    if (usage[static_cast<size_t>(i)] != 0) ++count;
  }
  return count;
}

int sepnex(const jobstr* job, const std::vector<int>& usage, int k) {
  const int n = std::min(sepfrejob(job), kSeparationSlotCount);
  for (int i = 0; i < n; ++i) {
    const int slot = sepsoruse(job, i, false);
    if (!ValidUsageSlot(slot) || static_cast<size_t>(slot) >= usage.size()) continue;
    if (usage[static_cast<size_t>(slot)] == 0) continue;
    // k counts the used separations in display order from 0. With the order 2, 0, 1 and slots 0
    // and 1 used, k = 1 gives slot 1 and k = 2 gives -1, so a caller can count up until it gets
    // -1.
    if (k-- == 0) return slot;
  }
  return -1;
}

namespace {

// Finds whether the visited objects put ink into a separation that is not a
// process one.
class VisitorSearchSpotColors : public VisitorSearchUsedSeparations {
 public:
  VisitorSearchSpotColors(jobstr* job, std::vector<int>& usage)
      : VisitorSearchUsedSeparations(job, usage, false, false, static_cast<int>(kHiddenObject), 0,
                                     true),
        mUsage(usage) {}

  bool VisitCompound(QorDB::Sequence* compound) override {
    TestOwnPaint(compound);
    // The paint of the compound itself is tested; its parts are not entered.
    return false;
  }
  bool VisitPath(QorDB::Path* path) override {
    TestOwnPaint(path);
    return false;
  }
  bool VisitGroup(QorDB::Sequence* group) override {
    TestOwnPaint(group);
    // Once a spot colour has turned up, the members of further groups need no visit.
    return !mFound;
  }
  bool Found() const { return mFound; }

 private:
  void TestOwnPaint(QorDB::Object* object) {
    if (mFound) return;
    // The return value is not needed, as it only tells whether all separations are marked; the
    // loop below reads the marks themselves.
    TestPaint(object->getPaint());
    const int n = std::min(sepfrejob(GetJob()), kSeparationSlotCount);
    for (int i = 0; i < n; ++i) {
      const int slot = sepsoruse(GetJob(), i, false);
      // A negative answer from sepiscmyk means that the slot is not one of the process
      // separations.
      if (ValidUsageSlot(slot) && sepiscmyk(GetJob(), slot) < 0 &&
          mUsage[static_cast<size_t>(slot)] != 0) {
        mFound = true;
        return;
      }
    }
  }

  // The same vector that the base class marks, held here again so that the marks can be read after
  // each TestPaint.
  std::vector<int>& mUsage;
  bool mFound = false;
};

}  // namespace

namespace TivaneLib {

bool SoftmaskContainsSpotColor(const jobstr* job, const QorDB::Object* group) {
  if (!job || !group) return false;
  std::vector<int> usage(kSeparationSlotCount, 0);
  // The walk only reads the artwork; inside nested opacity masks it enables
  // every separation for a moment and disables them again.
  VisitorSearchSpotColors visitor(const_cast<jobstr*>(job), usage);
  // The registration colour has ink in every separation, spot ones included, so counting it would
  // report a spot colour wherever it occurs.
  visitor.SetSkipRegistration(true);
  visitor.SetSkipAllZero(false);
  QorDB::AcceptVisitor(visitor, const_cast<QorDB::Object*>(group));
  return visitor.Found();
}

bool SoftmaskContainsSpotColor(jobstr* job, unsigned short mask) {
  if (mask == kNoSoftMask) return false;
  // Converts the mask number to its object; if there is none, the null test of the other overload
  // answers false.
  return SoftmaskContainsSpotColor(job, maskGetObject(job, mask));
}

}  // namespace TivaneLib

namespace {

// The job model's refreshes recompute the usage codes through this.
[[maybe_unused]] const bool gUsageInstalled = TivaneLib::JobModel::SetRefreshStep(
    TivaneLib::JobModel::RefreshStep::kSeparationUsage, [](jobstr* job) {
      // Registered while static objects are initialised, so the job model reaches this function
      // without a direct call to it. The step reports 0 whatever the recount finds.
      updateSeparationUsage(job);
      return 0;
    });

}  // namespace
