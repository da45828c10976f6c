// The sample host's contone output: each image the kernel emits is
// gathered line by line and written as an uncompressed TIFF at the output
// resolution.

#include "tools/host_contone.h"

#include <kernel/contone/contone_output.h>
#include <kernel/job/jobstr.h>
#include <kernel/paint/paint_table.h>

#include "tools/host_failure_reason.h"
#include "tools/host_files.h"
#include "tools/host_jobs.h"
#include "tools/host_tiff_file.h"

#include <genlib/message.h>
#include <objectdb/list.h>
#include <objectdb/object.h>
#include <objectdb/objectdb.h>
#include <sysio/output_set.h>
#include <syslib/text.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <system_error>
#include <vector>

namespace TivaneHost {

namespace {

// One image as the kernel emits it: the begin call's size, then its lines.
struct HostImage {
  const char* kind = "colour";
  int rows = 0;
  int columns = 0;
  int pixels = 0;    // pixels per line (masks: bits)
  int channels = 0;  // samples per pixel
  std::vector<std::vector<uint8_t>> lines;
};

// Counts the warnings and errors the libraries show while it is installed
// (a picture that cannot be read is one), passing every message on.
class ProblemCounter final : public QorGen::MessageSink {
 public:
  explicit ProblemCounter(std::ostream& log) : mLog(log), mPrevious(QorGen::SetMessageSink(this)) {}
  ~ProblemCounter() override { QorGen::SetMessageSink(mPrevious); }
  ProblemCounter(const ProblemCounter&) = delete;
  ProblemCounter& operator=(const ProblemCounter&) = delete;

  void Show(const QorGen::MessageRecord& record) override {
    if (record.severity >= QorGen::kSeverityWarning) ++mProblems;
    if (mPrevious) {
      mPrevious->Show(record);
    } else {
      mLog << "  message [" << static_cast<int>(record.severity) << "] "
           << QorSys::Uni16ToUTF8String(record.text) << "\n";
    }
  }
  void BeginBlock(int kind) override {
    if (mPrevious) mPrevious->BeginBlock(kind);
  }
  void EndBlock(int kind) override {
    if (mPrevious) mPrevious->EndBlock(kind);
  }
  int Problems() const { return mProblems; }

 private:
  std::ostream& mLog;
  QorGen::MessageSink* mPrevious;
  int mProblems = 0;
};

class HostContoneOutput final : public ctouttyp {
 public:
  HostContoneOutput(jobstr* job, std::filesystem::path dir, const ProblemCounter& problems,
                    std::ostream& log)
      : ctouttyp(job, 0), mDir(std::move(dir)), mProblems(problems), mLog(log) {}

  proofimghan* tilcopcolbeg(jobstr*, QorDB::Object*, const uint8_t*, const uint8_t*, int rows,
                            int columns, const double*) override {
    return Begin("colour", rows, columns);
  }
  void tilcopcolend(proofimghan* handler) override { End(handler); }
  proofimghan* tilcopmaskbeg(jobstr*, QorDB::Object*, const uint16_t*, const uint8_t*, int rows,
                             int columns, const double*) override {
    return Begin("mask", rows, columns);
  }
  void tilcopmaskend(proofimghan* handler) override { End(handler); }
  proofimghan* tilcopsoftmaskbeg(QorDB::Object*, int, int, int rows, int columns,
                                 const double*) override {
    return Begin("softmask", rows, columns);
  }
  void tilcopsoftmaskend(proofimghan* handler) override { End(handler); }
  proofimghan* tilcopsepbeg(QorDB::Object*, int, int, int rows, int columns,
                            const double*) override {
    return Begin("separation", rows, columns);
  }
  void tilcopsepend(proofimghan* handler) override { End(handler); }
  void tilcopline(proofimghan* handler, const uint8_t* line, int count, int channels) override {
    if (handler != Handler() || count <= 0 || channels <= 0) return;
    const bool mask = std::string(mImage.kind) == "mask";
    const size_t bytes = static_cast<size_t>(count) * (mask ? 1 : static_cast<size_t>(channels));
    if (mImage.lines.empty()) {
      mImage.channels = mask ? 1 : channels;
      // A mask line of B bytes holds the pixels of a line of C + 2.
      mImage.pixels = mask ? mImage.columns + 2 : count;
    }
    mImage.lines.emplace_back(line, line + bytes);
  }

  int Written() const { return mWritten; }
  bool Failed() const { return mFailed; }

