// Adding, renaming, deleting and reordering separations. Every change keeps
// the display order a permutation of the slots, the position byte of every
// named slot equal to its display position, and the count; order changes are
// marked inside one suspension, so each operation sends one 'seps'.

#include "kernel/separation/separation_edit_p.h"

#include "kernel/separation/separation_colors_p.h"
#include "kernel/separation/separation_p.h"
#include "kernel/separation/separation_parameters_p.h"

#include <kernel/job/job_services.h>
#include <kernel/job/jobstr.h>
#include <kernel/job/run_mode.h>
#include <kernel/job/undo.h>
#include <kernel/picture/picture_queries.h>
#include <kernel/screening/screening_services.h>
#include <kernel/screening/screens.h>
#include <kernel/separation/ink_book_controller.h>
#include <kernel/separation/separation_file_services.h>
#include <kernel/separation/separation_services.h>
#include <kernel/separation/separation_usage.h>
#include <kernel/separation/separations_controller.h>

#include <appcore/event_dispatcher.h>
#include <appcore/localization.h>
#include <genlib/colour.h>
#include <genlib/message.h>
#include <objectdb/list.h>
#include <objectdb/visitor.h>
#include <syslib/debug.h>
#include <syslib/text.h>

#include <algorithm>
#include <array>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace {

constexpr std::array<float, 4> kProcessAngles{15.0F, 75.0F, 0.0F, 45.0F};

struct ProcessDefaults {
  uint8_t rgb[3];
};
constexpr std::array<ProcessDefaults, 4> kProcessRGB{
    {{{0, 143, 219}}, {{194, 0, 89}}, {{245, 227, 0}}, {{31, 31, 33}}}};

bool ValidPosition(int p) { return p >= 0 && p < kSeparationSlotCount; }

std::string Trim(const std::string& text) {
  const size_t begin = text.find_first_not_of(' ');
  if (begin == std::string::npos) return {};
  const size_t end = text.find_last_not_of(' ');
  return text.substr(begin, end - begin + 1);
}

// The process index a one-letter name stands for; -1 for other names.
int ProcessIndexOfLetter(const std::string& name) {
  if (name.size() != 1) return -1;
  switch (name[0]) {
    case 'c':
    case 'C':
      return 0;
    case 'm':
    case 'M':
      return 1;
    case 'y':
    case 'Y':
      return 2;
    case 'k':
    case 'K':
    case 'b':
    case 'B':
      return 3;
    default:
      return -1;
  }
}

// The process template of `index`, keeping what belongs to the slot rather
// than to the ink.
void MakeProcessRecord(SeparationRecord& record, int index) {
  SeparationRecord kept = record;
  record = TivaneLib::SeparationTemplates::Process(index);
  record.position = kept.position;
  record.parameterId = kept.parameterId;
  record.inkCoverage = kept.inkCoverage;
  record.printingMethod = kept.printingMethod;
  record.usage = kept.usage;
  record.coverageBox = kept.coverageBox;
}

void ShowSeparationLocalized(const char* key, int severity, int volatility) {
  QorGen::ShowInfoMessage(TivaneCore::GetLocalizedUni16String(key), severity, volatility);
}

// Slots freed by a deletion that a kept undo step can still give back, with
// how many recorded deletions hold each: no new separation takes them, so
// that the undo finds its slot free and no new ink receives the artwork that
// still paints with it.
std::map<const jobstr*, std::map<int, int>>& ReservedSlots() {
  static auto* reserved = new std::map<const jobstr*, std::map<int, int>>();
  return *reserved;
}

bool SlotReserved(const jobstr* job, int slot) {
  const auto& reserved = ReservedSlots();
  const auto found = reserved.find(job);
  return found != reserved.end() && found->second.count(slot) > 0;
}

// When the slot at display position `position` is free but reserved, a free
// slot that is not takes its place in the display order (the reserved one
// goes to that slot's position). Nothing when there is no such slot.
void AvoidReservedSlot(jobstr* job, int position) {
  SeparationList* list = SeparationListOf(job);
  if (!list || !ValidPosition(position)) return;
  const int slot = list->displayOrder[position];
  if (!list->records[slot].IsFree() || !SlotReserved(job, slot)) return;
  for (int p = 0; p < kSeparationSlotCount; ++p) {
    const int other = list->displayOrder[p];
    if (p != position && list->records[other].IsFree() && !SlotReserved(job, other)) {
      std::swap(list->displayOrder[position], list->displayOrder[p]);
      MarkSeparationTableChanged(*list);
      return;
    }
  }
}

}  // namespace

// ---- Table maintenance -------------------------------------------------------------

void RecountSeparations(jobstr* job) {
  SeparationList* list = SeparationListOf(job);
  if (!list) return;
  // The closing step of every change of the set or the order.
  MarkSeparationTableChanged(*list);
  list->count = 0;
  for (int i = kSeparationSlotCount - 1; i >= 0; --i) {
    if (!list->records[i].IsFree() || !list->records[list->displayOrder[i]].IsFree()) {
      list->count = i + 1;
      return;
    }
  }
}

void TakePositionsFromDisplayOrder(jobstr* job) {
  SeparationList* list = SeparationListOf(job);
  if (!list) return;
  for (int p = 0; p < kSeparationSlotCount; ++p) {
    SeparationRecord& record = list->records[list->displayOrder[p]];
    record.position = record.IsFree() ? kNoSeparationPosition : static_cast<uint8_t>(p);
  }
  MarkSeparationTableChanged(*list);
}

void RefillFreeDisplayPositions(jobstr* job) {
  SeparationList* list = SeparationListOf(job);
  if (!list) return;
  std::vector<uint8_t> freeSlots;
  for (int slot = 0; slot < kSeparationSlotCount; ++slot) {
    if (list->records[slot].IsFree()) freeSlots.push_back(static_cast<uint8_t>(slot));
  }
  size_t next = 0;
  for (int p = 0; p < kSeparationSlotCount && next < freeSlots.size(); ++p) {
    if (list->records[list->displayOrder[p]].IsFree()) list->displayOrder[p] = freeSlots[next++];
  }
  RecountSeparations(job);
}

