// Comparing two jobs: settings, the aligned common area, the rules that
// turn two rendered rows into a difference row, the comparison itself and
// its reports.

#include <kernel/edit/job_compare.h>

#include <kernel/creator/shape_paths.h>
#include <kernel/edit/boxes.h>
#include <kernel/edit/texts.h>
#include <kernel/job/file_state.h>
#include <kernel/job/jobstr.h>
#include <kernel/job/layers.h>
#include <kernel/output/tiff_output.h>
#include <kernel/paint/paint_create.h>
#include <kernel/paint/paint_table.h>
#include <kernel/picture/picture_queries.h>
#include <kernel/picture/picture_types.h>
#include <kernel/render/cache_object.h>
#include <kernel/render/cmyk_converter.h>
#include <kernel/render/environment.h>
#include <kernel/render/options.h>
#include <kernel/render/scan_converter.h>
#include <kernel/separation/separation_edit.h>
#include <kernel/separation/separation_list.h>

#include <appcore/base_color_list.h>
#include <appcore/font_caching.h>
#include <appcore/localization.h>
#include <appcore/text_layout.h>
#include <appcore/text_parameters.h>
#include <genlib/message.h>
#include <genlib/units.h>
#include <objectdb/list.h>
#include <objectdb/object.h>
#include <objectdb/path.h>
#include <objectdb/placement.h>
#include <objectdb/units.h>
#include <sysio/fil.h>
#include <sysio/file_error.h>
#include <sysio/filref.h>
#include <syslib/datetime.h>
#include <syslib/file_spec.h>
#include <syslib/file_spec_url.h>
#include <syslib/numbers.h>
#include <syslib/progress.h>
#include <syslib/text.h>
#include <syslib/utf8_cut.h>

#include <algorithm>
#include <climits>
#include <exception>
#include <filesystem>
#include <system_error>

// Renders the common area of two jobs line by line and turns each pair of lines into difference
// pixels, counts and reports. CompareJobs drives a DifferenceCalculator: Setup fixes the area, the
// separation tables, the report and the output files, and Run then compares the rows, closes the
// files and passes the results on. The report mode selects the output: 0 writes a gray file for
// each compared pair, 1 one CMYK file, 2 one bitmap, 3 a log. A diffeedback object or one of its
// subclasses receives the results and shows its summary when destroyed. If a step fails, the
// calculator's destructor discards open files and silences the report.
DifferenceSettings::DifferenceSettings() = default;

DifferenceSettings::DifferenceSettings(int reportMode, int box, int resolution,
                                       bool deleteMatchingFiles, bool makeDifferenceJob,
                                       int verticalAlignment, int horizontalAlignment)
    : reportMode(reportMode),
      box(box),
      resolution(resolution),
      deleteMatchingFiles(deleteMatchingFiles ? 1 : 0),
      makeDifferenceJob(makeDifferenceJob ? 1 : 0),
      verticalAlignment(verticalAlignment),
      horizontalAlignment(horizontalAlignment) {}

// Copies field by field, so a field added to the settings must be added here too, or assignment
// loses it.
DifferenceSettings& DifferenceSettings::operator=(const DifferenceSettings& other) {
  reportMode = other.reportMode;
  box = other.box;
  resolution = other.resolution;
  deleteMatchingFiles = other.deleteMatchingFiles;
  makeDifferenceJob = other.makeDifferenceJob;
  verticalAlignment = other.verticalAlignment;
  horizontalAlignment = other.horizontalAlignment;
  return *this;
}

namespace {

// The start of a span of `size` placed in lo..hi by `alignment`.
int AlignedStart(int lo, int hi, int size, int alignment) {
  // Alignment 1 keeps the low edge, 2 centres, and any other value keeps the high edge.
  if (alignment == 1) return lo;
  // The sum is taken in 64 bits, as two large coordinates could overflow. A span of 50 in 0..101
  // starts at 50 - 25 = 25.
  if (alignment == 2) return static_cast<int>((int64_t{lo} + hi) / 2 - size / 2);
  return hi - size;
}

}  // namespace

// Gives both jobs an area of one size, each in its own coordinates, so that their pixels
// correspond one to one.
void DifferenceSettings::AlignBoxes(const QorSys::tn_rectangle<int>& first,
                                    const QorSys::tn_rectangle<int>& second,
                                    QorSys::tn_rectangle<int>& firstAligned,
                                    QorSys::tn_rectangle<int>& secondAligned) const {
  // Height and width are chosen separately: boxes 300 wide by 100 high and 200 wide by 150 high
  // share 200 by 100. An empty box gives a size of 0, which CommonArea refuses.
  const int height = std::min(first.bottom - first.top, second.bottom - second.top);
  const int width = std::min(first.right - first.left, second.right - second.left);
  const auto align = [&](const QorSys::tn_rectangle<int>& r, QorSys::tn_rectangle<int>& out) {
    out.top = AlignedStart(r.top, r.bottom, height, verticalAlignment);
    out.left = AlignedStart(r.left, r.right, width, horizontalAlignment);
    out.bottom = out.top + height;
    out.right = out.left + width;
  };
  align(first, firstAligned);
  align(second, secondAligned);
}

