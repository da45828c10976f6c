/*
 * Decides which separations of a job a painted colour occupies and in what order their values are
 * written out. Separations are named by slot, 0 to 63, and arrays of colour values are indexed by
 * slot too, while output follows the job's display positions or, for pure CMYK, the process ink
 * index. CsDeviceGray holds a single separation; CsDeviceN holds a flag per slot, filled by its
 * constructors and then changed by Unite, Intersect and Differ. Its sort table is taken from the
 * job on construction, and the counts and process slots derived from the job are worked out on
 * first use. Long colour spaces are cut into parts by pdfGetPart.
 */
#include <kernel/separation/color_spaces.h>

#include <kernel/picture/separation_remapping.h>
#include <kernel/separation/separation_edit.h>
#include <kernel/separation/separation_list.h>

#include <appcore/localization.h>

#include <genlib/message.h>

#include <syslib/debug.h>

#include <algorithm>
#include <stdexcept>

namespace {

// Marks a separation the colour leaves alone. At 65280 it lies far above 25600, which already
// gives a full output byte, so it cannot be mistaken for an ink amount.
constexpr uint16_t kColourNotPainted = 0xFF00;

bool IsColourSpaceSlot(int slot) { return slot >= 0 && slot < 64; }

bool IsProcessSeparation(const jobstr& job, int slot) { return sepiscmyk(&job, slot) >= 0; }

// Counts entries whatever their order, so a list is expected to hold each slot once.
int CountProcessSeparations(const jobstr& job, const std::vector<int>& list) {
  return static_cast<int>(std::count_if(list.begin(), list.end(),
                                        [&](int slot) { return IsProcessSeparation(job, slot); }));
}

// One output byte of a colour value: 25600 gives 255, 12800 gives 128, and
// every value above 25549 (not painted included) gives 255.
uint8_t ColourOutputByte(uint16_t value) {
  // The cap is needed because 25600 rounds to 256, which would wrap to 0 in a byte and turn full
  // ink into none.
  return static_cast<uint8_t>(std::min((static_cast<unsigned>(value) + 50U) / 100U, 255U));
}

// Whether the artwork uses the separation; one used only inside opacity
// masks counts with `maskUse`.
bool UsedByArtwork(const jobstr* job, int slot, bool maskUse) {
  int usage = sepisused(job, slot, false);
  // Usage is a set of bits, and this clears the one for opacity masks: a usage of 3 still counts
  // as used, a usage of 2 alone does not.
  if (!maskUse) usage &= ~2;
  return usage != 0;
}

}  // namespace

// ---- Separation lists ----------------------------------------------------------------------

namespace TivaneLib {

bool IsSingleSeparation(const jobstr&, const std::vector<int>& list) { return list.size() == 1; }

bool IsCmyk(const jobstr& job, const std::vector<int>& list) {
  return list.size() == 4 && CountProcessSeparations(job, list) == 4;
}

// Spot separations may be in the list as well: four process slots plus one spot pass here but fail
// IsCmyk, which also wants exactly four entries.
bool HasAllCmykComponents(const jobstr& job, const std::vector<int>& list) {
  return CountProcessSeparations(job, list) == 4;
}

bool HasSpotColors(const jobstr& job, const std::vector<int>& list) {
  return std::any_of(list.begin(), list.end(),
                     [&](int slot) { return !IsProcessSeparation(job, slot); });
}

// Places each process slot at its process index, so the result does not depend on the display
// order: the ink with index 3 ends up last even when it is shown first.
const std::vector<int> GetSortedCmyk(const jobstr& job) {
  std::vector<int> slots(4, 0);
  int found = 0;
  for (int p = 0; p < sepfrejob(&job); ++p) {
    const int slot = sepsoruse(&job, p, false);
    if (slot < 0) continue;
    const int index = sepiscmyk(&job, slot);
    if (index < 0) continue;
    slots[static_cast<size_t>(index)] = slot;
    ++found;
  }
  // A process ink that is absent or disabled leaves the count below four, so callers must be ready
  // for the exception unless they know the job has all four.
  if (found != 4) throw std::logic_error("#CMYK should be 4");
  return slots;
}

// Keeps the order of the first list; entries of the second that are not in the first have no
// effect.
const std::vector<int> SubstractSeparationLists(const std::vector<int>& a,
                                                const std::vector<int>& b) {
  std::vector<int> rest;
  rest.reserve(a.size());
  for (const int slot : a) {
    if (std::find(b.begin(), b.end(), slot) == b.end()) rest.push_back(slot);
  }
  return rest;
}

}  // namespace TivaneLib

