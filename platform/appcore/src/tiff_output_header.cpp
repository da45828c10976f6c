/*
 * Builds a baseline TIFF header in memory and puts it into an output stream in front of the rows.
 * The caller's parameters become a list of directory entries in file byte order; the sizes of
 * their values then fix where the single strip starts, and only after that is the header written
 * in one piece. The row writer relies on the results: the strip position goes back to the caller,
 * and a coder gets the place where the strip's byte count belongs. Two stream classes carry the
 * bytes to different kinds of files, and both can overwrite bytes already written, which such a
 * late byte count needs.
 */
#include <appcore/tiff_output_header.h>

#include <appcore/base_color_list.h>
#include <sysio/fil.h>
#include <syslib/file_io.h>

#include <algorithm>
#include <limits>
#include <vector>

namespace TivaneCore {

namespace {

// TIFF field types as stored in an entry. One value takes 1, 2, 4 and 8 bytes in this order.
constexpr uint16_t kTiffHeaderAscii = 2;
constexpr uint16_t kTiffHeaderShort = 3;
constexpr uint16_t kTiffHeaderLong = 4;
constexpr uint16_t kTiffHeaderRational = 5;

constexpr int kTiffHeaderMinIsWhite = 0;
constexpr int kTiffHeaderMinIsBlack = 1;
constexpr int kTiffHeaderRgb = 2;
constexpr int kTiffHeaderSeparated = 5;

// Channels of the widest file written: as many as a job has separations.
constexpr int kTiffHeaderMaxSamples = 64;

// One directory entry with its value in file byte order.
struct TiffHeaderEntry {
  // The count is in values, not bytes: three SHORTs have count 3 and 6 value bytes. Only for texts
  // are both the same.
  uint16_t tag = 0;
  uint16_t type = 0;
  uint32_t count = 0;
  std::vector<uint8_t> value;
};

// Encodes numbers in the byte order of the file. Entry values are encoded when the entry is made,
// so they can later be copied into the header unchanged.
class TiffHeaderBytes {
 public:
  explicit TiffHeaderBytes(bool bigEndian) : mBigEndian(bigEndian) {}
  void Put16(std::vector<uint8_t>& out, uint32_t v) const {
    const auto hi = static_cast<uint8_t>(v >> 8);
    const auto lo = static_cast<uint8_t>(v);
    out.push_back(mBigEndian ? hi : lo);
    out.push_back(mBigEndian ? lo : hi);
  }
  void Put32(std::vector<uint8_t>& out, uint32_t v) const {
    // The order of the halves must follow the order of the bytes in them: 0x00010002 becomes 00 01
    // 00 02 in a big-endian file and 02 00 01 00 in a little-endian one.
    Put16(out, mBigEndian ? v >> 16 : v & 0xFFFF);
    Put16(out, mBigEndian ? v & 0xFFFF : v >> 16);
  }
  TiffHeaderEntry Shorts(uint16_t tag, const std::vector<uint32_t>& values) const {
    TiffHeaderEntry e{tag, kTiffHeaderShort, static_cast<uint32_t>(values.size()), {}};
    for (uint32_t v : values) Put16(e.value, v);
    return e;
  }
  TiffHeaderEntry Long(uint16_t tag, uint32_t v) const {
    TiffHeaderEntry e{tag, kTiffHeaderLong, 1, {}};
    Put32(e.value, v);
    return e;
  }
  TiffHeaderEntry Rational(uint16_t tag, uint32_t numerator, uint32_t denominator) const {
    TiffHeaderEntry e{tag, kTiffHeaderRational, 1, {}};
    Put32(e.value, numerator);
    Put32(e.value, denominator);
    return e;
  }
  // NUL-separated texts, each ending with a NUL.
  static TiffHeaderEntry Texts(uint16_t tag, const std::vector<std::string>& texts) {
    TiffHeaderEntry e{tag, kTiffHeaderAscii, 0, {}};
    for (const std::string& text : texts) {
      // A NUL inside a text would read as the start of another text, so the text ends at its first
      // one. Without a NUL, find gives npos and the whole text is kept.
      const std::string cut = text.substr(0, text.find('\0'));
      e.value.insert(e.value.end(), cut.begin(), cut.end());
      e.value.push_back(0);
    }
    e.count = static_cast<uint32_t>(e.value.size());
    return e;
  }

