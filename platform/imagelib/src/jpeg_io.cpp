/*
 * Reads and writes JPEG data through libjpeg. Reading pulls bytes from an ImageByteSource through
 * a custom source manager, and serves three uses that share ReadHeader: file information, reduced
 * previews and full-size rows. Writing encodes rows into memory, in the order Start, WriteRow for
 * each row, Finish. A fatal libjpeg error jumps back to the setjmp of the function that made the
 * call, which then reports failure. CMYK leaves and enters as ink amounts, with the complement of
 * Adobe files handled here.
 */
#include <imagelib/jpeg_io.h>

#include "platform/imagelib/src/resolution_p.h"
#include "platform/imagelib/src/scale_p.h"
#include "platform/imagelib/src/separations_p.h"

#include <imagelib/image.h>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include <jpeglib.h>

namespace QorSys {

namespace {

constexpr size_t kChunk = 16 * 1024;
// libjpeg's own working memory for one image, and the most scans of a
// progressive file (a file with more is damaged or made to stall readers).
constexpr long kMaxDecoderMemory = 64L << 20;
constexpr int kMaxScans = 100;

// The manager must stay the first member: the callbacks cast the pointer libjpeg holds back to the
// whole Source. The position is the offset of the next read, so it is already past the bytes
// waiting in the buffer.
struct Source {
  jpeg_source_mgr manager{};
  ImageByteSource* bytes = nullptr;
  uint64_t position = 0;
  bool exhausted = false;  // every byte of the source was handed over
  uint8_t buffer[kChunk];
};

// Static storage, because the decoder goes on reading these bytes after FillInput has returned.
const JOCTET kFakeEnd[2] = {0xFF, JPEG_EOI};

// Nothing to prepare: the manager starts with no bytes in its buffer, so the decoder's first need
// calls FillInput.
void InitSource(j_decompress_ptr) {}

boolean FillInput(j_decompress_ptr info) {
  auto* source = reinterpret_cast<Source*>(info->src);
  // A short read is fine and is passed on as it is; only a read of 0 bytes counts as the end.
  const size_t n = source->bytes->ReadAt(source->position, source->buffer, kChunk);
  source->position += n;
  if (n == 0) {
    // The end of the file: an end marker lets the decoder finish what it has.
    source->exhausted = true;
    source->manager.next_input_byte = kFakeEnd;
    source->manager.bytes_in_buffer = 2;
    return TRUE;
  }
  source->manager.next_input_byte = source->buffer;
  source->manager.bytes_in_buffer = n;
  return TRUE;
}

// Skips within the buffer if it can, otherwise moves the read position. With 100 bytes left in the
// buffer, a skip of 1000 advances the position by 900 and empties the buffer, so the next
// FillInput continues at the right byte.
void SkipInput(j_decompress_ptr info, long count) {
  auto* source = reinterpret_cast<Source*>(info->src);
  if (count <= 0) return;
  const auto skip = static_cast<size_t>(count);
  if (skip <= source->manager.bytes_in_buffer) {
    source->manager.next_input_byte += skip;
    source->manager.bytes_in_buffer -= skip;
    return;
  }
  source->position += skip - source->manager.bytes_in_buffer;
  source->manager.bytes_in_buffer = 0;
}

void TermSource(j_decompress_ptr) {}

// The libjpeg part must stay first here too, since ErrorExit casts the common error pointer back
// to this type.
struct ErrorManager {
  jpeg_error_mgr manager{};
  std::jmp_buf jump;
};

// libjpeg requires that this handler does not return. The jump buffer must belong to a function
// that is still running, so functions set it anew before their own libjpeg calls.
void ErrorExit(j_common_ptr info) {
  std::longjmp(reinterpret_cast<ErrorManager*>(info->err)->jump, 1);
}

// Warnings about damaged data are dropped without being printed or counted; decoding goes on with
// what libjpeg makes of the data.
void Quiet(j_common_ptr, int) {}
void QuietOutput(j_common_ptr) {}

// libjpeg calls this as it makes progress. A file that reaches its 101st scan is ended through the
// normal error path, so the caller sees an ordinary failure.
void ScanLimit(j_common_ptr info) {
  if (info->is_decompressor) {
    auto* decompress = reinterpret_cast<j_decompress_ptr>(info);
    if (decompress->input_scan_number > kMaxScans) ErrorExit(info);
  }
}

// One decoder over one source. Everything libjpeg allocates goes with it.
struct Decoder {
  // libjpeg keeps pointers to the error manager, the source and the progress monitor beside it,
  // which is why a Decoder cannot be copied.
  jpeg_decompress_struct info{};
  ErrorManager error;
  Source source;
  jpeg_progress_mgr progress{};
  bool created = false;