void SwapDisplayPositions(jobstr* job, int p, int q) {
  SeparationList* list = SeparationListOf(job);
  if (!list || !ValidPosition(p) || !ValidPosition(q)) return;
  list->reordering = 1;
  std::swap(list->displayOrder[p], list->displayOrder[q]);
  SeparationRecord& atP = list->records[list->displayOrder[p]];
  SeparationRecord& atQ = list->records[list->displayOrder[q]];
  std::swap(atP.position, atQ.position);
  // A named slot's byte repeats its display position, also when it was
  // exchanged with a free slot (whose byte is 254).
  if (!atP.IsFree()) atP.position = static_cast<uint8_t>(p);
  if (!atQ.IsFree()) atQ.position = static_cast<uint8_t>(q);
  MarkSeparationTableChanged(*list);
  swapSeparationParameters(job, p, q);
  // The usage is kept per slot and does not change with the order: the
  // operation that reorders recounts it once when it is done.
  list->reordering = 0;
}

int FindFreeSlot(jobstr* job) {
  SeparationList* list = SeparationListOf(job);
  if (!list) return -1;
  // A slot that an undo may still give back comes last.
  int reserved = -1;
  for (int slot = 0; slot < kSeparationSlotCount; ++slot) {
    if (!list->records[slot].IsFree()) continue;
    if (!SlotReserved(job, slot)) return slot;
    if (reserved < 0) reserved = slot;
  }
  if (reserved >= 0) return reserved;
  QorSys::debug("Separation list full");
  return -1;
}

// ---- Ordering ---------------------------------------------------------------------------

void MoveSeparation(jobstr* job, int from, int to) {
  SeparationList* list = SeparationListOf(job);
  if (!list || !ValidPosition(from) || !ValidPosition(to)) return;
  TivaneLib::ScopedSeparationUpdatingSuspender suspender(job);
  list->currentPosition = to;
  if (from != to) {
    const int step = from < to ? 1 : -1;
    for (int p = from; p != to; p += step) SwapDisplayPositions(job, p, p + step);
    RecountSeparations(job);
  }
  updateScreeningsParameters(job, -1, false, true, false);
  RefillFreeDisplayPositions(job);
  if (from == to) return;
  // One recount for the whole move: the usage of a slot does not depend on
  // the order, opaque separations included.
  updateSeparationUsage(job);
  TivaneLib::MarkSeparationOrderChanged(job);
  filmod(job, 0, false);
}

void ReverseSeparations(jobstr* job) {
  SeparationList* list = SeparationListOf(job);
  if (!list) return;
  const int count = std::clamp(list->count, 0, kSeparationSlotCount);
  std::reverse(list->displayOrder, list->displayOrder + count);
  MarkSeparationTableChanged(*list);
  // The position bytes follow the new order, like every other order change.
  for (int p = 0; p < count; ++p) {
    SeparationRecord& record = list->records[list->displayOrder[p]];
    if (!record.IsFree()) record.position = static_cast<uint8_t>(p);
    RefreshSeparationParametersAt(job, p);
  }
}

// ---- Renaming ----------------------------------------------------------------------------

bool SeparationNameExists(jobstr* job, const std::string& name, bool report) {
  SeparationList* list = SeparationListOf(job);
  if (!list) return false;
  std::string expanded = name;
  const int letter = ProcessIndexOfLetter(name);
  if (letter >= 0) expanded = TivaneLib::ProcessSeparationName(letter);
  const int current =
      ValidPosition(list->currentPosition) ? list->displayOrder[list->currentPosition] : -1;
  for (int slot = 0; slot < list->count && slot < kSeparationSlotCount; ++slot) {
    if (slot == current) continue;
    if (QorSys::utf8CompareNoCase(list->records[slot].name, expanded) != 0) continue;
    if (report) {
      std::string text = TivaneCore::GetLocalizedUTF8String(
          "ATTEMPT TO CREATE SEPARATION __SEPARATION__, BUT IT ALREADY EXISTS");
      QorSys::ReplaceAllSubstrings(text, "__SEPARATION__", name);
      QorGen::ShowInfoMessage(QorSys::UTF8ToUni16String(text), 3, 0);
    }
    return true;
  }
  return false;
}

void RenameSeparationAtPosition(jobstr* job, const std::string& name, int position, bool notify) {
  SeparationList* list = SeparationListOf(job);
  if (!list || !ValidPosition(position)) return;
  list->currentPosition = position;
  if (!Trim(name).empty()) AvoidReservedSlot(job, position);
  const int slot = list->displayOrder[position];
  SeparationRecord& record = list->records[slot];
  const std::string oldName = record.name;

  const std::string trimmed = Trim(name);
  if (trimmed.empty()) {
    scrdefsetang(job, slot, ScreenTable::kNoAngle);
    filmod(job, 0, false);
    return;
  }
  const int index = ProcessIndexOfLetter(trimmed);
  if (index >= 0) {
    if (SeparationNameExists(job, TivaneLib::ProcessSeparationName(index), true)) return;
    MakeProcessRecord(record, index);
    scrdefsetang(job, slot, kProcessAngles[index]);
    const int previous = sepiscmyk(job, slot);
    if (previous >= 0 && previous != index) list->processSlots[previous] = -1;
    // The slot is named now; the count must cover it before it can become a
    // process slot.
    RecountSeparations(job);
    if (list->processSlots[index] == -1) sepSetCMYKFlag(job, slot, index, notify);
    SetDisplayColourFromCmyk(job, slot);
  } else {
    if (SeparationNameExists(job, trimmed, true)) return;
    if (slot >= list->count) {
      record = TivaneLib::SeparationTemplates::UnnamedBlack();
      SetDisplayColourFromCmyk(job, slot);
    }
    SetSeparationNameUTF8(job, slot, trimmed);
    RefreshSeparationParametersAt(job, position);
  }
  // The slot stays at its display position; a slot named just now records it.
  record.position = static_cast<uint8_t>(position);
  RefillFreeDisplayPositions(job);
  LogSeparationEdit(job, oldName, record.name);
  if (index < 0) scrdefsetang(job, slot, 45.0F);
  filmod(job, 0, false);
}

// ---- Adding --------------------------------------------------------------------------------

