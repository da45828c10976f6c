/*
 * Renders a rectangle of a job once into 8-bit ink planes, keeps them in a scratch file, and then
 * serves them row by row or writes one plane out run-length coded. The SeparatedPreviewImpl
 * constructor does the whole render; afterwards GetScanLine seeks in the scratch file, and
 * WriteOut codes the rows that GetScanLine returns. Both go through the one buffer mRow and the
 * one file position, so calls on the same object must not overlap. SeparatedPreview forwards to
 * the implementation object it owns.
 */
#include <kernel/output/separated_preview.h>

#include "kernel/output/preview_render_p.h"

#include <kernel/job/jobstr.h>
#include <kernel/render/cache_object.h>
#include <kernel/render/environment.h>
#include <kernel/render/options.h>
#include <kernel/render/scan_converter.h>
#include <kernel/render/separation_table.h>
#include <kernel/separation/separation_list.h>

#include <objectdb/units.h>
#include <sysio/fil.h>
#include <sysio/filref.h>
#include <syslib/progress.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <stdexcept>
#include <string>

namespace TivaneLib {

namespace {

// Longest packet of either kind. As a signed count byte it gives 1 to 127 for literals and -1 to
// -127 for runs, so 0 and -128 do not occur.
constexpr int kMaxSeparatedPacket = 127;

}  // namespace

// Appends packets to out: a positive count followed by that many literal bytes, or a negative
// count followed by the one byte to repeat. The row 5 5 5 7 gives FD 05 01 07. row must have room
// for width + 1 bytes, as the last one is overwritten. out is not cleared, and an empty row adds
// nothing.
void CodeSeparatedRow(uint8_t* row, int width, std::vector<uint8_t>& out) {
  if (width <= 0) return;
  // The sentinel differs from the last byte even when 255 wraps to 0. It ends the run loop below,
  // which has no bounds test of its own, and makes a last byte outside a run count as a literal.
  row[width] = static_cast<uint8_t>(row[width - 1] + 1);
  int j = 0;
  while (j < width) {
    // Literals: up to the first byte equal to its predecessor (never the
    // sentinel).
    uint8_t d = row[j];
    const int start = j;
    ++j;
    int literals = 0;
    while (j <= width && row[j] != d) {
      d = row[j];
      ++j;
      ++literals;
    }
    // When a pair was found, byte j - 1 is not among the literals, since it starts the run; at the
    // sentinel the last byte is included. A B B gives one literal, A B C gives three.
    int from = start;
    while (literals > 0) {
      const int packet = std::min(literals, kMaxSeparatedPacket);
      out.push_back(static_cast<uint8_t>(packet));
      out.insert(out.end(), row + from, row + from + packet);
      from += packet;
      literals -= packet;
    }
    // Only a row that ended at the sentinel gets here with j above width; a pair leaves j below
    // it.
    if (j >= width) break;
    // A run from j - 1: byte j - 1 equals byte j.
    ++j;
    int run = 2;
    while (row[j] == d) {
      ++j;
      ++run;
    }
    // A run of 128 becomes a packet of 127 and one of 1 (FF), so a run packet may stand for a
    // single byte.
    while (run > kMaxSeparatedPacket) {
      out.push_back(0x81);  // -127
      out.push_back(d);
      run -= kMaxSeparatedPacket;
    }
    out.push_back(static_cast<uint8_t>(static_cast<int8_t>(-run)));
    out.push_back(d);
  }
}

SeparatedPreview::Options::Options() = default;
SeparatedPreview::Options::Options(const Options& other) = default;
SeparatedPreview::Options& SeparatedPreview::Options::operator=(const Options& other) = default;
SeparatedPreview::Options::~Options() = default;

class SeparatedPreviewImpl {
 public:
  SeparatedPreviewImpl(jobstr* job, const QorSys::tn_rectangle<int>& rectangle,
                       const SeparatedPreview::Options& options);
  ~SeparatedPreviewImpl();

  const uint8_t* GetScanLine(int row, int separation);
  void WriteOut(QorSys::fil* file, int separation);

  SeparatedPreview::Options mOptions;
  int mWidth = 0;
  int mHeight = 0;
  // The job separation of each plane, in plane order.
  std::vector<int> mPlanes;
  // Result of the latest WriteOut; false before the first.
  bool mLastComplete = false;

