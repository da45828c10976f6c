/*
 * Renders one box of a job into a memory image and saves it as a TIFF, JPEG or EPS thumbnail. The
 * constructor does the rendering and stores the result in ThumbnailWriterImpl; the free functions
 * below read that image row by row through RgbRow and encode it. A constructor that cannot render
 * leaves the image null, and Write then answers -1. Write opens the target, runs the encoder for
 * the chosen format, and either closes the file or discards it, so a failed save is not kept.
 */
#include <kernel/output/thumbnail_writer.h>

#include <kernel/edit/boxes.h>
#include <kernel/output/tiff_output.h>
#include <kernel/picture/art_rip.h>

#include <appcore/base_color_list.h>
#include <appcore/jpeg_handler.h>
#include <appcore/tiff_output_header.h>
#include <objectdb/units.h>
#include <sysio/fil.h>
#include <syslib/numbers.h>

#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>
#include <new>
#include <string>
#include <vector>

namespace TivaneLib {

const int ThumbnailWriter::kMaxTumbnailDpi = 120;

namespace {

// File types of the created files.
constexpr int kThumbnailEpsFileType = 418;

// The most memory a thumbnail image may take (4 bytes a pixel): far beyond
// any thumbnail a host offers, short of what a wrong resolution asks.
constexpr uint64_t kThumbnailMaxImageBytes = uint64_t{1} << 32;

// What a failed write answers when the file handle kept no error code of
// its own (an encoder that failed).
constexpr int kThumbnailWriteFailed = QorSys::kFilErrIO;

// kNone falls into the default too, but Write hands the quality to the JPEG writers alone, so it
// has no effect there.
int QualityOf(ThumbnailWriter::Compression::Type compression) {
  switch (compression) {
    case ThumbnailWriter::Compression::kJpegHigh:
      return 99;
    case ThumbnailWriter::Compression::kJpegMedium:
      return 75;
    default:
      return 50;
  }
}

// The sink of the PostScript JPEG encoder: the EPS file.
class ThumbnailJpegWriter final : public TivaneCore::PsJpegWriterBase {
 public:
  explicit ThumbnailJpegWriter(QorSys::fil* file) : mFile(file) {}
  bool Write(const void* bytes, long count) override {
    return QorSys::filwri(mFile, bytes, count) == 0;
  }
  bool WriteFormat(const char* format, ...) override {
    char text[1024];
    va_list args;
    va_start(args, format);
    // The returned length leaves out the NUL, so 1023 characters just fit; a longer text is
    // refused whole rather than written cut off.
    const int length = std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    // The text alone: a NUL after it would land in the PostScript.
    if (length < 0 || static_cast<size_t>(length) >= sizeof text) return false;
    return QorSys::filwri(mFile, text, length) == 0;
  }
  // Overwrites earlier bytes with the digits, without padding, and then returns to the old
  // position. The return comes first in the last line so that it also happens after a failed
  // write; otherwise later output would land in the middle of the file.
  bool WriteIntAt(long position, int value) override {
    const long here = QorSys::filpos(mFile);
    char digits[16];
    const int length = std::snprintf(digits, sizeof digits, "%d", value);
    const bool written =
        QorSys::filpos(mFile, position) == 0 && QorSys::filwri(mFile, digits, length) == 0;
    return QorSys::filpos(mFile, here) == 0 && written;
  }
  long Position() override { return QorSys::filpos(mFile); }

 private:
  QorSys::fil* mFile;
};

}  // namespace

// The rendered image and its measures, shared by the encoders below. Rows are stored top down
// without gaps, 4 bytes a pixel, with red, green and blue in bytes 1 to 3. image, width and height
// are set together after a successful render; the sizes in points are set before it and may be
// nonzero without an image.
class ThumbnailWriterImpl {
 public:
  int resolution = 0;
  int gradationNoise = 0;
  std::unique_ptr<uint8_t[]> image;
  int width = 0;
  int height = 0;
  double widthPoints = 0;
  double heightPoints = 0;

