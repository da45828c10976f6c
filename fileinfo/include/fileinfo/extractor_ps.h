// The PostScript extractor: reads the document structuring comments of a
// PostScript file (and a few Photoshop and OPI comments) as text and fills a
// record with sizes and bounding box, page boxes, page count, author, fonts,
// separations with their colours and plate and OPI picture references. It
// runs no PostScript.
#pragma once

#include <fileinfo/extractor.h>
#include <fileinfo/fileinfo_export.h>

#include <cstdint>
#include <string>

namespace QorSys {

class DscTextFile;

class FILEINFO_API QorFileInfoExtractorPS : public QorFileInfoExtractorFromFile {
 public:
  QorFileInfoExtractorPS(const FileSpec& fileSpec, StatusReporting* status);
  QorFileInfoExtractorPS(const QorFileInfoExtractorPS&) = default;
  QorFileInfoExtractorPS& operator=(const QorFileInfoExtractorPS&) = default;
  ~QorFileInfoExtractorPS() override;

  using QorFileInfoExtractorFromFile::ExtractFileInfo;
  // Opens the file and scans it. A file that cannot be opened gives an empty
  // record (never null).
  QorFileInfo* ExtractFileInfo(unsigned long flags) override;

  // The bounding box of the last bounding-box comment read, in points
  // (lower-left x, lower-left y, upper-right x, upper-right y); false when the
  // last scan read none.
  bool GetBoundingBox(float& llx, float& lly, float& urx, float& ury) const;
  // "none", "%%BoundingBox", "%%PageBoundingBox" or "%%HiResBoundingBox".
  std::string GetBoundingBoxType() const { return mBoundingBoxType; }

 private:
  friend class QorFileInfoExtractorEPS;
  friend class DscScan;

  // The scan on an open file; always returns a new record.
  virtual QorFileInfo* ExtractFileInfo(DscTextFile* file, unsigned long flags);

  std::string mBoundingBoxType;
  float mBoundingBox[4] = {0.0f, 0.0f, 0.0f, 0.0f};
  uint32_t mRequested = 0;
  uint32_t mFound = 0;
  uint32_t mPending = 0;
};

// EPS files, also with a DOS binary header: the PostScript section is scanned
// as a PostScript file is.
class FILEINFO_API QorFileInfoExtractorEPS : public QorFileInfoExtractorFromFile {
 public:
  QorFileInfoExtractorEPS(const FileSpec& fileSpec, StatusReporting* status);
  QorFileInfoExtractorEPS(const QorFileInfoExtractorEPS&) = default;
  QorFileInfoExtractorEPS& operator=(const QorFileInfoExtractorEPS&) = default;
  ~QorFileInfoExtractorEPS() override;

  using QorFileInfoExtractorFromFile::ExtractFileInfo;
  // Null when the file cannot be opened.
  QorFileInfo* ExtractFileInfo(unsigned long flags) override;

  bool GetBoundingBox(float& llx, float& lly, float& urx, float& ury) const;
  std::string GetBoundingBoxType() const { return mBoundingBoxType; }

 private:
  std::string mBoundingBoxType;
  float mBoundingBox[4] = {0.0f, 0.0f, 0.0f, 0.0f};
};

}  // namespace QorSys
