
/*
 * Wraps the C-style pixel reader in an object that hands out a picture row by row. The factory
 * opens the reader, and the wrapper then owns it until its destructor ends it. Rows come in file
 * order, four bytes a pixel, until the height is used up or a read fails.
 */
#include <kernel/picture/picture_colour_sync_services.h>
#include <kernel/picture/pixel_readers.h>

#include <cmath>
#include <cstdlib>

PictureRowReader::~PictureRowReader() = default;

namespace {

class PixelRowReader : public PictureRowReader {
 public:
  PixelRowReader(TivaneCore::pixreatyp* reader, int numerator, int denominator, int rows,
                 int columns)
      : mReader(reader), mWidth(columns), mHeight(rows) {
    // A file without a resolution reads as 72 pixels per inch.
    const int magnitude = std::abs(numerator);
    // 300 over 1 gives 300 and 5 over 2 rounds to 3; a zero or negative part gives 72. The one
    // value serves both axes.
    mResolution = numerator > 0 && denominator > 0
                      ? static_cast<int>(std::lround(static_cast<double>(magnitude) / denominator))
                      : 72;
  }
  ~PixelRowReader() override { pixreaend(mReader); }
  // A copy would end the same reader twice.
  PixelRowReader(const PixelRowReader&) = delete;
  PixelRowReader& operator=(const PixelRowReader&) = delete;

  int GetType() const override { return mReader->colourKind; }
  int GetWidth() const override { return mWidth; }
  int GetHeight() const override { return mHeight; }
  int GetXResolution() const override { return mResolution; }
  int GetYResolution() const override { return mResolution; }
  int GetOutputChannels() const override { return 4; }
  bool pixcolsynini(std::shared_ptr<QorGen::colsynlnk> link, bool convert, int mode) override {
    return mReader->pixcolsynini(std::move(link), convert, mode);
  }
  // The caller's vector is resized to width times 4, so it can be reused between rows. A failed
  // read does not advance the row count.
  bool pixrealin(std::vector<uint8_t>& row) override {
    if (mNext >= mHeight) return false;
    row.resize(static_cast<size_t>(mWidth) * 4);
    if (pixrea(row.data(), static_cast<int>(row.size()), mReader) != 1) return false;
    ++mNext;
    return true;
  }

 private:
  TivaneCore::pixreatyp* mReader;
  int mWidth;
  int mHeight;
  int mResolution = 72;
  int mNext = 0;
};

}  // namespace

std::unique_ptr<PictureRowReader> pixreabeg(jobstr* job, QorSys::fil* file, int mode,
                                            int /*type*/) {
  // Any mode but -4 is refused before the file is touched.
  if (mode != -4) return nullptr;
  int numerator = 1;
  int denominator = 1;
  int rows = 0;
  int columns = 0;
  TivaneCore::pixreatyp* reader =
      pixreabeg(job, file, &numerator, &denominator, &rows, &columns, mode, 0);
  if (!reader) return nullptr;
  return std::make_unique<PixelRowReader>(reader, numerator, denominator, rows, columns);
}
