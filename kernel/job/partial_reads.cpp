/*
 * Reads the parts of a job file that can be shown without loading the job itself, such as size,
 * page boxes, separations, job ticket, XMP and previews. filreapresep walks the tagged blocks and
 * fills a PictureHeader; PartialHeaderState carries what one block leaves for a later one, and
 * PartialReadUnits restores the process-wide resolution and version afterwards. filreapixsep opens
 * the file itself and decodes the preview of one separation. Before a raster is allocated, its
 * counts are checked against the bytes left. filWriteThumbnail and filReadThumbnail are a pair
 * that stores a raster uncompressed in a file that is already open.
 */
#include <kernel/job/job_file_format_services.h>
#include <kernel/job/partial_reads.h>

#include <kernel/job/job_file.h>
#include <kernel/output/job_info.h>
#include <kernel/output/station_numbers.h>
#include <kernel/output/xmp_packet_services.h>
#include <kernel/picture/picture_record.h>
#include <kernel/picture/pixel_draw.h>
#include <kernel/separation/separation_file_services.h>

#include <appcore/job_file_units.h>
#include <appcore/localization.h>
#include <appcore/path_io.h>
#include <genlib/message.h>
#include <objectdb/objectdb.h>
#include <objectdb/units.h>
#include <sysio/drapix.h>
#include <sysio/sysio.h>
#include <xmllib/document.h>
#include <xmllib/element.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace TivaneLib::JobFile {
namespace {

bool gJobFilePreviewSwitch = true;

constexpr int kPartialPreviewFormat = 1;
constexpr int kPartialMaxProfileName = 1024;
// Above this many pixels a thumbnail is reduced before it is written: 64 by 64 is written as it
// is, 64 by 65 (4160 pixels) is reduced.
constexpr int kPartialThumbnailPixels = 4096;
constexpr int32_t kPartialEndOfBoxes = -1;
// Bytes of one run that stands for the most pixels (composite: control byte
// and one pixel for 129 pixels) or bytes (separated: control byte and one
// byte for 128 bytes).
constexpr int64_t kCompositeRunBytes = 4;
constexpr int64_t kCompositeRunPixels = 129;
constexpr int64_t kSeparatedRunBytes = 2;
constexpr int64_t kSeparatedRunValues = 128;
constexpr int kPartialFirstSeparatedVersion = 13;
constexpr int kPartialHeaderValues = 7;  // resolution, height, width, visible area

void ShowPartialMessage(const char* key) {
  QorGen::ShowInfoMessage(TivaneCore::GetLocalizedUni16String(key), QorGen::kSeverityError,
                          QorGen::kVolatilityVolatile);
}

void PartialAllocationFailed() {
  QorGen::message(QorGen::kSeverityError, QorGen::kVolatilityVolatile, 101);
}

// The bytes a read may still take: up to the read limit or the file's end.
int64_t PartialBytesLeft(const QorSys::fil* file, long end) {
  // filReadThumbnail passes the file's end as `end`, so inside a limited block it is the read
  // limit that bounds it. A position already past the limit gives 0, not a negative count.
  const long limit = std::min({end, QorSys::filgeteof(file), QorSys::filreadlimit(file)});
  return std::max<int64_t>(0, int64_t{limit} - QorSys::filpos(file));
}

// Both counts positive, and the runs of `rows` rows of `perRow` values need
// at least `runBytes` for every `runValues` values of a row: no more rows
// than the bytes left can encode.
bool PartialCountsFit(int32_t rows, int32_t perRow, int64_t runBytes, int64_t runValues,
                      int64_t bytesLeft) {
  if (rows <= 0 || perRow <= 0) return false;
  // Rounded up, because a run cannot cross into the next row. A composite row of 300 pixels needs
  // (300 + 128) / 129 = 3 runs, or 12 bytes, so 10 such rows need at least 120 bytes. With the run
  // constants above, the product of two 32-bit counts stays far below the 64-bit limit.
  const int64_t runsPerRow = (int64_t{perRow} + runValues - 1) / runValues;
  return int64_t{rows} * runsPerRow * runBytes <= bytesLeft;
}

inline void PartialPutPixel(uint8_t* target, const uint8_t* rgb) {
  // The first byte is derived, not stored in the file: 255 for pure white and 0 for any other
  // colour. filWriteThumbnail can therefore drop it, and filReadThumbnail gets it back by calling
  // this function.
  target[0] = rgb[0] == 255 && rgb[1] == 255 && rgb[2] == 255 ? 255 : 0;
  target[1] = rgb[0];
  target[2] = rgb[1];
  target[3] = rgb[2];
}

// Decodes the run-coded rows of a composite preview into `raster`. False
// when a run passes the end of its row.
bool PartialDecodeComposite(QorSys::fil* file, QorSys::drapix* raster) {
  uint8_t* base = nullptr;
  int stride = 0;
  QorSys::drabufloc(raster, &base, &stride);
  const int rows = raster->GetHeight();
  const int perRow = raster->GetWidth();
  // Large enough for the longest literal run: control 127 gives 128 pixels of three bytes.
  std::array<uint8_t, 3 * 128> literal{};
  for (int row = 0; row < rows; ++row) {
    // The stride counts pixels, hence the factor 4. The target is worked out anew for each row, so
    // padding at the end of a raster row is stepped over.
    uint8_t* target = base + static_cast<size_t>(row) * static_cast<size_t>(stride) * 4;
    int x = 0;
    while (x < perRow) {
      const auto control = static_cast<int8_t>(QorSys::FilRead8(file));
      // The control byte is signed. From 0 up it announces control + 1 separate pixels, so 2 is
      // followed by 9 bytes for 3 pixels; below 0 it announces one pixel repeated 1 - control
      // times, so -4 is followed by 3 bytes for 5 pixels.
      if (control >= 0) {
        const int count = control + 1;
        // Tested before anything is written, so a damaged run cannot write beyond its row or, in
        // the last row, beyond the raster.
        if (count > perRow - x) return false;
        QorSys::filrea(file, literal.data(), 3L * count);
        for (int i = 0; i < count; ++i, target += 4) PartialPutPixel(target, &literal[3 * i]);
        x += count;
      } else {
        const int count = -control + 1;
        if (count > perRow - x) return false;
        uint8_t rgb[3];
        QorSys::filrea(file, rgb, 3);
        uint8_t pixel[4];
        PartialPutPixel(pixel, rgb);
        for (int i = 0; i < count; ++i, target += 4) std::memcpy(target, pixel, 4);
        x += count;
      }
    }
  }
  return true;
}

// Decodes the run-coded rows of a separated preview into the 8-bit
// `raster`. False when a run passes the end of its row.
bool PartialDecodeSeparated(QorSys::fil* file, QorSys::drapix* raster) {
  uint8_t* base = nullptr;
  int stride = 0;
  QorSys::drabufloc(raster, &base, &stride);
  const int rows = raster->GetHeight();
  const int perRow = raster->GetWidth();
  for (int row = 0; row < rows; ++row) {
    uint8_t* target = base + static_cast<size_t>(row) * static_cast<size_t>(stride);
    int x = 0;
    while (x < perRow) {
      const auto control = static_cast<int8_t>(QorSys::FilRead8(file));
      // The counts differ from the composite coding: here a positive control is the number of
      // literal bytes itself, and a negative one repeats the next byte -control times. So 3 is
      // followed by 3 bytes, and -128 by one byte that fills 128. Control 0 takes its value byte
      // and adds nothing to the row.
      if (control > 0) {
        if (control > perRow - x) return false;
        QorSys::filrea(file, target + x, control);
        x += control;
      } else {
        const int count = -control;
        const auto value = static_cast<uint8_t>(QorSys::FilRead8(file));
        if (count > perRow - x) return false;
        std::memset(target + x, value, static_cast<size_t>(count));
        x += count;
      }
    }
  }
  return true;
}

// The resolution and read version of the job file being read are
// process-wide; a partial read (also one inside a read, to place an
// inserted file) puts them back when it ends.
class PartialReadUnits {
 public:
  // The constructor only saves the two values; PartialReadHeaderPart sets the new ones. As the
  // destructor puts them back, they are restored on an early return and when an error is thrown as
  // well.
  PartialReadUnits()
      : mResolution(TivaneCore::GetJobFileResolution()), mVersion(getReadFileVersion()) {}
  ~PartialReadUnits() {
    TivaneCore::SetJobFileResolution(mResolution);
    SetReadVersion(mVersion);
  }
  // A copy would restore the same values a second time, perhaps after a later read had set its
  // own.
  PartialReadUnits(const PartialReadUnits&) = delete;
  PartialReadUnits& operator=(const PartialReadUnits&) = delete;

