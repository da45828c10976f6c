/*
 * Gives outside code handles on the entries of a job's separation table and announces changes to
 * them as events. A Separation holds just a job and a slot number and looks its record up again on
 * each call, so it owns no table data and can outlive the entry it names. The controller creates
 * such handles, walks the table in display order and reorders, adds or deletes entries. Order
 * changes are gathered in the job's list through a suspend count and a pending flag: code
 * suspends, edits, marks, and the event goes out when the last suspension ends.
 */
#include <kernel/job/job_services.h>
#include <kernel/separation/separations_controller.h>

#include <kernel/contone/map_access.h>
#include <kernel/separation/ink_book_controller.h>
#include "kernel/separation/separation_edit_p.h"
#include "kernel/separation/separation_p.h"
#include "kernel/separation/separation_parameters_p.h"

#include <kernel/job/jobstr.h>
#include <kernel/job/run_mode.h>
#include <kernel/separation/separation_list.h>

#include <syslib/text.h>

#include <algorithm>

namespace {

// Null until one is registered. Nothing here deletes it, so whoever registers the object must keep
// it alive until it is replaced or cleared with null.
SeparationToRGBTileInterface* gTileInterface = nullptr;

}  // namespace

// ---- Event parameters -------------------------------------------------------------

SeparationEventParameter::SeparationEventParameter(jobstr* job, uint32_t identifier)
    : TivaneCore::JobEventParameter(job), mIdentifier(identifier) {}
SeparationEventParameter::~SeparationEventParameter() = default;

SeparationNameParameter::SeparationNameParameter(jobstr* job, std::string originalName,
                                                 std::string newName)
    : TivaneCore::JobEventParameter(job),
      mOriginalName(std::move(originalName)),
      mNewName(std::move(newName)) {}
SeparationNameParameter::~SeparationNameParameter() = default;

// ---- Separation ----------------------------------------------------------------------

Separation::Separation(jobstr* job, uint32_t identifier) : mJob(job), mIdentifier(identifier) {}
Separation::~Separation() = default;

// Returns -1 when the job has no list or the identifier is out of range. The getters pass that
// value on and test the record they get back for null. A valid slot may still be free, which is
// what IsDefined checks.
int Separation::Slot() const {
  if (!SeparationListOf(mJob) || mIdentifier >= static_cast<uint32_t>(kSeparationSlotCount)) {
    return -1;
  }
  return static_cast<int>(mIdentifier);
}

bool Separation::IsDefined() const {
  const SeparationRecord* record = SeparationRecordOf(mJob, Slot());
  return record && !record->IsFree();
}

QorSys::Uni16String Separation::GetName() const {
  return QorSys::UTF8ToUni16String(GetSeparationName(mJob, Slot()));
}

// Does nothing if the slot has no display position or the name is already taken.
void Separation::SetName(const QorSys::Uni16String& name) {
  const int slot = Slot();
  if (mBusy || slot < 0) return;
  // Renaming sends events, and a listener may call SetName again on this handle; the flag makes
  // that nested call return at once.
  mBusy = 1;
  const std::string utf8 = QorSys::Uni16ToUTF8String(name);
  const int position = DisplayPositionOfSlot(mJob, slot);
  if (position >= 0 && !SeparationNameExists(mJob, utf8, false)) {
    // Copied before the rename overwrites it, because the rename event reports both names.
    const std::string oldName = GetSeparationName(mJob, slot);
    RenameSeparationAtPosition(mJob, utf8, position, false);
    TivaneLib::RefreshSeparationInkBookList(mJob, slot);
    // The ink book is looked up again under the new name before the events go out, so listeners
    // already see the matching ink.
    SetInkBook(TivaneLib::YelkInkBookController::Instance().FindInkBookForSeparation(slot));
    SendSeparationEvent(TivaneLib::kSeparationChanged, mJob, slot);
    // The new name is read back from the table, so listeners get it as stored, not as requested.
    const SeparationNameParameter parameter(mJob, oldName, GetSeparationName(mJob, slot));
    SeparationsController::Instance().DispatchEvent(TivaneLib::kSeparationRenamed, &parameter);
  }
  mBusy = 0;
}

// Scales the stored values from 0..255 to 0..1, so 51 becomes 0.2. Without a record the arguments
// keep their old values, so callers should initialise them.
void Separation::GetRGB(float& r, float& g, float& b) const {
  const SeparationRecord* record = SeparationRecordOf(mJob, Slot());
  if (!record) return;
  r = record->r / 255.0F;
  g = record->g / 255.0F;
  b = record->b / 255.0F;
}

