// Screens in files: screen references and records, the screen section of the
// separation block, block 9's dot-gain list and the screening file.
//
// Every read of a record is bounded by the record's length (a read limit at
// its end), and every section by its own length and the block it lies in: a
// record whose content does not fit its length is skipped by that length and
// its objects keep no screen; a record or section whose length runs past the
// block is a damaged file.

#include <kernel/output/output_services.h>
#include <kernel/screening/screen_file.h>

#include "kernel/screening/screening_p.h"
#include "kernel/screening/screening_text_p.h"

#include <kernel/job/job_file.h>
#include <kernel/job/jobstr.h>
#include <kernel/job/system_info.h>
#include <kernel/screening/dot_shapes.h>
#include <kernel/screening/dotgain.h>
#include <kernel/screening/extended_screening.h>
#include <kernel/screening/screens.h>
#include <kernel/separation/separation_file_services.h>
#include <kernel/separation/separation_list.h>

#include <appcore/localization.h>
#include <genlib/message.h>
#include <screeningdb/screens_db.h>
#include <sysio/fil.h>
#include <sysio/filref.h>
#include <syslib/file_spec.h>
#include <syslib/numbers.h>
#include <syslib/text.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

namespace {

constexpr int kTagExtendedScreens = 27;
constexpr int kTagDevice = 28;

// Kind bytes of screen records.
constexpr int kKindBytePostScript = 0;
constexpr int kKindByteVordo = 1;
constexpr int kKindByteExtendedOlder = 2;
constexpr int kKindByteExtended = 3;
constexpr int kKindByteUnknown = 0xFF;

// ---- Values --------------------------------------------------------------------------

int32_t ScreenToFixed(double value) {
  const double scaled = std::isfinite(value) ? std::round(value * 65536.0) : 0.0;
  return static_cast<int32_t>(
      std::clamp(scaled, static_cast<double>(INT32_MIN), static_cast<double>(INT32_MAX)));
}

double ReadFixed(QorSys::fil* file) { return QorSys::FilRead32(file) / 65536.0; }

// A counted text; one that reads back as a single blank counts as empty.
// Its count is bounded by what may be read before it sizes the text.
std::string ReadCountedText(QorSys::fil* file) {
  const long count = QorSys::FilRead16(file);
  const long left = std::min(QorSys::filgeteof(file), QorSys::filreadlimit(file)) -
                    QorSys::filpos(static_cast<const QorSys::fil*>(file));
  if (count > left) {
    QorSys::RaiseFileError(file, QorSys::kFilErrEOF);
    return {};
  }
  std::string text(static_cast<size_t>(count), '\0');
  QorSys::filrea(file, text.data(), count);
  text.resize(std::char_traits<char>::length(text.c_str()));
  return text == " " ? std::string() : text;
}

// The end of what may be read: the read limit in force or the file's end.
long ReadableEnd(const QorSys::fil* file) {
  return std::min(QorSys::filgeteof(file), QorSys::filreadlimit(file));
}

bool GoesOn(const QorSys::fil* file, long end) { return QorSys::filpos(file) < end; }

// Reports a damaged file through the file's error return point (which
// throws); without one the caller goes on at `end`.
void Damaged(QorSys::fil* file, long end) {
  QorSys::RaiseFileError(file, QorSys::kFilErrDamagedJob);
  QorSys::filpos(file, end);
}

// Forgets a failure that was mended, on the handle and its return point.
void ForgetFailure(QorSys::fil* file) {
  QorSys::ClearFileError(file);
  if (QorSys::filerrrec* point = QorSys::filerr(file, nullptr)) point->code = QorSys::kFilErrNone;
}

// Reads one value per file separation and hands each to `store` with the
// slot the file-to-job map gives (values of unmapped positions are dropped).
template <class Read, class Store>
void ReadPerSeparation(QorSys::fil* file, Read read, Store store) {
  const int count = std::clamp(sepmapnum, 0, 64);
  for (int j = 0; j < count; ++j) {
    auto value = read(file);
    const int slot = sepmap[j];
    if (slot >= 0 && slot < 64) store(slot, value);
  }
}

// ---- Writing records -------------------------------------------------------------------

void WritePostScriptBody(const jobstr* job, QorSys::fil* file, const scrtyp& s) {
  const bool qx = s.kind == kScreenQX;
  int dotCode = qx ? 99 : s.ps.dotCode;
  std::string catalogueName;
  std::string catalogueKey;
  if (dotCode >= 200) {
    // A catalogue code travels with its name and key; a code that has no row
    // any more could not be read back, so it is written as not defined.
    if (!gDotShapeList.getNameFromMappedIndex(dotCode, &catalogueName) ||
        !gDotShapeList.getKeyFromMappedIndex(dotCode, &catalogueKey)) {
      dotCode = 0;
    }
  }
  ScreeningText::WritePlatformText(file, s.name);
  QorSys::FilWrite32(file, dotCode);
  QorSys::FilWrite32(file, ScreenToFixed(qx ? s.qx.ruling : s.ps.ruling));
  const std::vector<int> slots = ScreeningText::OutputSlots(job);
  for (const int slot : slots) {
    double angle = kNoScreenAngle;
    if (slot >= 0) {
      angle = qx ? (static_cast<size_t>(slot) < s.qx.angles.size()
                        ? s.qx.angles[static_cast<size_t>(slot)]
                        : 0.0)
                 : s.ps.angles[slot];
    }
    QorSys::FilWrite32(file, ScreenToFixed(angle));
  }
  DotgainWrite(job, s.ps.dotgain.get(), file);
  if (dotCode == 99) {
    const std::string& text = qx ? s.qx.dotShapeName : s.ps.spotFunction;
    QorSys::FilWrite32(file, static_cast<int32_t>(text.size() + 1));
    QorSys::filwri(file, text.c_str(), static_cast<long>(text.size() + 1));
  }
  if (dotCode >= 200) {
    ScreeningText::WriteText(file, catalogueName);
    ScreeningText::WriteText(file, catalogueKey);
  }
  ScreeningText::WriteText(file, s.name);
  if (!qx) return;
  const long token = QorSys::filwripos16(file);
  QorSys::filwristring(file, s.qx.dotShapeName.c_str());
  QorSys::filwristring(file, s.qx.dotShapeQualifier.c_str());
  for (const int slot : slots) {
    const size_t k = slot >= 0 ? static_cast<size_t>(slot) : SIZE_MAX;
    QorSys::FilWrite32(file, k < s.qx.values.size() ? s.qx.values[k] : 50);
    QorSys::filwristring(file, k < s.qx.texts.size() ? s.qx.texts[k].c_str() : "");
  }
  filwridou(file, s.GetResolution());
  QorSys::filwrilen16(file, token);
}

void WriteVordoBody(const jobstr* job, QorSys::fil* file, const scrtyp& s) {
  TNScreensDB db;
  OpaqueSDSpec* query = db.GetSpec();
  char item[kSDNameBytes];
  ScreeningText::WritePlatformText(file, s.name);
  SDGetFamilyListItem(query, s.familyIndex, item);
  SDSetFamily(query, item);
  ScreeningText::WriteText(file, item);
  SDGetShapeListItem(query, s.dotShapeIndex, item);
  SDSetShape(query, item);
  ScreeningText::WriteText(file, item);
  const double resolution = s.GetResolution();
  SDSetResolution(query, resolution);
  filwridou(file, resolution);
  double ruling = 0.0;
  SDGetRulingListItem(query, s.rulingIndex, &ruling);
  SDSetRuling(query, ruling);
  QorSys::FilWrite32(file, QorSys::iround(ruling));
  QorSys::FilWrite32(file, s.angleIndex[0]);
  SDGetPlateCellPatternListItem(query, s.plateCellPatternIndex, item);
  SDSetPlateCellPattern(query, item);
  ScreeningText::WriteText(file, item);
  double plateCellValue = 0.0;
  if (s.plateCellPatternIndex >= 1) {
    plateCellValue = db.getPlateCellValueListItem(
        findPlateCellValueIndex(s.plateCellPatternIndex, s.plateCellValueIndex));
  }
  filwridou(file, plateCellValue);
  SDGetHybridListItem(query, s.hybridIndex, item);
  SDSetHybrid(query, item);
  ScreeningText::WriteText(file, item);
  filwridou(file, s.hybridIndex < 1 ? 0.0 : db.getStrevinPointListItem(s.strevinPointIndex));
  int scale = 0;
  if (SDGetScaleListItem(query, s.scaleIndex, &scale) != 0) scale = 1;
  QorSys::FilWrite32(file, scale);
  for (const scrtyp::CalibrationFile& calibration : s.calibration) {
    QorSys::FilWrite8(file, calibration.used ? 1 : 0);
    QorSys::filref ref;
    if (!calibration.path.empty()) ref.ConvertFromWindowsSpec(calibration.path);
    QorSys::filwriref(file, ref);
  }
  for (const int slot : ScreeningText::OutputSlots(job)) {
    QorSys::FilWrite32(file, slot >= 0 ? s.angleIndex[slot] : 0);
  }
  QorSys::FilWrite32(file, s.noise);
  QorSys::FilWrite8(file, s.fullAngleList ? 1 : 0);
  ScreeningText::WriteText(file, s.name);
}

int KindByte(int kind) {
  switch (kind) {
    case kScreenPostScript:
    case kScreenQX:
      return kKindBytePostScript;
    case kScreenVordo:
      return kKindByteVordo;
    case kScreenExtendedVordo:
      return kKindByteExtended;
    default:
      return kKindByteUnknown;
  }
}

// Writes 0xFFFF and the record of `s`. A record too long for its 16-bit
// length cannot be stored: it is taken back and the reference is written as
// none (false), so that the file stays readable and no file index is used.
bool WriteRecord(const jobstr* job, QorSys::fil* file, const scrtyp& s) {
  const long start = QorSys::filpos(static_cast<const QorSys::fil*>(file));
  QorSys::FilWrite16(file, kScreenRecord);
  int result = 0;
  try {
    const long token = QorSys::filwripos16(file);
    const int kindByte = KindByte(s.kind);
    QorSys::FilWrite8(file, kindByte);
    if (kindByte == kKindBytePostScript) {
      WritePostScriptBody(job, file, s);
    } else if (kindByte == kKindByteVordo) {
      WriteVordoBody(job, file, s);
    } else if (kindByte == kKindByteExtended) {
      WriteAdvancedScreening(const_cast<jobstr*>(job), s, file);
    }
    result = QorSys::filwrilen16(file, token);
  } catch (const QorSys::FileError& error) {
    if (error.code() != QorSys::kFilErrParam) throw;
    result = error.code();
  }
  if (result == 0) return true;
  if (result != QorSys::kFilErrParam) return true;  // the handle keeps the failure
  QorSys::filpos(file, start);
  QorSys::SetFileEnd(file, start);
  ForgetFailure(file);
  QorSys::FilWrite16(file, kNoScreen);
  QorGen::message(2, 1,
                  "The screen \"%s\" is too large to be saved; the objects that use it are saved "
                  "without a screen.",
                  s.name.c_str());
  return false;
}

// The PostScript stand-in that an older target gets for an extended screen 0.
scrtyp OlderDefaultRecord() {
  scrtyp record;
  record.kind = kScreenPostScript;
  record.name = GetDefaultScreenName();
  std::fill(std::begin(record.ps.angles), std::end(record.ps.angles), 0.0F);
  record.ps.setDotgain(nullptr);
  return record;
}

// ---- Reading records ---------------------------------------------------------------------

// The slot's angle of a record read: -360 where the file sets none.
void NoAngles(float angles[64]) { std::fill(angles, angles + 64, kNoScreenAngle); }

uint16_t ReadPostScriptBody(jobstr* job, QorSys::fil* file, long end) {
  scrtyp record;
  record.name = ScreeningText::ReadPlatformText(file);
  int dotCode = static_cast<int32_t>(QorSys::FilRead32(file));
  const float ruling = static_cast<float>(ReadFixed(file));
  float angles[64];
  NoAngles(angles);
  ReadPerSeparation(file, ReadFixed,
                    [&](int slot, double value) { angles[slot] = static_cast<float>(value); });
  auto curves = CreateDotJob();
  DotgainRead(curves.get(), file);

  if (dotCode < 0 || (dotCode >= 14 && dotCode <= 98) || (dotCode >= 116 && dotCode <= 119) ||
      (dotCode >= 151 && dotCode <= 199)) {
    dotCode = 0;
  } else if (dotCode >= 200) {
    if (GoesOn(file, end)) {
      const std::string name = ScreeningText::ReadText(file);
      const std::string key = ScreeningText::ReadText(file);
      int code = 0;
      dotCode = gDotShapeList.getDotShapeNameMappedIndex(name, &code)
                    ? code
                    : gDotShapeList.addYelkDotShapeName(name, key);
    } else {
      QorGen::ShowInfoMessage(
          TivaneCore::GetLocalizedUni16String("SCREEN/UNKNOWN DOTSHAPE REPLACED BY CIRCULAR"), 2,
          1);
      dotCode = 1;
    }
  }
  std::string spotFunction;
  if (dotCode == 99) {
    const uint32_t length = static_cast<uint32_t>(QorSys::FilRead32(file));
    // The length is bounded by the record before anything is sized by it.
    if (length > static_cast<uint32_t>(std::max(0L, end - QorSys::filpos(file)))) {
      QorSys::RaiseFileError(file, QorSys::kFilErrEOF);
      return kNoScreen;
    }
    spotFunction.resize(length);
    QorSys::filrea(file, spotFunction.data(), static_cast<long>(length));
    if (!spotFunction.empty() && spotFunction.back() == '\0') spotFunction.pop_back();
  }
  if (GoesOn(file, end)) record.name = ScreeningText::ReadText(file);
  if (GoesOn(file, end)) {
    // A QX screen: the output engine's own dot shape, ruling and angles.
    const long qxLength = QorSys::FilRead16(file);
    const long qxEnd =
        std::min(end, QorSys::filpos(static_cast<const QorSys::fil*>(file)) + qxLength);
    record.qx.dotShapeName = ReadCountedText(file);
    record.qx.dotShapeQualifier = ReadCountedText(file);
    ReadPerSeparation(
        file,
        [](QorSys::fil* f) {
          const int32_t value = static_cast<int32_t>(QorSys::FilRead32(f));
          return std::make_pair(value, ReadCountedText(f));
        },
        [&](int slot, const std::pair<int32_t, std::string>& entry) {
          record.qx.values[static_cast<size_t>(slot)] = entry.first;
          record.qx.texts[static_cast<size_t>(slot)] = entry.second;
        });
    double resolution = GetDeviceResolution(job);
    if (GoesOn(file, qxEnd)) resolution = filreadou(file);
    record.kind = kScreenQX;
    record.SetResolution(resolution);
    record.qx.ruling = ruling;
    for (int i = 0; i < 64; ++i) record.qx.angles[static_cast<size_t>(i)] = angles[i];
    record.ps.dotCode = dotCode;
    record.ps.ruling = ruling;
    record.ps.spotFunction = spotFunction;
    record.ps.dotgain = std::move(curves);
    const uint16_t screen = scrnew(job, record.name.c_str(), record, angles, true);
    if (scrtyp* added = scrpoi(job, screen)) added->kind = kScreenQX;
    return screen;
  }
  return scrnew(job, record.name.c_str(), dotCode, ruling, angles, curves.get(),
                dotCode == 99 ? spotFunction.c_str() : nullptr, true);
}

int FindNoCase(const std::string& name, int (*count)(OpaqueSDSpec*, int*),
               int (*item)(OpaqueSDSpec*, int, char*), OpaqueSDSpec* query) {
  int n = 0;
  count(query, &n);
  char text[kSDNameBytes];
  for (int i = 0; i < n; ++i) {
    if (item(query, i, text) == 0 && QorSys::utf8CompareNoCase(name, text) == 0) return i;
  }
  return -1;
}

bool NamesNone(const std::string& name) { return name.empty() || name == "None"; }

uint16_t ReadVordoBody(jobstr* job, ScreenTable& table, QorSys::fil* file, long end) {
  scrtyp record;
  record.name = ScreeningText::ReadPlatformText(file);
  record.kind = kScreenVordo;
  TNScreensDB db;
  OpaqueSDSpec* query = db.GetSpec();
  char item[kSDNameBytes];
  bool notFound = false;

  const std::string family = ScreeningText::ReadText(file);
  const std::string shape = ScreeningText::ReadText(file);
  record.familyIndex = db.findFamily(family);
  if (record.familyIndex < 0) {
    record.familyIndex = 0;
    notFound = true;
  }
  SDGetFamilyListItem(query, record.familyIndex, item);
  SDSetFamily(query, item);
  record.dotShapeIndex = db.findShape(shape);
  if (record.dotShapeIndex < 0) {
    record.dotShapeIndex = 0;
    notFound = true;
  }
  SDGetShapeListItem(query, record.dotShapeIndex, item);
  SDSetShape(query, item);

  double resolution = filreadou(file);
  if (resolution == 0.0) resolution = GetDeviceResolution(job);
  SDSetResolution(query, resolution);
  record.SetResolution(resolution);

  const uint32_t ruling = static_cast<uint32_t>(QorSys::FilRead32(file));
  record.rulingIndex = std::max(0, db.findRuling(ruling));

  // The first angle index names a file position; the angle indices of the
  // slots follow from the slot that position was read into. A position
  // outside the file's separations gives base 0.
  const int32_t first = static_cast<int32_t>(QorSys::FilRead32(file));
  const int base = first >= 0 && first < std::clamp(sepmapnum, 0, 64) ? sepmap[first] : 0;
  for (int p = 0; p < 64; ++p) {
    const int slot = sepmap[p];
    if (slot >= 0 && slot < 64) record.angleIndex[slot] = (base + p) % 4;
  }

  const std::string pattern = ScreeningText::ReadText(file);
  record.plateCellPatternIndex =
      FindNoCase(pattern, SDGetPlateCellPatternListCount, SDGetPlateCellPatternListItem, query);
  if (record.plateCellPatternIndex < 0) {
    record.plateCellPatternIndex = 0;
    if (!NamesNone(pattern)) notFound = true;
  }
  SDGetPlateCellPatternListItem(query, record.plateCellPatternIndex, item);
  SDSetPlateCellPattern(query, item);

  double plateCellValue = filreadou(file);
  if (record.plateCellPatternIndex < 1 || !(plateCellValue > 0.0)) plateCellValue = 0.0;
  {
    const std::vector<std::string> texts = platecellvalues(record.plateCellPatternIndex);
    int index = -1;
    int nearest = 0;
    double nearestDistance = std::numeric_limits<double>::infinity();
    for (size_t i = 0; i < texts.size(); ++i) {
      const double distance = std::fabs(std::atof(texts[i].c_str()) - plateCellValue);
      if (distance <= 0.175) {
        index = static_cast<int>(i);
        break;
      }
      if (distance < nearestDistance) {
        nearestDistance = distance;
        nearest = static_cast<int>(i);
      }
    }
    if (index < 0) {
      if (record.plateCellPatternIndex > 0) notFound = true;
      index = nearest;
    }
    record.plateCellValueIndex = index;
  }

  const std::string hybrid = ScreeningText::ReadText(file);
  record.hybridIndex = FindNoCase(hybrid, SDGetHybridListCount, SDGetHybridListItem, query);
  if (record.hybridIndex < 0) {
    record.hybridIndex = 0;
    if (!NamesNone(hybrid)) notFound = true;
  }
  SDGetHybridListItem(query, record.hybridIndex, item);
  SDSetHybrid(query, item);

  double strevinPoint = filreadou(file);
  if (record.hybridIndex < 1 || !(strevinPoint > 0.0)) strevinPoint = 0.0;
  {
    int count = 0;
    SDGetStrevinPointListCount(query, &count);
    record.strevinPointIndex = -1;
    for (int i = 0; i < count; ++i) {
      if (std::fabs(db.getStrevinPointListItem(i) - strevinPoint) <= 0.175) {
        record.strevinPointIndex = i;
        break;
      }
    }
    if (record.strevinPointIndex < 0) {
      record.strevinPointIndex = 0;
      // Only a hybrid screen needs a Strevin point of the database.
      if (record.hybridIndex > 0) notFound = true;
    }
  }

  const int32_t scale = static_cast<int32_t>(QorSys::FilRead32(file));
  bool scaleMissing = true;
  for (int i = 0; i < db.getScaleListCount(); ++i) {
    if (db.getScaleListItem(i) >= scale) {
      record.scaleIndex = i;
      scaleMissing = false;
      break;
    }
  }
  if (scaleMissing) record.scaleIndex = 0;

  if (notFound || scaleMissing) {
    QorGen::message(2, 1, "Screen \"%s\" Not Found !\n%s, %s\n%d lpi\n%s (%.1f)\n%s (%.1f)\n%d",
                    record.name.c_str(), family.c_str(), shape.c_str(), static_cast<int>(ruling),
                    pattern.c_str(), plateCellValue, hybrid.c_str(), strevinPoint, scale);
  }

  for (scrtyp::CalibrationFile& calibration : record.calibration) {
    calibration.used = QorSys::FilRead8(file) != 0 ? 1 : 0;
    QorSys::filref ref;
    QorSys::filrearef(file, &ref);
    if (table.readVersion <= 18) ref = QorSys::platformFilRefToUTF8(ref);
    calibration.path = ref.getFullPathAsUtf8();
  }

  if (GoesOn(file, end)) {
    for (int i = 0; i < 64; ++i) record.angleIndex[i] = i % 4;
    ReadPerSeparation(
        file, [](QorSys::fil* f) { return static_cast<int32_t>(QorSys::FilRead32(f)); },
        [&](int slot, int32_t value) { record.angleIndex[slot] = value; });
  }
  if (GoesOn(file, end)) record.noise = static_cast<int32_t>(QorSys::FilRead32(file));
  if (GoesOn(file, end)) {
    record.fullAngleList = QorSys::FilRead8(file) != 0;
  } else {
    record.fullAngleList = !job->systemInfo || job->systemInfo->IsOlderThan(9, 1, -1);
  }
  if (GoesOn(file, end)) record.name = ScreeningText::ReadText(file);

  float angles[64];
  NoAngles(angles);
  return scrnew(job, record.name.c_str(), record, angles, true);
}

// The screen a record of the given kind byte gives.
uint16_t ReadRecordBody(jobstr* job, ScreenTable& table, QorSys::fil* file, int kindByte,
                        long end) {
  switch (kindByte) {
    case kKindBytePostScript:
      return ReadPostScriptBody(job, file, end);
    case kKindByteVordo:
      return ReadVordoBody(job, table, file, end);
    case kKindByteExtendedOlder:
    case kKindByteExtended: {
      scrtyp record;
      ReadAdvancedScreening(job, file, record, end, kindByte == kKindByteExtendedOlder);
      float angles[64];
      NoAngles(angles);
      return scrnew(job, record.name.c_str(), record, angles, true);
    }
    default:
      return table.screens.empty() ? kNoScreen : 0;
  }
}

// Reads the record after 0xFFFF.
uint16_t ReadRecord(jobstr* job, QorSys::fil* file) {
  const long length = QorSys::FilRead16(file);
  const long start = QorSys::filpos(static_cast<const QorSys::fil*>(file));
  const long end = start + length;
  if (end > ReadableEnd(file)) {
    Damaged(file, ReadableEnd(file));
    return kNoScreen;
  }
  ScreenTable* table = GetScreenTable(job);
  uint16_t screen = kNoScreen;
  if (table && length > 0) {
    try {
      QorSys::FileReadLimit limit(file, end);
      const int kindByte = QorSys::FilRead8(file);
      screen = ReadRecordBody(job, *table, file, kindByte, end);
      if (scrtyp* s = scrpoi(job, screen)) {
        if (s->kind == kScreenVordo || s->kind == kScreenExtendedVordo || s->kind == kScreenQX) {
          UpdateDevice(job, GetDeviceName(job), s->GetResolution(), false);
        }
      }
    } catch (const QorSys::FileError& error) {
      // Reads are bounded by the record, which lies inside what may be read:
      // running past its end, a damaged file reference or a damaged
      // dot-gain list inside it are faults of this record alone.
      if (error.code() != QorSys::kFilErrEOF && error.code() != QorSys::kFilErrBadRecord &&
          error.code() != QorSys::kFilErrDamagedJob) {
        throw;
      }
      ForgetFailure(file);
      QorGen::message(2, 1,
                      "A screen record of this file is damaged; the objects that use it keep no "
                      "screen.");
      screen = kNoScreen;
    }
  }
  QorSys::filpos(file, end);
  if (table) table->fileToJob.push_back(screen);
  return screen;
}

void ResetFileIndices(ScreenTable& table) {
  for (auto& screen : table.screens) screen->fileIndex = -1;
}

// ---- The separation part of the screening file ------------------------------------------

// Walks the frames of the separation part (the separation table written for
// version 20 and its tagged screen section) up to `end` without changing
// anything, so that a part that is cut or runs past its length is refused
// before the separation reader merges anything into the job. The contents
// of the records are read by the readers themselves, which skip a damaged
// record by its length.
void CheckSeparationPart(QorSys::fil* file, long end) {
  const auto skipFramed = [&] {
    if (end - QorSys::filpos(static_cast<const QorSys::fil*>(file)) < 2) Damaged(file, end);
    const long length = QorSys::FilRead16(file);
    const long start = QorSys::filpos(static_cast<const QorSys::fil*>(file));
    if (start + length > end) Damaged(file, end);
    QorSys::filpos(file, std::min(start + length, end));
  };
  skipFramed();
  if (end - QorSys::filpos(static_cast<const QorSys::fil*>(file)) < 4) Damaged(file, end);
  const int32_t count = static_cast<int32_t>(QorSys::FilRead32(file));
  if (count < 0 || count > 64) Damaged(file, end);
  const int n = std::clamp(count, 0, 64);
  for (int i = 0; i < n; ++i) skipFramed();
  skipFramed();
  // The tagged screen section: the part of the plain screens, then tagged
  // parts while a tag and a length fit.
  const auto framedPart = [&]() -> long {
    const uint32_t length = static_cast<uint32_t>(QorSys::FilRead32(file));
    const long start = QorSys::filpos(static_cast<const QorSys::fil*>(file));
    if (length > static_cast<uint32_t>(std::max(0L, end - start))) Damaged(file, end);
    return start + static_cast<long>(length);
  };
  if (end - QorSys::filpos(static_cast<const QorSys::fil*>(file)) < 4) Damaged(file, end);
  QorSys::filpos(file, framedPart());
  while (end - QorSys::filpos(static_cast<const QorSys::fil*>(file)) >= 8) {
    const int32_t tag = static_cast<int32_t>(QorSys::FilRead32(file));
    const long partEnd = framedPart();
    if (tag == kTagDevice) {
      // The device is taken over as it is read: it must be whole.
      QorSys::FileReadLimit limit(file, partEnd);
      ScreeningText::ReadText(file);
      filreadou(file);
    }
    QorSys::filpos(file, partEnd);
  }
}

// Tells the user which screening file could not be loaded and why.
void ReportDamagedScreeningFile(const QorSys::FileSpec& fileSpec) {
  QorGen::message(3, 1, "The screening file \"%s\" is damaged and was not loaded.",
                  fileSpec.GetNameAsUtf8().c_str());
}

}  // namespace

