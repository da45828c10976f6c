// The separations' job parameters, parameter links, ink-coverage values and
// edit-log entries.

#include "kernel/separation/separation_parameters_p.h"

#include "kernel/separation/separation_colors_p.h"
#include "kernel/separation/separation_p.h"

#include <kernel/contone/map_access.h>
#include <kernel/edit/boxes.h>
#include <kernel/job/job_services.h>
#include <kernel/job/jobstr.h>
#include <kernel/job/processing_mode.h>
#include <kernel/parameters/parameter_updates.h>
#include <kernel/parameters/parameters.h>
#include <kernel/screening/screening_services.h>
#include <kernel/screening/screens.h>
#include <kernel/separation/color_books.h>
#include <kernel/separation/separation_list.h>
#include <kernel/separation/separations_controller.h>

#include <appcore/edit_history.h>
#include <appcore/localization.h>
#include <genlib/message.h>
#include <genlib/units.h>
#include <syslib/text.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <initializer_list>
#include <limits>
#include <string_view>

namespace {

// Elements get their ids from their group. Names and printing methods lie 0x100 apart, the first
// name at 0x2010100. Percentages and surfaces lie one apart directly above their group, starting
// at 0x109fe01 and 0x109ff01.
constexpr int kSeparationsGroup = 0x2000000;
constexpr int kNamesGroup = 0x2010000;
constexpr int kPrintingMethodsGroup = 0x2020000;
constexpr int kInkCoverageGroup = 0x1090000;
constexpr int kPercentagesGroup = 0x109fe00;
constexpr int kSurfacesGroup = 0x109ff00;
constexpr const char* kSeparationNameKey = "Separation";
constexpr const char* kPrintingMethodKey = "PrintingMethod";

// Both bounds are needed, the table's count and the size of the slot arrays, because callers index
// displayOrder with the position right after this test.
bool ValidPosition(const SeparationList* list, int p) {
  return list && p >= 0 && p < list->count && p < kSeparationSlotCount;
}

// Value 4 marks use by a placed picture and is masked out, so 5 reads as 1, 6 as 2 and a lone 4 as
// 0. A disabled separation reads as 0 whatever its record says.
int UsageWithoutPictures(const SeparationRecord& record) {
  return record.disabled ? 0 : (record.usage & ~4);
}

// The key is the same in every language, which EnsureGroups relies on when it compares it; only
// the text beside it is localized. A null typeText leaves the node's childElementName as it is.
void CreateGroup(jobstr* job, int id, const char* displayKey, const char* key,
                 const char* typeText) {
  parkey(job, id, key, TivaneCore::GetLocalizedUTF8String(displayKey), 0);
  if (typeText) {
    if (partyp* node = parpoi(job, id)) node->childElementName = typeText;
  }
}

// The groups exist once the job has a parameter tree; made again when a
// tree came later than the table.
void EnsureGroups(jobstr* job) {
  // Tests the key and not just the node, so a node with another key also leads to the groups being
  // made again. Only the top group is looked at; it stands for the whole set.
  const partyp* group = parpoi(job, kSeparationsGroup);
  if (group && group->key == "Separations") return;
  CreateSeparationParameterGroups(job);
}

// A deleted parameter can keep its node in the tree, so finding a node is not enough to call the
// parameter existing.
bool NodeLive(const jobstr* job, int id) {
  const partyp* node = parpoi(job, id);
  return node && !node->deleted;
}

// A text of nothing but blanks becomes empty: find_first_not_of then returns npos, and erasing
// npos characters removes everything.
std::string TrimLeft(std::string text) {
  text.erase(0, text.find_first_not_of(' '));
  return text;
}

}  // namespace

// ---- Ids and numbers -------------------------------------------------------------