 private:
  proofimghan* Handler() { return reinterpret_cast<proofimghan*>(&mImage); }
  proofimghan* Begin(const char* kind, int rows, int columns) {
    mImage = HostImage();
    mImage.kind = kind;
    mImage.rows = rows;
    mImage.columns = columns;
    mProblemsBefore = mProblems.Problems();
    return Handler();
  }
  void End(proofimghan* handler) {
    if (handler != Handler()) return;
    ++mWritten;
    char name[32];
    std::snprintf(name, sizeof name, "%03d.tif", mWritten);
    mLog << "image " << mWritten << ": " << mImage.kind << " " << mImage.rows << " x "
         << mImage.columns << ", " << mImage.lines.size() << " lines of " << mImage.pixels
         << " pixels\n";
    // Pixels that could not be read (the message names the picture) come
    // as blank lines: such an image is not written.
    if (mProblems.Problems() != mProblemsBefore) {
      mLog << (mDir / name).string() << ": not written, its picture could not be read whole\n";
      mFailed = true;
    } else if (const std::string error = Write(mDir / name); !error.empty()) {
      mLog << (mDir / name).string() << ": cannot write (" << error << ")\n";
      ReportWriteFailure(mDir / name, error);
      mFailed = true;
    }
    mImage = HostImage();
  }
  // Writes the image through the host's TIFF file: it appears under its
  // name only whole. The resolution tags carry the output resolution.
  // Returns why it was not written, empty when it was.
  std::string Write(const std::filesystem::path& path) const {
    if (mImage.lines.empty() || mImage.pixels <= 0) return "the image has no lines";
    const bool mask = std::string(mImage.kind) == "mask";
    HostTiffLayout layout;
    layout.width = mImage.pixels;
    layout.height = static_cast<int>(mImage.lines.size());
    layout.bitsPerSample = mask ? 1 : 8;
    layout.samplesPerPixel = mImage.channels;
    layout.resolution = std::max(outputResolution, 1);
    // A set mask bit paints and colour samples are ink; separations carry
    // 255 - ink and soft masks the opacity, 0 black.
    layout.inkAmounts = mask || mImage.channels > 1;
    HostTiffFile file(path, layout);
    for (const std::vector<uint8_t>& line : mImage.lines) {
      if (!file.IsOpen() || line.size() < file.RowBytes()) break;
      file.Write(line.data());
    }
    if (file.Finish()) return {};
    return file.Error().empty() ? "a line is short" : file.Error();
  }

  std::filesystem::path mDir;
  const ProblemCounter& mProblems;
  int mProblemsBefore = 0;
  std::ostream& mLog;
  HostImage mImage;
  int mWritten = 0;
  bool mFailed = false;
};

// Every object of the job painted with a mapped picture, in painting order;
// layers and groups are walked into, a compound counts as one object.
std::vector<QorDB::Object*> MappedObjects(jobstr* job) {
  std::vector<QorDB::Object*> found;
  QorDB::SpatialTree* tree = jobGetSpahan(job);
  if (!tree) return found;
  // Members go on the stack in reverse, so that they come off in order.
  const auto push = [](std::vector<QorDB::Object*>& stack, QorDB::Object* first) {
    const std::size_t at = stack.size();
    for (QorDB::Object* o = first; o; o = o->getNext()) stack.push_back(o);
    std::reverse(stack.begin() + static_cast<std::ptrdiff_t>(at), stack.end());
  };
  std::vector<QorDB::Object*> pending;
  push(pending, tree->getHeader());
  while (!pending.empty()) {
    QorDB::Object* object = pending.back();
    pending.pop_back();
    QorDB::List* list = object->asList();
    if (list && (object->isLayer() || !object->hasProperties(QorDB::kPropCompound, true))) {
      push(pending, list->getHeader());
      continue;
    }
    const paityp* paint = paipoi(job, object->getPaint());
    if (paint && paint->fla == kPaintMapped) found.push_back(object);
  }
  return found;
}

}  // namespace

int RunContone(const std::filesystem::path& file, const std::filesystem::path& outDir,
               const ContoneOptions& options, std::ostream& log) {
  // The job's pictures are read as it opens: one that cannot be read whole
  // (the message names it) would come out blank, so nothing is written.
  ProblemCounter problems(log);
  jobstr* job = OpenJobInWindow(file, log);
  if (!job) return 1;
  if (problems.Problems() != 0) {
    log << "tivane_host: " << file.string()
        << ": the job did not open cleanly (see the messages); no image is "
           "written\n";
    jobClose(job);
    return 1;
  }
  std::error_code code;
  std::filesystem::create_directories(outDir, code);
  if (code) {
    log << outDir.string() << ": " << code.message() << "\n";
    jobClose(job);
    return 1;
  }
  // The images replace an earlier output's together, only when every one
  // of them was written whole.
  QorSys::OutputSet outputs(outDir.string());
  HostContoneOutput output(job, outDir, problems, log);
  output.outputResolution = options.resolution;
  output.downsampling = options.downsample ? 1 : 0;
  bool complete = true;
  for (QorDB::Object* object : MappedObjects(job)) {
    const int problemsBefore = problems.Problems();
    const paityp paint = *paipoi(job, object->getPaint());
    // The paint's geometry: the origin, then the ends of the row and column
    // axes of one pixel, in ten-thousandths.
    const double a = (paint.mat[2] - static_cast<double>(paint.mat[0])) / 10000.0;
    const double d = (paint.mat[3] - static_cast<double>(paint.mat[1])) / 10000.0;
    const double c = (paint.mat[4] - static_cast<double>(paint.mat[0])) / 10000.0;
    const double b = (paint.mat[5] - static_cast<double>(paint.mat[1])) / 10000.0;
    if (!output.mapcopint(job, paint.ref, options.separation, object, object, 0, paint.mat[0],
                          paint.mat[1], a, b, c, d) ||
        problems.Problems() != problemsBefore) {
      complete = false;
    }
  }
  jobClose(job);
  if (output.Written() == 0) {
    log << "no images\n";
    return 1;
  }
  if (!complete || output.Failed()) {
    // The images listed above go with the dropped set.
    log << "tivane_host: " << file.string()
        << ": not every image was written whole; no image is kept, the earlier files in "
        << outDir.string() << " are as they were\n";
    return 1;
  }
  return CommitHostOutputs(outputs, log);
}

}  // namespace TivaneHost
