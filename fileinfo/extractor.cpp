#include <fileinfo/extractor.h>

#include "fileinfo/dispatch_p.h"
#include "fileinfo/file_dates_p.h"
#include "fileinfo/image_support_p.h"

#include <fileinfo/extractor_pdf.h>
#include <fileinfo/extractor_ps.h>
#include <syslib/file_spec_url.h>

namespace QorSys {

// ---- QorFileInfoExtractorBase ----------------------------------------------------

QorFileInfoExtractorBase::~QorFileInfoExtractorBase() = default;

QorFileInfo* QorFileInfoExtractorBase::ExtractFileInfo(unsigned long /*flags*/,
                                                       unsigned long /*page*/) {
  return ExtractFileInfo(0x7FFF);
}

void QorFileInfoExtractorBase::SetMaxPreviewSizes(unsigned long a, unsigned long b,
                                                  unsigned long c) {
  mMaxPreviewSizes[0] = a;
  mMaxPreviewSizes[1] = b;
  mMaxPreviewSizes[2] = c;
}

void QorFileInfoExtractorBase::SetSupportSeparatedFilesFlag(bool support) {
  mSupportSeparatedFiles = support;
}

void QorFileInfoExtractorBase::SetUseSeparationInfoDictFlag(bool use) {
  mUseSeparationInfoDict = use;
}

// ---- QorFileInfoExtractorFromFile --------------------------------------------------

QorFileInfoExtractorFromFile::QorFileInfoExtractorFromFile(const FileSpec& fileSpec,
                                                           StatusReporting* status)
    : mFileSpec(fileSpec), mStatusReporting(status) {}

QorFileInfoExtractorFromFile::~QorFileInfoExtractorFromFile() = default;

QorFileInfo* QorFileInfoExtractorFromFile::ExtractFileInfo(unsigned long flags,
                                                           unsigned long /*page*/) {
  return ExtractFileInfo(flags);
}

QorFileInfo* QorFileInfoExtractorFromFile::ExtractFileInfo(unsigned long /*flags*/) {
  return nullptr;
}

// ---- The dispatcher ----------------------------------------------------------------

namespace FileInfoDispatch {

std::unique_ptr<QorFileInfoExtractorFromFile> CreateExtractor(
    QorPreviewGeneratorFromAnyFile::JobFormat format, const FileSpec& fileSpec,
    StatusReporting* status) {
  using F = QorPreviewGeneratorFromAnyFile;
  switch (format) {
    case F::kJobFormatTivane:
      return std::make_unique<QorFileInfoExtractorTivane>(fileSpec, status);
    case F::kJobFormatTIFF:
      return std::make_unique<QorFileInfoExtractorTIFF>(fileSpec, status);
    case F::kJobFormatPDF:
      return std::make_unique<QorFileInfoExtractorPDF>(fileSpec, status);
    case F::kJobFormatJPEG:
      return std::make_unique<QorFileInfoExtractorJPEG>(fileSpec, status);
    case F::kJobFormatEPS:
      return std::make_unique<QorFileInfoExtractorEPS>(fileSpec, status);
    case F::kJobFormatPostScript:
      return std::make_unique<QorFileInfoExtractorPS>(fileSpec, status);
    case F::kJobFormatPSD:
      return std::make_unique<QorFileInfoExtractorPSD>(fileSpec, status);
    default:
      return nullptr;
  }
}

QorFileInfo* RunExtractor(const Builder& build, const Settings& settings, bool givePage,
                          unsigned long flags, unsigned long firstPage, int32_t endPage) {
  try {
    std::unique_ptr<QorFileInfoExtractorFromFile> extractor = build();
    if (!extractor) return nullptr;
    extractor->SetMaxPreviewSizes(settings.maxPreviewSizes[0], settings.maxPreviewSizes[1],
                                  settings.maxPreviewSizes[2]);
    extractor->SetSupportSeparatedFilesFlag(settings.supportSeparatedFiles);
    extractor->SetPreviewExtractionPreference(settings.preference);
    // The extractor is deleted on every way out, also when it throws.
    const bool wholeFile = firstPage == 0 && endPage == -1;
    if (givePage && !wholeFile) return extractor->ExtractFileInfo(flags, firstPage);
    return extractor->ExtractFileInfo(flags);
  } catch (...) {
    return nullptr;
  }
}

void CompleteRecord(QorFileInfo& info, const FileSpec& fileSpec) {
  if (info.GetLastModificationDate().empty()) {
    if (auto date = FileSpecFunctions::GetFileLastModificationDate(fileSpec)) {
      info.SetLastModificationDate(FileDates::FormatFileDate(*date));
    }
  }
  if (info.GetCreationDate().empty()) {
    if (auto date = FileSpecFunctions::GetFileCreationDate(fileSpec)) {
      info.SetCreationDate(FileDates::FormatFileDate(*date));
    }
  }
  if (info.GetFileSize() == 0) info.SetFileSize(FileSpecFunctions::GetFileSize(fileSpec));
}

}  // namespace FileInfoDispatch

QorFileInfoExtractor::QorFileInfoExtractor(const FileSpec& fileSpec, StatusReporting* status)
    : QorFileInfoExtractorFromFile(fileSpec, status) {}

QorFileInfoExtractor::~QorFileInfoExtractor() = default;

QorFileInfo* QorFileInfoExtractor::ExtractFileInfo(unsigned long flags, unsigned long page) {
  return ExtractFileInfo(flags, page, static_cast<int32_t>(page + 1));
}

QorFileInfo* QorFileInfoExtractor::ExtractFileInfo(unsigned long flags) {
  return ExtractFileInfo(flags, 0, -1);
}

QorFileInfo* QorFileInfoExtractor::ExtractFileInfo(unsigned long flags, unsigned long firstPage,
                                                   int32_t endPage) {
  const auto format = ImageSupport::DetectJobFormat(mFileSpec);
  FileInfoDispatch::Settings settings;
  settings.maxPreviewSizes[0] = mMaxPreviewSizes[0];
  settings.maxPreviewSizes[1] = mMaxPreviewSizes[1];
  settings.maxPreviewSizes[2] = mMaxPreviewSizes[2];
  settings.supportSeparatedFiles = mSupportSeparatedFiles;
  settings.preference = mPreviewExtractionPreference;
  // The use-separation-info-dictionary flag stays with the dispatcher: the
  // built extractor keeps its default.
  QorFileInfo* info = FileInfoDispatch::RunExtractor(
      [&] { return FileInfoDispatch::CreateExtractor(format, mFileSpec, mStatusReporting); },
      settings, format == QorPreviewGeneratorFromAnyFile::kJobFormatPDF, flags, firstPage, endPage);
  if (info != nullptr) FileInfoDispatch::CompleteRecord(*info, mFileSpec);
  return info;
}

}  // namespace QorSys
