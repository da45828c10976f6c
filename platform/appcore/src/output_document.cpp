/*
 * Collects drawing calls as PDF operators, one string per page, and turns them into a PDF file on
 * request. Font size, alignment and weight are held as settings that the next DrawText reads,
 * while paths, fills and colours go straight into the page's content. Text passes from UTF-8
 * through WinAnsi bytes to an escaped literal, and the same bytes are measured for centring. Save
 * builds the whole document in memory with QPDF before writing it, and returns 0 or a file error
 * code with its message kept for GetErrorText.
 */
#include <appcore/output_document.h>

#include <sysio/file_error.h>
#include <sysio/output_set.h>

#include "platform/appcore/src/qpdf_headers_p.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

namespace TivaneCore {

using namespace QorSys;

namespace {

// In points, PDF's default unit; Save gives each page this size.
constexpr double kPageWidth = 595.278;
constexpr double kPageHeight = 841.89;

// Advance widths (1/1000 of the size) of Helvetica and Helvetica-Bold for the
// printable ASCII characters 32..126, from the fonts' metrics.
constexpr short kHelvetica[95] = {
    278,  278, 355, 556, 556, 889, 667, 191, 333, 333, 389, 584, 278, 333, 278, 278,  //
    556,  556, 556, 556, 556, 556, 556, 556, 556, 556, 278, 278, 584, 584, 584, 556,  //
    1015, 667, 667, 722, 722, 667, 611, 778, 722, 278, 500, 667, 556, 833, 722, 778,  //
    667,  778, 722, 667, 611, 722, 667, 944, 667, 667, 611, 278, 278, 278, 469, 556,  //
    333,  556, 556, 500, 556, 556, 278, 556, 556, 222, 222, 500, 222, 833, 556, 556,  //
    556,  556, 333, 500, 278, 556, 500, 722, 500, 500, 500, 334, 260, 334, 584};
constexpr short kHelveticaBold[95] = {
    278, 333, 474, 556, 556, 889, 722, 238, 333, 333, 389, 584, 278, 333, 278, 278,  //
    556, 556, 556, 556, 556, 556, 556, 556, 556, 556, 333, 333, 584, 584, 584, 611,  //
    975, 722, 722, 722, 722, 667, 611, 778, 722, 278, 556, 722, 611, 833, 722, 778,  //
    667, 778, 722, 667, 611, 722, 667, 944, 667, 667, 611, 333, 278, 333, 584, 556,  //
    333, 556, 611, 556, 611, 556, 333, 611, 611, 278, 278, 556, 278, 889, 611, 611,  //
    611, 611, 389, 556, 333, 611, 556, 778, 556, 556, 500, 389, 280, 389, 584};

// The WinAnsi bytes 0x80..0x9F and the characters they stand for.
constexpr char32_t kWinAnsiHigh[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

// One UTF-8 character from `text` at `i` (advanced); a malformed sequence
// gives U+FFFD and skips one byte.
char32_t NextCharacter(std::string_view text, size_t& i) {
  const auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char lead = byte(i);
  int length = 0;
  char32_t value = 0;
  if (lead < 0x80) {
    ++i;
    return lead;
  }
  // The lead byte gives the length and the top bits, and each further byte adds six. For E2 82 AC
  // the value goes from 2 to 0x82 to 0x20AC, the euro sign.
  if ((lead & 0xE0) == 0xC0) {
    length = 2;
    value = lead & 0x1F;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3;
    value = lead & 0x0F;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4;
    value = lead & 0x07;
  } else {
    ++i;
    return 0xFFFD;
  }
  // A sequence cut off by the end of the text skips its lead alone, so the bytes left are looked
  // at again one by one.
  if (i + static_cast<size_t>(length) > text.size()) {
    ++i;
    return 0xFFFD;
  }
  for (int k = 1; k < length; ++k) {
    const unsigned char next = byte(i + static_cast<size_t>(k));
    // The byte that broke the sequence is not swallowed: a plain letter after a stray lead still
    // comes out as itself.
    if ((next & 0xC0) != 0x80) {
      ++i;
      return 0xFFFD;
    }
    value = (value << 6) | (next & 0x3F);
  }
  i += static_cast<size_t>(length);
  return value;
}

// UTF-8 text as WinAnsi bytes; what the encoding lacks becomes '?'.
std::string ToWinAnsi(std::string_view utf8) {
  std::string out;
  for (size_t i = 0; i < utf8.size();) {
    const char32_t c = NextCharacter(utf8, i);
    // In these two ranges the WinAnsi byte equals the character's number. U+0080 to U+009F are
    // left out, because WinAnsi uses those bytes for other characters.
    if ((c >= 0x20 && c < 0x7F) || (c >= 0xA0 && c <= 0xFF)) {
      out += static_cast<char>(c);
      continue;
    }
    const auto* found = std::find(std::begin(kWinAnsiHigh), std::end(kWinAnsiHigh), c);
    // Zeros in the table mark unassigned bytes, so a NUL character must not match one. An en dash,
    // U+2013, is found at index 22 and becomes byte 0x96.
    if (c != 0 && found != std::end(kWinAnsiHigh)) {
      out += static_cast<char>(0x80 + (found - std::begin(kWinAnsiHigh)));
    } else {
      out += '?';
    }
  }
  return out;
}

// Sums the advance widths without kerning. "Ab" in regular weight at size 10 is (667 + 556) * 10 /
// 1000 = 12.23.
double WinAnsiWidth(const std::string& bytes, double size, bool bold) {
  const short* widths = bold ? kHelveticaBold : kHelvetica;
  double total = 0;
  for (const char ch : bytes) {
    const auto c = static_cast<unsigned char>(ch);
    // The accented letters and signs above ASCII are close to the digits' width.
    total += c >= 32 && c < 127 ? widths[c - 32] : 556;
  }
  return total * size / 1000.0;
}

// Writes at most three decimals and never an exponent, which PDF numbers do not allow. 12 goes
// from "12.000" through "12." to "12", and -0.0001 ends as "0" by way of "-0". NaN and infinity
// become 0.
std::string Number(double value) {
  if (!std::isfinite(value)) value = 0;
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%.3f", value);
  std::string text = buffer;
  text.erase(text.find_last_not_of('0') + 1);
  if (!text.empty() && text.back() == '.') text.pop_back();
  if (text == "-0") text = "0";
  return text;
}

// A PDF literal string of WinAnsi bytes.
std::string Literal(const std::string& bytes) {
  std::string out = "(";
  for (const char ch : bytes) {
    const auto c = static_cast<unsigned char>(ch);
    if (c == '(' || c == ')' || c == '\\') {
      out += '\\';
      out += ch;
    } else if (c < 0x20 || c >= 0x7F) {
      char buffer[8];
      // Three octal digits are written every time, so a digit that follows in the text cannot be
      // read as part of the escape. Byte 0xE9 becomes \351.
      std::snprintf(buffer, sizeof buffer, "\\%03o", c);
      out += buffer;
    } else {
      out += ch;
    }
  }
  return out + ")";
}

// The finite test comes first because std::clamp would hand NaN through; infinity gives 0 too, not
// 1.
double Clamp01(double v) { return std::isfinite(v) ? std::clamp(v, 0.0, 1.0) : 0.0; }

int CodeOfErrno(int error) {
  switch (error) {
    case ENOENT:
      return kFilErrFolderNotFound;
    case EACCES:
    case EPERM:
    case EROFS:
      return kFilErrPermission;
    case ENOSPC:
    case EDQUOT:
      return kFilErrDiskFull;
    case EFBIG:
      return kFilErrTooLarge;
    case EISDIR:
      return kFilErrNotAFile;
    default:
      return kFilErrIO;
  }
}

}  // namespace

OutputDocument::~OutputDocument() = default;

// Measures the converted bytes, as DrawText does, so a character that will be drawn as '?' is also
// measured as one.
double HelveticaTextWidth(std::string_view utf8, double size, bool bold) {
  return WinAnsiWidth(ToWinAnsi(utf8), size, bold);
}

struct OutputDocumentPDF::Impl {
  std::vector<std::string> pages;  // content of each page
  double fontSize = 12;
  int alignment = kAlignLeft;
  bool bold = false;
  std::string error;