void Separation::GetLab(float& l, float& a, float& b) const {
  const SeparationRecord* record = SeparationRecordOf(mJob, Slot());
  if (!record) return;
  l = record->labL;
  a = record->labA;
  b = record->labB;
}

// Process membership is kept in the list, the other types as flags in the record. The process test
// comes first and so wins over a flag; index 0 gives kCyan. A missing record reports kSpot.
Separation::Type Separation::GetType() const {
  const int slot = Slot();
  const SeparationRecord* record = SeparationRecordOf(mJob, slot);
  if (!record) return kSpot;
  const int index = sepiscmyk(mJob, slot);
  if (index >= 0) return static_cast<Type>(kCyan + index);
  if (record->opaque) return kOpaque;
  if (record->technical) return kTechnical;
  if (record->varnish) return kVarnish;
  return kSpot;
}

void Separation::SetType(Type type) {
  const int slot = Slot();
  SeparationRecord* record = SeparationRecordOf(mJob, slot);
  // A free slot has no type to change; it must not become a process slot.
  if (!record || record->IsFree()) return;
  SeparationList* list = SeparationListOf(mJob);
  // The order event marked at the end is held until this object is destroyed on return, when
  // flags, ink book and windows are already up to date.
  TivaneLib::ScopedSeparationUpdatingSuspender suspender(mJob);
  const int formerIndex = sepiscmyk(mJob, slot);
  // Gives up the former process index before a new one is assigned. Otherwise a separation changed
  // from kCyan to kSpot would still be found at index 0 and GetType would go on reporting kCyan.
  if (formerIndex >= 0) list->processSlots[formerIndex] = -1;
  // Clearing all three flags first keeps the types exclusive; kSpot needs nothing more, as it is
  // the absence of the others.
  record->varnish = record->technical = record->opaque = 0;
  MarkSeparationTableChanged(*list);
  const bool process = type >= kCyan && type <= kBlack;
  if (process) {
    sepSetCMYKFlag(mJob, slot, type - kCyan, false);
  } else if (type == kTechnical) {
    record->technical = 1;
  } else if (type == kVarnish) {
    record->varnish = 1;
  } else if (type == kOpaque) {
    record->opaque = 1;
  }
  if (process) SendSeparationEvent(TivaneLib::kSeparationTypeChanged, mJob, slot);
  // Runs on entering as well as on leaving the process colours: from kCyan to kSpot, process is
  // false but formerIndex is 0.
  if (process || formerIndex >= 0) {
    TivaneLib::RefreshSeparationInkBookList(mJob, slot);
    SetInkBook(TivaneLib::YelkInkBookController::Instance().FindInkBookForSeparation(slot));
  }
  filmod(mJob, 0, false);
  winfilupdall(mJob);
  TivaneLib::MarkSeparationOrderChanged(mJob);
}

std::string Separation::GetPrintingMethod() const {
  return GetSeparationPrintingMethod(mJob, Slot());
}

void Separation::SetPrintingMethod(const std::string& method) {
  SetSeparationPrintingMethod(mJob, Slot(), method, true);
}

std::string Separation::GetInkBook() const { return TivaneLib::sepGetInkBook(mJob, Slot()); }

// Also called by SetName and SetType, so a change of name or process type ends in the same refresh
// of colour and screen.
void Separation::SetInkBook(const std::string& inkBook) {
  const int slot = Slot();
  if (slot < 0) return;
  TivaneLib::sepSetInkBook(mJob, slot, inkBook);
  if (artque != 2 &&
      TivaneLib::YelkInkBookController::Instance().RefreshSeparationInfoFromColorEngine(*this)) {
    // The screen images of the maps on this separation show the old ink.
    mapsepsho(mJob, slot);
    winfilupdall(mJob);
  }
  filmod(mJob, 0, false);
}

// Bit 2 takes precedence over the other bits: a usage of 1 gives kUsed, while 2 and 3 both give
// kUsedInSoftMasksOnly.
Separation::Usage Separation::GetUsage() const {
  const SeparationRecord* record = SeparationRecordOf(mJob, Slot());
  if (!record || record->IsFree() || record->usage == 0) return kNotUsed;
  return (record->usage & 2) ? kUsedInSoftMasksOnly : kUsed;
}