namespace TivaneLib {

namespace {

uint8_t ClampByte(int value) { return static_cast<uint8_t>(std::clamp(value, 0, 255)); }

}  // namespace

int AddSeparation(jobstr* job, const std::string& name, float angle, int c, int m, int y, int k,
                  int r, int g, int b, bool opaque, float l, float labA, float labB,
                  bool mapProcessNames, bool ignoreCase, const std::string& inkBook) {
  SeparationList* list = SeparationListOf(job);
  if (!list) return -1;
  // A blank name would be stored as a free slot: nothing is added.
  if (name.find_first_not_of(" \t\r\n") == std::string::npos) return -1;
  ScopedSeparationUpdatingSuspender suspender(job);

  std::string truncated = name;
  CutUTF8(truncated, 99);
  sepTruncate(truncated);
  const int existing = FindSeparation(job, truncated);
  if (existing >= 0) return existing;

  if (mapProcessNames) {
    for (int i = 0; i < 4; ++i) {
      const char* processName = ProcessSeparationName(i);
      const bool same = ignoreCase ? QorSys::strcomign(name.c_str(), processName) == 0
                                   : QorSys::strcom(name.c_str(), processName) == 0;
      if (same) {
        sepnewcmyk(job, i, true);
        return sepgetcmyk(job, i);
      }
    }
  }

  bool anyFree = false;
  for (const SeparationRecord& record : list->records) anyFree = anyFree || record.IsFree();
  if (!anyFree) {
    ShowSeparationLocalized("SEPARATIONS/MAXED OUT", 2, 1);
    return -1;
  }

  // The first free display position behind the named ones; when the free
  // positions all lie before the first named one, the first free position.
  int position = -1;
  bool seenNamed = false;
  int firstFree = -1;
  for (int p = 0; p < kSeparationSlotCount; ++p) {
    const bool isFree = list->records[list->displayOrder[p]].IsFree();
    if (isFree && firstFree < 0) firstFree = p;
    if (!isFree) {
      seenNamed = true;
    } else if (seenNamed) {
      position = p;
      break;
    }
  }
  if (position < 0) position = firstFree;
  AvoidReservedSlot(job, position);
  const int slot = list->displayOrder[position];
  SeparationRecord& record = list->records[slot];

  SetSeparationNameUTF8(job, slot, truncated);
  record.inkBook = inkBook;
  YelkInkBookController& inkBooks = YelkInkBookController::Instance();
  if (inkBook.empty() && artque != 2) inkBooks.ValidateInkBook(job, slot, nullptr);

  int processTemplate = -1;
  if (c == 0 && m == 0 && y == 0 && k == 0) {
    for (int i = 0; i < 4; ++i) {
      if (QorSys::strcomign(truncated.c_str(), ProcessSeparationName(i)) == 0) processTemplate = i;
    }
  }
  if (processTemplate >= 0) {
    record = SeparationTemplates::Process(processTemplate);
    SetDisplayColourFromCmyk(job, slot);
  } else {
    const bool validate = artque != 2 && !(record.usage & 2);
    if (validate && inkBooks.IsActivated()) {
      // The book's colours win over the given ones.
      const std::string book = record.inkBook;
      uint8_t rgb[3] = {ClampByte(r), ClampByte(g), ClampByte(b)};
      inkBooks.ValidateRGB(truncated, book, &rgb[0], &rgb[1], &rgb[2]);
      inkBooks.ValidateLab(truncated, book, l, labA, labB);
      uint8_t cmyk[4] = {ClampByte(c), ClampByte(m), ClampByte(y), ClampByte(k)};
      inkBooks.ValidateCMYK(truncated, book, cmyk[0], cmyk[1], cmyk[2], cmyk[3]);
      r = rgb[0];
      g = rgb[1];
      b = rgb[2];
      c = cmyk[0];
      m = cmyk[1];
      y = cmyk[2];
      k = cmyk[3];
    }
    const bool confirm = validate && !inkBook.empty();
    // A refusal keeps the record's previous colours.
    SetSeparationColours(job, slot, c, m, y, k, r, g, b, l, labA, labB, !confirm, true);
    record.opaque = opaque ? 1 : 0;
    record.technical = 0;
    record.varnish = 0;
  }

  record.position = static_cast<uint8_t>(position);
  RefillFreeDisplayPositions(job);
  scrdefsetang(job, slot, angle);
  NotifySeparationChanged(job, position);
  MarkSeparationOrderChanged(job);
  return slot;
}

int AddSeparation(jobstr* job, const std::string& name, float angle, int c, int m, int y, int k) {
  int r = 0, g = 0, b = 0;
  QorGen::cmykrgb(c, m, y, k, r, g, b);
  return AddSeparation(job, name, angle, c, m, y, k, r, g, b, false, 0.0F, 0.0F, 0.0F, false, false,
                       std::string());
}

}  // namespace TivaneLib

void sepnewcmyk(jobstr* job, int index, bool update) {
  SeparationList* list = SeparationListOf(job);
  if (!list || index < -1 || index > 3) return;
  TivaneLib::ScopedSeparationUpdatingSuspender suspender(job);
  bool created = false;
  for (int i = 0; i < 4; ++i) {
    if ((index != -1 && i != index) || list->processSlots[i] != -1) continue;
    const SeparationRecord& ink = TivaneLib::SeparationTemplates::Process(i);
    const uint8_t* rgb = kProcessRGB[i].rgb;
    const int slot =
        sepnew(job, ink.name.c_str(), kProcessAngles[i], ink.c, ink.m, ink.y, ink.k, rgb[0], rgb[1],
               rgb[2], false, ink.labL, ink.labA, ink.labB, false, false, std::string());
    if (slot >= 0 && slot < list->count) {
      sepSetCMYKFlag(job, slot, i, true);
      created = true;
    }
    scrdefsetang(job, list->processSlots[i], kProcessAngles[i]);
  }
  if (created && index != -1) TivaneLib::sepSetInkBook(job, list->processSlots[index], "process");
  if (update) updseps(job);
}

bool AddProcessSeparation(jobstr* job, int index) {
  SeparationList* list = SeparationListOf(job);
  if (!list || index < 0 || index > 3 || list->processSlots[index] != -1) return true;
  // The display position behind the count; with a full count, a display
  // position whose slot is free (left by a deletion or a file read).
  int freePosition = list->count < kSeparationSlotCount ? list->count : -1;
  for (int p = 0; freePosition < 0 && p < kSeparationSlotCount; ++p) {
    if (list->records[list->displayOrder[p]].IsFree()) freePosition = p;
  }
  if (freePosition < 0) {
    ShowSeparationLocalized("SEPARATIONS/MAXED OUT", 2, 1);
    return false;
  }
  static constexpr const char* kLetters[4] = {"c", "m", "y", "k"};
  RenameSeparationAtPosition(job, kLetters[index], freePosition, false);
  const int slot = list->processSlots[index];
  if (slot < 0) return true;
  const int position = DisplayPositionOfSlot(job, slot);
  NotifySeparationChanged(job, position);
  int target = 0;
  for (int lower = index - 1; lower >= 0; --lower) {
    if (list->processSlots[lower] >= 0) {
      target = DisplayPositionOfSlot(job, list->processSlots[lower]) + 1;
      break;
    }
  }
  if (target == 0) {
    for (int higher = index + 1; higher < 4; ++higher) {
      if (list->processSlots[higher] >= 0) {
        target = DisplayPositionOfSlot(job, list->processSlots[higher]);
        break;
      }
    }
  }
  // Moving down past the target's own place: the entries in between shift up.
  if (target > position) --target;
  MoveSeparation(job, position, std::max(target, 0));
  return true;
}