// ---- ColorSpace ----------------------------------------------------------------------------

bool ColorSpace::smUseTRDotgain = false;

// Only the pointer to the job is kept and later calls read through it, so the job has to outlive
// the colour space.
ColorSpace::ColorSpace(const jobstr* job, bool masking) : mJob(job), mMasking(masking) {}

ColorSpace::~ColorSpace() = default;

int ColorSpace::GetClassID() const { return kClassID; }

void ColorSpace::psWriteColorSpace() {}

void ColorSpace::psWriteSeps(const uint16_t*) {}

std::string ColorSpace::pdfGetName(int) const { return std::string(); }

int ColorSpace::pdfGetNumParts() const { return 1; }

QorPDF::pdfarr* ColorSpace::pdfGetColorSpace(QorPDF::pdfouthan*, int) { return nullptr; }

bool ColorSpace::pdfHasColorSpaceArray(int) const { return false; }

bool ColorSpace::operator==(const ColorSpace& other) const { return IsEqual(other); }

// The derived versions call this first and cast the other object only when it answers true, so the
// class comparison must stay in here. Equal slots of two different jobs do not make equal colour
// spaces.
bool ColorSpace::IsEqual(const ColorSpace& other) const {
  return GetClassID() == other.GetClassID() && mJob == other.mJob &&
         mOverprint == other.mOverprint && mMasking == other.mMasking;
}

bool ColorSpace::IsDeviceGray() const { return false; }

bool ColorSpace::IsDeviceRGB() const { return false; }

bool ColorSpace::IsDeviceCMYK() const { return false; }

bool ColorSpace::IsDeviceN() const { return false; }

bool ColorSpace::IsMultiSep() const { return false; }

bool ColorSpace::InColorSpace(int) const { return false; }

bool ColorSpace::IsEmpty() const { return GetSepCount() == 0; }

// ---- CsMasked ------------------------------------------------------------------------------

CsMasked::CsMasked(const jobstr* job, bool masking) : ColorSpace(job, masking) {}

CsMasked::~CsMasked() = default;

// Without a split every part is the whole colour space. The result is a new object that the caller
// has to delete.
CsMasked* CsMasked::pdfGetPart(int) const { return Clone(); }

// ---- CsDeviceGray --------------------------------------------------------------------------

CsDeviceGray::CsDeviceGray(const jobstr* job, bool masking) : CsMasked(job, masking) {}

// A separation out of range is reported but still stored, with a count of 1. InColorSpace answers
// false for such a number, and for -4, when it lies outside 0 to 63.
CsDeviceGray::CsDeviceGray(const jobstr* job, int separation, bool masking)
    : CsMasked(job, masking), mSeparation(separation), mSeparationCount(1) {
  // -4 stands for the values of a colour getter, not a slot.
  if ((separation < 0 || separation >= sepfrejob(job)) && separation != -4) {
    QorSys::debug("CsDeviceGray::CsDeviceGray >> illegal sep %d", separation);
  }
}

CsDeviceGray::~CsDeviceGray() = default;

int CsDeviceGray::GetClassID() const { return kClassID; }

QorPDF::pdfarr* CsDeviceGray::pdfGetSepsArray(const uint16_t*) { return nullptr; }

void CsDeviceGray::SepsToBuffer(uint8_t*, const uint16_t*) const {
  if (mSeparation == -1) QorSys::debug("CsDeviceGray::sepsToBuffer >> not allowed");
}

