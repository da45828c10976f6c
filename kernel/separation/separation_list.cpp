/*
 * Keeps the table of separations that belongs to a job and answers questions about it by slot or
 * by display position. A slot is a fixed index into records, while displayOrder turns a position
 * into a slot, so the two kinds of number must not be mixed. SeparationListOf and
 * SeparationRecordOf yield null when there is no table or the slot is out of range, and callers
 * turn that into a neutral result. Walks in display order go through sepsoruse, which drops free
 * and disabled entries. The process role and the opaque, technical and varnish flags exclude each
 * other: SetFlag and MakeProcessSlot each undo what the other set.
 */
#include <kernel/job/job_services.h>
#include <kernel/screening/screening_services.h>
#include <kernel/separation/separation_list.h>

#include <kernel/separation/ink_book_controller.h>
#include "kernel/separation/separation_p.h"
#include "kernel/separation/separation_parameters_p.h"

#include <kernel/job/jobstr.h>
#include <kernel/job/run_mode.h>
#include <kernel/separation/separations_controller.h>

#include <appcore/base_color_list.h>
#include <appcore/localization.h>
#include <syslib/text.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>
#include <locale>
#include <map>

namespace {

constexpr std::array<const char*, 4> kProcessNames{"Cyan", "Magenta", "Yellow", "Black"};

bool ListValidSlot(int slot) { return slot >= 0 && slot < kSeparationSlotCount; }

// Derives platformName from the UTF-8 name. Code that changes a record's name must call this too,
// because sepfind compares platformName first and sepnampoi hands it out.
void SetPlatformName(SeparationRecord& record, const std::string& utf8) {
  std::string platform = QorSys::utf8ToPlatformCString(utf8);
  // One byte per character in the platform set: any cut is a character boundary.
  if (platform.size() > kPlatformNameSize - 1) platform.resize(kPlatformNameSize - 1);
  // After the cut at most kPlatformNameSize - 1 bytes remain, so the copy with its terminating
  // zero is at most kPlatformNameSize bytes long.
  std::memcpy(record.platformName, platform.c_str(), platform.size() + 1);
}

// Builds a record for the fixed templates. The same four ink values fill both savedCmyk and c, m,
// y, k, and one value serves for r, g and b, so the screen colour of a template is a grey: 255 for
// the empty one, 0 for the inks.
SeparationRecord MakeTemplate(const char* name, std::array<uint8_t, 4> cmyk, uint8_t rgbValue,
                              float l, float a, float b, uint8_t position) {
  SeparationRecord record;
  record.name = name;
  SetPlatformName(record, record.name);
  for (int i = 0; i < 4; ++i) record.savedCmyk[i] = cmyk[i];
  record.c = cmyk[0];
  record.m = cmyk[1];
  record.y = cmyk[2];
  record.k = cmyk[3];
  record.r = record.g = record.b = rgbValue;
  record.labL = l;
  record.labA = a;
  record.labB = b;
  record.position = position;
  return record;
}

// Upper-cases ASCII letters in the global locale, byte by byte.
bool EqualIgnoringCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  // A default-constructed locale is a copy of the current global one. The std::toupper overload
  // that takes a locale works on char itself, so bytes above 0x7F need no cast to unsigned char
  // here.
  const std::locale locale;
  for (size_t i = 0; i < a.size(); ++i) {
    if (std::toupper(a[i], locale) != std::toupper(b[i], locale)) return false;
  }
  return true;
}

bool EndsWithIgnoringCase(const std::string& text, const char* suffix) {
  const size_t n = std::strlen(suffix);
  return text.size() >= n && QorSys::strcomign(text.c_str() + text.size() - n, suffix) == 0;
}

// Shared by the three mark functions; the member pointer picks the flag. Switching a flag on
// clears the other two and takes the slot out of processSlots. Switching it off clears just that
// flag and does not bring back an earlier process role.
void SetFlag(jobstr* job, int slot, uint8_t SeparationRecord::*flag, bool value) {
  SeparationRecord* record = SeparationRecordOf(job, slot);
  if (!record) return;
  const uint8_t stored = value ? 1 : 0;
  // Setting a flag to the value it already has ends here, so it neither marks the table as changed
  // nor sends an event.
  if (record->*flag == stored) return;
  record->*flag = stored;
  MarkSeparationTableChanged(*SeparationListOf(job));
  if (stored) {
    for (uint8_t SeparationRecord::*other :
         {&SeparationRecord::opaque, &SeparationRecord::technical, &SeparationRecord::varnish}) {
      if (other != flag) record->*other = 0;
    }
    SeparationList* list = SeparationListOf(job);
    for (int32_t& process : list->processSlots) {
      if (process == slot) process = -1;
    }
  }
  // Sent last, so that handlers find the other flags and the process slots already settled.
  SendSeparationEvent(TivaneLib::kSeparationChanged, job, slot);
}