int SeparationNameParameterID(int n) { return (0x20101 + n) << 8; }
// Runs parallel to the name ids, 0x10000 above them: number 2 has its name at 0x2010300 and its
// printing method at 0x2020300.
int SeparationPrintingMethodParameterID(int n) { return (0x20201 + n) << 8; }
// The three ink-coverage ids are built from the display position, not from the count of used
// separations that numbers the names. An unused separation therefore has coverage parameters as
// well.
int InkCoverageParameterID(int p) { return (0x10901 + p) << 8; }
int InkCoveragePercentageParameterID(int p) { return 0x109fe01 + p; }
int InkCoverageSurfaceParameterID(int p) { return 0x109ff01 + p; }

// Turns the zero-based position into a one-based text: position 0 gives two blanks and a 1,
// position 9 gives 10.
std::string SeparationNumberText(int p) {
  char text[16];
  std::snprintf(text, sizeof text, p + 1 < 10 ? "  %d" : "%02d", p + 1);
  return text;
}

// Pads one-digit numbers with three blanks where SeparationNumberText uses two, so the texts of
// the two functions differ for positions 0 to 8.
std::string InkCoverageNumberText(int p) {
  char text[16];
  std::snprintf(text, sizeof text, p + 1 < 10 ? "   %d" : "%02d", p + 1);
  return text;
}

// A separation's number is how many used ones stand before it. With usages 1, 0, 4 and 2 at
// positions 0 to 3, position 3 gets number 1, while positions 1 and 2 get -1 and raise no later
// number. Changing the use of one position thus renumbers those behind it.
int getSeparationQorlinkOrder(const jobstr* job, int position) {
  const SeparationList* list = SeparationListOf(job);
  if (!ValidPosition(list, position)) return -1;
  if (UsageWithoutPictures(list->records[list->displayOrder[position]]) == 0) return -1;
  int number = 0;
  for (int p = 0; p < position; ++p) {
    if (UsageWithoutPictures(list->records[list->displayOrder[p]]) != 0) ++number;
  }
  return number;
}

int getSeparationFromParameter(const jobstr* job, int id) {
  const SeparationList* list = SeparationListOf(job);
  if (!list || id < 0x2010001 || id > 0x201ffff) return -1;
  // The division drops the low byte: 0x2010300 gives 3, the third counted separation. Ids
  // 0x2010001 to 0x20100ff give 0, which the count never equals because it is raised before the
  // comparison, so they end in -1.
  const int k = (id - 0x2010000) / 256;
  int counted = 0;
  for (int p = 0; p < list->count && p < kSeparationSlotCount; ++p) {
    const SeparationRecord& record = list->records[list->displayOrder[p]];
    if (record.disabled || !(record.usage & 1)) continue;
    if (++counted == k) return p;
  }
  return -1;
}

// ---- Groups and refreshing ----------------------------------------------------------

void CreateSeparationParameterGroups(jobstr* job) {
  if (!job || !job->parameters) return;
  CreateGroup(job, kSeparationsGroup, "QORLINK/SEPARATION", "Separations", nullptr);
  CreateGroup(job, kNamesGroup, "QORLINK/SEPARATION NAME", "SeparationNames", kSeparationNameKey);
  CreateGroup(job, kPrintingMethodsGroup, "QORLINK/PRINTING METHOD", "PrintingMethods",
              kPrintingMethodKey);
  CreateGroup(job, kInkCoverageGroup, "QORLINK/INK COVERAGE", "InkCoverage", nullptr);
  CreateGroup(job, kPercentagesGroup, "QORLINK/IN PERCENTAGES", "Percentages", "Percentage");
  CreateGroup(job, kSurfacesGroup, "QORLINK/IN UNITS", "Surfaces", "Surface");
  // The total is one value for the job, so unlike the percentages and surfaces it has no elements
  // and no child element name.
  CreateGroup(job, kInkCoverageTotalSurfaceID, "QORLINK/TOTAL SURFACE", "TotalSurface", nullptr);
}

// Deletes one parameter of a separation number and forgets its name and
// value: the number's next use fills them anew, and a copy that used the
// number once it was free (a paste from another job) would otherwise leave
// its own in the deleted node once its undo deleted the number again.
static void DeleteSeparationNumberParameter(jobstr* job, int id) {
  partyp* node = parpoi(job, id);
  if (!node) return;
  DeleteParameter(job, id);
  // The node is still in the tree after DeleteParameter, marked as deleted, which is why it can be
  // emptied through the same pointer.
  node->name.clear();
  node->ClearValue();
}