 private:
  // Fills mPlaneRows (P rows of W bytes) from the converter.
  bool RenderRow(SC::ScanConverter& stream, int channels);

  QorSys::fil mFile;  // a scratch file (filscratch): the planes, read back
  bool mHaveFile = false;
  // The extra byte is the sentinel slot that CodeSeparatedRow needs. GetScanLine hands out a
  // pointer into this buffer.
  std::vector<uint8_t> mRow;  // W + 1 bytes
  std::vector<uint8_t> mPlaneRows;
  // Ink per subpixel column and channel, summed over the n lines of one output row. Like mMasks,
  // filled only when oversampling exceeds 1.
  std::vector<uint32_t> mSums;
  std::vector<uint8_t> mMasks;
  std::vector<uint8_t> mCoded;
};

SeparatedPreviewImpl::SeparatedPreviewImpl(jobstr* job, const QorSys::tn_rectangle<int>& rectangle,
                                           const SeparatedPreview::Options& options)
    : mOptions(options) {
  if (!job) throw std::invalid_argument("no job");
  const int n = std::max(1, mOptions.oversampling);
  // Stored back because RenderRow takes its line count and divisor from mOptions.
  mOptions.oversampling = n;
  const int resolution = std::max(1, mOptions.resolution);
  mWidth = PreviewPixels(int64_t{rectangle.right} - rectangle.left, resolution);
  mHeight = PreviewPixels(int64_t{rectangle.bottom} - rectangle.top, resolution);
  const int64_t wide = int64_t{mWidth} * n;
  const int64_t high = int64_t{mHeight} * n;
  SC::SP<SC::SeparationTable> table =
      SC::SeparationTableJobFactory(job, SC::AllPassSeparationFilter(), false, false, true);
  const int channels = table->GetChannelCount();
  // The sizes are computed in 64 bits and tested before the casts to int below. The last test also
  // keeps the samples of one line, channels times wide, within an int.
  if (wide > INT_MAX || high > INT_MAX || (channels > 0 && wide > INT_MAX / channels)) {
    throw std::length_error("separated preview too large");
  }
  // -1 marks a plane without a usable separation. GetScanLine and WriteOut refuse negative
  // numbers, as a search for -1 would otherwise find such a plane.
  mPlanes.assign(static_cast<size_t>(channels), -1);
  for (const SC::SeparationTable::ColorNode& node : table->Channels()) {
    if (node.index >= 0 && node.index < channels) {
      mPlanes[static_cast<size_t>(node.index)] = node.absent ? -1 : node.separation;
    }
  }
  mRow.assign(static_cast<size_t>(mWidth) + 1, 0);
  // These two locals live until the constructor ends, so they span the whole render.
  const SeparationResetter resetter(job);
  const PreviewStationNumberScope station(job);
  SC::SP<SC::Environment> environment =
      SC::EnvironmentFactory(job, rectangle, static_cast<int>(wide), static_cast<int>(high));
  SC::SP<SC::Options> render = SC::OptionsPreviewFactory();
  render->Set("GreekingMinimum", 0);
  render->Set("QueryMask", static_cast<int>(kPreviewQueryMask));
  render->Set("QueryTarget", 0);
  render->Set("QueryLayerMask", static_cast<int>(mOptions.queryLayerMask));
  render->Set("QueryLayerTarget", static_cast<int>(mOptions.queryLayerTarget));
  render->Set("CreateBlockingInkMask", 1);
  // Declared before the stream, which receives root.Get(), and therefore destroyed after it.
  const PreviewRoot root(job, mOptions.matrix, mOptions.offsetV, mOptions.offsetH);
  SC::SP<SC::CacheObject> cache = SC::CacheObjectFactory(*job);
  SC::SP<SC::ScanConverter> stream = SC::ScanConverterFactory(
      environment, table, {0, 0, static_cast<int>(high), static_cast<int>(wide)}, root.Get(),
      render, cache, SC::ProgressCallback(), 1.0);
  QorSys::filerrrec record;
  const int opened = QorSys::filscratch(&mFile, &record, QorSys::kFileTypeTemporary);
  // The code says why (a missing or full temporary folder); the file has no
  // name to give.
  if (opened != 0) throw QorSys::FileError(opened, std::string(), 0);
  mHaveFile = true;
  // The file goes with its handle (Discard) when anything below throws; the
  // destructor is not run for a throwing constructor.
  try {
    // record is a local of this constructor, so the error point is taken off again once the rows
    // are written. The flush is then judged by its return value and the file's error code.
    QorSys::SetFileErrorPoint(&mFile, &record);
    const size_t planeBytes = static_cast<size_t>(channels) * static_cast<size_t>(mWidth);
    mPlaneRows.assign(planeBytes, 0);
    if (n > 1) {
      // One entry per channel and subpixel: 4 channels, 100 pixels and an oversampling of 3 make
      // 1200.
      mSums.assign(static_cast<size_t>(channels) * static_cast<size_t>(wide), 0);
      mMasks.assign(mSums.size(), 0);
    }
    QorSys::Progress progress;
    for (int r = 0; r < mHeight && channels > 0; ++r) {
      progress.set(static_cast<double>(r) * 100.0 / mHeight);
      if (!RenderRow(*stream, channels)) throw std::runtime_error("the render of a line failed");
      // All planes of a row are stored one after another before the next row; the position formula
      // in GetScanLine relies on this.
      for (int k = 0; k < channels; ++k) {
        QorSys::filwri(&mFile, mPlaneRows.data() + size_t(k) * size_t(mWidth), mWidth);
      }
    }
    QorSys::SetFileErrorPoint(&mFile, nullptr);
    if (const int flushed = QorSys::filflu(&mFile); flushed != 0 || mFile.GetErrorCode() != 0) {
      throw QorSys::FileError(mFile.GetErrorCode() != 0 ? mFile.GetErrorCode() : flushed,
                              std::string(), 0);
    }
  } catch (...) {
    mFile.Discard();
    throw;
  }
  // Only the render needs these buffers; mRow and mCoded stay for reading back.
  mPlaneRows.clear();
  mPlaneRows.shrink_to_fit();
  mSums = {};
  mMasks = {};
}

SeparatedPreviewImpl::~SeparatedPreviewImpl() {
  if (mHaveFile) mFile.Close();
}

// Takes n lines from the stream for one output row, so it has to be called once per row, top to
// bottom. Samples arrive with all channels of a pixel together and leave as separate planes.
// Painted places whose ink is 0 get minimumInk, which, if nonzero, tells them from bare places,
// left at 0. Without a mask line, nonzero ink counts as painted. Returns false when the stream
// gives no line.
bool SeparatedPreviewImpl::RenderRow(SC::ScanConverter& stream, int channels) {
  const int n = mOptions.oversampling;
  const uint8_t minimum = mOptions.minimumInk;
  const size_t width = static_cast<size_t>(mWidth);
  const size_t planes = static_cast<size_t>(channels);
  if (n == 1) {
    const uint8_t* line = stream.GetLine();
    const uint8_t* mask = stream.GetBlockingInkMaskLine();
    if (!line) return false;
    for (size_t k = 0; k < planes; ++k) {
      uint8_t* out = mPlaneRows.data() + k * width;
      for (size_t x = 0; x < width; ++x) {
        const size_t at = x * planes + k;
        const bool painted = mask ? mask[at] != 0 : line[at] != 0;
        out[x] = !painted ? 0 : (line[at] == 0 ? minimum : line[at]);
      }
    }
    return true;
  }
  std::fill(mSums.begin(), mSums.end(), 0U);
  std::fill(mMasks.begin(), mMasks.end(), uint8_t{0});
  for (int i = 0; i < n; ++i) {
    const uint8_t* line = stream.GetLine();
    const uint8_t* mask = stream.GetBlockingInkMaskLine();
    if (!line) return false;
    for (size_t at = 0; at < mSums.size(); ++at) {
      mSums[at] += line[at];
      if (mask ? mask[at] != 0 : line[at] != 0) mMasks[at] = 1;
    }
  }
  // A pixel averages n * n samples, and starting the sum at half rounds the result. With n = 2,
  // painted samples 1 1 0 0 give (2 + 2) / 4 = 1, while 1 0 0 0 reach only 3, below 4, and give
  // minimumInk.
  const uint32_t square = static_cast<uint32_t>(n) * static_cast<uint32_t>(n);
  const uint32_t half = (square + 1) / 2;
  for (size_t k = 0; k < planes; ++k) {
    uint8_t* out = mPlaneRows.data() + k * width;
    for (size_t x = 0; x < width; ++x) {
      bool painted = false;
      uint32_t s = half;
      for (int sub = 0; sub < n; ++sub) {
        const size_t at = (x * size_t(n) + size_t(sub)) * planes + k;
        painted |= mMasks[at] != 0;
        s += mSums[at];
      }
      out[x] = !painted ? 0 : (s < square ? minimum : static_cast<uint8_t>(s / square));
    }
  }
  return true;
}

// The returned width bytes hold until the next GetScanLine or WriteOut. Null means a row out of
// range, a separation without a plane, or a failed seek or read.
const uint8_t* SeparatedPreviewImpl::GetScanLine(int row, int separation) {
  if (row < 0 || row >= mHeight) return nullptr;
  const auto plane = std::find(mPlanes.begin(), mPlanes.end(), separation);
  if (separation < 0 || plane == mPlanes.end()) return nullptr;
  const int64_t index = plane - mPlanes.begin();
  // With 4 planes of 100 pixels, row 2 of plane 1 starts at (2 * 4 + 1) * 100 = 900.
  const int64_t position =
      (int64_t{row} * static_cast<int64_t>(mPlanes.size()) + index) * int64_t{mWidth};
  if (QorSys::filpos(&mFile, static_cast<long>(position)) != 0) return nullptr;
  if (QorSys::filrea(&mFile, mRow.data(), mWidth) != 0) return nullptr;
  return mRow.data();
}

// Writes resolution, height and width, then the coded rows. An unknown separation, a cancel or a
// failed read turns the remaining rows into zeros instead of ending early, so the row count still
// agrees with the header; mLastComplete records that this happened.
void SeparatedPreviewImpl::WriteOut(QorSys::fil* file, int separation) {
  QorSys::FilWrite32(file, mOptions.resolution);
  QorSys::FilWrite32(file, mHeight);
  QorSys::FilWrite32(file, mWidth);
  bool complete =
      std::find(mPlanes.begin(), mPlanes.end(), separation) != mPlanes.end() && separation >= 0;
  bool blank = !complete;
  for (int i = 0; i < mHeight; ++i) {
    if (!blank && QorSys::Progress::isCanceled()) {
      blank = true;
      complete = false;
    }
    const uint8_t* line = blank ? nullptr : GetScanLine(i, separation);
    if (!blank && !line) {
      blank = true;
      complete = false;
    }
    // Needed for each blank row: a failed read may leave partial data, and CodeSeparatedRow
    // changes the last byte.
    if (blank) std::fill(mRow.begin(), mRow.end(), uint8_t{0});
    mCoded.clear();
    CodeSeparatedRow(mRow.data(), mWidth, mCoded);
    QorSys::filwri(file, mCoded.data(), static_cast<long>(mCoded.size()));
  }
  mLastComplete = complete;
}

SeparatedPreview::SeparatedPreview(jobstr* job, const QorSys::tn_rectangle<int>& rectangle,
                                   const Options& options)
    : mImpl(new SeparatedPreviewImpl(job, rectangle, options)) {}

SeparatedPreview::~SeparatedPreview() { delete mImpl; }

int SeparatedPreview::GetHorizontalPixels() const { return mImpl->mWidth; }
int SeparatedPreview::GetVerticalPixels() const { return mImpl->mHeight; }
// Counts planes, including those marked -1.
int SeparatedPreview::GetSeparationCount() const { return static_cast<int>(mImpl->mPlanes.size()); }

const uint8_t* SeparatedPreview::GetScanLine(int row, int separation) {
  return mImpl->GetScanLine(row, separation);
}

void SeparatedPreview::WriteOut(QorSys::fil* file, int separation) {
  mImpl->WriteOut(file, separation);
}

bool SeparatedPreview::LastWriteComplete() const { return mImpl->mLastComplete; }

}  // namespace TivaneLib
