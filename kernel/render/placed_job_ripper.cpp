/*
 * Renders placed jobs and mapped pictures once into temporary cache files and hands out row
 * readers on them. FileBuffer::GetFile looks for a node with the same picture and the same or
 * mirrored axes; if there is none, a Ripper sets up a render of its own at a multiple of the main
 * resolution and writes the averaged rows to the node's file. Each BufferedFile then reads rows
 * through the node's shared reader, flipping them where the placement is mirrored. ProgressMonitor
 * weighs the expected rips against the main render and merges both into one percentage.
 */
#include "kernel/render/placed_job_ripper_p.h"

#include <kernel/contone/map_access.h>
#include <kernel/creator/shape_paths.h>
#include <kernel/edit/boxes.h>
#include <kernel/edit/text_outlines.h>
#include <kernel/edit/transform.h>
#include <kernel/edit/transform_options.h>
#include <kernel/job/job_opener.h>
#include <kernel/job/jobstr.h>
#include <kernel/job/processing_mode.h>
#include <kernel/paint/paint_table.h>
#include <kernel/paint/patterns.h>
#include <kernel/picture/picture_numbers.h>
#include <kernel/picture/picture_queries.h>
#include <kernel/render/oversampling.h>
#include <kernel/render/scan_line.h>
#include <kernel/render/show_message_exception.h>

#include "kernel/render/line_composer_p.h"
#include "kernel/render/placed_paint_getters_p.h"
#include "kernel/render/scan_converter_impl_p.h"
#include "kernel/render/tile_handler_p.h"
#include "kernel/render/value_stepper_p.h"

#include <appcore/status.h>
#include <objectdb/flags.h>
#include <objectdb/list.h>
#include <objectdb/list_scan.h>
#include <objectdb/path.h>
#include <objectdb/placement.h>
#include <objectdb/units.h>
#include <syslib/datetime.h>
#include <syslib/file_spec_url.h>
#include <syslib/localization.h>
#include <syslib/progress.h>
#include <syslib/text.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <string>
#include <string_view>

