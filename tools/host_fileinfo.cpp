/*
 * Reads one file's record through the extractor and prints it as rows of a padded label and a
 * value. `RunFileInfo` drives it all: it checks that the file exists, asks for the record, settles
 * the format, rejects a damaged record, and only then prints the details from sizes down to dates.
 * The helpers before it turn the record's codes, colours, boxes and dates into words. A failure at
 * any of the early steps prints its row to `out`, repeats the reason on standard error and returns
 * 1.
 */
#include "tools/host_fileinfo.h"

#include <fileinfo/extractor.h>
#include <fileinfo/file_info.h>
#include <imagelib/preview.h>
#include <syslib/file_spec.h>
#include <syslib/text.h>

#include <cstdio>
#include <filesystem>
#include <iostream>
#include <system_error>
#include <memory>
#include <string>
#include <vector>

namespace {

using QorSys::QorFileInfo;

// Everything the table shows: sizes, fonts, pictures, separations, author
// and media, page boxes, XMP presence and layers.
constexpr unsigned long kShownInfo = QorFileInfo::kInfoSizes | QorFileInfo::kInfoFonts |
                                     QorFileInfo::kInfoPictures | QorFileInfo::kInfoSeparations |
                                     QorFileInfo::kInfoAuthor | QorFileInfo::kInfoBoxes |
                                     QorFileInfo::kInfoXMP | QorFileInfo::kInfoLayers;

// These numbers are also tested bare in `IsRasterFormat`, `ReportsDuplicateNames` and
// `DamageReason`, and they name detected formats as well as recorded ones, so a change of
// numbering has to reach all of them.
const char* FormatName(int format) {
  switch (format) {
    case 1:
      return "job file";
    case 2:
      return "TIFF";
    case 3:
      return "PDF";
    case 4:
      return "JPEG";
    case 5:
      return "EPS";
    case 6:
      return "PostScript";
    case 7:
      return "Photoshop document";
    default:
      return "unknown";
  }
}

const char* ColorspaceName(int colorspace) {
  switch (colorspace) {
    case 1:
      return "RGB";
    case 2:
      return "CMYK";
    case 3:
      return "separations";
    case 4:
      return "bitmap";
    case 5:
      return "greyscale";
    case 6:
      return "Lab";
    case 7:
      return "indexed";
    case 8:
      return "duotone";
    default:
      return "unknown or mixed";
  }
}

const char* BoxName(QorSys::QorFileInfoBox::Box type) {
  switch (type) {
    case QorSys::QorFileInfoBox::kMediaBox:
      return "MediaBox";
    case QorSys::QorFileInfoBox::kCropBox:
      return "CropBox";
    case QorSys::QorFileInfoBox::kBleedBox:
      return "BleedBox";
    case QorSys::QorFileInfoBox::kTrimBox:
      return "TrimBox";
    case QorSys::QorFileInfoBox::kArtBox:
      return "ArtBox";
  }
  // Reached only by a value outside the enumerators; with no default in the switch, a compiler can
  // warn when a new box type lacks a case.
  return "box";
}

// The match is exact, case included: "cyan" is no process ink here and `SeparationKind` goes on to
// call it a spot ink if it has a colour.
bool IsProcessInkName(const std::string& name) {
  return name == "Cyan" || name == "Magenta" || name == "Yellow" || name == "Black";
}

// A spot ink whose colour is one process ink at 100 % is still a spot ink:
// only the four process inks by name are process inks.
const char* SeparationKind(const QorSys::QorFileInfoSeparation& separation) {
  // Transparency is tested first, so an alpha channel stays "alpha" whatever colour or name it
  // carries.
  if (separation.mTransparency) return "alpha";
  if (separation.IsCMYK() && IsProcessInkName(QorSys::Uni16ToUTF8String(separation.mWideName))) {
    return "process";
  }
  if (separation.mRealSeparation || separation.IsCMYK()) return "spot";
  return "no colour";
}

// Formats whose records read pixels: TIFF, JPEG and Photoshop documents.
bool IsRasterFormat(int format) { return format == 2 || format == 4 || format == 7; }

// Formats whose records set the duplicate flag when a file names an ink
// twice: job files, EPS and PostScript. A PDF record sets it whenever a page
// meets an ink again, which says nothing about the file.
bool ReportsDuplicateNames(int format) { return format == 1 || format == 5 || format == 6; }

// The record's date text ("2026-1-5 9:3:7") with two-digit fields; any
// other text as it is.
std::string DateText(const std::string& date) {
  int year = 0;
  int month = 0;
  int day = 0;
  int hour = 0;
  int minute = 0;
  int second = 0;
  char rest = 0;
  // The trailing %c catches text after the seconds: "2026-1-5 9:3:7" converts six fields, while
  // the same text with a "Z" behind it converts seven and "2026-1-5" only three, so both of those
  // come back unchanged. The values themselves are not range-checked.
  if (std::sscanf(date.c_str(), "%d-%d-%d %d:%d:%d%c", &year, &month, &day, &hour, &minute,
                  &second, &rest) != 6) {
    return date;
  }
  char text[64];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", year, month, day, hour, minute,
                second);
  return text;
}