 private:
  int mResolution;
  int mVersion;
};

int PartialToDatabase(int32_t fileValue) { return TivaneCore::FileToDatabaseUnits(fileValue); }

// Reads the magic and the version; 0 with `version` set, or -2 after the
// message for a file that is not a job file.
int PartialReadMagic(QorSys::fil* file, int& version) {
  const int32_t magic = QorSys::FilRead32(file);
  if (magic != kMagic && magic != kMagicOlder) {
    ShowPartialMessage("ERROR IN FILE FORMAT (NOT AN TIVANE FILE)");
    return -2;
  }
  uint8_t bytes[4];
  // All four bytes are read to move past the version field, but only the last two take part in the
  // version.
  for (uint8_t& byte : bytes) byte = static_cast<uint8_t>(QorSys::FilRead8(file));
  version = DecodeFileVersion(bytes[2], bytes[3]);
  return 0;
}

// Reads one block's length and gives its end; a negative length or one
// past the file's end is a damaged file.
long PartialBlockEnd(QorSys::fil* file, long fileEnd) {
  const int32_t length = QorSys::FilRead32(file);
  const long contentStart = QorSys::filpos(file);
  // The length is compared with the room that is left instead of being added first, so a huge
  // length cannot overflow `long`. A length of 0 is valid and gives an empty block.
  if (length < 0 || length > fileEnd - contentStart) {
    QorSys::RaiseFileError(file, QorSys::kFilErrDamagedJob);
  }
  return contentStart + length;
}

// What the header reader keeps between blocks.
struct PartialHeaderState {
  jobstr* job;
  QorSys::fil* file;
  int part;
  PictureHeader& header;
  int version;
  long fileEnd;
  QorSys::DrapixPtr preview;
  std::vector<XMPlInk> xmpInks;
  bool xmpRead = false;
  // The clipping path this read gave the header (a second block 40 frees
  // the first).
  QorDB::Object* clippingPath = nullptr;
};

void ReadPartialSeparations(PartialHeaderState& s, long end) {
  PictureHeader& header = s.header;
  // The inks are passed on only if an XMP block came earlier in the file; otherwise seprea gets a
  // null pointer. The order of blocks therefore matters here.
  const int count = seprea(s.job, s.file, kSeparationReadPreview, s.version, -1, -1, end, false,
                           false, false, s.xmpRead ? &s.xmpInks : nullptr);
  header.setSeparationCount(count);
  // The two getters take no argument and are asked right after seprea, before another separation
  // read could change what they return.
  header.setSeparationMapping(getSeparationMapping());
  header.setSeparationUsage(getSeparationUsage());
}

void ReadPartialPreview(PartialHeaderState& s, long blockEnd) {
  const int32_t format = QorSys::FilRead32(s.file);
  // Part 0 wants no preview, so it leaves before the format is judged and an unknown format brings
  // up no message.
  if (s.part == 0) return;
  if (format != kPartialPreviewFormat) {
    ShowPartialMessage("CANNOT READ THIS PREVIEW");
    return;
  }
  const int32_t rows = QorSys::FilRead32(s.file);
  const int32_t perRow = QorSys::FilRead32(s.file);
  // Once a preview is decoded, later preview blocks are ignored. Leaving with data unread is
  // harmless, because PartialReadBlocks seeks to the end of the block after each handler.
  if (!s.header.mustReadPreview() || s.preview) return;
  // Counts the block cannot hold are damage, not a size to allocate.
  if (!PartialCountsFit(rows, perRow, kCompositeRunBytes, kCompositeRunPixels,
                        PartialBytesLeft(s.file, blockEnd))) {
    return;
  }
  QorSys::DrapixPtr raster(QorSys::drapixall(rows, perRow));
  if (!raster) {
    PartialAllocationFailed();
    return;
  }
  // A raster whose decoding fails is freed here and the header read goes on. The preview stays
  // empty, so a later preview block can still supply one.
  if (PartialDecodeComposite(s.file, raster.get())) s.preview = std::move(raster);
}

// Block 19: the page boxes, the current box type and the original origin.
void ReadPartialBoxes(PartialHeaderState& s, long blockEnd) {
  QorSys::fil* file = s.file;
  // Each read below is checked against the end of the block first, so a block that stops early
  // leaves the remaining values at their defaults instead of raising an error.
  auto fits = [&](long bytes) { return QorSys::filpos(file) + bytes <= blockEnd; };
  std::array<std::array<int, 4>, kPageBoxKindCount> records{};  // a, b, c, d per box
  for (;;) {
    if (!fits(4)) break;
    const int32_t index = QorSys::FilRead32(file);
    if (index == kPartialEndOfBoxes || !fits(16)) break;
    std::array<int, 4> values{};
    for (int& value : values) value = PartialToDatabase(QorSys::FilRead32(file));
    // The four values have been read by now, so skipping an unknown index leaves the file at the
    // start of the next record.
    if (index < 0 || index >= kPageBoxKindCount) continue;  // not a box: ignored
    records[static_cast<size_t>(index)] = values;
    // Stored as top, left, bottom, right.
    s.header.setPageBox(
        index, PictureRect{static_cast<double>(values[0]), static_cast<double>(values[2]),
                           static_cast<double>(values[1]), static_cast<double>(values[3])});
  }
  int current = 0;
  if (fits(4)) {
    current = QorSys::FilRead32(file);
    // The value is used as an index into `records` below, so one that is out of range falls back
    // to box 0.
    if (current < 0 || current >= kPageBoxKindCount) current = 0;
  }
  int originV = 0;
  int originH = 0;
  if (fits(8)) {
    // The first pair of values is read only to get past it; the origin comes from the second pair,
    // and stays 0 if the block ends before that.
    QorSys::FilRead32(file);
    QorSys::FilRead32(file);
    if (fits(8)) {
      const int x = PartialToDatabase(QorSys::FilRead32(file));
      const int y = PartialToDatabase(QorSys::FilRead32(file));
      const std::array<int, 4>& box = records[static_cast<size_t>(current)];
      originV = ClampToInt(int64_t{x} - box[1]);
      originH = ClampToInt(int64_t{y} - box[2]);
    }
  }
  s.header.setOriginalOrigin(originV, originH, false);
  s.header.setPreviewBox(current);
}

void ReadPartialJobTicket(PartialHeaderState& s, long blockEnd) {
  if (blockEnd - QorSys::filpos(s.file) < 1) return;
  QorSys::FilRead8(s.file);  // the separator
  std::unique_ptr<Xml::Document> document = getJobInfo(s.file);
  if (!document || !document->GetRoot()) return;
  Xml::Element* root = document->GetRoot();
  if (Xml::Element* ticket = root->findElement("kvs.job.ticket")) {
    // The ticket is taken out of the tree because the document is destroyed when this function
    // returns.
    s.header.setJobTicket(root->extractChild(ticket));
  }
}

void ReadPartialColorProfile(PartialHeaderState& s) {
  const bool active = QorSys::FilRead8(s.file) != 0;
  char name[kPartialMaxProfileName + 1] = {};
  // The buffer starts zeroed and has one byte more than the longest name, for the terminator; its
  // full size is passed as the bound.
  QorSys::filreastrnul(s.file, name, sizeof name);
  s.header.setColorProfileData(active, name);
}

void ReadPartialXmp(PartialHeaderState& s, long blockEnd) {
  const long length = blockEnd - QorSys::filpos(s.file);
  if (length <= 0) return;
  std::string text(static_cast<size_t>(length), '\0');
  QorSys::filrea(s.file, text.data(), length);
  // Cuts the packet at its first zero byte, so padding after the text is not parsed or kept.
  // Without a zero byte the string's own terminator ends the count and the text stays whole.
  text.resize(std::strlen(text.c_str()));
  std::vector<std::string> externalPictures;
  // The inks of a second XMP block replace those of the first instead of being added to them.
  s.xmpInks.clear();
  TivaneLib::ReadXmpPacket(text, s.xmpInks, externalPictures);
  s.xmpRead = true;
  // The text is moved away here, so this has to follow the parsing. The external pictures that
  // ReadXmpPacket collects are not kept.
  s.header.SetXMPData(std::make_shared<std::string>(std::move(text)));
}

void ReadPartialClippingPath(PartialHeaderState& s) {
  // The new path is read before the old one is touched, so an error thrown while reading leaves
  // the header with the path it had.
  std::unique_ptr<QorDB::Object> path(TivaneCore::ReadPaths(s.file, s.version, 0, 0));
  // Only a path that this read installed and the header still holds is deleted here; a path the
  // header brought along is not.
  if (s.clippingPath && s.header.getClippingPath() == s.clippingPath) {
    delete s.clippingPath;
    s.header.setClippingPath(nullptr);
  }
  s.clippingPath = path.release();
  s.header.setClippingPath(s.clippingPath);
}

// Blocks of files from version 11: framed, each read inside its frame.
void PartialReadBlocks(PartialHeaderState& s) {
  QorSys::fil* file = s.file;
  for (;;) {
    // Reaching the file's end without an end tag counts as damage. The loop cannot stall, because
    // each pass consumes at least the tag and the length.
    if (QorSys::filpos(file) >= s.fileEnd) {
      QorSys::RaiseFileError(file, QorSys::kFilErrDamagedJob);  // no end tag
    }
    const int32_t tag = QorSys::FilRead32(file);
    if (tag == kTagEnd) return;
    const long blockEnd = PartialBlockEnd(file, s.fileEnd);
    {
      // Keeps a handler from reading into the next block. The inner braces end the limit before
      // the seek below and before the next tag is read.
      QorSys::FileReadLimit limit(file, blockEnd);
      switch (tag) {
        case kTagSeparations:
          ReadPartialSeparations(s, blockEnd);
          break;
        case kTagPreview:
          ReadPartialPreview(s, blockEnd);
          break;
        case kTagSeparatedPreview:
          // Only the presence of separated previews is noted; their pixels are read on demand by
          // filreapixsep.
          s.header.setHasSeparatedPreview(true);
          break;
        case kTagBoxes:
          if (s.header.mustReadPageBoxes()) ReadPartialBoxes(s, blockEnd);
          break;
        case kTagJobInfo:
          if (s.header.mustReadJobTicket()) ReadPartialJobTicket(s, blockEnd);
          break;
        case kTagStationNumbers:
          if (s.header.mustReadNestedParameters()) {
            int height = 0, width = 0, top = 0, bottom = 0, left = 0, right = 0;
            // The size was set by PartialReadHeaderPart before any block was read. Only height and
            // width are used; the other four are fetched because getSize returns them together.
            s.header.getSize(&height, &width, &top, &bottom, &left, &right);
            readStationNumberHeader(s.job, file, blockEnd, height, width, s.header);
          }
          break;
        case kTagColorManagement:
          ReadPartialColorProfile(s);
          break;
        case kTagXmp:
          ReadPartialXmp(s, blockEnd);
          break;
        case kTagClippingPath:
          ReadPartialClippingPath(s);
          break;
        default:
          break;
      }
    }
    // Seeks to the end whatever the handler consumed. This is what lets handlers stop early and
    // lets unknown tags and unwanted blocks be skipped.
    QorSys::filpos(file, blockEnd);
  }
}

// Blocks of files before version 11 carry no lengths: only 0 (which ends
// the read), 2 and 1 (each with a length of its own) and 5 are understood;
// another tag ends the read with what was read.
void PartialReadOlderBlocks(PartialHeaderState& s) {
  QorSys::fil* file = s.file;
  for (;;) {
    const int32_t tag = QorSys::FilRead32(file);
    switch (tag) {
      case kTagSeparations:
        ReadPartialSeparations(s, s.fileEnd);
        // The separations have no length that would tell where the next tag starts, so nothing
        // after them is read.
        return;
      case kTagOlderDotGain:
      case kTagPreview:
        // The preview is stepped over along with the other block, so a file read this way leaves
        // `s.preview` empty.
        QorSys::filpos(file, PartialBlockEnd(file, s.fileEnd));
        break;
      default:
        return;
    }
  }
}

// The order is fixed: the version decides how the header is laid out, and the read version and the
// resolution must be set before the first PartialToDatabase call, which depends on the resolution.
// Returns 0, or -2 once the user has seen a message; damage is raised as a file error.
int PartialReadHeaderPart(PartialHeaderState& s) {
  QorSys::fil* file = s.file;
  PictureHeader& header = s.header;
  int version = 0;
  if (PartialReadMagic(file, version) != 0) return -2;
  s.version = version;
  header.setFileVersion(version);
  if (version < 3 || version > kCurrentVersion) {
    ShowPartialMessage("PREVIEW/CANNOT READ THIS FILE");
    return -2;
  }
  SetReadVersion(version);
  int32_t resolution = QorSys::FilRead32(file);
  // A header without a resolution is read in database units.
  if (resolution <= 0) resolution = QorDB::getppi();
  TivaneCore::SetJobFileResolution(resolution);
  header.setResolution(resolution);
  int32_t height = QorSys::FilRead32(file);
  int32_t width = QorSys::FilRead32(file);
  // Newer files store the size multiplied by kSizeScale. It is divided out before the conversion
  // to database units; the visible area is not scaled this way.
  if (version >= kFirstVersionWithLengths) {
    height /= kSizeScale;
    width /= kSizeScale;
  }
  if (height < 0 || width < 0) QorSys::RaiseFileError(file, QorSys::kFilErrDamagedJob);
  height = PartialToDatabase(height);
  width = PartialToDatabase(width);
  // These versions store no visible area and no tagged blocks: the whole page counts as visible,
  // and the separations follow directly.
  if (version <= 4) {
    header.setSize(height, width, 0, height, 0, width);
    ReadPartialSeparations(s, s.fileEnd);
    return 0;
  }
  int visible[4];
  for (int& value : visible) value = PartialToDatabase(QorSys::FilRead32(file));
  header.setSize(height, width, visible[0], visible[1], visible[2], visible[3]);
  // Set before the blocks are read, so that a record for box 0 in a boxes block replaces it.
  header.setPageBox(0,
                    PictureRect{0.0, 0.0, static_cast<double>(height), static_cast<double>(width)});
  if (version < kFirstVersionWithLengths) {
    PartialReadOlderBlocks(s);
  } else {
    PartialReadBlocks(s);
  }
  return 0;
}

int PartialResultOf(int code) {
  // A file that ends too soon or has a bad record is reported as a damaged job; other codes pass
  // unchanged.
  if (code == QorSys::kFilErrEOF || code == QorSys::kFilErrBadRecord) {
    return QorSys::kFilErrDamagedJob;
  }
  return code;
}

}  // namespace
}  // namespace TivaneLib::JobFile

