/*
 * Renders a rectangle of a job to RGB rows, either packed into a stream behind a small header or
 * collected in a picture with an optional mask. Constructing a PreviewWriter settles the size,
 * writes the header or allocates the buffers, and may put helper shapes into the job's tree.
 * Execute then pulls lines from the converter, averages oversampled ones and codes or stores them,
 * while scopes hide the station-number text and lower the picture resolution. The destructor takes
 * the helper shapes out again, so the job must outlive the writer. Failures are kept inside and
 * read through Succeeded and GetFileError.
 */
#include <kernel/creator/transform_hooks_services.h>
#include <kernel/output/preview_writer.h>

#include "kernel/output/preview_render_p.h"

#include <kernel/edit/boxes.h>
#include <kernel/edit/picture_display_resolution.h>
#include <kernel/edit/transform.h>
#include <kernel/job/jobstr.h>
#include <kernel/output/station_numbers.h>
#include <kernel/paint/paint_table.h>
#include <kernel/render/cache_object.h>
#include <kernel/render/environment.h>
#include <kernel/render/options.h>
#include <kernel/render/rgb_converter.h>
#include <kernel/render/separation_table.h>
#include <kernel/separation/separation_list.h>

#include <appcore/localization.h>
#include <genlib/message.h>
#include <objectdb/objectdb.h>
#include <sysio/drapix.h>
#include <sysio/fil.h>
#include <syslib/numbers.h>
#include <syslib/progress.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <exception>
#include <memory>
#include <stdexcept>

// Read at each Render and handed on as the "UseTivaneRGBPreview" option.
int gTivaneRGBPreview = 0;

