// The TIFF writer: libtiff writes the whole file on client procedures that
// pass its bytes on to the filter's output stream, so the strips are coded by
// libtiff's own codecs and the directory follows the last strip.
#include <appcore/tiff_writer.h>

#include <appcore/base_color_list.h>

#include "tiff_client_p.h"

#include <tiffio.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <vector>

namespace TivaneCore {

namespace {

// Rows per strip: as many as fill about this many bytes.
constexpr uint64_t kTiffWriterStripBytes = 64 * 1024;
constexpr int kTiffWriterMaxSamples = 64;
// A classic TIFF addresses 4 GB; coded strips can be larger than the raw
// rows (LZW by up to half again), and the directory follows them.
constexpr uint64_t kTiffWriterClassicLimit = (uint64_t{1} << 32) - (uint64_t{1} << 24);

}  // namespace

TiffFilter::TiffFilter(std::unique_ptr<TiffOutStream> stream) : mStream(std::move(stream)) {}

TiffFilter::~TiffFilter() = default;

// Everything libtiff works on while the image is open. The current position and the size of the
// file come from the base class, and libtiff's output arrives through the static Write.
struct TiffWriter::State : TiffClientFile {
  std::shared_ptr<TiffFilter> filter;
  // Borrowed from the filter, which the shared pointer above keeps alive.
  TiffOutStream* out = nullptr;
  TIFF* tiff = nullptr;
  // The file libtiff sees, relative to where the stream stood at the start.
  int64_t base = 0;
  // Set when the image is abandoned: libtiff's last writes are dropped.
  bool discard = false;
  // Stays set once a write or a libtiff call has failed. The write procedure sets it too, so it is
  // tested again after calls that may write.
  bool failed = false;
  bool finished = false;
  bool complete = false;
  // One sample or one bit, and several inks stored as their complements.
  bool grey = false;
  bool complemented = false;
  uint32_t height = 0;
  uint32_t rowsWritten = 0;
  // Scratch copy of one row. Its size is the row size reported to callers and stays 0 if the
  // set-up fails.
  std::vector<uint8_t> row;

  State() = default;
  // libtiff holds this object's address as its client handle, so the object must neither be copied
  // nor moved.
  State(const State&) = delete;
  State& operator=(const State&) = delete;
  ~State() { Abandon(); }

  // Drops libtiff's state without a directory.
  void Abandon() {
    if (!tiff) return;
    // Must be set before the cleanup, because TIFFCleanup flushes pending data and the directory
    // through Write.
    discard = true;
    TIFFCleanup(tiff);
    tiff = nullptr;
  }

  // Adds bytes at the end of the stream and counts them, which keeps the size equal to what the
  // stream has received since the start.
  bool Append(const uint8_t* bytes, uint64_t count) {
    if (count == 0) return true;
    if (!out->Write(bytes, static_cast<size_t>(count))) return false;
    size += count;
    return true;
  }

  // Client write procedure: libtiff may write anywhere, while the stream tells overwriting from
  // appending. A block is therefore split at the current end of the file.
  static tmsize_t Write(thandle_t handle, void* data, tmsize_t count) {
    auto* s = static_cast<State*>(Of(handle));
    if (count < 0) return -1;
    // Reports success so that libtiff carries on with its cleanup.
    if (s->discard) return count;
    const auto* bytes = static_cast<const uint8_t*>(data);
    auto n = static_cast<uint64_t>(count);
    bool ok = true;
    if (s->position > s->size) {
      // libtiff starts a directory on an even offset: fill the gap.
      const std::vector<uint8_t> gap(static_cast<size_t>(s->position - s->size), 0);
      ok = s->Append(gap.data(), gap.size());
    }
    // With 1000 bytes written, a block of 30 at position 990 overwrites 10 bytes and appends the
    // other 20. After a filled gap the position equals the size, and the whole block is appended.
    const uint64_t inside = s->position < s->size ? std::min(n, s->size - s->position) : 0;
    if (ok && inside > 0) {
      ok = s->out->WriteAt(s->base + static_cast<int64_t>(s->position), bytes,
                           static_cast<size_t>(inside));
    }
    if (ok) ok = s->Append(bytes + inside, n - inside);
    if (!ok) {
      s->failed = true;
      return -1;
    }
    s->position += n;
    return count;
  }

