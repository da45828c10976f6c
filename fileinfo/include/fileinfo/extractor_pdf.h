// The PDF file-information extractor of fileinfolib: pages, sizes and boxes,
// layers, author, XMP packet, texts, fonts, picture references, separations
// in their declared order, and the station-number and trim/bleed definitions
// the system writes into its own PDF files.
#pragma once

#include <fileinfo/extractor.h>
#include <fileinfo/file_info.h>
#include <fileinfo/fileinfo_export.h>

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// The PDF object layer (pdfobjects).
class GODocument;
class GOPage;
class GOColorSpace;
class GOFunction;
class QPDFObjectHandle;

namespace QorSys {

class FILEINFO_API QorFileInfoExtractorPDF : public QorFileInfoExtractorFromFile {
 public:
  QorFileInfoExtractorPDF(const FileSpec& fileSpec, StatusReporting* status);
  QorFileInfoExtractorPDF(const QorFileInfoExtractorPDF&) = default;
  QorFileInfoExtractorPDF& operator=(const QorFileInfoExtractorPDF&) = default;
  ~QorFileInfoExtractorPDF() override;

  // Page `page` alone.
  QorFileInfo* ExtractFileInfo(unsigned long flags, unsigned long page) override;
  // The whole file.
  QorFileInfo* ExtractFileInfo(unsigned long flags) override;

  // The media box of the last extraction in points (x and y of one corner,
  // then of the other; each pair swapped for pages turned by 90 or 270
  // degrees). False when the last extraction found none.
  bool GetBoundingBox(float& a, float& b, float& c, float& d) const;
  // The number of pages as the record reports it: with separated files
  // supported, a group of pages that are separations of one page counts once.
  uint32_t GetDocumentPagesCount(GODocument& document);
  // For each document page, the record page it belongs to (see
  // GetDocumentPagesCount).
  const std::vector<int32_t>& GetPageToCompositePage() const { return mPageToCompositePage; }

  // Releases the PDF object layer state of the library. Called once at
  // kernel shutdown; calling it again is harmless.
  static void Finalize();

  // When true (the default), content painted in RGB counts as using the four
  // process inks.
  void SetAddAdditiveColorSpaces(bool add) { mAddAdditiveColorSpaces = add; }

  // ---- Separations ----
  // Fills the reference record for `page` from the first source that
  // declares an order; true when one did.
  bool GetOrderedSeparationList(GODocument& document, const GOPage& page, QorFileInfo& info,
                                uint32_t pageIndex);
  bool GetSeparationsFromPDFPlus(const QPDFObjectHandle& catalog, QorFileInfo& info, uint32_t page);
  bool GetSeparationsFromDiZAD(const QPDFObjectHandle& catalog, QorFileInfo& info, uint32_t page);
  bool GetSeparationsFromKVSInfo(const QPDFObjectHandle& pageDict, QorFileInfo& info,
                                 uint32_t page);
  bool GetSeparationsFromPageDict(const QPDFObjectHandle& pageDict, QorFileInfo& info,
                                  uint32_t page);
  // A DeviceN space; `value` may be null.
  bool AddSeparationInfo(uint32_t page, const GOColorSpace& deviceN,
                         const std::vector<double>* value, QorFileInfo& info, bool softMask,
                         bool strict);
  // A Separation space.
  bool AddSeparationInfo(uint32_t page, const GOColorSpace& separation, QorFileInfo& info);
  // An ink by name.
  bool AddSeparationInfo(uint32_t page, const std::string& name, QorFileInfo& info);
  bool GetSeparationColorInfo(const GOFunction* tintTransform, const GOColorSpace* alternate,
                              QorFileInfoSeparation& separation);
  bool ParseColorSpaceResourceDict(uint32_t page, const QPDFObjectHandle& object,
                                   QorFileInfo& info);
  bool ExtractInksInPageResources(const GOPage& page, QorFileInfo& info, uint32_t pageIndex);
  void AddCMYK(uint32_t page, QorFileInfo& info);

  // Adds a separation to the file level of `info` and to the record page of
  // document page `page` when there is one.
  void AddSeparationToRecord(QorFileInfo& info, uint32_t page,
                             const QorFileInfoSeparation& separation) const;
  // The record page of document page `page` (itself unless the file holds
  // groups of separation pages).
  uint32_t RecordPageFor(const QorFileInfo& info, uint32_t page) const;

 private:
  virtual QorFileInfo* ExtractFileInfo(unsigned long flags, unsigned long firstPage,
                                       int32_t endPage);
  bool GetBoxesInfo(const GOPage& page, QorFileInfo& info);
  void AddSeparationInfo(uint32_t page, const QPDFObjectHandle& separationInfo, QorFileInfo& info);
  void ResortSeparations(int32_t page, uint32_t documentPages, QorFileInfo& info);
  void AddToReference(uint32_t page, const QorFileInfoSeparation& separation);
  void ReadStationNumber(GODocument& document, QorFileInfo& info, uint32_t& found);
  void ReadTrimAndBleed(GODocument& document, QorFileInfo& info, uint32_t& found);

  std::string mBoundingBoxType = "none";
  float mBoundingBox[4] = {0.0f, 0.0f, 0.0f, 0.0f};
  QorFileInfo mReferenceInfo;
  std::vector<int32_t> mPageToCompositePage;
  bool mOrderedListFound = false;
  bool mAddAdditiveColorSpaces = true;
  bool mOrderFromMixingHints = false;

  static bool msIsMetricFoldersInitialized;
};

// Page `page` of `document` (opened on `fileSpec`): the part `box` (x0, y0,
// x1, y1 in points of the page's default user space) rendered on white at
// `pixelsPerInch`, not turned by the page's rotation, through the PDF
// preview generator in the module the extractor loads for its previews (on
// first use). The resolution is lowered so that no side passes `maxSide`
// pixels. An RGB-and-alpha image whose source sizes are the box in points,
// or null when the module cannot be loaded or the page not rendered. Never
// throws.
FILEINFO_API std::unique_ptr<QorImage> RenderPdfPageBox(GODocument& document,
                                                        const FileSpec& fileSpec, uint32_t page,
                                                        const std::array<double, 4>& box,
                                                        double pixelsPerInch,
                                                        unsigned long maxSide);

}  // namespace QorSys