void DeleteSeparationNumberParameters(jobstr* job, int n, bool recountUsage) {
  if (n < 0 || n >= kSeparationSlotCount) return;
  const int name = SeparationNameParameterID(n);
  const int method = SeparationPrintingMethodParameterID(n);
  // Existence is noted before anything is deleted, because the artwork updates below run just for
  // the parameters that were there.
  const bool hadName = parpoi(job, name) != nullptr;
  const bool hadMethod = parpoi(job, method) != nullptr;
  if (hadName) DeleteSeparationNumberParameter(job, name);
  if (hadMethod) DeleteSeparationNumberParameter(job, method);
  // parupdimm decides only about updating the artwork; the deletion has already happened. Both
  // parameters are gone before the first update runs, so no update sees one of them deleted and
  // the other alive.
  if (parupdimm && (hadName || hadMethod)) {
    // Both artwork updates in one scope (as parupd would run each in its
    // own): the usage is recounted once when it ends.
    TivaneLib::ProcessingMode scope(job, false);
    scope.EnableUsedSeparationsUpdate(recountUsage);
    if (hadName) parupddo(job, name, false, nullptr);
    if (hadMethod) parupddo(job, method, false, nullptr);
  }
  const int user = GetUserParameterIDForTivaneID(job, method);
  // An id equal to the method's own means there is no separate user parameter, and the deletion
  // above has covered it.
  if (user != method) DeleteSeparationNumberParameter(job, user);
}

void DeleteAllSeparationNumberParameters(jobstr* job) {
  for (int n = 0; n < kSeparationSlotCount; ++n) DeleteSeparationNumberParameters(job, n);
}

// Counterpart of DisableSeparationParameters. It goes over all numbers without asking which are in
// use, and passes over those that have no node.
void EnableAllSeparationParameters(jobstr* job) {
  for (int n = 0; n < kSeparationSlotCount; ++n) {
    if (partyp* node = parpoi(job, SeparationNameParameterID(n))) node->SetEnabled(true);
    if (partyp* node = parpoi(job, SeparationPrintingMethodParameterID(n))) node->SetEnabled(true);
  }
}

void DisableSeparationParameters(jobstr* job) {
  for (int k = 0; k < kSeparationSlotCount; ++k) {
    // k is a separation number here, not a position. With three counted separations, numbers 0 to
    // 2 are left as they are and 3 to 63 are disabled. Nothing is enabled again here.
    if (getSeparationFromParameter(job, SeparationNameParameterID(k)) >= 0) continue;
    if (partyp* node = parpoi(job, SeparationNameParameterID(k))) node->SetEnabled(false);
    if (partyp* node = parpoi(job, SeparationPrintingMethodParameterID(k))) node->SetEnabled(false);
  }
}

void RefreshSeparationNameParameters(jobstr* job, int position) {
  const SeparationList* list = SeparationListOf(job);
  const int n = getSeparationQorlinkOrder(job, position);
  // The order of the tests matters: a number of 0 or more proves that the job and its table exist
  // and that the position is valid, so job may be dereferenced here and list below.
  if (n < 0 || !job->parameters) return;
  EnsureGroups(job);
  const SeparationRecord& record = list->records[list->displayOrder[position]];
  // The id follows the count of used separations, the number text follows the display position. If
  // position 0 is unused, position 1 fills parameter number 0 but is labelled 2.
  const std::string number = SeparationNumberText(position);
  const int nameId = SeparationNameParameterID(n);
  // Keyed as the elements of their groups: a parameter without a key does
  // not count as existing, and texts linked to it would read "---".
  parkey(job, nameId, kSeparationNameKey, number, 0);
  SetParameterStringValue(job, nameId, record.name);
  const std::string method =
      QorSys::Uni16ToUTF8String(TivaneLib::GetUni16PrintingMethod(record.printingMethod));
  const int methodId = SeparationPrintingMethodParameterID(n);
  parkey(job, methodId, kPrintingMethodKey, number, 0);
  SetParameterStringValue(job, methodId, method);
  const int user = GetUserParameterIDForTivaneID(job, methodId);
  if (user != methodId) {
    // DeleteSeparationNumberParameters deletes the user parameter together with the method, so it
    // has to be brought back before it gets its value.
    UndeleteParameter(job, user);
    SetParameterStringValue(job, user, method);
  }
}

