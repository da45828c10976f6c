#include "tools/host_tiff_file.h"

#include <appcore/base_color_list.h>
#include <appcore/tiff_output_header.h>
#include <appcore/tiff_writer.h>
#include <sysio/file_error.h>
#include <syslib/file_spec.h>

#include <cmath>
#include <utility>

namespace TivaneHost {

namespace {

// The resolution as the writer's fraction: whole pixels per inch as they
// are, others to a thousandth.
std::pair<int, int> ResolutionFraction(double resolution) {
  if (!std::isfinite(resolution) || resolution < 1.0) return {1, 1};
  if (resolution > 1.0e6) return {1000000, 1};
  if (resolution == std::floor(resolution)) return {static_cast<int>(resolution), 1};
  return {static_cast<int>(std::lround(resolution * 1000.0)), 1000};
}

}  // namespace

HostTiffFile::HostTiffFile(const std::filesystem::path& path, const HostTiffLayout& layout)
    : mPath(path) {
  const int opened =
      QorSys::saveFile(&mFile, nullptr, QorSys::FileSpec(path), QorSys::kFileTypeTiff);
  if (opened != 0) {
    Fail(QorSys::GetFileErrorReason(opened));
    return;
  }
  // An output made again in a moment: not worth waiting for the disk.
  mFile.SetSyncOnClose(false);
  // Four inks are CMYK, more the CMYK inks and extra samples; the rest
  // inks of their own.
  const TivaneCore::ColorspaceInfo space(layout.samplesPerPixel >= 4 ? 5 : 1);
  const auto [numerator, denominator] = ResolutionFraction(layout.resolution);
  auto filter = std::make_shared<TivaneCore::NoCompressionTiffFilter>(
      std::make_unique<TivaneCore::FilTiffOutStream>(&mFile, false));
  mWriter = std::make_unique<TivaneCore::TiffWriter>(
      std::move(filter), layout.width, layout.height, layout.bitsPerSample, layout.samplesPerPixel,
      space, numerator, denominator, false, TivaneCore::kTiffOrientationTopLeft, nullptr, 0.0, 0.0,
      "Tivane Host", "");
  if (!mWriter->IsOpen() || (layout.inkAmounts && !mWriter->StoreInkAmounts())) {
    Fail(mFile.GetErrorCode() != 0 ? QorSys::GetFileErrorReason(mFile.GetErrorCode())
                                   : "a TIFF image of this size and layout cannot be written");
  }
}

HostTiffFile::~HostTiffFile() {
  if (!mDone) Fail("the image was not finished");
}

bool HostTiffFile::IsOpen() const { return !mDone && mWriter && mWriter->IsOpen(); }

size_t HostTiffFile::RowBytes() const { return mWriter ? mWriter->RowBytes() : 0; }

bool HostTiffFile::Write(const uint8_t* row) {
  if (!IsOpen()) return false;
  if (mWriter->Write(row)) return true;
  Fail(mFile.GetErrorCode() != 0 ? QorSys::GetFileErrorReason(mFile.GetErrorCode())
                                 : "a row could not be written");
  return false;
}

bool HostTiffFile::Finish() {
  if (!IsOpen()) return false;
  if (!mWriter->Finish()) {
    Fail(mFile.GetErrorCode() != 0 ? QorSys::GetFileErrorReason(mFile.GetErrorCode())
                                   : "the image is not complete");
    return false;
  }
  mWriter.reset();
  // Close flushes, syncs and renames; any failure removes the file.
  if (const int closed = mFile.Close(); closed != 0) {
    Fail(QorSys::GetFileErrorReason(closed));
    return false;
  }
  mDone = true;
  return true;
}

void HostTiffFile::Fail(const std::string& reason) {
  if (mError.empty()) mError = reason;
  mWriter.reset();
  mFile.Discard();
  mDone = true;
}

}  // namespace TivaneHost