  explicit Decoder(ImageByteSource& bytes) {
    info.err = jpeg_std_error(&error.manager);
    error.manager.error_exit = ErrorExit;
    error.manager.emit_message = Quiet;
    error.manager.output_message = QuietOutput;
    source.bytes = &bytes;
    source.manager.init_source = InitSource;
    source.manager.fill_input_buffer = FillInput;
    source.manager.skip_input_data = SkipInput;
    source.manager.resync_to_restart = jpeg_resync_to_restart;
    source.manager.term_source = TermSource;
    progress.progress_monitor = ScanLimit;
  }
  ~Decoder() {
    // The flag is set only after the create call has succeeded; before that there is nothing to
    // destroy.
    if (created) jpeg_destroy_decompress(&info);
  }
  Decoder(const Decoder&) = delete;
  Decoder& operator=(const Decoder&) = delete;
};

// The resolutions start with a divisor of 0 and keep it when the file gives none, so code that
// divides by it must check first.
struct Header {
  uint32_t width = 0;
  uint32_t height = 0;
  ImageResolution horizontal{72, 0};
  ImageResolution vertical{72, 0};
  J_COLOR_SPACE colourSpace = JCS_UNKNOWN;
};

constexpr int kExifMarker = JPEG_APP0 + 1;
constexpr int kPhotoshopMarker = JPEG_APP0 + 13;
// A segment's length field has 16 bits, so this limit keeps whole segments.
constexpr unsigned kMaxMarkerBytes = 0xFFFF;

// The resolutions of a JFIF density in dots per inch (unit 1) or per
// centimetre (unit 2); false for any other unit or a density of 0.
bool JfifResolutions(const jpeg_decompress_struct& info, Header& header) {
  if (!info.saw_JFIF_marker || info.X_density == 0) return false;
  if (info.density_unit != 1 && info.density_unit != 2) return false;
  const bool centimetres = info.density_unit == 2;
  const auto resolution = [centimetres](int32_t density) -> ImageResolution {
    // Dots per centimetre become a fraction per inch: 40 gives 10160 / 100 = 101.6. The largest
    // 16-bit density times 254 still fits 32 bits.
    return centimetres ? ImageResolution{density * 254, 100} : ImageResolution{density, 1};
  };
  header.horizontal = resolution(info.X_density);
  // A missing vertical density takes the horizontal one.
  header.vertical = resolution(info.Y_density != 0 ? info.Y_density : info.X_density);
  return true;
}

// The resolutions of the first EXIF segment that gives them.
void ExifResolutions(const jpeg_decompress_struct& info, Header& header) {
  static constexpr uint8_t kExifHeader[6] = {'E', 'x', 'i', 'f', 0, 0};
  for (jpeg_saved_marker_ptr marker = info.marker_list; marker != nullptr; marker = marker->next) {
    // The length is tested before the bytes are compared, as a segment may be shorter than the
    // header.
    if (marker->marker != kExifMarker || marker->data_length < sizeof kExifHeader ||
        !std::equal(kExifHeader, kExifHeader + sizeof kExifHeader, marker->data)) {
      continue;
    }
    // A segment without usable resolutions does not end the search.
    if (Resolutions::ReadExif(marker->data + sizeof kExifHeader,
                              marker->data_length - sizeof kExifHeader, header.horizontal,
                              header.vertical)) {
      return;
    }
  }
}

// The image resources of the Photoshop segments, which split them over as
// many segments as they need.
ImageResources PhotoshopResources(const jpeg_decompress_struct& info) {
  static constexpr uint8_t kPhotoshopHeader[14] = {'P', 'h', 'o', 't', 'o', 's', 'h',
                                                   'o', 'p', ' ', '3', '.', '0', 0};
  std::vector<uint8_t> bytes;
  for (jpeg_saved_marker_ptr marker = info.marker_list; marker != nullptr; marker = marker->next) {
    if (marker->marker != kPhotoshopMarker || marker->data_length < sizeof kPhotoshopHeader ||
        !std::equal(kPhotoshopHeader, kPhotoshopHeader + sizeof kPhotoshopHeader, marker->data)) {
      continue;
    }
    // The parts are joined in file order before parsing, because one resource may run across two
    // segments. With no such segment the vector is empty, and Parse returns empty resources.
    bytes.insert(bytes.end(), marker->data + sizeof kPhotoshopHeader,
                 marker->data + marker->data_length);
  }
  return ImageResources::Parse(bytes.data(), bytes.size());
}

// The decoder's set-up up to the header. Everything that may jump back on an
// error lives in these small functions, with no C++ object of their own.
// With `resolutions`, the EXIF segments are kept so that a file whose JFIF
// density gives no resolution takes the one of its EXIF data.
bool ReadHeader(Decoder& d, Header& header, bool resolutions) {
  if (setjmp(d.error.jump) != 0) return false;
  // The create call clears the structure apart from the error manager and client data, so the
  // memory limit, source and progress monitor have to be set after it.
  jpeg_create_decompress(&d.info);
  d.created = true;
  d.info.mem->max_memory_to_use = kMaxDecoderMemory;
  d.info.src = &d.source.manager;
  d.info.progress = &d.progress;
  if (resolutions) {
    // Markers must be requested before the header is read, or libjpeg discards these segments.
    jpeg_save_markers(&d.info, kExifMarker, kMaxMarkerBytes);
    jpeg_save_markers(&d.info, kPhotoshopMarker, kMaxMarkerBytes);
  }
  // With TRUE, a file that holds only tables and no image is an error and ends in the setjmp
  // branch above.
  if (jpeg_read_header(&d.info, TRUE) != JPEG_HEADER_OK) return false;
  header.width = d.info.image_width;
  header.height = d.info.image_height;
  header.colourSpace = d.info.jpeg_color_space;
  if (resolutions && !JfifResolutions(d.info, header)) ExifResolutions(d.info, header);
  return true;
}

// Sets up preview decoding: reduced by the denominator, with the faster, less exact transform and
// plain upsampling. The options must be set between reading the header and starting.
bool StartDecoding(Decoder& d, J_COLOR_SPACE out, unsigned denominator) {
  if (setjmp(d.error.jump) != 0) return false;
  d.info.out_color_space = out;
  d.info.scale_num = 1;
  d.info.scale_denom = denominator;
  d.info.dct_method = JDCT_IFAST;
  d.info.do_fancy_upsampling = FALSE;
  return jpeg_start_decompress(&d.info) == TRUE;
}

bool ReadRow(Decoder& d, JSAMPROW row) {
  // Set again for each row, because the buffer filled by an earlier function is invalid once that
  // function has returned.
  if (setjmp(d.error.jump) != 0) return false;
  return jpeg_read_scanlines(&d.info, &row, 1) == 1;
}

// Groups the file's colour spaces by what the decoder can deliver: YCbCr comes out as RGB and YCCK
// as CMYK.
PixelInterpretationCode Interpretation(J_COLOR_SPACE space) {
  switch (space) {
    case JCS_GRAYSCALE:
      return kPixelGray;
    case JCS_RGB:
    case JCS_YCbCr:
      return kPixelRGB;
    case JCS_CMYK:
    case JCS_YCCK:
      return kPixelCMYK;
    default:
      return kPixelUnknown;
  }
}

// Makes a preview in one pass over the rows, picking the nearest samples instead of averaging. The
// format matters only for CMYK files, which stay separated on request and otherwise become RGB.
// Damage after the decoding has started gives a partly filled image, not null.
std::unique_ptr<QorImage> Decode(ImageByteSource& bytes, int32_t format, uint32_t maxSize,
                                 bool swapRedBlue) {
  Decoder d(bytes);
  Header header;
  if (!ReadHeader(d, header, false)) return nullptr;
  // The product is taken in 64 bits so that large sizes cannot wrap below the limit.
  if (header.width == 0 || header.height == 0 ||
      uint64_t{header.width} * header.height > ImageScale::kMaxSourcePixels) {
    return nullptr;
  }
  const PixelInterpretationCode interpretation = Interpretation(header.colourSpace);
  J_COLOR_SPACE out = JCS_RGB;
  if (interpretation == kPixelGray) out = JCS_GRAYSCALE;
  if (interpretation == kPixelCMYK) out = JCS_CMYK;
  // The largest reduction of the decoder that keeps the image at least as
  // large as the preview.
  unsigned denominator = 1;
  // Both sides must stay at least maxSize. For 4000 by 3000 and maxSize 500, halving gives 1500
  // and then 750 for the height, but 375 would be too small, so the denominator ends at 4.
  while (denominator < 8 && header.width / (denominator * 2) >= maxSize &&
         header.height / (denominator * 2) >= maxSize) {
    denominator *= 2;
  }
  if (!StartDecoding(d, out, denominator)) return nullptr;
  const uint32_t width = d.info.output_width;
  const uint32_t height = d.info.output_height;
  const int components = d.info.output_components;
  if (width == 0 || height == 0) return nullptr;

  // A request for separations with alpha gets plain separations, as these files have no alpha
  // channel.
  const bool separated = out == JCS_CMYK && (format == QorImage::kImageFormatSeparations ||
                                             format == QorImage::kImageFormatSeparationsAlpha);
  const auto outFormat = out == JCS_GRAYSCALE ? QorImage::kImageFormatGrayscale
                         : separated          ? QorImage::kImageFormatSeparations
                                              : QorImage::kImageFormatRGB;
  uint32_t outWidth = 0;
  uint32_t outHeight = 0;
  ImageScale::FitInside(width, height, maxSize, outWidth, outHeight);
  auto image = std::make_unique<QorImage>(outFormat, outWidth, outHeight, separated ? 4 : 0);
  // The size stated in the file, not the reduced size of the decoder's output.
  image->SetSourceSizes(header.width, header.height);
  if (separated) {
    std::vector<QorImage::SeparationData> inks;
    for (uint32_t i = 0; i < 4; ++i) {
      inks.push_back(ImageSeparations::InkSeparation(std::string(), i, true, nullptr));
    }
    image->SetSeparations(std::move(inks));
  }
  // Files with an Adobe marker store CMYK inverted (255 is no ink).
  const bool inverted = d.info.saw_Adobe_marker;
  std::vector<JSAMPLE> row(size_t{width} * static_cast<size_t>(components));
  uint32_t nextOut = 0;
  // A single-scan file decodes while it reads: once its bytes are used up the
  // rows left would be blank, so the decoding stops there.
  const bool singleScan = !jpeg_has_multiple_scans(&d.info);
  for (uint32_t y = 0; y < height && nextOut < outHeight; ++y) {
    // Tested before each row, since the exhausted flag is set inside the reading of the previous
    // one.
    if (singleScan && d.source.exhausted) break;
    if (!ReadRow(d, row.data())) break;
    // One source row may serve several output rows, or none. Rows come only once, so the chosen
    // index must not fall as nextOut grows.
    while (nextOut < outHeight && ImageScale::SourceIndex(nextOut, outHeight, height) == y) {
      uint8_t* dest = image->GetRow(nextOut);
      for (uint32_t x = 0; x < outWidth; ++x) {
        const JSAMPLE* p =
            row.data() + size_t{ImageScale::SourceIndex(x, outWidth, width)} * components;
        if (outFormat == QorImage::kImageFormatGrayscale) {
          dest[x] = p[0];
        } else if (out == JCS_CMYK) {
          uint8_t ink[4];
          // In an inverted file a stored 255 becomes 0, no ink.
          for (int c = 0; c < 4; ++c) ink[c] = inverted ? 255 - p[c] : p[c];
          if (separated) {
            std::copy(ink, ink + 4, dest + 4 * x);
          } else {
            for (int c = 0; c < 3; ++c) {
              // Colour and black each hold back light: no cyan with black at 128 gives 255 * 127 /
              // 255 = 127 for red.
              dest[3 * x + c] = static_cast<uint8_t>((255 - ink[c]) * (255 - ink[3]) / 255);
            }
          }
        } else {
          // For data that has red and blue exchanged; green stays in the middle either way.
          dest[3 * x] = swapRedBlue ? p[2] : p[0];
          dest[3 * x + 1] = p[1];
          dest[3 * x + 2] = swapRedBlue ? p[0] : p[2];
        }
      }
      ++nextOut;
    }
  }
  // Rows the file did not hold stay as they are; the decoder is destroyed
  // without finishing the image.
  return image;
}

}  // namespace

JpegIO::JpegIO(ImageByteSource& source) : mSource(source) {}

JpegIO::~JpegIO() = default;

// Returns 0, or -1 when the header cannot be read. Results and members are cleared first, so a
// failure does not leave the resolutions or resources of an earlier call behind.
int32_t JpegIO::InitReading(int32_t& resolutionNumerator, int32_t& resolutionDivisor,
                            int32_t& height, int32_t& width, int32_t /*mode*/,
                            int32_t /*options*/) {
  resolutionNumerator = 0;
  resolutionDivisor = 0;
  height = 0;
  width = 0;
  mHorizontalResolution = {};
  mVerticalResolution = {};
  mResources = {};
  Decoder d(mSource);
  Header header;
  // The sizes must fit the signed results. The flag also decides whether ReadPreview may run.
  mHeaderRead =
      ReadHeader(d, header, true) && header.width <= INT32_MAX && header.height <= INT32_MAX;
  if (!mHeaderRead) return -1;
  mWidth = header.width;
  mHeight = header.height;
  mInterpretation = Interpretation(header.colourSpace);
  mHorizontalResolution = header.horizontal;
  mVerticalResolution = header.vertical;
  // Must happen while the decoder lives, since it owns the saved segments.
  mResources = PhotoshopResources(d.info);
  resolutionNumerator = header.horizontal.numerator;
  resolutionDivisor = header.horizontal.divisor;
  height = static_cast<int32_t>(mHeight);
  width = static_cast<int32_t>(mWidth);
  return 0;
}

// Nothing to release: the decoder of InitReading ended with that call.
void JpegIO::UnInitReading() {}

std::unique_ptr<QorImage> JpegIO::ReadPreview(int32_t format, uint32_t maxSize) {
  if (!mHeaderRead) return nullptr;
  // Starts a new decoder at the beginning of the source, so previews can be read repeatedly.
  return Decode(mSource, format, maxSize, false);
}

struct JpegRowReader::State {
  explicit State(ImageByteSource& bytes) : decoder(bytes) {}
  Decoder decoder;
};

JpegRowReader::JpegRowReader(ImageByteSource& source) : mSource(source) {}

JpegRowReader::~JpegRowReader() = default;

namespace {

// Leaves scale, transform and upsampling at libjpeg's defaults, because these rows are the picture
// itself and not a preview.
bool StartFullDecoding(Decoder& d, J_COLOR_SPACE out) {
  if (setjmp(d.error.jump) != 0) return false;
  d.info.out_color_space = out;
  return jpeg_start_decompress(&d.info) == TRUE;
}

}  // namespace

// Builds a new decoder each time, reading the source from its first byte. Width, height and
// components are known to the caller only after this succeeds.
bool JpegRowReader::Start() {
  mState = std::make_unique<State>(mSource);
  Decoder& d = mState->decoder;
  Header header;
  if (!ReadHeader(d, header, false) || header.width == 0 || header.height == 0) return false;
  mInterpretation = Interpretation(header.colourSpace);
  J_COLOR_SPACE out = JCS_RGB;
  if (mInterpretation == kPixelGray) out = JCS_GRAYSCALE;
  if (mInterpretation == kPixelCMYK) out = JCS_CMYK;
  // Rows of an unknown colour space have no meaning a caller could use, so the file is refused.
  if (mInterpretation == kPixelUnknown) return false;
  if (!StartFullDecoding(d, out)) return false;
  mWidth = d.info.output_width;
  mHeight = d.info.output_height;
  mComponents = d.info.output_components;
  // Four samples per pixel must fit a signed 32-bit row size, whatever the real number of
  // components.
  if (uint64_t{mWidth} * 4 > INT32_MAX || mHeight > INT32_MAX) return false;
  mInverted = out == JCS_CMYK && d.info.saw_Adobe_marker;
  mNext = 0;
  return true;
}

// The buffer needs width times components bytes. False means that no further row is available,
// either after the last one or because of an error.
bool JpegRowReader::ReadRow(uint8_t* out) {
  if (!mState || mNext >= mHeight) return false;
  // A single-scan file decodes while it reads: once its bytes are used up,
  // the file ended before its stated rows.
  Decoder& d = mState->decoder;
  if (!jpeg_has_multiple_scans(&d.info) && d.source.exhausted) return false;
  // Qualified because the member of the same name hides the free function.
  if (!QorSys::ReadRow(d, out)) return false;
  ++mNext;
  if (mInverted) {
    // Inversion applies only to CMYK output, so four samples per pixel is exact.
    const size_t count = size_t{mWidth} * 4;
    for (size_t i = 0; i < count; ++i) out[i] = static_cast<uint8_t>(255 - out[i]);
  }
  return true;
}

// True once the decoder has asked for bytes beyond the end of the source and was given the made-up
// end marker.
bool JpegRowReader::EndedEarly() const { return mState && mState->decoder.source.exhausted; }

std::unique_ptr<QorImage> DecodeJpegPreview(const uint8_t* bytes, size_t size, uint32_t maxSize,
                                            bool swapRedBlue) {
  MemoryByteSource source(bytes, size);
  // Asking for RGB means that CMYK data is converted; gray data still gives a gray image.
  return Decode(source, QorImage::kImageFormatRGB, maxSize, swapRedBlue);
}

}  // namespace QorSys

