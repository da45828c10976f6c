#include <kernel/output/gravure_tiff.h>

#include <kernel/edit/boxes.h>
#include <kernel/job/jobstr.h>
#include <kernel/job/processing_mode.h>
#include <kernel/job/softmask_visitors.h>
#include <kernel/output/tiff_output.h>
#include <kernel/paint/paint_queries.h>
#include <kernel/picture/separation_remapping.h>
#include <kernel/render/cache_object.h>
#include <kernel/render/environment.h>
#include <kernel/render/options.h>
#include <kernel/render/scan_converter.h>
#include <kernel/render/separation_table.h>
#include <kernel/separation/separation_list.h>

#include <appcore/base_color_list.h>
#include <appcore/localization.h>
#include <appcore/reporters.h>
#include <genlib/message.h>
#include <objectdb/list.h>
#include <objectdb/object.h>
#include <objectdb/units.h>
#include <objectdb/visitor.h>
#include <sysio/fil.h>
#include <sysio/file_error.h>
#include <syslib/numbers.h>
#include <syslib/progress.h>

#include <algorithm>
#include <climits>
#include <exception>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

namespace TivaneLib {

namespace {

// Resolutions from which PackBits strips may be chosen.
constexpr int kGravurePackBitsPerInch = 600;
constexpr int kGravureMaxSeparations = 64;

// Finds the first object whose paint does not preserve white, inside soft
// masks and text paints too.
class VisitorSearchObjects final : public SoftmaskVisitor {
 public:
  explicit VisitorSearchObjects(jobstr* job)
      : SoftmaskVisitor(job, 0x20000, 0, nullptr, 0x20000, 0) {}
  void ObjectOperations(QorDB::Object* object) override {
    if (object && paintHasNonWhitePreservingBlendmode(mJob, object->getPaint())) {
      mFound = true;
      StopWalk();
    }
  }
  bool Found() const { return mFound; }

 private:
  bool mFound = false;
};

void ShowGravureMessage(const char* key, int severity) {
  QorGen::ShowInfoMessage(TivaneCore::GetLocalizedUni16String(key), severity, 1);
}

// extent × multiplier / divisor in 64 bits, truncated; 0 for a divisor of 0.
int64_t GravurePixels(int64_t extent, int resolution, int metric) {
  const int64_t ppi = QorDB::getppi();
  if (resolution <= 0 || ppi <= 0 || extent <= 0) return 0;
  const int64_t multiplier = metric != 0 ? int64_t{resolution} * 254 : resolution;
  const int64_t divisor = metric != 0 ? ppi * 100 : ppi;
  int64_t product = 0;
  // Beyond 64 bits is far beyond any image: as large as can be said.
  if (__builtin_mul_overflow(extent, multiplier, &product)) return INT64_MAX;
  return product / divisor;
}

QorSys::tn_rectangle<int> GravureRectangle(const jobstr* job,
                                           const QorSys::tn_rectangle<int>* area) {
  if (area) return *area;
  QorSys::tn_rectangle<int> border{};
  borrec(job, border);
  return border;
}

// Ends the lock of the progress bar taken for the render.
class GravureProgressLock {
 public:
  GravureProgressLock() { QorSys::cancelLockProgressBar(); }
  ~GravureProgressLock() { QorSys::cancelUnlockProgressBar(); }
  GravureProgressLock(const GravureProgressLock&) = delete;
  GravureProgressLock& operator=(const GravureProgressLock&) = delete;
};

// One output image: its file, its TIFF writer and its blank-row text file.
// Both files are safe saves: they get their names only when the whole
// export succeeded (`Name`); until then a file already under a name stays.
struct TiffFileNode {
  TiffFileNode() = default;
  TiffFileNode(const TiffFileNode&) = delete;
  TiffFileNode& operator=(const TiffFileNode&) = delete;
  ~TiffFileNode() { Remove(); }
  // Drops the image and its text file: neither gets its name.
  void Remove() {
    writer.reset();
    file.Discard();
    text.Discard();
  }
  // Gives the finished image and its text file their names, the text file
  // first: an image is never named without its text file. 0, or the code of
  // the failure (nothing named) when a name could not be given; `failed`
  // tells which file failed.
  int Name(std::filesystem::path& failed) {
    const std::filesystem::path textPath = text.IsOpen() ? text.GetFileSpec().GetPath() : "";
    if (text.IsOpen()) {
      if (const int code = text.Close(); code != 0) {
        failed = textPath;
        Remove();
        return code;
      }
    }
    const int code = file.Close();
    if (code == 0) return 0;
    failed = path;
    std::error_code ignored;
    if (!textPath.empty()) std::filesystem::remove(textPath, ignored);
    Remove();
    return code;
  }