bool CsDeviceGray::IsEqual(const ColorSpace& other) const {
  return ColorSpace::IsEqual(other) &&
         static_cast<const CsDeviceGray&>(other).mSeparation == mSeparation;
}

CsDeviceGray* CsDeviceGray::Clone() const { return new CsDeviceGray(*this); }

bool CsDeviceGray::pdfGetTRName(std::string&) const { return false; }

bool CsDeviceGray::IsDeviceGray() const { return true; }

int CsDeviceGray::GetSepCount() const { return mSeparationCount; }

bool CsDeviceGray::InColorSpace(int slot) const {
  // A separation taken out by Intersect or Differ is no longer held.
  return IsColourSpaceSlot(slot) && slot == mSeparation && mSeparationCount > 0;
}

// There is room for one separation only, so nothing is taken from the other colour space; the
// count goes back to 1 if Intersect or Differ had cleared it.
void CsDeviceGray::Unite(const ColorSpace&) { mSeparationCount = 1; }

// The separation number survives and only the count drops to 0, which is what makes the colour
// space empty and lets Unite bring it back.
void CsDeviceGray::Intersect(const ColorSpace& other) {
  if (!other.InColorSpace(mSeparation)) mSeparationCount = 0;
}

void CsDeviceGray::Differ(const ColorSpace& other) {
  if (other.InColorSpace(mSeparation)) mSeparationCount = 0;
}

void CsDeviceGray::SetSeparationUse(int, bool) {}

int CsDeviceGray::GetSepSorted(int n) const { return n == mSeparation ? mSeparation : -1; }

void CsDeviceGray::pdfOutputFillColor(QorPDF::pdfoutfilter&, const uint16_t*) {}

void CsDeviceGray::pdfOutputStrokeColor(QorPDF::pdfoutfilter&, const uint16_t*) {}

bool CsDeviceGray::pdfOutputColorForPart(QorPDF::pdfoutfilter&, const uint16_t*, int) {
  return false;
}

// ---- CsDeviceN -----------------------------------------------------------------------------

CsDeviceN::CsDeviceN(const jobstr* job, int separation, bool pickFirst, bool maskUse, bool addCmyk,
                     bool cmykSubset, unsigned partSize, bool masking,
                     std::shared_ptr<seppdftyp> remap)
    : CsMasked(job, masking),
      mPickFirst(pickFirst),
      mCmykSubset(cmykSubset),
      mPartSize(partSize),
      mAddCmyk(addCmyk),
      mRemap(std::move(remap)) {
  if (separation >= 0 && TakesSeparation(separation) && UsedByArtwork(job, separation, maskUse)) {
    SetMember(separation, true);
  }
  // Any process separation asks for the whole set, even if the test above did not take the
  // separation itself.
  if (sepiscmyk(job, separation) >= 0 && addCmyk) AddCMYKSeparations(nullptr);
  // Comes last because AddCMYKSeparations may add process inks to the job, and the table has to
  // list those too.
  InitSepSortTable();
}