// ---- Deleting ----------------------------------------------------------------------------------

void DeleteSeparationAtPosition(jobstr* job, int position) {
  SeparationList* list = SeparationListOf(job);
  if (!list || !ValidPosition(position)) return;
  const int slot = list->displayOrder[position];
  SeparationRecord& record = list->records[slot];
  LogSeparationEdit(job, record.name, std::string());
  SendSeparationEvent(TivaneLib::kSeparationAboutToBeDeleted, job, slot);
  const int number = getSeparationQorlinkOrder(job, position);
  const uint8_t kept = record.position;
  record = TivaneLib::SeparationTemplates::Empty();
  record.position = kept;
  MarkSeparationTableChanged(*list);
  SetDisplayColourFromCmyk(job, slot);
  // deleteSeparation recounts the usage once when it is done.
  if (number != -1) DeleteSeparationNumberParameters(job, number, false);
  for (int p = position; p <= list->count - 2; ++p) SwapDisplayPositions(job, p, p + 1);
  // The placed pictures read their separations again when next placed.
  TivaneLib::InvalidatePlacedPictures(job);
}

void FreeSeparationSlot(jobstr* job, int slot) {
  SeparationList* list = SeparationListOf(job);
  SeparationRecord* record = SeparationRecordOf(job, slot);
  if (!record) return;
  SendSeparationEvent(TivaneLib::kSeparationAboutToBeDeleted, job, slot);
  for (int32_t& process : list->processSlots) {
    if (process == slot) process = -1;
  }
  *record = TivaneLib::SeparationTemplates::Empty();
  MarkSeparationTableChanged(*list);
  SetDisplayColourFromCmyk(job, slot);
}

namespace {

// A separation deleted inside a step: what its undo puts back (the record in
// its slot, its display position, its process index and its screen angle),
// and the reservation of its slot while the step is kept.
class SeparationDeletion {
 public:
  SeparationDeletion(jobstr* job, int slot)
      : mJob(job), mSlot(slot), mRecord(*SeparationRecordOf(job, slot)) {
    const SeparationList* list = SeparationListOf(job);
    for (int i = 0; i < 4; ++i) {
      if (list->processSlots[i] == slot) mProcess = i;
    }
    for (int p = 0; p < kSeparationSlotCount; ++p) {
      if (list->displayOrder[p] == slot) mPosition = p;
    }
    mAngle = scrang(job, 0, slot);
    ++ReservedSlots()[mJob][mSlot];
  }
  ~SeparationDeletion() {
    auto& reserved = ReservedSlots();
    const auto job = reserved.find(mJob);
    if (job == reserved.end()) return;
    const auto slot = job->second.find(mSlot);
    if (slot != job->second.end() && --slot->second <= 0) job->second.erase(slot);
    if (job->second.empty()) reserved.erase(job);
  }
  SeparationDeletion(const SeparationDeletion&) = delete;
  SeparationDeletion& operator=(const SeparationDeletion&) = delete;

  void Undo() const;
  void Redo() const { deleteSeparation(mJob, mSlot); }

 private:
  jobstr* mJob;
  int mSlot;
  SeparationRecord mRecord;
  int mProcess = -1;
  int mPosition = -1;
  float mAngle = ScreenTable::kNoAngle;
};

void SeparationDeletion::Undo() const {
  SeparationList* list = SeparationListOf(mJob);
  SeparationRecord* record = SeparationRecordOf(mJob, mSlot);
  // A slot named since (a job read or a copy may name the slot it wants)
  // keeps its separation.
  if (!list || !record || !record->IsFree() || !ValidPosition(mPosition)) return;
  TivaneLib::ScopedSeparationUpdatingSuspender suspender(mJob);
  *record = mRecord;
  if (mProcess >= 0 && list->processSlots[mProcess] == -1) list->processSlots[mProcess] = mSlot;
  // The slot's display entry goes back to its position; the entries in
  // between move one place towards where it was.
  int at = -1;
  for (int p = 0; p < kSeparationSlotCount; ++p) {
    if (list->displayOrder[p] == mSlot) at = p;
  }
  if (at >= 0 && at != mPosition) {
    uint8_t* order = list->displayOrder;
    if (at > mPosition) {
      std::rotate(order + mPosition, order + at, order + at + 1);
    } else {
      std::rotate(order + at, order + at + 1, order + mPosition + 1);
    }
  }
  MarkSeparationTableChanged(*list);
  TakePositionsFromDisplayOrder(mJob);
  RefillFreeDisplayPositions(mJob);
  for (int p = std::min(at < 0 ? mPosition : at, mPosition); p < list->count; ++p) {
    RefreshSeparationParametersAt(mJob, p);
  }
  if (scrang(mJob, 0, mSlot) != mAngle) scrdefsetang(mJob, mSlot, mAngle);
  NotifySeparationChanged(mJob, mPosition);
  updateSeparationUsage(mJob);
  filmod(mJob, 0, false);
  TivaneLib::MarkSeparationOrderChanged(mJob);
  TivaneLib::InvalidatePlacedPictures(mJob);
}

// What carries the undo of a separation's deletion. Inside a
// step, that step. Outside any step, the latest step, as every other change
// made outside a step (a picture replaced, a stroke creator a save drops):
// its undo brings the separation back, whether or not artwork paints with it,
// and its redo deletes it again. Without a kept step (a job being read, a new
// job) nothing does. A clean-up the library makes on a job outside any step
// (the separations a copy between jobs left unused) is never recorded with
// the latest step: it is no edit of the user's.
enum class DeletionCarrier { kNone, kOpenStep, kTopStep };
enum class Recording { kWithLatestStep, kOnlyInsideAStep };

DeletionCarrier CarrierOfDeletion(jobstr* job, Recording recording) {
  if (RecordsInPlaceChanges(job)) return DeletionCarrier::kOpenStep;
  if (recording == Recording::kOnlyInsideAStep) return DeletionCarrier::kNone;
  const UndoRedoOperations* history = GetUndoRedoOperations(job);
  if (!history || !history->getTopUndoOperation()) return DeletionCarrier::kNone;
  return DeletionCarrier::kTopStep;
}

void RecordWith(jobstr* job, DeletionCarrier carrier, std::function<void()> undo,
                std::function<void()> redo) {
  if (carrier == DeletionCarrier::kOpenStep) {
    RecordInPlaceChange(job, std::move(undo), std::move(redo));
  } else if (carrier == DeletionCarrier::kTopStep) {
    RecordWithTopStep(job, std::move(undo), std::move(redo));
  }
}

void RecordDeletion(jobstr* job, int slot, DeletionCarrier carrier) {
  if (carrier == DeletionCarrier::kNone) return;
  auto deletion = std::make_shared<const SeparationDeletion>(job, slot);
  RecordWith(
      job, carrier, [deletion] { deletion->Undo(); }, [deletion] { deletion->Redo(); });
}

// The display order of a table with what depends on it: the count, the
// current position, the position bytes and which slots are named.
struct DisplayOrderState {
  explicit DisplayOrderState(const SeparationList& list)
      : count(list.count), current(list.currentPosition) {
    for (int i = 0; i < kSeparationSlotCount; ++i) {
      order[i] = list.displayOrder[i];
      positions[i] = list.records[i].position;
      named[i] = !list.records[i].IsFree();
    }
  }
  // Whether the table shows the same order over the same named slots.
  bool SameOrder(const SeparationList& list) const {
    if (list.count != count) return false;
    for (int i = 0; i < kSeparationSlotCount; ++i) {
      if (list.displayOrder[i] != order[i] || list.records[i].IsFree() == named[i]) return false;
    }
    return true;
  }

