// TIFF/IT readers: the directory parser and the CT (uncompressed CMYK), LW
// (run-length colour indices, compression 32896), HC (run-length CMYK runs,
// compression 32897) and FP (final page) files.
#include "kernel/picture/foreign_raster_readers_p.h"

#include <kernel/job/run_mode.h>
#include <kernel/picture/raster_formats_services.h>

#include <genlib/message.h>
#include <syslib/debug.h>
#include <syslib/text.h>

#include <algorithm>
#include <cstring>

namespace {

// Tag numbers the readers look up by name. Each one must also stand in kTiffItTags, since lookups
// go through a position in that table.
enum TiffItTag : int {
  kNewSubfileType = 254,
  kImageWidth = 256,
  kImageLength = 257,
  kCompression = 259,
  kPhotometric = 262,
  kImageDescription = 270,
  kStripOffsets = 273,
  kStripByteCounts = 279,
  kXResolution = 282,
  kXPosition = 286,
  kYPosition = 287,
  kResolutionUnits = 296,
  kColorTable = 34022,
  kTransparencyIndicator = 34028,
};

// An entry's index in the table, not its tag number, is what selects the slot in mTags, so the
// table's order also fixes the meaning of a position.
struct TiffItTagEntry {
  char name[50];
  uint16_t number;
};

// The tags the reader understands, in alphabetical order of their names.
constexpr TiffItTagEntry kTiffItTags[tftwrapper::kTagCount] = {
    {"Artist", 315},
    {"BackgroundColorIndicator", 34024},
    {"BackgroundColorValue", 34026},
    {"BitsPerExtendedRunLength", 34021},
    {"BitsPerRunLength", 34020},
    {"BitsPerSample", 258},
    {"ColorCharacterization", 34029},
    {"ColorSequence", 34017},
    {"ColorTable", 34022},
    {"Compression", 259},
    {"Copyright", 33432},
    {"DateTime", 306},
    {"DocumentName", 269},
    {"DotRange", 336},
    {"HostComputer", 316},
    {"IT8Header", 34018},
    {"ImageColorIndicator", 34023},
    {"ImageColorValue", 34025},
    {"ImageDescription", 270},
    {"ImageLength", 257},
    {"ImageWidth", 256},
    {"InkSet", 332},
    {"Make", 271},
    {"Model", 272},
    {"NewSubfileType", 254},
    {"NumberOfInks", 334},
    {"Orientation", 274},
    {"PageName", 285},
    {"PhotometricInterpretation", 262},
    {"PixelIntensityRange", 34027},
    {"PlanarConfiguration", 284},
    {"RasterPadding", 34019},
    {"ResolutionUnits", 296},
    {"RowsPerStrip", 278},
    {"SamplesPerPixel", 277},
    {"Site", 34016},
    {"Software", 305},
    {"StripByteCounts", 279},
    {"StripOffsets", 273},
    {"SubFileType", 255},
    {"TransparencyIndicator", 34028},
    {"XPosition", 286},
    {"XResolution", 282},
    {"YPosition", 287},
    {"YResolution", 283},
};

// Bytes per value for a TIFF field type: byte and ASCII take 1, short 2, long 4, rational 8 (two
// longs). The 0 for any other type makes readtags mark the tag absent.
int ValueSize(int type) {
  switch (type) {
    case 1:
    case 2:
      return 1;
    case 3:
      return 2;
    case 4:
      return 4;
    case 5:
      return 8;
    default:
      return 0;
  }
}

}  // namespace

// ---- The directory parser ---------------------------------------------------------

int tftwrapper::TagPosition(int tag) {
  for (int i = 0; i < kTagCount; ++i) {
    if (kTiffItTags[i].number == tag) return i;
  }
  return kTagCount;
}

const char* tftwrapper::TagName(int position) {
  return position >= 0 && position < kTagCount ? kTiffItTags[position].name : "";
}

