#include <imagelib/tiff_io.h>

#include "platform/imagelib/src/resolution_p.h"
#include "platform/imagelib/src/scale_p.h"
#include "platform/imagelib/src/separations_p.h"

#include <imagelib/image.h>
#include <syslib/text.h>

#include <tiffio.h>

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstddef>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

namespace QorSys {

namespace {

// The most libtiff may allocate in one piece for one file; larger strips,
// tiles or tag arrays make the file unreadable rather than the process slow.
constexpr tmsize_t kMaxSingleAllocation = tmsize_t{256} << 20;
// The most one band of decoded rows may take.
constexpr uint64_t kMaxBandBytes = uint64_t{4} << 20;
// The most bytes one row read through ReadRow may take.
constexpr uint64_t kMaxRowBytes = uint64_t{64} << 20;
// The most samples per pixel of a file given a separated preview, one channel
// per sample. TIFF allows 65535; no press prints that many inks, and each
// channel is a separation the file information compares with all the others.
constexpr size_t kMaxPreviewChannels = 256;
// Sources up to this size are read whole, in one read, and handed to libtiff
// as a mapped file. libtiff then checks every offset and count of the file
// against its size before it allocates anything for them; reading from a
// stream, it would first allocate what a damaged count claims (up to a
// megabyte per tag) and only then find the file too short.
constexpr uint64_t kMaxMappedBytes = uint64_t{1} << 20;

struct ClientData {
  ImageByteSource* source;
  uint64_t position;
  const uint8_t* mapped;  // the whole source, or null
};

tmsize_t ReadProc(thandle_t handle, void* bytes, tmsize_t count) {
  auto* client = static_cast<ClientData*>(handle);
  if (count <= 0) return 0;
  const size_t n = client->source->ReadAt(client->position, bytes, static_cast<size_t>(count));
  client->position += n;
  return static_cast<tmsize_t>(n);
}

tmsize_t WriteProc(thandle_t, void*, tmsize_t) { return -1; }

toff_t SeekProc(thandle_t handle, toff_t offset, int whence) {
  auto* client = static_cast<ClientData*>(handle);
  uint64_t base = 0;
  if (whence == SEEK_CUR) base = client->position;
  if (whence == SEEK_END) base = client->source->GetSize();
  const uint64_t target = base + offset;
  if (target < base) return static_cast<toff_t>(-1);
  client->position = target;
  return target;
}

int CloseProc(thandle_t) { return 0; }

toff_t SizeProc(thandle_t handle) { return static_cast<ClientData*>(handle)->source->GetSize(); }

int MapProc(thandle_t handle, void** base, toff_t* size) {
  auto* client = static_cast<ClientData*>(handle);
  if (client->mapped == nullptr) return 0;
  *base = const_cast<uint8_t*>(client->mapped);
  *size = client->source->GetSize();
  return 1;
}

void UnmapProc(thandle_t, void*, toff_t) {}

// Messages of libtiff are dropped: a file it cannot read is answered by the
// reader's results.
int QuietHandler(TIFF*, void*, const char*, const char*, va_list) { return 1; }

// libtiff no longer knows the OPI ImageID tag (32781) by itself and would
// keep it as an anonymous field of unknown form; it is made known here as the
// text it is, for every file opened in the process, beside any extender that
// was there before.
TIFFExtendProc gParentTagExtender = nullptr;

void ExtendTags(TIFF* tiff) {
  static const TIFFFieldInfo kImageIdField[] = {
      {TIFFTAG_OPIIMAGEID, -1, -1, TIFF_ASCII, FIELD_CUSTOM, 1, 0, const_cast<char*>("ImageID")}};
  TIFFMergeFieldInfo(tiff, kImageIdField, 1);
  if (gParentTagExtender) gParentTagExtender(tiff);
}

void SilenceLibraryOnce() {
  static std::once_flag once;
  std::call_once(once, [] {
    TIFFSetErrorHandler(nullptr);
    TIFFSetWarningHandler(nullptr);
    gParentTagExtender = TIFFSetTagExtender(&ExtendTags);
  });
}

std::string TextTag(TIFF* tiff, ttag_t tag) {
  const char* text = nullptr;
  if (TIFFGetField(tiff, tag, &text) == 1 && text != nullptr) return text;
  return {};
}

// libtiff hands 16-bit samples over in the byte order of the machine.
uint8_t Coverage16(const uint8_t* sample) {
  uint16_t value = 0;
  std::memcpy(&value, sample, 2);
  return static_cast<uint8_t>(value >> 8);
}

// Reads the scanlines a preview picks, in the order libtiff can give them.
// Only uncompressed strips let libtiff skip rows; the codecs decode a strip
// from its first row on. So, unless the strip is uncompressed, a row is
// reached by decoding the rows before it: from the row after the one read
// last when that is in the same strip of the same sample, else from the
// first row of its strip. Asked for rows in ascending order, each strip is
// decoded at most once, and never past the last row asked of it.
class ScanlineReader {
 public:
  ScanlineReader(TIFF* tiff, uint32_t height) : mTiff(tiff) {
    uint16_t compression = COMPRESSION_NONE;
    TIFFGetFieldDefaulted(tiff, TIFFTAG_COMPRESSION, &compression);
    mSkipsRows = compression == COMPRESSION_NONE;
    uint32_t rowsPerStrip = height;
    TIFFGetFieldDefaulted(tiff, TIFFTAG_ROWSPERSTRIP, &rowsPerStrip);
    mRowsPerStrip = std::clamp<uint32_t>(rowsPerStrip, 1, std::max<uint32_t>(height, 1));
  }