// The area of a box in square job units. The sides are taken in double:
// a coverage box read from a file may span more than an int holds.
static double BoxArea(const QorSys::tn_rectangle<int>& box) {
  return (static_cast<double>(box.right) - static_cast<double>(box.left)) *
         (static_cast<double>(box.bottom) - static_cast<double>(box.top));
}

void RefreshInkCoverageParameters(jobstr* job, int position, bool withTotal) {
  const SeparationList* list = SeparationListOf(job);
  // The position is held against the array size and not against the count, so a position behind
  // the last separation may come in; a free record there has its parameters deleted below.
  if (!list || position < 0 || position >= kSeparationSlotCount || !job->parameters) return;
  const int slot = list->displayOrder[position];
  const SeparationRecord& record = list->records[slot];
  const int ids[3] = {InkCoverageParameterID(position), InkCoveragePercentageParameterID(position),
                      InkCoverageSurfaceParameterID(position)};
  if (record.IsFree()) {
    for (int id : ids) {
      if (parpoi(job, id)) DeleteParameter(job, id);
    }
    return;
  }
  EnsureGroups(job);
  QorSys::tn_rectangle<int> box = record.coverageBox;
  // An empty coverage box falls back to the rectangle from borrec, in a copy, leaving the record
  // alone. getInkCoveragePercentage uses the same fallback; if the two differed, the percentage
  // and the total surface would refer to different areas.
  if (box.IsEmpty()) borrec(job, box);
  const double area = BoxArea(box);
  // Coverage never computed leaves the values empty (an infinite value would
  // print as "inf").
  const bool known = record.inkCoverage >= 0.0F;
  // The percentage is asked for by slot, although the parameters are numbered by position;
  // displayOrder made the translation above.
  const std::string percentText =
      known ? TrimLeft(QorGen::doutostr(getInkCoveragePercentage(job, slot), 3, 1, false))
            : std::string();
  const std::string coveredText =
      known ? TrimLeft(QorGen::sqdistostr(static_cast<double>(record.inkCoverage))) : std::string();
  const std::string number = InkCoverageNumberText(position);
  // The first two ids, the coverage itself and its percentage, both get the percentage text; only
  // the third gets the covered surface.
  for (int i = 0; i < 3; ++i) {
    parkey(job, ids[i], "", number, 0);
    SetParameterStringValue(job, ids[i], i == 2 ? coveredText : percentText);
  }
  // The job has one total for all positions, so the separation refreshed last decides it.
  // swapSeparationParameters passes false to leave it untouched.
  if (withTotal) {
    SetParameterStringValue(job, kInkCoverageTotalSurfaceID,
                            known ? TrimLeft(QorGen::sqdistostr(area)) : std::string());
  }
}

void RefreshSeparationParametersAt(jobstr* job, int position) {
  const SeparationList* list = SeparationListOf(job);
  if (!list || position < 0 || position >= kSeparationSlotCount) return;
  // Coverage goes first because it is refreshed for unused separations too, while the part below
  // ends for a position without a number.
  RefreshInkCoverageParameters(job, position, true);
  const int n = getSeparationQorlinkOrder(job, position);
  if (n < 0) return;
  const SeparationRecord& record = list->records[list->displayOrder[position]];
  // A separation used only inside opacity masks, code 2, has a number but lacks bit 0: its name
  // and printing method are deleted, not filled.
  if (!record.IsFree() && (record.usage & 1)) {
    RefreshSeparationNameParameters(job, position);
  } else {
    DeleteSeparationNumberParameters(job, n);
  }
}