bool GetFlag(const jobstr* job, int slot, uint8_t SeparationRecord::*flag) {
  const SeparationRecord* record = SeparationRecordOf(job, slot);
  return record && record->*flag != 0;
}

// Gives a slot the process role and clears the three flags that exclude it. Neither argument is
// checked here: callers must pass a slot inside the table and an index from 0 to 3.
void MakeProcessSlot(jobstr* job, int slot, int index) {
  SeparationList* list = SeparationListOf(job);
  SeparationRecord& record = list->records[slot];
  list->processSlots[index] = slot;
  record.opaque = record.technical = record.varnish = 0;
  MarkSeparationTableChanged(*list);
  if (artque != 2) TivaneLib::RefreshSeparationInkBookList(job, slot);
}

// Counts the live SeparationResetter objects over all jobs. Only the destructor that brings it
// back to 0 writes disabled states back.
int gResetterDepth = 0;

}  // namespace

// ---- Records and table ------------------------------------------------------

SeparationRecord::SeparationRecord() = default;

// The platform name is not a parameter but is worked out from the name in the body, which keeps
// the two in step. The ink book is looked up by name as well, and only when artque is not 2.
SeparationRecord::SeparationRecord(const std::string& name_, const uint8_t savedCmyk_[4],
                                   const uint8_t cmyk[4], const uint8_t rgb[3], float l, float a,
                                   float b_, uint8_t position_, uint8_t opaque_, uint8_t technical_,
                                   uint8_t varnish_, int32_t parameterId_, float inkCoverage_,
                                   const std::string& printingMethod_)
    : position(position_),
      opaque(opaque_),
      technical(technical_),
      varnish(varnish_),
      parameterId(parameterId_),
      inkCoverage(inkCoverage_),
      name(name_),
      c(cmyk[0]),
      m(cmyk[1]),
      y(cmyk[2]),
      k(cmyk[3]),
      r(rgb[0]),
      g(rgb[1]),
      b(rgb[2]),
      labL(l),
      labA(a),
      labB(b_),
      printingMethod(printingMethod_) {
  std::copy(savedCmyk_, savedCmyk_ + 4, savedCmyk);
  SetPlatformName(*this, name);
  if (artque != 2) {
    inkBook = TivaneLib::YelkInkBookController::Instance().FindInkBookForSeparation(name);
  }
}

// Both orders start as the identity, so every slot appears in displayOrder exactly once and
// DisplayPositionOfSlot can find each of them even while the table is empty.
SeparationList::SeparationList(jobstr* job) : owner(job) {
  for (int i = 0; i < kSeparationSlotCount; ++i) {
    displayOrder[i] = static_cast<uint8_t>(i);
    outputOrder[i] = i;
  }
}

SeparationList* SeparationListOf(const jobstr* job) { return job ? job->separations : nullptr; }

SeparationRecord* SeparationRecordOf(const jobstr* job, int slot) {
  SeparationList* list = SeparationListOf(job);
  return list && ListValidSlot(slot) ? &list->records[slot] : nullptr;
}

// The inverse of displayOrder. With an order that starts 2, 0, 1, slot 0 gives position 1. It
// searches the entire table and not just the first count entries, and it also finds free and
// disabled slots, unlike sepsorscr.
int DisplayPositionOfSlot(const jobstr* job, int slot) {
  const SeparationList* list = SeparationListOf(job);
  if (!list || !ListValidSlot(slot)) return -1;
  for (int p = 0; p < kSeparationSlotCount; ++p) {
    if (list->displayOrder[p] == slot) return p;
  }
  return -1;
}

void CopySeparationRecord(SeparationRecord& to, const SeparationRecord& from) { to = from; }

void SendSeparationEvent(uint32_t code, jobstr* job, int slot) {
  SeparationsController::Instance().SendSeparationEvent(code, job, slot);
}