bool Separation::IsUsedInPlacedPicture() const {
  return SeparationIsUsedInPlacedPicture(mJob, Slot());
}

int32_t Separation::GetParameter() const {
  const SeparationRecord* record = SeparationRecordOf(mJob, Slot());
  return record ? record->parameterId : 0;
}

// A stored coverage of -1 means not calculated yet; 0 is a real result. The value is exact in
// floating point, so the direct comparison is reliable.
bool Separation::InkCoverageHasBeenCalculated() const {
  const SeparationRecord* record = SeparationRecordOf(mJob, Slot());
  return record && record->inkCoverage != -1.0F;
}

std::optional<float> Separation::GetInkCoverage() const {
  const SeparationRecord* record = SeparationRecordOf(mJob, Slot());
  if (!record || record->inkCoverage == -1.0F) return std::nullopt;
  return record->inkCoverage;
}

std::optional<double> Separation::GetInkCoveragePercentage() const {
  if (Slot() < 0) return std::nullopt;
  const double percentage = getInkCoveragePercentage(mJob, Slot());
  if (percentage == -1.0) return std::nullopt;
  return percentage;
}

bool Separation::IsTechnical() const { return separationIsTechnical(mJob, Slot()); }
bool Separation::IsOpaque() const { return separationIsOpaque(mJob, Slot()); }
bool Separation::isVarnish() const { return separationIsVarnish(mJob, Slot()); }

// ---- Iterator ---------------------------------------------------------------------------

namespace {

// The range tests must come before the array access, since the iterator also asks about its end
// position, which lies one past the last slot.
bool NamedAt(const jobstr* job, int position) {
  const SeparationList* list = SeparationListOf(job);
  return list && position >= 0 && position < list->count && position < kSeparationSlotCount &&
         !list->records[list->displayOrder[position]].IsFree();
}

}  // namespace

// The end is the fixed position kSeparationSlotCount, not the current count. A job without named
// separations therefore starts at the end, and begin equals end.
SeparationsController::Iterator::Iterator(jobstr* job, bool atEnd)
    : mJob(job), mPosition(kSeparationSlotCount) {
  if (atEnd) return;
  for (int p = 0; p < kSeparationSlotCount; ++p) {
    if (NamedAt(job, p)) {
      mPosition = p;
      return;
    }
  }
}

// Skips free entries. At the end the loop has nothing to visit and the position stays there.
void SeparationsController::Iterator::increment() {
  for (int p = mPosition + 1; p < kSeparationSlotCount; ++p) {
    if (NamedAt(mJob, p)) {
      mPosition = p;
      return;
    }
  }
  mPosition = kSeparationSlotCount;
}

// From the end this reaches the last named separation; at the first one it stays where it is.
void SeparationsController::Iterator::decrement() {
  for (int p = mPosition - 1; p >= 0; --p) {
    if (NamedAt(mJob, p)) {
      mPosition = p;
      return;
    }
  }
}

// Counts named separations, not positions: with 0, 2 and 5 named, two steps from 0 lead to 5, and
// a third leads to the end.
void SeparationsController::Iterator::advance(int n) {
  for (int i = 0; i < n; ++i) increment();
}

bool SeparationsController::Iterator::equal(const Iterator& other) const {
  return mJob == other.mJob && mPosition == other.mPosition;
}

// Makes a new handle on each call, so compare identifiers rather than pointers. At the end, or if
// the entry has since become free, the pointer is empty.
std::shared_ptr<Separation> SeparationsController::Iterator::dereference() const {
  if (!NamedAt(mJob, mPosition)) return {};
  return std::make_shared<Separation>(mJob, SeparationListOf(mJob)->displayOrder[mPosition]);
}

// ---- Controller -----------------------------------------------------------------------------

SeparationsController::SeparationsController() = default;
SeparationsController::~SeparationsController() = default;

SeparationsController& SeparationsController::Instance() {
  static SeparationsController controller;
  return controller;
}

// The identifier is not checked and the pointer is never null; callers find out through IsDefined
// whether it names a separation.
std::shared_ptr<Separation> SeparationsController::GetSeparationWithID(jobstr* job,
                                                                       uint32_t identifier) const {
  return std::make_shared<Separation>(job, identifier);
}