  uint8_t order[kSeparationSlotCount] = {};
  uint8_t positions[kSeparationSlotCount] = {};
  bool named[kSeparationSlotCount] = {};
  int32_t count = 0;
  int32_t current = 0;
};

// Gives the table the display order of `state`, when the same slots are
// named now as then, and brings what follows from the order up to date.
void GiveBackDisplayOrder(jobstr* job, const DisplayOrderState& state) {
  SeparationList* list = SeparationListOf(job);
  if (!list) return;
  for (int slot = 0; slot < kSeparationSlotCount; ++slot) {
    if (list->records[slot].IsFree() == state.named[slot]) return;
  }
  TivaneLib::ScopedSeparationUpdatingSuspender suspender(job);
  for (int i = 0; i < kSeparationSlotCount; ++i) {
    list->displayOrder[i] = state.order[i];
    list->records[i].position = state.positions[i];
  }
  list->count = state.count;
  list->currentPosition = state.current;
  MarkSeparationTableChanged(*list);
  for (int p = 0; p < list->count && p < kSeparationSlotCount; ++p) {
    RefreshSeparationParametersAt(job, p);
  }
  updateScreeningsParameters(job, -1, false, true, false);
  updateSeparationUsage(job);
  filmod(job, 0, false);
  TivaneLib::MarkSeparationOrderChanged(job);
  TivaneLib::InvalidatePlacedPictures(job);
}

// Once every deletion of an operation is undone or redone: the angle
// parameters of the screens follow the separations that are back or gone.
// An ordinary update leaves them alone in a job whose artwork refers to no
// angle, but an activation since the operation may have rebuilt them for
// the table it found, and without this the undo would leave them so.
void RefreshScreeningAngles(jobstr* job) {
  updateSeparationUsage(job);
  updateScreeningsParameters(job, -1, true, false, true);
}

// Once every deletion of an operation is redone: each slot still free takes
// the default screen's angle the operation left it, which the redone
// deletions (one separation at a time) do not set.
void GiveBackAngles(jobstr* job, const std::vector<std::pair<int, float>>& angles) {
  const SeparationList* list = SeparationListOf(job);
  if (!list) return;
  float now[kSeparationSlotCount];
  bool changed = false;
  for (int slot = 0; slot < kSeparationSlotCount; ++slot) now[slot] = scrang(job, 0, slot);
  for (const auto& [slot, angle] : angles) {
    if (!list->records[slot].IsFree() || now[slot] == angle) continue;
    now[slot] = angle;
    changed = true;
  }
  if (changed) scrdefset(job, now);
}

// The named slot at each display position, -1 where the slot is free.
using PositionSlots = std::array<int, kSeparationSlotCount>;

PositionSlots PositionSlotsOf(const SeparationList& list) {
  PositionSlots slots{};
  for (int p = 0; p < kSeparationSlotCount; ++p) {
    const int slot = list.displayOrder[p];
    slots[static_cast<size_t>(p)] = list.records[slot].IsFree() ? -1 : slot;
  }
  return slots;
}

// The ink-coverage parameters of every display position whose separation a
// deletion changed (moved there, moved away or deleted) are made anew from
// the separation now there, and dropped where none is left, as the refresh
// of each position makes them. The moves of a deletion refresh a pair of
// positions only when one of the two separations is used, and none
// refreshes a position the count no longer covers: an unused separation
// moved up would be left without them and the last position freed with its
// old ones, until some later refresh; an undo and a redo would then not
// find the parameters the edit left.
void RefreshInkCoverageOfChangedPositions(jobstr* job, const PositionSlots& before) {
  const SeparationList* list = SeparationListOf(job);
  if (!list) return;
  const PositionSlots after = PositionSlotsOf(*list);
  for (int p = 0; p < kSeparationSlotCount; ++p) {
    const auto at = static_cast<size_t>(p);
    if (after[at] != before[at]) RefreshInkCoverageParameters(job, p, false);
  }
}

// The deletions of one operation (one separation or every unused one) as
// the undo history keeps them. Each deletion's undo puts its separation
// back at its display position, but with several deletions (undone last
// first) or with free entries between the named ones, the entries in
// between would shift: the display order of the table is given back whole.
// It is kept as two pairs around the deletions: the first one's undo runs
// after every deletion's undo and gives back the order before, the last
// one's redo after every deletion's redo and gives back the order after.
// Each checks first that the table still shows the order the operation
// left (the undo) or found (the redo): a separation added or moved since
// keeps its place, and the deletions alone are undone.
class RecordedDeletions {
 public:
  RecordedDeletions(jobstr* job, Recording recording)
      : mJob(job),
        mRecording(recording),
        mOrders(std::make_shared<Orders>(*SeparationListOf(job))) {}

