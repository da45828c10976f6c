/*
 * Marks a text of a job as its station number and stores it in block 25, together with trim and
 * bleed distances and flap boxes. The mark is a StationNumbersInfo creator attached to the text
 * object; the snr globals hold the five distances. writeStationNumber sets the layout: a text
 * index, the text data if that index is not negative, five integers, then flap records up to a 0.
 * readStationNumber, removeStationNumber and readStationNumberHeader each read as much of it as
 * they need, so a change in the written order has to be repeated in them.
 */
#include <kernel/output/station_numbers.h>

#include "kernel/output/output_p.h"

#include <kernel/creator/nested_parameters.h>
#include <kernel/edit/text_calculation.h>
#include <kernel/edit/text_creator.h>
#include <kernel/job/clipboard_map.h>
#include <kernel/job/job_file.h>
#include <kernel/job/jobstr.h>
#include <kernel/output/job_info.h>
#include <kernel/paint/paint_create.h>
#include <kernel/paint/paint_queries.h>
#include <kernel/paint/paint_seps_services.h>
#include <kernel/picture/picture_record.h>
#include <kernel/screening/screens.h>
#include <kernel/separation/separation_list.h>

#include <appcore/font_caching.h>
#include <appcore/object_file_id_map.h>
#include <appcore/text_parameters.h>
#include <objectdb/objectdb.h>
#include <sysio/fil.h>

#include <algorithm>
#include <array>
#include <climits>
#include <string>

// Shared by the whole process, not kept per job: writeStationNumber stores these five and
// readStationNumber replaces them. readStationNumberHeader leaves them alone and puts the values
// into its parameters.
int32_t snrBleed = 0;
int32_t snrTrimTop = 0;
int32_t snrTrimLeft = 0;
int32_t snrTrimRight = 0;
int32_t snrTrimBottom = 0;

