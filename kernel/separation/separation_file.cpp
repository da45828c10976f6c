
#include <kernel/job/job_file.h>
#include <kernel/job/jobstr.h>
#include <kernel/job/run_mode.h>
#include <kernel/paint/paint_table.h>
#include <kernel/parameters/parameter_file.h>
#include <kernel/screening/dotgain.h>
#include <kernel/screening/screen_file.h>
#include <kernel/screening/screens.h>
#include <kernel/separation/ink_book_controller.h>
#include <kernel/separation/separation_colors.h>
#include <kernel/separation/separation_file_services.h>
#include <kernel/separation/separation_list.h>
#include <kernel/separation/separations_controller.h>

#include "kernel/separation/separation_colors_p.h"
#include "kernel/separation/separation_edit_p.h"
#include "kernel/separation/separation_p.h"
#include "kernel/separation/separation_parameters_p.h"

#include <sysio/fil.h>
#include <syslib/text.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

int8_t sepmap[64] = {0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15,
                     16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31,
                     32, 33, 34, 35, 36, 37, 38, 39, 40, 41, 42, 43, 44, 45, 46, 47,
                     48, 49, 50, 51, 52, 53, 54, 55, 56, 57, 58, 59, 60, 61, 62, 63};
int sepmapnum = 0;

namespace {

// Versions at which fields appear.
constexpr int kFirstWithOpaque = 8;
constexpr int kFirstWithProcessSection = 12;
constexpr int kFirstFramed = 18;
constexpr int kFirstExtended = 20;

constexpr uint8_t kNoProcessPosition = 255;
constexpr int kDefaultInkResolution = 75;
constexpr double kCoverageFactor = 1000000.0;
constexpr int kMergeNameBytes = 512;
constexpr int kPrintingMethodBytes = 1024;

int gFileToJob[kSeparationSlotCount];
uint8_t gUsage[kSeparationSlotCount];

int32_t SeparationToFixed(double value) {
  const double scaled = std::round(value * 65536.0);
  return static_cast<int32_t>(std::clamp(scaled, -2147483648.0, 2147483647.0));
}
double FromFixed(int32_t value) { return value / 65536.0; }

// ---- Writing ---------------------------------------------------------------------

// A framed section: a 16-bit length placeholder, patched when the scope ends.
class Frame {
 public:
  Frame(QorSys::fil* file, bool framed)
      : mFile(file), mToken(framed ? QorSys::filwripos16(file) : -1) {}
  ~Frame() {
    if (mToken >= 0) QorSys::filwrilen16(mFile, mToken);
  }
  Frame(const Frame&) = delete;
  Frame& operator=(const Frame&) = delete;