  // The source row that preview row `y` of `outHeight` shows, for a source
  // of `height` rows. Preview row y stands for the source rows from
  // y * height / outHeight up to the next preview row's first; any of them is
  // a nearest-neighbour sample of the band. Where rows can be skipped, the
  // usual pick (ImageScale::SourceIndex) is kept. Where a strip decodes from
  // its first row on, the pick is the row cheapest to reach: the first row
  // of the last strip the band reaches into, or the band's first row when
  // the band lies inside one strip. No strip is then decoded further than
  // the first row of the last band that lies wholly inside it. The rows
  // picked grow strictly with y.
  uint32_t SourceRow(uint32_t y, uint32_t outHeight, uint32_t height) const {
    if (mSkipsRows || outHeight >= height) return ImageScale::SourceIndex(y, outHeight, height);
    const auto first = static_cast<uint32_t>(uint64_t{y} * height / outHeight);
    const auto next = static_cast<uint32_t>(uint64_t{y + 1} * height / outHeight);
    const uint32_t last = std::max(next, first + 1) - 1;
    return std::max(first, last / mRowsPerStrip * mRowsPerStrip);
  }

  // Row `row` of sample plane `sample` (0 when the samples are side by side)
  // into `line`; false when libtiff cannot decode it or a row before it.
  bool Read(uint8_t* line, uint32_t row, uint16_t sample) {
    uint32_t from = row;
    if (!mSkipsRows) {
      const uint32_t stripStart = row / mRowsPerStrip * mRowsPerStrip;
      const bool goesOn = mValid && mSample == sample && mNext > stripStart && mNext <= row;
      from = goesOn ? mNext : stripStart;
    }
    mValid = false;
    for (uint32_t r = from; r <= row; ++r) {
      if (TIFFReadScanline(mTiff, line, r, sample) != 1) return false;
    }
    mValid = true;
    mSample = sample;
    mNext = row + 1;
    return true;
  }

 private:
  TIFF* mTiff;
  bool mSkipsRows = true;
  uint32_t mRowsPerStrip = 1;
  bool mValid = false;
  uint16_t mSample = 0;
  uint32_t mNext = 0;
};

// The most one band of stored rows (a strip, or a row of tiles, of every
// sample plane) may take when it is decoded whole.
constexpr uint64_t kMaxDecodedBand = uint64_t{64} << 20;

// Reads the rows of any stored layout into 8-bit samples side by side:
// strips or tiles, samples side by side or one plane per sample, 1 to 16
// bits, a palette turned into RGB, rows and columns in the order the
// orientation tag gives. A band (a strip, or a row of tiles, of every plane)
// is decoded whole through libtiff's codecs and kept until a row of another
// band is asked for; contiguous strips too large to keep are read row by
// row instead.
class RowDecoder {
 public:
  struct Layout {
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t samples = 1;
    uint32_t bits = 8;
    bool separate = false;
    bool palette = false;
    uint16_t orientation = ORIENTATION_TOPLEFT;
  };

  RowDecoder(TIFF* tiff, const Layout& layout)
      : mTiff(tiff), mLayout(layout), mScanlines(tiff, layout.height) {
    const uint32_t planeSamples = layout.separate ? 1 : layout.samples;
    mPlaneCount = layout.separate ? layout.samples : 1;
    mPlaneRowBytes = (uint64_t{layout.width} * planeSamples * layout.bits + 7) / 8;
    mTiled = TIFFIsTiled(tiff) != 0;
    if (mTiled) {
      uint32_t tileWidth = 0;
      uint32_t tileLength = 0;
      TIFFGetField(tiff, TIFFTAG_TILEWIDTH, &tileWidth);
      TIFFGetField(tiff, TIFFTAG_TILELENGTH, &tileLength);
      mTileWidth = tileWidth;
      mBandRows = tileLength;
      mTileRowBytes = (uint64_t{tileWidth} * planeSamples * layout.bits + 7) / 8;
    } else {
      uint32_t rowsPerStrip = layout.height;
      TIFFGetFieldDefaulted(tiff, TIFFTAG_ROWSPERSTRIP, &rowsPerStrip);
      mBandRows = std::clamp<uint32_t>(rowsPerStrip, 1, layout.height);
    }
    if (layout.palette) {
      uint16_t* red = nullptr;
      uint16_t* green = nullptr;
      uint16_t* blue = nullptr;
      if (TIFFGetField(tiff, TIFFTAG_COLORMAP, &red, &green, &blue) == 1) {
        mRed = red;
        mGreen = green;
        mBlue = blue;
      }
    }
  }

  // Why the layout's rows cannot be read; empty when they can.
  std::string Refusal() const {
    if (mTiled && (mTileWidth == 0 || mBandRows == 0 || mTileWidth % 16 != 0)) {
      return "its tiles have no valid size";
    }
    if (mLayout.palette && mRed == nullptr) return "its palette is missing";
    const uint64_t band = BandBytes();
    if (band > kMaxDecodedBand && (mTiled || mLayout.separate)) {
      return "its strips or tiles are too large to decode";
    }
    return {};
  }

  uint32_t Channels() const { return mLayout.palette ? 3 : mLayout.samples; }

  // Row `row` as shown (the orientation applied) into `out` (width ×
  // Channels() bytes); false when a strip or tile it lies in cannot be
  // decoded whole.
  bool Read(uint32_t row, uint8_t* out) {
    if (row >= mLayout.height) return false;
    const uint16_t o = mLayout.orientation;
    const bool flipRows = o == ORIENTATION_BOTRIGHT || o == ORIENTATION_BOTLEFT;
    const bool flipColumns = o == ORIENTATION_TOPRIGHT || o == ORIENTATION_BOTRIGHT;
    const uint32_t stored = flipRows ? mLayout.height - 1 - row : row;
    const uint8_t* planes[kMaxPlanes] = {};
    if (!mTiled && !mLayout.separate && BandBytes() > kMaxDecodedBand) {
      mBand.resize(static_cast<size_t>(mPlaneRowBytes));
      if (!mScanlines.Read(mBand.data(), stored, 0)) return false;
      planes[0] = mBand.data();
    } else {
      const uint32_t band = stored / mBandRows;
      if (static_cast<int64_t>(band) != mLoaded && !LoadBand(band)) return false;
      const uint64_t inBand = stored - uint64_t{band} * mBandRows;
      for (uint32_t p = 0; p < mPlaneCount; ++p) {
        planes[p] = mBand.data() + (uint64_t{p} * mBandRows + inBand) * mPlaneRowBytes;
      }
    }
    Convert(planes, flipColumns, out);
    return true;
  }