const tftwrapper::TagSlot& tftwrapper::slot(int tag) const { return mTags[TagPosition(tag)]; }

// Returns the first value of a tag, or 0 if it is absent, so a stored 0 and a missing tag look
// alike; callers that must tell them apart ask present() too. A rational yields only its
// numerator.
uint32_t tftwrapper::value(int tag) const {
  const TagSlot& s = slot(tag);
  if (!s.present) return 0;
  if (s.type == 1 || s.type == 2) return s.text.empty() ? 0 : static_cast<uint8_t>(s.text[0]);
  return s.values.empty() ? 0 : s.values[0];
}

// The order matters: getheader leaves the input at the first directory, that position becomes
// mFirst, and readtags reads from there. The size, resolution and strip fields set below come from
// this first directory; reparse changes only the tag slots and mNext.
tftwrapper::tftwrapper(QorSys::fil* input, bool quiet) : genwrapper(input) {
  mFirst = 0;
  getheader();
  mFirst = QorSys::filpos(mInput);
  if (!readtags()) mCorrupt = true;
  // Entering the first directory here lets reparse recognise a chain that leads back to a
  // directory already read.
  mSeen.push_back(mFirst);
  // The tags hold unsigned 32-bit values, so they are capped at INT32_MAX; a plain cast could turn
  // a huge size negative.
  mRows = static_cast<int>(std::min<uint32_t>(value(kImageLength), INT32_MAX));
  mColumns = static_cast<int>(std::min<uint32_t>(value(kImageWidth), INT32_MAX));
  mUnit = present(kResolutionUnits) ? static_cast<int>(value(kResolutionUnits)) : 2;
  // Resolution stays a fraction, 300/1 when the tag is missing or lacks its second long.
  int64_t numerator = 300;
  int64_t denominator = 1;
  const TagSlot& resolution = slot(kXResolution);
  if (resolution.present && resolution.values.size() >= 2) {
    numerator = resolution.values[0];
    denominator = resolution.values[1];
  } else if (artque != 0 && !quiet) {
    QorGen::ShowInfoMessage(QorSys::UTF8ToUni16String("MISSING RESOLUTION TAG"), 4, 1);
  }
  // Unit 3 is centimetres, so the fraction is multiplied by 2.54 to give pixels per inch: 120/1
  // becomes 30480/100, or 304.8. With a large denominator both parts are divided instead, which
  // keeps the numbers small.
  if (mUnit == 3) {
    if (denominator > 9999) {
      numerator /= 100;
      denominator /= 254;
    } else {
      numerator *= 254;
      denominator *= 100;
    }
  }
  // A part that is not positive or does not fit an int is stored as 0.
  mNumerator = numerator > 0 && numerator <= INT32_MAX ? static_cast<int>(numerator) : 0;
  mDenominator = denominator > 0 && denominator <= INT32_MAX ? static_cast<int>(denominator) : 0;
  mBase = static_cast<long>(value(kStripOffsets));
  mStripByteCount = value(kStripByteCounts);
  if (!mCorrupt) CheckHeader();
}

int tftwrapper::getheader() {
  ForeignInput in(mInput);
  in.seek(0);
  // The first byte alone picks the byte order: 'M' means big-endian, anything else little-endian.
  // The skip passes the second order byte and the two-byte magic number, leaving the offset of the
  // first directory next.
  mOrder = in.byte() == 'M' ? kBigEndian : kLittleEndian;
  in.skip(3);
  const uint32_t first = in.longword(mOrder);
  if (in.failed() || first > static_cast<uint32_t>(in.length()) || !in.seek(first)) {
    mCorrupt = true;
  }
  return mOrder;
}