 private:
  QorSys::fil* mFile;
  long mToken;
};

void WriteRecord(jobstr* job, QorSys::fil* file, const SeparationRecord& record, int slot,
                 int position, bool old, int version) {
  const bool framed = !old || version >= kFirstFramed;
  const bool extended = framed && (!old || version >= kFirstExtended);
  const Frame frame(file, framed);
  const std::string name =
      old && version < kFirstExtended ? QorSys::utf8ToPlatformCString(record.name) : record.name;
  QorSys::filwristrnul(file, name.c_str());
  double angle = scrang(job, 0, slot);
  if (angle <= kNoScreenAngle) {
    angle = -1.0;
  } else if (angle < 0) {
    angle += 360.0;
  }
  QorSys::FilWrite32(file, SeparationToFixed(angle));
  for (const uint8_t value :
       {record.c, record.m, record.y, record.k, record.r, record.g, record.b}) {
    QorSys::FilWrite8(file, value);
  }
  QorSys::FilWrite8(file, record.opaque ? 1 : 0);
  QorSys::FilWrite8(file, position);
  if (framed) paridwri(job, file, record.parameterId);
  if (!extended) return;
  filwridou(file, record.inkCoverage < 0 ? -1.0 : record.inkCoverage / kCoverageFactor);
  QorSys::FilWrite8(file, record.technical ? 1 : 0);
  QorSys::FilWrite8(file, record.varnish ? 1 : 0);
  const SeparationRecord::Rectangle& box = record.coverageBox;
  wriv(job, file, box.top);
  wriv(job, file, box.bottom);
  wrih(job, file, box.left);
  wrih(job, file, box.right);
  QorSys::FilWrite32(file, record.usage);
  filwridou(file, record.labL);
  filwridou(file, record.labA);
  filwridou(file, record.labB);
  QorSys::filwristrnul(file, record.printingMethod.c_str());
}

// ---- Parsing ---------------------------------------------------------------------

// One separation as the file gives it; fields a version or a short record
// lacks are marked absent.
struct FileSeparation {
  std::string name;
  double angle = -1.0;
  uint8_t cmyk[4] = {};
  uint8_t rgb[3] = {};
  std::optional<uint8_t> opaque;
  std::optional<uint8_t> position;
  std::optional<int32_t> parameterId;
  std::optional<double> coverage;
  std::optional<uint8_t> technical;
  std::optional<uint8_t> varnish;
  std::optional<SeparationRecord::Rectangle> box;
  std::optional<int32_t> usage;
  std::optional<std::array<double, 3>> lab;
  std::optional<std::string> printingMethod;
};

struct FileTable {
  int32_t dotShape = 0;
  double ruling = 0;
  std::vector<FileSeparation> separations;
  bool hasProcess = false;
  uint8_t process[4] = {kNoProcessPosition, kNoProcessPosition, kNoProcessPosition,
                        kNoProcessPosition};
  std::optional<int32_t> inkResolution;
  std::unique_ptr<dotjob> dotGain;
};

void Damaged(QorSys::fil* file) { QorSys::RaiseFileError(file, QorSys::kFilErrDamagedJob); }

// The end of a framed section that starts at the file's position, checked
// against the read limit in force; -1 for an unframed one.
long SectionEnd(QorSys::fil* file, bool framed) {
  if (!framed) return -1;
  const long length = QorSys::FilRead16(file);
  const long end = QorSys::filpos(file) + length;
  if (end > std::min(QorSys::filreadlimit(file), QorSys::filgeteof(file))) Damaged(file);
  return end;
}

bool Before(QorSys::fil* file, long end) { return end < 0 || QorSys::filpos(file) < end; }

std::string ReadSeparationText(QorSys::fil* file, int maximum) {
  std::vector<char> buffer(static_cast<size_t>(std::max(maximum, 1)));
  QorSys::filreastrnul(file, maximum > 0 ? buffer.data() : nullptr, maximum);
  return maximum > 0 ? std::string(buffer.data()) : std::string();
}

SeparationRecord::Rectangle ReadBox(jobstr* job, QorSys::fil* file) {
  SeparationRecord::Rectangle box;
  box.top = reav(job, file);
  box.bottom = reav(job, file);
  box.left = reah(job, file);
  box.right = reah(job, file);
  // An empty box comes back as the empty box, whatever the shift.
  if (box.top > box.bottom || box.left > box.right) box = SeparationRecord::kEmptyBox;
  return box;
}

FileSeparation ReadRecord(jobstr* job, QorSys::fil* file, int version, int nameBytes) {
  const long end = SectionEnd(file, version >= kFirstFramed);
  // A record is read inside its frame: a field cut by the frame is damage.
  std::optional<QorSys::FileReadLimit> limit;
  if (end >= 0) limit.emplace(file, end);
  FileSeparation s;
  s.name = ReadSeparationText(file, nameBytes);
  s.angle = FromFixed(QorSys::FilRead32(file));
  for (uint8_t& value : s.cmyk) value = static_cast<uint8_t>(QorSys::FilRead8(file));
  for (uint8_t& value : s.rgb) value = static_cast<uint8_t>(QorSys::FilRead8(file));
  if (version >= kFirstWithOpaque) {
    s.opaque = static_cast<uint8_t>(QorSys::FilRead8(file));
    s.position = static_cast<uint8_t>(QorSys::FilRead8(file));
  }
  if (version >= kFirstFramed && Before(file, end)) s.parameterId = paridrea(job, file);
  if (version >= kFirstExtended) {
    if (Before(file, end)) s.coverage = filreadou(file);
    if (Before(file, end)) s.technical = static_cast<uint8_t>(QorSys::FilRead8(file));
    if (Before(file, end)) s.varnish = static_cast<uint8_t>(QorSys::FilRead8(file));
    if (Before(file, end)) s.box = ReadBox(job, file);
    if (Before(file, end)) s.usage = QorSys::FilRead32(file);
    if (Before(file, end)) {
      std::array<double, 3> lab{};
      for (double& value : lab) value = filreadou(file);
      s.lab = lab;
    }
    if (Before(file, end)) s.printingMethod = ReadSeparationText(file, kPrintingMethodBytes);
  }
  limit.reset();
  if (end >= 0) QorSys::filpos(file, end);
  return s;
}

// Makes `sepmap` the identity for the `count` separations of the file being
// parsed and puts the previous map back when the scope ends, on every exit.
class IdentityMapScope {
 public:
  explicit IdentityMapScope(int count) : mCount(sepmapnum) {
    std::copy(std::begin(sepmap), std::end(sepmap), std::begin(mMap));
    for (int i = 0; i < kSeparationSlotCount; ++i) sepmap[i] = static_cast<int8_t>(i);
    sepmapnum = count;
  }
  ~IdentityMapScope() {
    std::copy(std::begin(mMap), std::end(mMap), std::begin(sepmap));
    sepmapnum = mCount;
  }
  IdentityMapScope(const IdentityMapScope&) = delete;
  IdentityMapScope& operator=(const IdentityMapScope&) = delete;