  bool SetUp(int width, int height, int bitsPerSample, int samplesPerPixel,
             const ColorspaceInfo& space, int resolutionNumerator, int resolutionDenominator,
             bool metric, int orientation, const std::string& software,
             const std::string& description);
};

// Checks the parameters, opens libtiff on the stream and sets all tags. On false the caller has to
// abandon the state, since libtiff may be open already. The row buffer and the height are set
// last, so they stay empty after a failure.
bool TiffWriter::State::SetUp(int width, int height, int bitsPerSample, int samplesPerPixel,
                              const ColorspaceInfo& space, int resolutionNumerator,
                              int resolutionDenominator, bool metric, int orientation,
                              const std::string& software, const std::string& description) {
  if (!filter || !filter->GetStream() || width <= 0 || height <= 0 || samplesPerPixel < 1 ||
      samplesPerPixel > kTiffWriterMaxSamples) {
    return false;
  }
  if (bitsPerSample != 8 && !(bitsPerSample == 1 && samplesPerPixel == 1)) return false;
  if (orientation != kTiffOrientationTopLeft && orientation != kTiffOrientationLeftTop) {
    return false;
  }
  const TiffCompression compression = filter->GetCompression();
  if (compression != kTiffCompressionNone && compression != kTiffCompressionLZW &&
      compression != kTiffCompressionPackBits) {
    return false;
  }
  const auto samples = static_cast<uint64_t>(samplesPerPixel);
  const uint64_t rowBytes = bitsPerSample == 1 ? (static_cast<uint64_t>(width) + 7) / 8
                                               : static_cast<uint64_t>(width) * samples;
  const uint64_t imageBytes = rowBytes * static_cast<uint64_t>(height);
  // Decides on BigTIFF before any row is coded, with room for coded data half again as large as
  // the raw rows. It starts at about 2.85 GB of raw rows.
  const bool big = imageBytes + imageBytes / 2 >= kTiffWriterClassicLimit;

  out = filter->GetStream();
  // Must be known before libtiff is opened, because opening for writing already sends the file
  // header through Write.
  base = out->Position();
  if (base < 0) return false;
  // "b" and "l" choose the byte order, "8" chooses BigTIFF.
  const char* mode = out->IsBigEndian() ? (big ? "wb8" : "wb") : (big ? "wl8" : "wl");
  tiff = Open("tiff writer", mode, this, Write);
  if (!tiff || failed) return false;

  const int kind = space.getKind();
  uint16_t photometric = PHOTOMETRIC_MINISBLACK;
  uint16_t inkSet = 0;
  int extraSamples = 0;
  // Kind 5 with 6 samples becomes CMYK with 2 extra samples, and kind 2 with 4 samples becomes RGB
  // with one. What fits neither, such as kind 5 with 3 samples, is stored as separate inks without
  // extras.
  if (bitsPerSample == 1 || samplesPerPixel == 1) {
    grey = true;
    photometric = PHOTOMETRIC_MINISBLACK;
  } else if (kind == 5 && samplesPerPixel >= 4) {
    photometric = PHOTOMETRIC_SEPARATED;
    inkSet = INKSET_CMYK;
    extraSamples = samplesPerPixel - 4;
  } else if (kind == 2 && samplesPerPixel >= 3) {
    photometric = PHOTOMETRIC_RGB;
    extraSamples = samplesPerPixel - 3;
  } else {
    photometric = PHOTOMETRIC_SEPARATED;
    inkSet = INKSET_MULTIINK;
    complemented = true;
  }
  const bool resolutionGiven = resolutionNumerator > 0 && resolutionDenominator > 0;
  const float resolution = resolutionGiven
                               ? static_cast<float>(static_cast<double>(resolutionNumerator) /
                                                    static_cast<double>(resolutionDenominator))
                               : 72.0F;
  // Rows of 3000 bytes give 65536 / 3000 = 21 rows per strip. A row longer than 64 KB would give 0
  // and is raised to 1; a low image is capped at its height.
  const uint64_t rowsPerStrip =
      std::clamp<uint64_t>(kTiffWriterStripBytes / rowBytes, 1, static_cast<uint64_t>(height));

  TIFF* t = tiff;
  // The chain stops at the first tag that libtiff refuses.
  bool set =
      TIFFSetField(t, TIFFTAG_IMAGEWIDTH, static_cast<uint32_t>(width)) == 1 &&
      TIFFSetField(t, TIFFTAG_IMAGELENGTH, static_cast<uint32_t>(height)) == 1 &&
      TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, static_cast<uint16_t>(bitsPerSample)) == 1 &&
      TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, static_cast<uint16_t>(samplesPerPixel)) == 1 &&
      TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG) == 1 &&
      TIFFSetField(t, TIFFTAG_PHOTOMETRIC, photometric) == 1 &&
      TIFFSetField(t, TIFFTAG_ORIENTATION, static_cast<uint16_t>(orientation)) == 1 &&
      TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, static_cast<uint32_t>(rowsPerStrip)) == 1 &&
      TIFFSetField(t, TIFFTAG_COMPRESSION, static_cast<uint16_t>(compression)) == 1 &&
      TIFFSetField(t, TIFFTAG_XRESOLUTION, resolution) == 1 &&
      TIFFSetField(t, TIFFTAG_YRESOLUTION, resolution) == 1 &&
      TIFFSetField(t, TIFFTAG_RESOLUTIONUNIT, metric ? RESUNIT_CENTIMETER : RESUNIT_INCH) == 1;
  // The predictor tag belongs to the LZW codec, so libtiff knows it only after the compression has
  // been set.
  if (set && compression == kTiffCompressionLZW && filter->GetPredictor() == 2 &&
      bitsPerSample == 8) {
    set = TIFFSetField(t, TIFFTAG_PREDICTOR, PREDICTOR_HORIZONTAL) == 1;
  }
  if (set && extraSamples > 0) {
    const std::vector<uint16_t> kinds(static_cast<size_t>(extraSamples), EXTRASAMPLE_UNSPECIFIED);
    set = TIFFSetField(t, TIFFTAG_EXTRASAMPLES, static_cast<uint16_t>(extraSamples),
                       kinds.data()) == 1;
  }
  if (set && inkSet != 0) {
    set = TIFFSetField(t, TIFFTAG_INKSET, inkSet) == 1;
    if (set && inkSet == INKSET_MULTIINK) {
      set = TIFFSetField(t, TIFFTAG_NUMBEROFINKS, static_cast<uint16_t>(samplesPerPixel)) == 1;
    }
    if (set && complemented) {
      // The range runs from 255 for no ink to 0 for full ink, which tells readers that the samples
      // are complements.
      set = TIFFSetField(t, TIFFTAG_DOTRANGE, uint16_t{255}, uint16_t{0}) == 1;
    }
  }
  // Ink names, NUL-separated, one for every colour sample, when the colour
  // space names them all.
  const int inks = samplesPerPixel - extraSamples;
  if (set && photometric != PHOTOMETRIC_RGB && bitsPerSample == 8 &&
      space.getSeparationCount() >= inks) {
    std::string names;
    for (int i = 0; i < inks; ++i) {
      const std::string& name = space.getSeparation(i)->getName();
      names.append(name.substr(0, name.find('\0')));
      names.push_back('\0');
    }
    // The tag's length is passed in 16 bits. A longer list fails the set-up rather than being cut.
    set = names.size() <= std::numeric_limits<uint16_t>::max() &&
          TIFFSetField(t, TIFFTAG_INKNAMES, static_cast<uint16_t>(names.size()), names.data()) == 1;
  }
  if (set && !software.empty()) set = TIFFSetField(t, TIFFTAG_SOFTWARE, software.c_str()) == 1;
  if (set && !description.empty()) {
    set = TIFFSetField(t, TIFFTAG_IMAGEDESCRIPTION, description.c_str()) == 1;
  }
  if (!set || failed) return false;
  row.assign(static_cast<size_t>(rowBytes), 0);
  this->height = static_cast<uint32_t>(height);
  return true;
}