namespace TivaneLib {

// Compares one channel of two interleaved lines and returns how many pixels differ. The strides
// are the channel counts of the two lines, which need not be equal; `at` and `bt` select the
// channel inside a pixel.
int64_t DifferenceRow(const uint8_t* a, int strideA, int at, const uint8_t* b, int strideB, int bt,
                      int count, uint8_t* out) {
  int64_t differing = 0;
  for (int x = 0; x < count; ++x) {
    // Widened before multiplying, so that a long line with many channels does not overflow an int.
    const int va = a[static_cast<std::ptrdiff_t>(x) * strideA + at];
    const int vb = b[static_cast<std::ptrdiff_t>(x) * strideB + bt];
    int value = 128;
    if (va != vb) {
      ++differing;
      // floor((a - b) / 2) for negative differences too.
      const int d = va - vb;
      // The result stays within a byte: 255 against 0 gives 127 - 127 = 0, and 0 against 255 gives
      // 127 + 128 = 255. Differences of -1 and -2 give 128 like equal pixels, so the returned
      // count, not the picture, tells whether a pair matches.
      value = 127 - (d >= 0 ? d / 2 : -((-d + 1) / 2));
    }
    // A null `out` only counts, for pairs that have no file to write.
    if (out) out[x] = static_cast<uint8_t>(value);
  }
  return differing;
}

// Expects four bytes a pixel in both lines; equal bytes give 0.
void DifferenceXorRow(const uint8_t* a, const uint8_t* b, int count, uint8_t* out) {
  for (int64_t i = 0; i < int64_t{count} * 4; ++i) out[i] = static_cast<uint8_t>(a[i] ^ b[i]);
}

// Only clears bits and never sets one. The caller fills the row with ones and may then run several
// pairs over it: a bit stays 1 only where none of them differs.
void DifferenceBitRow(const uint8_t* a, int strideA, int at, const uint8_t* b, int strideB, int bt,
                      int count, uint8_t* bits) {
  for (int x = 0; x < count; ++x) {
    if (a[static_cast<std::ptrdiff_t>(x) * strideA + at] !=
        b[static_cast<std::ptrdiff_t>(x) * strideB + bt]) {
      // The leftmost pixel is the highest bit: pixel 10 is in byte 1 with mask 0x80 >> 2 = 0x20.
      bits[x / 8] = static_cast<uint8_t>(bits[x / 8] & ~(0x80u >> (x % 8)));
    }
  }
}

}  // namespace TivaneLib

namespace {

constexpr int kLogFileType = 0x4C4F4720;  // "LOG "
constexpr int kMaxDifferenceJobName = 256;

// Takes a key of the localized table, while ShowText takes finished UTF-8 text. Callers here pass
// severity 3 for findings and 4 for failures.
void ShowKey(const char* key, int severity) {
  QorGen::ShowInfoMessage(TivaneCore::GetLocalizedUni16String(key), severity, 0);
}

void ShowText(const std::string& utf8, int severity) {
  QorGen::ShowInfoMessage(QorSys::UTF8ToUni16String(utf8), severity, 0);
}

// A difference file that could not be written: which one and the system's
// reason (a full disk, a file size limit, a read-only folder).
int ShowWriteFailure(const QorSys::FileSpec& location, int code) {
  ShowText("Cannot write " + location.GetPath().string() + ": " + QorSys::GetFileErrorReason(code),
           4);
  // Handed back unchanged, so that a caller can show and return the failure in one statement.
  return code;
}

// A distance in the current display unit: leading blanks and "+" signs off,
// one trailing "." off, then a blank and the unit's name.
std::string DistanceText(int distance) {
  std::string text = QorGen::distostr(static_cast<double>(distance));
  const size_t start = text.find_first_not_of(" +");
  // A text of nothing but blanks and signs has no start and is erased whole.
  text.erase(0, start == std::string::npos ? text.size() : start);
  while (!text.empty() && text.back() == ' ') text.pop_back();
  // Blanks go before the dot, which they would otherwise hide: " +210. " becomes "210.", then
  // "210".
  if (!text.empty() && text.back() == '.') text.pop_back();
  const char* unit = QorGen::numunistr();
  return text + " " + (unit ? unit : "");
}

std::string SizeLine(const std::string& name, const QorSys::tn_rectangle<int>& border) {
  return "Jobsize of \"" + name + "\" : Width = " + DistanceText(border.right - border.left) +
         ", Height = " + DistanceText(border.bottom - border.top);
}

std::string PlatformName(const jobstr* job, int separation) {
  const char* name = sepnampoi(job, separation);
  // Building a std::string from a null pointer is undefined, so a missing name becomes an empty
  // one.
  return name ? name : "";
}

}  // namespace

namespace TivaneLib {

std::string DifferenceDisplayName(const jobstr* job) {
  std::string name = filnamcle(job);
  // Job files of the host end in ".job"; the display name has no extension.
  const size_t dot = name.find_last_of('.');
  // Only the last extension goes, so "cover.v2.job" becomes "cover.v2"; a name whose only dot is
  // its first character stays whole.
  if (dot != std::string::npos && dot > 0) name.erase(dot);
  return name;
}

std::string FormatDifferenceMessage(const char* key, const std::string& value) {
  std::string text = TivaneCore::GetLocalizedUTF8String(key);
  // The table's text is never used as a printf format: only its first
  // marker takes the value.
  for (size_t at = text.find('%'); at != std::string::npos && at + 1 < text.size();
       at = text.find('%', at + 2)) {
    // Other pairs are stepped over whole, so in "100%% of %d" the doubled sign is skipped, stays
    // as it is, and the value replaces "%d".
    const char kind = text[at + 1];
    if (kind == 's' || kind == 'S' || kind == 'd' || kind == 'D') {
      text.replace(at, 2, value);
      return text;
    }
  }
  // A text without a marker still shows the value, added after a blank.
  return text + " " + value;
}

}  // namespace TivaneLib

// ---- Reports ----------------------------------------------------------------

diffeedback::diffeedback(jobstr* first, jobstr* second, bool deleteMatching,
                         DifferenceFileHandler& handler)
    : mFirst(first), mSecond(second), mDeleteMatching(deleteMatching), mHandler(handler) {}