namespace TivaneLib {

// Each template is a function-local static, built on the first call and then shared, so it can be
// used during the start-up of other static objects without depending on their order.
const SeparationRecord& SeparationTemplates::Empty() {
  static const SeparationRecord kRecord =
      MakeTemplate("", {0, 0, 0, 0}, 255, 100.0F, 0.0F, 0.0F, kNoSeparationPosition);
  return kRecord;
}
const SeparationRecord& SeparationTemplates::Cyan() {
  static const SeparationRecord kRecord =
      MakeTemplate("Cyan", {100, 0, 0, 0}, 0, 57.29F, -37.96F, -46.39F, 0);
  return kRecord;
}
const SeparationRecord& SeparationTemplates::Magenta() {
  static const SeparationRecord kRecord =
      MakeTemplate("Magenta", {0, 100, 0, 0}, 0, 45.32F, 77.69F, 2.18F, 1);
  return kRecord;
}
const SeparationRecord& SeparationTemplates::Yellow() {
  static const SeparationRecord kRecord =
      MakeTemplate("Yellow", {0, 0, 100, 0}, 0, 88.86F, -4.41F, 102.81F, 2);
  return kRecord;
}
const SeparationRecord& SeparationTemplates::Black() {
  static const SeparationRecord kRecord =
      MakeTemplate("Black", {0, 0, 0, 100}, 0, 8.87F, 0.39F, -0.45F, 3);
  return kRecord;
}
const SeparationRecord& SeparationTemplates::UnnamedBlack() {
  static const SeparationRecord kRecord = MakeTemplate("", {0, 0, 0, 100}, 0, 0.0F, 0.0F, 0.0F, 99);
  return kRecord;
}
// Any index other than 0, 1 or 2 gives Black, whereas ProcessSeparationName answers an index
// outside 0 to 3 with an empty string.
const SeparationRecord& SeparationTemplates::Process(int index) {
  switch (index) {
    case 0:
      return Cyan();
    case 1:
      return Magenta();
    case 2:
      return Yellow();
    default:
      return Black();
  }
}

const char* ProcessSeparationName(int index) {
  return index >= 0 && index < 4 ? kProcessNames[index] : "";
}

// ---- Lookup and names ---------------------------------------------------------

int FindSeparation(const jobstr* job, const std::string& name) {
  const SeparationList* list = SeparationListOf(job);
  if (!list) return -1;
  // Goes by slot and not by display order, so when two names differ only in case the lower slot
  // wins. Disabled separations are found too.
  for (int slot = 0; slot < list->count && slot < kSeparationSlotCount; ++slot) {
    if (EqualIgnoringCase(list->records[slot].name, name)) return slot;
  }
  return -1;
}

// Cuts trailing spaces first and then everything from the first line break on. For text made up
// only of spaces find_last_not_of returns npos, and the erase from 0 leaves an empty string.
void sepTruncate(std::string& text) {
  const size_t end = text.find_last_not_of(' ');
  text.erase(end == std::string::npos ? 0 : end + 1);
  const size_t cut = text.find_first_of("\r\n");
  if (cut != std::string::npos) text.erase(cut);
}

// Judges by the name alone, in any mix of case, and ignores processSlots. A separation called
// "cyan" passes even if sepiscmyk gives -1 for it.
bool SeparationNameIsCMYK(const std::string& name) {
  std::string upper = name;
  // The cast to unsigned char is needed because this std::toupper is undefined for negative
  // values, which UTF-8 bytes above 0x7F would be where char is signed.
  for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  return upper == "CYAN" || upper == "MAGENTA" || upper == "YELLOW" || upper == "BLACK";
}

// Rewrites the caller's string in place and also returns a copy of it. The overload for a slot
// works on its own copy, so the name in the record stays as it is.
std::string sepGetYelkInkBookCompatibleInkName(std::string& name) {
  convertCVSuffix(name);
  convertHexachromePrefix(name);
  return name;
}

std::string sepGetYelkInkBookCompatibleInkName(const jobstr* job, int slot) {
  std::string name = GetSeparationName(job, slot);
  return sepGetYelkInkBookCompatibleInkName(name);
}

int FirstSeparation(const jobstr* job) {
  const SeparationList* list = SeparationListOf(job);
  if (!list) return -1;
  for (int p = 0; p < list->count && p < kSeparationSlotCount; ++p) {
    const int slot = sepsoruse(job, p, false);
    if (slot >= 0) return slot;
  }
  return -1;
}

namespace {

// Looks for an enabled separation that has usage bit 1 and the technical flag and that also meets
// the predicate, stopping at the first hit.
template <class Predicate>
bool AnyUsedTechnical(const jobstr* job, Predicate predicate) {
  const SeparationList* list = SeparationListOf(job);
  if (!list) return false;
  for (int p = 0; p < list->count && p < kSeparationSlotCount; ++p) {
    const int slot = sepsoruse(job, p, false);
    if (slot < 0) continue;
    const SeparationRecord& record = list->records[slot];
    if ((record.usage & 1) && record.technical && predicate(record)) return true;
  }
  return false;
}

}  // namespace

bool TechnicalSeparationInUse(const jobstr* job) {
  return AnyUsedTechnical(job, [](const SeparationRecord&) { return true; });
}

// Has to go by name: marking a separation as technical through SetFlag removes it from
// processSlots, so sepiscmyk would no longer recognise it.
bool ProcessSeparationMarkedTechnical(const jobstr* job) {
  return AnyUsedTechnical(
      job, [](const SeparationRecord& record) { return SeparationNameIsCMYK(record.name); });
}

// ---- Ink books and printing methods ---------------------------------------------

std::string sepGetInkBook(const jobstr* job, int slot) {
  const SeparationRecord* record = SeparationRecordOf(job, slot);
  return record ? record->inkBook : std::string();
}

void sepSetInkBook(jobstr* job, int slot, const std::string& inkBook) {
  if (SeparationRecord* record = SeparationRecordOf(job, slot)) record->inkBook = inkBook;
}

// An empty string and "none" both mean that there is no ink book. A slot outside the table gives
// an empty string from sepGetInkBook and so counts as having none.
bool sepHasInkBook(const jobstr* job, int slot) {
  const std::string book = sepGetInkBook(job, slot);
  return !book.empty() && book != "none";
}

// While the controller is not activated, the slot's current ink book is overwritten with "none".
void RefreshSeparationInkBookList(jobstr* job, int slot) {
  YelkInkBookController& controller = YelkInkBookController::Instance();
  if (controller.IsActivated()) {
    controller.UpdateInkBookListForSeparation(job, slot, false);
  } else {
    sepSetInkBook(job, slot, "none");
  }
}

// An empty type counts as coated. The type "pms1000m" is neither coated nor uncoated but has its
// own test in InkBookTypeIsMatte.
bool InkBookTypeIsCoated(const std::string& type) {
  return type.empty() || type == "pms1000c" || type == "pmetc" || type == "goec" ||
         type == "ppasc" || type == "pegc";
}

bool InkBookTypeIsUncoated(const std::string& type) {
  return type == "pms1000u" || type == "goeu" || type == "ppasu";
}

bool InkBookTypeIsMatte(const std::string& type) { return type == "pms1000m"; }

// The order matters: PrintingMethodGetFixedValues builds its texts in the same order, and the two
// lookup maps below pair method and text by index.
const std::vector<std::string>& GetPrintingMethods() {
  static const std::vector<std::string> kMethods{"offset", "gravure", "flexo", "letterpress",
                                                 "screen", "inkjet",  "toner", "thermaltransfer",
                                                 "other",  "unknown"};
  return kMethods;
}

// The localized texts are fetched once, on the first call, and then kept for the rest of the run.
const std::vector<QorSys::Uni16String>& PrintingMethodGetFixedValues() {
  static const std::vector<QorSys::Uni16String> kValues = [] {
    std::vector<QorSys::Uni16String> values;
    for (const std::string& method : GetPrintingMethods()) {
      const std::string key = "SEPARATION/PRINTING METHOD/" + method;
      values.push_back(TivaneCore::GetLocalizedUni16String(key.c_str()));
    }
    return values;
  }();
  return kValues;
}

std::string GetStdStringPrintingMethod(const QorSys::Uni16String& displayName) {
  static const std::map<QorSys::Uni16String, std::string> kByDisplayName = [] {
    std::map<QorSys::Uni16String, std::string> map;
    const auto& methods = GetPrintingMethods();
    const auto& names = PrintingMethodGetFixedValues();
    // emplace keeps an existing key, so if two methods had the same localized text, the one
    // earlier in the list would be returned for it.
    for (size_t i = 0; i < methods.size(); ++i) map.emplace(names[i], methods[i]);
    return map;
  }();
  auto it = kByDisplayName.find(displayName);
  // A text that is not one of the localized names comes back unchanged as UTF-8, and
  // GetUni16PrintingMethod does the same in the other direction, so a custom method survives the
  // round trip.
  return it != kByDisplayName.end() ? it->second : QorSys::Uni16ToUTF8String(displayName);
}

QorSys::Uni16String GetUni16PrintingMethod(const std::string& method) {
  static const std::map<std::string, QorSys::Uni16String> kByMethod = [] {
    std::map<std::string, QorSys::Uni16String> map;
    const auto& methods = GetPrintingMethods();
    const auto& names = PrintingMethodGetFixedValues();
    for (size_t i = 0; i < methods.size(); ++i) map.emplace(methods[i], names[i]);
    return map;
  }();
  auto it = kByMethod.find(method);
  return it != kByMethod.end() ? it->second : QorSys::UTF8ToUni16String(method);
}

// Shortens the text to at most maxBytes without splitting a character. Example: the bytes 61 C3 A9
// with a limit of 2 would be cut before A9, a continuation byte, so the cut moves back to C3 and
// only 61 remains.
void CutUTF8(std::string& text, size_t maxBytes) {
  if (text.size() <= maxBytes) return;
  size_t cut = maxBytes;
  // Step back over continuation bytes (10xxxxxx) to the start of the
  // character the cut would split.
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  text.erase(cut);
}

// ---- Resetter -----------------------------------------------------------------

SeparationResetter::SeparationResetter(jobstr* job) : mJob(job) {
  // The states must be read before sepEnableAll clears them. A resetter created inside another
  // finds everything already enabled, so only the outer one holds the real states.
  if (const SeparationList* list = SeparationListOf(job)) {
    for (int p = 0; p < list->count && p < kSeparationSlotCount; ++p) {
      const SeparationRecord& record = list->records[list->displayOrder[p]];
      mEnabled[p] = !record.IsFree() && !record.disabled;
    }
  }
  sepEnableAll(job);
  ++gResetterDepth;
}

// Only the last resetter to go restores. mEnabled is indexed by display position, so the order of
// the separations must stay the same during the resetter's life. It only sets disabled and never
// clears it, so a separation disabled in the meantime stays disabled.
SeparationResetter::~SeparationResetter() {
  if (--gResetterDepth != 0) return;
  SeparationList* list = SeparationListOf(mJob);
  if (!list) return;
  for (int p = 0; p < list->count && p < kSeparationSlotCount; ++p) {
    SeparationRecord& record = list->records[list->displayOrder[p]];
    if (!mEnabled[p] && !record.IsFree()) record.disabled = 1;
  }
  MarkSeparationTableChanged(*list);
}

}  // namespace TivaneLib