  static constexpr uint32_t kMaxPlanes = 256;

 private:
  uint64_t BandBytes() const { return uint64_t{mBandRows} * mPlaneRowBytes * mPlaneCount; }

  bool LoadBand(uint32_t band) {
    mLoaded = -1;
    const uint64_t bytes = BandBytes();
    if (bytes == 0 || bytes > kMaxDecodedBand) return false;
    mBand.assign(static_cast<size_t>(bytes), 0);
    const uint32_t first = band * mBandRows;
    const uint32_t rows = std::min(mBandRows, mLayout.height - first);
    for (uint32_t p = 0; p < mPlaneCount; ++p) {
      uint8_t* plane = mBand.data() + uint64_t{p} * mBandRows * mPlaneRowBytes;
      const auto sample = static_cast<uint16_t>(p);
      if (!mTiled) {
        const tmsize_t wanted = static_cast<tmsize_t>(uint64_t{rows} * mPlaneRowBytes);
        const uint32_t strip = TIFFComputeStrip(mTiff, first, sample);
        if (TIFFReadEncodedStrip(mTiff, strip, plane, wanted) < wanted) return false;
        continue;
      }
      const tmsize_t tileBytes = TIFFTileSize(mTiff);
      if (tileBytes <= 0 || static_cast<uint64_t>(tileBytes) < mTileRowBytes * rows) return false;
      mTile.resize(static_cast<size_t>(tileBytes));
      for (uint32_t x = 0; x < mLayout.width; x += mTileWidth) {
        const uint32_t tile = TIFFComputeTile(mTiff, x, first, 0, sample);
        if (TIFFReadEncodedTile(mTiff, tile, mTile.data(), tileBytes) != tileBytes) return false;
        const uint64_t at = uint64_t{x / mTileWidth} * mTileRowBytes;
        const uint64_t count = std::min(mTileRowBytes, mPlaneRowBytes - at);
        for (uint32_t r = 0; r < rows; ++r) {
          std::memcpy(plane + r * mPlaneRowBytes + at, mTile.data() + r * mTileRowBytes,
                      static_cast<size_t>(count));
        }
      }
    }
    mLoaded = band;
    return true;
  }

  // Sample `index` of a stored row, as it is stored (not scaled).
  uint32_t Sample(const uint8_t* row, uint64_t index) const {
    switch (mLayout.bits) {
      case 8:
        return row[index];
      case 16: {
        uint16_t value = 0;
        std::memcpy(&value, row + 2 * index, 2);
        return value;
      }
      default: {
        const uint64_t bit = index * mLayout.bits;
        const uint32_t mask = (1u << mLayout.bits) - 1;
        return (row[bit / 8] >> (8 - mLayout.bits - bit % 8)) & mask;
      }
    }
  }

  // One stored sample as a byte: 16 bits by their high byte, fewer than 8
  // stretched over 0..255 (1-bit line art becomes 0 and 255).
  uint8_t Byte(uint32_t value) const {
    if (mLayout.bits == 8) return static_cast<uint8_t>(value);
    if (mLayout.bits == 16) return static_cast<uint8_t>(value >> 8);
    return static_cast<uint8_t>(value * 255 / ((1u << mLayout.bits) - 1));
  }

  void Convert(const uint8_t* const* planes, bool flipColumns, uint8_t* out) const {
    const uint32_t width = mLayout.width;
    const uint32_t samples = mLayout.samples;
    // Bytes stored as shown: the row as it is.
    if (mLayout.bits == 8 && !mLayout.palette && !mLayout.separate && !flipColumns) {
      std::memcpy(out, planes[0], size_t{width} * samples);
      return;
    }
    for (uint32_t x = 0; x < width; ++x) {
      const uint32_t sx = flipColumns ? width - 1 - x : x;
      if (mLayout.palette) {
        const uint32_t index = Sample(planes[0], sx);
        out[3 * size_t{x}] = static_cast<uint8_t>(mRed[index] >> 8);
        out[3 * size_t{x} + 1] = static_cast<uint8_t>(mGreen[index] >> 8);
        out[3 * size_t{x} + 2] = static_cast<uint8_t>(mBlue[index] >> 8);
        continue;
      }
      for (uint32_t c = 0; c < samples; ++c) {
        const uint32_t value = mLayout.separate ? Sample(planes[c], sx)
                                                : Sample(planes[0], uint64_t{sx} * samples + c);
        out[size_t{x} * samples + c] = Byte(value);
      }
    }
  }