// The summary comes from the destructor, once all pairs are in. A negative count means that no
// pair was ever reported, as with whole-file modes, and shows nothing. For a subclass this runs
// after its own destructor, so a difference job has been handed over by then.
diffeedback::~diffeedback() {
  if (mAbandoned) return;
  if (mMatching == 0) {
    ShowKey("DIF/FOUND NO MATCHING SEPARATIONS", 3);
  } else if (mMatching > 0) {
    ShowText(TivaneLib::FormatDifferenceMessage("DIF/FOUND MATCHING SEPARATIONS",
                                                std::to_string(mMatching)),
             3);
  }
}

void diffeedback::WholeFileResult(const QorSys::FileSpec&) {}

void diffeedback::PairResult(int first, int second, int64_t differing,
                             const QorSys::FileSpec* file) {
  CommonPairResult(first, second, differing, file);
}

// Counts matches and answers whether the pair has a file that diffeedbackjob may place. A pair
// without a file always answers false.
bool diffeedback::CommonPairResult(int first, int, int64_t differing,
                                   const QorSys::FileSpec* file) {
  // The first result turns the negative start into a real count, so that zero matches can be
  // reported.
  if (mMatching < 0) mMatching = 0;
  if (differing == kDifferenceNoSeparation) {
    ShowText(TivaneLib::FormatDifferenceMessage("DIF/FOUND NO CORRESPONDING SEPARATION FOR",
                                                GetSeparationName(mFirst, first)),
             3);
    return false;
  }
  // A differing pair never has its file deleted; only matches go on to the deletion below.
  if (differing != 0) return file != nullptr;
  ++mMatching;
  if (!file || !mDeleteMatching) return file != nullptr;
  // The handler is told while the file still exists, before the deletion is tried.
  mHandler.FileWillBeDeleted(QorSys::FileSpecURL::FromFileSpec(*file));
  return !QorSys::FileSpecFunctions::DeleteFile(*file, false);
}

void diffeedback::Begin(int, int) {}

// Suppresses the closing messages, since the results of a failed comparison are incomplete.
void diffeedback::Abandon() { mAbandoned = true; }

jobstr* diffeedback::DifferenceJob() const { return nullptr; }

diffeedbacklog::diffeedbacklog(jobstr* first, jobstr* second, bool deleteMatching,
                               DifferenceFileHandler& handler, const QorSys::FileSpec& log)
    : diffeedback(first, second, deleteMatching, handler), mLog(std::make_unique<QorSys::fil>()) {
  std::error_code error;
  // With the error code argument a log that does not exist yet sets `error` instead of throwing.
  const auto size = std::filesystem::file_size(log.GetPath(), error);
  QorSys::filref ref;
  bool open = false;
  // The size is tested before the file is opened, because filpos takes a long, which has 32 bits
  // on some platforms.
  if (!error && size <= static_cast<std::uintmax_t>(LONG_MAX) &&
      ref.convertFromFileSpec(log) == 0 && QorSys::filsavmod(mLog.get(), nullptr, ref) == 0) {
    // An existing log is continued at its end, so earlier reports stay in it.
    open = QorSys::filpos(mLog.get(), static_cast<long>(size)) == 0;
    // Closed because the same file object is used again to create a log below.
    if (!open) mLog->Close();
  }
  // A new log is made when there was none or when the old one could not be opened or positioned.
  if (!open) open = QorSys::saveFile(mLog.get(), nullptr, log, kLogFileType) == 0;
  // Without a log the object still works: HasLog answers false and PairResult writes no lines, but
  // the matches are counted.
  if (!open) return;
  std::string header = "\n" + std::string(53, '-') + "\n";
  QorSys::filwri(mLog.get(), header.data(), static_cast<long>(header.size()));
  const std::string a = QorSys::utf8ToPlatformString(TivaneLib::DifferenceDisplayName(first));
  const std::string b = QorSys::utf8ToPlatformString(TivaneLib::DifferenceDisplayName(second));
  QorSys::filwrifmt(mLog.get(), "Difference of %s and %s:\n", a.c_str(), b.c_str());
}

diffeedbacklog::~diffeedbacklog() {
  if (mLog->IsOpen()) mLog->Close();
}

bool diffeedbacklog::HasLog() const { return mLog->IsOpen(); }

void diffeedbacklog::PairResult(int first, int second, int64_t differing,
                                const QorSys::FileSpec* file) {
  // The shared counting and messages come first, so they happen even if the log is not open.
  CommonPairResult(first, second, differing, file);
  // A pair without a counterpart has already been shown as a message and gets no line in the log.
  if (differing == kDifferenceNoSeparation || !mLog->IsOpen()) return;
  QorSys::filwrifmt(mLog.get(), differing == 0 ? "%s and %s match\n" : "%s and %s differ\n",
                    PlatformName(mFirst, first).c_str(), PlatformName(mSecond, second).c_str());
}

diffeedbackjob::diffeedbackjob(jobstr* first, jobstr* second, bool deleteMatching,
                               DifferenceFileHandler& handler, int resolution)
    : diffeedback(first, second, deleteMatching, handler), mResolution(resolution) {}

diffeedbackjob::~diffeedbackjob() {
  // No job is left after a failed jobnew or after Abandon, which closes it and clears the pointer.
  if (!mJob) return;
  if (!mAbandoned) {
    QorSys::tn_rectangle<int> bounds{};
    measureallgen(jobGetSpahan(mJob), bounds);
    // The job's border is fitted around everything placed; with nothing to measure the border
    // stays as it is.
    if (bounds.bottom > bounds.top && bounds.right > bounds.left) bormod(mJob, bounds);
    // The handler sees the job while it is still open and must take what it needs during this
    // call, as the job is closed right after.
    mHandler.TakeDifferenceJob(mJob);
  }
  jobClose(mJob);
}

