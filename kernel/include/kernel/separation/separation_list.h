// The separation table of a job.
//
// Every job owns one SeparationList: 64 separation slots (inks), each a
// SeparationRecord, with the display order in which the user sees the inks,
// the output order in which the job file and the renderers list them, and the
// four process slots (cyan, magenta, yellow, black). A separation is named by
// its slot, 0..63 (-1 for none); paints keep one value per slot, so a slot
// keeps its meaning while a separation lives in it.
//
// Orders:
//   slot               where a separation lives;
//   display position   index into the display order (always a permutation of
//                      0..63); a named slot's position byte repeats it;
//   output position    index into the output order, rebuilt from the display
//                      order by initSeperationMap.
// The count is 1 + the highest i for which slot i or the slot at display
// position i is named (0 when every slot is free). The standard walk visits
// display positions below the count and skips free slots and, unless asked
// for, disabled ones.
//
// All functions take the job first; slots are not range-checked unless said.
// One calling thread; nothing is guarded.
#pragma once

#include <kernel/kernel_export.h>
#include <syslib/geometry.h>
#include <syslib/uni16.h>

#include <cstdint>
#include <string>
#include <vector>

class jobstr;

namespace TivaneCore {
class SeparationInfo;
}

inline constexpr int kSeparationSlotCount = 64;
// Position byte of a free slot.
inline constexpr uint8_t kNoSeparationPosition = 254;
inline constexpr int kPlatformNameSize = 256;

// One separation slot.
struct KERNEL_API SeparationRecord {
  using Rectangle = QorSys::tn_rectangle<int>;
  static constexpr Rectangle kEmptyBox{2147483647, 2147483647, -2147483647, -2147483647};

  // A free slot: empty name, every value 0, ink coverage -1, empty box,
  // printing method "unknown".
  SeparationRecord();
  // A fully defined record; the platform name follows the name and, unless
  // the run mode `artque` is 2, the ink book is looked up for the name.
  SeparationRecord(const std::string& name, const uint8_t savedCmyk[4], const uint8_t cmyk[4],
                   const uint8_t rgb[3], float l, float a, float b, uint8_t position,
                   uint8_t opaque, uint8_t technical, uint8_t varnish, int32_t parameterId,
                   float inkCoverage, const std::string& printingMethod);

  bool IsFree() const { return name.empty(); }

  char platformName[kPlatformNameSize] = {};  // platform character set, NUL-terminated
  uint8_t disabled = 0;
  uint8_t savedCmyk[4] = {};  // percent
  uint8_t position = 0;       // display position; kNoSeparationPosition for none
  uint8_t opaque = 0;
  uint8_t technical = 0;
  uint8_t varnish = 0;
  int32_t parameterId = 0;
  float inkCoverage = -1.0F;  // square job units; -1 not calculated
  Rectangle coverageBox = kEmptyBox;
  int32_t usage = 0;  // bit 0 artwork, value 2 soft masks only, bit 2 placed picture
  std::string name;   // UTF-8; empty: the slot is free
  std::string inkBook;
  uint8_t c = 0;
  uint8_t m = 0;
  uint8_t y = 0;
  uint8_t k = 0;
  uint8_t r = 0;
  uint8_t g = 0;
  uint8_t b = 0;
  float labL = 0.0F;
  float labA = 0.0F;
  float labB = 0.0F;
  std::string printingMethod = "unknown";
};

// One ink of a job's flat ink table: what the per-pixel conversions need of
// the separation at one display position.
struct SeparationInk {
  uint8_t slot = 0;
  uint8_t cmyk[4] = {};  // percent
  uint8_t rgb[3] = {};
  uint8_t opaque = 0;
  uint8_t disabled = 0;
  uint8_t named = 0;
  double share[4] = {};  // cmyk / 100.0, ready for the mixing of a pixel
};

// The inks of the display positions below the count, in display order,
// copied out of the records so that a per-pixel caller reads a few bytes per
// ink instead of walking the table. Rebuilt from the records whenever the
// table's change count has moved since it was built.
struct SeparationInkTable {
  uint64_t builtAt = 0;  // the change count it was built at; 0: never
  int32_t size = 0;
  SeparationInk inks[kSeparationSlotCount];
};