  // Records the deletion of the separation in `slot`, before it is made.
  void Add(int slot) {
    const DeletionCarrier carrier = CarrierOfDeletion(mJob, mRecording);
    if (carrier == DeletionCarrier::kNone) return;
    mOrders->angles.emplace_back(slot, ScreenTable::kNoAngle);
    if (mCarrier == DeletionCarrier::kNone) {
      mCarrier = carrier;
      jobstr* job = mJob;
      std::shared_ptr<Orders> orders = mOrders;
      RecordWith(
          job, carrier,
          [job, orders] {
            if (orders->exact && orders->after) GiveBackDisplayOrder(job, orders->before);
            RefreshScreeningAngles(job);
          },
          [job, orders] {
            const SeparationList* list = SeparationListOf(job);
            orders->exact = list && orders->before.SameOrder(*list);
          });
    }
    RecordDeletion(mJob, slot, carrier);
  }

  // The operation is done: the order it left is the one a redo gives back.
  // The angle parameters are rebuilt for the separations left, as the redo
  // and the next activation rebuild them.
  void Finish() {
    if (mCarrier == DeletionCarrier::kNone) return;
    RefreshScreeningAngles(mJob);
    mOrders->after.emplace(*SeparationListOf(mJob));
    for (auto& [slot, angle] : mOrders->angles) angle = scrang(mJob, 0, slot);
    jobstr* job = mJob;
    std::shared_ptr<Orders> orders = mOrders;
    RecordWith(
        job, mCarrier,
        [job, orders] {
          const SeparationList* list = SeparationListOf(job);
          orders->exact = list && orders->after->SameOrder(*list);
        },
        [job, orders] {
          if (orders->exact) GiveBackDisplayOrder(job, *orders->after);
          GiveBackAngles(job, orders->angles);
          RefreshScreeningAngles(job);
        });
  }

 private:
  struct Orders {
    explicit Orders(const SeparationList& list) : before(list) {}
    DisplayOrderState before;
    std::optional<DisplayOrderState> after;
    // The slots deleted, each with the default screen's angle the operation
    // left it (deleting every unused separation takes the angle away, one
    // deletion keeps it).
    std::vector<std::pair<int, float>> angles;
    // Whether the table showed the expected order when the step's undo or
    // redo began.
    bool exact = false;
  };

  jobstr* mJob;
  Recording mRecording;
  std::shared_ptr<Orders> mOrders;
  DeletionCarrier mCarrier = DeletionCarrier::kNone;
};

}  // namespace

void deleteSeparation(jobstr* job, int slot) {
  SeparationList* list = SeparationListOf(job);
  const SeparationRecord* record = SeparationRecordOf(job, slot);
  // Only a named slot is deleted: a free slot has nothing to delete, and a
  // disabled one is deleted where it stands, never the one at the current
  // position in its place.
  if (!record || record->IsFree()) return;
  TivaneLib::ScopedSeparationUpdatingSuspender suspender(job);
  RecordedDeletions recorded(job, Recording::kWithLatestStep);
  recorded.Add(slot);
  const PositionSlots before = PositionSlotsOf(*list);
  for (int32_t& process : list->processSlots) {
    if (process == slot) process = -1;
  }
  const int position = DisplayPositionOfSlot(job, slot);
  DeleteSeparationAtPosition(job, position);
  RefillFreeDisplayPositions(job);
  TakePositionsFromDisplayOrder(job);
  RefreshInkCoverageOfChangedPositions(job, before);
  // The moves to the end recount nothing: one recount for the deletion.
  updateSeparationUsage(job);
  filmod(job, 0, false);
  TivaneLib::MarkSeparationOrderChanged(job);
  recorded.Finish();
}

namespace {

// Whether `text` is well-formed UTF-8 (no overlong forms, no surrogates).
bool IsValidUTF8(const std::string& text) {
  size_t i = 0;
  while (i < text.size()) {
    const auto lead = static_cast<unsigned char>(text[i]);
    int extra = 0;
    uint32_t code = 0;
    if (lead < 0x80) {
      ++i;
      continue;
    } else if ((lead & 0xE0) == 0xC0) {
      extra = 1;
      code = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
      extra = 2;
      code = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
      extra = 3;
      code = lead & 0x07;
    } else {
      return false;
    }
    if (i + extra >= text.size()) return false;
    for (int j = 1; j <= extra; ++j) {
      const auto next = static_cast<unsigned char>(text[i + j]);
      if ((next & 0xC0) != 0x80) return false;
      code = (code << 6) | (next & 0x3F);
    }
    static constexpr uint32_t kMinimum[4] = {0, 0x80, 0x800, 0x10000};
    if (code < kMinimum[extra] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
      return false;
    }
    i += extra + 1;
  }
  return true;
}

// The spelling to add a separation under: the name as some separation has
// it, else the name in UTF-8.
std::string ResolveSeparationName(jobstr* job, const char* name) {
  const std::string given = name ? name : "";
  QorSys::uni16char buffer[1024];
  const bool utf8 = given.empty() || (QorSys::UTF8ToUni16Char(given.c_str(), buffer, 1024) >= 1 &&
                                      IsValidUTF8(given));
  if (!utf8) {
    const int slot = sepfind(job, given.c_str());
    return slot >= 0 ? GetSeparationName(job, slot) : QorSys::platformCStringToUtf8(given);
  }
  int slot = TivaneLib::FindSeparation(job, given);
  if (slot < 0) slot = sepfind(job, given.c_str());
  return slot >= 0 ? GetSeparationName(job, slot) : given;
}

// Free slot `wanted`, below the count, is about to take a separation: file
// separations the job-file reader's map sends to it would paint with that
// separation, so they go to a spare free slot instead: the last slot below
// the count when it is free, else the free slot at the count (the count
// itself follows the named slots and display entries, so it stays). With no
// slot to spare (64 in use) their values are dropped.
void RedirectFileMapFromSlot(jobstr* job, int wanted) {
  SeparationList* list = SeparationListOf(job);
  if (!list || std::find(std::begin(sepmap), std::end(sepmap), wanted) == std::end(sepmap)) {
    return;
  }
  const int count = std::clamp(list->count, 0, kSeparationSlotCount);
  int spare = count - 1;
  if (spare < 0 || spare == wanted || !list->records[spare].IsFree()) {
    spare = count < kSeparationSlotCount && list->records[count].IsFree() ? count : -1;
  }
  for (int8_t& entry : sepmap) {
    if (entry == wanted) entry = static_cast<int8_t>(spare);
  }
}

}  // namespace

