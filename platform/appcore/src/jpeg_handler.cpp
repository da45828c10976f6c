#include <appcore/jpeg_handler.h>

#include <imagelib/jpeg_io.h>
#include <sysio/fil.h>

#include <climits>

namespace TivaneCore {

namespace {

int ComponentsOf(int colorSpace) {
  switch (colorSpace) {
    case 2:
      return 3;
    case 5:
      return 4;
    default:
      return 1;
  }
}

}  // namespace

jpeghandler::jpeghandler(QorSys::fil* file, int colorSpace, int lineBytes, int lines, int numerator,
                         int denominator, int quality, bool final)
    : mFile(file),
      mComponents(ComponentsOf(colorSpace)),
      mWidth(lineBytes % ComponentsOf(colorSpace) == 0 ? lineBytes / ComponentsOf(colorSpace)
                                                       : lineBytes),
      mLines(lines),
      mFinal(final) {
  const double ppi = denominator > 0 ? static_cast<double>(numerator) / denominator : 0.0;
  if (mWidth > 0 && mLines > 0) {
    mWriter = std::make_unique<QorSys::JpegRowWriter>(
        static_cast<uint32_t>(mWidth), static_cast<uint32_t>(mLines), mComponents, ppi, quality);
  }
}

jpeghandler::~jpeghandler() = default;

bool jpeghandler::StartCompress() { return mFile && mWriter && mWriter->Start(); }

bool jpeghandler::WriteLine(const uint8_t* line) {
  return mWriter && line && mWriter->WriteRow(line);
}

bool jpeghandler::EndCompress() {
  if (!mWriter) return false;
  const std::vector<uint8_t> bytes = mWriter->Finish();
  if (bytes.empty() || bytes.size() > static_cast<size_t>(LONG_MAX)) return false;
  if (QorSys::filwri(mFile, bytes.data(), static_cast<long>(bytes.size())) != 0) return false;
  return !mFinal || mFile->Close() == 0;
}

}  // namespace TivaneCore