namespace {

// The masks with which the block functions look for the text.
constexpr uint32_t kBlockQuery[4] = {0x20000, 0, 0x20000, 0};
// Drops the low byte of a full creator ID, so IDs that differ only there count as the same kind.
constexpr uint32_t kStationMask = 0xFFFFFF00;
constexpr int kTrimFlapBox = 10;
constexpr int kBleedFlapBox = 11;
// Kinds used inside the block, distinct from the flap types 10 and 11 of the job. 0 is not
// available as a kind because it ends the list.
constexpr int kTrimFlapRecord = 1;
constexpr int kBleedFlapRecord = 2;
// Paint numbers of the text colour that carry no separation values.
constexpr int32_t kLastFixedColour = 2;
constexpr int kFontNameBytes = 256;
constexpr int kSeparationValues = 64;
constexpr int kMatrixValues = 4;

// Brings a 64-bit difference into int range instead of letting it wrap: 2000000000 - (-1000000000)
// becomes 2147483647.
int ClampDistance(int64_t value) {
  return static_cast<int>(std::clamp<int64_t>(value, INT_MIN, INT_MAX));
}

// A distance from the trim-box centre.
void WriteOffset(QorSys::fil* file, int value, int centre) {
  wridis(file, ClampDistance(int64_t{value} - centre));
}

// True while the block can still hold `bytes` more bytes and the file had no
// error; else the block is damaged (reported through the file's return
// point, which throws when one is installed).
bool Fits(QorSys::fil* file, long blockEnd, int64_t bytes) {
  // Ending exactly at blockEnd is allowed: at position 96 of a block that ends at 100, 4 bytes fit
  // and 5 do not. An earlier file error also fails here, so callers need not test after every
  // read.
  if (file->GetErrorCode() == 0 && bytes >= 0 && QorSys::filpos(file) + bytes <= blockEnd) {
    return true;
  }
  QorSys::RaiseFileError(file, QorSys::kFilErrDamagedJob);
  return false;
}

// Reads a text parameter count: the n values must fit the block.
bool ReadParameterCount(QorSys::fil* file, long blockEnd, int32_t& count) {
  if (!Fits(file, blockEnd, 4)) return false;
  count = QorSys::FilRead32(file);
  // The product is formed in 64 bits, so a huge count cannot overflow into a small size. Callers
  // may then loop over count without testing each value.
  return count >= 0 && Fits(file, blockEnd, int64_t{count} * 4);
}

// Reads the font name: up to 255 bytes kept, the rest of a longer name
// skipped up to its NUL; the NUL must lie inside the block.
bool ReadFontName(QorSys::fil* file, long blockEnd, char (&name)[kFontNameBytes]) {
  // Asks for one byte, the least a name can take. Both callers follow with a Fits call for the
  // colour, which fails if the name ran past blockEnd.
  if (!Fits(file, blockEnd, 1)) return false;
  return QorSys::filreastrnul(file, name, kFontNameBytes) == 0 && file->GetErrorCode() == 0;
}

// Skips the text data of block 25 (after the object index); false when the
// block is cut short.
bool SkipTextData(QorSys::fil* file, long blockEnd) {
  // The 8 bytes are the two offsets. Each step here must consume exactly what writeStationNumber
  // put there, or the trim values that follow are read from the wrong place.
  if (!Fits(file, blockEnd, 8)) return false;
  readis(file);
  readis(file);
  int32_t count = 0;
  if (!ReadParameterCount(file, blockEnd, count)) return false;
  for (int32_t i = 0; i < count; ++i) QorSys::FilRead32(file);
  char name[kFontNameBytes];
  if (!ReadFontName(file, blockEnd, name)) return false;
  if (!Fits(file, blockEnd, 4)) return false;
  const int32_t colour = QorSys::FilRead32(file);
  // The separation values are present only for such colours; the same test decides it when
  // writing.
  if (colour > kLastFixedColour) {
    if (!Fits(file, blockEnd, kSeparationValues)) return false;
    uint8_t values[kSeparationValues];
    QorSys::filrea(file, values, kSeparationValues);
  }
  if (!Fits(file, blockEnd, 4 * kMatrixValues)) return false;
  for (int i = 0; i < kMatrixValues; ++i) readis(file);
  return file->GetErrorCode() == 0;
}

// The five trim-and-bleed integers: bleed, top, left, right, bottom.
bool ReadTrimAndBleed(QorSys::fil* file, long blockEnd, std::array<int32_t, 5>& values) {
  // The size is tested for all five at once, before the first is read.
  if (!Fits(file, blockEnd, 4 * 5)) return false;
  for (int32_t& value : values) value = QorSys::FilRead32(file);
  return file->GetErrorCode() == 0;
}

}  // namespace

// ---- The marker creator -------------------------------------------------------------

StationNumbersInfo::StationNumbersInfo(jobstr* job) : Creator(job, kCreatorStationNumbers) {}

StationNumbersInfo::StationNumbersInfo(const StationNumbersInfo& other) : Creator(other) {
  // The base copy brings along the file index of the other creator; a copy starts with 0 instead.
  SetFileIndex(0);
}

StationNumbersInfo& StationNumbersInfo::operator=(const StationNumbersInfo& other) = default;

StationNumbersInfo::~StationNumbersInfo() = default;

void StationNumbersInfo::Delete() { Creator::Delete(); }

StationNumbersInfo* StationNumbersInfo::Clone() const { return new StationNumbersInfo(*this); }

// Nothing is stored with the creator itself. Which text carries the mark is recorded by the index
// in block 25.
void StationNumbersInfo::WriteToFile(QorSys::fil*, creiotyp&) {}

void StationNumbersInfo::ReadFromFile(QorSys::fil*, creiotyp&) {}

// The caller gets a new object. Without a context it keeps the job of the original.
Creator* StationNumbersInfo::Copy(cliboatyp* context) {
  StationNumbersInfo* copy = Clone();
  if (context) copy->SetJob(context->destination);
  return copy;
}

void StationNumbersInfo::GetSize(int& v, int& h) const {
  v = 0;
  h = 0;
}

QorDB::Object* StationNumbersInfo::ParameterUpdate(QorDB::Object* object, int parameter,
                                                   bool keepLinks) {
  return TextParameterUpdate(GetJob(), object, parameter, keepLinks);
}