// Returns 0, -2 after a message, or a file error code. On failure the header keeps what was read
// up to then, so callers must go by the result and not by the header's contents.
int filreapresep(jobstr* job, QorSys::fil* file, int part, PictureHeader& header) {
  using namespace TivaneLib::JobFile;
  if (!file) return QorSys::kFilErrParam;
  PartialReadUnits units;
  PartialHeaderState state{job, file, part,  header, 0, QorSys::filgeteof(file),
                           {},  {},   false, nullptr};
  int result = 0;
  QorSys::filerrrec record;
  QorSys::filerrrec* previous = nullptr;
  {
    QorSys::FileErrorScope scope(file, &record);
    previous = scope.previous();
    try {
      result = PartialReadHeaderPart(state);
    } catch (const QorSys::FileError& error) {
      result = PartialResultOf(error.code());
    }
  }
  // The header takes over the raster. After a failure its preview is set to null, even if one had
  // been decoded before the error.
  if (header.mustReadPreview()) header.setPreview(result == 0 ? state.preview.release() : nullptr);
  // The scope has ended, so the error now goes to the handler that was active before this call.
  // Without one, the code is simply returned. -2 is not raised, because the user has already been
  // told.
  if (previous && result != 0 && result != -2) QorSys::RaiseFileError(file, result);
  return result;
}