// Doesn't report a failed set-up itself: callers learn of it from IsOpen. The filter is stored
// first because SetUp takes the stream and the compression from it.
TiffWriter::TiffWriter(std::shared_ptr<TiffFilter> filter, int width, int height, int bitsPerSample,
                       int samplesPerPixel, const ColorspaceInfo& space, int resolutionNumerator,
                       int resolutionDenominator, bool metric, int orientation,
                       QorDB::Object* /*clip*/, double /*clipOriginVertical*/,
                       double /*clipOriginHorizontal*/, const std::string& software,
                       const std::string& description)
    : mState(std::make_unique<State>()) {
  mState->filter = std::move(filter);
  if (!mState->SetUp(width, height, bitsPerSample, samplesPerPixel, space, resolutionNumerator,
                     resolutionDenominator, metric, orientation, software, description)) {
    mState->failed = true;
    mState->Abandon();
  }
}

// An image that still lacks rows is abandoned here; a full one is completed if the caller has not
// done so.
TiffWriter::~TiffWriter() { Finish(); }

// Also false after Finish, which releases libtiff's state.
bool TiffWriter::IsOpen() const { return mState->tiff != nullptr && !mState->failed; }

size_t TiffWriter::RowBytes() const { return mState->row.size(); }

int TiffWriter::RowsWritten() const { return static_cast<int>(mState->rowsWritten); }

