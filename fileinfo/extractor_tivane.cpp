// The job-file extractor: reads the header, the separation block (tag 0) and
// the page-box block (tag 19) of the system's own job files with a reader of
// its own. Every read is bounded by the block it belongs to and by the end
// of the file, whatever the counts in the file say.
#include <fileinfo/extractor.h>

#include <sysio/fil.h>
#include <syslib/text.h>

#include <algorithm>
#include <memory>
#include <string>

namespace QorSys {

namespace {

// A tag below zero or equal to kTagEnd ends the walk over the blocks. A kTagSkipped block carries
// a length of its own at its start.
constexpr int32_t kTagSeparations = 0;
constexpr int32_t kTagSkipped = 2;
constexpr int32_t kTagEnd = 5;
constexpr int32_t kTagBoxes = 19;
// From this version on, a length follows every tag, so blocks that are not understood can be
// stepped over.
constexpr int kFirstVersionWithLengths = 11;
// Room for 254 name bytes and the closing zero.
constexpr int kNameBufferSize = 255;
// Box coordinates are in the file's units per inch, the resolution of its
// header; a header without one means the older fixed 12000.
constexpr double kDefaultUnitsPerInch = 12000.0;

// The file and the end of the block being read: nothing is read at or past
// `end`.
class BlockReader {
 public:
  // Holds no position of its own and does not own the file: all readers on one file move the same
  // file position, so the header reader continues where a block reader stopped.
  BlockReader(fil* file, long end) : mFile(file), mEnd(end) {}

  long Position() const { return filpos(mFile); }
  long End() const { return mEnd; }
  // Subtracting from the end, not adding to the position, keeps a huge count from overflowing.
  // With the end at 100 and the position at 97, Has(3) holds and Has(4) does not.
  bool Has(long count) const { return Position() <= mEnd - count; }
  bool Read8(uint32_t& value) { return Read(1, value); }
  bool Read16(uint32_t& value) { return Read(2, value); }
  bool Read32(uint32_t& value) { return Read(4, value); }
  bool Skip(long count) {
    if (!Has(count)) return false;
    return filpos(mFile, Position() + count) == 0;
  }
  bool Seek(long position) {
    // The end itself is allowed; a read from there then fails in Has.
    if (position < 0 || position > mEnd) return false;
    return filpos(mFile, position) == 0;
  }

