/*
 * Holds the settings of a staggered cut, the creator that ties them to the cut object, and the
 * rule that a separation belongs to one cut at a time. StaggeredCutCreator owns the source paths
 * and a StaggeredOptions, and writes both to the job file, paths first. Add attaches a creator to
 * a new cut and takes its separations away from the cuts already in the job, repainting or
 * removing those. CreateStaggeredCutPaint supplies the paint, with a technical "Cutline"
 * separation for each separation that is cut. Setters report changes through mChanged.
 */
#include <kernel/creator/staggered_cut.h>

#include <kernel/creator/strokes.h>
#include <kernel/edit/transform.h>
#include <kernel/job/job_file.h>
#include <kernel/job/jobstr.h>
#include <kernel/paint/paint_create.h>
#include <kernel/paint/paint_queries.h>
#include <kernel/paint/paint_table.h>
#include <kernel/separation/separation_colors.h>
#include <kernel/separation/separation_edit.h>
#include <kernel/separation/separation_list.h>

#include <appcore/localization.h>
#include <genlib/message.h>
#include <objectdb/objectdb.h>
#include <sysio/fil.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

namespace TivaneLib {

namespace {

// Bounds the slot numbers and the arrays here, and is also the number of bytes Write and Read use
// for the separations, so another value would change the file form.
constexpr int kSlots = 64;

// There are 25.4 mm to the inch, and the result is rounded to the nearest unit: at 25400 units per
// inch, 0.5 mm gives 500.
int32_t Millimetres(double mm) {
  return static_cast<int32_t>(std::lround(QorDB::getppi() * mm / 25.4));
}

void Tell(const char* key) {
  QorGen::ShowInfoMessage(TivaneCore::GetLocalizedUni16String(key), QorGen::kSeverityInformation,
                          1);
}

}  // namespace

// ---- Options ---------------------------------------------------------------------

StaggeredOptions::StaggeredOptions()
    : mGapSize(Millimetres(0.5)),
      mRoundRadius(Millimetres(3)),
      mSeparations(kSlots, false),
      mNickSize(Millimetres(0.5)),
      mBlankUnderPathSize(Millimetres(0.25)),
      mStrokeWidth(static_cast<int32_t>(QorDB::getppi() / 25.4 / 50)) {}

// The values are copied, but mChanged is not: the copy starts with its own.
StaggeredOptions::StaggeredOptions(const StaggeredOptions& other) { CopyValues(other); }

StaggeredOptions& StaggeredOptions::operator=(const StaggeredOptions& other) {
  if (this != &other) CopyValues(other);
  // Reported after every assignment, also when the values are equal or the object is assigned to
  // itself.
  mChanged();
  return *this;
}

StaggeredOptions::~StaggeredOptions() = default;

// Both copying and assignment go through this list, so a new option must be added here or copies
// will lose it.
void StaggeredOptions::CopyValues(const StaggeredOptions& o) {
  mCustomRepeatLength = o.mCustomRepeatLength;
  mRepeatLength = o.mRepeatLength;
  mGapAtSeam = o.mGapAtSeam;
  mGapSize = o.mGapSize;
  mTruncateOnCenter = o.mTruncateOnCenter;
  mRoundCorners = o.mRoundCorners;
  mRoundRadius = o.mRoundRadius;
  mEnableAll = o.mEnableAll;
  mSeparations = o.mSeparations;
  mAddNicks = o.mAddNicks;
  mNickSize = o.mNickSize;
  mCutToEdge = o.mCutToEdge;
  mCutToGuides = o.mCutToGuides;
  mBlankArea = o.mBlankArea;
  mBlankUnderPath = o.mBlankUnderPath;
  mBlankUnderPathSize = o.mBlankUnderPathSize;
  mStrokeWidth = o.mStrokeWidth;
}

// NaN keeps the old value. Other values are cut towards zero and then limited to the 32-bit range,
// because converting a double beyond it is undefined: 12.9 gives 12, and 1e12 gives 2147483647.
void StaggeredOptions::SetLength(int32_t& field, double value) {
  if (std::isnan(value)) return;
  const double clamped =
      std::clamp(std::trunc(value), double(std::numeric_limits<int32_t>::min()),
                 double(std::numeric_limits<int32_t>::max()));
  Set(field, static_cast<int32_t>(clamped));
}

// The job is asked each time, so a stored flag has no effect while its separation is unused or
// technical. The "all" flag overrides the single flags, and a slot beyond the end of the list
// counts as off.
bool StaggeredOptions::GetEnableSeparation(jobstr* job, int slot) const {
  if (slot < 0 || slot >= kSlots || !IsValidStaggeredCutSeparation(job, slot)) return false;
  return mEnableAll || (static_cast<size_t>(slot) < mSeparations.size() && mSeparations[slot]);
}

// Switching "all" off must not change which separations are enabled, so the loop then records each
// valid one in its own flag. Switching it on makes the loop do nothing: the new flag already
// reports those slots as enabled, and SetEnableSeparation returns early.
void StaggeredOptions::SetEnableAllSeparations(jobstr* job, bool on) {
  if (mEnableAll == on) return;
  mEnableAll = on;
  for (int position = 0; position < kSlots; ++position) {
    const int slot = sepsoruse(job, position, true);
    if (slot >= 0 && IsValidStaggeredCutSeparation(job, slot)) SetEnableSeparation(job, slot, true);
  }
  mChanged();
}

void StaggeredOptions::SetEnableSeparation(jobstr* job, int slot, bool on) {
  if (slot < 0 || slot >= kSlots) return;
  if (GetEnableSeparation(job, slot) == on) return;
  // "All" has to be dissolved into single flags before one can be cleared, or it would go on
  // covering this slot. With slots 0, 1 and 2 valid and "all" on, disabling 1 first sets the flags
  // of 0, 1 and 2, then clears 1, leaving 0 and 2.
  if (!on) SetEnableAllSeparations(job, false);
  if (mSeparations.size() <= static_cast<size_t>(slot)) mSeparations.resize(slot + 1, false);
  mSeparations[slot] = on;
  mChanged();
}

void StaggeredOptions::Write(QorSys::fil* file, jobstr* job) const {
  QorSys::FilWrite32(file, mCustomRepeatLength);
  QorSys::FilWrite32(file, mRepeatLength);
  QorSys::FilWrite32(file, mGapAtSeam);
  QorSys::FilWrite32(file, mGapSize);
  QorSys::FilWrite32(file, mTruncateOnCenter);
  QorSys::FilWrite32(file, mRoundCorners);
  QorSys::FilWrite32(file, mRoundRadius);
  QorSys::FilWrite32(file, mAddNicks);
  QorSys::FilWrite32(file, mNickSize);
  QorSys::FilWrite32(file, mCutToEdge);
  QorSys::FilWrite32(file, mBlankArea);
  QorSys::FilWrite32(file, mEnableAll);
  // What is stored is the effective state, not the raw flags: with "all" on, each valid separation
  // is written as 1.
  for (int slot = 0; slot < kSlots; ++slot)
    QorSys::FilWrite8(file, GetEnableSeparation(job, slot) ? 1 : 0);
  QorSys::FilWrite32(file, mBlankUnderPath);
  QorSys::FilWrite32(file, mBlankUnderPathSize);
  QorSys::FilWrite32(file, mStrokeWidth);
}

// The body has four blocks, and it may end after any of them or be empty. Options from blocks that
// are absent keep their present values. The order must match Write.
void StaggeredOptions::Read(QorSys::fil* file, jobstr* job, long end) {
  (void)job;
  const auto more = [&] { return QorSys::filpos(file) < end; };
  if (!more()) return;
  SetCustomRepeatLength(QorSys::FilRead32(file) != 0);
  SetRepeatLength(QorSys::FilRead32(file));
  SetGapAtSeam(QorSys::FilRead32(file) != 0);
  SetGapSize(QorSys::FilRead32(file));
  SetTruncateOnCenter(QorSys::FilRead32(file) != 0);
  SetRoundCorners(QorSys::FilRead32(file) != 0);
  SetRoundRadius(QorSys::FilRead32(file));
  SetAddNicks(QorSys::FilRead32(file) != 0);
  SetNickSize(QorSys::FilRead32(file));
  SetCutToEdge(QorSys::FilRead32(file) != 0);
  SetBlankArea(QorSys::FilRead32(file) != 0);
  if (!more()) return;
  mEnableAll = QorSys::FilRead32(file) != 0;
  // The flags are set directly, because SetEnableSeparation would depend on the job's separations
  // and could clear the "all" flag just read. One report covers the whole block.
  mSeparations.assign(kSlots, false);
  for (int slot = 0; slot < kSlots; ++slot) mSeparations[slot] = QorSys::FilRead8(file) != 0;
  mChanged();
  if (!more()) return;
  SetBlankUnderPath(QorSys::FilRead32(file) != 0);
  SetBlankUnderPathSize(QorSys::FilRead32(file));
  if (!more()) return;
  SetStrokeWidth(QorSys::FilRead32(file));
}

// Technical separations are excluded, and with them the cutline separations made below, so no
// cutline is made for a cutline.
bool IsValidStaggeredCutSeparation(jobstr* job, int slot) {
  if (!job || slot < 0 || slot >= kSlots) return false;
  return !separationIsTechnical(job, slot) && sepisused(job, slot, true) != 0;
}

// Entries start at 0xFF00, and those of the cutline separations become 25600. A slot "Cyan" leads
// to "Cutline Cyan", a negative slot to "Cutline Registration". The name is looked up before a
// separation is created, so repeated calls and repeated slots use the same one.
uint16_t CreateStaggeredCutPaint(jobstr* job, const std::vector<int>& slots) {
  uint16_t values[kSlots];
  std::fill(values, values + kSlots, uint16_t{0xFF00});
  for (int slot : slots) {
    if (slot >= kSlots) continue;
    const std::string name =
        slot < 0 ? std::string("Cutline Registration") : "Cutline " + GetSeparationName(job, slot);
    int found = FindSeparation(job, name);
    if (found < 0) {
      // A new cutline separation takes the colour of the one it cuts; the registration one has no
      // such model and keeps 100 black.
      int c = 0, m = 0, y = 0, k = 100;
      if (slot >= 0) sepcmyk(job, slot, c, m, y, k);
      found = sepnew(job, name.c_str(), -360.0f, c, m, y, k);
      // No free slot: the entry is left out of the paint.
      if (found < 0 || found >= kSlots) continue;
      markSeparationAsTechnical(job, found, true);
    }
    if (found >= 0 && found < kSlots) values[found] = 25600;
  }
  return painewflat16(job, 0, values, 25600, static_cast<BlendMode>(0), 10000, 0xFFFE, false);
}

// ---- The creator -------------------------------------------------------------------

StaggeredCutCreator::StaggeredCutCreator(jobstr* job, QorDB::Object* source,
                                         const StaggeredOptions& options)
    : Creator(job, kCreatorID), mOptions(options), mSource(source) {}

// The source is duplicated because each creator frees its own in the destructor; a shared pointer
// would be freed twice. The copy does not keep the file index of the other creator.
StaggeredCutCreator::StaggeredCutCreator(const StaggeredCutCreator& other)
    : Creator(other),
      mOptions(other.mOptions),
      mSource(other.mSource ? QorDB::objdup(other.mSource) : nullptr) {
  SetFileIndex(0);
}

StaggeredCutCreator::~StaggeredCutCreator() {
  if (mSource) QorDB::objrem(mSource);
}

Creator* StaggeredCutCreator::Clone() const { return new StaggeredCutCreator(*this); }

// A transformation that GetTransformOperation classes as 2 is accepted, and the object gets its
// own clone of the creator. For any other, the user is told and the creator stays unchanged.
void StaggeredCutCreator::updateCreatorAfterTransformation(QorDB::Object* object, int, int, int,
                                                           int, double a, double b, double c,
                                                           double d, bool) {
  if (GetTransformOperation(a, b, c, d) == 2) {
    if (object) QorDB::updateObjectCreator(object, Clone());
    return;
  }
  Tell("CANNOT TRANSFORM STAGGERED CUT");
}

void StaggeredCutCreator::WriteToFile(QorSys::fil* file, creiotyp&) {
  WriteOnlyPaths(file, mSource, GetJob());
  mOptions.Write(file, GetJob());
}

void StaggeredCutCreator::ReadFromFile(QorSys::fil* file, creiotyp& context) {
  // An empty body leaves source and options as they are. Otherwise the source read replaces the
  // present one, which is freed first because this creator owns it.
  if (QorSys::filpos(file) >= context.end) return;
  QorDB::Object* source = ReadOnlyPaths(file, GetJob());
  if (mSource) QorDB::objrem(mSource);
  mSource = source;
  mOptions.Read(file, GetJob(), context.end);
}

// Copying to a clipboard is refused with a message and null, so callers must expect null. Clone
// still works and is used above.
Creator* StaggeredCutCreator::Copy(cliboatyp*) {
  Tell("CANNOT COPY STAGGERED CUT");
  return nullptr;
}

void StaggeredCutCreator::SetModified() { Tell("CANNOT TRANSFORM STAGGERED CUT"); }

// Null if the object has no creator of exactly this kind, which lets Add use it as a test.
StaggeredCutCreator* StaggeredCutCreator::Get(const QorDB::Object* object) {
  return dynamic_cast<StaggeredCutCreator*>(
      QorDB::getMatchingObjectCreator(object, kCreatorID, kCreatorMaskExact));
}

void StaggeredCutCreator::Register(jobstr* job) {
  QorDB::registerCreator(new StaggeredCutCreator(job, nullptr, StaggeredOptions()));
}

// The new cut comes first. If it wants separations 1 and 2 and another cut has 2 and 3, that one
// loses 2, keeps 3 and is repainted for it; a cut that had 2 alone is removed. Cuts found earlier
// also go before later ones, since what they keep becomes claimed.
void StaggeredCutCreator::Add(jobstr* job, QorDB::Object* cut, QorDB::Object* source,
                              const StaggeredOptions& options) {
  if (!job || !cut) return;
  StaggeredOptions wanted(options);
  std::vector<bool> claimed(kSlots, false);
  for (int position = 0; position < kSlots; ++position) {
    const int slot = sepsoruse(job, position, true);
    if (slot >= 0 && slot < kSlots && wanted.GetEnableSeparation(job, slot)) claimed[slot] = true;
  }
  // Gathered before any change, because the loop below removes objects from the tree that is being
  // scanned.
  std::vector<QorDB::Object*> others;
  if (QorDB::SpatialTree* tree = jobGetSpahan(job)) {
    QorDB::ListScan scan(tree, QorDB::kPropGroup, QorDB::kPropDeleted, 0);
    while (QorDB::Object* object = scan.next())
      if (object != cut && Get(object)) others.push_back(object);
  }
  for (QorDB::Object* other : others) {
    // A reference, so the changes below act directly on the options inside the other cut's
    // creator.
    StaggeredOptions& theirs = Get(other)->GetOptions();
    std::vector<int> remaining;
    for (int position = 0; position < kSlots; ++position) {
      const int slot = sepsoruse(job, position, true);
      if (slot < 0 || slot >= kSlots || !theirs.GetEnableSeparation(job, slot)) continue;
      if (claimed[slot]) {
        theirs.SetEnableSeparation(job, slot, false);
      } else {
        claimed[slot] = true;
        remaining.push_back(slot);
      }
    }
    if (remaining.empty()) {
      QorDB::remove(other, true);
      continue;
    }
    // Paths whose creator matches and whose paint is a stroke get the new paint; the others in the
    // group keep theirs. Without such a path no paint is made, and so no cutline separation is
    // created for nothing.
    QorDB::ListScan paths(other->asList(), QorDB::kPropPath, QorDB::kPropDeleted, 0);
    std::vector<QorDB::Object*> stroked;
    while (QorDB::Object* path = paths.next())
      if (QorDB::getMatchingObjectCreator(path, 0x1050000, kCreatorMaskModule) &&
          paiistra(job, path->getPaint()))
        stroked.push_back(path);
    if (stroked.empty()) continue;
    const uint16_t paint = CreateStaggeredCutPaint(job, remaining);
    for (QorDB::Object* path : stroked) path->setPaint(paint, true);
  }
  // The new creator takes over the source and frees it in its destructor, so the caller must not
  // free it after this.
  QorDB::updateObjectCreator(cut, new StaggeredCutCreator(job, source, wanted));
}

}  // namespace TivaneLib