CsDeviceN::CsDeviceN(const jobstr* job, const uint16_t* values, uint16_t lowest, uint16_t highest,
                     bool pickFirst, bool maskUse, bool addCmyk, bool cmykSubset, unsigned partSize,
                     bool masking, bool output, bool skipTechnical, bool pickUsed, bool takeUnused,
                     std::shared_ptr<seppdftyp> remap)
    : CsMasked(job, masking),
      mPickFirst(pickFirst),
      mCmykSubset(cmykSubset),
      mPartSize(partSize),
      mAddCmyk(addCmyk),
      mOutput(output),
      mRemap(std::move(remap)) {
  // Has to come before the loop, which finds the slots through the table.
  InitSepSortTable();
  const int total = SeparationTotal();
  bool notPainted = false;
  for (int p = 0; p < total; ++p) {
    const int slot = mSortTable[p];
    if (slot < 0) continue;
    const uint16_t value = values[slot];
    // Both ends of the range count. With a range of 1 to 25600 a value of 0 is not selected, and
    // neither is a separation that is not painted.
    if (lowest <= value && value <= highest && TakesSeparation(slot)) {
      const bool technicalSkipped = masking && skipTechnical && separationIsTechnical(job, slot);
      if ((takeUnused || UsedByArtwork(job, slot, maskUse)) && !technicalSkipped) {
        SetMember(slot, true);
      }
    }
    // Noted for every listed separation, selected or not: one such value is enough to keep the
    // fallback below from choosing a separation for a colour that deliberately leaves some alone.
    if (value == kColourNotPainted) notPainted = true;
  }
  // Whether the values selected a process separation: the members so far
  // are what they selected.
  const bool processSelected = mAddCmyk && HoldsProcessSeparation();
  // Falls back to the first separation in display order when the values selected none. The process
  // test above has to be made before this, or a fallback that lands on a process ink would pull in
  // the other three.
  if (IsEmpty() && mPickFirst && !notPainted) {
    for (const int slot : mSortTable) {
      if (slot < 0) continue;
      // Tests the artwork bit directly, so a separation used only in opacity masks is passed over
      // whatever maskUse says. If none qualifies, the colour space stays empty.
      if (pickUsed && (sepisused(job, slot, false) & 1) == 0) continue;
      SetMember(slot, true);
      break;
    }
  }
  // Passing the values keeps process inks that are not painted out of the set. If one ink has
  // 12800, one 65280 and two 0, with a range starting at 1, the first selects itself, the two
  // zeros are added here and the 65280 stays out.
  if (mAddCmyk && processSelected) AddCMYKSeparations(values);
}

CsDeviceN::~CsDeviceN() = default;

bool CsDeviceN::TakesSeparation(int slot) const {
  return !mRemap || mRemap->NeedsOutputting(GetJob(), slot);
}

bool CsDeviceN::HoldsProcessSeparation() const {
  for (int i = 0; i < 4; ++i) {
    const int slot = sepgetcmyk(GetJob(), i);
    if (IsColourSpaceSlot(slot) && mMembers[slot]) return true;
  }
  return false;
}

// The clamp keeps loops inside the 64-entry tables. The count is read afresh on each call because
// the job can gain process inks while a colour space exists.
int CsDeviceN::SeparationTotal() const { return std::clamp(sepfrejob(GetJob()), 0, 64); }

// Changes of membership go through here so that the cached count is dropped with them; a direct
// write to the flags would leave IsPureCMYK answering for the old members. Slots outside 0 to 63
// are ignored.
void CsDeviceN::SetMember(int slot, bool member) {
  if (!IsColourSpaceSlot(slot)) return;
  mMembers[slot] = member ? 1 : 0;
  mUsedCount = kCountUnknown;
}

void CsDeviceN::InitSepSortTable() {
  // sepsoruse of every display position, read from the job's ink table
  // (kept up to date with the separation table) in one pass: a colour
  // space is built per painted colour. Positions at and beyond the count
  // hold no separation.
  const SeparationInkTable* inks = GetSeparationInkTable(GetJob());
  const int size = inks ? std::clamp(inks->size, 0, 64) : 0;
  for (int p = 0; p < size; ++p) {
    const SeparationInk& ink = inks->inks[p];
    mSortTable[p] = ink.named && !ink.disabled ? ink.slot : -1;
  }
  // Filling the rest lets loops run over all 64 entries and skip the negative ones.
  std::fill(mSortTable + size, mSortTable + 64, -1);
  // Resetting the first entry is enough, as it alone tells LookUpProcessSlots whether to search
  // again.
  mProcessSlots[0] = kNotLookedUp;
  mUsedCount = kCountUnknown;
}