 private:
  int8_t mMap[kSeparationSlotCount];
  int mCount;
};

// The curves read by file position, moved to the job slots `sepmap` gives
// (a common set keeps its one curve).
std::unique_ptr<dotjob> CurvesBySlot(const dotjob* byPosition, int count) {
  if (!byPosition) return nullptr;
  auto bySlot = CreateDotJob();
  if (byPosition->common) {
    CopyDotJob(byPosition, bySlot.get());
    return bySlot;
  }
  bySlot->common = false;
  for (int i = 0; i < count && i < kDotCurves; ++i) {
    const int slot = sepmap[i];
    if (slot < 0 || slot >= kDotCurves) continue;
    std::copy(std::begin(byPosition->film[i]), std::end(byPosition->film[i]),
              std::begin(bySlot->film[slot]));
    std::copy(std::begin(byPosition->printed[i]), std::end(byPosition->printed[i]),
              std::begin(bySlot->printed[slot]));
    bySlot->keepHundred[slot] = byPosition->keepHundred[i];
    bySlot->keepZero[slot] = byPosition->keepZero[i];
    bySlot->names[slot] = byPosition->names[i];
    bySlot->changed[slot] = byPosition->changed[i];
  }
  return bySlot;
}

// Reads the whole table; nothing in the job changes.
FileTable ReadTable(jobstr* job, QorSys::fil* file, int mode, int version, long dotGainPosition,
                    long dotGainEnd) {
  FileTable table;
  {
    const long end = SectionEnd(file, version >= kFirstFramed);
    table.dotShape = QorSys::FilRead32(file);
    table.ruling = FromFixed(QorSys::FilRead32(file));
    if (end >= 0) QorSys::filpos(file, end);
  }
  const int32_t count = QorSys::FilRead32(file);
  // More than the 64 slots of a job (or a negative count) cannot be mapped:
  // the table is damaged.
  if (count < 0 || count > kSeparationSlotCount) {
    Damaged(file);
    return table;
  }
  // A name is read whole up to its maximum; replacing keeps 255 bytes of it,
  // cut at a character boundary when it is applied.
  const int nameBytes = mode == kSeparationReadMapOnly ? 0 : kMergeNameBytes;
  table.separations.reserve(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) {
    table.separations.push_back(ReadRecord(job, file, version, nameBytes));
  }
  if (version >= kFirstWithProcessSection) {
    const long end = SectionEnd(file, version >= kFirstFramed);
    table.hasProcess = true;
    for (uint8_t& position : table.process) {
      position = static_cast<uint8_t>(QorSys::FilRead8(file));
      // A process colour names one of the file's separations or none.
      if (position != kNoProcessPosition && position >= count) Damaged(file);
    }
    if (version >= kFirstExtended && end >= 0 && Before(file, end)) {
      table.inkResolution = QorSys::FilRead32(file);
    }
    if (end >= 0) QorSys::filpos(file, end);
  }
  // The screens section of the table follows; it is read once the table is
  // applied (a file without one gets the default screen from the header).
  if (dotGainPosition >= 0 && mode != kSeparationReadMapOnly && mode != kSeparationReadPreview) {
    const long back = QorSys::filpos(file);
    QorSys::filpos(file, dotGainPosition);
    {
      // The curves are read by file position (the map made the identity for
      // the time of the read) and placed into the job's slots once the
      // table is applied.
      const IdentityMapScope identity(count);
      std::optional<QorSys::FileReadLimit> limit;
      if (dotGainEnd >= 0) limit.emplace(file, dotGainEnd);
      table.dotGain = CreateDotJob();
      if (version < 11) {
        DotgainReadOld(table.dotGain.get(), file);
      } else {
        DotgainRead(table.dotGain.get(), file);
      }
    }
    QorSys::filpos(file, back);
  }
  return table;
}

// ---- Applying --------------------------------------------------------------------

// A stored angle: negative means none; 180 or more comes back below 0.
float AngleOf(double stored) {
  if (stored < 0) return kNoScreenAngle;
  if (stored >= 180.0) return static_cast<float>(stored - 360.0);
  return static_cast<float>(stored);
}

float CoverageOf(double stored) {
  const double value = stored * kCoverageFactor;
  return value < 0 ? -1.0F : static_cast<float>(value);
}

// The UTF-8 name and its platform form from the bytes of a file of
// `version`.
std::string NameFromFile(std::string text, int version) {
  TivaneLib::sepTruncate(text);
  if (version < kFirstExtended) return QorSys::platformCStringToUtf8(text);
  return text;
}

void RefreshAfterRead(jobstr* job) {
  SeparationList* list = SeparationListOf(job);
  if (jobIsActive(job) && jobupdmen(job) != 0) {
    updseps(job);
    return;
  }
  for (int p = 0; p < list->count && p < kSeparationSlotCount; ++p) {
    RefreshSeparationParametersAt(job, p);
  }
}

// The screens section that ends the table, read once the file's separations
// are placed (its angles are stored through `sepmap`, which the table has
// just filled).
struct ScreenSection {
  QorSys::fil* file;
  long blockEnd;
  bool alternative;
  int Read(jobstr* job, int version) const {
    return scrreaini(job, file, version, blockEnd, alternative, true);
  }
};

// Puts the ink book's colours into a separation where they differ: the
// display colour directly, CMYK through SeparationSetCMYK (without asking the
// host, display colour and Lab kept) and Lab when `withLab`, all only while
// the ink books are active.
void CheckColoursAgainstInkBook(jobstr* job, int slot, bool withLab) {
  TivaneLib::YelkInkBookController& inkBooks = TivaneLib::YelkInkBookController::Instance();
  SeparationList* list = SeparationListOf(job);
  if (!list || slot < 0 || slot >= kSeparationSlotCount || !inkBooks.IsActivated()) return;
  SeparationRecord& record = list->records[slot];
  const std::string name = record.name;
  const std::string book = record.inkBook;
  if (withLab) {
    float l = record.labL, a = record.labA, b = record.labB;
    if (!inkBooks.ValidateLab(name, book, l, a, b)) sepSetLab(job, slot, l, a, b);
  }
  inkBooks.ValidateRGB(name, book, &record.r, &record.g, &record.b);
  uint8_t cmyk[4] = {record.c, record.m, record.y, record.k};
  if (!inkBooks.ValidateCMYK(name, book, cmyk[0], cmyk[1], cmyk[2], cmyk[3])) {
    SeparationSetCMYK(job, slot, cmyk[0], cmyk[1], cmyk[2], cmyk[3], false, true);
  }
}

int ApplyReplace(jobstr* job, const FileTable& table, int version, const ScreenSection& screens,
                 const std::vector<XMPlInk>* xmpInks) {
  SeparationList* list = SeparationListOf(job);
  const int n = static_cast<int>(table.separations.size());
  TivaneLib::ScopedSeparationUpdatingSuspender suspender(job);
  int dotShape = table.dotShape;
  if (!((dotShape >= 0 && dotShape <= 7) || (dotShape >= 100 && dotShape <= 113))) dotShape = 0;
  const float ruling = table.ruling < 0 ? 150.0F : static_cast<float>(table.ruling);
  // The file's table replaces the job's: the process colours are the file's.
  for (int32_t& slot : list->processSlots) slot = -1;
  list->count = n;
  float angles[kSeparationSlotCount];
  std::fill(std::begin(angles), std::end(angles), kNoScreenAngle);
  int named = 0;
  for (int i = 0; i < n; ++i) {
    const FileSeparation& s = table.separations[static_cast<size_t>(i)];
    SeparationRecord& record = list->records[i];
    record = SeparationRecord();
    std::string name = s.name;
    // The platform field holds 255 bytes (one a character before version 20).
    if (version < kFirstExtended && name.size() > kPlatformNameSize - 1) {
      name.resize(kPlatformNameSize - 1);
    }
    name = NameFromFile(name, version);
    if (version >= kFirstExtended) {
      // The platform form cannot hold control characters; a name that had
      // any takes the form with blanks.
      std::string platform = QorSys::utf8ToPlatformCString(name);
      bool replaced = false;
      for (char& ch : platform) {
        const auto byte = static_cast<unsigned char>(ch);
        if ((byte >= 1 && byte <= 31) || byte == 127) {
          ch = ' ';
          replaced = true;
        }
      }
      if (replaced) name = QorSys::platformCStringToUtf8(platform);
      TivaneLib::CutUTF8(name, kPlatformNameSize - 1);
    }
    SetSeparationNameUTF8(job, i, name);
    if (!record.name.empty()) ++named;
    angles[i] = AngleOf(s.angle);
    for (int c = 0; c < 4; ++c) record.savedCmyk[c] = s.cmyk[c];
    // The ink book of the matching XMP ink comes with the ink-book check
    // below.
    SetSeparationColours(job, i, s.cmyk[0], s.cmyk[1], s.cmyk[2], s.cmyk[3], s.rgb[0], s.rgb[1],
                         s.rgb[2], 0.0F, 0.0F, 0.0F, true, true);
    record.technical = record.varnish = record.opaque = 0;
    record.opaque = s.opaque.value_or(0) != 0 ? 1 : 0;
    record.position = s.position.value_or(static_cast<uint8_t>(i));
    sepmap[i] = static_cast<int8_t>(i);
    if (version < kFirstWithProcessSection && i < 4) list->processSlots[i] = i;
    record.parameterId = s.parameterId.value_or(0);
    record.inkCoverage = s.coverage ? CoverageOf(*s.coverage) : -1.0F;
    record.technical = s.technical.value_or(0) != 0 ? 1 : 0;
    record.varnish = s.varnish.value_or(0) != 0 ? 1 : 0;
    record.coverageBox = s.box.value_or(SeparationRecord::kEmptyBox);
    if (s.usage) record.usage = *s.usage;
    const bool check = artque != 2 && !(record.usage & 2);
    if (check) CheckColoursAgainstInkBook(job, i, false);
    if (s.lab) {
      float l = static_cast<float>((*s.lab)[0]);
      float a = static_cast<float>((*s.lab)[1]);
      float b = static_cast<float>((*s.lab)[2]);
      if (check) {
        TivaneLib::YelkInkBookController::Instance().ValidateLab(record.name, record.inkBook, l, a,
                                                                 b);
      }
      record.labL = l;
      record.labA = a;
      record.labB = b;
    }
    if (s.printingMethod) record.printingMethod = *s.printingMethod;
  }
  for (int slot = n; slot < kSeparationSlotCount; ++slot) {
    list->records[slot] = TivaneLib::SeparationTemplates::Empty();
    list->records[slot].position = kNoSeparationPosition;
  }
  if (table.hasProcess) {
    for (int index = 0; index < 4; ++index) {
      const uint8_t position = table.process[index];
      if (position < n) sepSetCMYKFlag(job, position, index, false);
    }
  }
  if (artque != 2) {
    // The ink records of the file's XMP packet (block 39) decide the books
    // of the separations they match.
    for (int i = 0; i < n; ++i) {
      if (list->records[i].IsFree() || (list->records[i].usage & 2)) continue;
      TivaneLib::YelkInkBookController::Instance().ValidateInkBook(job, i, xmpInks);
      CheckColoursAgainstInkBook(job, i, true);
    }
  }
  list->inkResolution = table.inkResolution.value_or(kDefaultInkResolution);
  sepmapnum = n;
  // The screens of the file; a file without them gets the default screen
  // from its header.
  if (screens.Read(job, version) == 0) {
    const std::unique_ptr<dotjob> curves = CurvesBySlot(table.dotGain.get(), n);
    scrnewdef(job, dotShape, ruling, angles, curves.get());
  }
  SortDisplayOrderByPosition(job, false);
  // Trailing separations without a name do not count.
  RecountSeparations(job);
  RefreshAfterRead(job);
  return named;
}

int ApplyMapOnly(jobstr* job, const FileTable& table, int version, const ScreenSection& screens) {
  SeparationList* list = SeparationListOf(job);
  RecountSeparations(job);
  const int n = static_cast<int>(table.separations.size());
  const int count = std::clamp(list->count, 0, kSeparationSlotCount);
  for (int i = 0; i < n; ++i) {
    const FileSeparation& s = table.separations[static_cast<size_t>(i)];
    int p = s.position.value_or(static_cast<uint8_t>(i));
    if (p == kNoSeparationPosition) p = i;
    int slot = -1;
    if (p < count) {
      const int candidate = list->displayOrder[p];
      if (!list->records[candidate].IsFree() && !list->records[candidate].disabled) {
        slot = candidate;
      }
    }
    sepmap[i] = static_cast<int8_t>(slot);
  }
  sepmapnum = n;
  screens.Read(job, version);
  RefreshAfterRead(job);
  return 0;
}

int ApplyMerge(jobstr* job, const FileTable& table, int mode, int version, bool dropSoftMaskOnly,
               bool ignoreStoredUsage, const ScreenSection& screens,
               const std::vector<XMPlInk>* xmpInks) {
  SeparationList* list = SeparationListOf(job);
  std::fill(std::begin(gFileToJob), std::end(gFileToJob), -1);
  std::fill(std::begin(gUsage), std::end(gUsage), uint8_t{0});
  TivaneLib::ScopedSeparationUpdatingSuspender suspender(job);
  TakePositionsFromDisplayOrder(job);
  RefillFreeDisplayPositions(job);
  const int c0 = std::clamp(list->count, 0, kSeparationSlotCount);
  const int n = static_cast<int>(table.separations.size());
  const bool ignoreBlank =
      SeparationsController::Instance().GetIgnoreBlankSeparationsWhenInserting();
  int newSlot[kSeparationSlotCount];
  std::fill(std::begin(newSlot), std::end(newSlot), -1);
  int candidates[4] = {-1, -1, -1, -1};
  float angles[kSeparationSlotCount];
  std::fill(std::begin(angles), std::end(angles), kNoScreenAngle);
  int named = 0;
  for (int i = 0; i < n; ++i) {
    const FileSeparation& s = table.separations[static_cast<size_t>(i)];
    std::string name = NameFromFile(s.name, version);
    if (!name.empty()) ++named;
    const float angle = AngleOf(s.angle);
    const int p = s.position.value_or(static_cast<uint8_t>(i));
    const bool opaque = s.opaque.value_or(0) != 0;
    uint8_t usage = 1;
    if (s.usage && !ignoreStoredUsage) usage = static_cast<uint8_t>(*s.usage & 0xFF);
    if (mode == kSeparationReadPreview && s.box) {
      const int existing = TivaneLib::FindSeparation(job, name);
      if (existing >= 0 && !list->records[existing].disabled &&
          (list->records[existing].usage & ~4) != 0) {
        usage = static_cast<uint8_t>(list->records[existing].usage);
      }
    }
    if (n == 1) usage = 1;
    gUsage[i] = usage;
    if (usage == 0 || (usage == 2 && dropSoftMaskOnly)) name.clear();
    if (ignoreBlank && name.empty()) {
      if (mode != kSeparationReadPreview) sepmap[i] = -1;
      continue;
    }
    const int position = p == kNoSeparationPosition ? p : p + c0;
    const bool wasThere = !name.empty() && TivaneLib::FindSeparation(job, name) >= 0;
    const int q = AddSeparationAtPosition(job, name, angle, s.cmyk[0], s.cmyk[1], s.cmyk[2],
                                          s.cmyk[3], s.rgb[0], s.rgb[1], s.rgb[2], opaque, position,
                                          p, mode == kSeparationReadMergeSettingAngles,
                                          s.technical.value_or(0) != 0, s.varnish.value_or(0) != 0,
                                          mode == kSeparationReadMergeWithoutScreens);
    if (q >= 0 && !name.empty()) {
      // The file's exact spelling.
      SetSeparationNameUTF8(job, q, name);
      // A slot without ink book takes that of the matching ink record of
      // the file's XMP packet.
      if (xmpInks && !wasThere && !TivaneLib::sepHasInkBook(job, q) && artque != 2) {
        TivaneLib::YelkInkBookController::Instance().ValidateInkBook(job, q, xmpInks);
      }
      if (artque != 2 && !(list->records[q].usage & 2)) {
        CheckColoursAgainstInkBook(job, q, false);
      }
    }
    const int mapped = name.empty() ? -1 : q;
    gFileToJob[i] = mapped;
    newSlot[i] = wasThere ? -1 : mapped;
    if (mode != kSeparationReadPreview) sepmap[i] = static_cast<int8_t>(mapped);
    if (version < kFirstWithProcessSection && i < 4) candidates[i] = newSlot[i];
    if (q >= 0) {
      SeparationRecord& record = list->records[q];
      if (s.printingMethod && record.printingMethod == "unknown") {
        record.printingMethod = *s.printingMethod;
      }
      if (mode == kSeparationReadWithInkCoverage) {
        record.inkCoverage = s.coverage ? CoverageOf(*s.coverage) : -1.0F;
        record.coverageBox = s.box.value_or(SeparationRecord::kEmptyBox);
      } else if (!wasThere) {
        record.inkCoverage = -1.0F;
      }
      angles[q] = angle;
    }
  }
  if (table.hasProcess) {
    for (int index = 0; index < 4; ++index) {
      const uint8_t position = table.process[index];
      if (position != kNoProcessPosition && position < n) candidates[index] = newSlot[position];
    }
  }
  for (int index = 0; index < 4; ++index) {
    if (list->processSlots[index] == -1 && candidates[index] != -1) {
      sepSetCMYKFlag(job, candidates[index], index, false);
    }
  }
  if (artque != 2) {
    for (int i = 0; i < n; ++i) {
      if (gFileToJob[i] >= 0) {
        TivaneLib::YelkInkBookController::Instance().ValidateInkBook(job, gFileToJob[i], nullptr);
      }
    }
  }
  if (mode != kSeparationReadPreview) {
    sepmapnum = n;
    // The screens of the file are merged; without them a file of a version
    // before 16 read with ink coverage gets the default screen from its
    // header.
    const int found = mode == kSeparationReadMergeWithoutScreens ? 1 : screens.Read(job, version);
    if (found == 0 && mode == kSeparationReadWithInkCoverage && version < 16) {
      const std::unique_ptr<dotjob> curves = CurvesBySlot(table.dotGain.get(), n);
      scrnewdef(job, table.dotShape, static_cast<float>(table.ruling), angles, curves.get());
    }
  }
  SortDisplayOrderByPosition(job, mode == kSeparationReadPreview ||
                                      mode == kSeparationReadMergeWithoutScreens || ignoreBlank);
  // Blank separations hold their file position while the others are placed;
  // trailing ones do not count.
  RecountSeparations(job);
  if (mode == kSeparationReadWithInkCoverage) {
    for (int p = 0; p < list->count && p < kSeparationSlotCount; ++p) {
      RefreshSeparationParametersAt(job, p);
    }
  } else {
    RefreshAfterRead(job);
  }
  return named;
}

}  // namespace