bool GetJobFilePreviewSwitch() { return TivaneLib::JobFile::gJobFilePreviewSwitch; }
void SetJobFilePreviewSwitch(bool on) { TivaneLib::JobFile::gJobFilePreviewSwitch = on; }

// A result of 0 does not promise a raster: `*raster` stays null if the separation is not mapped,
// has no matching block, or its pixels cannot be decoded. Callers must test the pointer, and own
// the raster if there is one. `mapping` must have kPictureSeparationCount entries.
int filreapixsep(jobstr*, const QorSys::filref& ref, int separation, QorSys::drapix** raster,
                 int* resolution, const int* mapping) {
  using namespace TivaneLib::JobFile;
  if (raster) *raster = nullptr;
  if (!raster || !mapping) return 0;
  QorSys::fil file;
  QorSys::filerrrec record;
  const int opened = QorSys::filope(&file, &record, ref);
  if (opened != 0) return opened;
  int result = 0;
  try {
    int version = 0;
    result = PartialReadMagic(&file, version);
    if (result == 0 && (version < kPartialFirstSeparatedVersion || version > kCurrentVersion)) {
      ShowPartialMessage("PREVIEW/CANNOT READ THIS FILE");
      result = -2;
    }
    int position = -1;
    for (int p = 0; result == 0 && p < kPictureSeparationCount; ++p) {
      // Blocks are marked with a position, not with the separation number. If mapping[2] is 7, a
      // request for separation 7 looks for the block marked 2. With duplicates the first position
      // wins.
      if (mapping[p] == separation) {
        position = p;
        break;
      }
    }
    if (result == 0 && position >= 0) {
      // Read only to reach the first block. No unit conversion takes place, so the process-wide
      // resolution and version are not touched here.
      for (int i = 0; i < kPartialHeaderValues; ++i) QorSys::FilRead32(&file);
      const long fileEnd = QorSys::filgeteof(&file);
      for (;;) {
        // Unlike the header read, a missing end tag is no error here; the search just ends without
        // a raster.
        if (QorSys::filpos(&file) >= fileEnd) break;
        const int32_t tag = QorSys::FilRead32(&file);
        if (tag == kTagEnd) break;
        const long blockEnd = PartialBlockEnd(&file, fileEnd);
        if (tag == kTagSeparatedPreview) {
          QorSys::FileReadLimit limit(&file, blockEnd);
          if (QorSys::FilRead32(&file) == 1 && QorSys::FilRead8(&file) == position) {
            const int32_t pixelsPerInch = QorSys::FilRead32(&file);
            const int32_t rows = QorSys::FilRead32(&file);
            const int32_t perRow = QorSys::FilRead32(&file);
            // Given to the caller before the counts are checked, so it can be set even when no
            // raster follows.
            if (resolution) *resolution = pixelsPerInch;
            if (!PartialCountsFit(rows, perRow, kSeparatedRunBytes, kSeparatedRunValues,
                                  PartialBytesLeft(&file, blockEnd))) {
              break;
            }
            QorSys::DrapixPtr pixels(QorSys::drapix8all(rows, perRow));
            if (!pixels) {
              PartialAllocationFailed();
              break;
            }
            if (PartialDecodeSeparated(&file, pixels.get())) *raster = pixels.release();
            break;
          }
        }
        QorSys::filpos(&file, blockEnd);
      }
    }
  } catch (const QorSys::FileError& error) {
    result = PartialResultOf(error.code());
    if (*raster) {
      QorSys::drapixdea(*raster);
      *raster = nullptr;
    }
  }
  file.Close();
  return result;
}