void diffeedbackjob::Abandon() {
  diffeedback::Abandon();
  if (mJob) jobClose(mJob);
  // Cleared so that the destructor does not close the job a second time or hand it over.
  mJob = nullptr;
}

// Builds one text object from several runs, each with its own size factor: a size of 4000 and a
// factor of 2 give a run of 2000. The job and its layer must exist.
void diffeedbackjob::AddCaption(int v, int h, int size,
                                const std::vector<std::pair<int, std::string>>& runs) {
  std::vector<int> parameters(TivaneCore::kTextParameterCount);
  TivaneCore::texparres(parameters.data());
  parameters[TivaneCore::kTextPaint] = 1;
  parameters[TivaneCore::kTextFont] = TivaneCore::fondef(mJob->fontCache);
  parameters[6] = 1;
  // A caption is optional: without a usable font, or if texbeg refuses, the pictures are placed
  // without it.
  if (parameters[TivaneCore::kTextFont] < 0 || texbeg(v, h) != 0) return;
  for (const auto& [factor, characters] : runs) {
    // A run's size is the caption's divided by its factor.
    parameters[TivaneCore::kTextSize] = size / std::max(1, factor);
    parameters[2] = parameters[TivaneCore::kTextSize];
    texadd(parameters.data(), characters.c_str());
  }
  if (QorDB::Object* text = texend(mJob)) QorDB::addontop(mLayer, text);
}

// Creates the difference job with a heading and leaves its ruler origin below that heading. From
// then on the ruler origin serves as the place of the next picture.
void diffeedbackjob::Begin(int height, int width) {
  mFirstName = TivaneLib::DifferenceDisplayName(mFirst);
  mSecondName = TivaneLib::DifferenceDisplayName(mSecond);
  texfonini();
  mJob = jobnew(mHandler.GetNewJobFlag());
  // The comparison goes on without a difference job; the other methods test the pointer.
  if (!mJob) return;
  const std::string name = QorSys::CutUtf8(mSecondName + "_dif", kMaxDifferenceJobName);
  filnamset(mJob, name.c_str(), true);
  jobnewwin(mJob);
  mLayer = laynew(mJob, TivaneCore::GetLocalizedUTF8String("LAYER DEFAULT").c_str(), 1, nullptr);
  sepsetcmyk(mJob);
  // The job stays open but empty, as PlacePicture refuses to work without a layer.
  if (!mLayer) return;
  const std::string lineEnd(1, static_cast<char>(TivaneCore::TextLayoutCursor::kLineBreak));
  std::string heading = name + lineEnd;
  // The date and time appear only when this switch is set; the line is there in any case.
  if (filsavall) {
    const QorSys::DateTime now = QorSys::DateTime::Now();
    heading += QorSys::Uni16ToPlatformString(QorSys::Locale::GetString(now.GetDate(), 0)) + " " +
               QorSys::Uni16ToPlatformString(QorSys::Locale::GetString(now.GetTime(), 0)) + " ";
  }
  heading += lineEnd + lineEnd;
  QorSys::tn_rectangle<int> first{}, second{};
  // CommonArea has already applied the chosen box to both jobs, so these are the borders that were
  // compared.
  borrec(mFirst, first);
  borrec(mSecond, second);
  const std::string sizes = SizeLine(mFirstName, first) + lineEnd + SizeLine(mSecondName, second) +
                            lineEnd + "Resolution : " + std::to_string(mResolution) + " ppi" +
                            lineEnd;
  // A tenth of the height, at most 6000: a height of 40000 gives 4000 for the heading and, through
  // factor 2, 2000 for the size lines.
  const int size = std::min(height / 10, 6000);
  AddCaption(rulv(mJob), rulh(mJob) + width / 2, size, {{1, heading}, {2, sizes}});
  // The pictures start half the height further down, at most 30000; for a height of 40000 that is
  // 20000.
  rulset(mJob, rulv(mJob) + std::min(height / 2, 30000), rulh(mJob));
}

// Puts a difference file on the layer at the ruler origin and returns its size in `height` and
// `width`. It does not move the origin; PairResult does that after adding the caption.
bool diffeedbackjob::PlacePicture(const QorSys::FileSpec& file, int& height, int& width) {
  QorSys::fil opened;
  if (!mLayer || QorSys::openFile(&opened, nullptr, file) != 0) return false;
  const int picture = picget(mJob, &opened, false, 0, -1, true);
  // Closed before the result is tested, so the file is released on both paths.
  opened.Close();
  if (picture < 0) return false;
  height = width = 0;
  picsiz(mJob, picture, 1.0, &height, &width);
  if (height <= 0 || width <= 0) return false;
  const int v = rulv(mJob);
  const int h = rulh(mJob);
  // The frame's axes are 10000 units long at 100 %.
  const int frame[6] = {v, h, v + 10000, h, v, h + 10000};
  const uint16_t paint = painewepsf(mJob, 0, static_cast<uint16_t>(picture), frame, 0, kOpaque,
                                    Normal, kNoSoftMask, 0, 0);
  // The picture shows as the paint of a box of exactly its own size, so nothing of it is cut off.
  QorDB::Path* box = patbox(mJob, v, v + height, h, h + width);
  if (!box) return false;
  box->setPaint(paint, true);
  QorDB::addontop(mLayer, box);
  return true;
}

void diffeedbackjob::WholeFileResult(const QorSys::FileSpec& file) {
  int height = 0;
  int width = 0;
  if (mJob) PlacePicture(file, height, width);
}