// Reads one directory from the current input position into mTags, then the offset of the next one
// into mNext. Returns false when the entries cannot fit in the file or a read fails.
bool tftwrapper::readtags() {
  ForeignInput in(mInput);
  const int entries = in.word(mOrder);
  // Each entry takes 12 bytes and the next-directory offset 4 more, so 10 entries need 124 bytes
  // after the count. Checking first stops a false count from running through the loop.
  if (in.failed() || int64_t{entries} * 12 + 4 > in.remaining()) return false;
  const long length = in.length();
  for (int e = 0; e < entries; ++e) {
    const int tag = in.word(mOrder);
    const int position = TagPosition(tag);
    if (position == kTagCount) {
      // The tag number is already read, so 10 bytes remain of the 12-byte entry; skipping them
      // keeps the next entry aligned.
      in.skip(10);
      continue;
    }
    TagSlot& s = mTags[position];
    s.type = static_cast<uint16_t>(in.word(mOrder));
    s.count = in.longword(mOrder);
    uint8_t raw[4] = {0, 0, 0, 0};
    in.bytes(raw, 4);
    // The last four bytes are kept in two forms: as bytes, in case they hold the value itself, and
    // as a number in file order, in case they are an offset to it.
    s.raw = mOrder == kBigEndian ? (uint32_t{raw[0]} << 24) | (uint32_t{raw[1]} << 16) |
                                       (uint32_t{raw[2]} << 8) | raw[3]
                                 : (uint32_t{raw[3]} << 24) | (uint32_t{raw[2]} << 16) |
                                       (uint32_t{raw[1]} << 8) | raw[0];
    // The slot may hold data from an earlier directory or from a duplicate entry in this one, so
    // it is emptied first; the last duplicate wins.
    s.values.clear();
    s.text.clear();
    const int size = ValueSize(s.type);
    const int64_t bytes = int64_t{size} * s.count;
    // A count of 0, or values that would reach past the end of the file,
    // leave the tag absent.
    s.present = size > 0 && s.count > 0 && (bytes <= 4 || s.raw <= length - bytes);
    if (!s.present) continue;
    // Values of up to four bytes sit in the entry itself. Two shorts do (4 bytes), three shorts (6
    // bytes) are stored elsewhere, and a rational always is.
    const bool inlineValue = s.type != 5 && bytes <= 4;
    std::vector<uint8_t> data;
    if (inlineValue) {
      data.assign(raw, raw + 4);
    } else {
      // Reading an outside value moves the input, so the position after this entry is saved and
      // restored; otherwise the next entry would be read from the value data.
      const long back = in.position();
      data.resize(static_cast<size_t>(bytes));
      in.seek(s.raw);
      in.bytes(data.data(), static_cast<long>(bytes));
      in.seek(back);
    }
    const auto read16 = [&](size_t at) {
      return mOrder == kBigEndian ? (data[at] << 8) | data[at + 1] : (data[at + 1] << 8) | data[at];
    };
    const auto read32 = [&](size_t at) {
      return mOrder == kBigEndian
                 ? (uint32_t{data[at]} << 24) | (uint32_t{data[at + 1]} << 16) |
                       (uint32_t{data[at + 2]} << 8) | data[at + 3]
                 : (uint32_t{data[at + 3]} << 24) | (uint32_t{data[at + 2]} << 16) |
                       (uint32_t{data[at + 1]} << 8) | data[at];
    };
    switch (s.type) {
      case 1:
      case 2:
        // Inline values keep only their first byte.
        s.text.assign(reinterpret_cast<const char*>(data.data()), inlineValue ? 1 : data.size());
        break;
      case 3:
        // An inline short field keeps only its first value, even if its count is 2.
        for (size_t i = 0; i < (inlineValue ? 1 : s.count); ++i) s.values.push_back(read16(2 * i));
        break;
      case 4:
        for (size_t i = 0; i < s.count; ++i) s.values.push_back(read32(4 * i));
        break;
      default:
        // A rational is two longs, so values holds numerator and denominator in turn and has twice
        // the count.
        for (size_t i = 0; i < 2 * size_t{s.count}; ++i) s.values.push_back(read32(4 * i));
        break;
    }
  }
  mNext = static_cast<long>(in.longword(mOrder));
  return !in.failed();
}