namespace {

// Whether every paint the artwork can name has screen 0 or none: the paint
// table's records (a number outside the table names one of them too) and no
// temporary paints at hand.
bool PaintsHaveNoOtherScreen(const jobstr* job) {
  bool other = false;
  return ForEachPaintRecord(job,
                            [&](const paityp& paint) {
                              other = other || (paint.scr != 0 && paint.scr != kNoScreen);
                            }) &&
         !other;
}

// The screen the screens' table is written from: screen 0 when the artwork
// uses it or no other screen, else the last other screen the artwork uses.
// Without paints of another screen that is 0, known without a walk of the
// artwork.
uint32_t FirstWrittenScreen(jobstr* job) {
  if (PaintsHaveNoOtherScreen(job)) return 0;
  int inUse = -1;
  const bool defaultUsed = screenIsUsed(job, 0, &inUse);
  return defaultUsed || inUse < 0 ? 0 : static_cast<uint32_t>(inUse);
}

}  // namespace

void sepwri(jobstr* job, QorSys::fil* file, bool old, int version, bool screensFlag) {
  SeparationList* list = SeparationListOf(job);
  if (!list || !file) return;
  const bool framed = !old || version >= kFirstFramed;
  {
    const Frame header(file, framed);
    QorSys::FilWrite32(file, scrdot(job, 0));
    QorSys::FilWrite32(file, SeparationToFixed(scrfre(job, 0)));
  }
  initSeperationMap(job);
  const int count = std::clamp(orderFreeJob(job), 0, kSeparationSlotCount);
  QorSys::FilWrite32(file, count);
  for (int i = 0; i < count; ++i) {
    const int slot = list->outputOrder[i];
    WriteRecord(job, file, list->records[slot], slot, i, old, version);
  }
  {
    const Frame process(file, framed);
    for (int index = 0; index < 4; ++index) {
      uint8_t position = kNoProcessPosition;
      for (int i = 0; i < count; ++i) {
        if (list->processSlots[index] >= 0 && list->outputOrder[i] == list->processSlots[index]) {
          position = static_cast<uint8_t>(i);
          break;
        }
      }
      QorSys::FilWrite8(file, position);
    }
    if (framed) QorSys::FilWrite32(file, list->inkResolution);
  }
  // The screens of the job end the table (an older target of version 16 or
  // below has none; the screens writer then only numbers screen 0).
  scrwriini(job, file, old, version, screensFlag, FirstWrittenScreen(job));
}