void diffeedbackjob::PairResult(int first, int second, int64_t differing,
                                const QorSys::FileSpec* file) {
  // CommonPairResult stands first in the condition because it must run for every pair, even when
  // there is no job to place anything in.
  if (!CommonPairResult(first, second, differing, file) || !mJob || !file) return;
  int height = 0;
  int width = 0;
  if (!PlacePicture(*file, height, width)) return;
  const int v = rulv(mJob);
  const int h = rulh(mJob);
  const std::string lineEnd(1, static_cast<char>(TivaneCore::TextLayoutCursor::kLineBreak));
  const std::string caption = "Separation \"" + PlatformName(mFirst, first) + "\" of job " +
                              mFirstName + lineEnd + "compared with separation \"" +
                              PlatformName(mSecond, second) + "\" of job " + mSecondName;
  // The caption goes under the picture. For a height of 40000 the gap is 4000 and the text size
  // 2000; the limits are 5000 and 3000.
  AddCaption(v + height + std::min(height / 10, 5000), h + width / 2, std::min(height / 20, 3000),
             {{1, caption}});
  // Leaves a fifth of the height below the picture for the caption: with a height of 40000 the
  // next picture starts 48000 further down.
  rulset(mJob, v + height / 5 + height, h);
}

// ---- The comparison -----------------------------------------------------------

namespace {

// One separation pair: where each job's lines hold it, its count of
// differing pixels and its difference file (mode 0).
struct DifferencePair {
  int first = -1;    // separation in the first job
  int second = -1;   // separation in the second job
  int firstAt = -1;  // byte of the separation in a pixel of the first job's lines
  int secondAt = -1;
  int64_t differing = 0;
  // Set when the file's header could not be written; the pair is still compared, but it is
  // reported without a file.
  bool fileFailed = false;
  QorSys::FileSpec location;
  std::unique_ptr<QorSys::fil> file;

  // Tables clears both offsets when one job lacks the separation, so a pair is compared in both
  // jobs or not at all.
  bool Compared() const { return firstAt >= 0 && secondAt >= 0; }
  // True only while rows can be written. After Close it turns false although `file` is still set,
  // which is why Results looks at `file` and `fileFailed` instead.
  bool HasFile() const { return file && file->IsOpen(); }
};

// The byte of `separation` in a pixel of lines made with `table`; -1 when
// the table has no channel for it.
int ChannelOf(const SC::SeparationTable& table, int separation) {
  for (const SC::SeparationTable::ColorNode& node : table.Channels()) {
    // A node marked absent counts as no channel, so its pair is not compared.
    if (node.separation == separation && !node.absent) return node.index;
  }
  return -1;
}

// One comparison from start to end: Setup, Run and, only after success, EndReport. Destroying it
// without EndReport means the comparison failed, and its open files and its report are dropped.
class DifferenceCalculator {
 public:
  DifferenceCalculator(jobstr* first, jobstr* second, DifferenceFileHandler& handler, int tag,
                       const DifferenceSettings& settings)
      : mJobs{first, second}, mHandler(handler), mTag(tag), mSettings(settings) {}
  ~DifferenceCalculator() {
    // Files still open belong to an abandoned comparison.
    for (DifferencePair& pair : mPairs) {
      if (pair.file) pair.file->Discard();
    }
    mFile.Discard();
    // EndReport empties the pointer after a success, so a report still found here has to stay
    // silent.
    if (mReport) mReport->Abandon();
  }
  DifferenceCalculator(const DifferenceCalculator&) = delete;
  DifferenceCalculator& operator=(const DifferenceCalculator&) = delete;

  // 0 when ready, 1 when refused.
  int Setup(const DifferencePairEnumerator& pairs);
  // 0, or the negative code of the write that failed.
  int Run();
  // Ends the report (its messages and the difference job).
  void EndReport() { mReport.reset(); }

 private:
  bool CommonArea();
  bool Tables(const DifferencePairEnumerator& pairs);
  int CreatePairFiles();
  bool CreateWholeFile();
  // Whether any pair is compared (or the whole jobs, report mode 1).
  bool Compares() const;
  int CompareRow(const uint8_t* a, const uint8_t* b);
  int FillMissingRows(int from);
  int Results();
  int FileColumns() const;
  int WriteRow(QorSys::fil& file, const uint8_t* row, long bytes);

