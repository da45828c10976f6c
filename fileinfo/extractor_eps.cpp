// The EPS extractor: the image library's EPS preview generator makes the
// preview (TIFF or metafile part behind a DOS header, EPSI); the PostScript
// comment scan reads the rest.
#include <fileinfo/extractor_ps.h>

#include <sysio/dsc_text_file.h>
#include "fileinfo/image_support_p.h"

#include <imagelib/image.h>
#include <imagelib/preview.h>
#include <sysio/fil.h>

#include <algorithm>
#include <iterator>
#include <memory>

namespace QorSys {

QorFileInfoExtractorEPS::QorFileInfoExtractorEPS(const FileSpec& fileSpec, StatusReporting* status)
    : QorFileInfoExtractorFromFile(fileSpec, status) {}

QorFileInfoExtractorEPS::~QorFileInfoExtractorEPS() = default;

QorFileInfo* QorFileInfoExtractorEPS::ExtractFileInfo(unsigned long flags) {
  fil file;
  if (openFile(&file, nullptr, mFileSpec) < 0) return nullptr;
  QorPreviewGeneratorFromEPSFile generator;
  std::unique_ptr<QorImage> preview;
  unsigned long scanFlags = flags;
  if ((flags & QorFileInfo::kInfoPreview) != 0) {
    generator.setPreviewExtractionPreference(mPreviewExtractionPreference);
    generator.SetStatusReporting(mStatusReporting);
    generator.SetMaxPreviewSizes(mMaxPreviewSizes[0], mMaxPreviewSizes[1], mMaxPreviewSizes[2]);
    ImageSupport::FilByteSource bytes(&file);
    preview = generator.CreatePreview(bytes, QorImage::kImageFormatSeparations);
    if (generator.GetPreviewType() == QorPreviewGeneratorBase::kPreviewTypeNone) {
      scanFlags &= ~static_cast<unsigned long>(QorFileInfo::kInfoPreview);
    }
  }

  long begin = 0;
  long length = 0;
  FindPostScriptSection(&file, begin, length);
  DscTextFile text(&file, begin, length);
  QorFileInfoExtractorPS scan(mFileSpec, mStatusReporting);
  scan.SetMaxPreviewSizes(mMaxPreviewSizes[0], mMaxPreviewSizes[1], mMaxPreviewSizes[2]);
  scan.SetPreviewExtractionPreference(mPreviewExtractionPreference);
  std::unique_ptr<QorFileInfo> info(scan.ExtractFileInfo(&text, scanFlags));
  mBoundingBoxType = scan.mBoundingBoxType;
  std::copy(std::begin(scan.mBoundingBox), std::end(scan.mBoundingBox), mBoundingBox);
  file.Close();

  // A preview the scan found stays; otherwise the generator's is taken.
  if (preview && (flags & QorFileInfo::kInfoPreview) != 0 && info->GetPreview() == nullptr) {
    info->SetPreview(preview.release());
    info->SetPreviewType(generator.GetPreviewType());
    info->SetInfoTypesAvailable(QorFileInfo::kInfoPreview);
  }
  info->SetFileFormat(QorPreviewGeneratorFromAnyFile::kJobFormatEPS);
  return info.release();
}

bool QorFileInfoExtractorEPS::GetBoundingBox(float& llx, float& lly, float& urx, float& ury) const {
  if (mBoundingBoxType.empty() || mBoundingBoxType == "none") return false;
  llx = mBoundingBox[0];
  lly = mBoundingBox[1];
  urx = mBoundingBox[2];
  ury = mBoundingBox[3];
  return true;
}

}  // namespace QorSys