// The separation table of a job (the job's `separations` member).
struct KERNEL_API SeparationList {
  int32_t currentPosition = 0;
  int32_t count = 0;
  int32_t processSlots[4] = {-1, -1, -1, -1};
  uint8_t displayOrder[kSeparationSlotCount] = {};
  SeparationRecord records[kSeparationSlotCount];
  int32_t outputOrder[kSeparationSlotCount] = {};
  int32_t outputCount = 0;
  int32_t inkResolution = 0;
  uint8_t colorManagedDisplayColors = 0;
  uint8_t reordering = 0;
  uint8_t updatingParameters = 0;
  uint8_t orderEventPending = 0;
  uint8_t parameterUpdateEnabled = 1;
  jobstr* owner = nullptr;
  int32_t suspendCount = 0;
  // Moves with every write to a record or to the display order (see
  // MarkSeparationTableChanged); several of those writes send no event.
  uint64_t changeCount = 1;
  SeparationInkTable inkTable;
  // The usage by display position that the job's separation parameters were
  // last brought up to date with (updateSeparationParameters); until they
  // first were, or after a change of unit, parameterUsageKnown is 0 and every
  // position counts as changed. Kept per job: another job's update says
  // nothing about this job's parameters.
  int32_t parameterUsage[kSeparationSlotCount] = {};
  uint8_t parameterUsageKnown = 0;

  explicit SeparationList(jobstr* job);
};

// Notes a write to a record or to the display order of the table: the
// tables derived from it (the ink table) are rebuilt on their next use.
inline void MarkSeparationTableChanged(SeparationList& list) { ++list.changeCount; }

// The job's ink table, brought up to date with the table first; null
// without a table.
KERNEL_API const SeparationInkTable* GetSeparationInkTable(const jobstr* job);

namespace TivaneLib {

// The six records copied into slots: a free slot and the process inks.
struct KERNEL_API SeparationTemplates {
  static const SeparationRecord& Empty();
  static const SeparationRecord& Cyan();
  static const SeparationRecord& Magenta();
  static const SeparationRecord& Yellow();
  static const SeparationRecord& Black();
  static const SeparationRecord& UnnamedBlack();
  // Cyan, Magenta, Yellow or Black for process index 0..3.
  static const SeparationRecord& Process(int index);
};

// "Cyan", "Magenta", "Yellow", "Black" for process index 0..3; "" otherwise.
KERNEL_API const char* ProcessSeparationName(int index);

KERNEL_API int FindSeparation(const jobstr* job, const std::string& name);
KERNEL_API void sepTruncate(std::string& text);
KERNEL_API bool SeparationNameIsCMYK(const std::string& name);
KERNEL_API std::string sepGetYelkInkBookCompatibleInkName(std::string& name);
KERNEL_API std::string sepGetYelkInkBookCompatibleInkName(const jobstr* job, int slot);
KERNEL_API int FirstSeparation(const jobstr* job);
KERNEL_API bool TechnicalSeparationInUse(const jobstr* job);
KERNEL_API bool ProcessSeparationMarkedTechnical(const jobstr* job);

KERNEL_API std::string sepGetInkBook(const jobstr* job, int slot);
KERNEL_API void sepSetInkBook(jobstr* job, int slot, const std::string& inkBook);
KERNEL_API bool sepHasInkBook(const jobstr* job, int slot);
// The ink-book list refresh of a slot after a name or type change.
KERNEL_API void RefreshSeparationInkBookList(jobstr* job, int slot);
KERNEL_API bool InkBookTypeIsCoated(const std::string& type);
KERNEL_API bool InkBookTypeIsUncoated(const std::string& type);
KERNEL_API bool InkBookTypeIsMatte(const std::string& type);

KERNEL_API const std::vector<std::string>& GetPrintingMethods();
KERNEL_API const std::vector<QorSys::Uni16String>& PrintingMethodGetFixedValues();
KERNEL_API std::string GetStdStringPrintingMethod(const QorSys::Uni16String& displayName);
KERNEL_API QorSys::Uni16String GetUni16PrintingMethod(const std::string& method);

// Cuts a UTF-8 text to at most `maxBytes` bytes without splitting a
// character.
KERNEL_API void CutUTF8(std::string& text, size_t maxBytes);

// Inside its scope every separation is enabled; when the outermost resetter
// ends, the separations that were disabled (and those added inside) are
// disabled again.
class KERNEL_API SeparationResetter {
 public:
  explicit SeparationResetter(jobstr* job);
  ~SeparationResetter();
  SeparationResetter(const SeparationResetter&) = delete;
  SeparationResetter& operator=(const SeparationResetter&) = delete;