void DeleteStaleSeparationParameters(jobstr* job) {
  const SeparationList* list = SeparationListOf(job);
  if (!list) return;
  int used = 0;
  for (int slot = 0; slot < list->count && slot < kSeparationSlotCount; ++slot) {
    if (UsageWithoutPictures(list->records[slot]) != 0) ++used;
  }
  // Numbers in use run without gaps from 0, so the count alone tells where the stale ones begin:
  // with three used separations, 3 to 63 are stale. Testing for live nodes spares already deleted
  // numbers another artwork update.
  for (int n = used; n < kSeparationSlotCount; ++n) {
    if (NodeLive(job, SeparationNameParameterID(n)) ||
        NodeLive(job, SeparationPrintingMethodParameterID(n))) {
      DeleteSeparationNumberParameters(job, n);
    }
  }
}

void swapSeparationParameters(jobstr* job, int p, int q) {
  const SeparationList* list = SeparationListOf(job);
  if (!list || p < 0 || q < 0 || p >= kSeparationSlotCount || q >= kSeparationSlotCount) return;
  // The swap has already taken place, so a and b describe the separations that now stand at p and
  // q. If neither is used, no number has moved.
  const int a = UsageWithoutPictures(list->records[list->displayOrder[p]]);
  const int b = UsageWithoutPictures(list->records[list->displayOrder[q]]);
  if (a == 0 && b == 0) return;
  RefreshInkCoverageParameters(job, p, false);
  RefreshInkCoverageParameters(job, q, false);
  if (a != 0) RefreshSeparationNameParameters(job, p);
  if (b != 0) RefreshSeparationNameParameters(job, q);
  // Keeps the cache in step so that the swap alone does not look like a change of use. It gets a
  // plain 1 or 0, not the full code: a record usage of 5 still differs at the next
  // updateSeparationParameters and is refreshed again.
  if ((a == 0) != (b == 0) && list->parameterUsageKnown) {
    SeparationList* own = SeparationListOf(job);
    own->parameterUsage[p] = a != 0 ? 1 : 0;
    own->parameterUsage[q] = b != 0 ? 1 : 0;
  }
}

void NotifySeparationChanged(jobstr* job, int position) {
  // The parameters are refreshed before the event goes out, so a listener that reads them finds
  // the new values. The event carries a slot, hence the translation of the position by sepsor.
  RefreshSeparationParametersAt(job, position);
  TivaneLib::SuspendSeparationUpdating(job);
  TivaneLib::MarkSeparationOrderChanged(job);
  TivaneLib::ResumeSeparationUpdating(job);
  SendSeparationEvent(TivaneLib::kSeparationChanged, job, sepsor(job, position));
  updateScreeningsParameters(job, -1, false, true, false);
}

void SetUpdateSeparationParameters(jobstr* job, bool value) {
  // While this is off, updateSeparationParameters returns before touching its cache, so changes
  // made meanwhile still show up as differences at the first call after it is switched on.
  if (SeparationList* list = SeparationListOf(job)) list->parameterUpdateEnabled = value ? 1 : 0;
}

void ForgetSeparationParameterUsage() {
  for (auto it = TivaneLib::JobIterator::Begin(); it != TivaneLib::JobIterator::End(); ++it) {
    if (SeparationList* list = SeparationListOf(&*it)) list->parameterUsageKnown = 0;
  }
}

