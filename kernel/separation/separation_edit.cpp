// Adding, renaming, deleting and reordering separations. Every change keeps
// the display order a permutation of the slots, the position byte of every
// named slot equal to its display position, and the count; order changes are
// marked inside one suspension, so each operation sends one 'seps'.

#include "kernel/separation/separation_edit_p.h"

#include "kernel/job/job_services_p.h"
#include "kernel/screening/screening_p.h"
#include "kernel/separation/separation_p.h"
#include "kernel/separation/separation_pending_p.h"

#include <kernel/job/jobstr.h>
#include <kernel/job/run_mode.h>
#include <kernel/separation/separations_controller.h>

#include <appcore/event_dispatcher.h>
#include <appcore/localization.h>
#include <genlib/message.h>
#include <syslib/debug.h>
#include <syslib/text.h>

#include <algorithm>
#include <array>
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

void ShowLocalized(const char* key, int severity, int volatility) {
  QorGen::ShowInfoMessage(TivaneCore::GetLocalizedUni16String(key), severity, volatility);
}

}  // namespace

// ---- Table maintenance -------------------------------------------------------------

void RecountSeparations(jobstr* job) {
  SeparationList* list = SeparationListOf(job);
  if (!list) return;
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
  std::swap(list->records[list->displayOrder[p]].position,
            list->records[list->displayOrder[q]].position);
  swapSeparationParameters(job, p, q);
  updateSeparationUsage(job);
  list->reordering = 0;
}

int FindFreeSlot(jobstr* job) {
  SeparationList* list = SeparationListOf(job);
  if (!list) return -1;
  for (int slot = 0; slot < kSeparationSlotCount; ++slot) {
    if (list->records[slot].IsFree()) return slot;
  }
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
  updateSeparationUsage(job);
  TivaneLib::MarkSeparationOrderChanged(job);
  filmod(job, 0, false);
  for (int slot = 0; slot < list->count; ++slot) {
    if (list->records[slot].opaque) {
      updateSeparationUsage(job);
      break;
    }
  }
}

void ReverseSeparations(jobstr* job) {
  SeparationList* list = SeparationListOf(job);
  if (!list) return;
  const int count = std::clamp(list->count, 0, kSeparationSlotCount);
  std::reverse(list->displayOrder, list->displayOrder + count);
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

int AddSeparation(jobstr* job, const std::string& name, float angle, int c, int m, int y, int k,
                  int r, int g, int b, bool opaque, float l, float labA, float labB,
                  bool mapProcessNames, bool ignoreCase, const std::string& inkBook) {
  SeparationList* list = SeparationListOf(job);
  if (!list) return -1;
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
    ShowLocalized("SEPARATIONS/MAXED OUT", 2, 1);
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
  const int slot = list->displayOrder[position];
  SeparationRecord& record = list->records[slot];

  SetSeparationNameUTF8(job, slot, truncated);
  record.inkBook = inkBook;
  // Pending: the ink-book validation of a separation without book comes with
  // the ink books.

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
    // Pending: the ink-book checks of RGB, Lab and CMYK come with the ink
    // books.
    const bool confirm = validate && !inkBook.empty();
    if (!confirm || SeparationsController::ConfirmColorChange(
                        job, slot, SeparationIsUsedInPlacedPicture(job, slot))) {
      auto percent = [](int v) { return static_cast<uint8_t>(std::clamp(v, 0, 100)); };
      auto byte = [](int v) { return static_cast<uint8_t>(std::clamp(v, 0, 255)); };
      record.c = percent(c);
      record.m = percent(m);
      record.y = percent(y);
      record.k = percent(k);
      record.r = byte(r);
      record.g = byte(g);
      record.b = byte(b);
      record.labL = l;
      record.labA = labA;
      record.labB = labB;
    }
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
  SeparationRecord colour;
  colour.c = static_cast<uint8_t>(std::clamp(c, 0, 100));
  colour.m = static_cast<uint8_t>(std::clamp(m, 0, 100));
  colour.y = static_cast<uint8_t>(std::clamp(y, 0, 100));
  colour.k = static_cast<uint8_t>(std::clamp(k, 0, 100));
  // Pending: the display colour through the separation colour conversions.
  const double black = 1.0 - colour.k / 100.0;
  auto channel = [black](uint8_t v) {
    return static_cast<int>(255.0 * (1.0 - v / 100.0) * black + 0.5);
  };
  return AddSeparation(job, name, angle, c, m, y, k, channel(colour.c), channel(colour.m),
                       channel(colour.y), false, 0.0F, 0.0F, 0.0F, false, false, std::string());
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
    const int slot = TivaneLib::AddSeparation(job, ink.name, kProcessAngles[i], ink.c, ink.m, ink.y,
                                              ink.k, rgb[0], rgb[1], rgb[2], false, ink.labL,
                                              ink.labA, ink.labB, false, false, std::string());
    if (slot >= 0 && slot < list->count) {
      sepSetCMYKFlag(job, slot, i, true);
      created = true;
    }
    scrdefsetang(job, list->processSlots[i], kProcessAngles[i]);
  }
  if (created && index != -1) TivaneLib::sepSetInkBook(job, list->processSlots[index], "process");
  if (update) updseps(job);
}