void CsDeviceN::UpdateCounts() const {
  if (mUsedCount != kCountUnknown) return;
  const jobstr* job = GetJob();
  int processCount = 0;
  int usedCount = 0;
  bool order = true;
  bool spotMember = false;
  const int total = SeparationTotal();
  for (int p = 0; p < total; ++p) {
    const int slot = sepsoruse(job, p, false);
    if (!IsColourSpaceSlot(slot)) continue;
    const int process = sepiscmyk(job, slot);
    // Counted before the membership test: this is how many process inks the job offers, not how
    // many the colour space holds.
    if (process >= 0) ++processCount;
    if (!mMembers[slot]) continue;
    if (process < 0) spotMember = true;
    // Members must arrive with process index 0, 1, 2, 3. If index 1 is displayed before index 0,
    // the first member compares 1 with 0 and the order is lost; a spot, with its negative index,
    // breaks it too.
    if (process != usedCount) order = false;
    ++usedCount;
  }
  mProcessCount = processCount;
  mProcessOrder = order && usedCount == 4;
  mSpotMember = spotMember;
  mUsedCount = usedCount;
}

// The answer selects the layout for SepsToBuffer and GetSepSorted: four process values, or one
// value per member. Overprint is asked on each call rather than cached, so SetOverprint needs no
// reset of the counts.
bool CsDeviceN::IsPureCMYK() const {
  if (HasOverprint() || mPickFirst) return false;
  UpdateCounts();
  if (mSpotMember) return false;
  // With the subset option one process member is enough, provided the job has all four inks;
  // otherwise a single process member is written as a one-component colour space.
  if (mCmykSubset) return mProcessCount == 4 && mUsedCount >= 1;
  return mUsedCount == 4 && mProcessOrder;
}

void CsDeviceN::LookUpProcessSlots() const {
  // The marker for "not looked up" has to differ from the one for "no slot", or a job lacking the
  // first process ink would be searched on every call.
  if (mProcessSlots[0] != kNotLookedUp) return;
  std::fill(std::begin(mProcessSlots), std::end(mProcessSlots), kNoProcessSlot);
  const int total = SeparationTotal();
  for (int p = 0; p < total; ++p) {
    const int slot = sepsoruse(GetJob(), p, false);
    if (!IsColourSpaceSlot(slot)) continue;
    const int process = sepiscmyk(GetJob(), slot);
    if (process >= 0) mProcessSlots[process] = static_cast<uint16_t>(slot);
  }
}

int CsDeviceN::GetClassID() const { return kClassID; }

QorPDF::pdfarr* CsDeviceN::pdfGetSepsArray(const uint16_t*) { return nullptr; }

int CsDeviceN::pdfGetNumParts() const {
  const int count = GetSepCount();
  if (count < 1) return 1;
  // A part size of 0 is not meant to happen; it counts as 1.
  const int size = static_cast<int>(std::clamp(mPartSize, 1U, 64U));
  // Rounds up: 9 members with a part size of 4 give (9 + 3) / 4 = 3 parts.
  return (count + size - 1) / size;
}

QorPDF::pdfarr* CsDeviceN::pdfGetColorSpace(QorPDF::pdfouthan*, int) { return nullptr; }

QorPDF::pdfarr* CsDeviceN::pdfGetColorSpace(QorPDF::pdfouthan*, int, bool, bool) { return nullptr; }

bool CsDeviceN::pdfHasColorSpaceArray(int) const { return !IsPureCMYK() && !IsEmpty(); }

// The buffer needs four bytes for pure CMYK and otherwise GetSepCount bytes, but at least one,
// since a job without separations gets a single zero byte.
void CsDeviceN::SepsToBuffer(uint8_t* out, const uint16_t* values) const {
  if (IsPureCMYK()) {
    SepsToBufferCMYK(out, values);
    return;
  }
  const int total = SeparationTotal();
  if (total == 0) {
    *out = 0;
    return;
  }
  for (int p = 0; p < total; ++p) {
    const int slot = mSortTable[p];
    if (IsColourSpaceSlot(slot) && mMembers[slot]) *out++ = ColourOutputByte(values[slot]);
  }
}

void CsDeviceN::SepsToBufferCMYK(uint8_t* out, const uint16_t* values) const {
  LookUpProcessSlots();
  for (int i = 0; i < 4; ++i) {
    const int slot = mProcessSlots[i];
    // All four bytes are written; a process ink the job lacks becomes 0, no ink, so the positions
    // of the others hold.
    out[i] = IsColourSpaceSlot(slot) ? ColourOutputByte(values[slot]) : uint8_t{0};
  }
}

