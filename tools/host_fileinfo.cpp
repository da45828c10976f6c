#include "tools/host_fileinfo.h"

#include <fileinfo/extractor.h>
#include <fileinfo/file_info.h>
#include <syslib/file_spec.h>
#include <syslib/text.h>

#include <cstdio>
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
  return "box";
}

const char* SeparationKind(const QorSys::QorFileInfoSeparation& separation) {
  if (separation.mTransparency) return "alpha";
  if (separation.IsCMYK()) return "process";
  if (separation.mRealSeparation) return "spot";
  return "no colour";
}

std::string Printf(const char* format, double a, double b) {
  char text[128];
  std::snprintf(text, sizeof text, format, a, b);
  return text;
}

void Row(std::ostream& out, const std::string& label, const std::string& value) {
  std::string padded = label;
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
  QorSys::QorFileInfoExtractor dispatcher(QorSys::FileSpec::FromUtf8(path), nullptr);
  std::unique_ptr<QorFileInfo> info(dispatcher.ExtractFileInfo(kShownInfo));
  Row(out, "File", path);
  if (!info) {
    Row(out, "Format", "not recognised, or not read by this build");
    return 1;
  }
  Row(out, "Format",
      std::string(FormatName(info->GetFileFormat())) + " (" +
          std::to_string(info->GetFileFormat()) + ")");
  Row(out, "Colour space", ColorspaceName(info->GetFileColorspace()));
  float inchWidth = 0.0f;
  float inchHeight = 0.0f;
  float mmWidth = 0.0f;
  float mmHeight = 0.0f;
  if (info->GetSizes(inchWidth, inchHeight, QorSys::kFileSizeInches) &&
      info->GetSizes(mmWidth, mmHeight, QorSys::kFileSizeMillimeters)) {
    Row(out, "Size",
        Printf("%.3f x %.3f in", inchWidth, inchHeight) +
            Printf("   %.2f x %.2f mm", mmWidth, mmHeight));
  } else {
    Row(out, "Size", "-");
  }
  uint32_t horizontal = 0;
  uint32_t vertical = 0;
  info->GetResolutions(horizontal, vertical);
  Row(out, "Resolution", std::to_string(horizontal) + " x " + std::to_string(vertical) + " ppi");
  Row(out, "Pages", std::to_string(info->GetPageCount()));
  constexpr uint32_t kPagesListed = 20;
  for (uint32_t i = 0; i < info->GetPageCount() && i < kPagesListed; ++i) {
    const auto& page = info->GetPageInfo(i);
    float w = 0.0f;
    float h = 0.0f;
    page.GetSizes(w, h, QorSys::kFileSizeMillimeters);
    std::string line = w > 0.0f ? Printf("%.2f x %.2f mm", w, h) : std::string("size of the file");
    line += "; boxes: " + BoxList(page.GetBoxes());
    Row(out, "  page " + std::to_string(i + 1), line);
  }
  if (info->GetPageCount() > kPagesListed) Row(out, "  ...", "");
  Row(out, "Boxes", BoxList(info->GetBoxes()));

  const auto& separations = info->GetSeparations();
  std::string count = std::to_string(info->GetSeparationCount());
  if (info->GetDuplicateSeparationFound()) count += " (a name occurred more than once)";
  if (info->GetIsSeparatedFile()) count += " (separated file)";
  Row(out, "Separations", count);
  for (size_t i = 0; i < separations.size(); ++i) {
    const auto& s = separations[i];
    char line[256];
    std::snprintf(line, sizeof line, "%-10s C%d M%d Y%d K%d  RGB %d %d %d", SeparationKind(s),
                  s.mCyan, s.mMagenta, s.mYellow, s.mBlack, s.mRed, s.mGreen, s.mBlue);
    std::string name = Text(s.mWideName);
    if (name.size() < 24) name.resize(24, ' ');
    Row(out, "  " + std::to_string(i + 1), name + " " + line);
  }

  if (const QorSys::QorImage* preview = info->GetPreview()) {
    Row(out, "Preview",
        std::to_string(preview->GetWidth()) + " x " + std::to_string(preview->GetHeight()) +
            " pixels" + (preview->GetSeparations().empty() ? "" : ", one channel per ink"));
  }

  std::string fonts;
  for (const auto& font : info->GetFonts()) fonts += (fonts.empty() ? "" : ", ") + Text(font.mName);
  Row(out, "Fonts", fonts.empty() ? "-" : fonts);
  for (const auto& picture : info->GetPictures()) {
    Row(out, "Picture", Text(picture.mName) + (picture.mKind == 2 ? " (OPI file)" : ""));
  }
  for (const auto& layer : info->GetLayers()) Row(out, "Layer", Text(layer.mName));
  if (!info->GetDocumentAuthor().empty()) Row(out, "Author", Text(info->GetDocumentAuthor()));
  Row(out, "XMP", info->HasXMPData() ? std::to_string(info->GetXMPBlob().size()) + " bytes" : "-");
  Row(out, "Modified", info->GetLastModificationDate());
  Row(out, "Created", info->GetCreationDate());
  Row(out, "File size", std::to_string(info->GetFileSize()) + " bytes");
  return 0;
}