  // The red, green and blue of row `y`.
  void RgbRow(int y, std::vector<uint8_t>& row) const {
    // The offset is computed in size_t because rows * width * 4 can exceed an int. The caller's
    // row must already hold 3 * width bytes.
    const uint8_t* pixel = image.get() + static_cast<size_t>(y) * static_cast<size_t>(width) * 4;
    for (int x = 0; x < width; ++x, pixel += 4) {
      row[3 * static_cast<size_t>(x)] = pixel[1];
      row[3 * static_cast<size_t>(x) + 1] = pixel[2];
      row[3 * static_cast<size_t>(x) + 2] = pixel[3];
    }
  }
  // Hands the complements of every pixel's red, green and blue over to a
  // JPEG encoder, a row at a time.
  bool FeedComplements(TivaneCore::jpeghandler& jpeg) const {
    std::vector<uint8_t> row(3 * static_cast<size_t>(width));
    for (int y = 0; y < height; ++y) {
      RgbRow(y, row);
      // Turns 255 into 0 and 0 into 255; RgbRow refills the whole row on the next pass, so the
      // change does not carry over.
      for (uint8_t& value : row) value = static_cast<uint8_t>(255 - value);
      if (!jpeg.handlebytes(row.data(), row.size())) return false;
    }
    return true;
  }
};

namespace {

bool writeThumbnailTiff(const ThumbnailWriterImpl& t, QorSys::fil* file) {
  // The LZW state has to exist before the header is written, because tifouthea takes it; the rows
  // follow, and tiflzwoutexi ends the data.
  const std::unique_ptr<TivaneCore::lzwouttyp> lzw = TivaneCore::tiflzwoutini(file, 0);
  const TivaneCore::ColorspaceInfo space(2);
  // The resolution goes in as a fraction: 120 dpi becomes 3048000 / 25400.
  if (!tifouthea(file, 0, t.width, t.height, 8, 3, space, t.resolution * 25400, 25400, 0, 1,
                 TivaneCore::kTiffCompressionLZW, lzw.get(), nullptr, nullptr)) {
    return false;
  }
  std::vector<uint8_t> row(3 * static_cast<size_t>(t.width));
  for (int y = 0; y < t.height; ++y) {
    t.RgbRow(y, row);
    if (!TivaneCore::tiflzwoutrow(lzw.get(), row.data(), 3)) return false;
  }
  return TivaneCore::tiflzwoutexi(lzw.get());
}

bool writeThumbnailJpeg(const ThumbnailWriterImpl& t, QorSys::fil* file, int quality) {
  // The line is counted in bytes (3 a pixel); the handler does not close the
  // file: the writer does, after checking it.
  TivaneCore::jpeghandler jpeg(file, 2, 3 * t.width, t.height, t.resolution, 1, quality, false);
  // The calls depend on this order, and && stops at the first one that fails, leaving Write to
  // discard the file.
  return jpeg.startcompression() && t.FeedComplements(jpeg) && jpeg.endcompression();
}

bool writeThumbnailEpsHeader(const ThumbnailWriterImpl& t, QorSys::fil* file) {
  const double unitsPerInch = QorDB::getppi();
  // The image is placed in job units (see the image matrices): this scale
  // turns them into points, so that it fills the bounding box exactly.
  const double scale = 72.0 / unitsPerInch;
  // Gathers the result of each write, since filwrifmt answers 0 on success; one nonzero answer
  // makes the whole header fail.
  int failed = 0;
  // The EPSF version on the first line is what makes readers (Ghostscript's
  // EPSCrop, layout programs) take the file as EPS and crop it to its box.
  failed |= QorSys::filwrifmt(file, "%%!PS-Adobe-3.0 EPSF-3.0\n");
  failed |= QorSys::filwrifmt(file, "%%%%Creator: TivaneProcessor %s\n", "18.0");
  // Whole points are required here, so sizes are rounded up and nothing is cropped: 99.2 becomes
  // 100. The exact size follows in the HiRes box.
  failed |= QorSys::filwrifmt(file, "%%%%BoundingBox: 0 0 %d %d\n",
                              static_cast<int>(std::ceil(t.widthPoints)),
                              static_cast<int>(std::ceil(t.heightPoints)));
  failed |= QorSys::filwrifmt(file, "%%%%HiResBoundingBox: 0 0 %1.3f %1.3f\n", t.widthPoints,
                              t.heightPoints);
  failed |= QorSys::filwrifmt(file, "%%%%EndComments\n");
  failed |= QorSys::filwrifmt(file, "10 dict begin\n");
  // Where the interpreter has no colorimage, ci becomes an empty procedure, so that looking it up
  // raises no error.
  failed |=
      QorSys::filwrifmt(file, "/ci /colorimage where {pop /colorimage load} {{}} ifelse def\n");
  failed |= QorSys::filwrifmt(file, "/i /image load def\n");
  failed |= QorSys::filwrifmt(file, "gsave\n");
  failed |= QorSys::filwrifmt(file, "%1.16f %1.16f scale\n", scale, scale);
  failed |= QorSys::filwrifmt(file, "/DeviceRGB setcolorspace\n");
  return failed == 0;
}

bool writeThumbnailEpsImage(const ThumbnailWriterImpl& t, QorSys::fil* file) {
  // The matrix maps job units to pixels and flips y, since the first row is the top one. At 72 dpi
  // and 720 units an inch s is 0.1, so 1000 units cover 100 pixels; y 0 maps to the row count, the
  // bottom edge.
  const float s = static_cast<float>(t.resolution) / static_cast<float>(QorDB::getppi());
  int failed = 0;
  failed |= QorSys::filwrifmt(file, "%d %d %d [%1.16f %1.16f %1.16f %1.16f %1.16f %1.16f] ",
                              t.width, t.height, 8, static_cast<double>(s), 0.0, 0.0,
                              -static_cast<double>(s), 0.0, static_cast<double>(t.height));
  failed |= QorSys::filwrifmt(
      file, "/degstr %d string def {currentfile degstr readstring pop}bind false 3\n", 3 * t.width);
  // Three bytes a pixel, plus 3 for the "ci " that stands inside the binary section: 10 by 5
  // pixels give 3 * 51 = 153.
  const uint64_t count = 3 * (static_cast<uint64_t>(t.width) * static_cast<uint64_t>(t.height) + 1);
  failed |=
      QorSys::filwrifmt(file, "%%%%BeginBinary: %llu\n", static_cast<unsigned long long>(count));
  failed |= QorSys::filwrifmt(file, "ci ");
  std::vector<uint8_t> row(3 * static_cast<size_t>(t.width));
  for (int y = 0; y < t.height && failed == 0; ++y) {
    t.RgbRow(y, row);
    failed |= QorSys::filwri(file, row.data(), static_cast<long>(row.size()));
  }
  failed |= QorSys::filwrifmt(file, "\n%%%%EndBinary\n");
  return failed == 0;
}

bool writeThumbnailEpsJpeg(const ThumbnailWriterImpl& t, QorSys::fil* file, int quality) {
  const double s = static_cast<double>(t.resolution) / QorDB::getppi();
  TivaneCore::psjpeghandler jpeg(2, 3 * t.width, t.height, t.resolution, 1, quality, true,
                                 new ThumbnailJpegWriter(file));
  const double matrix[6] = {s, 0, 0, -s, 0, static_cast<double>(t.height)};
  if (!jpeg.pswridic(false, matrix, true)) return false;
  // A negative position means failure. "i " must directly precede the compressed data, because the
  // image operator reads what follows it in the file; the position is handed on to psendbin.
  const long position = jpeg.psbegbin(true);
  return position >= 0 && QorSys::filwrifmt(file, "i ") == 0 && jpeg.startcompression() &&
         t.FeedComplements(jpeg) && jpeg.endcompression() && jpeg.psendbin(true, position);
}

// Closes what the header opened, in reverse: grestore answers gsave, and end answers "10 dict
// begin".
bool writeThumbnailEpsTrailer(QorSys::fil* file) {
  int failed = 0;
  failed |= QorSys::filwrifmt(file, "showpage\n");
  failed |= QorSys::filwrifmt(file, "grestore\n");
  failed |= QorSys::filwrifmt(file, "end\n");
  failed |= QorSys::filwrifmt(file, "%%%%EOF\n");
  return failed == 0;
}

}  // namespace

ThumbnailWriter::ThumbnailWriter(jobstr* job, int resolution, int gradationNoise, Box::Type box)
    : mImpl(new ThumbnailWriterImpl) {
  mImpl->resolution = resolution;
  mImpl->gradationNoise = gradationNoise;
  if (!job) return;
  const int unitsPerInch = QorDB::getppi();
  QorSys::tn_rectangle<int> rect{};
  if (!getbox(job, getdefaultboxtype(job, box), rect)) return;
  const int across = rect.right - rect.left;
  const int down = rect.bottom - rect.top;
  mImpl->widthPoints = across * 72.0 / unitsPerInch;
  mImpl->heightPoints = down * 72.0 / unitsPerInch;
  // Units to pixels: 7200 units at 720 an inch are 10 inches, so 120 dpi gives 1200 pixels. A box
  // too small for one pixel ends the constructor below without an image.
  const int width = QorSys::muldiv(across, resolution, unitsPerInch);
  const int height = QorSys::muldiv(down, resolution, unitsPerInch);
  if (width <= 0 || height <= 0) return;
  // Computed in 64 bits so that the limit test sees the true size: 32768 by 32768 pixels need 2^32
  // + 1 bytes and are refused.
  const uint64_t bytes = static_cast<uint64_t>(width) * static_cast<uint64_t>(height) * 4 + 1;
  if (bytes > kThumbnailMaxImageBytes) return;
  std::unique_ptr<uint8_t[]> image(new (std::nothrow) uint8_t[bytes]);
  if (!image) return;
  std::memset(image.get(), 0, bytes);
  try {
    ripmemupd(job, rect, width, height, image.get(), nullptr, gradationNoise, nullptr);
  } catch (const std::exception&) {
    // A render that failed leaves no image: every Write then answers -1.
    return;
  }
  // Assigned last, so a width of 0 tells the caller that there is no image.
  mImpl->image = std::move(image);
  mImpl->width = width;
  mImpl->height = height;
}

ThumbnailWriter::~ThumbnailWriter() { delete mImpl; }

int ThumbnailWriter::GetWidth() const { return mImpl->width; }
int ThumbnailWriter::GetHeight() const { return mImpl->height; }
double ThumbnailWriter::GetWidthPoints() const { return mImpl->widthPoints; }
double ThumbnailWriter::GetHeightPoints() const { return mImpl->heightPoints; }

// Answers 0 or an error code: -1 without an image, the open error, the file's own error, or the
// result of Close. The image is only read, so one writer can save several files.
int ThumbnailWriter::Write(const QorSys::FileSpec& target, Compression::Type compression,
                           Format::Type format) {
  const ThumbnailWriterImpl& t = *mImpl;
  if (!t.image || t.width <= 0 || t.height <= 0) return -1;
  const int quality = QualityOf(compression);
  const bool eps = format != Format::kImage;
  const bool jpeg = compression != Compression::kNone;
  const int fileType =
      eps ? kThumbnailEpsFileType : (jpeg ? QorSys::kFileTypeJpeg : QorSys::kFileTypeTiff);
  QorSys::fil file;
  if (const int opened = QorSys::saveFile(&file, nullptr, target, fileType); opened != 0) {
    return opened;
  }
  bool written = false;
  if (!eps) {
    written = jpeg ? writeThumbnailJpeg(t, &file, quality) : writeThumbnailTiff(t, &file);
  } else {
    written =
        writeThumbnailEpsHeader(t, &file) &&
        (jpeg ? writeThumbnailEpsJpeg(t, &file, quality) : writeThumbnailEpsImage(t, &file)) &&
        writeThumbnailEpsTrailer(&file);
  }
  if (!written || file.GetErrorCode() != 0) {
    // Nothing half-written stays behind: the save is dropped.
    const int code = file.GetErrorCode();
    file.Discard();
    return code != 0 ? code : kThumbnailWriteFailed;
  }
  return file.Close();
}

}  // namespace TivaneLib