// ---- Writing -----------------------------------------------------------------------

ScopedScreenSuppression::ScopedScreenSuppression(jobstr* job) : mJob(job) {
  if (ScreenTable* table = GetScreenTable(mJob)) ++table->suppression;
}

ScopedScreenSuppression::~ScopedScreenSuppression() {
  if (ScreenTable* table = GetScreenTable(mJob)) --table->suppression;
}

void scrwri(jobstr* job, QorSys::fil* file, uint32_t screen, bool skipWrittenDefault,
            bool targetVersion, int version) {
  ScreenTable* table = GetScreenTable(job);
  if (!table) {
    if (!(targetVersion && version < 18)) QorSys::FilWrite16(file, kNoScreen);
    return;
  }
  scrtyp* s = scrpoi(job, screen);
  if (!s || table->suppression > 0) {
    if (!(targetVersion && version < 15)) QorSys::FilWrite16(file, kNoScreen);
    return;
  }
  if (s->fileIndex >= 0) {
    if (skipWrittenDefault && screen == 0) return;
    QorSys::FilWrite16(file, s->fileIndex);
    return;
  }
  if (s->kind == kScreenExtendedVordo && targetVersion && version < 20) {
    // An older target knows no extended screens: screen 0 becomes a
    // PostScript default, any other is written as none and takes no file
    // index, so the records after it keep the numbers the reader gives them.
    if (screen != 0) {
      QorSys::FilWrite16(file, kNoScreen);
      return;
    }
    s->fileIndex = table->nextFileIndex++;
    if (!WriteRecord(job, file, OlderDefaultRecord())) {
      s->fileIndex = -1;
      --table->nextFileIndex;
    }
    return;
  }
  s->fileIndex = table->nextFileIndex++;
  if (!WriteRecord(job, file, *s)) {
    s->fileIndex = -1;
    --table->nextFileIndex;
  }
}