void filWriteThumbnail(QorSys::fil* file, QorSys::drapix* raster) {
  using namespace TivaneLib::JobFile;
  if (!file) return;
  if (!raster) {
    // Two zero counts stand for "no thumbnail", which filReadThumbnail turns back into a null
    // pointer.
    QorSys::FilWrite32(file, 0);
    QorSys::FilWrite32(file, 0);
    return;
  }
  QorSys::DrapixPtr reduced;
  if (int64_t{raster->GetHeight()} * raster->GetWidth() > kPartialThumbnailPixels) {
    reduced.reset(pixtopre(raster));
    // If the reduction fails, the original is written at full size. `reduced` owns the smaller
    // raster and must live until the last row is written; the caller's raster is never freed here.
    if (reduced) raster = reduced.get();
  }
  const int rows = raster->GetHeight();
  const int perRow = raster->GetWidth();
  QorSys::FilWrite32(file, rows);
  QorSys::FilWrite32(file, perRow);
  uint8_t* base = nullptr;
  int stride = 0;
  QorSys::drabufloc(raster, &base, &stride);
  const int bytesPerPixel = raster->GetBytesPerPixel();
  std::vector<uint8_t> row(static_cast<size_t>(perRow) * 3);
  for (int y = 0; y < rows; ++y) {
    const uint8_t* source =
        base + static_cast<size_t>(y) * static_cast<size_t>(stride) * bytesPerPixel;
    for (int x = 0; x < perRow; ++x) {
      uint8_t* target = &row[static_cast<size_t>(x) * 3];
      if (bytesPerPixel == 4) {
        // Skips the first of the four bytes and stores the three colour bytes.
        std::memcpy(target, source + static_cast<size_t>(x) * 4 + 1, 3);
      } else {
        std::memset(target, source[x], 3);  // an 8-bit raster as grey
      }
    }
    QorSys::filwri(file, row.data(), static_cast<long>(row.size()));
  }
}