// Tries three readings in turn: the stored platform names, then the argument converted from the
// platform set to UTF-8, then its bytes taken as UTF-8 already. The second also finds names too
// long for platformName, since FindSeparation compares the full name.
int sepfind(const jobstr* job, const char* platformName) {
  const SeparationList* list = SeparationListOf(job);
  if (!list || !platformName) return -1;
  for (int slot = 0; slot < list->count && slot < kSeparationSlotCount; ++slot) {
    if (QorSys::strcomign(list->records[slot].platformName, platformName) == 0) return slot;
  }
  const int found = TivaneLib::FindSeparation(job, QorSys::platformCStringToUtf8(platformName));
  if (found >= 0) return found;
  return TivaneLib::FindSeparation(job, platformName);
}

std::string GetSeparationName(const jobstr* job, int slot) {
  const SeparationRecord* record = SeparationRecordOf(job, slot);
  return record ? record->name : std::string();
}

// The pointer leads into the record itself, so a later rename changes the text behind it. It is
// null when the slot has no record.
const char* sepnampoi(const jobstr* job, int slot) {
  const SeparationRecord* record = SeparationRecordOf(job, slot);
  return record ? record->platformName : nullptr;
}

// A process slot gives the fixed English process name, whatever its record is called. Other slots
// give the platform name, and a missing record gives an empty string and never null.
const char* sepnamcmykpoi(const jobstr* job, int slot) {
  if (slot < 0) return "";
  const int index = sepiscmyk(job, slot);
  if (index >= 0) return kProcessNames[index];
  const char* name = sepnampoi(job, slot);
  return name ? name : "";
}

