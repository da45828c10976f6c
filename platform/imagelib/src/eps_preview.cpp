/*
 * Extracts small preview images from the places an EPS file can keep them. One function reads the
 * DOS header, whose offsets tell where the PostScript, metafile and TIFF parts lie. Another walks
 * the records of a Windows metafile until one holds a bitmap that can be decoded, and a third
 * reads the hexadecimal preview in the PostScript comments. Both image readers validate sizes
 * before allocating pixels, then pick source pixels through ImageScale to fit the requested size.
 * They return null when they find no usable preview.
 */
#include "platform/imagelib/src/eps_preview_p.h"

#include "platform/imagelib/src/bytes_p.h"
#include "platform/imagelib/src/scale_p.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace QorSys::EpsPreview {

namespace {

constexpr uint32_t kMaxBitmapSide = 20000;
// The EPSI preview stands in the header comments; so far into the section
// is enough to find it.
constexpr uint64_t kPreviewSearchBytes = 1u << 20;

// The DIB at `dib` (a BITMAPINFOHEADER or BITMAPCOREHEADER, its palette and
// its rows), scaled to fit; null when it is none we read.
std::unique_ptr<QorImage> DecodeDib(const uint8_t* dib, size_t size, uint32_t maxSize) {
  // 12 bytes is the smaller of the two header kinds, so its fields can be read before the size is
  // tested again.
  if (size < 12) return nullptr;
  const uint32_t headerSize = ImageBytes::LittleEndian32(dib);
  int64_t width = 0;
  int64_t height = 0;
  uint16_t planes = 0;
  uint16_t bits = 0;
  uint32_t compression = 0;
  uint32_t colours = 0;
  size_t paletteEntry = 4;
  if (headerSize == 12) {
    width = ImageBytes::LittleEndian16(dib + 4);
    height = ImageBytes::LittleEndian16(dib + 6);
    planes = ImageBytes::LittleEndian16(dib + 8);
    bits = ImageBytes::LittleEndian16(dib + 10);
    // The small header is followed by palette entries of 3 bytes; the larger ones use 4.
    paletteEntry = 3;
  } else if (headerSize >= 40 && headerSize <= 124 && size >= headerSize) {
    // Signed, because a negative height marks rows stored from the top down.
    width = static_cast<int32_t>(ImageBytes::LittleEndian32(dib + 4));
    height = static_cast<int32_t>(ImageBytes::LittleEndian32(dib + 8));
    planes = ImageBytes::LittleEndian16(dib + 12);
    bits = ImageBytes::LittleEndian16(dib + 14);
    compression = ImageBytes::LittleEndian32(dib + 16);
    colours = ImageBytes::LittleEndian32(dib + 32);
  } else {
    return nullptr;
  }
  const bool topDown = height < 0;
  // In 64 bits even the lowest 32-bit height can be negated without overflow.
  height = height < 0 ? -height : height;
  if (planes != 1 || compression != 0 || width <= 0 || height <= 0 || width > kMaxBitmapSide ||
      height > kMaxBitmapSide) {
    return nullptr;
  }
  if (bits != 1 && bits != 4 && bits != 8 && bits != 24 && bits != 32) return nullptr;
  // A count of zero stands for the full palette, and one that is too large is cut to it: 16
  // entries at 4 bits.
  if (bits <= 8 && (colours == 0 || colours > (1u << bits))) colours = 1u << bits;
  if (bits > 8) colours = 0;
  const size_t paletteAt = headerSize;
  const size_t pixelsAt = paletteAt + size_t{colours} * paletteEntry;
  // Rows are padded to a multiple of 4 bytes. 5 pixels of 24 bits take 15 bytes: (120 + 31) / 32 *
  // 4 = 16.
  const size_t rowBytes = ((static_cast<size_t>(width) * bits + 31) / 32) * 4;
  // The palette end is tested first, so that size - pixelsAt cannot wrap.
  if (pixelsAt > size || rowBytes * static_cast<size_t>(height) > size - pixelsAt) return nullptr;

  uint32_t outWidth = 0;
  uint32_t outHeight = 0;
  ImageScale::FitInside(static_cast<uint32_t>(width), static_cast<uint32_t>(height), maxSize,
                        outWidth, outHeight);
  auto image = std::make_unique<QorImage>(QorImage::kImageFormatRGB, outWidth, outHeight);
  image->SetSourceSizes(static_cast<uint32_t>(width), static_cast<uint32_t>(height));
  for (uint32_t y = 0; y < outHeight; ++y) {
    const uint32_t sy = ImageScale::SourceIndex(y, outHeight, static_cast<uint32_t>(height));
    // Without a negative height the bottom row is stored first: of 10 rows, row 0 of the image is
    // stored row 9.
    const size_t stored = topDown ? sy : static_cast<size_t>(height) - 1 - sy;
    const uint8_t* row = dib + pixelsAt + stored * rowBytes;
    uint8_t* out = image->GetRow(y);
    for (uint32_t x = 0; x < outWidth; ++x) {
      const uint32_t sx = ImageScale::SourceIndex(x, outWidth, static_cast<uint32_t>(width));
      uint8_t rgb[3] = {0, 0, 0};
      if (bits >= 24) {
        const uint8_t* p = row + size_t{sx} * (bits / 8);
        // Pixels are stored as blue, green, red, and so are the palette entries below.
        rgb[0] = p[2];
        rgb[1] = p[1];
        rgb[2] = p[0];
      } else {
        const size_t bit = size_t{sx} * bits;
        // The leftmost pixel sits in the highest bits. At 4 bits, pixel 3 starts at bit 12: byte
        // 1, shift 8 - 4 - 4 = 0, so the low half of that byte.
        const uint32_t index = (row[bit / 8] >> (8 - bits - bit % 8)) & ((1u << bits) - 1);
        const uint8_t* entry = dib + paletteAt + size_t{index} * paletteEntry;
        rgb[0] = entry[2];
        rgb[1] = entry[1];
        rgb[2] = entry[0];
      }
      std::memcpy(out + 3 * size_t{x}, rgb, 3);
    }
  }
  return image;
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Lines of a byte source, ending with CR, LF or CR LF.
class LineReader {
 public:
  LineReader(ImageByteSource& source, uint64_t limit)
      : mSource(source), mLimit(std::min(limit, source.GetSize())) {}
  bool Next(std::string& line) {
    line.clear();
    if (mAt >= mLimit) return false;
    while (mAt < mLimit) {
      if (mBufferAt >= mBuffer.size()) {
        // Reads ahead in blocks of up to 64 KiB, but mAt counts only the bytes handed out, so
        // Position() stays exact.
        mBuffer.resize(static_cast<size_t>(std::min<uint64_t>(64 * 1024, mLimit - mAt)));
        mBuffer.resize(mSource.ReadAt(mAt, mBuffer.data(), mBuffer.size()));
        mBufferAt = 0;
        if (mBuffer.empty()) {
          // When the source yields nothing more, going to the limit makes the next call return
          // false instead of trying again.
          mAt = mLimit;
          break;
        }
      }
      const char c = static_cast<char>(mBuffer[mBufferAt++]);
      ++mAt;
      if (c == '\n') break;
      if (c == '\r') {
        mPendingCr = true;
        break;
      }
      if (mPendingCr) mPendingCr = false;
      if (line.size() < 4096) line.push_back(c);
    }
    return true;
  }
  uint64_t Position() const { return mAt; }

 private:
  ImageByteSource& mSource;
  uint64_t mLimit;
  uint64_t mAt = 0;
  std::vector<uint8_t> mBuffer;
  size_t mBufferAt = 0;
  bool mPendingCr = false;
};

}  // namespace

// Reports offsets and lengths as stored, without comparing them with the file size. `header` is
// changed only when the signature matches.
bool ReadDosHeader(ImageByteSource& file, DosHeader& header) {
  uint8_t bytes[30];
  if (file.ReadAt(0, bytes, sizeof bytes) != sizeof bytes) return false;
  if (std::memcmp(bytes, "\xC5\xD0\xD3\xC6", 4) != 0) return false;
  header.postScriptStart = ImageBytes::LittleEndian32(bytes + 4);
  header.postScriptLength = ImageBytes::LittleEndian32(bytes + 8);
  header.wmfStart = ImageBytes::LittleEndian32(bytes + 12);
  header.wmfLength = ImageBytes::LittleEndian32(bytes + 16);
  header.tiffStart = ImageBytes::LittleEndian32(bytes + 20);
  header.tiffLength = ImageBytes::LittleEndian32(bytes + 24);
  return true;
}

std::unique_ptr<QorImage> ReadMetafileBitmap(ImageByteSource& metafile, uint32_t maxSize) {
  // Metafile previews are small; a larger one is not read.
  const uint64_t size = metafile.GetSize();
  // 18 bytes is the metafile header itself; anything shorter cannot hold one.
  if (size < 18 || size > (64u << 20)) return nullptr;
  std::vector<uint8_t> bytes(static_cast<size_t>(size));
  if (metafile.ReadAt(0, bytes.data(), bytes.size()) != bytes.size()) return nullptr;
  size_t at = 0;
  if (ImageBytes::LittleEndian32(bytes.data()) == 0x9AC6CDD7u) at = 22;  // placeable header
  if (at + 18 > bytes.size()) return nullptr;
  const uint16_t headerWords = ImageBytes::LittleEndian16(&bytes[at + 2]);
  if (headerWords != 9) return nullptr;
  at += 18;
  while (at + 6 <= bytes.size()) {
    const uint64_t words = ImageBytes::LittleEndian32(&bytes[at]);
    const uint16_t function = ImageBytes::LittleEndian16(&bytes[at + 4]);
    // The record size counts 16-bit words and includes its own 6-byte head. Below 3 words,
    // paramSize would wrap, and a size of 0 would never advance the loop.
    if (words < 3 || words * 2 > bytes.size() - at) return nullptr;
    const uint8_t* params = &bytes[at + 6];
    const size_t paramSize = static_cast<size_t>(words * 2 - 6);
    // Stays 0 for records without a bitmap; otherwise it is the length of the fixed parameters in
    // front of the DIB.
    size_t dibAt = 0;
    switch (function) {
      case 0x0000:  // end of file
        return nullptr;
      case 0x0F43:  // StretchDIB
        dibAt = 22;
        break;
      case 0x0B41:  // DIBStretchBlt
        dibAt = 20;
        break;
      case 0x0940:  // DIBBitBlt
        dibAt = 16;
        break;
      case 0x0D33:  // SetDIBitsToDevice
        dibAt = 18;
        break;
      default:
        break;
    }
    if (dibAt != 0 && dibAt < paramSize) {
      // A bitmap that cannot be decoded does not end the search; a later record may hold a usable
      // one.
      if (auto image = DecodeDib(params + dibAt, paramSize - dibAt, maxSize)) return image;
    }
    at += static_cast<size_t>(words * 2);
  }
  return nullptr;
}

std::unique_ptr<QorImage> ReadEpsiPreview(ImageByteSource& postScript, uint32_t maxSize) {
  LineReader lines(postScript, kPreviewSearchBytes);
  std::string line;
  unsigned width = 0;
  unsigned height = 0;
  unsigned depth = 0;
  bool found = false;
  while (lines.Next(line)) {
    if (line.rfind("%%BeginPreview:", 0) == 0) {
      unsigned count = 0;
      // Three numbers are enough: the line count at the end is read but not needed.
      found = std::sscanf(line.c_str() + 15, "%u %u %u %u", &width, &height, &depth, &count) >= 3;
      break;
    }
    // The preview comes before the program: past the first line that is no
    // comment (blank lines aside) there is none.
    if (!line.empty() && line[0] != '%') return nullptr;
  }
  if (!found || width == 0 || height == 0 || width > kMaxBitmapSide || height > kMaxBitmapSide) {
    return nullptr;
  }
  if (depth != 1 && depth != 2 && depth != 4 && depth != 8) return nullptr;
  // Rows are filled up to whole bytes: 10 pixels of 1 bit take (10 + 7) / 8 = 2 bytes.
  const size_t rowBytes = (size_t{width} * depth + 7) / 8;
  // Two hexadecimal digits per byte must fit in what is left of the section.
  if (rowBytes * height > (postScript.GetSize() - lines.Position()) / 2 + 1) return nullptr;
  // Zero means white here, so rows missing from a shortened preview come out white.
  std::vector<uint8_t> data(rowBytes * height, 0);
  size_t filled = 0;
  // Continue from where the header line ended.
  WindowByteSource after(postScript, lines.Position(), postScript.GetSize() - lines.Position());
  // A new reader over the rest of the section, so the hexadecimal data is not held to the search
  // limit.
  LineReader hex(after, after.GetSize());
  while (filled < data.size() && hex.Next(line)) {
    // Tested before the digits are collected, since letters of this comment such as E and d would
    // pass as hexadecimal.
    if (line.rfind("%%EndPreview", 0) == 0) break;
    int high = -1;
    for (char c : line) {
      const int v = HexValue(c);
      // Skips the '%' that starts each line, as well as spaces.
      if (v < 0) continue;
      if (high < 0) {
        high = v;
      } else {
        data[filled++] = static_cast<uint8_t>(high << 4 | v);
        high = -1;
        if (filled == data.size()) break;
      }
    }
  }

  uint32_t outWidth = 0;
  uint32_t outHeight = 0;
  ImageScale::FitInside(width, height, maxSize, outWidth, outHeight);
  auto image = std::make_unique<QorImage>(QorImage::kImageFormatGrayscale, outWidth, outHeight);
  image->SetSourceSizes(width, height);
  const unsigned maxValue = (1u << depth) - 1;
  for (uint32_t y = 0; y < outHeight; ++y) {
    const uint8_t* row =
        data.data() + size_t{ImageScale::SourceIndex(y, outHeight, height)} * rowBytes;
    uint8_t* out = image->GetRow(y);
    for (uint32_t x = 0; x < outWidth; ++x) {
      const size_t bit = size_t{ImageScale::SourceIndex(x, outWidth, width)} * depth;
      const unsigned value = (row[bit / 8] >> (8 - depth - bit % 8)) & maxValue;
      // Spreads the depth over 0 to 255 and inverts it, as the highest value is black. At 2 bits,
      // value 1 gives 255 - 255 / 3 = 170.
      out[x] = static_cast<uint8_t>(255 - value * 255 / maxValue);
    }
  }
  return image;
}

}  // namespace QorSys::EpsPreview