void updateSeparationParameters(jobstr* job) {
  SeparationList* list = SeparationListOf(job);
  if (!list || !list->parameterUpdateEnabled || list->reordering || list->updatingParameters) {
    return;
  }
  // Guards against re-entry: updateSeparationUsage below calls this function again, and that inner
  // call must end at the test above. A return added between here and the reset at the end would
  // block the job's parameter updates for good.
  list->updatingParameters = 1;
  // The comparison is with what this job's own parameters were last made
  // from, whichever job was updated in between.
  bool all = !list->parameterUsageKnown;
  list->parameterUsageKnown = 1;
  bool refreshed = false;
  for (int p = 0; p < list->count && p < kSeparationSlotCount; ++p) {
    const int usage = list->records[list->displayOrder[p]].usage;
    // From the first difference on, every later position is refreshed, because its number depends
    // on the ones before it. If usages 1, 1, 1 become 1, 0, 1, position 2 is unchanged but its
    // number drops from 2 to 1.
    if (all || usage != list->parameterUsage[p]) {
      list->parameterUsage[p] = usage;
      RefreshSeparationParametersAt(job, p);
      all = true;
      refreshed = true;
    }
  }
  // A position past the end of the list has no usage, so that a separation
  // added there later (a paste, a copy from another job) is refreshed even
  // when this job had a used separation at that position before a deletion.
  for (int p = std::max(list->count, 0); p < kSeparationSlotCount; ++p) list->parameterUsage[p] = 0;
  // If updateSeparationUsage started this pass, it finds the job in its own list and returns at
  // once. Otherwise it computes the codes anew, since the refreshed parameters may have altered
  // the artwork.
  if (all) updateSeparationUsage(job);
  // Also when no position changed: a deletion moves the separations behind
  // it up one number, refreshing them as it goes and the cache with them,
  // and leaves the parameters of the old last number behind.
  DeleteStaleSeparationParameters(job);
  if (refreshed) {
    // 'suse' names the job only: a plain job parameter, which every listener
    // of job events understands.
    const TivaneCore::JobEventParameter parameter(job);
    // Sent while updatingParameters is still set, so a listener that asks for another update of
    // this job does not start a nested pass.
    SeparationsController::Instance().DispatchEvent(TivaneLib::kSeparationUsageChanged, &parameter);
  }
  list->updatingParameters = 0;
}

// ---- Links -------------------------------------------------------------------------------------

void SeparationSetQorLinkParameter(jobstr* job, int slot, int id) {
  SeparationRecord* record = SeparationRecordOf(job, slot);
  if (!record || record->parameterId == id) return;
  // Separation names are themselves made from separations, so a link to one would be circular; it
  // becomes 0, which means no link. sepValidateQorLinks clears the same range.
  if (id >= 0x2010000 && id <= 0x201ffff) id = 0;
  record->parameterId = id;
  SendSeparationEvent(TivaneLib::kSeparationChanged, job, slot);
  if (id != 0) sepupdpar(job, id);
}

void sepupdpar(jobstr* job, int id) {
  SeparationList* list = SeparationListOf(job);
  if (!list) return;
  bool changed = false;
  for (int p = 0; p < list->count && p < kSeparationSlotCount; ++p) {
    const int slot = list->displayOrder[p];
    SeparationRecord& record = list->records[slot];
    const int link = record.parameterId;
    // An id of 0 asks for every linked separation, any other id for those linked to exactly that
    // parameter.
    const bool considered = (id == 0 && link != 0) || (id != 0 && link == id);
    if (!considered || !parexists(job, link)) continue;
    const QorSys::Uni16String value = QorSys::UTF8ToUni16String(GetParameterStringValue(job, link));
    const int found = guideFindSeparation(job, value, -1, nullptr);
    const tabtyp* table = GetInkBook(job);
    const TivaneLib::InkEntry* ink =
        found >= 0 && table ? table->GetInkEntry(static_cast<uint32_t>(found)) : nullptr;
    // The parameter's text is looked up as an ink name. A text that names no ink leaves the
    // separation and its link alone, so a later value can still take effect.
    if (!ink) continue;
    // Set before the name check, because losing its link below is also a change that the closing
    // refresh has to show.
    changed = true;
    record.opaque = ink->opaque != 0 ? 1 : 0;
    const std::string inkName = QorSys::Uni16ToUTF8String(ink->name);
    int other = -1;
    for (int q = 0; q < list->count && q < kSeparationSlotCount; ++q) {
      const int otherSlot = list->displayOrder[q];
      // Names are compared without regard to case, and the slot itself is left out, so applying
      // the ink a separation already has is no clash.
      if (otherSlot != slot && !list->records[otherSlot].IsFree() &&
          QorSys::utf8CompareNoCase(list->records[otherSlot].name, inkName) == 0) {
        other = otherSlot;
        break;
      }
    }
    if (other >= 0) {
      const std::string format = TivaneCore::GetLocalizedUTF8String(
          "UNLINKED SEPARATION %s: PARAMETER MATCHES EXISTING SEPARATION NAME", "");
      QorGen::MessageFormatted(QorGen::kSeverityInformation, QorGen::kVolatilityVolatile,
                               format.c_str(), list->records[other].name.c_str());
      // The link is dropped so that no two separations end up with the same name; colours and name
      // stay as they were.
      record.parameterId = 0;
      continue;
    }
    SetSeparationColours(job, slot, ink->c, ink->m, ink->y, ink->k, ink->r, ink->g, ink->b, ink->l,
                         ink->labA, ink->labB, false, true);
    SetSeparationNameUTF8(job, slot, inkName);
    scrdefsetang(job, slot, ink->angle);
    // Takes the display position p, whereas the calls before it take the slot.
    NotifySeparationChanged(job, p);
  }
  if (!changed) return;
  mapsepsho(job, -1);
  if (jobIsActive(job)) {
    winfilupdall(job);
    // In an active job the event goes to every enabled separation, not just to the ones whose ink
    // changed.
    for (int p = 0; p < list->count && p < kSeparationSlotCount; ++p) {
      const int slot = list->displayOrder[p];
      if (!list->records[slot].IsFree() && !list->records[slot].disabled) {
        SendSeparationEvent(TivaneLib::kSeparationChanged, job, slot);
      }
    }
  }
  filmod(job, 0, false);
}