// Moves to the next directory and reads its tags. An offset of 0 ends the chain and is mapped to
// mFirst, so a complete walk returns to the first directory, which is how tiffitfpfile knows it is
// done.
bool tftwrapper::reparse() {
  const long next = mNext == 0 ? mFirst : mNext;
  // The first directory closes the walk; any other seen before is a loop.
  if (next != mFirst && std::find(mSeen.begin(), mSeen.end(), next) != mSeen.end()) return false;
  mSeen.push_back(next);
  if (next < 0 || next >= QorSys::filgeteof(mInput) || QorSys::filpos(mInput, next) != 0) {
    return false;
  }
  return readtags();
}

// Classifies the current directory. The final-page bit (8) in NewSubfileType outweighs the
// compression, and a missing Compression tag counts as uncompressed.
int tftwrapper::gettyp() const {
  if ((value(kNewSubfileType) & 8) != 0) return kFinalPage;
  if (!present(kCompression)) return kContone;
  switch (value(kCompression)) {
    case 0:
    case 1:
      return kContone;
    case 32896:
      return kLineWork;
    case 32897:
      return kHighContone;
    default:
      return kOther;
  }
}

// Not empty only if strip offsets are present, the base offset is non-zero and the photometric
// value is 5, which is CMYK in TIFF. The base offset is the one read in the constructor.
bool tftwrapper::empty() const {
  return !(present(kStripOffsets) && mBase != 0 && value(kPhotometric) == 5);
}

// Cuts the description at its first NUL; without one, the whole text is kept. The final page
// reader uses the result to open the subfile.
std::string tftwrapper::name() const {
  const std::string& text = slot(kImageDescription).text;
  return text.substr(0, text.find('\0'));
}

// Gives a position in inches, dividing centimetres by 2.54: 508/100 with unit 3 is 5.08 cm, or 2
// inches. A missing tag or zero denominator gives 0.
double tftwrapper::Position(int tag) const {
  const TagSlot& s = slot(tag);
  if (!s.present || s.values.size() < 2 || s.values[1] == 0) return 0.0;
  const double inches = static_cast<double>(s.values[0]) / s.values[1];
  return present(kResolutionUnits) && value(kResolutionUnits) == 3 ? inches / 2.54 : inches;
}

double tftwrapper::xpos() const { return Position(kXPosition); }

double tftwrapper::ypos() const { return Position(kYPosition); }

// ---- Row sources ------------------------------------------------------------------

bool tftcontone::getrow(uint8_t* bytes, int length) {
  if (mFailed) return false;
  const long row = 4 * static_cast<long>(mColumns);
  // With a short buffer the whole row is still read, into mRow, and only the part that fits is
  // copied. The input must advance by a full row or the next call would start in the middle of
  // this one.
  if (length < row) {
    QorSys::debugstring("ERROR: rangecheck in tftcontone::getrow");
    mIn.bytes(mRow.data(), row);
    if (length > 0) std::memcpy(bytes, mRow.data(), static_cast<size_t>(length));
  } else {
    mIn.bytes(bytes, row);
  }
  return Settle();
}

tftlinework::tftlinework(genwrapper* wrapper) : genlinework(wrapper, 256) { setcolortable(); }

// Each 20-byte record gives its colour index in byte 1, transparency in the low four bits of byte
// 3 and the four colour bytes from byte 4. An incomplete record at the end is ignored, and indices
// without a record stay zero.
void tftlinework::setcolortable() {
  std::fill(mColours.begin(), mColours.end(), 0);
  std::fill(mTransparent.begin(), mTransparent.end(), 0);
  const std::string& table = static_cast<tftwrapper*>(mWrapper)->slot(kColorTable).text;
  const auto* bytes = reinterpret_cast<const uint8_t*>(table.data());
  for (size_t at = 0; at + 20 <= table.size(); at += 20) {
    const int index = bytes[at + 1];
    std::memcpy(&mColours[4 * static_cast<size_t>(index)], bytes + at + 4, 4);
    mTransparent[index] = (bytes[at + 3] & 0x0F) == 0x0F ? 255 : 0;
  }
}