std::string sepnamcmykpoiUTF8(const jobstr* job, int slot) {
  if (slot < 0) return {};
  const int index = sepiscmyk(job, slot);
  if (index >= 0) return kProcessNames[index];
  return GetSeparationName(job, slot);
}

// Stores the name after sepTruncate and renews the platform name with it. The table is marked as
// changed, but no separation event is sent from here.
void SetSeparationNameUTF8(jobstr* job, int slot, const std::string& name) {
  SeparationRecord* record = SeparationRecordOf(job, slot);
  if (!record) return;
  std::string truncated = name;
  TivaneLib::sepTruncate(truncated);
  record->name = truncated;
  SetPlatformName(*record, truncated);
  MarkSeparationTableChanged(*SeparationListOf(job));
}

// Example: "PANTONE 185 CVC" becomes "PANTONE 185 C". True means that the name now ends in C; a
// name ending in CVU is changed to end in U and returns false.
bool convertCVSuffix(std::string& name) {
  if (QorSys::strcompreign(name.c_str(), "PANTONE") != 0) return false;
  if (EndsWithIgnoringCase(name, " CVC") || EndsWithIgnoringCase(name, " CVP")) {
    name.replace(name.size() - 4, 4, " C");
    return true;
  }
  if (EndsWithIgnoringCase(name, " CV") || EndsWithIgnoringCase(name, " PC")) {
    name.replace(name.size() - 3, 3, " C");
    return true;
  }
  if (EndsWithIgnoringCase(name, " CVU")) {
    name.replace(name.size() - 4, 4, " U");
    return false;
  }
  return false;
}

namespace {

// "Hexachrome" followed by the registered sign, in the platform set and in
// UTF-8.
const std::array<std::string, 2>& HexachromeForms() {
  static const std::array<std::string, 2> kForms{std::string("Hexachrome\xAE"),
                                                 std::string("Hexachrome\xC2\xAE")};
  return kForms;
}

}  // namespace

