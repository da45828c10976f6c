/*
 * Answers whether a file is of a given format by running the preview generator's detector and
 * comparing its result with one constant per question. Each call detects anew, as no result is
 * kept.
 */
#include <appcore/file_info.h>

#include <imagelib/preview.h>

namespace TivaneCore {

namespace {

using Detector = QorSys::QorPreviewGeneratorFromAnyFile;

Detector::JobFormat FormatOf(const QorSys::filref& ref) {
  // An empty reference skips detection; the unknown format equals none of those compared below, so
  // each question answers false.
  if (ref.isEmpty()) return Detector::kJobFormatUnknown;
  return Detector::DetectJobFormat(ref.convertToFileSpec());
}

}  // namespace

bool FileInfo::fileIsYelkCT(const QorSys::filref& /*ref*/) { return false; }

bool FileInfo::fileIsJPEG(const QorSys::filref& ref) {
  return FormatOf(ref) == Detector::kJobFormatJPEG;
}
bool FileInfo::fileIsTivane(const QorSys::filref& ref) {
  return FormatOf(ref) == Detector::kJobFormatTivane;
}
bool FileInfo::fileIsEps(const QorSys::filref& ref) {
  return FormatOf(ref) == Detector::kJobFormatEPS;
}
bool FileInfo::fileIsTiff(const QorSys::filref& ref) {
  return FormatOf(ref) == Detector::kJobFormatTIFF;
}
bool FileInfo::fileIsPDF(const QorSys::filref& ref) {
  return FormatOf(ref) == Detector::kJobFormatPDF;
}
bool FileInfo::fileIsPSD(const QorSys::filref& ref) {
  return FormatOf(ref) == Detector::kJobFormatPSD;
}

}  // namespace TivaneCore