bool CsDeviceN::IsEqual(const ColorSpace& other) const {
  if (!ColorSpace::IsEqual(other)) return false;
  const auto& that = static_cast<const CsDeviceN&>(other);
  // The base comparison has established that both share a job, so one count and one table serve
  // for both sets of flags.
  const int total = SeparationTotal();
  for (int p = 0; p < total; ++p) {
    const int slot = mSortTable[p];
    if (IsColourSpaceSlot(slot) && mMembers[slot] != that.mMembers[slot]) return false;
  }
  return mOutput == that.mOutput && mPickFirst == that.mPickFirst &&
         mCmykSubset == that.mCmykSubset && mPartSize == that.mPartSize &&
         mSeparationCSOutputAllowed == that.mSeparationCSOutputAllowed;
}

// The copy takes the flags, the table and the cached counts along, so it can be narrowed without
// touching this object.
CsDeviceN* CsDeviceN::Clone() const { return new CsDeviceN(*this); }

bool CsDeviceN::pdfGetTRName(std::string&) const { return false; }

bool CsDeviceN::IsDeviceN() const { return true; }

// Counts through the sort table, so a flagged slot without a display position does not count. That
// matches what SepsToBuffer writes and GetSepSorted finds.
int CsDeviceN::GetSepCount() const {
  const int total = SeparationTotal();
  int count = 0;
  for (int p = 0; p < total; ++p) {
    const int slot = mSortTable[p];
    if (IsColourSpaceSlot(slot) && mMembers[slot]) ++count;
  }
  return count;
}

bool CsDeviceN::InColorSpace(int slot) const { return IsColourSpaceSlot(slot) && mMembers[slot]; }

bool CsDeviceN::IsEmpty() const {
  const int total = SeparationTotal();
  return std::none_of(mMembers, mMembers + total, [](uint8_t member) { return member != 0; });
}

// Takes over members of the other colour space unless the remapping keeps them from being output;
// existing members stay.
void CsDeviceN::Unite(const ColorSpace& other) {
  const int total = SeparationTotal();
  bool processSelected = false;
  for (int p = 0; p < total; ++p) {
    const int slot = mSortTable[p];
    if (!IsColourSpaceSlot(slot) || !other.InColorSpace(slot) || ForceSepOff(GetJob(), slot))
      continue;
    SetMember(slot, true);
    if (sepiscmyk(GetJob(), slot) >= 0) processSelected = true;
  }
  // Waits until the loop is done and passes no values, so every enabled process ink the job has is
  // added.
  if (processSelected && mAddCmyk) AddCMYKSeparations(nullptr);
}

void CsDeviceN::Intersect(const ColorSpace& other) {
  const int total = SeparationTotal();
  for (int p = 0; p < total; ++p) {
    const int slot = mSortTable[p];
    if (IsColourSpaceSlot(slot) && !other.InColorSpace(slot)) SetMember(slot, false);
  }
}

void CsDeviceN::Differ(const ColorSpace& other) {
  const int total = SeparationTotal();
  // Without overprint the other colour space covers all separations, also those it does not hold,
  // so nothing remains of this one.
  if (!other.HasOverprint()) {
    for (int slot = 0; slot < total; ++slot) SetMember(slot, false);
    return;
  }
  // What remains must no longer knock out the separations just given up to the other colour space,
  // hence overprint.
  SetOverprint(true);
  for (int p = 0; p < total; ++p) {
    const int slot = mSortTable[p];
    if (IsColourSpaceSlot(slot) && other.InColorSpace(slot)) SetMember(slot, false);
  }
}

void CsDeviceN::SetSeparationUse(int slot, bool use) { SetMember(slot, use); }