// Decodes one row; skiprow comes here too, because row lengths vary and only reading the runs
// finds the end. Two bytes are passed before and after the runs.
bool tftlinework::ReadRow(uint8_t* bytes, int length, bool store) {
  if (mFailed) return false;
  if (store && length > 0) std::memset(bytes, 0, static_cast<size_t>(length));
  mIn.skip(2);
  long at = 0;
  bool ranged = false;
  while (at < mColumns && !mIn.failed()) {
    const int index = mIn.byte();
    long run = mIn.byte();
    // A zero length byte announces a 16-bit length. Bytes 7, 5 mean 5 pixels of index 7, while 7,
    // 0, 1, 44 mean 300 pixels of it.
    if (run == 0) run = mIn.word(genwrapper::kBigEndian);
    if (run == 0) {
      // A run of nothing would never end the row.
      mFailed = true;
      return false;
    }
    if (store) {
      // Stores only the part of the run inside the buffer: with length 10, position 8 and a run of
      // 5, two pixels are written. The position still advances by the full run.
      const long fits = std::clamp<long>(length - at, 0, run);
      if (fits > 0) std::memset(bytes + at, index, static_cast<size_t>(fits));
      if (fits < run && !ranged) {
        QorSys::debugstring("ERROR: rangecheck in tftlinework::getrow");
        ranged = true;
      }
    }
    at += run;
  }
  // Runs past the width: the row contradicts the file's size.
  if (at > mColumns) mFailed = true;
  mIn.skip(2);
  return Settle();
}

bool tftlinework::getrow(uint8_t* bytes, int length) { return ReadRow(bytes, length, true); }

bool tftlinework::skiprow(uint8_t* bytes, int length) { return ReadRow(bytes, length, false); }

tfthighcontone::tfthighcontone(genwrapper* wrapper) : gentransimage(wrapper) {
  const tftwrapper::TagSlot& s = static_cast<tftwrapper*>(wrapper)->slot(kTransparencyIndicator);
  // The indicator is accepted as a short or a byte, which readtags keeps in values and text
  // respectively.
  if (s.present && s.type == 3 && !s.values.empty()) mIndicator = static_cast<int>(s.values[0]);
  if (s.present && s.type == 1 && !s.text.empty()) mIndicator = static_cast<uint8_t>(s.text[0]);
}

// Decodes one row of runs, each a 16-bit length and four colour bytes, until a length of 0. Pixels
// that no run covers stay zero from the memset.
bool tfthighcontone::ReadRow(uint8_t* bytes, int length, bool store) {
  if (mFailed) return false;
  if (store && length < 4 * mColumns) {
    QorSys::debugstring("ERROR: rangecheck in tftcontone::getrow");
  }
  // Counts whole pixels, so leftover bytes of a length that is not a multiple of 4 are never
  // written.
  const long room = store ? std::max(length, 0) / 4 : 0;
  if (store && room > 0) std::memset(bytes, 0, static_cast<size_t>(room) * 4);
  mIn.skip(2);
  getlong();
  long at = 0;
  long pixels = 0;
  bool ranged = false;
  while (!mIn.failed()) {
    const long run = mIn.word(genwrapper::kBigEndian);
    if (run == 0) break;
    uint8_t value[4];
    mIn.bytes(value, 4);
    // Runs past the width: the row contradicts the file's size.
    pixels += run;
    if (pixels > mColumns) {
      mFailed = true;
      return false;
    }
    for (long i = 0; store && i < run; ++i, ++at) {
      if (at >= room) {
        if (!ranged) QorSys::debugstring("ERROR: rangecheck in tfthighcontone::getrow");
        ranged = true;
        break;
      }
      std::memcpy(bytes + 4 * at, value, 4);
    }
  }
  getlong();
  return Settle();
}