namespace TivaneLib {

// ---- Shared render scopes -------------------------------------------------------------

PreviewStationNumberScope::PreviewStationNumberScope(const jobstr* job) {
  // A job without such a text gives null, and both ends of the scope then do nothing.
  mText =
      StationNumbersInfo::getObjectFromJob(job, kPreviewStationQuery[0], kPreviewStationQuery[1],
                                           kPreviewStationQuery[2], kPreviewStationQuery[3]);
  if (mText) mText->setProperties(kPreviewHiddenProperty, true);
}

PreviewStationNumberScope::~PreviewStationNumberScope() {
  // The bit is cleared outright, not put back to an earlier state.
  if (mText) mText->setProperties(kPreviewHiddenProperty, false);
}

PictureResolutionScope::PictureResolutionScope(int resolution) {
  mPrevious = gPictureDisplayResolution.GetValue();
  // The setting is global, so it is touched, and later restored, only when the preview needs less
  // than it currently holds.
  if (resolution < mPrevious) {
    gPictureDisplayResolution.SetValue(resolution);
    mChanged = true;
  }
}

PictureResolutionScope::~PictureResolutionScope() {
  if (mChanged) gPictureDisplayResolution.SetValue(mPrevious);
}

PreviewRoot::PreviewRoot(jobstr* job, const QorDB::tn_matrixtyp<double>& matrix, double offsetV,
                         double offsetH)
    : mTree(jobGetSpahan(job)) {
  // The comparison is exact on purpose of cost: a matrix off by the smallest fraction still gets
  // its copy, while a true identity renders the job's own tree.
  const bool identity = matrix.a == 1.0 && matrix.b == 0.0 && matrix.c == 0.0 && matrix.d == 1.0 &&
                        offsetV == 0.0 && offsetH == 0.0;
  if (identity || !mTree) return;
  CADTransformationGuard guard;
  int originV = 0;
  int originH = 0;
  // Asked for while the job still holds its own tree, before the copy takes its place.
  getOriginalOrigin(job, originV, originH);
  mCopy = QorDB::spadup(mTree);
  if (!mCopy) return;
  // The copy stands in for the job's tree while it is transformed; the
  // job's own tree is put back whatever happens.
  struct TreeBack {
    // Declared after `guard`, so on leaving the constructor the tree goes back before the guard
    // ends.
    jobstr* job;
    QorDB::SpatialTree* tree;
    ~TreeBack() { jobSetSpahan(job, tree); }
  } back{job, mTree};
  jobSetSpahan(job, mCopy);
  // The selection is made on the copy, so the job's own objects are not selected by it.
  QorDB::selectAll(mCopy);
  try {
    transform(job, false, 1, originV, originH, offsetV, offsetH, matrix.a, matrix.b, matrix.c,
              matrix.d, 0x8820000, 0);
  } catch (...) {
    // This handler runs before `back` is destroyed, so the job is first pointed at its own tree
    // and never at a deleted one. The copy has to be deleted here, because the destructor does not
    // run for an object whose constructor throws.
    jobSetSpahan(job, mTree);
    QorDB::spadel(mCopy);
    mCopy = nullptr;
    throw;
  }
}

PreviewRoot::~PreviewRoot() {
  if (mCopy) QorDB::spadel(mCopy);
}

QorDB::Object* PreviewRoot::Get() const {
  // Without a copy this is the job's tree, which is null when the job has none.
  return mCopy ? static_cast<QorDB::Object*>(mCopy) : static_cast<QorDB::Object*>(mTree);
}

int PreviewPixels(int64_t extent, int resolution) {
  const int64_t units = QorDB::getppi();
  if (units <= 0) return 1;
  // The division truncates: 15000 units at 7200 to the inch and a resolution of 72 give 150
  // pixels, and 15099 still give 150. The difference of two int coordinates times any int
  // resolution fits in 64 bits.
  const int64_t pixels = std::max<int64_t>(extent, 0) * std::max(resolution, 0) / units;
  return static_cast<int>(std::clamp<int64_t>(pixels, 1, INT_MAX));
}

// ---- Row coding -------------------------------------------------------------------

namespace {

// Byte 0 tells whether the pixel is painted, with 255 for unpainted; bytes 1 to 3 are the colour
// and the part that reaches the stream.
constexpr int kPreviewPixelBytes = 4;
constexpr uint8_t kUnpainted = 255;
constexpr int kMaxPacket = 127;
constexpr int64_t kPixelLimit = 3000000;
constexpr int kWidthLimit = 4000;
constexpr int kResolutionFloor = 10;
constexpr const char* kTooLargeMessage = "PREVIEW IS TOO LARGE. SWITCHING TO %D PPI";

// The flag byte is compared too, so a painted white and an unpainted pixel of the same colour do
// not join into one run.
bool SamePixel(const uint8_t* a, const uint8_t* b) { return std::memcmp(a, b, 4) == 0; }

void PutPixel(const uint8_t* pixel, std::vector<uint8_t>& out) {
  // The flag itself is not written. Lowering 255 to 254 in painted pixels carries it over: a 255
  // in the coded data can only come from an unpainted pixel.
  const bool painted = pixel[0] != kUnpainted;
  for (int i = 1; i < kPreviewPixelBytes; ++i) {
    const uint8_t value = pixel[i];
    out.push_back(painted && value == 255 ? uint8_t{254} : value);
  }
}

void PutLiterals(const uint8_t* row, int from, int count, std::vector<uint8_t>& out) {
  while (count > 0) {
    const int packet = std::min(count, kMaxPacket);
    // The header byte is the count less one, 0 to 126, followed by three bytes per pixel. 130
    // literals become a packet of 127 with header 126 and one of 3 with header 2.
    out.push_back(static_cast<uint8_t>(packet - 1));
    for (int i = 0; i < packet; ++i) PutPixel(row + size_t(from + i) * kPreviewPixelBytes, out);
    from += packet;
    count -= packet;
  }
}

}  // namespace

// Appends one row to `out` as literal packets and runs. For the pixels A B B B C it writes 0 A,
// then 0xFE B for the run of three, then 0 C: three headers and nine colour bytes.
void CodePreviewRow(uint8_t* row, int width, std::vector<uint8_t>& out) {
  if (width <= 0) return;
  uint8_t* last = row + size_t(width - 1) * kPreviewPixelBytes;
  // The sentinel goes into the pixel after the last one, so `row` needs room for `width` + 1
  // pixels. Each byte differs from its neighbour by one, with 255 wrapping to 0, so the two are
  // never equal.
  for (int i = 0; i < kPreviewPixelBytes; ++i) last[kPreviewPixelBytes + i] = uint8_t(last[i] + 1);
  const auto pixel = [row](int k) { return row + size_t(k) * kPreviewPixelBytes; };
  int g = 0;
  while (g < width) {
    // The first pixel equal to its predecessor; the sentinel never is.
    int k = g + 1;
    while (k < width && !SamePixel(pixel(k), pixel(k - 1))) ++k;
    // No equal neighbours are left, so what remains of the row is literal and the row ends here.
    if (k >= width) {
      PutLiterals(row, g, width - g, out);
      return;
    }
    // Pixel k - 1 already belongs to the run and stays out of the literals. When the run starts at
    // `g` the count is 0 and nothing is written.
    PutLiterals(row, g, k - 1 - g, out);
    const int s = k - 1;
    int run = 2;
    while (s + run < width && SamePixel(pixel(s + run), pixel(s))) ++run;
    int rest = run;
    // A run of 300 gives two packets of 127 and a rest of 46, whose header is 1 - 46 = -45, or
    // 0xD3. A run of 128 leaves a rest of 1 with header 0, which is the same code as a single
    // literal.
    while (rest > kMaxPacket) {
      out.push_back(0x82);  // -126: 127 pixels
      PutPixel(pixel(s), out);
      rest -= kMaxPacket;
    }
    out.push_back(static_cast<uint8_t>(static_cast<int8_t>(1 - rest)));
    PutPixel(pixel(s), out);
    g = s + run;
  }
}

// ---- The writer -------------------------------------------------------------------------

PreviewWriter::Options::Options() = default;
PreviewWriter::Options::Options(const Options& other) = default;
PreviewWriter::Options& PreviewWriter::Options::operator=(const Options& other) = default;
PreviewWriter::Options::~Options() = default;

class PreviewWriterImpl {
 public:
  PreviewWriterImpl(jobstr* job, QorSys::fil* stream, const QorSys::tn_rectangle<int>& rectangle,
                    const PreviewWriter::Options& options)
      : mJob(job), mStream(stream), mRectangle(rectangle), mOptions(options) {
    // Options are copied, so the caller's stay unchanged. Begin comes after AdjustResolution
    // because the header and the buffers need the final width and height.
    mOptions.oversampling = std::max(1, mOptions.oversampling);
    mResolution = std::max(1, mOptions.resolution);
    AdjustResolution();
    Begin();
  }