  std::string& Page() {
    // Lets drawing start without Initialize or NewPage by adding the first page when it is needed.
    if (pages.empty()) pages.emplace_back();
    return pages.back();
  }
};

OutputDocumentPDF::OutputDocumentPDF() : mImpl(std::make_unique<Impl>()) {}
OutputDocumentPDF::~OutputDocumentPDF() = default;

bool OutputDocumentPDF::Initialize() {
  // Drops whatever was drawn before and leaves one blank page.
  mImpl->pages.assign(1, std::string());
  mImpl->fontSize = 12;
  mImpl->alignment = kAlignLeft;
  mImpl->bold = false;
  mImpl->error.clear();
  return true;
}

std::string OutputDocumentPDF::GetErrorText() const { return mImpl->error; }

void OutputDocumentPDF::SetFontSize(double points) {
  // An unusable size is ignored and the previous one stays in force.
  if (std::isfinite(points) && points > 0) mImpl->fontSize = points;
}
void OutputDocumentPDF::SetTextAlignment(int alignment) {
  mImpl->alignment = alignment == kAlignCentre ? kAlignCentre : kAlignLeft;
}
void OutputDocumentPDF::SetFontStyle(int style) { mImpl->bold = style == kStyleBold; }

void OutputDocumentPDF::DrawText(double x, double y, std::string_view utf8) {
  const std::string bytes = ToWinAnsi(utf8);
  if (bytes.empty()) return;
  // For centred text x is the middle of the line: a width of 12.23 at x = 100 starts at 93.885.
  if (mImpl->alignment == kAlignCentre) x -= WinAnsiWidth(bytes, mImpl->fontSize, mImpl->bold) / 2;
  // Each call is a text object of its own with its font and position, so Td counts from the page's
  // origin and not from the previous text. F1 and F2 must match the font names that Save puts into
  // the resources.
  mImpl->Page() += "BT /" + std::string(mImpl->bold ? "F2 " : "F1 ") + Number(mImpl->fontSize) +
                   " Tf " + Number(x) + " " + Number(y) + " Td " + Literal(bytes) + " Tj ET\n";
}

void OutputDocumentPDF::MoveTo(double x, double y) {
  mImpl->Page() += Number(x) + " " + Number(y) + " m\n";
}
void OutputDocumentPDF::LineTo(double x, double y) {
  // S strokes the path and ends it, which loses the current point. The second m sets it again, so
  // that a chain of LineTo calls continues from the last end point.
  mImpl->Page() += Number(x) + " " + Number(y) + " l S\n" + Number(x) + " " + Number(y) + " m\n";
}
void OutputDocumentPDF::FillRectangle(double x, double y, double width, double height) {
  // Filling also ends the path, so a LineTo after this needs a MoveTo first.
  mImpl->Page() +=
      Number(x) + " " + Number(y) + " " + Number(width) + " " + Number(height) + " re f\n";
}
void OutputDocumentPDF::SetFillColorCMYK(double c, double m, double y, double k) {
  // k sets the fill colour, which applies to rectangles and text but not to the strokes of LineTo.
  mImpl->Page() += Number(Clamp01(c)) + " " + Number(Clamp01(m)) + " " + Number(Clamp01(y)) + " " +
                   Number(Clamp01(k)) + " k\n";
}
// The fill colour starts afresh on a new page, as each page's content begins with PDF's default
// graphics state; font size, weight and alignment live in Impl and carry over.
void OutputDocumentPDF::NewPage() { mImpl->pages.emplace_back(); }
unsigned OutputDocumentPDF::GetColorCapabilities() const { return kProcessColours; }
int OutputDocumentPDF::GetPageCount() const { return static_cast<int>(mImpl->pages.size()); }

int OutputDocumentPDF::Save(const QorSys::FileSpec& file) {
  mImpl->error.clear();
  const std::filesystem::path path = file.GetPath();
  // Records the message under the path and passes the code through, so each check can report and
  // leave in one statement.
  const auto fail = [this, &path](int code, const std::string& reason) {
    mImpl->error = path.string() + ": " + reason;
    return code;
  };
  if (path.empty()) return fail(kFilErrBadName, QorSys::GetFileErrorMessage(kFilErrBadName));
  std::error_code ec;
  if (std::filesystem::is_directory(path, ec)) {
    return fail(kFilErrNotAFile, QorSys::GetFileErrorMessage(kFilErrNotAFile));
  }
  if (file.DoesExist() && file.IsLocked()) {
    return fail(kFilErrLocked, QorSys::GetFileErrorMessage(kFilErrLocked));
  }
  // The document is finished in memory before anything is written, so an exception from QPDF
  // leaves a file already at this path as it was.
  std::string bytes;
  try {
    QPDF pdf;
    pdf.emptyPDF();
    QPDFObjectHandle fonts = QPDFObjectHandle::parse(
        "<< /F1 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>"
        " /F2 << /Type /Font /Subtype /Type1 /BaseFont /Helvetica-Bold"
        " /Encoding /WinAnsiEncoding >> >>");
    QPDFObjectHandle resources = QPDFObjectHandle::newDictionary();
    // As an indirect object the font dictionary is stored once and referred to by the pages.
    resources.replaceKey("/Font", pdf.makeIndirectObject(fonts));
    QPDFPageDocumentHelper helper(pdf);
    // With nothing drawn the file still gets one blank page.
    const std::vector<std::string> pages =
        mImpl->pages.empty() ? std::vector<std::string>(1) : mImpl->pages;
    for (const std::string& content : pages) {
      QPDFObjectHandle page = pdf.makeIndirectObject(
          QPDFObjectHandle::parse("<< /Type /Page /MediaBox [0 0 " + Number(kPageWidth) + " " +
                                  Number(kPageHeight) + "] >>"));
      page.replaceKey("/Resources", resources);
      page.replaceKey("/Contents", QPDFObjectHandle::newStream(&pdf, content));
      // false appends the page at the end, which keeps the drawing order.
      helper.addPage(QPDFPageObjectHelper(page), false);
    }
    QPDFWriter writer(pdf);
    writer.setOutputMemory();
    // The file ID is derived from the content, so it does not change between saves of the same
    // pages.
    writer.setDeterministicID(true);
    writer.write();
    auto buffer = writer.getBufferSharedPointer();
    bytes.assign(reinterpret_cast<const char*>(buffer->getBuffer()), buffer->getSize());
  } catch (const std::exception& e) {
    return fail(kFilErrIO, e.what());
  }
  // A bare file name has no parent path and is meant for the current folder.
  const std::filesystem::path folder = path.has_parent_path() ? path.parent_path() : ".";
  if (!std::filesystem::is_directory(folder, ec)) {
    return fail(kFilErrFolderNotFound, QorSys::GetFileErrorMessage(kFilErrFolderNotFound));
  }
  std::string reason;
  int systemError = 0;
  if (!QorSys::WriteWholeFile(path.string(), bytes, reason, &systemError)) {
    const int code = CodeOfErrno(systemError);
    // The writer's reason is kept as it stands, without the path that fail would put in front.
    mImpl->error = reason;
    return code;
  }
  return 0;
}

std::string CreatePDFStringFromDateTime(const QorSys::DateTime& when) {
  const std::optional<int64_t> epoch = when.GetEpochSeconds();
  // A time without an instant gives a string of the usual length with all digits zero.
  if (!epoch) return "D:00000000000000";
  char text[40];
  int length = std::snprintf(text, sizeof text, "D:%04d%02d%02d%02d%02d%02d", when.GetYear(),
                             when.GetMonth(), when.GetDay(), when.GetHour(), when.GetMinute(),
                             when.GetSecond());
  if (when.GetZone() == QorSys::kUniversalTime) {
    std::snprintf(text + length, sizeof text - static_cast<size_t>(length), "Z");
    return text;
  }
  // The local offset: the same fields read as universal time, less the
  // instant they stand for.
  const QorSys::DateTime asUniversal(when.GetDate(), when.GetTime(), QorSys::kUniversalTime);
  // In minutes: 14:00 local time for the instant 12:00 universal gives 120, written +02'00'. If
  // the second reading fails, the offset falls back to 0.
  const int64_t offset = (asUniversal.GetEpochSeconds().value_or(*epoch) - *epoch) / 60;
  // The sign is split off because dividing a negative offset would make both parts negative; -210
  // has to come out as -03'30'.
  const int64_t minutes = offset < 0 ? -offset : offset;
  length += std::snprintf(text + length, sizeof text - static_cast<size_t>(length), "%c%02d'%02d'",
                          offset < 0 ? '-' : '+', static_cast<int>(minutes / 60),
                          static_cast<int>(minutes % 60));
  return text;
}

}  // namespace TivaneCore