std::shared_ptr<Separation> SeparationsController::GetSeparationAt(jobstr* job,
                                                                   int position) const {
  const int slot = sepsor(job, position);
  // A position outside the display order names no slot: an identifier of 64
  // is an undefined separation.
  return std::make_shared<Separation>(
      job, slot < 0 ? static_cast<uint32_t>(kSeparationSlotCount) : static_cast<uint32_t>(slot));
}

namespace {

// The display position of a slot, the count when it has none.
int PositionOrCount(jobstr* job, uint32_t identifier) {
  // The range is tested while the value is still unsigned, so a huge identifier cannot turn into a
  // negative slot in the cast.
  const int position = identifier < static_cast<uint32_t>(kSeparationSlotCount)
                           ? DisplayPositionOfSlot(job, static_cast<int>(identifier))
                           : -1;
  return position >= 0 ? position : sepfrejob(job);
}

}  // namespace

void SeparationsController::ReverseSeparationOrder(jobstr* job) {
  if (!SeparationListOf(job)) return;
  TivaneLib::ScopedSeparationUpdatingSuspender suspender(job);
  ReverseSeparations(job);
  winfilupdall(job);
  TivaneLib::MarkSeparationOrderChanged(job);
}

void SeparationsController::MoveSeparationToFront(jobstr* job, uint32_t identifier) {
  // Only a named separation moves: a handle on a free slot (or on no slot)
  // would otherwise drag a free display position to the front.
  if (!SeparationListOf(job) || !GetSeparationWithID(job, identifier)->IsDefined()) return;
  TivaneLib::ScopedSeparationUpdatingSuspender suspender(job);
  MoveSeparation(job, PositionOrCount(job, identifier), 0);
  TivaneLib::MarkSeparationOrderChanged(job);
}

void SeparationsController::MoveSeparationBehind(jobstr* job, uint32_t identifier, uint32_t other) {
  if (!SeparationListOf(job) || !GetSeparationWithID(job, identifier)->IsDefined()) return;
  TivaneLib::ScopedSeparationUpdatingSuspender suspender(job);
  const int i = PositionOrCount(job, identifier);
  // Behind a separation that is not there: behind the last one.
  const int j = std::min(PositionOrCount(job, other), sepfrejob(job) - 1);
  // The target counts positions with the moved entry already taken out. Moving position 3 behind 0
  // gives target 1; moving 0 behind 2 gives target 2, because the entries between shift down by
  // one.
  MoveSeparation(job, i, j < i ? j + 1 : j);
  TivaneLib::MarkSeparationOrderChanged(job);
}

void SeparationsController::AddCMYKSeparations(jobstr* job) {
  if (!SeparationListOf(job)) return;
  TivaneLib::ScopedSeparationUpdatingSuspender suspender(job);
  // A full table shows its message once.
  for (int index = 0; index < 4; ++index) {
    if (!AddProcessSeparation(job, index)) break;
  }
  // Also reached after an early break, since some of the four may have been added by then.
  TivaneLib::MarkSeparationOrderChanged(job);
}

void SeparationsController::DeleteSeparation(jobstr* job, uint32_t identifier) {
  if (identifier >= static_cast<uint32_t>(kSeparationSlotCount)) return;
  deleteSeparation(job, static_cast<int>(identifier));
}

void SeparationsController::DeleteAllUnusedSeparations(jobstr* job) {
  if (!SeparationListOf(job)) return;
  TivaneLib::ScopedSeparationUpdatingSuspender suspender(job);
  sepdelall(job, false);
  TivaneLib::MarkSeparationOrderChanged(job);
}

// The list stores a display position, not a slot, so the identifier is translated first. A slot
// without a position leaves the current choice unchanged.
void SeparationsController::SetCurrentSeparation(jobstr* job, uint32_t identifier) {
  SeparationList* list = SeparationListOf(job);
  if (!list || identifier >= static_cast<uint32_t>(kSeparationSlotCount)) return;
  const int position = DisplayPositionOfSlot(job, static_cast<int>(identifier));
  if (position >= 0) list->currentPosition = position;
}

void SeparationsController::SetIgnoreBlankSeparationsWhenInserting(bool value) {
  if (mIgnoreBlank == value) return;
  mIgnoreBlank = value;
  // This event carries no parameter, so its listeners must expect null.
  DispatchEvent(TivaneLib::kSeparationPreferenceChanged, nullptr);
}

void SeparationsController::SetConfirmSeparationColorChangeFunction(ConfirmFunction function) {
  mConfirm = std::move(function);
}

bool SeparationsController::HasConfirmSeparationColorChangeFunction() const {
  return static_cast<bool>(mConfirm);
}