  jobstr* mJobs[2];
  DifferenceFileHandler& mHandler;
  int mTag;
  DifferenceSettings mSettings;
  // The compared area in the coordinates of each job, both of the same size.
  QorSys::tn_rectangle<int> mAligned[2]{};
  int mWidth = 0;
  int mHeight = 0;
  // Pixels at the chosen resolution; CommonArea makes sure that columns times rows fits an int.
  int mColumns = 0;
  int mRows = 0;
  SC::SP<SC::SeparationTable> mTables[2];
  std::vector<DifferencePair> mPairs;
  QorSys::FileSpec mFileSpec;
  QorSys::fil mFile;
  std::unique_ptr<diffeedback> mReport;
  // One output row, used again for each pair and row; Run sizes it by FileColumns before any row
  // function writes into it.
  std::vector<uint8_t> mLine;
};

bool DifferenceCalculator::CommonArea() {
  QorSys::tn_rectangle<int> borders[2]{};
  for (int i = 0; i < 2; ++i) {
    // The box setting has to be applied before borrec reads the border.
    usebox(mJobs[i], mSettings.box, false);
    borrec(mJobs[i], borders[i]);
  }
  mSettings.AlignBoxes(borders[0], borders[1], mAligned[0], mAligned[1]);
  mHeight = mAligned[0].bottom - mAligned[0].top;
  mWidth = mAligned[0].right - mAligned[0].left;
  if (mSettings.resolution <= 0) {
    ShowText("Cannot compare the jobs at a resolution of " + std::to_string(mSettings.resolution) +
                 " ppi",
             4);
    return false;
  }
  if (mHeight <= 0 || mWidth <= 0) {
    ShowText("Cannot compare the jobs: their common area is empty", 4);
    return false;
  }
  // At least 1, so the divisions below cannot be by zero.
  const int64_t ppi = std::max(1, QorDB::getppi());
  // Parts of a pixel are dropped: at 1000 units to the inch, a width of 8500 at 300 ppi gives 2550
  // columns.
  const int64_t columns = int64_t{mSettings.resolution} * mWidth / ppi;
  const int64_t rows = int64_t{mSettings.resolution} * mHeight / ppi;
  // Dividing tests the product without overflowing: 50000 columns by 50000 rows are refused, as
  // INT_MAX / 50000 is 42949.
  if (columns <= 0 || rows <= 0 || columns > INT_MAX / rows) {
    ShowText("Cannot compare the jobs: " + std::to_string(columns) + " x " + std::to_string(rows) +
                 " pixels are not a comparable area",
             4);
    return false;
  }
  mColumns = static_cast<int>(columns);
  mRows = static_cast<int>(rows);
  return true;
}

bool DifferenceCalculator::Tables(const DifferencePairEnumerator& pairs) {
  // Whole jobs are compared in this mode, so the caller's pairs are not asked for.
  if (mSettings.reportMode == 1) {
    for (int i = 0; i < 2; ++i) {
      mTables[i] =
          SC::SeparationTableJobFactory(mJobs[i], SC::AllPassSeparationFilter(), true, false, true);
    }
    return true;
  }
  DifSeparationFilter filters[2];
  // A caller's list that never ends is cut at 4096 pairs, every pairing of
  // two jobs' 64 separations.
  constexpr int kMaxPairs = 4096;
  int count = 0;
  int first = -1;
  int second = -1;
  // The enumerator starts with -1 and then gets back its own last answer; a negative answer ends
  // the list. An empty function gives no pairs.
  for (int at = pairs ? pairs(-1, first, second) : -1; at >= 0 && count < kMaxPairs;
       at = pairs(at, first, second), ++count) {
    // Each job's filter collects the separations its pairs name, so that its lines hold no others.
    filters[0].Add(first);
    filters[1].Add(second);
    DifferencePair pair;
    pair.first = first;
    pair.second = second;
    mPairs.push_back(std::move(pair));
  }
  for (int i = 0; i < 2; ++i) {
    // Built only after all pairs are known, because a separation's byte position depends on the
    // finished table.
    mTables[i] = SC::SeparationTableJobFactory(mJobs[i], filters[i], false, false, true);
  }
  for (DifferencePair& pair : mPairs) {
    pair.firstAt = ChannelOf(*mTables[0], pair.first);
    pair.secondAt = ChannelOf(*mTables[1], pair.second);
    // A separation found in one job alone cannot be compared, so both offsets become -1 and
    // Results reports it as having no counterpart.
    if (!pair.Compared()) pair.firstAt = pair.secondAt = -1;
  }
  return true;
}

int DifferenceCalculator::CreatePairFiles() {
  // The resolution is passed as a fraction over 25400: 300 ppi becomes 7620000 / 25400.
  const int numerator = QorSys::iround(mSettings.resolution * 25400.0);
  for (DifferencePair& pair : mPairs) {
    if (!pair.Compared()) continue;
    QorSys::FileSpec location;
    mHandler.GetSeparationFileSpec(location, GetSeparationName(mJobs[0], pair.first), mTag);
    auto file = std::make_unique<QorSys::fil>();
    // An empty location is turned into an error code here, so it takes the same way out as a
    // failed creation.
    const int code = location.IsEmpty()
                         ? QorSys::kFilErrBadName
                         : QorSys::saveFile(file.get(), nullptr, location, QorSys::kFileTypeTiff);
    if (code != 0) {
      // A difference file that cannot be made fails the comparison: the
      // files made so far are dropped.
      QorGen::message(4, 0, "Cannot create tiff file %s: %s", location.GetPath().string().c_str(),
                      QorSys::GetFileErrorReason(code).c_str());
      for (DifferencePair& made : mPairs) {
        if (made.file) made.file->Discard();
        made.file.reset();
      }
      return code;
    }
    // Taken from the opened file, so that later messages and the report name the file really
    // written.
    pair.location = file->GetFileSpec();
    TivaneCore::ColorspaceInfo space(1);
    TivaneCore::SeparationInfo info;
    getSeparationInfo(mJobs[0], pair.first, info);
    // The file carries the colour of the first job's separation.
    space.addSeparation(info);
    if (!TivaneLib::tifouthea(file.get(), 0, mColumns, mRows, 8, 1, space, numerator, 25400, 0, 1,
                              TivaneCore::kTiffCompressionNone, nullptr, nullptr, nullptr)) {
      file->Discard();
      // Unlike a file that cannot be created, a failed header costs only this pair its file and
      // lets the comparison go on.
      pair.fileFailed = true;
      QorGen::message(4, 0, "Cannot create tiff file");
      continue;
    }
    // Stored only once the header is written, so every file that HasFile accepts is ready for
    // rows.
    pair.file = std::move(file);
  }
  return 0;
}

// Setup does not use the answer: without the file the rows are still rendered, but CompareRow
// writes nothing and Results reports nothing.
bool DifferenceCalculator::CreateWholeFile() {
  if (mFileSpec.IsEmpty() ||
      QorSys::saveFile(&mFile, nullptr, mFileSpec, QorSys::kFileTypeTiff) != 0) {
    QorGen::message(4, 0, "Cannot create tiff file");
    return false;
  }
  mFileSpec = mFile.GetFileSpec();
  const bool cmyk = mSettings.reportMode == 1;
  const TivaneCore::ColorspaceInfo space(cmyk ? 5 : 1);
  // The CMYK file has four channels of 8 bits, the bitmap one channel of 1 bit, which matches the
  // row sizes of FileColumns.
  if (!TivaneLib::tifouthea(&mFile, 0, mColumns, mRows, cmyk ? 8 : 1, cmyk ? 4 : 1, space,
                            QorSys::iround(mSettings.resolution * 25400.0), 25400, 0, 1,
                            TivaneCore::kTiffCompressionNone, nullptr, nullptr, nullptr)) {
    mFile.Discard();
    QorGen::message(4, 0, "Cannot create tiff file");
    return false;
  }
  return true;
}

int DifferenceCalculator::Setup(const DifferencePairEnumerator& pairs) {
  // Nothing is created before the area and the tables are known to fit.
  if (!CommonArea() || !Tables(pairs)) return 1;
  for (int i = 0; i < 2; ++i) {
    const int channels = mSettings.reportMode == 1 ? 4 : mTables[i]->GetChannelCount();
    // FileColumns and the renderers count a line's bytes in an int, so columns times channels has
    // to fit.
    if (channels > 0 && mColumns > INT_MAX / channels) {
      ShowText("Cannot compare the jobs: a line of " + std::to_string(mColumns) + " pixels of " +
                   std::to_string(channels) + " separations is too long",
               4);
      return 1;
    }
  }
  mHandler.GetDifferenceFileSpec(mFileSpec, mSettings.reportMode);
  // The log mode goes before the difference job setting: in mode 3 no such job is made.
  if (mSettings.reportMode == 3) {
    mReport = std::make_unique<diffeedbacklog>(mJobs[0], mJobs[1], mSettings.deleteMatchingFiles,
                                               mHandler, mFileSpec);
  } else if (mSettings.makeDifferenceJob) {
    mReport = std::make_unique<diffeedbackjob>(mJobs[0], mJobs[1], mSettings.deleteMatchingFiles,
                                               mHandler, mSettings.resolution);
  } else {
    mReport =
        std::make_unique<diffeedback>(mJobs[0], mJobs[1], mSettings.deleteMatchingFiles, mHandler);
  }
  if (mSettings.reportMode == 0) {
    if (const int code = CreatePairFiles(); code != 0) {
      mReport->Abandon();
      return code;
    }
  }
  if (mSettings.reportMode == 1 || mSettings.reportMode == 2) CreateWholeFile();
  // Last, so that a Setup that failed earlier has not created a difference job.
  mReport->Begin(mHeight, mWidth);
  return 0;
}

// The bytes of one output row: 10 pixels take 40 in mode 1, 2 in mode 2 and 10 otherwise. The
// bitmap's count is rounded up to whole bytes.
int DifferenceCalculator::FileColumns() const {
  if (mSettings.reportMode == 1) return mColumns * 4;
  if (mSettings.reportMode == 2) return (mColumns + 7) / 8;
  return mColumns;
}

int DifferenceCalculator::WriteRow(QorSys::fil& file, const uint8_t* row, long bytes) {
  int result = QorSys::filwri(&file, row, bytes);
  // A write that went through still fails if the file itself holds an error; other results become
  // 0, so callers only test for negative ones.
  if (result >= 0) result = file.GetErrorCode() < 0 ? file.GetErrorCode() : 0;
  if (result < 0) ShowWriteFailure(file.GetFileSpec(), result);
  return result;
}

int DifferenceCalculator::CompareRow(const uint8_t* a, const uint8_t* b) {
  const int strideA = mTables[0]->GetChannelCount();
  const int strideB = mTables[1]->GetChannelCount();
  const long bytes = FileColumns();
  switch (mSettings.reportMode) {
    case 1:
      TivaneLib::DifferenceXorRow(a, b, mColumns, mLine.data());
      return mFile.IsOpen() ? WriteRow(mFile, mLine.data(), bytes) : 0;
    case 2:
      // DifferenceBitRow only clears bits, so each row has to start with ones or it would keep the
      // differences of the row before.
      std::fill(mLine.begin(), mLine.end(), uint8_t{0xFF});
      for (const DifferencePair& pair : mPairs) {
        if (!pair.Compared()) continue;
        TivaneLib::DifferenceBitRow(a, strideA, pair.firstAt, b, strideB, pair.secondAt, mColumns,
                                    mLine.data());
      }
      return mFile.IsOpen() ? WriteRow(mFile, mLine.data(), bytes) : 0;
    default:
      for (DifferencePair& pair : mPairs) {
        if (!pair.Compared()) continue;
        // Mode 3, or a pair whose file failed, only adds to the count.
        const bool write = mSettings.reportMode == 0 && pair.HasFile();
        pair.differing +=
            TivaneLib::DifferenceRow(a, strideA, pair.firstAt, b, strideB, pair.secondAt, mColumns,
                                     write ? mLine.data() : nullptr);
        if (!write) continue;
        if (const int result = WriteRow(*pair.file, mLine.data(), bytes); result < 0) {
          // This pair's partial file goes now; the others when the
          // comparison is abandoned.
          pair.file->Discard();
          return result;
        }
      }
      return 0;
  }
}

int DifferenceCalculator::FillMissingRows(int from) {
  // A cancelled comparison, and one without a pair to compare, still leaves
  // whole files: the rows not compared show no difference.
  const long bytes = FileColumns();
  // The same values the row functions give for equal pixels: 128 in gray, all ones in the bitmap,
  // 0 in the CMYK file.
  const uint8_t same = mSettings.reportMode == 0 ? 128 : (mSettings.reportMode == 2 ? 0xFF : 0);
  std::fill(mLine.begin(), mLine.end(), same);
  for (int row = from; row < mRows; ++row) {
    if (mSettings.reportMode == 0) {
      for (DifferencePair& pair : mPairs) {
        if (!pair.HasFile()) continue;
        if (const int result = WriteRow(*pair.file, mLine.data(), bytes); result < 0) {
          pair.file->Discard();
          return result;
        }
      }
    } else if (mFile.IsOpen()) {
      if (const int result = WriteRow(mFile, mLine.data(), bytes); result < 0) return result;
    }
  }
  return 0;
}

int DifferenceCalculator::Results() {
  if (mSettings.reportMode == 1 || mSettings.reportMode == 2) {
    // No file means no result, so the report's count stays negative and it shows no summary.
    if (!mFile.IsOpen()) return 0;
    // Closing comes before the report, because it may still fail and because the difference job
    // opens the file again.
    if (const int result = mFile.Close(); result < 0) return ShowWriteFailure(mFileSpec, result);
    mReport->WholeFileResult(mFileSpec);
    return 0;
  }
  for (DifferencePair& pair : mPairs) {
    if (pair.HasFile()) {
      if (const int result = pair.file->Close(); result < 0) {
        return ShowWriteFailure(pair.location, result);
      }
    }
    // The constant separates a missing counterpart from a count of 0, which means a match.
    const int64_t differing = pair.Compared() ? pair.differing : kDifferenceNoSeparation;
    const bool withFile = mSettings.reportMode == 0 && pair.file && !pair.fileFailed;
    mReport->PairResult(pair.first, pair.second, differing, withFile ? &pair.location : nullptr);
  }
  return 0;
}

// When this is false, Run skips rendering, and FillMissingRows writes every row.
bool DifferenceCalculator::Compares() const {
  return mSettings.reportMode == 1 ||
         std::any_of(mPairs.begin(), mPairs.end(),
                     [](const DifferencePair& pair) { return pair.Compared(); });
}

int DifferenceCalculator::Run() {
  mLine.assign(static_cast<size_t>(std::max(1, FileColumns())), 0);
  // Declared outside the rendering block, because after a cancel it tells how many rows are
  // already written.
  int row = 0;
  // Without a pair that both jobs have there is nothing to render: a job's
  // table may then hold no separation at all, and such a job gives no lines.
  if (Compares()) {
    SC::SP<SC::Options> options = SC::OptionsRipFactory();
    // No noise in gradations, so that identical jobs render identically.
    options->Set("GradationNoise", 0);
    const QorSys::tn_rectangle<int> window{0, 0, mRows, mColumns};
    SC::SP<SC::ConverterStream> streams[2];
    for (int i = 0; i < 2; ++i) {
      // Each job's own aligned area is mapped to the same number of pixels, so row and column mean
      // the same place in both.
      SC::SP<SC::Environment> environment =
          SC::EnvironmentFactory(mJobs[i], mAligned[i], mColumns, mRows);
      SC::SP<SC::CacheObject> cache = SC::CacheObjectFactory(*mJobs[i]);
      QorDB::Object* root = jobGetSpahan(mJobs[i]);
      if (mSettings.reportMode == 1) {
        // Mode 1 needs four bytes a pixel for DifferenceXorRow; the other modes read the channels
        // of the filtered tables.
        streams[i] =
            SC::CmykConverterFactory(environment, mTables[i], window, root, options, cache);
      } else {
        streams[i] = SC::ScanConverterFactory(environment, mTables[i], window, root, options, cache,
                                              SC::ProgressCallback(), 1.0);
      }
    }
    // The section (and with it a cancel in force) ends before the results,
    // so that a cancelled comparison still places its files in the
    // difference job.
    QorSys::Progress progress;
    for (; row < mRows; ++row) {
      const uint8_t* a = streams[0]->GetLine();
      // Both lines are fetched in every turn, which keeps the two streams on the same row.
      const uint8_t* b = streams[1]->GetLine();
      // Asked before the null test, so that a cancel is not reported as a line that could not be
      // rendered.
      if (QorSys::Progress::isCanceled()) break;
      if (!a || !b) {
        ShowText("Cannot compare the jobs: a line could not be rendered", 4);
        return -1;
      }
      if (const int result = CompareRow(a, b); result < 0) return result;
      progress.set(static_cast<double>(row) * 100.0 / mRows);
    }
  }
  // Rows are missing after a cancel, or all of them when no pair was compared.
  if (row < mRows) {
    if (const int result = FillMissingRows(row); result < 0) return result;
  }
  return Results();
}

}  // namespace