void scrwriini(jobstr* job, QorSys::fil* file, bool targetVersion, int version, bool newerForm,
               uint32_t firstScreen) {
  ScreenTable* table = GetScreenTable(job);
  if (table) {
    table->nextFileIndex = 0;
    ResetFileIndices(*table);
    table->defaultRecord = kNoScreen;
  }
  if (!newerForm && targetVersion && version <= 16) {
    // Files of version 16 and older carry no screen section: their reader
    // makes the default screen from the separation header and gives it file
    // index 0, so screen 0 is number 0 without a record and the next screen
    // written is number 1.
    if (table && !table->screens.empty()) {
      table->screens[0]->fileIndex = table->nextFileIndex++;
    }
    return;
  }
  if (!newerForm) {
    const long token = QorSys::filwripos16(file);
    if (table && !table->screens.empty() && table->screens[0]->kind == kScreenExtendedVordo) {
      scrtyp record;
      float angles[64];
      NoAngles(angles);
      const uint16_t added = scrnew(job, "Default", record, angles, false);
      if (scrtyp* s = scrpoi(job, added)) {
        s->kind = kScreenPostScript;
        table->defaultRecord = added;
        scrwri(job, file, added, false, targetVersion, version);
      }
    }
    scrwri(job, file, firstScreen, false, targetVersion, version);
    QorSys::filwrilen16(file, token);
    return;
  }
  const long records = QorSys::filwripos(file);
  const size_t count = table ? table->screens.size() : 0;
  for (size_t i = 0; i < count; ++i) {
    if (table->screens[i]->kind != kScreenExtendedVordo) {
      scrwri(job, file, static_cast<uint32_t>(i), false, targetVersion, version);
    }
  }
  QorSys::filwrilen(file, records);
  QorSys::FilWrite32(file, kTagExtendedScreens);
  const long extended = QorSys::filwripos(file);
  for (size_t i = 0; i < count; ++i) {
    if (table->screens[i]->kind == kScreenExtendedVordo) {
      scrwri(job, file, static_cast<uint32_t>(i), false, targetVersion, version);
    }
  }
  QorSys::filwrilen(file, extended);
  QorSys::FilWrite32(file, kTagDevice);
  const long device = QorSys::filwripos(file);
  ScreeningText::WriteText(file, ScreeningText::DeviceNameForFile(GetDeviceName(job)));
  filwridou(file, GetDeviceResolution(job));
  QorSys::filwrilen(file, device);
}