 private:
  bool Read(long count, uint32_t& value) {
    // A failed read leaves 0, which the unchecked header reads of ExtractFileInfo count on.
    value = 0;
    if (!Has(count)) return false;
    uint8_t bytes[4];
    if (filrea(mFile, bytes, count) != 0) return false;
    // The most significant byte comes first: 00 00 01 2C gives 300.
    for (long i = 0; i < count; ++i) value = value << 8 | bytes[i];
    return true;
  }
  fil* mFile;
  long mEnd;
};

// kRead also covers a block that was cut short; the records before the cut stay listed.
enum class SeparationResult { kRead, kNameTooLong };

// The separation block. The count of the block is believed only as far as
// the block holds records.
SeparationResult ReadSeparations(BlockReader& in, int version, QorFileInfo& info) {
  uint32_t value = 0;
  // The part before the count has a stored 16-bit length from version 18 on and is 8 bytes long
  // before that.
  if (version >= 18) {
    if (!in.Read16(value) || !in.Skip(static_cast<long>(value))) return SeparationResult::kRead;
  } else if (!in.Skip(8)) {
    return SeparationResult::kRead;
  }
  uint32_t count = 0;
  if (!in.Read32(count)) return SeparationResult::kRead;
  // Provisional: after kRead the caller replaces it with the number of separations really listed.
  info.SetSeparationCount(count);
  for (uint32_t i = 0; i < count && in.Has(1); ++i) {
    long recordEnd = in.End();
    if (version >= 18) {
      uint32_t length = 0;
      if (!in.Read16(length)) break;
      // A record cannot reach beyond its block: at position 1000 with length 60 and a block end of
      // 1040, it ends at 1040.
      recordEnd = std::min(in.Position() + static_cast<long>(length), in.End());
    }
    // The name: bytes up to a zero byte, at most 254 of them.
    std::string name;
    bool ended = false;
    for (int n = 0; n < kNameBufferSize; ++n) {
      uint32_t byte = 0;
      if (!in.Read8(byte)) break;
      if (byte == 0) {
        ended = true;
        break;
      }
      name.push_back(static_cast<char>(byte));
    }
    if (!ended) {
      // 254 bytes and a zero pass; 255 bytes without a zero do not.
      if (name.size() >= static_cast<size_t>(kNameBufferSize)) {
        return SeparationResult::kNameTooLong;
      }
      break;  // the block ended inside the name
    }
    uint32_t angle = 0;
    uint32_t colour[7] = {};
    if (!in.Read32(angle)) break;
    bool complete = true;
    // After the first failed read, the && stops further reads.
    for (uint32_t& c : colour) complete = complete && in.Read8(c);
    if (!complete) break;
    QorFileInfoSeparation separation;
    // The angle is signed 16.16 fixed point: 0x002D0000 is 45.0 and 0xFFF10000 is -15.0.
    separation.mAngle = static_cast<int32_t>(angle) / 65536.0;
    separation.mRealSeparation = true;
    separation.mAngleValid = separation.mAngle >= -360.0 && separation.mAngle <= 360.0;
    separation.mCyan = static_cast<uint8_t>(colour[0]);
    separation.mMagenta = static_cast<uint8_t>(colour[1]);
    separation.mYellow = static_cast<uint8_t>(colour[2]);
    separation.mBlack = static_cast<uint8_t>(colour[3]);
    separation.mRed = static_cast<uint8_t>(colour[4]);
    separation.mGreen = static_cast<uint8_t>(colour[5]);
    separation.mBlue = static_cast<uint8_t>(colour[6]);
    if (version >= 8) {
      uint32_t flag = 0;
      if (!in.Read8(flag) || !in.Skip(1)) break;
      separation.mOpaque = flag != 0;
    }
    // Records that store no kind count as kind 1 and are listed.
    uint32_t kind = 1;
    if (version >= 18) {
      // The fields of later versions, each only while the record has room.
      auto room = [&](long count) { return in.Position() + count <= recordEnd; };
      // Skips four bytes, or what is left of the record if that is less.
      if (room(1) && !in.Skip(std::min(4L, recordEnd - in.Position()))) break;
      if (version >= 20 && room(1)) {
        for (long skip : {4L, 4L, 2L, 16L}) {
          if (!room(skip)) break;
          in.Skip(skip);
        }
        uint32_t stored = 0;
        if (room(4) && in.Read32(stored)) kind = stored;
      }
      // Continues at the stored record end wherever the fields above stopped. Even a length of 0
      // makes progress, because its own two bytes have been consumed.
      if (!in.Seek(recordEnd)) break;
    }
    // Nameless records and those of kind 2 are read in full, to reach the next record, but not
    // listed.
    if (!name.empty() && kind != 2) {
      separation.mWideName = version >= 20 ? UTF8ToUni16String(name) : PlatformToUni16String(name);
      info.AddSeparation(separation);
      // Page 0 exists because the caller sets the page count to 1 first.
      info.GetPageInfo(0).AddSeparation(separation);
    }
  }
  return SeparationResult::kRead;
}

QorFileInfoBox::Box BoxKind(int32_t kind) {
  switch (kind) {
    case 1:
      return QorFileInfoBox::kCropBox;
    case 2:
      return QorFileInfoBox::kBleedBox;
    case 3:
      return QorFileInfoBox::kArtBox;
    case 4:
      return QorFileInfoBox::kTrimBox;
    default:
      return QorFileInfoBox::kMediaBox;
  }
}

// Box entries up to the end mark -1, or to the end of the block.
void ReadBoxes(BlockReader& in, double unitsPerInch, QorFileInfo& info) {
  uint32_t kind = 0;
  while (in.Read32(kind) && static_cast<int32_t>(kind) != -1) {
    uint32_t v[4] = {};
    if (!in.Read32(v[0]) || !in.Read32(v[1]) || !in.Read32(v[2]) || !in.Read32(v[3])) break;
    // The conversion to double comes before the subtraction, so coordinates of opposite sign
    // cannot overflow. From 0 to 24000 at 12000 units per inch is 2 inches, or 50.8 mm.
    const auto millimetres = [unitsPerInch](uint32_t from, uint32_t to) {
      return static_cast<float>(
          (static_cast<double>(static_cast<int32_t>(to)) - static_cast<int32_t>(from)) /
          unitsPerInch * 25.4);
    };
    const QorFileInfoBox box(BoxKind(static_cast<int32_t>(kind)), millimetres(v[0], v[1]),
                             millimetres(v[2], v[3]));
    // The record keeps repeated boxes of one kind, while the page refuses all but the first.
    info.AddBox(box);
    info.GetPageInfo(0).AddBox(box);
  }
}

}  // namespace

QorFileInfoExtractorTivane::QorFileInfoExtractorTivane(const FileSpec& fileSpec,
                                                       StatusReporting* status)
    : QorFileInfoExtractorFromFile(fileSpec, status) {}

// Reads the header, then walks from tag to tag until an end tag, a failed read or a position
// outside the file. Null means that the file could not be opened, that its first two words were
// incomplete, or that the version is outside 5 to 20; later trouble still returns what was
// gathered.
QorFileInfo* QorFileInfoExtractorTivane::ExtractFileInfo(unsigned long flags) {
  fil file;
  if (openFile(&file, nullptr, mFileSpec) < 0) return nullptr;
  const long fileEnd = filgeteof(&file);
  BlockReader header(&file, fileEnd);
  uint32_t magic = 0;
  uint32_t versionWord = 0;
  if (!header.Read32(magic) || !header.Read32(versionWord)) return nullptr;
  const int tens = static_cast<int>(versionWord >> 8 & 0xFF);
  const int units = static_cast<int>(versionWord & 0xFF);
  // The low two bytes are characters: 0x3138 is "18" and gives 8 + 10 * 1 = 18, while 0x2038, with
  // a space for the tens, gives 8.
  const int version = units - '0' + (tens == ' ' ? 0 : 10 * (tens - '0'));
  if (version < 5 || version > 20) return nullptr;

  auto info = std::make_unique<QorFileInfo>();
  info->SetPageCount(1);
  uint32_t resolution = 0;
  uint32_t height = 0;
  uint32_t width = 0;
  header.Read32(resolution);
  header.Read32(height);
  header.Read32(width);
  info->SetResolutions(resolution, resolution);
  if (version >= kFirstVersionWithLengths) {
    // These versions store the sizes multiplied by 127: 1270000 becomes 10000 pixels.
    height /= 127;
    width /= 127;
  }
  header.Skip(16);
  info->SetSizes(static_cast<float>(width), static_cast<float>(height), kFileSizePixels);
  uint32_t found = QorFileInfo::kInfoSizes;

  uint32_t tagWord = 0;
  bool going = header.Read32(tagWord);
  long previousBlock = -1;
  while (going) {
    const auto tag = static_cast<int32_t>(tagWord);
    if (tag < 0 || tag == kTagEnd) break;
    long next = -1;
    long blockEnd = fileEnd;
    if (version >= kFirstVersionWithLengths) {
      uint32_t length = 0;
      if (!header.Read32(length)) break;
      // Counted from behind the length word. Only blockEnd is cut to the file end, so an overlong
      // block is still read as far as it goes before the walk stops below.
      next = filpos(&file) + static_cast<long>(length);
      blockEnd = std::min(next, fileEnd);
    } else {
      // Without block lengths, reaching the same position again means that the walk is going in a
      // circle.
      if (filpos(&file) == previousBlock) break;
      previousBlock = filpos(&file);
    }
    BlockReader block(&file, blockEnd);
    if (tag == kTagSeparations) {
      // Ends the walk without marking separations as available; the sizes remain valid.
      if (ReadSeparations(block, version, *info) == SeparationResult::kNameTooLong) break;
      found |= QorFileInfo::kInfoSeparations;
      info->SetSeparationCount(static_cast<uint32_t>(info->GetSeparations().size()));
      if (version < kFirstVersionWithLengths) break;
    } else if (tag == kTagSkipped) {
      uint32_t length = 0;
      if (!block.Read32(length)) break;
      // The block's own length replaces any target computed above.
      next = filpos(&file) + static_cast<long>(length);
    } else if (tag == kTagBoxes && (flags & QorFileInfo::kInfoBoxes) != 0) {
      // A resolution of 0, or one that is negative when read as signed, selects the default units.
      const auto resolutionValue = static_cast<int32_t>(resolution);
      ReadBoxes(block, resolutionValue > 0 ? resolutionValue : kDefaultUnitsPerInch, *info);
      found |= QorFileInfo::kInfoBoxes;
    }
    // Older files give no length for the other blocks, so there is no way to find what follows
    // them.
    if (version < kFirstVersionWithLengths && tag != kTagSkipped) break;
    if (next < 0 || next > fileEnd || filpos(&file, next) != 0) break;
    going = header.Read32(tagWord);
  }
  file.Close();
  info->SetInfoTypesAvailable(found);
  info->SetFileColorSpace(QorFileInfo::kColorspaceSeparations);
  info->SetFileFormat(QorPreviewGeneratorFromAnyFile::kJobFormatTivane);
  return info.release();
}

}  // namespace QorSys