  ~PreviewWriterImpl() {
    RemoveRectangles();
    FreePicture();
  }

  void Render();

  bool mSucceeded = false;
  int mFileError = 0;
  int mWidth = 0;
  int mHeight = 0;
  int mResolution = 72;

 private:
  void AdjustResolution();
  void Begin();
  void InsertRectangles();
  void RemoveRectangles();
  void FreePicture();
  // Produces output row `y` into `pixels` (W four-byte pixels); false when
  // the render failed.
  bool WriteRows(SC::ConverterStream& stream, uint8_t* pixels);
  void CodeRow(uint8_t* pixels);
  void Finish();

  jobstr* mJob;
  QorSys::fil* mStream;
  QorSys::tn_rectangle<int> mRectangle;
  PreviewWriter::Options mOptions;
  // Where the length field of the stream stands; Finish goes back there to fill it in.
  long mLengthPosition = -1;
  QorSys::drapix* mPicture = nullptr;
  QorSys::draenv* mMask = nullptr;
  QorDB::Sequence* mRectangles = nullptr;
  std::vector<uint8_t> mLine;
  // One sum per byte of an oversampled line, used when oversampling is above 1.
  std::vector<uint32_t> mSums;
  std::vector<uint8_t> mRow;
  std::vector<uint8_t> mCoded;
};

void PreviewWriterImpl::AdjustResolution() {
  const int64_t horizontal = int64_t{mRectangle.right} - mRectangle.left;
  const int64_t vertical = int64_t{mRectangle.bottom} - mRectangle.top;
  const auto show = [this] {
    const std::string text = TivaneCore::GetLocalizedUTF8String(kTooLargeMessage, "");
    QorGen::message(2, 1, text.c_str(), mResolution);
  };
  // A rectangle of 20 by 15 inches at 300 is 6000 pixels wide. The width limit brings the
  // resolution to 300 * 4000 / 6000 = 200, giving 4000 by 3000.
  mWidth = PreviewPixels(horizontal, mResolution);
  if (mWidth > kWidthLimit) {
    mResolution = std::max(1, QorSys::muldiv(mResolution, kWidthLimit, mWidth));
    mWidth = PreviewPixels(horizontal, mResolution);
    show();  // whatever `quiet` says
  }
  mHeight = PreviewPixels(vertical, mResolution);
  // These 12 million pixels exceed the second limit, so the resolution falls step by step to 100,
  // where 2000 by 1500 just meets it. The loop stops at 10 even if the preview is still larger,
  // and a resolution already at or below 10 stays as it is.
  if (int64_t{mWidth} * mHeight > kPixelLimit) {
    while (mResolution > kResolutionFloor && int64_t{mWidth} * mHeight > kPixelLimit) {
      --mResolution;
      mWidth = PreviewPixels(horizontal, mResolution);
      mHeight = PreviewPixels(vertical, mResolution);
    }
    if (!mOptions.quiet) show();
  }
}

void PreviewWriterImpl::Begin() {
  // Destination 0 writes to the stream, anything else fills a picture, and 1 adds a mask. A throw
  // here ends in the PreviewWriter constructor, which then has no implementation object.
  if (mOptions.destination != 0) {
    mPicture = QorSys::drapixall(mHeight, mWidth);
    if (!mPicture) throw std::logic_error("Can't allocate drapix buffer.");
    if (mOptions.destination == 1) {
      mMask = QorSys::draall(mHeight, mWidth);
      if (!mMask) throw std::logic_error("Can't allocate drapix buffer.");
    }
  } else {
    if (!mStream) throw std::logic_error("No preview stream.");
    mLengthPosition = QorSys::filpos(mStream);
    // A placeholder for the length, followed by 1, the height and the width. Finish overwrites the
    // placeholder once the end is known.
    QorSys::FilWrite32(mStream, 0);
    QorSys::FilWrite32(mStream, 1);
    QorSys::FilWrite32(mStream, mHeight);
    QorSys::FilWrite32(mStream, mWidth);
  }
  if (mOptions.insertRectangles) InsertRectangles();
}

void PreviewWriterImpl::InsertRectangles() {
  QorDB::SpatialTree* tree = jobGetSpahan(mJob);
  if (!tree) return;
  // The size of one output pixel in job units: 100 at 7200 to the inch and resolution 72. Thin
  // paths whose paint is 100 throughout get shapes about that thick, so they do not vanish in the
  // preview.
  const int a = std::max(1, QorDB::getppi() / std::max(1, mResolution));
  const int e = a / 2;
  mRectangles = QorDB::gronew();
  const auto closed = [](std::initializer_list<std::pair<int, int>> points) {
    auto it = points.begin();
    QorDB::Path* path = QorDB::patbeg(it->first, it->second);
    for (++it; it != points.end(); ++it) QorDB::patlin(path, it->first, it->second);
    return QorDB::patendclo(path);
  };
  QorDB::queryspa query(tree, QorDB::kPropPath, QorDB::kPropDeleted, 0);
  while (QorDB::Object* object = query.quenex()) {
    const uint16_t paint = object->getPaint();
    if (!paiisall100(mJob, paint)) continue;
    const QorSys::tn_rectangle<int> b = object->getBoundingBox();
    const int64_t dv = int64_t{b.bottom} - b.top;
    const int64_t dh = int64_t{b.right} - b.left;
    // A path larger than a pixel both ways gets a band along each of its segments; one that is
    // thin in either direction gets a single box instead.
    if (dv > a && dh > a) {
      QorDB::scan walk;
      walk.scabeg(object, 0, -1);
      int pv = 0;
      int ph = 0;
      bool first = true;
      int v = 0;
      int h = 0;
      while (walk.scanex(v, h) >= 0) {
        // The first point has no predecessor, so bands start with the second.
        if (!first) {
          // The segment's direction turned by a quarter circle. For a segment from (0, 0) to (0,
          // 1000) with `e` 50, `sv` is -50 and `sh` 0, so the band reaches 50 units to each side.
          const double theta = std::atan2(double(pv) - v, double(ph) - h) + 1.570796325;
          const int sv = static_cast<int>(std::sin(theta) * e);
          const int sh = static_cast<int>(std::cos(theta) * e);
          QorDB::Path* band =
              closed({{pv - sv, ph - sh}, {pv + sv, ph + sh}, {v + sv, h + sh}, {v - sv, h - sh}});
          band->setPaint(paint, false);
          QorDB::objins(mRectangles, band);
        }
        pv = v;
        ph = h;
        first = false;
      }
      walk.scaend();
    } else {
      const int cv = static_cast<int>((int64_t{b.top} + b.bottom) / 2);
      const int ch = static_cast<int>((int64_t{b.left} + b.right) / 2);
      // A path 20 high and 500 wide with `a` 100 gets `hv` 50 and `hh` 250. Its box is then
      // exactly 100 high, which the tests below stretch by one unit so that it exceeds a pixel.
      const int hv = static_cast<int>(std::max<int64_t>(dv, a) / 2);
      const int hh = static_cast<int>(std::max<int64_t>(dh, a) / 2);
      int vmin = cv - hv;
      const int vmax = cv + hv;
      int hmin = ch - hh;
      const int hmax = ch + hh;
      if (vmax - vmin <= a) --vmin;
      if (hmax - hmin <= a) --hmin;
      QorDB::Path* box = closed({{vmin, hmin}, {vmin, hmax}, {vmax, hmax}, {vmax, hmin}});
      box->setPaint(paint, false);
      QorDB::objins(mRectangles, box);
    }
  }
  query.queend();
  // Inserted after the query has ended, so the query does not run into the new shapes. As this
  // happens during construction, a copy made later by PreviewRoot is taken from a tree that
  // includes them.
  QorDB::objins(tree, mRectangles);
}

void PreviewWriterImpl::RemoveRectangles() {
  if (mRectangles) QorDB::objrem(mRectangles);
  // Cleared so that a second call does nothing.
  mRectangles = nullptr;
}

void PreviewWriterImpl::FreePicture() {
  QorSys::drapixdea(mPicture);
  mPicture = nullptr;
  QorSys::dradea(mMask);
  mMask = nullptr;
}

bool PreviewWriterImpl::WriteRows(SC::ConverterStream& stream, uint8_t* pixels) {
  // One call consumes `n` lines of the converter, which delivers them in sequence. Rows must
  // therefore be asked for from top to bottom, without gaps.
  const int n = mOptions.oversampling;
  const size_t width = static_cast<size_t>(mWidth);
  if (n == 1) {
    if (!stream.GetLineInto(mLine.data())) return false;
    // Just the pixels are copied; a line may be longer because of the converter's pitch.
    std::memcpy(pixels, mLine.data(), width * kPreviewPixelBytes);
    return true;
  }
  const size_t samples = width * static_cast<size_t>(n);
  std::fill(mSums.begin(), mSums.end(), 0U);
  for (int line = 0; line < n; ++line) {
    if (!stream.GetLineInto(mLine.data())) return false;
    for (size_t i = 0; i < samples * kPreviewPixelBytes; ++i) mSums[i] += mLine[i];
  }
  const uint32_t square = static_cast<uint32_t>(n) * static_cast<uint32_t>(n);
  // Rounds to nearest. With `n` 2 the samples 255, 255, 0 and 0 add up to 510, and (510 + 2) / 4
  // gives 128. The flag byte is averaged the same way: one sample with flag 0 among three of 255
  // gives 191, so the pixel counts as painted.
  const uint32_t half = (square + 1) / 2;
  for (size_t x = 0; x < width; ++x) {
    for (int byte = 0; byte < kPreviewPixelBytes; ++byte) {
      uint32_t sum = 0;
      for (int k = 0; k < n; ++k) sum += mSums[(x * n + size_t(k)) * kPreviewPixelBytes + byte];
      pixels[x * kPreviewPixelBytes + size_t(byte)] = static_cast<uint8_t>((sum + half) / square);
    }
  }
  return true;
}

void PreviewWriterImpl::CodeRow(uint8_t* pixels) {
  // The buffer is reused from row to row and has to be emptied, as CodePreviewRow appends.
  mCoded.clear();
  CodePreviewRow(pixels, mWidth, mCoded);
  QorSys::filwri(mStream, mCoded.data(), static_cast<long>(mCoded.size()));
}

void PreviewWriterImpl::Finish() {
  if (mOptions.destination == 0) {
    const long end = QorSys::filpos(mStream);
    QorSys::filpos(mStream, mLengthPosition);
    // The length counts what follows its own four bytes: the 12 bytes of the other header fields
    // plus the coded rows. The position then returns to the end, so the caller can go on writing
    // there.
    QorSys::FilWrite32(mStream, static_cast<int32_t>(end - mLengthPosition - 4));
    QorSys::filpos(mStream, end);
    return;
  }
  // The stream serves here just to name the file; without one an empty FileSpec is passed.
  const QorSys::FileSpec file = mStream ? mStream->GetFileSpec() : QorSys::FileSpec();
  QorSys::filpictpreview(file, mPicture, mResolution, mOptions.destination == 1 ? mMask : nullptr);
}

void PreviewWriterImpl::Render() {
  const int n = mOptions.oversampling;
  const bool toStream = mOptions.destination == 0;
  // W + 1 pixels: room for the coding sentinel.
  mRow.assign((static_cast<size_t>(mWidth) + 1) * kPreviewPixelBytes, 0);
  // Kept outside the try block, since the part after it needs to know at which row the render
  // stopped.
  int y = 0;
  bool rendered = false;
  // File errors of the stream come back here as exceptions, whatever return
  // point the caller installed; the caller learns them from GetFileError.
  QorSys::filerrrec record;
  std::unique_ptr<QorSys::FileErrorScope> trap;
  if (mStream) trap = std::make_unique<QorSys::FileErrorScope>(mStream, &record);
  try {
    const PictureResolutionScope resolutionScope(mResolution);
    const int64_t wide = int64_t{mWidth} * n;
    const int64_t high = int64_t{mHeight} * n;
    // A line's byte count must fit an int as well as the sample counts. The exception is caught
    // below like any other failed render, so the stream still receives unpainted rows.
    if (wide > INT_MAX / kPreviewPixelBytes || high > INT_MAX) {
      throw std::length_error("preview too large");
    }
    std::vector<uint8_t> passing;
    // An empty list lets all separations pass. Otherwise slots the list does not reach stay out,
    // and entries past the 64th are ignored.
    if (!mOptions.separations.empty()) {
      passing.assign(64, 0);
      for (size_t i = 0; i < std::min<size_t>(64, mOptions.separations.size()); ++i) {
        passing[i] = mOptions.separations[i] != 0;
      }
    }
    const SC::AllPassSeparationFilter all;
    const SC::SomePassSeparationFilter some(passing);
    const SC::SeparationFilter& filter =
        mOptions.separations.empty() ? static_cast<const SC::SeparationFilter&>(all) : some;
    SC::SP<SC::Environment> environment =
        SC::EnvironmentFactory(mJob, mRectangle, static_cast<int>(wide), static_cast<int>(high));
    SC::SP<SC::SeparationTable> table =
        SC::SeparationTableJobFactory(mJob, filter, true, false, true);
    const SeparationResetter resetter(mJob);
    // Set before PreviewRoot may copy the tree, so the copy is made from a text that already has
    // the hiding bit. The "QueryMask" option contains that bit.
    const PreviewStationNumberScope station(mJob);
    SC::SP<SC::Options> options = SC::OptionsPreviewFactory();
    options->Set("GreekingMinimum", 0);
    options->Set("QueryMask", static_cast<int>(kPreviewQueryMask));
    options->Set("QueryTarget", 0);
    options->Set("QueryLayerMask", static_cast<int>(mOptions.queryLayerMask));
    options->Set("QueryLayerTarget", static_cast<int>(mOptions.queryLayerTarget));
    options->Set("UseTivaneRGBPreview", gTivaneRGBPreview);
    const PreviewRoot root(mJob, mOptions.matrix, mOptions.offsetV, mOptions.offsetH);
    SC::SP<SC::CacheObject> cache = SC::CacheObjectFactory(*mJob);
    SC::SP<SC::ConverterStream> stream = SC::RgbConverterFactory(
        environment, table, {0, 0, static_cast<int>(high), static_cast<int>(wide)}, root.Get(),
        options, cache);
    // WriteRows reads `wide` whole pixels from this buffer, so it is at least that long even if
    // the pitch were smaller.
    mLine.assign(std::max<size_t>(static_cast<size_t>(stream->GetPitch()),
                                  static_cast<size_t>(wide) * kPreviewPixelBytes),
                 0);
    if (n > 1) mSums.assign(static_cast<size_t>(wide) * kPreviewPixelBytes, 0);
    std::unique_ptr<QorSys::Progress> section;
    if (toStream) section = std::make_unique<QorSys::Progress>();
    QorSys::Progress* progress = section.get();
    for (; y < mHeight; ++y) {
      // Stream rows go through mRow, which has the spare pixel for the sentinel; picture rows are
      // rendered straight into the picture.
      uint8_t* pixels = toStream ? mRow.data() : QorSys::drabufbas(mPicture, y);
      if (!pixels || !WriteRows(*stream, pixels)) break;
      if (toStream) {
        CodeRow(pixels);
      } else if (mMask) {
        uint8_t* bits = QorSys::drabufbas(mMask, y);
        for (int x = 0; x < mWidth; ++x) {
          if (pixels[size_t(x) * kPreviewPixelBytes] != kUnpainted) {
            // One bit per pixel, highest bit first, set where painted. Pixel 10 is bit 0x20 of
            // byte 1.
            bits[x / 8] = static_cast<uint8_t>(bits[x / 8] | (0x80 >> (x % 8)));
          }
        }
      }
      if (progress) progress->set(static_cast<double>(y) * 100.0 / mHeight);
    }
    // False when the loop broke off early, so a partly rendered preview never counts as a success.
    rendered = y == mHeight;
  } catch (const QorSys::FileError& error) {
    // 0 stands for no error in mFileError, so an error without a code gets a general one.
    mFileError = error.code() != 0 ? error.code() : QorSys::kFilErrIO;
  } catch (...) {
    // A failed render: the rows not rendered are written unpainted below.
  }
  if (mFileError == 0 && mStream) mFileError = mStream->GetErrorCode();
  if (mFileError != 0) return;  // the stream is broken; the caller reports it
  try {
    if (toStream) {
      // Every row the header announced is coded: the rest unpainted.
      std::fill(mRow.begin(), mRow.end(), kUnpainted);
      // Continues at the row where the render stopped, and does nothing after a full one. The
      // block then has the announced number of rows and a correct length even though mSucceeded
      // becomes false.
      for (; y < mHeight; ++y) CodeRow(mRow.data());
      Finish();
    } else if (rendered) {
      Finish();
    }
    mSucceeded = rendered;
  } catch (const QorSys::FileError& error) {
    mFileError = error.code() != 0 ? error.code() : QorSys::kFilErrIO;
  }
}

PreviewWriter::PreviewWriter(jobstr* job, QorSys::fil* stream,
                             const QorSys::tn_rectangle<int>& rectangle, const Options& options) {
  if (!job) return;
  try {
    mImpl = new PreviewWriterImpl(job, stream, rectangle, options);
  } catch (...) {
    // Without an implementation object Execute does nothing, Succeeded is false and the getters
    // return 0.
    mImpl = nullptr;
  }
}

// Also removes the helper rectangles from the job's tree and frees the picture and the mask.
PreviewWriter::~PreviewWriter() { delete mImpl; }

void PreviewWriter::Execute() {
  if (!mImpl) return;
  try {
    mImpl->Render();
  } catch (...) {
    mImpl->mSucceeded = false;
  }
}

bool PreviewWriter::Succeeded() const { return mImpl && mImpl->mSucceeded; }
int PreviewWriter::GetFileError() const { return mImpl ? mImpl->mFileError : 0; }
// Width, height and resolution are settled by the constructor and may be read before Execute. The
// resolution can be lower than the one asked for.
int PreviewWriter::GetWidth() const { return mImpl ? mImpl->mWidth : 0; }
int PreviewWriter::GetHeight() const { return mImpl ? mImpl->mHeight : 0; }
int PreviewWriter::GetResolution() const { return mImpl ? mImpl->mResolution : 0; }

}  // namespace TivaneLib