void scrwriexi(jobstr* job) {
  ScreenTable* table = GetScreenTable(job);
  if (!table) return;
  const uint16_t added = std::exchange(table->defaultRecord, kNoScreen);
  if (added == kNoScreen || added + 1U != table->screens.size()) return;
  table->screens.pop_back();
  ScreensController::Instance().Announce(kScreensChanged, job);
}

// ---- Reading -----------------------------------------------------------------------

uint16_t scrrea(jobstr* job, QorSys::fil* file) {
  const uint16_t value = static_cast<uint16_t>(QorSys::FilRead16(file));
  if (value == kNoScreen) return kNoScreen;
  if (value == kScreenRecord) return ReadRecord(job, file);
  ScreenTable* table = GetScreenTable(job);
  const int index = static_cast<int>(value) - (table && table->shifted ? 1 : 0);
  if (table && index >= 0 && static_cast<size_t>(index) < table->fileToJob.size()) {
    return table->fileToJob[static_cast<size_t>(index)];
  }
  QorGen::message(
      3, 1,
      "Could not find screening index %d.  Screening was removed, please check job carefully.",
      index);
  return kNoScreen;
}

int scrreaini(jobstr* job, QorSys::fil* file, int version, long blockEnd, bool newerForm,
              bool keepFileMap) {
  ScreenTable* table = GetScreenTable(job);
  if (table) {
    table->fileToJob.clear();
    table->shifted = false;
    table->readVersion = version;
    ResetFileIndices(*table);
  }
  const long end = blockEnd >= 0 ? std::min(blockEnd, ReadableEnd(file)) : ReadableEnd(file);
  const auto readUntil = [&](long until) {
    while (GoesOn(file, until)) {
      const long before = QorSys::filpos(static_cast<const QorSys::fil*>(file));
      scrrea(job, file);
      if (QorSys::filpos(static_cast<const QorSys::fil*>(file)) <= before) break;
    }
  };

  if (!newerForm) {
    if (version <= 16 || !GoesOn(file, end)) {
      if (table) {
        if (!table->screens.empty()) table->screens[0]->fileIndex = 0;
        table->fileToJob.assign(1, 0);
      }
      return 0;
    }
    const long length = QorSys::FilRead16(file);
    const long start = QorSys::filpos(static_cast<const QorSys::fil*>(file));
    const long sectionEnd = start + length;
    if (sectionEnd > end) {
      Damaged(file, end);
      return 1;
    }
    {
      QorSys::FileReadLimit limit(file, sectionEnd);
      if (sectionEnd - start >= 4 && QorSys::FilRead16(file) == kScreenRecord) {
        const long recordEnd = start + 4 + QorSys::FilRead16(file);
        QorSys::filpos(file, start);
        if (recordEnd < sectionEnd) {
          // An added "Default" record comes first: it is passed over and the
          // file indices of the records are one too high.
          if (table) table->shifted = true;
          QorSys::filpos(file, recordEnd);
        }
      } else {
        QorSys::filpos(file, start);
      }
      if (sectionEnd - QorSys::filpos(static_cast<const QorSys::fil*>(file)) >= 2) {
        scrrea(job, file);
      }
    }
    QorSys::filpos(file, sectionEnd);
    if (table && table->fileToJob.size() > 1) {
      table->fileToJob.erase(table->fileToJob.begin() + 1, table->fileToJob.end());
    }
    return 1;
  }

  // The tagged form: file position i is the job's i-th slot in display order,
  // unless the separation reader has mapped the file's separations.
  if (!keepFileMap) {
    for (int i = 0; i < 64; ++i) sepmap[i] = static_cast<int8_t>(sepsoruse(job, i, false));
  }
  if (ReadableEnd(file) - QorSys::filpos(static_cast<const QorSys::fil*>(file)) < 4 ||
      !GoesOn(file, end)) {
    Damaged(file, end);
    return 1;
  }
  const uint32_t length = static_cast<uint32_t>(QorSys::FilRead32(file));
  const long start = QorSys::filpos(static_cast<const QorSys::fil*>(file));
  if (length > static_cast<uint32_t>(std::max(0L, end - start))) {
    Damaged(file, end);
    return 1;
  }
  {
    QorSys::FileReadLimit limit(file, start + static_cast<long>(length));
    readUntil(start + static_cast<long>(length));
  }
  QorSys::filpos(file, start + static_cast<long>(length));
  while (end - QorSys::filpos(static_cast<const QorSys::fil*>(file)) >= 8) {
    const int32_t tag = static_cast<int32_t>(QorSys::FilRead32(file));
    const uint32_t partLength = static_cast<uint32_t>(QorSys::FilRead32(file));
    const long partStart = QorSys::filpos(static_cast<const QorSys::fil*>(file));
    if (partLength > static_cast<uint32_t>(end - partStart)) {
      Damaged(file, end);
      return 1;
    }
    const long partEnd = partStart + static_cast<long>(partLength);
    {
      QorSys::FileReadLimit limit(file, partEnd);
      if (tag == kTagExtendedScreens) {
        readUntil(partEnd);
      } else if (tag == kTagDevice) {
        const std::string name = ScreeningText::DeviceNameFromFile(ScreeningText::ReadText(file));
        const double resolution = filreadou(file);
        UpdateDevice(job, name, resolution, false);
      }
    }
    QorSys::filpos(file, partEnd);
  }
  QorSys::filpos(file, end);
  ScreensController::Instance().Announce(kScreensChanged, job);
  if (table) table->fileToJob.assign(1, kNoScreen);
  return 1;
}