bool tfthighcontone::getrow(uint8_t* bytes, int length) { return ReadRow(bytes, length, true); }

bool tfthighcontone::skiprow(uint8_t* bytes, int length) { return ReadRow(bytes, length, false); }

bool tfthighcontone::getrowcmyk(uint8_t* pixels, int count) {
  if (!getrow(pixels, 4 * std::max(count, 0))) return false;
  if (count < mColumns) {
    QorSys::debugstring("ERROR: rangecheck in tfthighcontone::getrowcmyk");
    return true;
  }
  for (int i = 0; i < mColumns; ++i) {
    uint8_t* p = pixels + 4 * static_cast<size_t>(i);
    // With an indicator of 0 nothing is masked. Otherwise 0,0,0,0 marks a masked pixel and 1,1,1,1
    // stands for a real pixel without ink, which is turned back into zeros once the mask has told
    // them apart.
    if (mIndicator == 0) {
      mMask[i] = 0;
    } else if (p[0] == 0 && p[1] == 0 && p[2] == 0 && p[3] == 0) {
      mMask[i] = 255;
    } else {
      mMask[i] = 0;
      if (p[0] == 1 && p[1] == 1 && p[2] == 1 && p[3] == 1) std::memset(p, 0, 4);
    }
  }
  return true;
}

// Returns the runs of one row undecoded, or -1 on failure, with each colour packed first byte
// highest.
int tfthighcontone::getraw(int* lengths, uint32_t* values, int maximum) {
  if (mFailed) return -1;
  mIn.skip(2);
  getlong();
  int runs = 0;
  long at = 0;
  bool full = false;
  while (!mIn.failed()) {
    long run = mIn.word(genwrapper::kBigEndian);
    if (run == 0) break;
    uint8_t b[4];
    mIn.bytes(b, 4);
    // Once the arrays are full, runs are still read but dropped, so the input reaches the end of
    // the row.
    if (full) continue;
    if (runs >= maximum) {
      QorSys::debugstring("ERROR: rangecheck in tfthighcontone::getraw");
      full = true;
      continue;
    }
    if (at + run >= mColumns && at + run > mColumns) {
      QorSys::debugstring("tel+run>=hsize !!");
      // Trims the run to the width, where ReadRow would fail: at position 90 of 100, a run of 20
      // becomes 10. Runs after that get length 0.
      run = std::max<long>(mColumns - at, 0);
    }
    lengths[runs] = static_cast<int>(run);
    values[runs] = (uint32_t{b[0]} << 24) | (uint32_t{b[1]} << 16) | (uint32_t{b[2]} << 8) | b[3];
    ++runs;
    at += run;
  }
  getlong();
  return Settle() ? runs : -1;
}

// ---- Single files ----------------------------------------------------------------

namespace {

// Whether the rows of `file` can hold `rows` rows of at least `rowBytes`
// bytes each from the wrapper's base offset on.
bool RowsFit(const genwrapper& wrapper, int64_t rowBytes) {
  return rowBytes * wrapper._vsize() <=
         QorSys::filgeteof(wrapper._input()) - wrapper.getBaseOffset();
}

}  // namespace

tiffitctfile::tiffitctfile(QorSys::fil* file) : genctfile(file) {
  const int format = formatget(nullptr, file);
  if (format != -2 && format != 6) seterror();
  mWrapper = std::make_unique<tftwrapper>(file);
  // Uncompressed rows have a fixed size, so 1000 columns by 2000 rows need 8,000,000 bytes after
  // the base offset.
  if (!mWrapper->corrupt() && !RowsFit(*mWrapper, int64_t{4} * mWrapper->_hsize())) seterror();
  MakeGraphic<tftcontone>();
}