const char* EmbeddingText(QorSys::QorFileInfoFont::FontEmbedded embedded) {
  switch (embedded) {
    case QorSys::QorFileInfoFont::kFontEmbedded:
      return "embedded";
    case QorSys::QorFileInfoFont::kFontNotEmbedded:
      return "not embedded";
    default:
      return "embedding unknown";
  }
}

// Why a record shows nothing of the file, or empty when it holds something.
std::string DamageReason(const QorFileInfo& info) {
  if (info.GetAvailableInfoTypes() == 0) return "nothing could be read";
  // Format 3 is PDF. The test needs the page count, so it comes after the one for a record that
  // holds nothing.
  if (info.GetFileFormat() == 3 && info.GetPageCount() == 0) return "no page could be read";
  float width = 0.0f;
  float height = 0.0f;
  if (IsRasterFormat(info.GetFileFormat()) &&
      (!info.GetSizes(width, height, QorSys::kFileSizePixels) || width <= 0.0f ||
       height <= 0.0f)) {
    return "the image header could not be read";
  }
  return {};
}

// `format` must hold exactly two floating-point conversions, as every caller here passes; text
// beyond 127 characters is cut.
std::string Printf(const char* format, double a, double b) {
  char text[128];
  std::snprintf(text, sizeof text, format, a, b);
  return text;
}

void Row(std::ostream& out, const std::string& label, const std::string& value) {
  std::string padded = label;
  // The size test keeps `resize` from cutting a label longer than the 16-character column.
  if (padded.size() < 16) padded.resize(16, ' ');
  out << padded << value << '\n';
}

std::string Text(const QorSys::Uni16String& text) { return QorSys::Uni16ToUTF8String(text); }

std::string BoxList(const std::vector<QorSys::QorFileInfoBox>& boxes) {
  std::string list;
  for (const auto& box : boxes) {
    if (!list.empty()) list += ", ";
    list += BoxName(box.GetType());
    list += Printf(" %.2f x %.2f mm", box.GetWidth(), box.GetHeight());
  }
  return list.empty() ? "-" : list;
}

}  // namespace