bool sepValidateQorLinks(jobstr* job) {
  SeparationList* list = SeparationListOf(job);
  if (!list) return false;
  bool any = false;
  for (int slot = 0; slot < list->count && slot < kSeparationSlotCount; ++slot) {
    // Links are cleared in place and no event is sent; the return value is the caller's only sign
    // that something changed.
    int32_t& link = list->records[slot].parameterId;
    if (link >= 0x2010000 && link <= 0x201ffff) {
      link = 0;
      any = true;
    }
  }
  return any;
}

bool sepUnlinkAllParameters(jobstr* job) {
  SeparationList* list = SeparationListOf(job);
  if (!list) return false;
  bool any = false;
  // Runs over all slots and not up to the count, so a link left in a record behind the last
  // separation is cleared too.
  for (int slot = 0; slot < kSeparationSlotCount; ++slot) {
    if (list->records[slot].parameterId == 0) continue;
    list->records[slot].parameterId = 0;
    SendSeparationEvent(TivaneLib::kSeparationChanged, job, slot);
    any = true;
  }
  return any;
}

bool sepContainsParametersInRange(const jobstr* job, int lo, int hi) {
  const SeparationList* list = SeparationListOf(job);
  if (!list) return false;
  for (int p = 0; p < list->count && p < kSeparationSlotCount; ++p) {
    const int slot = sepsoruse(job, p, false);
    if (slot < 0) continue;
    const int link = list->records[slot].parameterId;
    // An unlinked separation carries 0, so a range that includes 0 would match it.
    if (link >= lo && link <= hi) return true;
  }
  return false;
}

// ---- Ink coverage -------------------------------------------------------------------------------

void sepSetInkCover(jobstr* job, int slot, float coverage, const QorSys::tn_rectangle<int>& box) {
  SeparationRecord* record = SeparationRecordOf(job, slot);
  if (!record) return;
  // An unchanged result returns before filmod and before any parameter is written.
  if (record->inkCoverage == coverage && record->coverageBox == box) return;
  record->inkCoverage = coverage;
  record->coverageBox = box;
  const int position = DisplayPositionOfSlot(job, slot);
  // A slot that no display position holds keeps the values in its record but has no parameters to
  // refresh, since their ids go by position.
  if (position >= 0) RefreshInkCoverageParameters(job, position, true);
  filmod(job, 0, false);
}