tiffitlwfile::tiffitlwfile(QorSys::fil* file) : genlwfile(file) {
  if (formatget(nullptr, file) != 5) {
    seterror();
    return;
  }
  mWrapper = std::make_unique<tftwrapper>(file);
  // A run of four bytes covers at most 65535 pixels.
  if (!mWrapper->corrupt() &&
      (!RowsFit(*mWrapper, 4) || !gengrafor::RunsCanCover(*mWrapper, 4, 65535))) {
    seterror();
  }
  MakeGraphic<tftlinework>();
}

tiffithcfile::tiffithcfile(QorSys::fil* file) : genlwfile(file) {
  if (formatget(nullptr, file) != 7) seterror();
  mWrapper = std::make_unique<tftwrapper>(file);
  // A run of six bytes covers at most 65535 pixels.
  if (!mWrapper->corrupt() &&
      (!RowsFit(*mWrapper, 12) || !gengrafor::RunsCanCover(*mWrapper, 6, 65535))) {
    seterror();
  }
  MakeGraphic<tfthighcontone>();
}

tiffitfpfile::tiffitfpfile(QorSys::fil* page, const ForeignSubFiles& references)
    : genfpfile(page, references) {
  auto wrapper = std::make_unique<tftwrapper>(page);
  // The reference outlives the move below, since moving the unique_ptr leaves the wrapper itself
  // in place.
  tftwrapper& walk = *wrapper;
  // Must be asked before the first reparse, which overwrites the page's own tags.
  mOwnStrips = !walk.empty();
  mWrapper = std::move(wrapper);
  double ctX = 0.0;
  double ctY = 0.0;
  bool more = walk.reparse();
  // Visits the directories after the page and opens the first of each kind under the name its
  // directory gives. Further ones of a kind already open are passed over. The walk ends when
  // reparse arrives at a final page directory again.
  while (more && walk.gettyp() != genwrapper::kFinalPage) {
    const int kind = walk.gettyp();
    if (kind == genwrapper::kContone && !mCT) {
      if (!OpenSubFile(kTiffItCT, walk.name(), "unable to find TIFF/IT-CT")) {
        seterror();
        return;
      }
      ctX = walk.xpos();
      ctY = walk.ypos();
      mCT = std::make_unique<tiffitctfile>(SubFile(kTiffItCT));
      if (mCT->status() != 0) {
        seterror();
        return;
      }
    } else if (kind == genwrapper::kLineWork && !mLW) {
      if (!OpenSubFile(kTiffItLW, walk.name(), "unable to find TIFF/IT-LW")) {
        seterror();
        return;
      }
      mLWX = walk.xpos();
      mLWY = walk.ypos();
      mLW = std::make_unique<tiffitlwfile>(SubFile(kTiffItLW));
      if (mLW->status() != 0) {
        seterror();
        return;
      }
    } else if (kind == genwrapper::kHighContone && !mHC) {
      if (!OpenSubFile(kTiffItHC, walk.name(), "unable to find TIFF/IT-HC")) {
        seterror();
        return;
      }
      mHCX = walk.xpos();
      mHCY = walk.ypos();
      mHC = std::make_unique<tiffithcfile>(SubFile(kTiffItHC));
      if (mHC->status() != 0) {
        seterror();
        return;
      }
    } else if (kind != genwrapper::kContone && kind != genwrapper::kLineWork &&
               kind != genwrapper::kHighContone) {
      QorSys::debugstring("tiffitfpfile(): Unknown IFD type in FP file");
    }
    more = walk.reparse();
  }
  // A directory that cannot be read, or a chain of directories that loops
  // without coming back to the page, ends the walk as a corrupt page.
  if (!more) {
    seterror();
    return;
  }
  Compose(ctX, ctY, true);
  reset();
}