uint16_t GetDefaultScreenFromFile(const jobstr* job) {
  const ScreenTable* table = GetScreenTable(job);
  return table && !table->fileToJob.empty() ? table->fileToJob.front() : kNoScreen;
}

// ---- Block 9 -----------------------------------------------------------------------

void scrdotwri(jobstr* job, QorSys::fil* file) {
  const scrtyp* s = scrpoi(job, 0);
  DotgainWrite(job, s ? s->ps.dotgain.get() : nullptr, file);
}

void scrdotrea(jobstr* job, QorSys::fil* file) {
  auto curves = CreateDotJob();
  DotgainRead(curves.get(), file);
  if (scrtyp* s = scrpoi(job, 0)) s->ps.setDotgain(curves.get());
}

// ---- The screening file ----------------------------------------------------------------

namespace TivaneLib {

int SaveAllScreens(jobstr* job, const QorSys::FileSpec& fileSpec) {
  if (!job) return QorSys::kFilErrParam;
  QorSys::fil file;
  QorSys::filerrrec point;
  const int opened = QorSys::saveFile(&file, &point, fileSpec, QorSys::kFileTypeJob);
  if (opened != 0) return opened;
  try {
    initSeperationMap(job);
    QorSys::FilWrite32(&file, static_cast<int32_t>(kScreeningFileMagic));
    const long curves = QorSys::filwripos(&file);
    scrdotwri(job, &file);
    QorSys::filwrilen(&file, curves);
    const long separations = QorSys::filwripos(&file);
    // The job's separation table for version 20, ending in the tagged
    // screen section.
    sepwri(job, &file, false, 20, true);
    QorSys::filwrilen(&file, separations);
  } catch (const QorSys::FileError& error) {
    file.Discard();
    return error.code();
  }
  return file.Close();
}

}  // namespace TivaneLib