// Declares that the samples hold ink amounts rather than their complements; the sample bytes are
// not changed. Allowed only before the first row, so that one meaning holds for the whole image.
// The tags can still change because the directory is written at the end.
bool TiffWriter::StoreInkAmounts() {
  State& s = *mState;
  if (!s.tiff || s.failed || s.rowsWritten > 0) return false;
  if (s.grey) return TIFFSetField(s.tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE) == 1;
  if (s.complemented) {
    // Clearing the flag makes a second call succeed without removing the tag again.
    s.complemented = false;
    return TIFFUnsetField(s.tiff, TIFFTAG_DOTRANGE) == 1;
  }
  return true;
}

// Takes the next row from top to bottom; the caller's buffer must hold at least RowBytes() bytes.
// After a libtiff failure all further rows are refused.
bool TiffWriter::Write(const uint8_t* row) {
  State& s = *mState;
  // A row past the last or a null row is refused; the image stays whole.
  if (!s.tiff || s.failed || !row || s.rowsWritten >= s.height) return false;
  // The predictor changes the row it codes: code a copy.
  std::memcpy(s.row.data(), row, s.row.size());
  if (TIFFWriteScanline(s.tiff, s.row.data(), s.rowsWritten, 0) != 1) s.failed = true;
  ++s.rowsWritten;
  return !s.failed;
}

// Completes the file once; later calls, including the one from the destructor, return the first
// result.
bool TiffWriter::Finish() {
  State& s = *mState;
  if (s.finished) return s.complete;
  s.finished = true;
  if (!s.tiff) return false;
  // The flush writes the last strip and the directory, and is reached only with all rows present.
  // The failure flag is read again after it because Write may have set it meanwhile.
  if (s.failed || s.rowsWritten != s.height || TIFFFlush(s.tiff) != 1 || s.failed) {
    s.failed = true;
    s.Abandon();
    return false;
  }
  // Frees libtiff's state but leaves the client's stream open. Write can still be called from
  // here, so the result is taken afterwards.
  TIFFCleanup(s.tiff);
  s.tiff = nullptr;
  s.complete = !s.failed;
  return s.complete;
}

}  // namespace TivaneCore