bool convertHexachromePrefix(std::string& name) {
  for (const std::string& form : HexachromeForms()) {
    // The form is searched for anywhere in the name, and only its first occurrence loses the
    // registered sign. The two forms cannot be confused, because in UTF-8 the byte after
    // "Hexachrome" is C2 and not AE.
    const size_t at = name.find(form);
    if (at != std::string::npos) {
      name.replace(at, form.size(), "Hexachrome");
      return true;
    }
  }
  return false;
}

QorSys::Uni16String convertHexachromePrefix(const QorSys::Uni16String& name) {
  // Names without the word are returned as they are, which spares them the conversion to UTF-8 and
  // back.
  if (name.find(QorSys::UTF8ToUni16String("Hexachrome")) == QorSys::Uni16String::npos) {
    return name;
  }
  std::string utf8 = QorSys::Uni16ToUTF8String(name);
  convertHexachromePrefix(utf8);
  return QorSys::UTF8ToUni16String(utf8);
}

void getSeparationInfo(const jobstr* job, int slot, TivaneCore::SeparationInfo& info) {
  const SeparationRecord* record = SeparationRecordOf(job, slot);
  if (!record) return;
  info.setCMYK(record->c, record->m, record->y, record->k);
  info.setName(record->name);
}

// ---- Counting and walking ---------------------------------------------------------

int sepfrejob(const jobstr* job) {
  const SeparationList* list = SeparationListOf(job);
  return list ? list->count : 0;
}

// Free and disabled separations are never counted. An enabled process separation whose usage is 0
// counts if all or withProcess is set, but not if both are false.
unsigned sepGetCount(const jobstr* job, bool all, bool withProcess) {
  const SeparationList* list = SeparationListOf(job);
  if (!list) return 0;
  unsigned count = 0;
  for (int p = 0; p < list->count && p < kSeparationSlotCount; ++p) {
    const int slot = sepsoruse(job, p, false);
    if (slot < 0) continue;
    if (all || (list->records[slot].usage & 1) || (withProcess && sepiscmyk(job, slot) >= 0)) {
      ++count;
    }
  }
  return count;
}

bool jobIsCMYK(const jobstr* job) {
  const SeparationList* list = SeparationListOf(job);
  // The table must have exactly four entries, which also keeps the loop below within its bounds.
  // Positions that are free or disabled are skipped and do not speak against the job.
  if (!list || list->count != 4) return false;
  for (int p = 0; p < list->count; ++p) {
    const int slot = sepsoruse(job, p, false);
    if (slot >= 0 && sepiscmyk(job, slot) < 0) return false;
  }
  return true;
}

// Plain lookup in displayOrder, without regard to count or to free and disabled records. A job
// without a table gets the position back unchanged.
int sepsor(const jobstr* job, int position) {
  const SeparationList* list = SeparationListOf(job);
  if (!list) return position;
  if (!ListValidSlot(position)) return -1;
  return list->displayOrder[position];
}

int sepsoruse(const jobstr* job, int position, bool includeDisabled) {
  const SeparationList* list = SeparationListOf(job);
  if (!list) return position;
  // Checked before displayOrder is read: a position at or beyond count has no separation, even
  // though the order has an entry there.
  if (position < 0 || position >= list->count || position >= kSeparationSlotCount) return -1;
  const int slot = list->displayOrder[position];
  const SeparationRecord& record = list->records[slot];
  if (record.IsFree()) return -1;
  if (record.disabled && !includeDisabled) return -1;
  return slot;
}

int sepsorscr(const jobstr* job, int slot) {
  const SeparationList* list = SeparationListOf(job);
  if (!list || !ListValidSlot(slot)) return -1;
  for (int p = 0; p < list->count && p < kSeparationSlotCount; ++p) {
    if (sepsoruse(job, p, false) == slot) return p;
  }
  return -1;
}

// Bit 4 is masked out because it stands for use in a placed picture, which
// SeparationIsUsedInPlacedPicture reports. A usage of 5 gives 1, and a usage of 4 gives 0.
int sepisused(const jobstr* job, int slot, bool includeDisabled) {
  const SeparationRecord* record = SeparationRecordOf(job, slot);
  if (!record) return 0;
  if (record->disabled && !includeDisabled) return 0;
  return record->usage & ~4;
}

// The values are matched to slots and not to display positions. Surplus values are ignored, and
// slots without a value keep their old usage.
void SetSeparationUsage(jobstr* job, const std::vector<int>& usage) {
  SeparationList* list = SeparationListOf(job);
  if (!list) return;
  const size_t n = std::min<size_t>(usage.size(), static_cast<size_t>(list->count));
  for (size_t i = 0; i < n; ++i) list->records[i].usage = usage[i];
}

bool SeparationIsUsedInPlacedPicture(const jobstr* job, int slot) {
  const SeparationRecord* record = SeparationRecordOf(job, slot);
  return record && !record->IsFree() && (record->usage & 4);
}

const int32_t* jobSeparationMap(const jobstr* job) {
  const SeparationList* list = SeparationListOf(job);
  return list ? list->outputOrder : nullptr;
}