  TIFF* mTiff;
  Layout mLayout;
  ScanlineReader mScanlines;
  bool mTiled = false;
  uint32_t mPlaneCount = 1;
  uint32_t mBandRows = 1;
  uint32_t mTileWidth = 0;
  uint64_t mPlaneRowBytes = 0;
  uint64_t mTileRowBytes = 0;
  const uint16_t* mRed = nullptr;
  const uint16_t* mGreen = nullptr;
  const uint16_t* mBlue = nullptr;
  std::vector<uint8_t> mBand;
  std::vector<uint8_t> mTile;
  int64_t mLoaded = -1;
};

// A resolution tag in pixels per inch as numerator and divisor; divisor 0
// when the tag is missing, out of range or not in absolute units.
ImageResolution ReadResolution(TIFF* tiff, uint32_t tag, uint16_t unit) {
  float resolution = 0.0f;
  if (TIFFGetField(tiff, tag, &resolution) != 1) return {};
  if (unit != RESUNIT_INCH && unit != RESUNIT_CENTIMETER) return {};
  return Resolutions::FromValue(resolution, unit == RESUNIT_CENTIMETER);
}

}  // namespace

struct TIFFFileIO::Handle {
  ClientData client{};
  std::vector<uint8_t> contents;  // a small source, read whole
  TIFF* tiff = nullptr;
  std::unique_ptr<RowDecoder> rows;  // made by the first row read
  RowDecoder::Layout layout;
  ~Handle() {
    rows.reset();
    if (tiff != nullptr) TIFFClose(tiff);
  }
};

TIFFFileIO::TIFFFileIO(ImageByteSource& source) : mSource(source) {}

bool TIFFFileIO::ReadRow(uint32_t row, uint8_t* buffer, size_t size) {
  if (!mHandle || mHandle->tiff == nullptr || buffer == nullptr || !mRefusal.empty() ||
      row >= mHeight || size < uint64_t{mWidth} * RowChannels()) {
    return false;
  }
  if (!mHandle->rows) mHandle->rows = std::make_unique<RowDecoder>(mHandle->tiff, mHandle->layout);
  return mHandle->rows->Read(row, buffer);
}

uint32_t TIFFFileIO::RowChannels() const {
  return mInterpretation == kPixelPalette ? 3 : mSamplesPerPixel;
}

TIFFFileIO::~TIFFFileIO() = default;

int32_t TIFFFileIO::InitReading(int32_t& resolutionNumerator, int32_t& resolutionDivisor,
                                int32_t& height, int32_t& width, int32_t /*mode*/,
                                int32_t /*options*/) {
  resolutionNumerator = 72;
  resolutionDivisor = 0;
  height = 0;
  width = 0;
  mHorizontalResolution = {};
  mVerticalResolution = {};
  SilenceLibraryOnce();
  mHandle = std::make_unique<Handle>();
  mHandle->client = ClientData{&mSource, 0, nullptr};
  const uint64_t size = mSource.GetSize();
  if (size > 0 && size <= kMaxMappedBytes) {
    mHandle->contents.resize(static_cast<size_t>(size));
    if (mSource.ReadAt(0, mHandle->contents.data(), mHandle->contents.size()) == size) {
      mHandle->client.mapped = mHandle->contents.data();
    } else {
      mHandle->contents = {};
    }
  }
  TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
  if (options == nullptr) return kTiffCannotRead;
  TIFFOpenOptionsSetMaxSingleMemAlloc(options, kMaxSingleAllocation);
  TIFFOpenOptionsSetErrorHandlerExtR(options, QuietHandler, nullptr);
  TIFFOpenOptionsSetWarningHandlerExtR(options, QuietHandler, nullptr);
  mHandle->tiff = TIFFClientOpenExt("image", "r", &mHandle->client, ReadProc, WriteProc, SeekProc,
                                    CloseProc, SizeProc, MapProc, UnmapProc, options);
  TIFFOpenOptionsFree(options);
  TIFF* tiff = mHandle->tiff;
  if (tiff == nullptr) {
    mHandle.reset();
    return kTiffCannotRead;
  }

  uint32_t w = 0;
  uint32_t h = 0;
  if (TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &w) != 1 ||
      TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &h) != 1 || w == 0 || h == 0 || w > INT32_MAX ||
      h > INT32_MAX) {
    mHandle.reset();
    return kTiffCannotRead;
  }
  mWidth = w;
  mHeight = h;
  uint16_t samples = 1;
  uint16_t bits = 1;
  TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLESPERPIXEL, &samples);
  TIFFGetFieldDefaulted(tiff, TIFFTAG_BITSPERSAMPLE, &bits);
  mSamplesPerPixel = samples;
  mBitsPerSample = bits;

  uint16_t extraCount = 0;
  uint16_t* extraKinds = nullptr;
  TIFFGetFieldDefaulted(tiff, TIFFTAG_EXTRASAMPLES, &extraCount, &extraKinds);
  if (extraCount > samples) extraCount = samples;
  {
    // libtiff takes a separated file for four inks and calls every sample
    // past them an extra sample (appending unspecified kinds to the file's
    // own). A file whose inks are not CMYK says how many it has: without
    // an ExtraSamples tag every sample is an ink (whether InkNames names
    // all of them, some or none); with one, NumberOfInks (one name each)
    // counts the inks and the file's own extra samples follow them.
    uint16_t photometricTag = 0;
    uint16_t inkSet = INKSET_CMYK;
    uint16_t inks = 0;
    uint16_t ownExtras = 0;
    uint16_t* ownKinds = nullptr;
    if (TIFFGetField(tiff, TIFFTAG_PHOTOMETRIC, &photometricTag) == 1 &&
        photometricTag == PHOTOMETRIC_SEPARATED &&
        TIFFGetFieldDefaulted(tiff, TIFFTAG_INKSET, &inkSet) == 1 && inkSet != INKSET_CMYK) {
      if (TIFFGetField(tiff, TIFFTAG_EXTRASAMPLES, &ownExtras, &ownKinds) != 1) {
        extraCount = 0;
      } else if (TIFFGetField(tiff, TIFFTAG_NUMBEROFINKS, &inks) == 1 &&
                 inks > samples - extraCount && inks <= samples) {
        extraCount = static_cast<uint16_t>(samples - inks);
      }
    }
  }
  mInkCount = samples - extraCount;
  // Only the extra samples the file calls alpha hold opacity; the first
  // of them is the picture's transparency.
  mAlphaIndex = -1;
  mAlphaSamples.assign(samples, false);
  for (uint16_t i = 0; i < extraCount && extraKinds != nullptr; ++i) {
    if (extraKinds[i] == EXTRASAMPLE_ASSOCALPHA || extraKinds[i] == EXTRASAMPLE_UNASSALPHA) {
      mAlphaSamples[mInkCount + i] = true;
      if (mAlphaIndex < 0) mAlphaIndex = static_cast<int32_t>(mInkCount + i);
    }
  }

  uint16_t photometric = 0;
  if (TIFFGetField(tiff, TIFFTAG_PHOTOMETRIC, &photometric) != 1) {
    photometric = mInkCount >= 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK;
  }
  mMinIsWhite = photometric == PHOTOMETRIC_MINISWHITE;
  {
    uint16_t noDot = 0;
    uint16_t fullDot = 0;
    mInksComplemented = photometric == PHOTOMETRIC_SEPARATED &&
                        TIFFGetField(tiff, TIFFTAG_DOTRANGE, &noDot, &fullDot) == 1 &&
                        noDot > fullDot;
  }
  TIFFGetFieldDefaulted(tiff, TIFFTAG_COMPRESSION, &mCompression);
  {
    uint32_t iccLength = 0;
    void* icc = nullptr;
    mIccProfile.clear();
    if (TIFFGetField(tiff, TIFFTAG_ICCPROFILE, &iccLength, &icc) == 1 && icc != nullptr &&
        iccLength > 0 && iccLength <= size) {
      const auto* bytes = static_cast<const uint8_t*>(icc);
      mIccProfile.assign(bytes, bytes + iccLength);
    }
  }
  switch (photometric) {
    case PHOTOMETRIC_MINISWHITE:
    case PHOTOMETRIC_MINISBLACK:
      mInterpretation = bits == 1 ? kPixelMonochrome : kPixelGray;
      break;
    case PHOTOMETRIC_RGB:
    case PHOTOMETRIC_YCBCR:
      mInterpretation = kPixelRGB;
      break;
    case PHOTOMETRIC_PALETTE:
      mInterpretation = kPixelPalette;
      break;
    case PHOTOMETRIC_SEPARATED: {
      uint16_t inkSet = INKSET_CMYK;
      TIFFGetFieldDefaulted(tiff, TIFFTAG_INKSET, &inkSet);
      mInterpretation = inkSet == INKSET_CMYK && mInkCount == 4 ? kPixelCMYK : kPixelMultiInk;
      break;
    }
    case PHOTOMETRIC_CIELAB:
    case PHOTOMETRIC_ICCLAB:
    case PHOTOMETRIC_ITULAB:
      mInterpretation = kPixelLab;
      break;
    default:
      mInterpretation = kPixelUnknown;
      break;
  }

  mInkNames.clear();
  const char* inkNames = nullptr;
  uint16_t inkNameCount = 0;
  if (TIFFGetField(tiff, TIFFTAG_NUMBEROFINKS, &inkNameCount) == 1 &&
      TIFFGetField(tiff, TIFFTAG_INKNAMES, &inkNames) == 1 && inkNames != nullptr) {
    // libtiff keeps exactly that many names, each ending with a zero byte.
    const char* at = inkNames;
    for (uint16_t i = 0; i < inkNameCount; ++i) {
      mInkNames.emplace_back(at);
      at += mInkNames.back().size() + 1;
    }
  }
  mSoftware = TextTag(tiff, TIFFTAG_SOFTWARE);
  mDescription = TextTag(tiff, TIFFTAG_IMAGEDESCRIPTION);
  mImageID = TextTag(tiff, TIFFTAG_OPIIMAGEID);
  uint32_t resourceSize = 0;
  void* resources = nullptr;
  if (TIFFGetField(tiff, TIFFTAG_PHOTOSHOP, &resourceSize, &resources) == 1 &&
      resources != nullptr) {
    mResources = ImageResources::Parse(static_cast<const uint8_t*>(resources), resourceSize);
  }

  uint16_t unit = RESUNIT_INCH;
  TIFFGetFieldDefaulted(tiff, TIFFTAG_RESOLUTIONUNIT, &unit);
  // Each axis has its own resolution; a file that gives only the horizontal
  // one has square pixels.
  mHorizontalResolution = ReadResolution(tiff, TIFFTAG_XRESOLUTION, unit);
  mVerticalResolution = ReadResolution(tiff, TIFFTAG_YRESOLUTION, unit);
  if (mVerticalResolution.divisor == 0) mVerticalResolution = mHorizontalResolution;
  if (mHorizontalResolution.divisor != 0) {
    resolutionNumerator = mHorizontalResolution.numerator;
    resolutionDivisor = mHorizontalResolution.divisor;
  }
  mRefusal = RowRefusal(photometric);
  height = static_cast<int32_t>(mHeight);
  width = static_cast<int32_t>(mWidth);
  mReading = true;
  return kTiffOK;
}