namespace SC {

namespace {

// Opening a reader is tried this often, 100 ms apart.
constexpr int kReaderTries = 6;
// The wait comes before each try but the first, so six tries sleep 500 ms at most.
constexpr int kReaderRetryMillis = 100;
// The part before the slash belongs to the dictionary key; PlacedPdfRefusal shows the part after
// it when no translation exists.
constexpr const char* kCannotHandlePdf = "TIVANERIPPER/CANNOT HANDLE PDF FILE";
constexpr const char* kCantWrite = "TIVANERIPPER/CANT WRITE CACHE FILE";
constexpr const char* kCantRead = "TIVANERIPPER/CANT READ CACHE FILE";
// The most pixels a rip's own render may have a side.
constexpr int64_t kLargestRipSide = 1 << 20;

// The path of the placed file of picture `picture` in `job`, else its name,
// else `unnamed`.
std::string PlacedFilePath(jobstr* job, int picture, const char* unnamed) {
  const QorSys::filref* file = picfilref(job, picture);
  std::string path = file ? file->getFullPathAsUtf8() : std::string();
  if (path.empty()) path = picnam(job, picture);
  return path.empty() ? unnamed : path;
}

// "PATH: CANNOT HANDLE PDF FILE" (the key's translation where there is one)
// for the placed PDF of `placement` in the render of `data`, after the lead
// that names the placed jobs holding it.
QorSys::Uni16String PlacedPdfRefusal(const FileBuffer& buffer, const paityp& placement,
                                     ScanConverterImpl& data) {
  std::string words;
  if (QorSys::Localization::HasString(kCannotHandlePdf, kScanConverterDictionary)) {
    words = QorSys::Localization::GetUTF8String(kCannotHandlePdf, kScanConverterDictionary, "");
  } else {
    const std::string_view key(kCannotHandlePdf);
    // If the key had no slash, find would return npos, and npos + 1 wraps to 0, so the whole key
    // would be shown.
    words = std::string(key.substr(key.find('/') + 1));
  }
  return QorSys::UTF8ToUni16String(
      buffer.GetPlacedIn() + PlacedFilePath(data.GetJob(), placement.ref, "a placed PDF file") +
      ": " + words);
}

bool OpenForReading(QorSys::FileIO& file) {
  return file.Open(QorSys::FileIO::kReadAccess, 33, 0, QorSys::FileIO::kDefaultThreadMode);
}

// Holds the one function pointer through which all file buffers open their readers. It is returned
// by reference so that SetReaderOpen can replace it; the static starts as OpenForReading.
FileBuffer::ReaderOpen& ReaderOpenFunction() {
  static FileBuffer::ReaderOpen open = &OpenForReading;
  return open;
}

// Converts by truncation toward zero, so 2.9 becomes 2 and -2.9 becomes -2. Infinities and values
// beyond int end at INT_MIN or INT_MAX. NaN, the one value unequal to itself, becomes 0, since
// clamping would not remove it and its cast to int is undefined.
int ToIntClamped(double value) {
  if (!(value == value)) return 0;
  return static_cast<int>(std::clamp(value, double{INT_MIN}, double{INT_MAX}));
}

// The placement's axes A = P2 - P1 and B = P3 - P1, (y, x) each.
struct Axes {
  // In units of 1/10000: an upright placement at original size has ay = bx = 10000 and ax = by =
  // 0.
  int ax, ay, bx, by;
};
// The matrix stores each point y first, so x differences come from the odd entries and y
// differences from the even ones. Subtracting in 64 bits and clamping keeps far apart points from
// overflowing int.
Axes AxesOf(const paityp& p) {
  const auto difference = [](int32_t a, int32_t b) {
    return static_cast<int>(std::clamp<int64_t>(int64_t{a} - b, INT_MIN, INT_MAX));
  };
  return {difference(p.mat[3], p.mat[1]), difference(p.mat[2], p.mat[0]),
          difference(p.mat[5], p.mat[1]), difference(p.mat[4], p.mat[0])};
}

// Marks every member of every layer selected: the transformation of a
// placed job's artwork works on the selection.
void SelectArtwork(jobstr* job) {
  // Only one level is walked: the entries of the tree are taken as layers, and those that are not
  // lists are skipped. Each query is ended after its loop.
  QorDB::SpatialTree* tree = jobGetSpahan(job);
  if (tree == nullptr) return;
  QorDB::queryseq layers(tree);
  while (QorDB::Object* layer = layers.quenex()) {
    if (layer->asList() == nullptr) continue;
    QorDB::queryseq members(layer->asList());
    while (QorDB::Object* member = members.quenex()) QorDB::flaset(member, QorDB::kPropSelected);
    members.queend();
  }
  layers.queend();
}

// The rip of one placement: renders the placed content at n times the main
// resolution and writes the cache file.
class Ripper {
 public:
  // The constructor does all the preparation, and WriteCacheFile may be called only if IsOk is
  // true. Both `buffer` and the main converter must outlive the object.
  Ripper(FileBuffer& buffer, const paityp& placement, ScanConverterImpl& main);
  ~Ripper();
  Ripper(const Ripper&) = delete;
  Ripper& operator=(const Ripper&) = delete;

  // False when the placed job could not be opened.
  bool IsOk() const { return mImpl != nullptr; }
  void WriteCacheFile(FileBuffer::FileNode& node);
  void OnProgress(unsigned percent);
  // Width and Height count main pixels, without the oversampling factor; they become the size of
  // the cached picture.
  int Width() const { return ToIntClamped(mDeviceRight - mDeviceLeft); }
  int Height() const { return ToIntClamped(mDeviceBottom - mDeviceTop); }