  std::filesystem::path path;
  QorSys::fil file;
  std::shared_ptr<TivaneCore::TiffWriter> writer;
  QorSys::fil text;
  int runStart = -1;
};

class GravureTiffWriter {
 public:
  GravureTiffWriter(jobstr* job, TiffWriterFileInterface* files, int resolution, int metric,
                    const QorSys::tn_rectangle<int>* area, bool tableFlag)
      : job(job),
        files(files),
        resolution(resolution),
        metric(metric),
        tableFlag(tableFlag),
        area(area) {}
  GravureTiffWriter(const GravureTiffWriter&) = delete;
  GravureTiffWriter& operator=(const GravureTiffWriter&) = delete;
  // Images not named (an exception, a stop, a failure) are dropped.
  ~GravureTiffWriter() {
    for (const std::shared_ptr<TiffFileNode>& node : nodes) {
      if (node) node->Remove();
    }
  }

  int Write();
  // After a successful `Write`: gives every image and text file its name.
  bool NameImages();

  jobstr* job;
  TiffWriterFileInterface* files;
  SC::SP<SC::SeparationTable> table;
  std::vector<std::shared_ptr<TiffFileNode>> nodes;
  int resolution;
  int metric;
  int placedOversampling = 1;
  int noisePercent = 0;
  int width = 0;
  int height = 0;
  int minBlankRun = 0;
  bool compress = false;
  bool byteOrder = false;
  bool allowPackBits = false;
  bool byOutputNeed = false;
  bool combineGray = false;
  bool singleFile = false;
  bool blankRowFile = false;
  bool oversampleAll = false;
  bool oneBit = false;
  bool searchPlacedSeparations = false;
  bool tableFlag;
  int layerQueryMask = 0;
  int layerQueryTarget = 0;
  const QorSys::tn_rectangle<int>* area;
  std::vector<uint8_t> bitRow;
  std::unique_ptr<QorSys::Progress> progress;

 private:
  void BuildSeparationTable();
  std::shared_ptr<TiffFileNode> OpenNode(int separation, int number);
  bool WriteRow(TiffFileNode& node, const uint8_t* row);
  void TrackBlankRow(TiffFileNode& node, int row, bool blank);
  void CloseRun(TiffFileNode& node, int end);
  bool CloseNode(TiffFileNode& node, bool complete);
  // Names a file that could not be written and the system's reason for it.
  static void ShowWriteFailure(const std::filesystem::path& path, int code);
  // The same for the first file of the export whose write failed.
  void ShowWriteFailure();
  bool TracksBlankRows() const { return blankRowFile && !singleFile; }
  int Entries() const { return table ? table->GetChannelCount() : 0; }