std::string TIFFFileIO::RowRefusal(uint16_t photometric) {
  TIFF* tiff = mHandle->tiff;
  uint16_t sampleFormat = SAMPLEFORMAT_UINT;
  TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLEFORMAT, &sampleFormat);
  if (sampleFormat != SAMPLEFORMAT_UINT) return "its samples are not unsigned integers";
  if (mBitsPerSample != 1 && mBitsPerSample != 2 && mBitsPerSample != 4 && mBitsPerSample != 8 &&
      mBitsPerSample != 16) {
    return "it has " + std::to_string(mBitsPerSample) + " bits per sample";
  }
  if (mInterpretation == kPixelLab) return "its colours are CIELab";
  if (mInterpretation == kPixelUnknown) return "its colour kind is unknown";
  if (photometric == PHOTOMETRIC_YCBCR) {
    // JPEG pictures in YCbCr come out of libtiff's JPEG codec as RGB.
    if (mCompression != COMPRESSION_JPEG ||
        TIFFSetField(tiff, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB) != 1) {
      return "its colours are YCbCr";
    }
  }
  uint16_t planar = PLANARCONFIG_CONTIG;
  TIFFGetFieldDefaulted(tiff, TIFFTAG_PLANARCONFIG, &planar);
  uint16_t orientation = ORIENTATION_TOPLEFT;
  TIFFGetFieldDefaulted(tiff, TIFFTAG_ORIENTATION, &orientation);
  if (orientation < ORIENTATION_TOPLEFT || orientation > ORIENTATION_BOTLEFT) {
    return "its rows run along columns (orientation " + std::to_string(orientation) + ")";
  }
  if (mSamplesPerPixel == 0 || mSamplesPerPixel > RowDecoder::kMaxPlanes) {
    return "it has " + std::to_string(mSamplesPerPixel) + " samples per pixel";
  }
  if (uint64_t{mWidth} * std::max<uint32_t>(mSamplesPerPixel, 3) > kMaxRowBytes) {
    return "its rows are too long";
  }
  RowDecoder::Layout& layout = mHandle->layout;
  layout = {mWidth,
            mHeight,
            mSamplesPerPixel,
            mBitsPerSample,
            planar == PLANARCONFIG_SEPARATE && mSamplesPerPixel > 1,
            mInterpretation == kPixelPalette,
            orientation};
  return RowDecoder(tiff, layout).Refusal();
}