int RunFileInfo(const std::string& path, std::ostream& out) {
  Row(out, "File", path);
  // A file that could not be read: the row of the record, and the reason on
  // standard error.
  const auto fail = [&](const char* row, const std::string& reason) {
    Row(out, row, reason);
    // Flushed before the reason is written, so that the table's rows come first when both streams
    // end in the same place.
    out.flush();
    std::cerr << "tivane_host: fileinfo " << path << ": " << reason << "\n";
    return 1;
  };
  const QorSys::FileSpec fileSpec = QorSys::FileSpec::FromUtf8(path);
  std::error_code error;
  // The overload with an error code answers false where the other would throw.
  if (!std::filesystem::exists(fileSpec.GetPath(), error)) {
    return fail("Error", "the file does not exist");
  }
  QorSys::QorFileInfoExtractor dispatcher(fileSpec, nullptr);
  std::unique_ptr<QorFileInfo> info(dispatcher.ExtractFileInfo(kShownInfo));
  // The format as the dispatcher detected it, for a file its extractor could
  // not read.
  const auto detected = [&fileSpec] {
    return QorSys::QorPreviewGeneratorFromAnyFile::DetectJobFormat(fileSpec);
  };
  // Without a record, detection alone decides the report: an unknown format fails in the Format
  // row, a known one gets its Format row first and then an Error row.
  if (!info) {
    const int format = detected();
    if (format == QorSys::QorPreviewGeneratorFromAnyFile::kJobFormatUnknown) {
      return fail("Format", "not recognised, or not read by this build");
    }
    Row(out, "Format", std::string(FormatName(format)) + " (" + std::to_string(format) + ")");
    return fail("Error", "damaged or unreadable: the file could not be read");
  }
  // A record that leaves its format at 0 takes the detected one, and the rows below that depend on
  // the format use this value.
  const int format = info->GetFileFormat() != 0 ? info->GetFileFormat() : detected();
  Row(out, "Format", std::string(FormatName(format)) + " (" + std::to_string(format) + ")");
  // Checked after the Format row, so a damaged file still shows what kind of file it is.
  if (const std::string reason = DamageReason(*info); !reason.empty()) {
    return fail("Error", "damaged or unreadable: " + reason);
  }
  Row(out, "Colour space", ColorspaceName(info->GetFileColorspace()));
  float inchWidth = 0.0f;
  float inchHeight = 0.0f;
  float mmWidth = 0.0f;
  float mmHeight = 0.0f;
  // Both units must be available, or the row shows "-". An A4 page reads "8.268 x 11.693 in
  // 210.00 x 297.00 mm".
  if (info->GetSizes(inchWidth, inchHeight, QorSys::kFileSizeInches) &&
      info->GetSizes(mmWidth, mmHeight, QorSys::kFileSizeMillimeters)) {
    Row(out, "Size",
        Printf("%.3f x %.3f in", inchWidth, inchHeight) +
            Printf("   %.2f x %.2f mm", mmWidth, mmHeight));
  } else {
    Row(out, "Size", "-");
  }
  float pixelWidth = 0.0f;
  float pixelHeight = 0.0f;
  if (IsRasterFormat(format) && info->GetSizes(pixelWidth, pixelHeight, QorSys::kFileSizePixels)) {
    Row(out, "Pixels", Printf("%.0f x %.0f", pixelWidth, pixelHeight));
  }
  uint32_t horizontal = 0;
  uint32_t vertical = 0;
  info->GetResolutions(horizontal, vertical);
  Row(out, "Resolution", std::to_string(horizontal) + " x " + std::to_string(vertical) + " ppi");
  Row(out, "Pages", std::to_string(info->GetPageCount()));
  // A limit for long documents: 25 pages give rows 1 to 20 and then "...", while exactly 20 pages
  // give no "...".
  constexpr uint32_t kPagesListed = 20;
  for (uint32_t i = 0; i < info->GetPageCount() && i < kPagesListed; ++i) {
    const auto& page = info->GetPageInfo(i);
    float w = 0.0f;
    float h = 0.0f;
    page.GetSizes(w, h, QorSys::kFileSizeMillimeters);
    // The result of `GetSizes` is not tested; a width still at its starting 0 means the page has
    // no size of its own to show.
    std::string line = w > 0.0f ? Printf("%.2f x %.2f mm", w, h) : std::string("size of the file");
    std::string inks;
    for (const auto& s : page.GetSeparations()) inks += (inks.empty() ? "" : ", ") + Text(s.mWideName);
    line += "; inks: " + (inks.empty() ? std::string("-") : inks);
    Row(out, "  page " + std::to_string(i + 1), line);
  }
  if (info->GetPageCount() > kPagesListed) Row(out, "  ...", "");
  // The record holds the boxes of the first page only.
  Row(out, "Boxes (page 1)", BoxList(info->GetBoxes()));

  const auto& separations = info->GetSeparations();
  std::string count = std::to_string(info->GetSeparationCount());
  // The flag is shown only for formats where it tells of the file itself. Both notes can follow
  // the count, this one first.
  if (ReportsDuplicateNames(format) && info->GetDuplicateSeparationFound()) {
    count += " (a name occurred more than once)";
  }
  if (info->GetIsSeparatedFile()) count += " (separated file)";
  Row(out, "Separations", count);
  for (size_t i = 0; i < separations.size(); ++i) {
    const auto& s = separations[i];
    char line[256];
    // The kind is padded to 10 characters, one more than the longest, "no colour", so the colour
    // values line up.
    std::snprintf(line, sizeof line, "%-10s C%d M%d Y%d K%d  RGB %d %d %d", SeparationKind(s),
                  s.mCyan, s.mMagenta, s.mYellow, s.mBlack, s.mRed, s.mGreen, s.mBlue);
    std::string name = Text(s.mWideName);
    // Padded to 24 bytes of UTF-8, and a longer name is kept whole.
    if (name.size() < 24) name.resize(24, ' ');
    Row(out, "  " + std::to_string(i + 1), name + " " + line);
  }

  // A record without a preview gets no row at all, unlike the rows that print "-" for nothing.
  if (const QorSys::QorImage* preview = info->GetPreview()) {
    Row(out, "Preview",
        std::to_string(preview->GetWidth()) + " x " + std::to_string(preview->GetHeight()) +
            " pixels" + (preview->GetSeparations().empty() ? "" : ", one channel per ink"));
  }

  std::string fonts;
  for (const auto& font : info->GetFonts()) {
    // Builds a list such as "Body (embedded), Title (not embedded)"; the separator goes before
    // each font but the first.
    fonts += (fonts.empty() ? "" : ", ") + Text(font.mName) + " (" + EmbeddingText(font.mEmbedded) +
             ")";
  }
  Row(out, "Fonts", fonts.empty() ? "-" : fonts);
  for (const auto& picture : info->GetPictures()) {
    Row(out, "Picture", Text(picture.mName) + (picture.mKind == 2 ? " (OPI file)" : ""));
  }
  for (const auto& layer : info->GetLayers()) {
    Row(out, "Layer",
        Text(layer.mName) + " (print " + (layer.mPrint ? "on" : "off") + ", view " +
            (layer.mView ? "on" : "off") + ")");
  }
  if (!info->GetDocumentAuthor().empty()) Row(out, "Author", Text(info->GetDocumentAuthor()));
  Row(out, "XMP", info->HasXMPData() ? std::to_string(info->GetXMPBlob().size()) + " bytes" : "-");
  // An empty date fails the parse in `DateText` and comes back empty, which leaves the label with
  // no value.
  Row(out, "Modified", DateText(info->GetLastModificationDate()));
  Row(out, "Created", DateText(info->GetCreationDate()));
  Row(out, "File size", std::to_string(info->GetFileSize()) + " bytes");
  return 0;
}
