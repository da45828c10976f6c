// The page-content visitor of the PDF extractor: collects a page's text,
// fonts, OPI picture references, the inks its painting really uses, its
// colour-space family and the marked station-number and flap paths.
#pragma once

#include <fileinfo/extractor_pdf.h>
#include <fileinfo/file_info.h>
#include <pdfobjects/pdf_content.h>

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <utility>
#include <vector>

namespace QorSys {

class PDFVisitor : public GOVisitor {
 public:
  // Process-ink bits of the found-inks byte.
  static constexpr uint8_t kCyanFound = 8;
  static constexpr uint8_t kMagentaFound = 4;
  static constexpr uint8_t kYellowFound = 2;
  static constexpr uint8_t kBlackFound = 1;

  PDFVisitor(uint32_t pageIndex, uint32_t* foundBits);

  void SetFlags(uint32_t flags) { mFlags = flags; }
  void SetRecord(QorFileInfo* record) { mRecord = record; }
  void SetExtractor(QorFileInfoExtractorPDF* extractor) { mExtractor = extractor; }
  void SetSkipColours(bool skip) { mSkipColours = skip; }
  void SetAdditive(bool additive) { mAdditive = additive; }

  // Reads the samples of the images met on the page and adds the inks they
  // really use.
  void AnalyseImages();
  // Adds the inks of `space` (with `value`, or none) to `record`.
  void AddColorSpace(QorFileInfo& record, const GOColorSpace* space,
                     const std::vector<double>* value);

  // 0 none or mixed, 1 RGB, 5 grey, 6 Lab.
  int32_t GetColorSpace() const { return mPageColorSpace; }
  const QorFileInfoText& GetPageText() const { return mPageText; }

  // GOVisitor.
  void VisitContentStart(bool softMask) override;
  void VisitContentEnd(bool softMask) override;
  void VisitPath(const GOPathInfo& path) override;
  void VisitText(const GOTextInfo& text) override;
  void VisitClipText(const GOTextInfo& text) override;
  void VisitImageResource(const GOImageResource& image) override;
  void VisitImage(const GOImagePlacement& image) override;
  void VisitInlineImage(const GOImagePlacement& image) override;
  void VisitShading(GAObject shading, GAObject resources) override;
  void VisitForm(GAObject form) override;

 private:
  bool OutsideSoftMasks() const;
  bool Wants(uint32_t bits) const { return (mFlags & bits) != 0; }
  void AddColor(const GOColor* color);
  void NoteColorSpace(int32_t kind);
  void AddText(const GOTextInfo& text);
  void AddFont(const GOFont* font);
  void AddOPI(GAObject opi);
  void MarkedObjects(const GOPathInfo& path);
  void AnalyseImage(const GOImageResource& image);

  uint8_t mProcessInksFound = 0;
  bool mFirstColorSpace = true;
  int32_t mPageColorSpace = 0;
  QorFileInfoText mPageText;
  QorFileInfoExtractorPDF* mExtractor = nullptr;
  QorFileInfo* mRecord = nullptr;
  uint32_t mPageIndex;
  uint32_t mFlags = 0;
  uint32_t* mFoundBits;
  bool mSkipColours = false;
  int32_t mSoftMaskDepth = 0;
  std::vector<GOImageResource> mImages;
  std::set<QPDFObjGen> mImageIds;
  bool mAdditive = true;
  std::map<std::pair<const GOColorSpace*, uint64_t>, std::shared_ptr<const GOColorSpace>>
      mAddedSpaces;
};

}  // namespace QorSys