// The caller owns the raster returned. Null means that none was stored, that memory ran out or
// that a row could not be read. Counts that cannot be right are raised as damage, with no handler
// of its own here.
QorSys::drapix* filReadThumbnail(QorSys::fil* file) {
  using namespace TivaneLib::JobFile;
  if (!file) return nullptr;
  const int32_t rows = QorSys::FilRead32(file);
  const int32_t perRow = QorSys::FilRead32(file);
  if (rows == 0 && perRow == 0) return nullptr;
  // Three bytes a pixel: the pixel count (below 2^62) is compared with a
  // third of the bytes left, so nothing overflows.
  const int64_t pixels = rows > 0 && perRow > 0 ? int64_t{rows} * perRow : -1;
  if (pixels < 0 || pixels > PartialBytesLeft(file, QorSys::filgeteof(file)) / 3) {
    QorSys::RaiseFileError(file, QorSys::kFilErrDamagedJob);
    return nullptr;
  }
  QorSys::DrapixPtr raster(QorSys::drapixall(rows, perRow));
  if (!raster) {
    // Steps over the pixels, so the caller can go on reading what follows the thumbnail although
    // it could not be loaded.
    QorSys::filpos(file, QorSys::filpos(file) + static_cast<long>(pixels * 3));
    return nullptr;
  }
  uint8_t* base = nullptr;
  int stride = 0;
  QorSys::drabufloc(raster.get(), &base, &stride);
  std::vector<uint8_t> row(static_cast<size_t>(perRow) * 3);
  for (int y = 0; y < rows; ++y) {
    if (QorSys::filrea(file, row.data(), static_cast<long>(row.size())) != 0) return nullptr;
    uint8_t* target = base + static_cast<size_t>(y) * static_cast<size_t>(stride) * 4;
    for (int x = 0; x < perRow; ++x)
      PartialPutPixel(target + 4 * x, &row[3 * static_cast<size_t>(x)]);
  }
  return raster.release();
}