// Returns the marked text only if exactly one matches. The scan continues after the first hit
// because a second one makes the answer null, as do no hit and a job without a tree.
QorDB::Object* StationNumbersInfo::getObjectFromJob(const jobstr* job, uint32_t m1, uint32_t t1,
                                                    uint32_t m2, uint32_t t2) {
  QorDB::SpatialTree* tree = jobGetSpahan(job);
  if (!tree) return nullptr;
  QorDB::ListScan scan(tree, QorDB::kPropText, m1, t1, m2, t2);
  QorDB::Object* found = nullptr;
  int count = 0;
  while (QorDB::Object* object = scan.nexhig()) {
    const QorDB::ObjectCreator* creator = QorDB::getValidObjectCreator(object);
    if (!creator || (creator->getFullID() & kStationMask) != kCreatorStationNumbers) continue;
    if (count++ == 0) found = object;
  }
  return count == 1 ? found : nullptr;
}

void jobInfoInit() { QorDB::registerCreator(new StationNumbersInfo(nullptr)); }

bool isStationNumberObject(const jobstr*, const QorDB::Object* object) {
  const QorDB::ObjectCreator* creator = QorDB::getValidObjectCreator(object);
  return creator && creator->getID() == kCreatorStationNumbers;
}

// Refuses null and objects that are not text. Marks on other texts are not removed, and with two
// marked texts in a scan getObjectFromJob finds none.
bool setStationNumberObject(jobstr* job, QorDB::Object* text) {
  if (!text || !text->hasProperties(QorDB::kPropText, false)) return false;
  QorDB::updateObjectCreator(text, new StationNumbersInfo(job));
  return true;
}

// ---- Block 25 -----------------------------------------------------------------------

bool writeStationNumber(const jobstr* job, QorSys::fil* file, TivaneCore::ObjectFileIDMap* map) {
  const JobInfoCentre centre = TrimBoxCentre(job);
  QorDB::Object* object = StationNumbersInfo::getObjectFromJob(job, kBlockQuery[0], kBlockQuery[1],
                                                               kBlockQuery[2], kBlockQuery[3]);
  // A text the map does not hold was not written: the block names none.
  const int index = object && map ? map->FindObjectIndex(object) : -1;
  // -1 tells the readers that no text data follows; the trim values come next.
  QorSys::FilWrite32(file, index < 0 ? -1 : index);
  if (index >= 0) {
    const auto* text = static_cast<const QorDB::Text*>(object);
    const QorDB::textyp stream = text->getTextStream();
    // texcalini and texcalexi belong together. The local object below calls texcalexi on leaving
    // the block, also when a file write throws.
    texcalini(job, stream, nullptr);
    struct CursorEnd {
      ~CursorEnd() { texcalexi(); }
    } cursorEnd;
    int v = 0;
    int h = 0;
    texcalletvh(v, h);
    // Positions are stored relative to the trim-box centre: with the centre at 200, a text at 300
    // is written as 100.
    WriteOffset(file, v, centre.v);
    WriteOffset(file, h, centre.h);
    const int count = TextParameterCount();
    const int32_t* parameters = texcalpars();
    QorSys::FilWrite32(file, count);
    for (int i = 0; i < count; ++i) QorSys::FilWrite32(file, parameters[i]);
    // The font goes out by name because its number refers to this job's font cache;
    // readStationNumberHeader turns the name into a number again. Without a cache the name is
    // empty.
    const std::string font =
        job->fontCache ? job->fontCache->GetFontName(parameters[TivaneCore::kTextFont]) : "";
    QorSys::filwristrnul(file, font.c_str());
    const int32_t colour = parameters[TivaneCore::kTextPaint];
    QorSys::FilWrite32(file, colour);
    if (colour > kLastFixedColour) {
      const uint8_t* values = paisep(job, static_cast<uint16_t>(colour));
      uint8_t none[kSeparationValues];
      // Stands in when paisep gives no values, so that the 64 bytes are written either way and the
      // block keeps its layout.
      std::fill(std::begin(none), std::end(none), uint8_t{255});
      paintWriteSeps(file, values ? values : none, jobSeparationMap(job), kSeparationValues);
    }
    double matrix[kMatrixValues];
    texcalbasematppi(matrix[0], matrix[1], matrix[2], matrix[3]);
    for (double value : matrix) {
      // Clamped while still a double, since converting a value beyond the integer range is
      // undefined. 2e9 lies inside the int range, so ClampDistance changes nothing further.
      wridis(file, ClampDistance(static_cast<int64_t>(std::clamp(value, -2e9, 2e9))));
    }
  }
  // ReadTrimAndBleed expects this order. These values and the flaps are written with or without a
  // text.
  QorSys::FilWrite32(file, snrBleed);
  QorSys::FilWrite32(file, snrTrimTop);
  QorSys::FilWrite32(file, snrTrimLeft);
  QorSys::FilWrite32(file, snrTrimRight);
  QorSys::FilWrite32(file, snrTrimBottom);
  QorDB::ListScan scan(jobGetSpahan(job), QorDB::kPropPath, QorDB::kPropDeleted, 0, 0, 0);
  while (QorDB::Object* flap = scan.next()) {
    const int type = FlapTypeOf(flap);
    if (type != kTrimFlapBox && type != kBleedFlapBox) continue;
    const QorSys::tn_rectangle<int> box = flap->getBoundingBox();
    // A record takes 20 bytes: the kind, then top, left, bottom and right, which the header reader
    // takes in the same order.
    QorSys::FilWrite32(file, type == kTrimFlapBox ? kTrimFlapRecord : kBleedFlapRecord);
    WriteOffset(file, box.top, centre.v);
    WriteOffset(file, box.left, centre.h);
    WriteOffset(file, box.bottom, centre.v);
    WriteOffset(file, box.right, centre.h);
  }
  // Ends the flap list, and is written even when there are no flaps.
  QorSys::FilWrite32(file, 0);
  return true;
}

