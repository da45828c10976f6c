// The extractor family: an extractor is built on a file, given a few
// settings, asked for a new QorFileInfo with a set of info-type flags
// (QorFileInfo::QorFileInfoTypes) and deleted. The caller owns the extractor
// and every record it returns; extractors show no user messages.
//
// QorFileInfoExtractor is the dispatcher: it detects the format of its file
// by content, runs the matching format extractor and completes the record
// with the file's dates and size.
#pragma once

#include <fileinfo/file_info.h>
#include <fileinfo/fileinfo_export.h>
#include <fileinfo/imaging.h>
#include <syslib/file_spec.h>

#include <cstdint>

namespace QorSys {

class StatusReporting;

class FILEINFO_API QorFileInfoExtractorBase {
 public:
  QorFileInfoExtractorBase() = default;
  QorFileInfoExtractorBase(const QorFileInfoExtractorBase&) = default;
  QorFileInfoExtractorBase& operator=(const QorFileInfoExtractorBase&) = default;

  // Extraction of one page; here the whole file with every info type.
  virtual QorFileInfo* ExtractFileInfo(unsigned long flags, unsigned long page);
  // Returns a new record, or null when the file cannot be read at all.
  virtual QorFileInfo* ExtractFileInfo(unsigned long flags) = 0;
  virtual ~QorFileInfoExtractorBase();
  // Passed on unchanged to the preview generators.
  virtual void SetMaxPreviewSizes(unsigned long a, unsigned long b, unsigned long c);
  virtual void SetSupportSeparatedFilesFlag(bool support);
  virtual void SetUseSeparationInfoDictFlag(bool use);

  void SetPreviewExtractionPreference(QorPreviewGeneratorBase::PreviewExtractionPreference value) {
    mPreviewExtractionPreference = value;
  }
  void setPreviewExtractionPreference(QorPreviewGeneratorBase::PreviewExtractionPreference value) {
    mPreviewExtractionPreference = value;
  }

 protected:
  unsigned long mMaxPreviewSizes[3] = {0, 0, 0};
  bool mSupportSeparatedFiles = true;
  bool mUseSeparationInfoDict = true;
  QorPreviewGeneratorBase::PreviewExtractionPreference mPreviewExtractionPreference =
      QorPreviewGeneratorBase::kPreviewPreferenceDefault;
};

// An extractor bound to one file. The status reporting object is not owned
// and must outlive the extractor.
class FILEINFO_API QorFileInfoExtractorFromFile : public QorFileInfoExtractorBase {
 public:
  QorFileInfoExtractorFromFile() = default;
  QorFileInfoExtractorFromFile(const FileSpec& fileSpec, StatusReporting* status);
  QorFileInfoExtractorFromFile(const QorFileInfoExtractorFromFile&) = default;
  QorFileInfoExtractorFromFile& operator=(const QorFileInfoExtractorFromFile&) = default;
  ~QorFileInfoExtractorFromFile() override;

  // The page is ignored: the whole file with `flags`.
  QorFileInfo* ExtractFileInfo(unsigned long flags, unsigned long page) override;
  // Null: a file of no known format.
  QorFileInfo* ExtractFileInfo(unsigned long flags) override;

  const FileSpec& GetFileSpec() const { return mFileSpec; }

 protected:
  FileSpec mFileSpec;
  StatusReporting* mStatusReporting = nullptr;
};

// The dispatcher. Settings given to it pass on to the format extractor it
// builds, except the use-separation-info-dictionary flag.
class FILEINFO_API QorFileInfoExtractor : public QorFileInfoExtractorFromFile {
 public:
  QorFileInfoExtractor(const FileSpec& fileSpec, StatusReporting* status);
  QorFileInfoExtractor(const QorFileInfoExtractor&) = default;
  QorFileInfoExtractor& operator=(const QorFileInfoExtractor&) = default;
  ~QorFileInfoExtractor() override;

  // Page `page` of a PDF file; the whole file for every other format.
  QorFileInfo* ExtractFileInfo(unsigned long flags, unsigned long page) override;
  QorFileInfo* ExtractFileInfo(unsigned long flags) override;

 private:
  virtual QorFileInfo* ExtractFileInfo(unsigned long flags, unsigned long firstPage,
                                       int32_t endPage);
};

// The system's job files: the header, the separations and the page boxes,
// read without the kernel. Null for a file that cannot be opened or a
// version outside 5 to 20.
class FILEINFO_API QorFileInfoExtractorTivane : public QorFileInfoExtractorFromFile {
 public:
  QorFileInfoExtractorTivane(const FileSpec& fileSpec, StatusReporting* status);
  using QorFileInfoExtractorFromFile::ExtractFileInfo;
  QorFileInfo* ExtractFileInfo(unsigned long flags) override;
};

// TIFF files through the image library. A file that cannot be opened or read
// gives an empty record.
class FILEINFO_API QorFileInfoExtractorTIFF : public QorFileInfoExtractorFromFile {
 public:
  QorFileInfoExtractorTIFF(const FileSpec& fileSpec, StatusReporting* status);
  using QorFileInfoExtractorFromFile::ExtractFileInfo;
  QorFileInfo* ExtractFileInfo(unsigned long flags) override;
};

// JPEG files through the image library; null when the file cannot be opened.
class FILEINFO_API QorFileInfoExtractorJPEG : public QorFileInfoExtractorFromFile {
 public:
  QorFileInfoExtractorJPEG(const FileSpec& fileSpec, StatusReporting* status);
  using QorFileInfoExtractorFromFile::ExtractFileInfo;
  QorFileInfo* ExtractFileInfo(unsigned long flags) override;
};

// Photoshop documents through the image library's preview generator; always
// a record.
class FILEINFO_API QorFileInfoExtractorPSD : public QorFileInfoExtractorFromFile {
 public:
  QorFileInfoExtractorPSD(const FileSpec& fileSpec, StatusReporting* status);
  using QorFileInfoExtractorFromFile::ExtractFileInfo;
  QorFileInfo* ExtractFileInfo(unsigned long flags) override;
};

}  // namespace QorSys