 private:
  jobstr* mJob;
  bool mEnabled[kSeparationSlotCount] = {};  // by display position
};

}  // namespace TivaneLib

// Lookup and names.
KERNEL_API int sepfind(const jobstr* job, const char* platformName);
KERNEL_API std::string GetSeparationName(const jobstr* job, int slot);
KERNEL_API const char* sepnampoi(const jobstr* job, int slot);
KERNEL_API const char* sepnamcmykpoi(const jobstr* job, int slot);
KERNEL_API std::string sepnamcmykpoiUTF8(const jobstr* job, int slot);
KERNEL_API void SetSeparationNameUTF8(jobstr* job, int slot, const std::string& name);
KERNEL_API bool convertCVSuffix(std::string& name);
KERNEL_API bool convertHexachromePrefix(std::string& name);
KERNEL_API QorSys::Uni16String convertHexachromePrefix(const QorSys::Uni16String& name);
KERNEL_API void getSeparationInfo(const jobstr* job, int slot, TivaneCore::SeparationInfo& info);

// Counting and walking.
KERNEL_API int sepfrejob(const jobstr* job);
KERNEL_API unsigned sepGetCount(const jobstr* job, bool all, bool withProcess);
KERNEL_API bool jobIsCMYK(const jobstr* job);
KERNEL_API int sepsor(const jobstr* job, int position);
KERNEL_API int sepsoruse(const jobstr* job, int position, bool includeDisabled);
KERNEL_API int sepsorscr(const jobstr* job, int slot);
KERNEL_API int sepisused(const jobstr* job, int slot, bool includeDisabled);
KERNEL_API void SetSeparationUsage(jobstr* job, const std::vector<int>& usage);
KERNEL_API bool SeparationIsUsedInPlacedPicture(const jobstr* job, int slot);
KERNEL_API const int32_t* jobSeparationMap(const jobstr* job);
KERNEL_API int orderFreeJob(const jobstr* job);
KERNEL_API void initSeperationMap(jobstr* job);
KERNEL_API int getInkResolution(const jobstr* job);
KERNEL_API void setInkResolution(jobstr* job, int resolution);

// Process slots.
KERNEL_API int sepgetcmyk(const jobstr* job, int index);
KERNEL_API int sepiscmyk(const jobstr* job, int slot);
KERNEL_API void sepSetCMYKFlag(jobstr* job, int slot, int index, bool notify);
KERNEL_API void deleteCMYKFlags(jobstr* job);
KERNEL_API void clearCMYKFlagsIfNeeded(jobstr* job, int saved[4]);
KERNEL_API void setCMYKFlags(jobstr* job, const int slots[4]);
KERNEL_API bool sepHasBlackDefinition(const jobstr* job, int slot);

// Flags.
KERNEL_API bool separationIsOpaque(const jobstr* job, int slot);
KERNEL_API bool separationIsTechnical(const jobstr* job, int slot);
KERNEL_API bool separationIsVarnish(const jobstr* job, int slot);
KERNEL_API void markSeparationAsOpaque(jobstr* job, int slot, bool value);
KERNEL_API void markSeparationAsTechnical(jobstr* job, int slot, bool value);
KERNEL_API void markSeparationAsVarnish(jobstr* job, int slot, bool value);
// `changed` holds one bit per slot (64 bits).
KERNEL_API void sepSetNonProcessInksToOpaque(jobstr* job, uint64_t& changed);
KERNEL_API void sepResetOpaqueFlags(jobstr* job, uint64_t changed);
KERNEL_API bool sepIsDisabled(const jobstr* job, int slot);
KERNEL_API void sepEnable(jobstr* job, int position);
KERNEL_API void sepDisable(jobstr* job, int position);
KERNEL_API void sepDisableAll(jobstr* job);
KERNEL_API void sepEnableAll(jobstr* job);

// The angle of a slot in the job's default screen, in degrees; -360 when it
// has none.
KERNEL_API float GetSeparationScreenAngle(const jobstr* job, int slot);

// Printing method.
KERNEL_API std::string GetSeparationPrintingMethod(const jobstr* job, int slot);
KERNEL_API void SetSeparationPrintingMethod(jobstr* job, int slot, const std::string& method,
                                            bool notify);