void AddProcessSeparation(jobstr* job, int index) {
  SeparationList* list = SeparationListOf(job);
  if (!list || index < 0 || index > 3 || list->processSlots[index] != -1) return;
  if (list->count >= kSeparationSlotCount) return;
  static constexpr const char* kLetters[4] = {"c", "m", "y", "k"};
  RenameSeparationAtPosition(job, kLetters[index], list->count, false);
  const int slot = list->processSlots[index];
  if (slot < 0) return;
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
}

// ---- Deleting ----------------------------------------------------------------------------------

void DeleteSeparationAtPosition(jobstr* job, int position) {
  SeparationList* list = SeparationListOf(job);
  if (!list || !ValidPosition(position)) return;
  const int slot = list->displayOrder[position];
  SeparationRecord& record = list->records[slot];
  LogSeparationEdit(job, record.name, std::string());
  SendSeparationEvent(TivaneLib::kSeparationAboutToBeDeleted, job, slot);
  const uint8_t kept = record.position;
  record = TivaneLib::SeparationTemplates::Empty();
  record.position = kept;
  SetDisplayColourFromCmyk(job, slot);
  for (int p = position; p <= list->count - 2; ++p) SwapDisplayPositions(job, p, p + 1);
  // Pending: the placed pictures are marked for re-reading
  // (InvalidatePlacedPictures) with the placed pictures.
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
  SetDisplayColourFromCmyk(job, slot);
}

void deleteSeparation(jobstr* job, int slot) {
  SeparationList* list = SeparationListOf(job);
  const SeparationRecord* record = SeparationRecordOf(job, slot);
  // Only a named slot is deleted: a free slot has nothing to delete, and a
  // disabled one is deleted where it stands, never the one at the current
  // position in its place.
  if (!record || record->IsFree()) return;
  TivaneLib::ScopedSeparationUpdatingSuspender suspender(job);
  for (int32_t& process : list->processSlots) {
    if (process == slot) process = -1;
  }
  const int position = DisplayPositionOfSlot(job, slot);
  DeleteSeparationAtPosition(job, position);
  RefillFreeDisplayPositions(job);
  TakePositionsFromDisplayOrder(job);
  filmod(job, 0, false);
  TivaneLib::MarkSeparationOrderChanged(job);
}

void sepdelall(jobstr* job, bool /*keepProcess*/) {
  if (!SeparationListOf(job)) return;
  TivaneCore::TivaneEventDispatcher::Instance().DispatchEvent(TivaneCore::FourCharCode("AaCh"),
                                                              nullptr);
  // Pending: which separations the artwork uses (sepsearch) comes with the
  // used separations; until then no separation counts as unused and none is
  // deleted.
}