int loadScreenings(jobstr* job, const QorSys::FileSpec& fileSpec) {
  if (!job) return 1;
  QorSys::fil file;
  QorSys::filerrrec point;
  const int opened = QorSys::openFile(&file, &point, fileSpec);
  if (opened != 0) return opened;
  try {
    if (QorSys::filgeteof(&file) < 4 ||
        static_cast<uint32_t>(QorSys::FilRead32(&file)) != kScreeningFileMagic) {
      file.Close();
      QorGen::ShowInfoMessage(
          TivaneCore::GetLocalizedUni16String("SCREEN/NOT A VALID SCREENING FILE"), 4, 1);
      return 1;
    }
    // The dot-gain part: the separation reader takes the curves by their
    // place in the file.
    const long curvesEnd = QorSys::filreapos(&file);
    const long curvesStart = QorSys::filpos(static_cast<const QorSys::fil*>(&file));
    if (curvesEnd > QorSys::filgeteof(&file)) Damaged(&file, QorSys::filgeteof(&file));
    QorSys::filpos(&file, curvesEnd);
    const long partEnd = QorSys::filreapos(&file);
    if (partEnd > QorSys::filgeteof(&file)) Damaged(&file, QorSys::filgeteof(&file));
    QorSys::FileReadLimit limit(&file, partEnd);
    // A damaged part is refused before the job changes.
    const long partStart = QorSys::filpos(static_cast<const QorSys::fil*>(&file));
    CheckSeparationPart(&file, partEnd);
    QorSys::filpos(&file, partStart);
    // The file's separations are merged into the job, each with the angle
    // its screens give, and then its screens are read. Every ink of the file
    // is brought, whether or not the artwork it was saved from used it.
    seprea(job, &file, kSeparationReadMerge, 20, curvesStart, curvesEnd, partEnd, true, false,
           true);
  } catch (const QorSys::FileError& error) {
    file.Close();
    if (error.code() == QorSys::kFilErrDamagedJob || error.code() == QorSys::kFilErrEOF) {
      ReportDamagedScreeningFile(fileSpec);
    }
    return error.code();
  }
  file.Close();
  if (job->screens) job->screens->currentScreen = kNoScreen;
  ScreensController::Instance().Announce(kScreenSettingsChanged, job);
  ScreensController::Instance().Announce(kScreensChanged, job);
  return 0;
}