 private:
  bool mBigEndian;
};

// The photometric interpretation and ink layout of an 8-bit image.
struct TiffHeaderLayout {
  int photometric = kTiffHeaderMinIsBlack;
  int inkSet = 0;
  int extraSamples = 0;
  bool complementedInks = false;
};

// The order of the tests matters: one bit and one sample win over the kind. Kind 5 with 6 samples
// gives ink set 1 and 2 extra samples; kind 5 with 3 samples falls through to RGB without extras.
TiffHeaderLayout TiffHeaderLayoutOf(int bitsPerSample, int samples, int kind) {
  TiffHeaderLayout layout;
  if (bitsPerSample == 1) {
    layout.photometric = kTiffHeaderMinIsWhite;
  } else if (samples == 1) {
    layout.photometric = kTiffHeaderMinIsBlack;
  } else if (kind == 5 && samples >= 4) {
    layout.photometric = kTiffHeaderSeparated;
    layout.inkSet = 1;
    layout.extraSamples = samples - 4;
  } else if (kind == 1) {
    layout.photometric = kTiffHeaderSeparated;
    layout.inkSet = 2;
    layout.complementedInks = true;
  } else if (samples >= 3) {
    layout.photometric = kTiffHeaderRgb;
    layout.extraSamples = samples - 3;
  } else {
    layout.photometric = kTiffHeaderMinIsBlack;
    layout.extraSamples = samples - 1;
  }
  return layout;
}

}  // namespace

TiffOutStream::~TiffOutStream() = default;

bool FilTiffOutStream::Write(const uint8_t* bytes, size_t count) {
  // The file routine takes a long, so a larger count is refused before the cast could change it.
  if (!mFile || count > static_cast<size_t>(std::numeric_limits<long>::max())) return false;
  QorSys::filwri(mFile, bytes, static_cast<long>(count));
  return mFile->GetErrorCode() == 0;
}

int64_t FilTiffOutStream::Position() const { return mFile ? QorSys::filpos(mFile) : -1; }

// Overwrites bytes already written and never extends the file. The position returns to the old
// end, so that the next Write appends again.
bool FilTiffOutStream::WriteAt(int64_t position, const uint8_t* bytes, size_t count) {
  if (!mFile || position < 0) return false;
  const long end = QorSys::filpos(mFile);
  if (position + static_cast<int64_t>(count) > end) return false;
  if (QorSys::filpos(mFile, static_cast<long>(position)) != 0) return false;
  QorSys::filwri(mFile, bytes, static_cast<long>(count));
  QorSys::filpos(mFile, end);
  return mFile->GetErrorCode() == 0;
}

bool FileIOTiffOutStream::Write(const uint8_t* bytes, size_t count) {
  return mFile.WriteExactly(bytes, count);
}

int64_t FileIOTiffOutStream::Position() const { return mFile.IsOpen() ? mFile.GetPosition() : -1; }

bool FileIOTiffOutStream::WriteAt(int64_t position, const uint8_t* bytes, size_t count) {
  const int64_t end = mFile.GetPosition();
  if (position < 0 || position + static_cast<int64_t>(count) > end) return false;
  const bool written = mFile.SetPosition(position) && mFile.WriteExactly(bytes, count);
  // The move back comes first in the expression so that it is tried even when the write failed.
  return mFile.SetPosition(end) && written;
}

// Checks everything and prepares the coder before the first byte is written, so a refused image
// leaves the stream as it was. The info is filled in only after the header has been written.
bool TiffOutputHeader(TiffOutStream& stream, int width, int height, int bitsPerSample,
                      int samplesPerPixel, const ColorspaceInfo& space, int numerator,
                      int denominator, int /*passA*/, int /*passB*/, TiffCompression compression,
                      lzwouttyp* lzw, QorDB::Object* /*clip*/, double clipOriginVertical,
                      double clipOriginHorizontal, const std::string& software,
                      TiffHeaderInfo& info, const std::string& /*extra*/) {
  const bool coded = compression == kTiffCompressionLZW;
  if (!coded && compression != kTiffCompressionNone) return false;
  if (coded && !lzw) return false;
  if (width <= 0 || height <= 0 || samplesPerPixel < 1 || samplesPerPixel > kTiffHeaderMaxSamples) {
    return false;
  }
  if (bitsPerSample != 8 && !(bitsPerSample == 1 && samplesPerPixel == 1)) return false;
  // One-bit rows are padded to whole bytes: 10 pixels take 2 bytes. An 8-bit row of 10 pixels with
  // 4 samples takes 40.
  const uint64_t rowBytes =
      bitsPerSample == 1 ? (static_cast<uint64_t>(width) + 7) / 8
                         : static_cast<uint64_t>(width) * static_cast<uint64_t>(samplesPerPixel);
  const uint64_t imageBytes = rowBytes * static_cast<uint64_t>(height);

  const TiffHeaderLayout layout =
      TiffHeaderLayoutOf(bitsPerSample, samplesPerPixel, space.getKind());
  const TiffHeaderBytes bytes(stream.IsBigEndian());
  const auto samples = static_cast<uint32_t>(samplesPerPixel);
  // Both numbers must be positive; otherwise the pair is replaced as a whole by 72/1.
  const bool resolutionGiven = numerator > 0 && denominator > 0;
  const auto resolutionNumerator = static_cast<uint32_t>(resolutionGiven ? numerator : 72);
  const auto resolutionDenominator = static_cast<uint32_t>(resolutionGiven ? denominator : 1);

  // TIFF wants the entries in ascending tag order, so a new one has to be inserted at its place by
  // number.
  std::vector<TiffHeaderEntry> entries;
  entries.push_back(bytes.Long(256, static_cast<uint32_t>(width)));
  entries.push_back(bytes.Long(257, static_cast<uint32_t>(height)));
  entries.push_back(
      bytes.Shorts(258, std::vector<uint32_t>(samples, static_cast<uint32_t>(bitsPerSample))));
  entries.push_back(bytes.Shorts(259, {static_cast<uint32_t>(compression)}));
  entries.push_back(bytes.Shorts(262, {static_cast<uint32_t>(layout.photometric)}));
  // The strip offset depends on the size of the finished directory, so its entry is a placeholder
  // for now. The byte count stands three entries later; an entry added between them would break
  // the index used below.
  const size_t stripOffsetEntry = entries.size();
  entries.push_back(bytes.Long(273, 0));
  entries.push_back(bytes.Shorts(277, {samples}));
  // Rows per strip equals the height: the whole image is one strip.
  entries.push_back(bytes.Long(278, static_cast<uint32_t>(height)));
  entries.push_back(bytes.Long(279, 0));
  entries.push_back(bytes.Rational(282, resolutionNumerator, resolutionDenominator));
  entries.push_back(bytes.Rational(283, resolutionNumerator, resolutionDenominator));
  entries.push_back(bytes.Shorts(284, {1}));
  entries.push_back(bytes.Shorts(296, {2}));
  if (!software.empty()) entries.push_back(TiffHeaderBytes::Texts(305, {software}));
  // The same flag sets the predictor tag and goes to the coder, so that the header and the coded
  // rows agree.
  const bool differenced = coded && lzw->GetPredictor() == 2 && bitsPerSample == 8;
  if (differenced) entries.push_back(bytes.Shorts(317, {2}));
  if (layout.inkSet != 0) {
    entries.push_back(bytes.Shorts(332, {static_cast<uint32_t>(layout.inkSet)}));
    // Names are written only if there is one for every sample, extra samples included.
    if (space.getSeparationCount() >= samplesPerPixel) {
      std::vector<std::string> names;
      for (int i = 0; i < samplesPerPixel; ++i) names.push_back(space.getSeparation(i)->getName());
      entries.push_back(TiffHeaderBytes::Texts(333, names));
    }
    entries.push_back(bytes.Shorts(334, {samples}));
    if (layout.complementedInks) entries.push_back(bytes.Shorts(336, {255, 0}));
  }
  if (layout.extraSamples > 0) {
    entries.push_back(
        bytes.Shorts(338, std::vector<uint32_t>(static_cast<size_t>(layout.extraSamples), 0)));
  }

  // The directory right after the 8-byte header, then the values that do
  // not fit into their entries (each on an even offset), then the rows.
  const uint64_t directoryEnd = 8 + 2 + 12 * uint64_t{entries.size()} + 4;
  // First pass: finds where the rows start. An uncoded 8-bit RGB image without a software text has
  // 13 entries, so the directory ends at 8 + 2 + 156 + 4 = 170; the values of 6, 8 and 8 bytes
  // move the rows to 192.
  uint64_t dataAt = directoryEnd;
  for (const TiffHeaderEntry& e : entries) {
    if (e.value.size() > 4) dataAt += (e.value.size() + 1) & ~size_t{1};
  }
  // Offsets in this format have 32 bits. The image size is tested alone first, so the sum after it
  // can't wrap.
  if (imageBytes > std::numeric_limits<uint32_t>::max() ||
      dataAt + imageBytes > std::numeric_limits<uint32_t>::max()) {
    return false;
  }
  // Replaces four bytes by four bytes, so the sizes computed above still hold.
  entries[stripOffsetEntry] = bytes.Long(273, static_cast<uint32_t>(dataAt));
  // A coded strip's byte count is known only at its end: the row writer
  // fills it in then.
  entries[stripOffsetEntry + 3] = bytes.Long(279, coded ? 0 : static_cast<uint32_t>(imageBytes));
  if (coded) {
    // File offset of the byte count's value: tag, type and count take the first 8 bytes of its
    // entry. With the strip offset at index 5 this is 8 + 2 + 12 * 8 + 8 = 114.
    const uint32_t countOffset = 8 + 2 + 12 * static_cast<uint32_t>(stripOffsetEntry + 3) + 8;
    if (!lzw->Prepare(width, height, bitsPerSample, samplesPerPixel, stream.IsBigEndian(),
                      countOffset, differenced)) {
      return false;
    }
  }

  std::vector<uint8_t> out;
  out.reserve(static_cast<size_t>(dataAt));
  // "MM" or "II" tells the reader the byte order; 42 marks a TIFF, and 8 is the offset of the
  // directory.
  out.push_back(stream.IsBigEndian() ? 'M' : 'I');
  out.push_back(out.back());
  bytes.Put16(out, 42);
  bytes.Put32(out, 8);
  bytes.Put16(out, static_cast<uint32_t>(entries.size()));
  // Second pass: must round sizes exactly as the first one did, or the offsets would not match the
  // values appended below.
  uint64_t valueAt = directoryEnd;
  for (const TiffHeaderEntry& e : entries) {
    bytes.Put16(out, e.tag);
    bytes.Put16(out, e.type);
    bytes.Put32(out, e.count);
    if (e.value.size() > 4) {
      bytes.Put32(out, static_cast<uint32_t>(valueAt));
      valueAt += (e.value.size() + 1) & ~size_t{1};
    } else {
      out.insert(out.end(), e.value.begin(), e.value.end());
      // Short values stand at the start of the four-byte field in either byte order, with the
      // padding after them.
      out.insert(out.end(), 4 - e.value.size(), uint8_t{0});
    }
  }
  // A next-directory offset of zero ends the chain: the file has one image.
  bytes.Put32(out, 0);
  for (const TiffHeaderEntry& e : entries) {
    if (e.value.size() <= 4) continue;
    out.insert(out.end(), e.value.begin(), e.value.end());
    if (e.value.size() % 2 != 0) out.push_back(0);
  }
  if (!stream.Write(out.data(), out.size())) return false;

  info.imageOffset = static_cast<uint32_t>(dataAt);
  info.imageBytes = imageBytes;
  info.photometric = layout.photometric;
  info.inkSet = layout.inkSet;
  info.extraSamples = layout.extraSamples;
  info.clipOriginVertical = clipOriginVertical;
  info.clipOriginHorizontal = clipOriginHorizontal;
  return true;
}

}  // namespace TivaneCore