 private:
  // Supplies the progress function and must outlive the ripper, as only a reference is kept.
  const FileBuffer& mBuffer;
  // Keeps the placed job open while it is rendered; stays null for mapped pictures.
  std::shared_ptr<JobOpener> mOpener;
  QorSys::tn_rectangle<int> mBox{};
  // The edges of the rip in main pixels, rounded to whole numbers but kept as doubles.
  double mDeviceTop = 0, mDeviceLeft = 0, mDeviceBottom = 0, mDeviceRight = 0;
  int mFactor = 1;
  // A helper object put into the main job for a mapped picture; the destructor takes it out again.
  // Null for a placed job.
  QorDB::Path* mRectangle = nullptr;
  SP<Environment> mEnvironment;
  SP<SeparationTable> mTable;
  SP<Options> mOptions;
  std::shared_ptr<ScanConverterImpl> mImpl;
  int mReference = 0;
};

// Works in a fixed order: open and transform the placed job if there is one, find its box, snap
// the box to the main pixel grid, then build environment, separation table and converter for
// exactly that area.
Ripper::Ripper(FileBuffer& buffer, const paityp& placement, ScanConverterImpl& main)
    : mBuffer(buffer), mReference(placement.ref) {
  jobstr* job = main.GetJob();
  mFactor = std::max(1, main.GetOptions().Get("OversamplingForPlacedTivane"));
  const Axes axes = AxesOf(placement);
  QorDB::Object* root = nullptr;
  SP<CacheObject> cache;
  jobstr* ripJob = job;
  if (placement.fla == kPaintPlaced) {
    {
      TivaneCore::Status status(0.0, QorSys::Uni16String());
      mOpener = std::make_shared<JobOpener>(job, placement.ref - kPlacedJobBase);
    }
    // Leaves mImpl null, which is how IsOk reports the failure.
    if (!mOpener->IsOk()) return;
    jobstr* child = mOpener->GetJob();
    {
      TivaneLib::ProcessingMode scope(child, QorSys::Uni16String(), 11111, true);
      const double a = axes.ay / 10000.0, b = axes.by / 10000.0;
      const double c = axes.ax / 10000.0, d = axes.bx / 10000.0;
      // An upright placement at original size needs no transformation and is left as it is. With
      // ay = bx = 20000 the factors a and d are 2, and the artwork is doubled in size before it is
      // rendered.
      if (a != 1 || b != 0 || c != 0 || d != 1) {
        // Has to come before transformgro, which works on selected objects.
        SelectArtwork(child);
        transformgro(child, jobGetSpahan(child), nullptr, false, true, false, 1, rulv(child),
                     rulh(child), 0, 0, a, b, c, d,
                     TransformOptions(false, false, false, true, false, false, true), 0, 0);
        jobUpdateDatabase(child);
        scope.SetUndo(child, QorSys::Uni16String(), 11111);
      }
      texvec(child, jobGetSpahan(child), false);
      TivaneLib::ExpandPattern(child, jobGetSpahan(child));
      jobUpdateDatabase(child);
      scope.SetUndo(child, QorSys::Uni16String(), 11111);
      // The box is taken about the same ruler point that the transformation was given, so box and
      // transformed artwork agree in the child's coordinates.
      mBox = ComputePlacedBox(main, placement, rulh(child), rulv(child));
    }
    ripJob = child;
    root = jobGetSpahan(child);
    cache = CacheObjectFactory(*child);
  } else {
    // A mapped picture is drawn in the main job itself, so its box starts at the placement's own
    // first point.
    mBox = ComputePlacedBox(main, placement, placement.mat[1], placement.mat[0]);
  }
  const EnvironmentImpl& e = main.GetEnvironment();
  // Job units to main pixels. With 10 units to a pixel and the environment starting at 0, a left
  // edge of 123 lies at 12.3 and becomes column 12.
  mDeviceTop = RoundHalfAway((mBox.top - e.Top()) * e.Height() / e.VExtent());
  mDeviceLeft = RoundHalfAway((mBox.left - e.Left()) * e.Width() / e.HExtent());
  mDeviceBottom = RoundHalfAway((mBox.bottom - e.Top()) * e.Height() / e.VExtent());
  mDeviceRight = RoundHalfAway((mBox.right - e.Left()) * e.Width() / e.HExtent());
  // The rip covers exactly the main pixels of its device rectangle, so
  // that its pixel grid is the main grid (n times finer): the rounded
  // rectangle back in job units.
  const auto jobV = [&](double row) {
    return ToIntClamped(std::round(row * e.VExtent() / e.Height() + e.Top()));
  };
  const auto jobH = [&](double column) {
    return ToIntClamped(std::round(column * e.HExtent() / e.Width() + e.Left()));
  };
  // Continuing that example, column 12 goes back to 120 units, so the box starts on a pixel border
  // rather than at 123.
  mBox = {jobV(mDeviceTop), jobH(mDeviceLeft), jobV(mDeviceBottom), jobH(mDeviceRight)};
  // The product is formed in 64 bits so that the limit below is tested on the true size. At factor
  // 4 a width of 262144 gives 1048576 and just passes, while 262145 is refused.
  const int64_t width = std::max<int64_t>(1, int64_t{Width()} * mFactor);
  const int64_t height = std::max<int64_t>(1, int64_t{Height()} * mFactor);
  if (width > kLargestRipSide || height > kLargestRipSide || Width() <= 0 || Height() <= 0) {
    throw ShowMessageException(kCantWrite);
  }
  ProgressCallback progress;
  // The callback stays empty when nobody listens. Otherwise it captures `this`, so the converter
  // holding it must not outlive the ripper.
  if (mBuffer.GetProgressFunction()) {
    progress = [this](const unsigned& percent) { OnProgress(percent); };
  }
  mOptions = OptionsCopyFactory(main.GetOptions());
  // The rip is already n times finer. Without this reset a job placed inside the placed job would
  // be multiplied again, for instance 4 times 4 instead of 4. The change is made on a copy, so the
  // main options keep their factor.
  mOptions->Set("OversamplingForPlacedTivane", 1);
  const int w = static_cast<int>(width);
  const int h = static_cast<int>(height);
  if (placement.fla == kPaintPlaced) {
    mEnvironment = EnvironmentFactory(ripJob, mBox, w, h);
    // The child's separations are matched against the main table, so the rip's channels can be
    // used in the main render.
    mTable = SeparationTableJobOpenerFactory(*mOpener, main.GetSeparationTable());
  } else {
    mEnvironment = EnvironmentFactory(job, mBox, w, h);
    mTable = main.GetSeparationTable().Clone();
    // The rectangle gets the placement's paint and becomes the root of the render, so the rip
    // draws this one picture and nothing else of the main job.
    mRectangle = patbox(job, mBox);
    if (mRectangle != nullptr) {
      mRectangle->setPaint(static_cast<uint16_t>(getPaintIndex(job, &placement)), false);
    }
    root = mRectangle;
    // The artwork belongs to the main job, so the main render's cache is shared instead of making
    // a new one.
    cache = main.GetCacheObject();
  }
  auto backdrop = CreateTopBackdrop(w, mTable->GetChannelCount(), 0);
  mImpl = std::make_shared<ScanConverterImpl>(
      mEnvironment, mTable, QorSys::tn_rectangle<int>{0, 0, h, w}, root, mOptions,
      std::move(backdrop), cache, 0, std::move(progress), 1.0, 0);
  // A refusal inside the placed job names the job too.
  if (placement.fla == kPaintPlaced) {
    // The outer lead comes first, so a refusal two levels deep reads "the placed job A: the placed
    // job B: " before the file is named.
    mImpl->GetData().fileBuffer.SetPlacedIn(buffer.GetPlacedIn() + "the placed job " +
                                            PlacedFilePath(job, placement.ref, "file") + ": ");
  }
}

// The order matters. The converter goes first because it renders the rectangle and uses table and
// environment; the rectangle can then leave the job. The opener goes last, as the environment and
// table of a placed job were made from the job it holds.
Ripper::~Ripper() {
  mImpl.reset();
  if (mRectangle != nullptr) QorDB::objrem(mRectangle);
  mTable = SP<SeparationTable>();
  mEnvironment = SP<Environment>();
  mOpener.reset();
}

// Passes the picture number along, so the listener can tell which rip the percentage belongs to.
void Ripper::OnProgress(unsigned percent) {
  if (const auto& function = mBuffer.GetProgressFunction()) function(mReference, percent);
}

// Writes one record for each main line: first the averaged samples, then the normalised coverage,
// each width times channel count bytes. BufferedFile::ReadRow computes its positions from this
// layout, so the two must change together.
void Ripper::WriteCacheFile(FileBuffer::FileNode& node) {
  QorSys::FileIO file(node.file);
  if (!file.Open(QorSys::FileIO::kWriteAccess, 33, 0, QorSys::FileIO::kDefaultThreadMode)) {
    throw ShowMessageException(kCantWrite);
  }
  const int sourceWidth = mEnvironment->GetDeviceWidth();
  const int sourceHeight = mEnvironment->GetDeviceHeight();
  const int n = mFactor;
  const int width = sourceWidth / n;
  const int d = mImpl->GetChannelCount();
  const std::size_t bytes = static_cast<std::size_t>(width) * static_cast<std::size_t>(d);
  std::vector<int32_t> sums(bytes, 0);
  std::vector<uint16_t> coverageSums(bytes, 0);
  // Holds one source line at full rip resolution, unlike the sums and the output, which have main
  // width.
  std::vector<uint8_t> coverage(static_cast<std::size_t>(sourceWidth) * static_cast<std::size_t>(d),
                                0);
  std::vector<uint8_t> output(bytes, 0);
  LineComposer composer(d, false, true);
  ScanLineImpl& line = *mImpl->GetBackdropLine();
  // The inner loop advances `used`, n source lines for each output line. The height is a multiple
  // of n by construction, so no group is left incomplete. Without channels nothing is written.
  for (int used = 0; used < sourceHeight && d > 0;) {
    std::fill(sums.begin(), sums.end(), 0);
    std::fill(coverageSums.begin(), coverageSums.end(), 0);
    for (int i = 0; i < n; ++i, ++used) {
      composer.Reset();
      // The loop asks for exactly as many lines as the rip is high, so running out early is an
      // error.
      if (!mImpl->NextLine(composer)) throw ShowMessageException(kCantWrite);
      // Fills the line's sample buffer and the coverage in one pass; both accumulations below
      // depend on it.
      composer.ComposeLine(line, *mImpl, coverage.data());
      AccumulateSamples(sums, line.GetBuffers().C.data(), sourceWidth, d, n);
      AccumulateCoverage(coverageSums, coverage.data(), sourceWidth, d, n);
    }
    // Both halves of the record pass through `output`, so the samples must be on disk before the
    // coverage overwrites them.
    AverageSamples(output.data(), sums, n);
    if (!file.WriteExactly(output.data(), bytes)) throw ShowMessageException(kCantWrite);
    NormalizeCoverage(output.data(), coverageSums, n);
    if (!file.WriteExactly(output.data(), bytes)) throw ShowMessageException(kCantWrite);
    // Checked after a full record, so a cancelled file is short but never ends inside a row. It is
    // closed normally and no exception is thrown.
    if (QorSys::Progress::isCanceled()) break;
  }
  if (!file.Close()) throw ShowMessageException(kCantWrite);
}

}  // namespace

// ---- Readers ------------------------------------------------------------------------

BufferedFile::BufferedFile(std::shared_ptr<QorSys::FileIO> file,
                           const QorSys::tn_rectangle<double>& rectangle, int width, int height,
                           int depth, bool mirrorX, bool mirrorY)
    : mFile(std::move(file)),
      mRectangle(rectangle),
      mWidth(std::max(0, width)),
      mHeight(std::max(0, height)),
      mDepth(std::max(0, depth)),
      mMirrorX(mirrorX),
      mMirrorY(mirrorY) {}

// Reads one row into two buffers of width times depth bytes each. A row out of range, a missing
// file or a failed read throws, so rows that a cancelled rip never wrote are reported too.
void BufferedFile::ReadRow(uint8_t* values, uint8_t* coverage, int row) const {
  if (row < 0 || row >= mHeight || mFile == nullptr) throw ShowMessageException(kCantRead);
  const int64_t bytes = int64_t{mWidth} * mDepth;
  // Mirrored in y, the rows are taken from the bottom: with height 10, row 0 is record 9. At 400
  // bytes a half row that record starts at byte 7200.
  const int64_t record = mMirrorY ? int64_t{mHeight} - 1 - row : row;
  // From the start in both cases: a cancelled rip leaves a short file, whose
  // end is not the end of the last record.
  if (!mFile->SetPosition(record * 2 * bytes, QorSys::FileIO::kFromStart)) {
    throw ShowMessageException(kCantRead);
  }
  if (!mFile->ReadExactly(values, static_cast<std::size_t>(bytes)) ||
      !mFile->ReadExactly(coverage, static_cast<std::size_t>(bytes))) {
    throw ShowMessageException(kCantRead);
  }
  if (!mMirrorX || mDepth == 0) return;
  const std::size_t d = static_cast<std::size_t>(mDepth);
  // Samples and coverage are flipped alike, or they would no longer belong to the same pixels.
  // Whole pixels are swapped from the ends inward, so the channel order within a pixel is kept; of
  // five pixels the middle one stays put.
  for (uint8_t* buffer : {values, coverage}) {
    for (int a = 0, b = mWidth - 1; a < b; ++a, --b) {
      std::swap_ranges(buffer + static_cast<std::size_t>(a) * d,
                       buffer + static_cast<std::size_t>(a + 1) * d,
                       buffer + static_cast<std::size_t>(b) * d);
    }
  }
}

// ---- The file buffer -----------------------------------------------------------------

FileBuffer::FileNode::~FileNode() {
  // The reader is closed before any deletion. The name is still set only when GetFile did not get
  // as far as opening the reader; afterwards it is empty and there is nothing left to delete here.
  if (reader) reader->Close();
  reader.reset();
  if (!file.IsEmpty()) QorSys::FileSpecFunctions::DeleteFile(file, false);
}

// Null restores the default. The previous function is returned so that the caller can put it back.
FileBuffer::ReaderOpen FileBuffer::SetReaderOpen(ReaderOpen open) {
  const ReaderOpen previous = ReaderOpenFunction();
  ReaderOpenFunction() = open != nullptr ? open : &OpenForReading;
  return previous;
}

// Returns a reader positioned for this placement, ripping first if no node fits. The result is
// null only when the placed job could not be opened; other failures throw.
std::shared_ptr<BufferedFile> FileBuffer::GetFile(const paityp& placement,
                                                  ScanConverterImpl& data) {
  const Axes axes = AxesOf(placement);
  std::shared_ptr<FileNode> node;
  for (const auto& candidate : mNodes) {
    if (candidate->kind != placement.fla || candidate->reference != placement.ref) continue;
    const bool xSame = candidate->ax == axes.ax && candidate->bx == axes.bx;
    // Negated in 64 bits because -INT_MIN does not fit an int. The x pair and the y pair may be
    // negated independently, so a mirrored placement reuses the existing rip.
    const bool xNegated = candidate->ax == -int64_t{axes.ax} && candidate->bx == -int64_t{axes.bx};
    const bool ySame = candidate->ay == axes.ay && candidate->by == axes.by;
    const bool yNegated = candidate->ay == -int64_t{axes.ay} && candidate->by == -int64_t{axes.by};
    if ((xSame || xNegated) && (ySame || yNegated)) {
      node = candidate;
      break;
    }
  }
  if (!node) {
    auto made = std::make_shared<FileNode>();
    made->kind = placement.fla;
    made->reference = placement.ref;
    made->ax = axes.ax;
    made->ay = axes.ay;
    made->bx = axes.bx;
    made->by = axes.by;
    made->file = CreateTemporaryFile();
    // A node that fails here is not kept: its destructor deletes the file,
    // and the next request tries again.
    if (made->kind == kPaintPlaced && picispdf(made->reference)) {
      throw ShowMessageException(PlacedPdfRefusal(*this, placement, data));
    }
    {
      // The block ends the ripper's life before the node is used, which takes the helper rectangle
      // out of the job and closes the placed job.
      Ripper ripper(*this, placement, data);
      if (!ripper.IsOk()) return nullptr;
      ripper.WriteCacheFile(*made);
      made->width = ripper.Width();
      made->height = ripper.Height();
    }
    // Only a finished rip is entered, so a node found in the list always has its size and a
    // written file.
    mNodes.push_back(made);
    node = std::move(made);
  }
  // Compares a component that is not zero, as zero equals its own negation and would hide the
  // flip. For a node with ax = 0 and bx = 10000 and a placement with bx = -10000, bx decides and
  // mirrorX is true.
  const bool mirrorX = node->ax != 0 ? node->ax != axes.ax : node->bx != axes.bx;
  const bool mirrorY = node->by != 0 ? node->by != axes.by : node->ay != axes.ay;
  // The reader is opened on first use and then shared by later requests for the node.
  if (!node->reader) {
    node->reader = std::make_shared<QorSys::FileIO>(node->file);
    bool open = false;
    for (int attempt = 0; attempt < kReaderTries && !open; ++attempt) {
      if (attempt > 0) QorSys::SleepMillis(kReaderRetryMillis);
      open = ReaderOpenFunction()(*node->reader);
    }
    if (!open) throw ShowMessageException(kCantRead);
    // From now on the file is read through the reader only: its name goes,
    // and the file with the reader, also when the process is killed.
    QorSys::FileSpecFunctions::DeleteFile(node->file, false);
    // An empty name keeps the node's destructor from deleting a second time, which could hit a new
    // file of the same name.
    node->file = QorSys::FileSpec();
  } else if (!node->reader->IsOpen()) {
    throw ShowMessageException(kCantRead);
  }
  // The position is worked out anew from this placement's own first point, since a shared rip may
  // lie elsewhere. Only top and left are used: the size comes from the node, so a top of 12 and a
  // cached height of 30 give a bottom of 42.
  const QorSys::tn_rectangle<int> box =
      ComputePlacedBox(data, placement, placement.mat[1], placement.mat[0]);
  const EnvironmentImpl& e = data.GetEnvironment();
  const double top = RoundHalfAway((box.top - e.Top()) * e.Height() / e.VExtent());
  const double left = RoundHalfAway((box.left - e.Left()) * e.Width() / e.HExtent());
  return std::make_shared<BufferedFile>(
      node->reader, QorSys::tn_rectangle<double>{top, left, top + node->height, left + node->width},
      node->width, node->height, data.GetChannelCount(), mirrorX, mirrorY);
}

// Returns the upright box around the four corners of the transformed picture, in job units
// relative to the given origin. Callers choose the origin: the child's ruler point for ripping a
// placed job, else the placement's first point.
QorSys::tn_rectangle<int> ComputePlacedBox(const ScanConverterData& data, const paityp& placement,
                                           int originX, int originY) {
  const Axes axes = AxesOf(placement);
  const double ax = axes.ax / 10000.0, ay = axes.ay / 10000.0;
  const double bx = axes.bx / 10000.0, by = axes.by / 10000.0;
  const EnvironmentImpl& e = data.GetEnvironment();
  // Starting from the infinities lets the first corner set all four limits.
  double minX = INFINITY, minY = INFINITY, maxX = -INFINITY, maxY = -INFINITY;
  const auto add = [&](double x, double y) {
    minX = std::min(minX, x);
    maxX = std::max(maxX, x);
    minY = std::min(minY, y);
    maxY = std::max(maxY, y);
  };
  if (placement.fla == kPaintPlaced) {
    int u0 = 0, u1 = 0, w0 = 0, w1 = 0;
    picbox(data.GetJob(), placement.ref, 1.0, &u0, &u1, &w0, &w1);
    // For an upright placement at original size u runs along y and w along x. With origin x 100, y
    // 200, u from 0 to 500 and w from 0 to 300, the box spans x 100 to 400 and y 200 to 700.
    for (const int u : {u0, u1}) {
      for (const int w : {w0, w1}) {
        add(double(originX) + RoundHalfAway(u * ax + w * bx),
            double(originY) + RoundHalfAway(w * by + u * ay));
      }
    }
    // A margin of one main pixel, rounded up to whole units. Rounding to the grid moves an edge by
    // at most half a pixel and so cannot cut into the picture. At 2.5 units a pixel the margin is
    // 3, and x 100 to 400 becomes 97 to 403.
    const double ex = std::ceil(e.HExtent() / e.Width());
    const double ey = std::ceil(e.VExtent() / e.Height());
    return {ToIntClamped(minY - ey), ToIntClamped(minX - ex), ToIntClamped(maxY + ey),
            ToIntClamped(maxX + ex)};
  }
  int s1 = 0, s2 = 0, p = 0, q = 0;
  mapsiz(data.GetJob(), placement.ref, &s1, &s2);
  mapres(data.GetJob(), placement.ref, &p, &q);
  const double ppi = QorDB::getppi();
  // Scales an axis to the picture's real length; 10000 cancels the unit of the axes. With s1 =
  // 600, p = 300, q = 1 and an axis of 10000 the edge is twice ppi long. If p is 0 the box shrinks
  // to the origin.
  const double ka = p == 0 ? 0.0 : ppi * (double(s1) * q) / (double(p) * 10000.0);
  const double kb = p == 0 ? 0.0 : ppi * (double(s2) * q) / (double(p) * 10000.0);
  for (const bool alongA : {false, true}) {
    for (const bool alongB : {false, true}) {
      // Each edge is rounded before it is added, so opposite sides of the box have the same
      // length. No margin is added in this branch.
      const double x = originX + (alongA ? RoundHalfAway(axes.ax * ka) : 0) +
                       (alongB ? RoundHalfAway(axes.bx * kb) : 0);
      const double y = originY + (alongA ? RoundHalfAway(axes.ay * ka) : 0) +
                       (alongB ? RoundHalfAway(axes.by * kb) : 0);
      add(x, y);
    }
  }
  return {ToIntClamped(minY), ToIntClamped(minX), ToIntClamped(maxY), ToIntClamped(maxX)};
}

// ---- Progress --------------------------------------------------------------------------

ProgressMonitor::ProgressMonitor(ScanConverterData& data, bool countPlaced,
                                 ProgressCallback callback, double weight)
    : mCallback(std::move(callback)) {
  // Estimates in advance what each rip will cost, so that one percentage can cover rips and main
  // render. If no rip is expected, only the lines of the main render count.
  if (countPlaced) {
    jobstr* job = data.GetJob();
    const int n = std::max(1, data.GetOptions().Get("OversamplingForPlacedTivane"));
    QorDB::ListScan scan(jobGetSpahan(job), 0x80000038, static_cast<uint32_t>(data.GetQueryMask()),
                         static_cast<uint32_t>(data.GetQueryTarget()),
                         static_cast<uint32_t>(data.GetOptions().Get("QueryLayerMask")),
                         static_cast<uint32_t>(data.GetOptions().Get("QueryLayerTarget")));
    while (QorDB::Object* object = scan.next()) {
      const paityp* paint = paipoi(job, object->getPaint());
      // A picture number is counted once, with the first object that uses it, because its rip is
      // cached for the others.
      if (paint == nullptr || !RipsPlacedPicture(data, *paint) || mWork.count(paint->ref) != 0) {
        continue;
      }
      const QorSys::tn_rectangle<int> box = object->getBoundingBox();
      const double area = (double(box.right) - box.left) * (double(box.bottom) - box.top);
      // The clamp turns a negative area into 0 and keeps the cast within 64 bits.
      const uint64_t work = static_cast<uint64_t>(std::clamp(area, 0.0, 1e18)) * uint64_t(n);
      mWork[paint->ref] = work;
      mTotal += work;
    }
    if (!mWork.empty()) {
      // The function captures `this`, as does the hook set below, so the monitor has to live as
      // long as rips and lines are reported.
      data.GetData().fileBuffer.SetProgressFunction(
          [this](int picture, unsigned percent) { OnPlacedProgress(picture, percent); });
      QorSys::tn_rectangle<int> border{};
      borrec(job, border);
      const double area =
          (double(border.right) - border.left) * (double(border.bottom) - border.top);
      // The main render is weighted by the area of the job's border. A border area of 1000000 at
      // weight 1 and a picture whose work is 1000000 get half of the percentage each.
      mMainWork = static_cast<uint64_t>(std::clamp(
          double(static_cast<uint64_t>(std::clamp(area, 0.0, 1e18))) * weight, 0.0, 1e18));
      mTotal += mMainWork;
    } else {
      mSimple = true;
    }
  } else {
    mSimple = true;
  }
  data.SetProgressHook([this](unsigned done, unsigned count) { OnLine(done, count); });
}

void ProgressMonitor::OnLine(unsigned done, unsigned count) {
  const unsigned p =
      count == 0 ? 100U
                 : static_cast<unsigned>(std::min<uint64_t>(uint64_t{done} * 100U / count, 100));
  if (mSimple) {
    mMainShare = p;
  } else {
    mMainShare = mTotal == 0 ? p : static_cast<unsigned>(mMainWork * p / mTotal);
  }
  Report();
}

void ProgressMonitor::OnPlacedProgress(int picture, unsigned percent) {
  if (mSimple) return;
  // Another picture, or a percentage below the share already shown, ends the current picture. Its
  // full share moves to mFinishedShare, and its entry is erased so that it cannot be counted
  // twice.
  if (picture != mCurrent || percent < mCurrentShare) {
    if (mCurrent >= 0) {
      const auto current = mWork.find(static_cast<uint16_t>(mCurrent));
      if (current != mWork.end()) {
        if (mTotal != 0) mFinishedShare += static_cast<unsigned>(current->second * 100 / mTotal);
        mWork.erase(current);
      }
      mCurrent = -1;
      mCurrentShare = 0;
    }
    // Pictures that were not estimated or are already finished add nothing to the total.
    if (mWork.count(static_cast<uint16_t>(picture)) == 0) {
      Report();
      return;
    }
    mCurrent = picture;
  }
  // The entry exists here, either just checked or still held by the current picture, so the lookup
  // does not create one.
  const uint64_t work = mWork[static_cast<uint16_t>(picture)];
  mCurrentShare = mTotal == 0 ? 0 : static_cast<unsigned>(uint64_t{percent} * work / mTotal);
  Report();
}

void ProgressMonitor::Report() {
  if (!mCallback) return;
  // Each share is truncated on its own, so the sum can end just below 100: three equal parts give
  // 33 each and 99 together.
  const unsigned value = mSimple ? mMainShare : mFinishedShare + mCurrentShare + mMainShare;
  // Repeated values are held back. mReported lets the first one through even if it happens to
  // equal the initial mLast.
  if (mReported && value == mLast) return;
  mReported = true;
  mLast = value;
  mCallback(value);
}

}  // namespace SC