int seprea(jobstr* job, QorSys::fil* file, int mode, int version, long dotGainPosition,
           long dotGainEnd, long blockEnd, bool alternativeScreens, bool dropSoftMaskOnly,
           bool ignoreStoredUsage, const std::vector<XMPlInk>* xmpInks) {
  if (!SeparationListOf(job) || !file || mode < 0 || mode > 6) return 0;
  // Everything is read before the job changes: a damaged table raises its
  // error here and leaves the job and the map as they were.
  const int errorBefore = file->GetErrorCode();
  const FileTable table = ReadTable(job, file, mode, version, dotGainPosition, dotGainEnd);
  // Without an error return point a failure only marks the handle.
  if (errorBefore == 0 && file->GetErrorCode() != 0) return 0;
  if (mode != kSeparationReadPreview) std::fill(std::begin(sepmap), std::end(sepmap), int8_t{-1});
  const ScreenSection screens{file, blockEnd, alternativeScreens};
  switch (mode) {
    case kSeparationReadReplace:
      return ApplyReplace(job, table, version, screens, xmpInks);
    case kSeparationReadMapOnly:
      return ApplyMapOnly(job, table, version, screens);
    default:
      return ApplyMerge(job, table, mode, version, dropSoftMaskOnly, ignoreStoredUsage, screens,
                        xmpInks);
  }
}

const int* getSeparationMapping() { return gFileToJob; }
const uint8_t* getSeparationUsage() { return gUsage; }