void SortDisplayOrderByPosition(jobstr* job, bool skipFree) {
  SeparationList* list = SeparationListOf(job);
  if (!list) return;
  for (int p = 0; p < kSeparationSlotCount; ++p) list->displayOrder[p] = static_cast<uint8_t>(p);
  const int count = std::clamp(list->count, 0, kSeparationSlotCount);
  auto positionAt = [list](int p) { return list->records[list->displayOrder[p]].position; };
  for (int n = count - 1; n >= 1; --n) {
    if (skipFree && positionAt(n) == kNoSeparationPosition) continue;
    for (int j = n - 1; j >= 0; --j) {
      if (skipFree && positionAt(j) == kNoSeparationPosition) continue;
      if (positionAt(j) > positionAt(n)) std::swap(list->displayOrder[j], list->displayOrder[n]);
    }
  }
  for (int p = 0; p < count; ++p)
    list->records[list->displayOrder[p]].position = static_cast<uint8_t>(p);
  MarkSeparationTableChanged(*list);
}

int sepnew(jobstr* job, const char* name, float angle, int c, int m, int y, int k, int r, int g,
           int b, bool opaque, float l, float labA, float labB, bool mapProcessNames,
           bool ignoreCase, const std::string& inkBook) {
  if (!SeparationListOf(job)) return -1;
  return TivaneLib::AddSeparation(job, ResolveSeparationName(job, name), angle, c, m, y, k, r, g, b,
                                  opaque, l, labA, labB, mapProcessNames, ignoreCase, inkBook);
}

int sepnew(jobstr* job, const char* name, float angle, int c, int m, int y, int k) {
  if (!SeparationListOf(job)) return -1;
  return TivaneLib::AddSeparation(job, ResolveSeparationName(job, name), angle, c, m, y, k);
}

void sepsetcmyk(jobstr* job) {
  SeparationList* list = SeparationListOf(job);
  if (!list) return;
  {
    TivaneLib::ScopedSeparationUpdatingSuspender suspender(job);
    for (int i = 0; i < 4; ++i) {
      if (list->processSlots[i] != -1) continue;
      sepnewcmyk(job, i, false);
      const int slot = list->processSlots[i];
      if (slot < 0) continue;
      sepSetCMYKFlag(job, slot, i, false);
      TivaneLib::MarkSeparationOrderChanged(job);
    }
  }
  updseps(job);
}

void sepsetcou(jobstr* job, int n) {
  SeparationList* list = SeparationListOf(job);
  if (!list || list->count >= n) return;
  n = std::min(n, kSeparationSlotCount);
  if (n <= 4) {
    for (int i = 0; i < n; ++i) sepnewcmyk(job, i, true);
    return;
  }
  sepsetcmyk(job);
  for (int i = 4; i < n; ++i) {
    const std::string name = "Sep " + std::to_string(i);
    sepnew(job, name.c_str(), ScreenTable::kNoAngle, 0, 0, 0, 100);
  }
}

void sepsetbla(jobstr* job) {
  SeparationList* list = SeparationListOf(job);
  if (!list || list->count != 0) return;
  sepnew(job, "Linework", ScreenTable::kNoAngle, 0, 0, 0, 100);
  updseps(job);
}

void sepcretmp(jobstr* job, int position) {
  SeparationList* list = SeparationListOf(job);
  if (!list || !ValidPosition(position)) return;
  const int slot = list->displayOrder[position];
  // Only a free slot takes a temporary name; a named one keeps its own.
  if (!list->records[slot].IsFree()) return;
  list->currentPosition = position;
  SetSeparationNameUTF8(job, slot, std::to_string(list->count + 1));
  list->records[slot].position = static_cast<uint8_t>(position);
  RefillFreeDisplayPositions(job);
  NotifySeparationChanged(job, position);
}

void sepupd(jobstr* job, const char* platformName, int c, int m, int y, int k) {
  if (!SeparationListOf(job) || !platformName) return;
  std::string name = platformName;
  TivaneLib::sepTruncate(name);
  const int slot = TivaneLib::FindSeparation(job, QorSys::platformCStringToUtf8(name));
  const SeparationRecord* record = SeparationRecordOf(job, slot);
  if (!record) return;
  if (record->c != 0 || record->m != 0 || record->y != 0 || record->k != 0) return;
  if (c == 0 && m == 0 && y == 0 && k == 0) return;
  int r = 0, g = 0, b = 0;
  QorGen::cmykrgb(c, m, y, k, r, g, b);
  SetSeparationColours(job, slot, c, m, y, k, r, g, b, 0.0F, 0.0F, 0.0F, false, true);
  NotifySeparationChanged(job, DisplayPositionOfSlot(job, slot));
}