namespace QorSys {

// One encoder into memory. Everything libjpeg allocates goes with it.
struct JpegRowWriter::State {
  jpeg_compress_struct info{};
  ErrorManager error;
  // Starts null so that libjpeg allocates the memory itself and enlarges it as needed.
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  bool created = false;
  bool started = false;
  // Holds the samples of every row, inverted or not, since libjpeg takes a pointer to writable
  // samples. Living in the state, it is not skipped by a jump as a local vector would be.
  std::vector<uint8_t> inverted;

  State() {
    info.err = jpeg_std_error(&error.manager);
    error.manager.error_exit = ErrorExit;
    error.manager.emit_message = Quiet;
    error.manager.output_message = QuietOutput;
  }
  ~State() {
    if (created) jpeg_destroy_compress(&info);
    // libjpeg leaves this memory to the caller, and destroying the encoder does not free it.
    std::free(buffer);
  }
  State(const State&) = delete;
  State& operator=(const State&) = delete;
};

// Only stores the settings, with the quality forced into 1 to 100; sizes and components are
// checked in Start.
JpegRowWriter::JpegRowWriter(uint32_t width, uint32_t height, int components, double dotsPerInch,
                             int quality)
    : mState(std::make_unique<State>()),
      mWidth(width),
      mHeight(height),
      mComponents(components),
      mDotsPerInch(dotsPerInch),
      mQuality(std::clamp(quality, 1, 100)) {}

JpegRowWriter::~JpegRowWriter() = default;

bool JpegRowWriter::Start() {
  // A failure is final: from then on every step refuses.
  if (mFailed || mState->started) return false;
  if (mWidth == 0 || mHeight == 0 || mWidth > JPEG_MAX_DIMENSION || mHeight > JPEG_MAX_DIMENSION ||
      (mComponents != 1 && mComponents != 3 && mComponents != 4)) {
    mFailed = true;
    return false;
  }
  State& s = *mState;
  if (setjmp(s.error.jump) != 0) {
    mFailed = true;
    return false;
  }
  jpeg_create_compress(&s.info);
  s.created = true;
  jpeg_mem_dest(&s.info, &s.buffer, &s.size);
  s.info.image_width = mWidth;
  s.info.image_height = mHeight;
  s.info.input_components = mComponents;
  s.info.in_color_space = mComponents == 4 ? JCS_CMYK : mComponents == 3 ? JCS_RGB : JCS_GRAYSCALE;
  // Derives its settings from the input colour space, so that has to be set first, and the colour
  // space, quality and density changes must follow or they would be overwritten.
  jpeg_set_defaults(&s.info);
  // The caller still passes CMYK; libjpeg converts it to YCCK for storage.
  if (mComponents == 4) jpeg_set_colorspace(&s.info, JCS_YCCK);
  jpeg_set_quality(&s.info, mQuality, TRUE);
  // The density fields have 16 bits. Adding 0.5 rounds, so 299.7 becomes 300, and the limit of
  // 65535 stays in range.
  const double dpi = std::clamp(mDotsPerInch, 0.0, 65535.0);
  s.info.density_unit = dpi > 0 ? 1 : 0;
  s.info.X_density = static_cast<UINT16>(dpi + 0.5);
  s.info.Y_density = static_cast<UINT16>(dpi + 0.5);
  // libjpeg leaves the JFIF segment, which holds the density, out of CMYK
  // files: without it a CMYK picture would be placed at a reader's default
  // resolution instead of its own.
  if (dpi > 0) s.info.write_JFIF_header = TRUE;
  s.info.write_Adobe_marker = mComponents == 4 ? TRUE : FALSE;
  jpeg_start_compress(&s.info, TRUE);
  s.started = true;
  s.inverted.resize(static_cast<size_t>(mWidth) * static_cast<size_t>(mComponents));
  return true;
}

bool JpegRowWriter::WriteRow(const uint8_t* row) {
  State& s = *mState;
  // Rows beyond the height are refused without marking the writer as failed.
  if (mFailed || !s.started || mNext >= mHeight) return false;
  if (setjmp(s.error.jump) != 0) {
    mFailed = true;
    return false;
  }
  // Adobe CMYK files hold the complement of the ink amounts.
  JSAMPROW samples = s.inverted.data();
  // Ink 0 is stored as 255 and full ink as 0, the reverse of what JpegRowReader does for such
  // files.
  if (mComponents == 4) {
    for (size_t i = 0; i < s.inverted.size(); ++i)
      s.inverted[i] = static_cast<uint8_t>(255 - row[i]);
  } else {
    std::copy(row, row + s.inverted.size(), s.inverted.begin());
  }
  jpeg_write_scanlines(&s.info, &samples, 1);
  ++mNext;
  return true;
}

// Gives the complete file, or an empty vector if a step failed or rows are missing.
std::vector<uint8_t> JpegRowWriter::Finish() {
  State& s = *mState;
  // libjpeg treats finishing with too few rows as an error, so the count is checked first.
  if (mFailed || !s.started || mNext != mHeight) return {};
  if (setjmp(s.error.jump) != 0) {
    mFailed = true;
    return {};
  }
  jpeg_finish_compress(&s.info);
  // Makes a second Finish return nothing and stops further rows.
  s.started = false;
  // Copied because the state frees its buffer when the writer goes.
  return std::vector<uint8_t>(s.buffer, s.buffer + s.size);
}

}  // namespace QorSys
