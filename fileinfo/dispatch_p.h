// The steps of the dispatcher, apart so that each can be run on its own.
#pragma once

#include <fileinfo/extractor.h>

#include <cstdint>
#include <functional>
#include <memory>

namespace QorSys::FileInfoDispatch {

// The settings the dispatcher hands to the extractor it builds.
struct Settings {
  unsigned long maxPreviewSizes[3] = {0, 0, 0};
  bool supportSeparatedFiles = true;
  QorPreviewGeneratorBase::PreviewExtractionPreference preference =
      QorPreviewGeneratorBase::kPreviewPreferenceDefault;
};

using Builder = std::function<std::unique_ptr<QorFileInfoExtractorFromFile>()>;

// The extractor for a detected format; null for an unknown format.
std::unique_ptr<QorFileInfoExtractorFromFile> CreateExtractor(
    QorPreviewGeneratorFromAnyFile::JobFormat format, const FileSpec& fileSpec,
    StatusReporting* status);

// Builds an extractor with `build`, gives it `settings` and runs it: with the
// page when `givePage` is set and the request is not the whole file (first
// page 0, end page -1), else on the whole file. The extractor is deleted
// afterwards. An exception while building or extracting gives null.
QorFileInfo* RunExtractor(const Builder& build, const Settings& settings, bool givePage,
                          unsigned long flags, unsigned long firstPage, int32_t endPage);

// Fills an empty modification or creation date and a zero file size from the
// file.
void CompleteRecord(QorFileInfo& info, const FileSpec& fileSpec);

}  // namespace QorSys::FileInfoDispatch