void TIFFFileIO::UnInitReading() { mReading = false; }

void TIFFFileIO::GetChannelNames(std::vector<std::string>& names) const {
  names.clear();
  if (!mInkNames.empty()) {
    names = mInkNames;
    return;
  }
  for (const auto& channel : mResources.channels) {
    names.push_back(Uni16ToPlatformString(channel.name));
  }
}

std::unique_ptr<QorImage> TIFFFileIO::ReadPreview(int32_t format, uint32_t maxSize) {
  if (!mHandle || mHandle->tiff == nullptr) return nullptr;
  if (uint64_t{mWidth} * mHeight > ImageScale::kMaxSourcePixels) return nullptr;
  if (format == QorImage::kImageFormatSeparations ||
      format == QorImage::kImageFormatSeparationsAlpha) {
    std::unique_ptr<QorImage> image =
        ReadSeparated(format == QorImage::kImageFormatSeparationsAlpha, maxSize);
    if (image && mInksComplemented) {
      // The preview holds ink amounts; its first channels are the inks.
      const uint32_t channels = image->GetChannelCount();
      const uint32_t inks = std::min(mInkCount, channels);
      for (uint32_t y = 0; y < image->GetHeight(); ++y) {
        uint8_t* row = image->GetRow(y);
        for (uint32_t x = 0; x < image->GetWidth(); ++x) {
          for (uint32_t c = 0; c < inks; ++c) {
            uint8_t& v = row[size_t{x} * channels + c];
            v = static_cast<uint8_t>(255 - v);
          }
        }
      }
    }
    return image;
  }
  return ReadComposite(format, maxSize);
}

std::unique_ptr<QorImage> TIFFFileIO::ReadComposite(int32_t format, uint32_t maxSize) {
  TIFF* tiff = mHandle->tiff;
  const auto outFormat = format == QorImage::kImageFormatRGBAlpha ? QorImage::kImageFormatRGBAlpha
                         : format == QorImage::kImageFormatGrayscale
                             ? QorImage::kImageFormatGrayscale
                             : QorImage::kImageFormatRGB;
  uint16_t photometric = 0;
  TIFFGetField(tiff, TIFFTAG_PHOTOMETRIC, &photometric);
  uint16_t planar = PLANARCONFIG_CONTIG;
  TIFFGetFieldDefaulted(tiff, TIFFTAG_PLANARCONFIG, &planar);
  const bool grey = photometric == PHOTOMETRIC_MINISBLACK || photometric == PHOTOMETRIC_MINISWHITE;
  const bool rgb = photometric == PHOTOMETRIC_RGB && mInkCount >= 3;
  if ((grey || rgb) && planar == PLANARCONFIG_CONTIG && !TIFFIsTiled(tiff) &&
      (mBitsPerSample == 8 || mBitsPerSample == 16)) {
    return ReadCompositeRows(outFormat, photometric == PHOTOMETRIC_MINISWHITE, rgb, maxSize);
  }

  // Everything else goes through libtiff's RGBA reader, which decodes whole
  // strips or tiles: those must stay within a sensible size.
  const uint64_t unit = TIFFIsTiled(tiff) ? TIFFTileSize64(tiff) : TIFFStripSize64(tiff);
  if (unit == 0 || unit > kMaxBandBytes) return nullptr;
  char message[1024] = {};
  if (TIFFRGBAImageOK(tiff, message) != 1) return nullptr;
  TIFFRGBAImage rgba{};
  if (TIFFRGBAImageBegin(&rgba, tiff, 0, message) != 1) return nullptr;
  rgba.req_orientation = ORIENTATION_TOPLEFT;
  uint32_t outWidth = 0;
  uint32_t outHeight = 0;
  ImageScale::FitInside(mWidth, mHeight, maxSize, outWidth, outHeight);
  auto image = std::make_unique<QorImage>(outFormat, outWidth, outHeight);
  image->SetSourceSizes(mWidth, mHeight);

  // Rows are decoded in bands of whole strips or tiles; bands that hold no
  // row of the preview are never decoded.
  uint32_t band = 1;
  if (TIFFIsTiled(tiff)) {
    TIFFGetField(tiff, TIFFTAG_TILELENGTH, &band);
  } else {
    TIFFGetFieldDefaulted(tiff, TIFFTAG_ROWSPERSTRIP, &band);
  }
  band = std::clamp<uint32_t>(band, 1, mHeight);
  band = static_cast<uint32_t>(
      std::max<uint64_t>(1, std::min<uint64_t>(band, kMaxBandBytes / 4 / mWidth)));
  // Pixels a damaged band leaves undecoded stay white.
  std::vector<uint32_t> raster(size_t{mWidth} * band, 0xFFFFFFFFu);
  int64_t loaded = -1;
  bool ok = true;
  for (uint32_t y = 0; y < outHeight && ok; ++y) {
    const uint32_t sourceRow = ImageScale::SourceIndex(y, outHeight, mHeight);
    const uint32_t bandStart = sourceRow / band * band;
    if (static_cast<int64_t>(bandStart) != loaded) {
      const uint32_t rows = std::min(band, mHeight - bandStart);
      rgba.row_offset = static_cast<int>(bandStart);
      rgba.col_offset = 0;
      // A damaged band leaves what it could decode; the preview goes on.
      TIFFRGBAImageGet(&rgba, raster.data(), mWidth, rows);
      loaded = bandStart;
    }
    const uint32_t* row = raster.data() + size_t{sourceRow - bandStart} * mWidth;
    uint8_t* out = image->GetRow(y);
    for (uint32_t x = 0; x < outWidth; ++x) {
      const uint32_t pixel = row[ImageScale::SourceIndex(x, outWidth, mWidth)];
      switch (outFormat) {
        case QorImage::kImageFormatGrayscale:
          out[x] = static_cast<uint8_t>(
              (TIFFGetR(pixel) * 299 + TIFFGetG(pixel) * 587 + TIFFGetB(pixel) * 114) / 1000);
          break;
        case QorImage::kImageFormatRGBAlpha:
          out[4 * x] = static_cast<uint8_t>(TIFFGetR(pixel));
          out[4 * x + 1] = static_cast<uint8_t>(TIFFGetG(pixel));
          out[4 * x + 2] = static_cast<uint8_t>(TIFFGetB(pixel));
          out[4 * x + 3] = static_cast<uint8_t>(TIFFGetA(pixel));
          break;
        default:
          out[3 * x] = static_cast<uint8_t>(TIFFGetR(pixel));
          out[3 * x + 1] = static_cast<uint8_t>(TIFFGetG(pixel));
          out[3 * x + 2] = static_cast<uint8_t>(TIFFGetB(pixel));
          break;
      }
    }
  }
  TIFFRGBAImageEnd(&rgba);
  return image;
}

