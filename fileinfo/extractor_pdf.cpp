#include <fileinfo/extractor_pdf.h>

#include "fileinfo/pdf_preview_module_p.h"
#include "fileinfo/pdf_support_p.h"
#include "fileinfo/pdf_visitor_p.h"

#include <imagelib/image.h>
#include <pdfobjects/pdf_content.h>
#include <pdfobjects/pdf_document.h>
#include <imagelib/preview.h>
#include <syslib/text.h>

#include <algorithm>
#include <map>
#include <memory>
#include <optional>

namespace QorSys {

bool QorFileInfoExtractorPDF::msIsMetricFoldersInitialized = false;

namespace {

constexpr uint32_t kWalkPages = 0xE7C;
constexpr uint32_t kVisitContent = 0x678;
constexpr uint32_t kBoxBits = 0xE00;

}  // namespace

QorFileInfoExtractorPDF::QorFileInfoExtractorPDF(const FileSpec& fileSpec, StatusReporting* status)
    : QorFileInfoExtractorFromFile(fileSpec, status) {
  // The object layer over qpdf needs no start-up of its own; the flag records
  // that the library has used it.
  msIsMetricFoldersInitialized = true;
}

QorFileInfoExtractorPDF::~QorFileInfoExtractorPDF() = default;

QorFileInfo* QorFileInfoExtractorPDF::ExtractFileInfo(unsigned long flags, unsigned long page) {
  return ExtractFileInfo(flags, page, static_cast<int32_t>(page + 1));
}

QorFileInfo* QorFileInfoExtractorPDF::ExtractFileInfo(unsigned long flags) {
  return ExtractFileInfo(flags, 0, -1);
}

void QorFileInfoExtractorPDF::Finalize() {
  // The object layer keeps no process-wide state beyond the error reporter,
  // which every extraction installs and removes itself; nothing is left to
  // release, so a second call is as harmless as the first.
  if (!msIsMetricFoldersInitialized) return;
  GOErrorReporter* installed = GOErrorReporter::GetInstance();
  if (installed == &QorFileInfo_TorvaskErrorReporter::Library()) {
    GOErrorReporter::SetInstance(nullptr);
  }
}

bool QorFileInfoExtractorPDF::GetBoundingBox(float& a, float& b, float& c, float& d) const {
  if (mBoundingBoxType == "none") return false;
  a = mBoundingBox[0];
  b = mBoundingBox[1];
  c = mBoundingBox[2];
  d = mBoundingBox[3];
  return true;
}

uint32_t QorFileInfoExtractorPDF::GetDocumentPagesCount(GODocument& document) {
  const uint32_t pages = document.GetPageCount();
  if (!mSupportSeparatedFiles) return pages;
  // Each group of pages listed by a separation-info dictionary counts once;
  // every document page maps to the ordinal of its group among the counted
  // pages, so that record pages are numbered without gaps.
  mPageToCompositePage.assign(pages, 0);
  std::vector<bool> taken(pages, false);
  // Page dictionaries by object, so that a listed page is found without a
  // search through all pages.
  std::map<QPDFObjGen, std::vector<uint32_t>> pagesByObject;
  uint32_t available = 0;
  for (; available < pages; ++available) {
    std::optional<GOPage> page = document.GetPage(available);
    if (!page) break;
    pagesByObject[page->GetDict().getObjGen()].push_back(available);
  }
  uint32_t count = 0;
  for (uint32_t i = 0; i < available; ++i) {
    std::optional<GOPage> page = document.GetPage(i);
    GAObject info = GAGet(page->GetDict(), "SeparationInfo");
    if (info.isNull()) {
      mPageToCompositePage[i] = static_cast<int32_t>(count);
      ++count;
      continue;
    }
    if (taken[i]) continue;
    const auto ordinal = static_cast<int32_t>(count);
    ++count;
    mPageToCompositePage[i] = ordinal;
    GAObject listed = GAGet(info, "Pages");
    const int n = GAArraySize(listed);
    for (int k = 0; k < n; ++k) {
      GAObject dict = listed.getArrayItem(k);
      if (!dict.isDictionary() || !dict.isIndirect()) continue;
      auto found = pagesByObject.find(dict.getObjGen());
      if (found == pagesByObject.end()) continue;
      for (uint32_t j : found->second) {
        taken[j] = true;
        mPageToCompositePage[j] = ordinal;
      }
    }
  }
  return count;
}

uint32_t QorFileInfoExtractorPDF::RecordPageFor(const QorFileInfo& info, uint32_t page) const {
  if (mSupportSeparatedFiles && info.GetIsSeparatedFile() && page < mPageToCompositePage.size()) {
    return static_cast<uint32_t>(mPageToCompositePage[page]);
  }
  return page;
}

void QorFileInfoExtractorPDF::AddSeparationToRecord(QorFileInfo& info, uint32_t page,
                                                    const QorFileInfoSeparation& separation) const {
  info.AddSeparation(separation);
  const uint32_t recordPage = RecordPageFor(info, page);
  if (recordPage < info.GetPageCount()) info.GetPageInfo(recordPage).AddSeparation(separation);
}

bool QorFileInfoExtractorPDF::GetBoxesInfo(const GOPage& page, QorFileInfo& info) {
  struct Kind {
    int layer;
    QorFileInfoBox::Box record;
  };
  static constexpr Kind kKinds[] = {{kGOMediaBox, QorFileInfoBox::kMediaBox},
                                    {kGOCropBox, QorFileInfoBox::kCropBox},
                                    {kGOBleedBox, QorFileInfoBox::kBleedBox},
                                    {kGOArtBox, QorFileInfoBox::kArtBox},
                                    {kGOTrimBox, QorFileInfoBox::kTrimBox}};
  // The other boxes do not reach past the media box: what lies outside it is
  // cut off, as the PDF standard says and viewers do. Only the boxes the page
  // has are listed; none stands in for a missing one.
  const std::optional<GORect> media = page.GetPageBox(kGOMediaBox);
  const auto clipped = [&page, &media](int kind) -> std::optional<GORect> {
    std::optional<GORect> box = page.GetPageBox(kind);
    if (!box || !media || kind == kGOMediaBox) return box;
    box->x0 = std::clamp(box->x0, media->x0, media->x1);
    box->x1 = std::clamp(box->x1, media->x0, media->x1);
    box->y0 = std::clamp(box->y0, media->y0, media->y1);
    box->y1 = std::clamp(box->y1, media->y0, media->y1);
    return box;
  };
  for (const Kind& kind : kKinds) {
    std::optional<GORect> box = clipped(kind.layer);
    if (!box) continue;
    const QorFileInfoBox entry(kind.record, static_cast<float>(box->Height() * 25.4 / 72.0),
                               static_cast<float>(box->Width() * 25.4 / 72.0));
    info.AddBox(entry);
    const uint32_t index = page.GetPageIndex();
    if (index < info.GetPageCount()) info.GetPageInfo(index).AddBox(entry);
  }
  for (int kind : {kGOTrimBox, kGOCropBox, kGOMediaBox}) {
    if (std::optional<GORect> box = clipped(kind)) {
      info.SetTrimBoxCenter((box->x0 + box->x1) / 2.0, (box->y0 + box->y1) / 2.0);
      break;
    }
  }
  return true;
}

// ---- Station number and trim/bleed ----------------------------------------------

void QorFileInfoExtractorPDF::ReadStationNumber(GODocument& document, QorFileInfo& info,
                                                uint32_t& found) {
  std::optional<GOPage> page = document.GetPage(0);
  if (!page) return;
  GAObject station = GAGet(GAGet(page->GetDict(), "KVSInfo"), "StationNumber");
  if (!station.isDictionary()) return;
  found |= QorFileInfo::kInfoStationNumber;
  QorFileInfoStationNumber& number = info.GetStationNumber();

  // A short or damaged matrix keeps the identity.
  QorFileInfoStationNumber::Transformation transformation;
  GAObject matrix = GAGet(station, "Transformation");
  if (GAArraySize(matrix) >= 6) {
    double v[6];
    bool ok = true;
    for (int i = 0; i < 6; ++i) {
      ok = ok && GAIsNumber(GAItem(matrix, i));
      v[i] = GANumber(GAItem(matrix, i));
    }
    if (ok) transformation = {v[0], v[1], v[2], v[3], v[4], v[5]};
  }
  number.SetTransformation(transformation);

  QorFileInfoStationNumber::Color color;
  GAObject colorDict = GAGet(station, "Color");
  if (colorDict.isDictionary()) {
    // Inks without a tint, and tints without an ink, are left out.
    GAObject inks = GAGet(colorDict, "DeviceN");
    GAObject tints = GAGet(colorDict, "C");
    const int n = std::min(GAArraySize(inks), GAArraySize(tints));
    for (int i = 0; i < n; ++i) {
      GAObject ink = GAItem(inks, i);
      const std::string name = ink.isName() ? GAName(ink) : GAString(ink);
      color.Add(name, GANumber(GAItem(tints, i)));
    }
  } else {
    color.Add("All", 1.0);
  }
  found |= QorFileInfo::kInfoStationNumberColor;
  number.SetColor(color);

  QorFileInfoStationNumber::TextParameters text;
  GAObject textDict = GAGet(station, "Text");
  if (textDict.isDictionary()) {
    // Each key that is missing or of another type keeps its default.
    GAObject font = GAGet(textDict, "Font");
    if (font.isString()) text.SetFont(QorFileInfoFont(PlatformToUni16String(GAString(font))));
    GAObject size = GAGet(textDict, "Size");
    if (size.isNumber()) text.SetSize(GANumber(size));
    GAObject spacing = GAGet(textDict, "Spacing");
    if (spacing.isNumber()) text.SetSpacing(GANumber(spacing));
    auto alignment = [](GAObject object, QorFileInfoStationNumber::TextParameters::Alignment dflt) {
      if (!object.isName()) return dflt;
      const std::string name = GAName(object);
      using A = QorFileInfoStationNumber::TextParameters::Alignment;
      if (name == "Center") return static_cast<A>(1);
      if (name == "Right") return static_cast<A>(2);
      if (name == "Justify") return static_cast<A>(3);
      return static_cast<A>(0);
    };
    const auto current = text.GetAlignment();
    text.SetAlignment(alignment(GAGet(textDict, "AlignH"), current.first),
                      alignment(GAGet(textDict, "AlignV"), current.second));
  }
  found |= QorFileInfo::kInfoStationNumberTextParameters;
  number.SetTextParameters(text);
}

void QorFileInfoExtractorPDF::ReadTrimAndBleed(GODocument& document, QorFileInfo& info,
                                               uint32_t& found) {
  std::optional<GOPage> page = document.GetPage(0);
  if (!page) return;
  GAObject trimBleed = GAGet(GAGet(page->GetDict(), "KVSInfo"), "TrimBleed");
  if (!trimBleed.isDictionary()) return;
  found |= QorFileInfo::kInfoTrimAndBleed;
  QorFileInfoTrimAndBleed& record = info.GetTrimAndBleed();
  GAObject trim = GAGet(trimBleed, "Trim");
  if (trim.isArray()) {
    // Missing elements are 0.
    record.SetTrim(GANumber(GAItem(trim, 0)), GANumber(GAItem(trim, 1)), GANumber(GAItem(trim, 2)),
                   GANumber(GAItem(trim, 3)));
  }
  GAObject bleed = GAGet(trimBleed, "Bleed");
  if (bleed.isNumber()) record.SetBleed(GANumber(bleed));
  GAObject regions = GAGet(trimBleed, "Regions");
  const int n = std::min(GAArraySize(regions), 65536);
  for (int i = 0; i < n; ++i) {
    GAObject region = GAItem(regions, i);
    if (!region.isDictionary()) continue;
    GAObject location = GAGet(region, "Location");
    const std::string type = GAName(GAGet(region, "Type"));
    record.AddRegion(QorFileInfoTrimAndBleed::Region(
        GANumber(GAItem(location, 0)), GANumber(GAItem(location, 1)), GANumber(GAItem(location, 2)),
        GANumber(GAItem(location, 3)),
        type == "Bleeding" ? QorFileInfoTrimAndBleed::Region::kBleedingFlap
                           : QorFileInfoTrimAndBleed::Region::kTrimmableFlap));
  }
}

// ---- Extraction -------------------------------------------------------------------

QorFileInfo* QorFileInfoExtractorPDF::ExtractFileInfo(unsigned long flags, unsigned long firstPage,
                                                      int32_t endPage) {
  auto info = std::make_unique<QorFileInfo>();
  // The library's reporter takes the layer's errors for this extraction only;
  // whatever was installed before comes back on every way out.
  GOErrorReporterScope reporterScope(&QorFileInfo_TorvaskErrorReporter::Library());
  QorFileInfo_TorvaskErrorReporter::msErrorSeen = false;
  mBoundingBoxType = "none";
  uint32_t found = 0;
  int32_t commonColorSpace = 0;
  const auto wants = [flags](uint32_t bits) { return (flags & bits) != 0; };

  const std::filesystem::path path = mFileSpec.GetPath();
  std::unique_ptr<GODocument> document;
  if (GFileSystemBase::TryFileExists(path)) {
    try {
      document = std::make_unique<GODocument>(path);
    } catch (const GException& e) {
      (void)e.GetDescription();
    } catch (const std::exception&) {
    }
  }

  if (document) {
    try {
      info->SetPageCount(GetDocumentPagesCount(*document));
      GAObject catalog = document->GetCatalog();

      if (wants(QorFileInfo::kInfoXMP)) {
        GAObject metadata = GAGet(catalog, "Metadata");
        if (metadata.isStream()) {
          if (std::optional<std::string> data = GAGetStreamData(metadata)) {
            info->SetXMPBlob(data->c_str());
          }
        }
      }

      if (wants(QorFileInfo::kInfoAuthor)) {
        try {
          if (std::optional<std::string> author = document->GetInfoString("Author")) {
            info->SetDocumentAuthor(UTF8ToUni16String(*author));
          }
        } catch (const std::exception&) {
        }
      }

      if (wants(QorFileInfo::kInfoLayers)) {
        try {
          GAObject groups = GAGet(GAGet(catalog, "OCProperties"), "OCGs");
          const int n = std::min(GAArraySize(groups), 65536);
          for (int i = 0; i < n; ++i) {
            GAObject group = GAItem(groups, i);
            if (!group.isDictionary()) continue;
            QorFileInfoLayer layer;
            layer.mName = UTF8ToUni16String(GATextString(GAGet(group, "Name")));
            layer.mPrint = true;
            layer.mView = true;
            GAObject usage = GAGet(group, "Usage");
            if (GAName(GAGet(GAGet(usage, "Print"), "PrintState")) == "OFF") layer.mPrint = false;
            if (GAName(GAGet(GAGet(usage, "View"), "ViewState")) == "OFF") layer.mView = false;
            info->AddLayer(layer);
            found |= QorFileInfo::kInfoLayers;
          }
        } catch (const std::exception&) {
        }
      }

      if (wants(QorFileInfo::kInfoStationNumber)) ReadStationNumber(*document, *info, found);
      if (wants(QorFileInfo::kInfoTrimAndBleed)) ReadTrimAndBleed(*document, *info, found);

      if (wants(kWalkPages)) {
        // What qpdf repaired while the document was opened and read so far
        // (a rebuilt cross-reference table) is no error of a page.
        document->SetWarningsAside();
        const uint32_t documentPages = document->GetPageCount();
        const uint32_t end = endPage < 0 ? documentPages : static_cast<uint32_t>(endPage);
        bool sizesPending = true;
        for (uint32_t i = static_cast<uint32_t>(firstPage); i < end; ++i) {
          PDFVisitor visitor(i, &found);
          std::optional<GOPage> page = document->GetPage(i);
          if (!page) break;
          if (sizesPending && wants(QorFileInfo::kInfoSizes)) {
            if (std::optional<GORect> media = page->GetPageBox(kGOMediaBox)) {
              const int rotation = page->GetRotation();
              const double w = media->Width();
              const double h = media->Height();
              const bool turned = rotation == 90 || rotation == 270;
              info->SetSizes(static_cast<float>((turned ? h : w) / 72.0),
                             static_cast<float>((turned ? w : h) / 72.0), kFileSizeInches);
              if (turned) {
                mBoundingBox[0] = static_cast<float>(media->y0);
                mBoundingBox[1] = static_cast<float>(media->x0);
                mBoundingBox[2] = static_cast<float>(media->y1);
                mBoundingBox[3] = static_cast<float>(media->x1);
              } else {
                mBoundingBox[0] = static_cast<float>(media->x0);
                mBoundingBox[1] = static_cast<float>(media->y0);
                mBoundingBox[2] = static_cast<float>(media->x1);
                mBoundingBox[3] = static_cast<float>(media->y1);
              }
              info->SetResolutions(72, 72);
              mBoundingBoxType = "MediaBox";
              found |= QorFileInfo::kInfoSizes;
              sizesPending = false;
            }
          }
          if (i == 0 && wants(kBoxBits)) {
            GetBoxesInfo(*page, *info);
            found |= QorFileInfo::kInfoBoxes;
          }
          if (wants(kVisitContent)) {
            if (wants(QorFileInfo::kInfoSeparations) &&
                GetOrderedSeparationList(*document, *page, *info, i)) {
              found |= QorFileInfo::kInfoSeparations;
            }
            visitor.SetFlags(static_cast<uint32_t>(flags));
            visitor.SetRecord(info.get());
            visitor.SetExtractor(this);
            visitor.SetSkipColours(mSupportSeparatedFiles && info->GetIsSeparatedFile());
            visitor.SetAdditive(mAddAdditiveColorSpaces);
            const bool usable = GOWalkPage(*page, visitor);
            document->FlushWarnings();
            if (!usable) break;
            visitor.AnalyseImages();
            document->FlushWarnings();
            if (QorFileInfo_TorvaskErrorReporter::msErrorSeen) break;
            ResortSeparations(static_cast<int32_t>(i), documentPages, *info);
            ResortSeparations(-1, documentPages, *info);
            found |= QorFileInfo::kInfoSeparations;
          }
          if (i == static_cast<uint32_t>(firstPage)) {
            commonColorSpace = visitor.GetColorSpace();
          } else if (visitor.GetColorSpace() != commonColorSpace) {
            commonColorSpace = 0;
          }
          if (wants(QorFileInfo::kInfoTexts)) info->AddText(visitor.GetPageText());
        }
        found |= static_cast<uint32_t>(flags) &
                 (QorFileInfo::kInfoSeparations | QorFileInfo::kInfoTexts |
                  QorFileInfo::kInfoFonts | QorFileInfo::kInfoPictures);
      }

      if (wants(QorFileInfo::kInfoPreview)) {
        // The PDF layer's preview generator, through the module that links
        // the renderer.
        PdfPreviewModule::Request request;
        request.fileSpec = &mFileSpec;
        request.preference = mPreviewExtractionPreference;
        request.status = mStatusReporting;
        for (int i = 0; i < 3; ++i) request.maxPreviewSizes[i] = mMaxPreviewSizes[i];
        PdfPreviewModule::Result made;
        PdfPreviewModule::MakePreview(*document, request, made);
        std::unique_ptr<QorImage> preview(made.preview);
        if (made.separated && preview) {
          for (const QorImage::SeparationData& data : preview->GetSeparations()) {
            info->AddSeparation(QorFileInfoSeparation(data));
          }
          found |= QorFileInfo::kInfoSeparations;
        }
        info->SetPreview(preview.release());
        document->FlushWarnings();
        info->SetPreviewType(
            static_cast<QorPreviewGeneratorBase::PreviewType>(made.previewType));
        found |= QorFileInfo::kInfoPreview;
      }
    } catch (const std::exception&) {
      // The extraction ends here; what was gathered stays.
    }
    document.reset();
  }

  info->SetSeparationCount(static_cast<uint32_t>(info->GetSeparations().size()));
  info->SetFileFormat(QorPreviewGeneratorFromAnyFile::kJobFormatPDF);
  info->SetFileColorSpace(!info->GetSeparations().empty()
                              ? QorFileInfo::kColorspaceSeparations
                              : static_cast<QorFileInfo::QorFileColorspace>(commonColorSpace));
  info->SetInfoTypesAvailable(found);
  return info.release();
}

std::unique_ptr<QorImage> RenderPdfPageBox(GODocument& document, const FileSpec& fileSpec,
                                           uint32_t page, const std::array<double, 4>& box,
                                           double pixelsPerInch, unsigned long maxSide) {
  PdfPreviewModule::PageRequest request;
  request.fileSpec = &fileSpec;
  request.page = page;
  std::copy(box.begin(), box.end(), request.box);
  request.pixelsPerInch = pixelsPerInch;
  request.maxSide = maxSide;
  PdfPreviewModule::Result made;
  try {
    PdfPreviewModule::RenderPageBox(document, request, made);
  } catch (const std::exception&) {
    return nullptr;
  }
  return std::unique_ptr<QorImage>(made.preview);
}

}  // namespace QorSys