// Restores the mark and, if asked, the five distances. The text itself must already be in the map,
// as its data in the block is only skipped. Flap records are not read, so the file position may be
// left before blockEnd. A false result can come after the text was marked.
bool readStationNumber(jobstr* job, QorSys::fil* file, long blockEnd,
                       TivaneCore::ObjectFileIDMap* map, bool readTrimAndBleed) {
  if (!Fits(file, blockEnd, 4)) return false;
  const int32_t index = QorSys::FilRead32(file);
  QorDB::Object* object = index >= 0 && map ? map->FindObject(index) : nullptr;
  // Skipped whenever an index is present, even if the map does not know it; otherwise the trim
  // values would be read from inside the text data.
  if (index >= 0 && !SkipTextData(file, blockEnd)) return false;
  // Only a text is marked; an index the map does not know marks nothing.
  if (object && object->hasProperties(QorDB::kPropText, false)) {
    QorDB::updateObjectCreator(object, new StationNumbersInfo(job));
  }
  if (!readTrimAndBleed) return true;
  // Read into a local first, so a block that is cut short leaves the globals as they were.
  std::array<int32_t, 5> values{};
  if (!ReadTrimAndBleed(file, blockEnd, values)) return false;
  snrBleed = values[0];
  snrTrimTop = values[1];
  snrTrimLeft = values[2];
  snrTrimRight = values[3];
  snrTrimBottom = values[4];
  // Called after all five globals are set, as it receives only the job.
  updateTrimAndBleedInfo(job);
  return true;
}

// Needs just the index at the start of the block. A file error, a negative index, a missing map
// and an unknown object all leave the job unchanged, and the result is true in these cases too.
bool removeStationNumber(jobstr*, QorSys::fil* file, TivaneCore::ObjectFileIDMap* map) {
  const int32_t index = QorSys::FilRead32(file);
  if (file->GetErrorCode() != 0 || index < 0 || !map) return true;
  if (QorDB::Object* object = map->FindObject(index)) {
    // Forgotten before it is removed, so the map does not keep a pointer to a removed object.
    map->ForgetObject(object);
    QorDB::objrem(object);
  }
  return true;
}