float sepGetInkCover(const jobstr* job, int slot) {
  const SeparationRecord* record = SeparationRecordOf(job, slot);
  // A slot without a record answers like one whose coverage was never computed: with a negative
  // value.
  return record ? record->inkCoverage : -1.0F;
}

double getInkCoveragePercentage(const jobstr* job, int slot) {
  const SeparationRecord* record = SeparationRecordOf(job, slot);
  if (!record) return -1.0;
  QorSys::tn_rectangle<int> box = record->coverageBox;
  if (box.IsEmpty()) borrec(job, box);
  const double area = BoxArea(box);
  if (area == 0.0 || record->inkCoverage < 0.0F) return -1.0;
  // Rounds to one decimal, halves upwards: a coverage of 1236 on an area of 10000 is 12.36
  // percent, becomes 123.6 and then 124.1, is floored to 124 and returned as 12.4. The test before
  // keeps a zero area out of the division.
  return std::floor(record->inkCoverage * 100.0 / area * 10.0 + 0.5) / 10.0;
}

bool matchInkCoverageBox(jobstr* job, int slot, int boxType) {
  const SeparationRecord* record = SeparationRecordOf(job, slot);
  // An empty box means that none was stored and matches no box type, although the percentage
  // treats it as the rectangle from borrec.
  if (!record || record->coverageBox.IsEmpty()) return false;
  QorSys::tn_rectangle<int> box;
  if (!getbox(job, getdefaultboxtype(job, boxType), box)) return false;
  return box == record->coverageBox;
}

double getInkSurface(const jobstr* job) {
  const SeparationList* list = SeparationListOf(job);
  QorSys::tn_rectangle<int> box;
  bool found = false;
  // The first separation in display order that has a coverage box supplies the area for the job;
  // borrec is asked only when none has one.
  for (int p = 0; list && p < list->count && p < kSeparationSlotCount && !found; ++p) {
    const int slot = sepsoruse(job, p, false);
    if (slot < 0 || list->records[slot].coverageBox.IsEmpty()) continue;
    box = list->records[slot].coverageBox;
    found = true;
  }
  if (!found) borrec(job, box);
  return BoxArea(box);
}

// ---- Edit log
// ------------------------------------------------------------------------------------

std::string FormatSeparationText(const std::string& format,
                                 std::initializer_list<std::string_view> arguments,
                                 size_t maxBytes) {
  // Only "%s" and "%%" are taken from a translated text: any other
  // conversion would read arguments that are not there.
  std::string text;
  auto next = arguments.begin();
  for (size_t i = 0; i < format.size(); ++i) {
    if (format[i] == '%' && i + 1 < format.size() && format[i + 1] == 's') {
      // Once the arguments are used up, a further %s vanishes from the text. A single percent sign
      // at the very end is copied, as the bounds test fails there.
      if (next != arguments.end()) text += *next++;
      ++i;
    } else if (format[i] == '%' && i + 1 < format.size() && format[i + 1] == '%') {
      text += '%';
      ++i;
    } else {
      text += format[i];
    }
  }
  // Cutting comes last, so the limit covers the inserted names and not just the translated words.
  TivaneLib::CutUTF8(text, maxBytes);
  return text;
}

void LogSeparationEdit(jobstr* job, const std::string& oldName, const std::string& newName) {
  if (!job || !job->editHistory) return;
  std::string text;
  // The empty names choose the entry: both given is a change, only the new one an addition, and
  // everything else is logged as a deletion under the old name.
  if (!oldName.empty() && !newName.empty()) {
    text = FormatSeparationText(TivaneCore::GetLocalizedUTF8String("EDITLOG/CHANGED SEPARATION"),
                                {oldName, newName}, 511);
  } else if (!newName.empty()) {
    text = FormatSeparationText(TivaneCore::GetLocalizedUTF8String("EDITLOG/ADDED SEPARATION"),
                                {newName}, 511);
  } else {
    text = FormatSeparationText(TivaneCore::GetLocalizedUTF8String("EDITLOG/DELETED SEPARATION"),
                                {oldName}, 511);
  }
  if (!text.empty()) job->editHistory->AddEntry(19, text, nullptr);
}
