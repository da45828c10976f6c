/*
 * Collects ink amounts into picture lines, compresses them through a JpegRowWriter and delivers
 * the finished JPEG in one piece, either to a file or, through psjpeghandler's own Emit, to a
 * PostScript writer. The order is StartCompress, then handlebyte or handlebytes until the lines
 * are complete, then EndCompress; a failure is remembered in mFailed and makes the later steps
 * fail too. For PostScript, pswridic writes the image dictionary, and psbegbin and psendbin
 * bracket the binary data. A separate function at the end reads the resolution back from a JPEG
 * file's header.
 */
#include <appcore/jpeg_handler.h>

#include <imagelib/jpeg_io.h>
#include <sysio/fil.h>
#include <sysio/filref.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>

namespace TivaneCore {

namespace {

int ComponentsOf(int colorSpace) {
  switch (colorSpace) {
    case 2:
      return 3;
    case 5:
      return 4;
    default:
      return 1;
  }
}

}  // namespace

// The width in pixels is derived from the bytes per line: 3000 bytes in colour space 2 have three
// components each, so mWidth is 1000.
jpeghandler::jpeghandler(QorSys::fil* file, int colorSpace, int lineBytes, int lines, int numerator,
                         int denominator, int quality, bool final)
    : mFile(file),
      mComponents(ComponentsOf(colorSpace)),
      mWidth(lineBytes % ComponentsOf(colorSpace) == 0 ? lineBytes / ComponentsOf(colorSpace)
                                                       : lineBytes),
      mLines(lines),
      mFinal(final) {
  const double ppi = denominator > 0 ? static_cast<double>(numerator) / denominator : 0.0;
  // An empty picture gets no writer, which makes StartCompress report the failure instead of the
  // constructor.
  if (mWidth > 0 && mLines > 0) {
    mWriter = std::make_unique<QorSys::JpegRowWriter>(
        static_cast<uint32_t>(mWidth), static_cast<uint32_t>(mLines), mComponents, ppi, quality);
  }
}

jpeghandler::~jpeghandler() = default;

bool jpeghandler::StartCompress() {
  if (!mWriter || !mWriter->Start()) {
    mFailed = true;
    return false;
  }
  // One full line, such as 1000 pixels * 3 components = 3000 bytes. Until this is sized,
  // handlebytes finds mLine empty and refuses data.
  mLine.assign(static_cast<size_t>(mWidth) * static_cast<size_t>(mComponents), 0);
  mLineFill = 0;
  mLinesFed = 0;
  return true;
}

bool jpeghandler::handlebyte(uint8_t amount) { return handlebytes(&amount, 1); }

// Input may be cut anywhere, not just at line ends. With 3000-byte lines and 2900 bytes already
// held, a call with 250 bytes uses 100 to complete and write the line and keeps 150 for the next.
bool jpeghandler::handlebytes(const uint8_t* amounts, size_t count) {
  while (count > 0) {
    // Data beyond the announced number of lines is an error, and it also makes EndCompress fail.
    if (mFailed || mLine.empty() || mLinesFed >= mLines) {
      mFailed = true;
      return false;
    }
    const size_t n = std::min(count, mLine.size() - mLineFill);
    uint8_t* to = mLine.data() + mLineFill;
    // Grey and RGB files hold values, CMYK lines take ink amounts as they are.
    if (mComponents == 4) {
      std::memcpy(to, amounts, n);
    } else {
      // Ink amounts run opposite to light values: no ink, 0, becomes 255, and full ink, 255,
      // becomes 0.
      for (size_t i = 0; i < n; ++i) to[i] = static_cast<uint8_t>(255 - amounts[i]);
    }
    mLineFill += n;
    amounts += n;
    count -= n;
    if (mLineFill < mLine.size()) break;
    mLineFill = 0;
    ++mLinesFed;
    // The loop goes on after a failed write; the check at its top stops it if input is left,
    // otherwise the return value tells.
    if (!WriteLine(mLine.data())) mFailed = true;
  }
  return !mFailed;
}

bool jpeghandler::Emit(const uint8_t* bytes, size_t count) {
  if (!mFile || count > static_cast<size_t>(LONG_MAX)) return false;
  if (QorSys::filwri(mFile, bytes, static_cast<long>(count)) != 0) return false;
  // A final handler also closes the file, and an error on closing counts as a failed write.
  return !mFinal || mFile->Close() == 0;
}

bool jpeghandler::WriteLine(const uint8_t* line) {
  return mWriter && line && mWriter->WriteRow(line);
}

bool jpeghandler::EndCompress() {
  // A partly filled line means the input stopped in the middle of a row, so nothing is delivered.
  if (!mWriter || mFailed || mLineFill != 0) return false;
  const std::vector<uint8_t> bytes = mWriter->Finish();
  if (bytes.empty()) return false;
  return Emit(bytes.data(), bytes.size());
}

PsJpegWriterBase::~PsJpegWriterBase() = default;

namespace {

// The digits reserved for the byte count of a binary section: any int fits.
constexpr int kPsBinaryCountWidth = 10;

}  // namespace

// The base class gets no file because the bytes leave through mSink. The final flag has no effect
// here, as this Emit never looks at it.
psjpeghandler::psjpeghandler(int colorSpace, int lineBytes, int lines, int numerator,
                             int denominator, int quality, bool final, PsJpegWriterBase* writer)
    : jpeghandler(nullptr, colorSpace, lineBytes, lines, numerator, denominator, quality, final),
      mSink(writer),
      mHeight(lines) {}

psjpeghandler::~psjpeghandler() = default;

bool psjpeghandler::Emit(const uint8_t* bytes, size_t count) {
  return mSink && count <= static_cast<size_t>(LONG_MAX) &&
         mSink->Write(bytes, static_cast<long>(count));
}

// Writes the colour space and the image dictionary but no image operator; the dictionary is left
// for whatever the caller writes next. With dctDecode the interpreter decompresses the data
// itself.
bool psjpeghandler::pswridic(bool interpolate, const double matrix[6], bool dctDecode) {
  if (!mSink || !matrix) return false;
  // Adobe CMYK JPEG files hold the complements of the inks: the decode
  // range turns them back.
  const char* decode = GetComponents() == 4   ? "[1 0 1 0 1 0 1 0]"
                       : GetComponents() == 3 ? "[0 1 0 1 0 1]"
                                              : "[0 1]";
  const char* space = GetComponents() == 4   ? "/DeviceCMYK"
                      : GetComponents() == 3 ? "/DeviceRGB"
                                             : "/DeviceGray";
  return mSink->WriteFormat(
      "%s setcolorspace\n<<\n/ImageType 1\n/Width %d\n/Height %d\n"
      "/BitsPerComponent 8\n/Decode %s\n"
      "/ImageMatrix [%1.16f %1.16f %1.16f %1.16f %1.16f %1.16f]\n"
      "/Interpolate %s\n/DataSource currentfile%s\n>>\n",
      space, GetWidth(), mHeight, decode, matrix[0], matrix[1], matrix[2], matrix[3], matrix[4],
      matrix[5], interpolate ? "true" : "false", dctDecode ? " /DCTDecode filter" : "");
}

// Returns the position that psendbin needs, or -1 on failure. With a comment, that is where ten
// blanks are reserved, because the byte count isn't known until the data has been written.
long psjpeghandler::psbegbin(bool comment) {
  if (!mSink) return -1;
  if (!comment) return mSink->Position();
  if (!mSink->WriteFormat("%%%%BeginBinary: ")) return -1;
  const long position = mSink->Position();
  if (!mSink->WriteFormat("%*s\n", kPsBinaryCountWidth, "")) return -1;
  return position;
}

bool psjpeghandler::psendbin(bool comment, long position) {
  if (!mSink || position < 0) return false;
  if (!comment) return true;
  // The data starts after the ten-character field and its newline. With position 100 it starts at
  // 111, so a current position of 5111 gives 5000 bytes. This is measured before the end comment
  // is written, which keeps that line out of the count.
  const long count = mSink->Position() - (position + kPsBinaryCountWidth + 1);
  if (count < 0 || count > INT_MAX) return false;
  return mSink->WriteFormat("\n%%%%EndBinary\n") &&
         mSink->WriteIntAt(position, static_cast<int>(count));
}

namespace {

// The JFIF density of the JPEG bytes at the file's start: units (0 none, 1
// per inch, 2 per centimetre) and the horizontal density; false when the
// bytes are no JPEG file. The segments are walked up to the first scan
// within the file.
bool ReadJfifDensity(QorSys::fil* file, int& units, int& density) {
  units = 0;
  density = 0;
  const long size = QorSys::filgeteof(file);
  uint8_t head[2] = {};
  if (size < 4 || QorSys::filrea(file, head, 2) != 0 || head[0] != 0xFF || head[1] != 0xD8) {
    return false;
  }
  long at = 2;
  while (at + 4 <= size) {
    uint8_t marker[4] = {};
    QorSys::filpos(file, at);
    if (QorSys::filrea(file, marker, 4) != 0 || marker[0] != 0xFF) return true;
    const int code = marker[1];
    if (code == 0xDA || code == 0xD9) return true;  // the scan or the end: no more headers
    const long length = (long{marker[2]} << 8) | marker[3];
    // The length includes its own two bytes, so a smaller one is invalid and ends the walk. The
    // file still counts as a JPEG, with density 0.
    if (length < 2) return true;
    // Fourteen bytes are the two length bytes already read and the twelve read next.
    if (code == 0xE0 && length >= 14) {
      uint8_t jfif[12] = {};
      if (QorSys::filrea(file, jfif, sizeof jfif) != 0) return true;
      // Five bytes are compared so that the terminating NUL of the identifier is checked too.
      if (std::memcmp(jfif, "JFIF", 5) == 0) {
        units = jfif[7];
        density = (jfif[8] << 8) | jfif[9];
        return true;
      }
    }
    // The marker's two bytes are not part of the length: a segment at 2 with length 16 puts the
    // next one at 20.
    at += 2 + length;
  }
  return true;
}

}  // namespace

// Both pointers must be valid, as they are set to 0 and 1 before the file is opened and keep those
// values on failure. A density per centimetre is returned negated, so 118 per centimetre gives
// -118; a JPEG without a usable density gives 72. With writtenByOld16 the result is 300 whatever
// density the header holds.
bool GetJPEGResolutionAsSeenByOlderTivane(const QorSys::filref& ref, int* numerator,
                                          int* denominator, bool writtenByOld16) {
  *numerator = 0;
  *denominator = 1;
  QorSys::fil file;
  if (QorSys::filope(&file, nullptr, ref) != 0) return false;
  int units = 0;
  int density = 0;
  bool jpeg = false;
  // Read errors can arrive as exceptions; catching them here lets the file be closed below in
  // every case.
  try {
    jpeg = ReadJfifDensity(&file, units, density);
  } catch (...) {
    jpeg = false;
  }
  file.Close();
  if (!jpeg) return false;
  if (writtenByOld16) {
    *numerator = 300;
  } else if (density > 0 && units == 1) {
    *numerator = density;
  } else if (density > 0 && units == 2) {
    *numerator = -density;
  } else {
    *numerator = 72;
  }
  return true;
}

}  // namespace TivaneCore