// Gathers the block into NestedParameters without creating or marking a text. job may be null; the
// font lookup then gets no cache and a colour with separation values becomes 1. The header
// receives the parameters only at the end, so a damaged block does not leave it half filled.
bool readStationNumberHeader(jobstr* job, QorSys::fil* file, long blockEnd, int height, int width,
                             PictureHeader& header) {
  NestedParameters parameters;
  parameters.setWidth(width);
  parameters.setHeight(height);
  if (!Fits(file, blockEnd, 4)) return false;
  const int32_t index = QorSys::FilRead32(file);
  if (index >= 0) {
    parameters.setStationNumber(true);
    if (!Fits(file, blockEnd, 8)) return false;
    const int v = readis(file);
    const int h = readis(file);
    parameters.setPosition(v, h);
    int32_t count = 0;
    if (!ReadParameterCount(file, blockEnd, count)) return false;
    for (int32_t i = 0; i < count; ++i) parameters.setTextParameter(i, QorSys::FilRead32(file));
    char name[kFontNameBytes];
    if (!ReadFontName(file, blockEnd, name)) return false;
    // Font and paint are set after the loop above, because the numbers stored in the parameter
    // list belong to the job that wrote the block.
    parameters.setTextParameter(TivaneCore::kTextFont,
                                FontNameToNumber(name, true, job ? job->fontCache : nullptr));
    if (!Fits(file, blockEnd, 4)) return false;
    int32_t colour = QorSys::FilRead32(file);
    if (colour > kLastFixedColour) {
      if (!Fits(file, blockEnd, kSeparationValues)) return false;
      uint8_t read[kSeparationValues];
      QorSys::filrea(file, read, kSeparationValues);
      // Values move from the stored slots to those of the header's mapping: if separation 3 maps
      // to 5, read[3] goes to values[5]. Unmapped values are dropped, and slots nothing maps to
      // stay 0. all100 looks at mapped values only.
      uint8_t values[kSeparationValues] = {};
      bool all100 = true;
      for (int i = 0; i < kSeparationValues; ++i) {
        const int slot = header.getMappedSeparation(i);
        if (slot < 0 || slot >= kSeparationValues) continue;
        values[slot] = read[i];
        all100 &= read[i] == 100;
      }
      colour =
          job ? painewflat(job, 0, values, kOpaque, Normal, kNoSoftMask, kNoScreen, all100) : 1;
    }
    parameters.setTextParameter(TivaneCore::kTextPaint, colour);
    if (!Fits(file, blockEnd, 4 * kMatrixValues)) return false;
    const double ppi = QorDB::getppi();
    QorDB::mattyp matrix;
    // The stored numbers are divided by ppi to get the matrix; the order a, b, c, d is that of
    // writing.
    matrix.a = readis(file) / ppi;
    matrix.b = readis(file) / ppi;
    matrix.c = readis(file) / ppi;
    matrix.d = readis(file) / ppi;
    parameters.setTextMatrix(matrix);
  }
  std::array<int32_t, 5> values{};
  if (!ReadTrimAndBleed(file, blockEnd, values)) return false;
  parameters.setBleed(values[0]);
  parameters.setTrim(values[1], values[2], values[3], values[4]);
  // Flap records up to a kind of 0; a block that ends right after the trim
  // values has none.
  while (QorSys::filpos(file) < blockEnd) {
    if (!Fits(file, blockEnd, 4)) return false;
    const int32_t kind = QorSys::FilRead32(file);
    if (kind == 0) break;
    // Four coordinates of 4 bytes each.
    if (!Fits(file, blockEnd, 16)) return false;
    QorSys::tn_rectangle<int32_t> rect;
    rect.top = readis(file);
    rect.left = readis(file);
    rect.bottom = readis(file);
    rect.right = readis(file);
    // Any nonzero kind other than 2 counts as a trim flap, not only 1.
    parameters.addFlap(rect, kind == kBleedFlapRecord ? NestedParameters::kBleedFlap
                                                      : NestedParameters::kTrimFlap);
  }
  // Catches an error in the last reads, which no later Fits call would notice.
  if (file->GetErrorCode() != 0) return false;
  header.setNestedParameters(parameters);
  return true;
}