int orderFreeJob(const jobstr* job) {
  const SeparationList* list = SeparationListOf(job);
  return list ? list->outputCount : 0;
}

// Takes a snapshot of the display order as the output order. outputCount ends just after the last
// entry that is not free, so gaps before it are included: with five entries of which positions 1
// and 4 are free, it is 4.
void initSeperationMap(jobstr* job) {
  SeparationList* list = SeparationListOf(job);
  if (!list) return;
  const int count = std::clamp(list->count, 0, kSeparationSlotCount);
  list->outputCount = 0;
  for (int i = 0; i < count; ++i) {
    const int slot = list->displayOrder[i];
    list->outputOrder[i] = slot;
    if (!list->records[slot].IsFree()) list->outputCount = i + 1;
  }
  for (int i = count; i < kSeparationSlotCount; ++i) list->outputOrder[i] = i;
}

// Only values from 1 to 998 are accepted, so a stored 0 or 999 gives 75. setInkResolution stores
// whatever it gets, and the range is applied here on reading.
int getInkResolution(const jobstr* job) {
  const SeparationList* list = SeparationListOf(job);
  if (list && list->inkResolution >= 1 && list->inkResolution <= 998) return list->inkResolution;
  return 75;
}

void setInkResolution(jobstr* job, int resolution) {
  if (SeparationList* list = SeparationListOf(job)) list->inkResolution = resolution;
}

// ---- Process slots -----------------------------------------------------------------

int sepgetcmyk(const jobstr* job, int index) {
  const SeparationList* list = SeparationListOf(job);
  if (!list || index < 0 || index > 3) return -1;
  return list->processSlots[index];
}

int sepiscmyk(const jobstr* job, int slot) {
  const SeparationList* list = SeparationListOf(job);
  // The test for a negative slot is essential: unassigned process slots hold -1, so a slot of -1
  // would otherwise match the first of them and pass for a process separation.
  if (!list || slot < 0) return -1;
  for (int i = 0; i < 4; ++i) {
    if (list->processSlots[i] == slot) return i;
  }
  return -1;
}

void sepSetCMYKFlag(jobstr* job, int slot, int index, bool notify) {
  SeparationList* list = SeparationListOf(job);
  // A slot must be a real slot of the table: below 64 and below the count.
  if (!list || slot < 0 || slot >= list->count || !ListValidSlot(slot) || index < 0 || index > 3) {
    return;
  }
  // The suspender lives until the function returns, so both the new process slot and the order
  // change are made while it is in force.
  TivaneLib::ScopedSeparationUpdatingSuspender suspender(job);
  MakeProcessSlot(job, slot, index);
  if (notify) TivaneLib::MarkSeparationOrderChanged(job);
}

void deleteCMYKFlags(jobstr* job) {
  SeparationList* list = SeparationListOf(job);
  if (!list) return;
  std::fill(std::begin(list->processSlots), std::end(list->processSlots), -1);
  filmod(job, 0, false);
  TivaneLib::ScopedSeparationUpdatingSuspender suspender(job);
  TivaneLib::MarkSeparationOrderChanged(job);
}

// Copies all four process slots to saved and then empties those whose record does not bear the
// exact process name, including its case. The array can be passed to setCMYKFlags later to assign
// them again.
void clearCMYKFlagsIfNeeded(jobstr* job, int saved[4]) {
  SeparationList* list = SeparationListOf(job);
  if (!list) return;
  for (int i = 0; i < 4; ++i) {
    saved[i] = list->processSlots[i];
    const int slot = list->processSlots[i];
    if (slot >= 0 && (!ListValidSlot(slot) || list->records[slot].name != kProcessNames[i])) {
      list->processSlots[i] = -1;
    }
  }
}

void setCMYKFlags(jobstr* job, const int slots[4]) {
  SeparationList* list = SeparationListOf(job);
  if (!list || !slots) return;
  TivaneLib::ScopedSeparationUpdatingSuspender suspender(job);
  for (int i = 0; i < 4; ++i) {
    const int slot = slots[i];
    // Entries that are -1 or out of range are skipped and leave the process slot at that index as
    // it is, rather than clearing it.
    if (slot >= 0 && slot < list->count && ListValidSlot(slot)) MakeProcessSlot(job, slot, i);
  }
  TivaneLib::MarkSeparationOrderChanged(job);
}

bool sepHasBlackDefinition(const jobstr* job, int slot) {
  const SeparationRecord* record = SeparationRecordOf(job, slot);
  return record && record->c == 0 && record->m == 0 && record->y == 0 && record->k == 100;
}

// ---- Flags ----------------------------------------------------------------------------

