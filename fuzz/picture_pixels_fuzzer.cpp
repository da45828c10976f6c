// Fuzz target of the pixel readers of raster picture files. Input: a
// selector byte, then the file. The selector's low two bits choose the mode
// (-1, channel 0, -4, -6); its next two bits the way in: through `pixreabeg`
// (TIFF, JPEG and Photoshop documents by their first bytes), or through the
// stream factory as a Photoshop EPS (kind 6) or DCS (kind 5) file read by
// `ImageStreamPixelReader`. Every row the reader delivers is read (a bounded
// number of bytes), and in mode -6 the clipping path is built; whatever the
// bytes, nothing may crash, hang or leak.

#include "fuzz/scratch_file.h"

#include <kernel/picture/pixel_readers.h>

#include <appcore/pixel_readers.h>
#include <genlib/message.h>
#include <imagelib/image_stream_factory.h>
#include <objectdb/object.h>
#include <objectdb/placement.h>
#include <sysio/fil.h>
#include <sysio/filref.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace {

class PicturePixelsSink : public QorGen::MessageSink {
 public:
  void Show(const QorGen::MessageRecord&) override {}
};

constexpr int kPicturePixelsModes[4] = {-1, 0, -4, -6};
constexpr size_t kPicturePixelsReadBudget = size_t{8} << 20;

TivaneCore::pixreatyp* PicturePixelsStreamReader(QorSys::fil* file, int kind, int mode,
                                                 int* rows, int* columns) {
  QorSys::QorImageFileStreamFactory& factory = PictureStreamFactory();
  try {
    std::unique_ptr<QorSys::QorImageInfo> info;
    auto stream = factory.CreateImageStream(file->GetFileSpec().GetPath(), kind, info, true);
    if (!stream || !info) return nullptr;
    auto* reader =
        new TivaneCore::ImageStreamPixelReader(kind, file, std::move(stream), std::move(info));
    int numerator = 0;
    int denominator = 0;
    if (reader->pixreaini(&numerator, &denominator, rows, columns, mode, 0) == 1) {
      delete reader;
      return nullptr;
    }
    return reader;
  } catch (const QorSys::QorImageFileStreamFactory::Error&) {
    factory.ResetCache();
    return nullptr;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static PicturePixelsSink sink;
  QorGen::SetMessageSink(&sink);
  if (size < 1 || size > 1 << 20) return 0;
  static const FuzzSupport::ScratchFile scratch("picture_pixels_fuzzer");
  const uint8_t selector = data[0];
  if (!scratch.Fill(data + 1, size - 1)) return 0;
  // Each input is a new file to the row cache.
  TivaneCore::pixcachefree();
  QorSys::filref ref;
  QorSys::filrefnew(&ref, scratch.Path().c_str());
  QorSys::fil file;
  if (QorSys::filope(&file, nullptr, ref) != 0) return 0;
  const int mode = kPicturePixelsModes[selector & 3];
  const int route = (selector >> 2) & 3;
  int numerator = 0;
  int denominator = 0;
  int rows = 0;
  int columns = 0;
  TivaneCore::pixreatyp* reader = nullptr;
  if (route < 2) {
    reader = pixreabeg(nullptr, &file, &numerator, &denominator, &rows, &columns, mode, 0);
  } else {
    reader = PicturePixelsStreamReader(&file, route == 2 ? 6 : 5, mode, &rows, &columns);
  }
  if (!reader) return 0;
  if (reader->pixchannelname(0)) reader->pixchannelDisplayInfo(0);
  std::string imageId;
  reader->pixImageID(imageId);
  if (mode == -6) QorDB::objrem(reader->GetClippingPath());
  const size_t pitch = static_cast<size_t>(std::max(columns, 0)) * (mode >= 0 ? 1 : 4);
  if (pitch > 0 && pitch <= kPicturePixelsReadBudget) {
    std::vector<uint8_t> row(pitch);
    size_t budget = kPicturePixelsReadBudget;
    for (int r = 0; r < rows && budget >= pitch; ++r, budget -= pitch) {
      if (pixrea(r % 3 == 2 ? nullptr : row.data(), static_cast<int>(pitch), reader) != 1) break;
    }
  }
  pixreaend(reader);
  return 0;
}