std::unique_ptr<QorImage> TIFFFileIO::ReadCompositeRows(int32_t format, bool whiteIsZero, bool rgb,
                                                        uint32_t maxSize) {
  // Grey and RGB of 8 or 16 bits, samples side by side: the rows of the
  // preview are read one by one, and libtiff decodes no strip that holds
  // none of them.
  TIFF* tiff = mHandle->tiff;
  const uint32_t bytesPerSample = mBitsPerSample / 8;
  const uint64_t lineBytes = TIFFScanlineSize64(tiff);
  if (lineBytes == 0 || lineBytes > kMaxBandBytes ||
      lineBytes < uint64_t{mWidth} * mSamplesPerPixel * bytesPerSample) {
    return nullptr;
  }
  uint32_t outWidth = 0;
  uint32_t outHeight = 0;
  ImageScale::FitInside(mWidth, mHeight, maxSize, outWidth, outHeight);
  const auto outFormat = static_cast<QorImage::ImageFormat>(format);
  auto image = std::make_unique<QorImage>(outFormat, outWidth, outHeight);
  image->SetSourceSizes(mWidth, mHeight);
  std::vector<uint8_t> line(static_cast<size_t>(lineBytes));
  auto sample = [&](uint32_t x, uint32_t c) -> uint8_t {
    const uint8_t* at = line.data() + (size_t{x} * mSamplesPerPixel + c) * bytesPerSample;
    return bytesPerSample == 2 ? Coverage16(at) : *at;
  };
  ScanlineReader rows(tiff, mHeight);
  for (uint32_t y = 0; y < outHeight; ++y) {
    const uint32_t sourceRow = rows.SourceRow(y, outHeight, mHeight);
    uint8_t* out = image->GetRow(y);
    // A row that cannot be read ends the preview: the rows after it stay
    // black, as decoded nothing.
    if (!rows.Read(line.data(), sourceRow, 0)) break;
    for (uint32_t x = 0; x < outWidth; ++x) {
      const uint32_t sx = ImageScale::SourceIndex(x, outWidth, mWidth);
      uint8_t r = sample(sx, 0);
      if (whiteIsZero) r = static_cast<uint8_t>(255 - r);
      const uint8_t g = rgb ? sample(sx, 1) : r;
      const uint8_t b = rgb ? sample(sx, 2) : r;
      switch (outFormat) {
        case QorImage::kImageFormatGrayscale:
          out[x] = static_cast<uint8_t>((r * 299 + g * 587 + b * 114) / 1000);
          break;
        case QorImage::kImageFormatRGBAlpha:
          out[4 * x] = r;
          out[4 * x + 1] = g;
          out[4 * x + 2] = b;
          out[4 * x + 3] = mAlphaIndex >= 0 ? sample(sx, static_cast<uint32_t>(mAlphaIndex)) : 255;
          break;
        default:
          out[3 * x] = r;
          out[3 * x + 1] = g;
          out[3 * x + 2] = b;
          break;
      }
    }
  }
  return image;
}

