/*
 * Reads Photoshop documents, in the normal and the large form, and turns their merged image into
 * channel rows or a scaled preview. ReadHeader must succeed first: it walks the sections in file
 * order, keeps the palette and the image resources, and leaves mImageData at the start of the
 * merged image. OpenComposite with ReadChannelRow then gives full-width rows and refuses
 * incomplete data, while ReadComposite with ReadRow makes a preview and puts up with a truncated
 * file. Both paths fill mCompression and the row tables and share mPacked as scratch space, so one
 * reader must not serve two threads at once.
 */
#include <imagelib/psd_reader.h>

#include "platform/imagelib/src/bytes_p.h"
#include "platform/imagelib/src/scale_p.h"
#include "platform/imagelib/src/separations_p.h"

#include <imagelib/image.h>

#include <algorithm>
#include <cstring>

namespace QorSys {

namespace {

// Together with kMaxSide this bounds the table of packed rows: 56 times 300000 is 16800000
// entries.
constexpr uint32_t kPsdMaxChannels = 56;
constexpr uint32_t kMaxSide = 300000;
// Image resources larger than this are not read (they hold nothing we use
// that large; the section is skipped).
constexpr uint64_t kMaxResourceBytes = 16u << 20;

// A short read counts as failure, so callers need not compare counts themselves.
bool ReadExact(ImageByteSource& source, uint64_t at, void* bytes, size_t count) {
  return source.ReadAt(at, bytes, count) == count;
}

// wide selects an 8-byte length. The high word is widened before the shift, because shifting a
// 32-bit value by 32 is undefined.
bool ReadLength(ImageByteSource& source, uint64_t at, bool wide, uint64_t& value) {
  uint8_t bytes[8];
  if (!ReadExact(source, at, bytes, wide ? 8 : 4)) return false;
  value =
      wide ? (uint64_t{ImageBytes::BigEndian32(bytes)} << 32 | ImageBytes::BigEndian32(bytes + 4))
           : ImageBytes::BigEndian32(bytes);
  return true;
}

// PackBits: a count n below 128 copies n + 1 bytes, above 128 repeats the
// next byte 257 - n times, 128 does nothing. Output beyond `out` is dropped.
void UnpackBits(const uint8_t* in, size_t inSize, uint8_t* out, size_t outSize) {
  size_t i = 0;
  size_t o = 0;
  while (i < inSize && o < outSize) {
    const uint8_t n = in[i++];
    if (n < 128) {
      // Three limits keep the copy inside both buffers. A count byte of 2 copies 3 bytes; with 2
      // left in the input it copies those 2, and the full advance then moves i past inSize and
      // ends the loop.
      const size_t count = std::min<size_t>({size_t{n} + 1, inSize - i, outSize - o});
      std::memcpy(out + o, in + i, count);
      i += size_t{n} + 1;
      o += count;
    } else if (n > 128) {
      if (i >= inSize) break;
      // A count byte of 254 gives 3 copies, and 129 gives the longest run, 128.
      const size_t count = std::min<size_t>(257 - n, outSize - o);
      std::memset(out + o, in[i++], count);
      o += count;
    }
  }
}

}  // namespace

PsdReader::PsdReader(ImageByteSource& source) : mSource(source) {}

// Tells how many leading channels belong to the colour mode; the ones after them are extra
// channels. Multichannel documents reach the default, so all their channels count as extra.
uint32_t PsdReader::ColourChannels() const {
  switch (mMode) {
    case kModeBitmap:
    case kModeGrayscale:
    case kModeIndexed:
    case kModeDuotone:
      return 1;
    case kModeRGB:
    case kModeLab:
      return 3;
    case kModeCMYK:
      return 4;
    default:
      return 0;
  }
}

void PsdReader::MarkMergedTransparency() {
  if (mChannels <= ColourChannels()) return;
  if (mResources.channels.empty()) mResources.channels.emplace_back();
  ImageResources::Channel& first = mResources.channels.front();
  // A display colour the resources give wins: the document says what the
  // channel is.
  if (first.hasColour) return;
  first.hasColour = true;
  first.kind = ImageResources::kMergedTransparency;
}

bool PsdReader::ReadHeader() {
  uint8_t header[26];
  // The code is set ahead of the checks it stands for, so an early return leaves the right one: 2
  // for a short file or wrong signature, 3 for another version, 1 for bad sizes or a broken
  // section. 0 is set only at the end.
  mHeaderError = 2;
  if (!ReadExact(mSource, 0, header, sizeof header)) return false;
  if (std::memcmp(header, "8BPS", 4) != 0) return false;
  const uint16_t version = ImageBytes::BigEndian16(header + 4);
  mHeaderError = 3;
  if (version != 1 && version != 2) return false;
  mHeaderError = 1;
  mLarge = version == 2;
  mChannels = ImageBytes::BigEndian16(header + 12);
  mHeight = ImageBytes::BigEndian32(header + 14);
  mWidth = ImageBytes::BigEndian32(header + 18);
  mDepth = ImageBytes::BigEndian16(header + 22);
  mMode = ImageBytes::BigEndian16(header + 24);
  if (mChannels == 0 || mChannels > kPsdMaxChannels || mWidth == 0 || mHeight == 0 ||
      mWidth > kMaxSide || mHeight > kMaxSide) {
    return false;
  }

  const uint64_t size = mSource.GetSize();
  uint64_t at = sizeof header;
  uint64_t length = 0;
  // Colour-mode data: the palette of indexed documents.
  if (!ReadLength(mSource, at, false, length) || length > size - at - 4) return false;
  // The 768 bytes are 256 reds, then 256 greens, then 256 blues. A shorter palette does not fail
  // the header, but ReadComposite refuses an indexed document without a full one.
  if (mMode == kModeIndexed && length >= 768) {
    mPalette.resize(768);
    if (!ReadExact(mSource, at + 4, mPalette.data(), 768)) return false;
  }
  at += 4 + length;
  // Image resources.
  if (!ReadLength(mSource, at, false, length) || length > size - at - 4) return false;
  // A section above the limit does not fail the document; reading goes on behind it.
  if (length <= kMaxResourceBytes) {
    std::vector<uint8_t> resources(static_cast<size_t>(length));
    if (!ReadExact(mSource, at + 4, resources.data(), resources.size())) return false;
    mResources = ImageResources::Parse(resources.data(), resources.size());
  }
  at += 4 + length;
  // Layers and masks: skipped, but for the sign of the layer count: a
  // negative count says that the first extra channel of the merged image
  // holds the transparency of the merged layers.
  const uint64_t width = mLarge ? 8 : 4;
  // Of the three section lengths this is the one that grows to 8 bytes in large documents. A
  // 4-byte read would put everything after it in the wrong place.
  if (!ReadLength(mSource, at, mLarge, length) || at + width > size || length > size - at - width) {
    return false;
  }
  uint64_t layerInfo = 0;
  uint8_t count[2];
  // Behind the section length come the length of the layer info and then the signed 16-bit count,
  // hence the offset of two widths, 8 bytes in a normal document. The bytes FF FF read as -1.
  // Layer info that is empty or unreadable is passed over, because the sign is only a hint.
  if (length >= width + 2 && ReadLength(mSource, at + width, mLarge, layerInfo) && layerInfo >= 2 &&
      ReadExact(mSource, at + 2 * width, count, 2) &&
      static_cast<int16_t>(ImageBytes::BigEndian16(count)) < 0) {
    MarkMergedTransparency();
  }
  at += width + length;
  // OpenComposite and ReadComposite refuse to work while this is 0.
  mImageData = at;
  mHeaderError = 0;
  return true;
}

bool PsdReader::OpenComposite() {
  // Stays false on each failure below, so ReadChannelRow refuses to work until a later call
  // succeeds.
  mCompositeOpen = false;
  if (mMode < 0 || mImageData == 0) return false;
  if (mDepth != 1 && mDepth != 8 && mDepth != 16) return false;
  uint8_t word[2];
  if (!ReadExact(mSource, mImageData, word, 2)) return false;
  mCompression = ImageBytes::BigEndian16(word);
  if (mCompression > 1) return false;
  // The merged image holds all rows of channel 0, then all rows of channel 1 and so on. With 3
  // channels of 100 rows, row 5 of channel 2 has index 205.
  const uint64_t rows = uint64_t{mChannels} * mHeight;
  const uint64_t size = mSource.GetSize();
  if (mCompression == 0) {
    // Bits are rounded up to whole bytes: 10 pixels of 1 bit take 2 bytes.
    const uint64_t bytesPerRow = (uint64_t{mWidth} * mDepth + 7) / 8;
    // Unpacked rows must all be in the file.
    if (bytesPerRow * rows > size || mImageData + 2 + bytesPerRow * rows > size) return false;
  } else {
    const uint64_t entry = mLarge ? 4 : 2;
    const uint64_t tableAt = mImageData + 2;
    // Checked before the allocation, so the table cannot be larger than the file.
    if (rows * entry > size || tableAt + rows * entry > size) return false;
    std::vector<uint8_t> table(static_cast<size_t>(rows * entry));
    if (!ReadExact(mSource, tableAt, table.data(), table.size())) return false;
    mRowOffsets.resize(static_cast<size_t>(rows));
    mRowLengths.resize(static_cast<size_t>(rows));
    // The table holds lengths without offsets, so the offsets come from adding up: data at 100
    // with lengths 20 and 30 puts the rows at 100 and 120.
    uint64_t at = tableAt + rows * entry;
    for (size_t i = 0; i < rows; ++i) {
      const uint32_t length =
          mLarge ? ImageBytes::BigEndian32(&table[i * 4]) : ImageBytes::BigEndian16(&table[i * 2]);
      mRowOffsets[i] = at;
      mRowLengths[i] = length;
      at += length;
    }
    // The last packed row must end within the file.
    if (at > size) return false;
  }
  mCompositeOpen = true;
  return true;
}

// Writes one byte per pixel whatever the depth, so out must have room for mWidth bytes.
// OpenComposite must have succeeded before.
bool PsdReader::ReadChannelRow(uint32_t channel, uint32_t row, uint8_t* out) {
  if (!mCompositeOpen || channel >= mChannels || row >= mHeight) return false;
  const size_t bytesPerRow = (size_t{mWidth} * mDepth + 7) / 8;
  const size_t index = size_t{channel} * mHeight + row;
  std::vector<uint8_t>& line = mLine;
  line.assign(bytesPerRow, 0);
  if (mCompression == 0) {
    const uint64_t at = mImageData + 2 + uint64_t{bytesPerRow} * index;
    if (!ReadExact(mSource, at, line.data(), bytesPerRow)) return false;
  } else {
    const uint32_t packedLength = mRowLengths[index];
    // For a row of 1000 bytes the limit is 1000 + 7 + 2 = 1009.
    if (packedLength > bytesPerRow + bytesPerRow / 128 + 2) return false;
    mPacked.resize(packedLength);
    if (!ReadExact(mSource, mRowOffsets[index], mPacked.data(), packedLength)) return false;
    UnpackBits(mPacked.data(), packedLength, line.data(), line.size());
  }
  for (uint32_t x = 0; x < mWidth; ++x) {
    if (mDepth == 1) {
      // The highest bit is the leftmost pixel; a set bit gives 0 and a clear one 255.
      out[x] = (line[x / 8] >> (7 - x % 8)) & 1 ? 0 : 255;
    } else if (mDepth == 16) {
      // Samples are big-endian, so the first byte is the high one: 0x80FF becomes 0x80.
      out[x] = line[size_t{x} * 2];
    } else {
      out[x] = line[x];
    }
  }
  return true;
}

// The lenient counterpart of ReadChannelRow: it returns the stored bytes without converting the
// depth, and whatever a short read leaves out stays 0. It relies on ReadComposite having set
// mCompression and the row tables.
bool PsdReader::ReadRow(uint32_t channel, uint32_t row, std::vector<uint8_t>& out) {
  const size_t bytesPerRow = (size_t{mWidth} * mDepth + 7) / 8;
  out.assign(bytesPerRow, 0);
  const size_t index = size_t{channel} * mHeight + row;
  if (mCompression == 0) {
    const uint64_t at = mImageData + 2 + uint64_t{bytesPerRow} * index;
    mSource.ReadAt(at, out.data(), bytesPerRow);
    return true;
  }
  if (index >= mRowOffsets.size()) return false;
  const uint32_t packedLength = mRowLengths[index];
  // A packed row is never longer than its bytes plus one count per 128.
  if (packedLength > bytesPerRow + bytesPerRow / 128 + 2) return false;
  mPacked.resize(packedLength);
  const size_t got = mSource.ReadAt(mRowOffsets[index], mPacked.data(), packedLength);
  UnpackBits(mPacked.data(), got, out.data(), out.size());
  return true;
}

std::unique_ptr<QorImage> PsdReader::ReadComposite(uint32_t maxSize) {
  if (mMode < 0 || mImageData == 0) return nullptr;
  if (mDepth != 1 && mDepth != 8 && mDepth != 16) return nullptr;
  uint8_t word[2];
  if (!ReadExact(mSource, mImageData, word, 2)) return nullptr;
  mCompression = ImageBytes::BigEndian16(word);
  if (mCompression > 1) return nullptr;

  const uint64_t rows = uint64_t{mChannels} * mHeight;
  const uint64_t size = mSource.GetSize();
  if (mCompression == 1) {
    // The lengths of every packed row come first (2 bytes each, 4 in large
    // documents); they must fit the file before anything is allocated.
    const uint64_t entry = mLarge ? 4 : 2;
    const uint64_t tableAt = mImageData + 2;
    if (rows * entry > size || tableAt + rows * entry > size) return nullptr;
    std::vector<uint8_t> table(static_cast<size_t>(rows * entry));
    if (!ReadExact(mSource, tableAt, table.data(), table.size())) return nullptr;
    mRowOffsets.resize(static_cast<size_t>(rows));
    mRowLengths.resize(static_cast<size_t>(rows));
    uint64_t at = tableAt + rows * entry;
    for (size_t i = 0; i < rows; ++i) {
      const uint32_t length =
          mLarge ? ImageBytes::BigEndian32(&table[i * 4]) : ImageBytes::BigEndian16(&table[i * 2]);
      mRowOffsets[i] = at;
      mRowLengths[i] = length;
      // Unlike in OpenComposite, the sum is not compared with the file size, so a truncated
      // document still yields the rows it has.
      at += length;
    }
  }

  // Which channels make the preview and how.
  std::vector<uint32_t> sources;
  std::vector<QorImage::SeparationData> separations;
  QorImage::ImageFormat format = QorImage::kImageFormatRGB;
  switch (mMode) {
    case kModeBitmap:
    case kModeGrayscale:
    case kModeDuotone:
      format = QorImage::kImageFormatGrayscale;
      sources = {0};
      break;
    case kModeIndexed:
      if (mPalette.size() < 768) return nullptr;
      sources = {0};
      break;
    case kModeRGB:
    case kModeLab:
      if (mChannels < 3) return nullptr;
      sources = {0, 1, 2};
      break;
    case kModeCMYK:
    case kModeMultichannel: {
      format = QorImage::kImageFormatSeparations;
      const bool cmyk = mMode == kModeCMYK;
      // Multichannel documents have no fixed inks, so inks is 0 and channel 0 takes the first
      // resource entry. In a CMYK document that entry belongs to channel 4.
      const uint32_t inks = cmyk ? std::min<uint32_t>(4, mChannels) : 0;
      for (uint32_t c = 0; c < mChannels; ++c) {
        const ImageResources::Channel* channel = nullptr;
        // Wraps around when c is below inks, which is why the next line tests c >= inks before
        // using it.
        const size_t extra = c - inks;
        if (c >= inks && extra < mResources.channels.size()) channel = &mResources.channels[extra];
        // Masks among the extra channels are no inks.
        if (c >= inks && channel != nullptr && channel->hasColour && channel->kind != 2) continue;
        separations.push_back(ImageSeparations::InkSeparation(
            channel != nullptr ? channel->name : Uni16String(), c, cmyk, channel));
        sources.push_back(c);
      }
      break;
    }
    default:
      return nullptr;
  }

  uint32_t outWidth = 0;
  uint32_t outHeight = 0;
  ImageScale::FitInside(mWidth, mHeight, maxSize, outWidth, outHeight);
  auto image = std::make_unique<QorImage>(format, outWidth, outHeight,
                                          static_cast<uint32_t>(sources.size()));
  image->SetSeparations(std::move(separations));
  image->SetSourceSizes(mWidth, mHeight);
  const uint32_t outChannels = image->GetChannelCount();
  std::vector<uint32_t> columns(outWidth);
  // The source columns are the same for all rows, so they are worked out once.
  for (uint32_t x = 0; x < outWidth; ++x) columns[x] = ImageScale::SourceIndex(x, outWidth, mWidth);
  std::vector<std::vector<uint8_t>> lines(sources.size());

  auto sample = [this](const std::vector<uint8_t>& line, uint32_t x) -> uint8_t {
    if (mDepth == 1) return (line[x / 8] >> (7 - x % 8)) & 1 ? 0 : 255;  // 1 is black
    if (mDepth == 16) return line[size_t{x} * 2];
    return line[x];
  };

  for (uint32_t y = 0; y < outHeight; ++y) {
    const uint32_t row = ImageScale::SourceIndex(y, outHeight, mHeight);
    for (size_t c = 0; c < sources.size(); ++c) {
      // A row that cannot be read ends the work but keeps the rows made so far, instead of losing
      // the whole preview.
      if (!ReadRow(sources[c], row, lines[c])) return image;
    }
    uint8_t* out = image->GetRow(y);
    for (uint32_t x = 0; x < outWidth; ++x) {
      const uint32_t sx = columns[x];
      uint8_t* pixel = out + size_t{x} * outChannels;
      switch (mMode) {
        case kModeIndexed: {
          const uint8_t index = sample(lines[0], sx);
          pixel[0] = mPalette[index];
          pixel[1] = mPalette[256 + index];
          pixel[2] = mPalette[512 + index];
          break;
        }
        case kModeLab: {
          // L 0..255 for 0..100, a and b around 128: a plain approximation of
          // the colour on screen.
          const int l = sample(lines[0], sx);
          const int a = sample(lines[1], sx) - 128;
          const int b = sample(lines[2], sx) - 128;
          // With samples 128, 168 and 108, l is 128, a is 40 and b is -20, which gives 158, 113
          // and 148. The clamp is needed because strong colours leave the range of a byte.
          pixel[0] = static_cast<uint8_t>(std::clamp(l + a * 3 / 4, 0, 255));
          pixel[1] = static_cast<uint8_t>(std::clamp(l - a / 2 - b / 4, 0, 255));
          pixel[2] = static_cast<uint8_t>(std::clamp(l - b, 0, 255));
          break;
        }
        case kModeCMYK:
        case kModeMultichannel:
          // Stored as 255 minus the ink.
          for (size_t c = 0; c < sources.size(); ++c) pixel[c] = 255 - sample(lines[c], sx);
          break;
        default:
          // Grayscale, bitmap and duotone documents copy one channel here, RGB documents three.
          for (size_t c = 0; c < sources.size(); ++c) pixel[c] = sample(lines[c], sx);
          break;
      }
    }
  }
  return image;
}

}  // namespace QorSys