bool separationIsOpaque(const jobstr* job, int slot) {
  return GetFlag(job, slot, &SeparationRecord::opaque);
}
bool separationIsTechnical(const jobstr* job, int slot) {
  return GetFlag(job, slot, &SeparationRecord::technical);
}
bool separationIsVarnish(const jobstr* job, int slot) {
  return GetFlag(job, slot, &SeparationRecord::varnish);
}

void markSeparationAsOpaque(jobstr* job, int slot, bool value) {
  SetFlag(job, slot, &SeparationRecord::opaque, value);
}
void markSeparationAsTechnical(jobstr* job, int slot, bool value) {
  SetFlag(job, slot, &SeparationRecord::technical, value);
}
void markSeparationAsVarnish(jobstr* job, int slot, bool value) {
  SetFlag(job, slot, &SeparationRecord::varnish, value);
}

// Bits are added to changed and never cleared, so the caller sets it to 0 first and later passes
// it to sepResetOpaqueFlags. Only separations that were not yet opaque are recorded.
void sepSetNonProcessInksToOpaque(jobstr* job, uint64_t& changed) {
  const SeparationList* list = SeparationListOf(job);
  if (!list) return;
  for (int p = 0; p < list->count && p < kSeparationSlotCount; ++p) {
    const int slot = sepsoruse(job, p, false);
    if (slot < 0 || sepiscmyk(job, slot) >= 0 || list->records[slot].opaque) continue;
    markSeparationAsOpaque(job, slot, true);
    // One bit per slot, so slot 5 adds 32. The constant must be 64 bits wide, as shifting a plain
    // int could not reach the upper slots.
    changed |= uint64_t{1} << slot;
  }
}

void sepResetOpaqueFlags(jobstr* job, uint64_t changed) {
  SeparationList* list = SeparationListOf(job);
  if (!list) return;
  for (int slot = 0; slot < kSeparationSlotCount; ++slot) {
    // A slot that has lost the flag in the meantime is left alone and causes no event. The loop
    // runs over slots, so separations that are disabled by now are reset as well.
    if ((changed >> slot & 1) && list->records[slot].opaque) {
      list->records[slot].opaque = 0;
      MarkSeparationTableChanged(*list);
      SendSeparationEvent(TivaneLib::kSeparationChanged, job, slot);
    }
  }
}

bool sepIsDisabled(const jobstr* job, int slot) {
  const SeparationRecord* record = SeparationRecordOf(job, slot);
  return record && record->disabled;
}

namespace {

// Takes a display position, whereas sepIsDisabled takes a slot. Free records keep their state.
void SetDisabledAt(jobstr* job, int position, uint8_t value) {
  SeparationList* list = SeparationListOf(job);
  if (!list || position < 0 || position >= list->count || !ListValidSlot(position)) return;
  SeparationRecord& record = list->records[list->displayOrder[position]];
  if (!record.IsFree()) record.disabled = value;
  MarkSeparationTableChanged(*list);
}

}  // namespace

void sepEnable(jobstr* job, int position) { SetDisabledAt(job, position, 0); }
void sepDisable(jobstr* job, int position) { SetDisabledAt(job, position, 1); }

void sepDisableAll(jobstr* job) {
  if (SeparationList* list = SeparationListOf(job)) {
    for (SeparationRecord& record : list->records) record.disabled = 1;
    MarkSeparationTableChanged(*list);
  }
}

void sepEnableAll(jobstr* job) {
  SeparationList* list = SeparationListOf(job);
  if (!list) return;
  for (SeparationRecord& record : list->records) record.disabled = 0;
  MarkSeparationTableChanged(*list);
  // Enabling goes beyond the records: the parameters of the separations are enabled too, and
  // SeparationResetter relies on this function for both.
  EnableAllSeparationParameters(job);
}

float GetSeparationScreenAngle(const jobstr* job, int slot) { return scrang(job, 0, slot); }

// ---- Printing method ---------------------------------------------------------------------

std::string GetSeparationPrintingMethod(const jobstr* job, int slot) {
  const SeparationRecord* record = SeparationRecordOf(job, slot);
  // A slot without a record is reported as "unknown", which is one of the keys in
  // GetPrintingMethods.
  return record ? record->printingMethod : std::string("unknown");
}

void SetSeparationPrintingMethod(jobstr* job, int slot, const std::string& method, bool notify) {
  SeparationRecord* record = SeparationRecordOf(job, slot);
  // An unchanged method ends here, so it does not reach the filmod call.
  if (!record || record->printingMethod == method) return;
  record->printingMethod = method;
  const int position = DisplayPositionOfSlot(job, slot);
  // The parameters are refreshed before the event goes out, so handlers already find them up to
  // date.
  if (position >= 0) RefreshSeparationParametersAt(job, position);
  if (notify) SendSeparationEvent(TivaneLib::kSeparationChanged, job, slot);
  filmod(job, 0, false);
}