// Gives the slot behind the n-th output value, in the order SepsToBuffer writes: by process index
// for pure CMYK, by display position otherwise. The answer is -1 past the end or for a missing
// process ink.
int CsDeviceN::GetSepSorted(int n) const {
  if (IsPureCMYK()) {
    if (n < 0 || n > 3) return -1;
    LookUpProcessSlots();
    const int slot = mProcessSlots[n];
    return IsColourSpaceSlot(slot) ? slot : -1;
  }
  const int total = SeparationTotal();
  int index = 0;
  for (int p = 0; p < total; ++p) {
    const int slot = mSortTable[p];
    if (!InColorSpace(slot)) continue;
    if (index == n) return slot;
    ++index;
  }
  return -1;
}

// Returns a new object, owned by the caller, that holds only the members of part k. Parts are
// taken from the end of the display order: with 9 members and a size of 4, part 0 has member 8,
// part 1 has 4 to 7 and part 2 has 0 to 3.
CsMasked* CsDeviceN::pdfGetPart(int k) const {
  CsDeviceN* part = Clone();
  // Parts after the first are laid over it, so they must overprint or they would wipe out what
  // earlier parts painted.
  part->SetOverprint(HasOverprint() || k > 0);
  const int count = GetSepCount();
  if (count <= 0) return part;
  const int parts = pdfGetNumParts();
  if (k < 0 || k >= parts) {
    // No such part: nothing of this colour space goes into it.
    part->SetOverprint(true);
    for (int slot = 0; slot < 64; ++slot) part->SetMember(slot, false);
    return part;
  }
  const int size = static_cast<int>(std::clamp(mPartSize, 1U, 64U));
  const int skip = (parts - 1 - k) * size;
  // Part 0 takes the remainder. Subtracting 1 before and adding it after makes 8 members with a
  // size of 4 give 4 rather than 0.
  const int keep = k == 0 ? (count - 1) % size + 1 : size;
  int member = 0;
  for (const int slot : part->mSortTable) {
    if (!IsColourSpaceSlot(slot) || !part->mMembers[slot]) continue;
    if (member < skip || member >= skip + keep) part->SetMember(slot, false);
    // Removed members count as well, since skip and keep refer to the numbering of the full set.
    ++member;
  }
  return part;
}

void CsDeviceN::pdfOutputFillColor(QorPDF::pdfoutfilter& filter, const uint16_t* values) {
  pdfOutputColor(filter, values, false);
}

void CsDeviceN::pdfOutputStrokeColor(QorPDF::pdfoutfilter& filter, const uint16_t* values) {
  pdfOutputColor(filter, values, true);
}

bool CsDeviceN::pdfOutputColorForPart(QorPDF::pdfoutfilter&, const uint16_t*, int) { return false; }

void CsDeviceN::pdfOutputColor(QorPDF::pdfoutfilter&, const uint16_t*, bool) {}

void CsDeviceN::pdfSetColor(QorPDF::pdfoutfilter&, const uint16_t*, bool) {}

// Without a remapping no separation is forced off.
bool CsDeviceN::ForceSepOff(const jobstr* job, int slot) const {
  return mRemap && !mRemap->NeedsOutputting(job, slot);
}

// Adds the process inks that are enabled; when values are given, those marked not painted are left
// out. A process ink the job does not have is created in the job.
void CsDeviceN::AddCMYKSeparations(const uint16_t* values) {
  const jobstr* job = GetJob();
  for (int i = 0; i < 4; ++i) {
    const int slot = sepgetcmyk(job, i);
    if (slot >= 0) {
      if (sepIsDisabled(job, slot)) continue;
      if (values && IsColourSpaceSlot(slot) && values[slot] == kColourNotPainted) continue;
      SetMember(slot, true);
      continue;
    }
    // The writers hand their job as read-only; completing its process inks
    // is the one change a colour space makes to it.
    sepnewcmyk(const_cast<jobstr*>(job), i, true);
    // Looks the ink up again so that the user is told only about one that now exists.
    if (sepgetcmyk(job, i) >= 0) {
      QorGen::ShowInfoMessage(
          TivaneCore::GetLocalizedUni16String("COLORSPACES/MISSING CMYK SEPARATIONS ADDED"), 1, 1);
    }
  }
}