int AddSeparationAtPosition(jobstr* job, const std::string& name, float angle, int c, int m, int y,
                            int k, int r, int g, int b, bool opaque, int position, int wanted,
                            bool setAngleIfFound, bool technical, bool varnish,
                            bool skipColourSync) {
  SeparationList* list = SeparationListOf(job);
  if (!list) return -1;
  list->colorManagedDisplayColors = 0;
  const int count = std::clamp(list->count, 0, kSeparationSlotCount);

  int found = count;
  for (int slot = 0; slot < count; ++slot) {
    if (QorSys::utf8CompareNoCase(list->records[slot].name, name) == 0) {
      found = slot;
      break;
    }
  }
  if (found < count && !name.empty()) {
    if (setAngleIfFound) scrdefsetang(job, found, angle);
    if (!skipColourSync) JobColorSyncData::colsynuseupd(job);
    return found;
  }

  int target = found;
  bool freeWithPosition = false;
  for (int slot = 0; slot < count; ++slot) {
    const SeparationRecord& record = list->records[slot];
    if (record.IsFree() &&
        (record.position == wanted || record.position == kNoSeparationPosition)) {
      freeWithPosition = true;
      break;
    }
  }
  if (freeWithPosition) target = FindFreeSlot(job);

  int recorded = wanted;
  if (wanted >= 0 && wanted < kSeparationSlotCount && !freeWithPosition &&
      list->records[wanted].IsFree()) {
    target = wanted;
    if (wanted < count) {
      // Display position `wanted` takes slot `wanted`; the slot that stood
      // there takes the place slot `wanted` had, so the display order stays a
      // permutation.
      RedirectFileMapFromSlot(job, wanted);
      const int from = DisplayPositionOfSlot(job, wanted);
      const int displaced = list->displayOrder[wanted];
      if (from >= 0 && from != wanted) {
        list->displayOrder[from] = static_cast<uint8_t>(displaced);
        list->displayOrder[wanted] = static_cast<uint8_t>(wanted);
        MarkSeparationTableChanged(*list);
        if (!list->records[displaced].IsFree()) {
          list->records[displaced].position = static_cast<uint8_t>(from);
        }
      }
    }
  } else if (target >= kSeparationSlotCount || target < 0 || !list->records[target].IsFree()) {
    // A full count: any free slot; none at all fails.
    target = FindFreeSlot(job);
    recorded = position;
    if (target < 0) {
      const std::string text = TivaneCore::GetLocalizedUTF8String("SEPARATION LIST FULL");
      QorGen::message(3, 1, text.c_str());
      return -1;
    }
  }

  SetSeparationNameUTF8(job, target, name);
  SetSeparationColours(job, target, c, m, y, k, r, g, b, 0.0F, 0.0F, 0.0F, true, true);
  SeparationRecord& record = list->records[target];
  record.savedCmyk[0] = static_cast<uint8_t>(std::clamp(c, 0, 100));
  record.savedCmyk[1] = static_cast<uint8_t>(std::clamp(m, 0, 100));
  record.savedCmyk[2] = static_cast<uint8_t>(std::clamp(y, 0, 100));
  record.savedCmyk[3] = static_cast<uint8_t>(std::clamp(k, 0, 100));
  record.opaque = opaque ? 1 : 0;
  record.parameterId = 0;
  record.position =
      name.empty() ? kNoSeparationPosition : static_cast<uint8_t>(std::clamp(recorded, 0, 255));
  record.technical = technical ? 1 : 0;
  record.varnish = varnish ? 1 : 0;
  if (target >= list->count) list->count = target + 1;
  MarkSeparationTableChanged(*list);

  const int at = DisplayPositionOfSlot(job, target);
  if (at >= 0) RefreshSeparationParametersAt(job, at);
  const int walked = sepsorscr(job, target);
  if (walked >= 0) NotifySeparationChanged(job, walked);
  TivaneLib::MarkSeparationOrderChanged(job);
  if (!skipColourSync && !name.empty()) JobColorSyncData::colsynuseupd(job);
  return target;
}

void SeparationCheckCase(jobstr* job, const jobstr* source) {
  SeparationList* list = SeparationListOf(job);
  const SeparationList* from = SeparationListOf(source);
  if (!list || !from || job == source) return;
  for (int s = 0; s < from->count && s < kSeparationSlotCount; ++s) {
    const std::string& name = from->records[s].name;
    if (name.empty()) continue;
    for (int slot = 0; slot < list->count && slot < kSeparationSlotCount; ++slot) {
      if (QorSys::utf8CompareNoCase(list->records[slot].name, name) == 0) {
        if (list->records[slot].name != name) SetSeparationNameUTF8(job, slot, name);
        break;
      }
    }
  }
}

bool setSeparationOrder(jobstr* job, const int* entries, int n) {
  SeparationList* list = SeparationListOf(job);
  if (!list || !entries) return false;
  const int count = std::clamp(list->count, 0, kSeparationSlotCount);
  if (n < count) return false;
  // The new entries must be the slots now below the count, each once.
  bool current[kSeparationSlotCount] = {};
  for (int p = 0; p < count; ++p) current[list->displayOrder[p]] = true;
  bool taken[kSeparationSlotCount] = {};
  for (int p = 0; p < count; ++p) {
    const int slot = entries[p];
    if (slot < 0 || slot >= kSeparationSlotCount || !current[slot] || taken[slot]) return false;
    taken[slot] = true;
  }
  for (int p = 0; p < count; ++p) {
    list->displayOrder[p] = static_cast<uint8_t>(entries[p]);
    MarkSeparationTableChanged(*list);
    // The position bytes follow the display order, as everywhere else.
    SeparationRecord& record = list->records[entries[p]];
    if (!record.IsFree()) record.position = static_cast<uint8_t>(p);
    if (getSeparationQorlinkOrder(job, p) >= 0) RefreshSeparationNameParameters(job, p);
  }
  return true;
}

namespace {

void DeleteUnusedSeparations(jobstr* job, bool keepProcess, Recording recording) {
  SeparationList* list = SeparationListOf(job);
  if (!list) return;
  TivaneCore::TivaneEventDispatcher::Instance().DispatchEvent(TivaneCore::FourCharCode("AaCh"),
                                                              nullptr);
  // The artwork answers, not the stored usage (which may be stale or never
  // computed): with keepProcess a separation painted at 0 % counts as used;
  // opacity masks are searched too.
  std::vector<int> used(kSeparationSlotCount, 0);
  sepsearch(job, used, 0, keepProcess, true);
  TivaneLib::ScopedSeparationUpdatingSuspender suspender(job);
  RecordedDeletions recorded(job, recording);
  const PositionSlots before = PositionSlotsOf(*list);
  bool freed = false;
  for (int p = 0; p < list->count && p < kSeparationSlotCount; ++p) {
    const int slot = list->displayOrder[p];
    const SeparationRecord& record = list->records[slot];
    if (record.IsFree() || record.disabled || used[static_cast<size_t>(slot)] != 0) continue;
    if (keepProcess && sepiscmyk(job, slot) >= 0) continue;
    recorded.Add(slot);
    FreeSeparationSlot(job, slot);
    freed = true;
  }
  if (!freed) return;
  TakePositionsFromDisplayOrder(job);
  RefillFreeDisplayPositions(job);
  list->currentPosition = std::min(list->currentPosition, list->count);
  SortDisplayOrderByPosition(job, false);
  RefreshInkCoverageOfChangedPositions(job, before);
  float angles[kSeparationSlotCount];
  for (int slot = 0; slot < kSeparationSlotCount; ++slot) {
    angles[slot] = list->records[slot].IsFree() ? ScreenTable::kNoAngle : scrang(job, 0, slot);
  }
  scrdefset(job, angles);
  updseps(job);
  filmod(job, 0, false);
  // The placed pictures read their separations again when next placed.
  TivaneLib::InvalidatePlacedPictures(job);
  recorded.Finish();
}

}  // namespace

void sepdelall(jobstr* job, bool keepProcess) {
  DeleteUnusedSeparations(job, keepProcess, Recording::kWithLatestStep);
}

void DeleteUnusedSeparationsOfCopy(jobstr* job, bool keepProcess) {
  DeleteUnusedSeparations(job, keepProcess, Recording::kOnlyInsideAStep);
}