// Without a registered function the answer is false, just like a refusal;
// HasConfirmSeparationColorChangeFunction tells the two apart.
bool SeparationsController::ConfirmColorChange(jobstr* job, int slot, bool usedInPlacedPicture) {
  const ConfirmFunction& confirm = Instance().mConfirm;
  return confirm ? confirm(job, slot, usedInPlacedPicture) : false;
}

// The parameter lives on the stack for the duration of the dispatch, so listeners must copy what
// they need and not keep the pointer.
void SeparationsController::SendSeparationEvent(uint32_t code, jobstr* job, int slot) {
  const SeparationEventParameter parameter(job, static_cast<uint32_t>(slot));
  DispatchEvent(code, &parameter);
}

// ---- Tile interface ---------------------------------------------------------------------------

bool SeparationToRGBTileInterface::IsSeparationVisible(int /*slot*/) { return true; }
void SeparationToRGBTileInterface::GetSingleSeparationInBlack(double& /*r*/, double& /*g*/,
                                                              double& /*b*/) {}
SeparationToRGBTileInterface::~SeparationToRGBTileInterface() = default;

void SetSeparationToRGBTileInterface(SeparationToRGBTileInterface* tileInterface) {
  gTileInterface = tileInterface;
}

SeparationToRGBTileInterface* GetSeparationToRGBTileInterface() { return gTileInterface; }

// ---- Order-event suspension -----------------------------------------------------------------

namespace TivaneLib {

// Suspensions nest by counting, and each needs its own resume.
void SuspendSeparationUpdating(jobstr* job) {
  if (SeparationList* list = SeparationListOf(job)) ++list->suspendCount;
}

void ResumeSeparationUpdating(jobstr* job) {
  SeparationList* list = SeparationListOf(job);
  // A resume without a matching suspend is ignored, which keeps the count from going negative.
  if (!list || list->suspendCount <= 0) return;
  if (--list->suspendCount == 0 && list->orderEventPending) {
    // Cleared before the dispatch, so a listener that suspends and resumes in turn does not send
    // the same event again. Several marks within nested suspensions thus yield one event, when the
    // count falls from 1 to 0.
    list->orderEventPending = 0;
    const TivaneCore::JobEventParameter parameter(list->owner);
    SeparationsController::Instance().DispatchEvent(kSeparationsChanged, &parameter);
  }
}

// Under suspension this only records the change. Outside one it sends an event that is already
// pending and otherwise does nothing, so callers suspend first.
void MarkSeparationOrderChanged(jobstr* job) {
  SeparationList* list = SeparationListOf(job);
  if (!list) return;
  if (list->suspendCount > 0) {
    list->orderEventPending = 1;
  } else if (list->orderEventPending) {
    list->orderEventPending = 0;
    const TivaneCore::JobEventParameter parameter(list->owner);
    SeparationsController::Instance().DispatchEvent(kSeparationsChanged, &parameter);
  }
}

bool IsUpdatingSeparationSuspended(const jobstr* job) {
  const SeparationList* list = SeparationListOf(job);
  return list && list->suspendCount != 0;
}

ScopedSeparationUpdatingSuspender::ScopedSeparationUpdatingSuspender(jobstr* job) : mJob(job) {
  SuspendSeparationUpdating(job);
}

ScopedSeparationUpdatingSuspender::~ScopedSeparationUpdatingSuspender() {
  ResumeSeparationUpdating(mJob);
}

}  // namespace TivaneLib

// Suspending just for the mark sets the pending flag, and the resume then sends the event. Inside
// an outer suspension the event waits for that one to end.
void ExecuteSeparationUpdateCallbacks(jobstr* job) {
  TivaneLib::SuspendSeparationUpdating(job);
  TivaneLib::MarkSeparationOrderChanged(job);
  TivaneLib::ResumeSeparationUpdating(job);
}

void updseps(jobstr* job) {
  SeparationList* list = SeparationListOf(job);
  if (!list) return;
  TivaneLib::ScopedSeparationUpdatingSuspender suspender(job);
  for (int p = 0; p < list->count && p < kSeparationSlotCount; ++p) {
    RefreshSeparationParametersAt(job, p);
  }
  // The parameters are refreshed for an inactive job too, but only an active one has its listeners
  // notified from here, once the suspender is released.
  if (jobIsActive(job)) TivaneLib::MarkSeparationOrderChanged(job);
}