  std::vector<uint8_t> mSelection;
};

// Whether the export of the separations in use writes the separation in
// `slot`: one the artwork uses.
bool ExportsUsedSeparation(jobstr* job, int slot) {
  return slot >= 0 && slot < kGravureMaxSeparations && (sepisused(job, slot, false) & 1) != 0;
}

void GravureTiffWriter::BuildSeparationTable() {
  mSelection.assign(kGravureMaxSeparations, 0);
  const int count = sepfrejob(job);
  if (byOutputNeed) {
    if (searchPlacedSeparations && job->pdfRemapper)
      job->pdfRemapper->SearchSeparations(job, false);
    for (int i = 0; i < count; ++i) {
      const int slot = sepsoruse(job, i, false);
      if (slot >= 0 && slot < kGravureMaxSeparations && job->pdfRemapper &&
          job->pdfRemapper->NeedsOutputting(job, slot)) {
        mSelection[static_cast<size_t>(slot)] = 1;
      }
    }
  } else {
    for (int i = 0; i < count; ++i) {
      const int slot = sepsoruse(job, i, false);
      if (ExportsUsedSeparation(job, slot)) mSelection[static_cast<size_t>(slot)] = 1;
    }
  }
  table = SC::SeparationTableJobFactory(job, SC::SomePassSeparationFilter(mSelection), false, false,
                                        tableFlag);
}

std::shared_ptr<TiffFileNode> GravureTiffWriter::OpenNode(int separation, int number) {
  auto node = std::make_shared<TiffFileNode>();
  const QorSys::FileSpec location = files->GetOutputFileSpec(job, separation, number);
  if (const int code = QorSys::saveFile(&node->file, nullptr, location, QorSys::kFileTypeTiff);
      code != 0) {
    QorGen::message(4, 1, "Cannot create tiff file %s: %s", location.GetPath().string().c_str(),
                    QorSys::GetFileErrorReason(code).c_str());
    throw 0;
  }
  node->path = location.GetPath();
  // An export is made again sooner than the disk is waited for.
  node->file.SetSyncOnClose(false);
  auto filter = MakeGravureStripFilter(
      std::make_unique<TivaneCore::FilTiffOutStream>(&node->file, !byteOrder), compress,
      allowPackBits, placedOversampling, resolution, metric != 0);
  const int n = Entries();
  TivaneCore::ColorspaceInfo space(separation < 0 && !combineGray && n == 4 ? 5 : 1);
  if (!combineGray) {
    const auto channels = table->Channels();
    for (const SC::SeparationTable::ColorNode& channel : channels) {
      if (separation >= 0 && channel.separation != separation) continue;
      TivaneCore::SeparationInfo info;
      getSeparationInfo(job, channel.separation, info);
      space.addSeparation(info);
    }
  }
  std::string description;
  files->GetDescription(job, number, description);
  node->writer = std::make_shared<TivaneCore::TiffWriter>(
      filter, width, height, oneBit ? 1 : 8, combineGray || separation >= 0 ? 1 : n, space,
      resolution, 1, metric != 0, TivaneCore::kTiffOrientationTopLeft, nullptr, 0.0, 0.0,
      GetTiffVersionCounter(), description);
  if (!node->writer->IsOpen()) {
    const int code = node->file.GetErrorCode();
    QorGen::message(
        4, 1, "Cannot create tiff file %s: %s", location.GetPath().string().c_str(),
        code != 0 ? QorSys::GetFileErrorReason(code).c_str() : "its header cannot be written");
    node->Remove();
    throw 0;
  }
  if (TracksBlankRows()) {
    files->OpenBlankRowFile(&node->text, job, separation, number);
    node->text.SetSyncOnClose(false);
  }
  return node;
}

bool GravureTiffWriter::WriteRow(TiffFileNode& node, const uint8_t* row) {
  if (!node.writer) return false;
  if (!oneBit) return node.writer->Write(row);
  bitRow.assign((static_cast<size_t>(width) + 7) / 8, 0);
  for (int x = 0; x < width; ++x) {
    if (row[x] >= 128) bitRow[static_cast<size_t>(x) / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
  }
  return node.writer->Write(bitRow.data());
}

void GravureTiffWriter::CloseRun(TiffFileNode& node, int end) {
  if (node.runStart < 0) return;
  if (end + 1 - node.runStart >= minBlankRun && node.text.IsOpen()) {
    QorSys::filwrifmt(&node.text, "%d %d\r", node.runStart, end);
  }
  node.runStart = -1;
}

void GravureTiffWriter::TrackBlankRow(TiffFileNode& node, int row, bool blank) {
  if (!TracksBlankRows()) return;
  if (blank) {
    if (node.runStart < 0) node.runStart = row;
  } else {
    CloseRun(node, row - 1);
  }
}

bool GravureTiffWriter::CloseNode(TiffFileNode& node, bool complete) {
  if (complete && TracksBlankRows()) CloseRun(node, height - 1);
  const bool finished = complete && node.writer && node.writer->Finish();
  node.writer.reset();
  // The text file is kept only beside a whole image, and the image only
  // with its whole text file; both are named with the export's other files.
  const auto written = [](QorSys::fil& file) {
    return QorSys::filflu(&file) == 0 && file.GetErrorCode() == 0;
  };
  if (finished && written(node.file) && (!node.text.IsOpen() || written(node.text))) return true;
  if (complete) {
    const bool textFailed = node.file.GetErrorCode() == 0 && node.text.GetErrorCode() != 0;
    ShowWriteFailure(textFailed ? node.text.GetFileSpec().GetPath() : node.path,
                     textFailed ? node.text.GetErrorCode() : node.file.GetErrorCode());
  }
  node.Remove();
  return false;
}

bool GravureTiffWriter::NameImages() {
  bool named = true;
  for (const std::shared_ptr<TiffFileNode>& node : nodes) {
    if (!node) continue;
    std::filesystem::path failed;
    if (const int code = node->Name(failed); code != 0) {
      ShowWriteFailure(failed, code);
      named = false;
    }
  }
  return named;
}

void GravureTiffWriter::ShowWriteFailure(const std::filesystem::path& path, int code) {
  QorGen::message(4, 1, "Cannot write tiff file %s: %s", path.string().c_str(),
                  code != 0 ? QorSys::GetFileErrorReason(code).c_str() : "it cannot be named");
}

void GravureTiffWriter::ShowWriteFailure() {
  // The first file that failed, image or blank-row text, names the reason.
  for (const std::shared_ptr<TiffFileNode>& node : nodes) {
    if (!node) continue;
    if (const int code = node->file.GetErrorCode(); code != 0) {
      ShowWriteFailure(node->path, code);
      return;
    }
    if (const int code = node->text.GetErrorCode(); node->text.IsOpen() && code != 0) {
      ShowWriteFailure(node->text.GetFileSpec().GetPath(), code);
      return;
    }
  }
}

int GravureTiffWriter::Write() {
  BuildSeparationTable();
  const int n = Entries();
  if (n == 0 && !combineGray) {
    QorGen::message(3, 1, "No separation to export");
    return 1;
  }
  if (combineGray || singleFile) {
    try {
      nodes.push_back(OpenNode(-1, -1));
    } catch (int) {
      return 1;
    }
  } else {
    // Every separation gets its file or the export fails before anything
    // is rendered (a separation left out is not a whole export), as when the
    // host stops it (throwing -3); the files made so far are not kept.
    const auto channels = table->Channels();
    for (int i = 0; i < n; ++i) {
      try {
        nodes.push_back(OpenNode(channels[static_cast<size_t>(i)].separation, i + 1));
      } catch (int) {
        return 1;
      }
    }
  }

  progress = std::make_unique<QorSys::Progress>();
  progress->setString(TivaneCore::GetLocalizedUTF8String("EXPORTING").c_str());
  const GravureProgressLock lock;

  const QorSys::tn_rectangle<int> r = GravureRectangle(job, area);
  SC::SP<SC::Options> options = SC::OptionsRipFactory();
  options->Set("BandsForMultiSteps", 400);
  options->Set("GradationNoise", gravureGradationNoise(noisePercent, oneBit));
  options->Set("RipPlacedTivane", 1);
  options->Set("OversamplingForPlacedTivane", placedOversampling);
  options->Set("OversamplingForAll", oversampleAll ? 1 : 0);
  options->Set("QueryLayerMask", layerQueryMask);
  options->Set("QueryLayerTarget", layerQueryTarget);
  QorSys::Progress* bar = progress.get();
  const SC::ProgressCallback callback = [bar](const unsigned& value) {
    if (!bar) return;
    QorSys::cancelUnlockProgressBar();
    bar->set(value);
    QorSys::cancelLockProgressBar();
  };
  SC::SP<SC::ScanConverter> converter = SC::ScanConverterFactory(
      SC::EnvironmentFactory(job, r, width, height), table, {0, 0, height, width},
      jobGetSpahan(job), options, SC::CacheObjectFactory(*job), callback, compress ? 3.0 : 0.5);

  int result = 0;
  bool overlap = false;
  const size_t w = static_cast<size_t>(width);
  const size_t samples = static_cast<size_t>(n);
  std::vector<uint8_t> row(singleFile && !combineGray ? w * samples : w);
  int y = 0;
  for (; y < height; ++y) {
    if (QorSys::Progress::isCanceled()) {
      result = 1;
      break;
    }
    // Without separations the combined image is white: no line is asked of
    // the engine, which has none to deliver. With separations a missing
    // line is a failure (no image with rows left out).
    const uint8_t* line = samples != 0 ? converter->GetLine() : nullptr;
    if (!line && samples != 0) {
      if (const std::string reason = converter->GetFailure(); !reason.empty()) {
        files->RenderFailed(job, reason);
      }
      ShowGravureMessage("GRAVURE TIFF EXPORT/FAILED", 3);
      result = 1;
      break;
    }
    bool written = true;
    if (combineGray) {
      bool blank = true;
      for (size_t x = 0; x < w; ++x) {
        int sum = 0;
        for (size_t u = 0; u < samples; ++u) {
          const int value = line[x * samples + u];
          if (value != 0 && sum != 0) overlap = true;
          sum += value;
        }
        if (sum != 0) blank = false;
        row[x] = static_cast<uint8_t>(255 - std::min(sum, 255));
      }
      written = WriteRow(*nodes[0], row.data());
      if (written) TrackBlankRow(*nodes[0], y, blank);
    } else if (singleFile) {
      for (size_t i = 0; i < w * samples; ++i) {
        row[i] = n == 4 ? line[i] : static_cast<uint8_t>(255 - line[i]);
      }
      written = WriteRow(*nodes[0], row.data());
    } else {
      for (size_t u = 0; u < samples && written; ++u) {
        TiffFileNode* node = nodes[u].get();
        if (!node) continue;
        bool blank = true;
        for (size_t x = 0; x < w; ++x) {
          const uint8_t value = line[x * samples + u];
          if (value != 0) blank = false;
          row[x] = static_cast<uint8_t>(255 - value);
        }
        written = WriteRow(*node, row.data());
        if (written) TrackBlankRow(*node, y, blank);
      }
    }
    if (!written) {
      // A file that cannot take its row: no image of this export is whole.
      ShowGravureMessage("GRAVURE TIFF EXPORT/FAILED", 3);
      ShowWriteFailure();
      result = 1;
      break;
    }
  }
  const bool complete = result == 0 && y == height;
  for (const std::shared_ptr<TiffFileNode>& node : nodes) {
    if (node && !CloseNode(*node, complete)) result = 1;
  }
  if (combineGray && overlap) {
    ShowGravureMessage("GRAVURE TIFF EXPORT/OVERLAPPING SEPARATIONS DETECTED", 2);
  }
  progress.reset();
  return result;
}

}  // namespace

TiffWriterFileInterface::~TiffWriterFileInterface() = default;

void TiffWriterFileInterface::RenderFailed(jobstr*, const std::string&) {}

bool gravureHasUsedSeparation(jobstr* job) {
  if (!job) return false;
  const int count = sepfrejob(job);
  for (int i = 0; i < count; ++i) {
    if (ExportsUsedSeparation(job, sepsoruse(job, i, false))) return true;
  }
  return false;
}

bool checkGravureBlendModes(jobstr* job) {
  if (!job) return true;
  VisitorSearchObjects visitor(job);
  QorDB::AcceptVisitor(visitor, jobGetSpahan(job));
  return !visitor.Found();
}

int64_t gravurePixelWidth(const jobstr* job, int resolution, int metric,
                          const QorSys::tn_rectangle<int>* area) {
  const QorSys::tn_rectangle<int> r = GravureRectangle(job, area);
  return GravurePixels(int64_t{r.right} - r.left, resolution, metric);
}

int64_t gravurePixelHeight(const jobstr* job, int resolution, int metric,
                           const QorSys::tn_rectangle<int>* area) {
  const QorSys::tn_rectangle<int> r = GravureRectangle(job, area);
  return GravurePixels(int64_t{r.bottom} - r.top, resolution, metric);
}

int gravureGradationNoise(int noisePercent, bool oneBit) {
  return oneBit ? 0 : static_cast<int>((int64_t{noisePercent} * 4095 + 50) / 100);
}

std::shared_ptr<TivaneCore::TiffFilter> MakeGravureStripFilter(
    std::unique_ptr<TivaneCore::TiffOutStream> stream, bool compress, bool allowPackBits,
    int placedOversampling, int resolution, bool metric) {
  if (!compress) return std::make_shared<TivaneCore::NoCompressionTiffFilter>(std::move(stream));
  const int threshold =
      metric ? QorSys::iround(kGravurePackBitsPerInch / 2.54) : kGravurePackBitsPerInch;
  if (allowPackBits && placedOversampling == 1 && resolution >= threshold) {
    return std::make_shared<TivaneCore::PackBitsTiffFilter>(std::move(stream));
  }
  return std::make_shared<TivaneCore::LzwTiffFilter>(std::move(stream));
}

int WriteGravureTiff(jobstr* job, TiffWriterFileInterface& files, int resolution,
                     int placedOversampling, int oversampleAll, int metric, int noisePercent,
                     int compress, int allowPackBits, int byteOrder, int oneBit, int blankRowFile,
                     int minBlankRun, int byOutputNeed, int singleFile, int combineGray,
                     bool searchPlacedSeparations, const QorSys::tn_rectangle<int>* area,
                     int layerQueryMask, int layerQueryTarget, bool tableFlag) {
  if (!job) return 1;
  ProcessingMode scope(job, true);
  scope.SetReporterID(job, TivaneCore::RegisterReporter(TivaneCore::GetLocalizedUni16String(
                               "GRAVURE TIFF EXPORT/REPORTER")));
  if (!checkGravureBlendModes(job)) {
    ShowGravureMessage("GRAVURE TIFF EXPORT/NONWHITEPRESERVING BLENDMODE", 3);
    return 1;
  }
  // Sizes the render and the TIFF format cannot hold are refused before any
  // file is made.
  const int64_t width = gravurePixelWidth(job, resolution, metric, area);
  const int64_t height = gravurePixelHeight(job, resolution, metric, area);
  if (width <= 0 || height <= 0 || width > INT_MAX || height > INT_MAX) {
    QorGen::message(3, 1, "The image size of %lld x %lld pixels cannot be exported",
                    static_cast<long long>(width), static_cast<long long>(height));
    return 1;
  }
  try {
    GravureTiffWriter writer(job, &files, resolution, metric, area, tableFlag);
    writer.placedOversampling = placedOversampling;
    writer.oversampleAll = oversampleAll != 0;
    writer.noisePercent = noisePercent;
    writer.compress = compress != 0;
    writer.allowPackBits = allowPackBits != 0;
    writer.byteOrder = byteOrder != 0;
    writer.oneBit = oneBit != 0;
    writer.blankRowFile = blankRowFile != 0;
    writer.minBlankRun = minBlankRun;
    writer.byOutputNeed = byOutputNeed != 0;
    writer.singleFile = singleFile != 0;
    writer.combineGray = combineGray != 0;
    writer.searchPlacedSeparations = searchPlacedSeparations;
    writer.layerQueryMask = layerQueryMask;
    writer.layerQueryTarget = layerQueryTarget;
    writer.width = static_cast<int>(width);
    writer.height = static_cast<int>(height);
    int result = writer.Write();
    // The images get their names only now, all whole.
    if (result == 0 && !writer.NameImages()) result = 1;
    return result;
  } catch (int) {
    return 1;
  } catch (const std::exception&) {
    // A render that cannot be set up (sizes beyond its range) or memory.
    ShowGravureMessage("GRAVURE TIFF EXPORT/FAILED", 3);
    return 1;
  }
}

}  // namespace TivaneLib