std::unique_ptr<QorImage> TIFFFileIO::ReadSeparated(bool withAlpha, uint32_t maxSize) {
  TIFF* tiff = mHandle->tiff;
  uint16_t photometric = 0;
  TIFFGetField(tiff, TIFFTAG_PHOTOMETRIC, &photometric);
  if (photometric != PHOTOMETRIC_SEPARATED) return nullptr;
  const bool tiled = TIFFIsTiled(tiff) != 0;
  // Tiles are decoded by the row reader, which needs a layout it reads.
  if (tiled && !mRefusal.empty()) return nullptr;
  if (mBitsPerSample != 8 && mBitsPerSample != 16) return nullptr;
  if (mSamplesPerPixel > kMaxPreviewChannels) return nullptr;
  const uint32_t bytesPerSample = mBitsPerSample / 8;
  uint16_t planar = PLANARCONFIG_CONTIG;
  TIFFGetFieldDefaulted(tiff, TIFFTAG_PLANARCONFIG, &planar);

  // The channels of the preview: the inks, the spot channels among the extra
  // samples and, when asked for and present, the opacity last.
  std::vector<uint32_t> sources;
  std::vector<QorImage::SeparationData> separations;
  for (uint32_t i = 0; i < mInkCount; ++i) {
    const std::string name = i < mInkNames.size() ? mInkNames[i] : std::string();
    separations.push_back(
        ImageSeparations::InkSeparation(name, i, mInterpretation == kPixelCMYK, nullptr));
    sources.push_back(i);
  }
  for (uint32_t i = mInkCount; i < mSamplesPerPixel; ++i) {
    if (static_cast<int32_t>(i) == mAlphaIndex) continue;
    const size_t extra = i - mInkCount;
    const ImageResources::Channel* channel =
        extra < mResources.channels.size() ? &mResources.channels[extra] : nullptr;
    if (channel != nullptr && channel->hasColour && channel->kind != 2) continue;
    const std::string name = i < mInkNames.size() ? mInkNames[i] : std::string();
    separations.push_back(ImageSeparations::InkSeparation(name, i, false, channel));
    sources.push_back(i);
  }
  const bool alpha = withAlpha && mAlphaIndex >= 0;
  if (alpha) {
    QorImage::SeparationData opacity;
    opacity.name = UTF8ToUni16String("Transparency");
    opacity.transparency = 255;
    separations.push_back(opacity);
    sources.push_back(static_cast<uint32_t>(mAlphaIndex));
  }

  // Tiled pictures come through the row reader as 8-bit samples side by
  // side, one row of tiles decoded at a time; strips are read scanline by
  // scanline.
  const uint64_t lineBytes =
      tiled ? uint64_t{mWidth} * RowChannels() : static_cast<uint64_t>(TIFFScanlineSize64(tiff));
  if (lineBytes == 0 || lineBytes > kMaxBandBytes) return nullptr;
  const uint64_t needed =
      uint64_t{mWidth} * bytesPerSample * (planar == PLANARCONFIG_CONTIG ? mSamplesPerPixel : 1);
  if (!tiled && lineBytes < needed) return nullptr;

  uint32_t outWidth = 0;
  uint32_t outHeight = 0;
  ImageScale::FitInside(mWidth, mHeight, maxSize, outWidth, outHeight);
  auto image = std::make_unique<QorImage>(
      alpha ? QorImage::kImageFormatSeparationsAlpha : QorImage::kImageFormatSeparations, outWidth,
      outHeight, static_cast<uint32_t>(sources.size()));
  image->SetSeparations(std::move(separations));
  image->SetSourceSizes(mWidth, mHeight);
  std::vector<uint8_t> line(static_cast<size_t>(lineBytes));
  const uint32_t channels = image->GetChannelCount();
  std::vector<uint32_t> columns(outWidth);
  for (uint32_t x = 0; x < outWidth; ++x) columns[x] = ImageScale::SourceIndex(x, outWidth, mWidth);

  if (tiled) {
    for (uint32_t y = 0; y < outHeight; ++y) {
      const uint32_t sourceRow = ImageScale::SourceIndex(y, outHeight, mHeight);
      // A row that cannot be decoded ends the preview, as below.
      if (!ReadRow(sourceRow, line.data(), line.size())) return image;
      uint8_t* out = image->GetRow(y);
      for (uint32_t x = 0; x < outWidth; ++x) {
        const uint8_t* pixel = line.data() + size_t{columns[x]} * mSamplesPerPixel;
        for (uint32_t c = 0; c < channels; ++c) out[size_t{x} * channels + c] = pixel[sources[c]];
      }
    }
    return image;
  }
  ScanlineReader rows(tiff, mHeight);
  if (planar == PLANARCONFIG_CONTIG) {
    for (uint32_t y = 0; y < outHeight; ++y) {
      const uint32_t sourceRow = rows.SourceRow(y, outHeight, mHeight);
      if (!rows.Read(line.data(), sourceRow, 0)) return image;
      uint8_t* out = image->GetRow(y);
      for (uint32_t x = 0; x < outWidth; ++x) {
        const uint8_t* pixel = line.data() + size_t{columns[x]} * mSamplesPerPixel * bytesPerSample;
        for (uint32_t c = 0; c < channels; ++c) {
          const uint8_t* sample = pixel + size_t{sources[c]} * bytesPerSample;
          out[size_t{x} * channels + c] = bytesPerSample == 2 ? Coverage16(sample) : *sample;
        }
      }
    }
    return image;
  }
  // One plane per sample, each in strips of its own: the preview is filled
  // plane by plane so that each plane's strips are decoded once.
  for (uint32_t c = 0; c < channels; ++c) {
    for (uint32_t y = 0; y < outHeight; ++y) {
      const uint32_t sourceRow = rows.SourceRow(y, outHeight, mHeight);
      if (!rows.Read(line.data(), sourceRow, static_cast<uint16_t>(sources[c]))) return image;
      uint8_t* out = image->GetRow(y);
      for (uint32_t x = 0; x < outWidth; ++x) {
        const uint8_t* sample = line.data() + size_t{columns[x]} * bytesPerSample;
        out[size_t{x} * channels + c] = bytesPerSample == 2 ? Coverage16(sample) : *sample;
      }
    }
  }
  return image;
}

}  // namespace QorSys