int CompareJobs(jobstr* first, jobstr* second, jobstr** differenceJob,
                DifferenceFileHandler& handler, int tag, const DifferenceSettings& settings,
                const DifferencePairEnumerator& pairs) {
  // Always left null; the difference job reaches the caller only through the handler's
  // TakeDifferenceJob.
  if (differenceJob) *differenceJob = nullptr;
  if (!first || !second || first == second) {
    ShowKey("DIF/EQUAL JOBS ALWAYS MATCH", 3);
    return 1;
  }
  try {
    // Lives inside the try block, so that an exception destroys it, and with it the unfinished
    // files and the report, before the code below answers.
    DifferenceCalculator calculator(first, second, handler, tag, settings);
    // A refusal answers 1, a difference file that cannot be made its code.
    if (const int set = calculator.Setup(pairs); set != 0) return set < 0 ? set : 1;
    const int result = calculator.Run();
    // EndReport is left out on purpose here: the destructor then abandons the report.
    if (result < 0) return result;
    // The report hands the difference job to the handler and closes it, so
    // the caller never gets a closed job.
    calculator.EndReport();
    // A cancelled comparison also ends here, with the rest of its files filled.
    return 0;
  } catch (int code) {
    return code;
  } catch (const std::exception& error) {
    ShowText(std::string("Cannot compare the jobs: ") + error.what(), 4);
    return -1;
  }
}
