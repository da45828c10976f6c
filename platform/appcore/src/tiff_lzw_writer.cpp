// The LZW row writer: libtiff's own LZW codec codes the strip. A TIFF is
// opened for writing on client procedures that keep no bytes: the rows are
// written to it as scanlines of one strip, and the coded bytes libtiff
// appends for that strip go straight on to our file, right after the
// header we wrote ourselves. libtiff's own header and directory are dropped.
#include <appcore/tiff_output_header.h>

#include <sysio/fil.h>
#include <syslib/file_io.h>

#include <tiffio.h>

#include "tiff_client_p.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <vector>

namespace TivaneCore {

namespace {

// libtiff's coding buffer: flushed to the file whenever it fills, so the
// strip is never held whole.
constexpr tmsize_t kLzwCodingBuffer = 64 * 1024;

}  // namespace

struct lzwouttyp::State : TiffClientFile {
  TiffOutStream* out = nullptr;
  TIFF* tiff = nullptr;
  // Whether the bytes libtiff writes now are strip bytes that go on to `out`.
  bool passing = false;
  uint64_t coded = 0;
  bool failed = false;

  int64_t headerStart = -1;
  uint32_t countOffset = 0;
  bool bigEndian = false;
  int samples = 0;
  int bits = 0;
  uint32_t height = 0;
  uint32_t rowsWritten = 0;
  std::vector<uint8_t> row;

  State() = default;
  State(const State&) = delete;
  State& operator=(const State&) = delete;
  ~State() { Close(); }

  void Close() {
    if (!tiff) return;
    passing = false;  // the directory libtiff writes on closing is not ours
    TIFFCleanup(tiff);
    tiff = nullptr;
  }

  static tmsize_t Write(thandle_t handle, void* bytes, tmsize_t count) {
    auto* s = static_cast<State*>(Of(handle));
    if (count < 0) return -1;
    if (s->passing) {
      // Strip bytes are appended in order; anything else is not expected.
      if (s->position != s->size ||
          !s->out->Write(static_cast<const uint8_t*>(bytes), static_cast<size_t>(count))) {
        s->failed = true;
        return -1;
      }
      s->coded += static_cast<uint64_t>(count);
    }
    s->position += static_cast<uint64_t>(count);
    s->size = std::max(s->size, s->position);
    return count;
  }
};

lzwouttyp::lzwouttyp(std::unique_ptr<TiffOutStream> stream, int predictor)
    : mState(std::make_unique<State>()), mStream(std::move(stream)), mPredictor(predictor) {
  mState->out = mStream.get();
  mState->headerStart = mStream ? mStream->Position() : -1;
}

lzwouttyp::~lzwouttyp() = default;

size_t lzwouttyp::RowBytes() const { return mState->row.size(); }

int lzwouttyp::GetSamplesPerPixel() const { return mState->samples; }

bool lzwouttyp::Prepare(int width, int height, int bitsPerSample, int samplesPerPixel,
                        bool bigEndian, uint32_t stripByteCountOffset, bool differenced) {
  State& s = *mState;
  if (!mStream || s.tiff || s.headerStart < 0 || width <= 0 || height <= 0 ||
      samplesPerPixel <= 0) {
    return false;
  }
  s.tiff = TiffClientFile::Open("lzw strip", "w", &s, State::Write);
  if (!s.tiff) return false;
  TIFF* t = s.tiff;
  const bool set =
      TIFFSetField(t, TIFFTAG_IMAGEWIDTH, static_cast<uint32_t>(width)) == 1 &&
      TIFFSetField(t, TIFFTAG_IMAGELENGTH, static_cast<uint32_t>(height)) == 1 &&
      TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, static_cast<uint16_t>(bitsPerSample)) == 1 &&
      TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, static_cast<uint16_t>(samplesPerPixel)) == 1 &&
      TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG) == 1 &&
      TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK) == 1 &&
      TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, static_cast<uint32_t>(height)) == 1 &&
      TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_LZW) == 1 &&
      (!differenced || TIFFSetField(t, TIFFTAG_PREDICTOR, PREDICTOR_HORIZONTAL) == 1) &&
      TIFFWriteBufferSetup(t, nullptr, kLzwCodingBuffer) == 1;
  const tmsize_t rowBytes = set ? TIFFScanlineSize(t) : 0;
  if (rowBytes <= 0) {
    s.Close();
    return false;
  }
  s.row.assign(static_cast<size_t>(rowBytes), 0);
  s.countOffset = stripByteCountOffset;
  s.bigEndian = bigEndian;
  s.samples = samplesPerPixel;
  s.bits = bitsPerSample;
  s.height = static_cast<uint32_t>(height);
  s.passing = true;
  return true;
}

bool lzwouttyp::WriteRow(const uint8_t* row) {
  State& s = *mState;
  if (!s.tiff || s.failed || !row || s.rowsWritten >= s.height) {
    s.failed = true;
    return false;
  }
  // libtiff's predictor changes the row it codes: code a copy.
  std::memcpy(s.row.data(), row, s.row.size());
  if (TIFFWriteScanline(s.tiff, s.row.data(), s.rowsWritten, 0) != 1) s.failed = true;
  ++s.rowsWritten;
  return !s.failed;
}

bool lzwouttyp::Finish() {
  State& s = *mState;
  if (!s.tiff) return false;
  const bool complete = !s.failed && s.rowsWritten == s.height && TIFFFlushData(s.tiff) == 1;
  s.Close();
  if (!complete || s.failed || s.coded > std::numeric_limits<uint32_t>::max()) return false;
  const auto count = static_cast<uint32_t>(s.coded);
  uint8_t bytes[4];
  for (int i = 0; i < 4; ++i) {
    const int shift = s.bigEndian ? 24 - 8 * i : 8 * i;
    bytes[i] = static_cast<uint8_t>(count >> shift);
  }
  return mStream->WriteAt(s.headerStart + s.countOffset, bytes, sizeof bytes);
}

std::unique_ptr<lzwouttyp> tiflzwoutini(QorSys::fil* file, int predictor) {
  if (!file) return nullptr;
  // The byte order of this stream is not used: the header says which.
  return std::make_unique<lzwouttyp>(std::make_unique<FilTiffOutStream>(file, true), predictor);
}

std::unique_ptr<lzwouttyp> tiflzwoutini(QorSys::FileIO& file, int predictor) {
  return std::make_unique<lzwouttyp>(std::make_unique<FileIOTiffOutStream>(file, true), predictor);
}

bool tiflzwoutrow(lzwouttyp* lzw, const uint8_t* row, int bytesPerPixel) {
  if (!lzw || lzw->RowBytes() == 0) return false;
  if (bytesPerPixel != 0 && bytesPerPixel != lzw->GetSamplesPerPixel()) return false;
  return lzw->WriteRow(row);
}

bool tiflzwoutexi(lzwouttyp* lzw) { return lzw && lzw->Finish(); }

}  // namespace TivaneCore
