/*
 * Exports the separations of a job as gravure TIFF images sized by engraving tickets, and writes
 * the results back into those tickets. WriteJob picks the separations, finds a ticket for them in
 * the folder and has ticopenfiles read it, start a copy and open a pending image beside it.
 * Separations that share resolution and oversampling are rendered together by an
 * EngravingRenderer, which feeds rows to extractEngravingRow and so gathers tone histograms and
 * runs of blank rows. An image is closed first, then its ticket is updated with these figures,
 * then the image is committed. The earlier files are replaced when the output set commits at the
 * end, and a failure on the way discards the set.
 */
#include <kernel/output/gravure_jobticket.h>

#include <kernel/edit/boxes.h>
#include <kernel/edit/job_compare.h>
#include <kernel/job/file_state.h>
#include <kernel/job/jobstr.h>
#include <kernel/job/processing_mode.h>
#include <kernel/output/gravure_tiff.h>
#include <kernel/output/tiff_output.h>
#include <kernel/picture/art_rip.h>
#include <kernel/picture/separation_remapping.h>
#include <kernel/render/cache_object.h>
#include <kernel/render/environment.h>
#include <kernel/render/options.h>
#include <kernel/render/scan_converter.h>
#include <kernel/render/separation_table.h>
#include <kernel/separation/separation_list.h>
#include <kernel/separation/separation_usage.h>

#include <appcore/base_color_list.h>
#include <appcore/localization.h>
#include <appcore/reporters.h>
#include <appcore/tiff_writer.h>
#include <genlib/message.h>
#include <objectdb/list.h>
#include <objectdb/units.h>
#include <sysio/fil.h>
#include <sysio/file_error.h>
#include <sysio/output_set.h>
#include <syslib/debug.h>
#include <syslib/file_io.h>
#include <syslib/file_spec.h>
#include <syslib/numbers.h>
#include <syslib/progress.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

namespace TivaneLib {

namespace {

// Size of the arrays indexed by separation number. Numbers below 0 or above 63 are skipped before
// they are used as an index.
constexpr int kEngravingSlots = 64;
constexpr uint32_t kEngravingMagic = 0x666F726D;  // "form"
// The largest ticket copied for its update: a ticket is a few kilobytes.
constexpr long kLargestTicket = 64L << 20;

void EngravingMessage(const char* key, int severity) {
  QorGen::ShowInfoMessage(TivaneCore::GetLocalizedUni16String(key), severity, 1);
}

// A text of the table with one "%s" filled by each value in turn (the
// table's text is never used as a printf format), at most 1000 bytes.
std::string EngravingText(const char* key, const std::vector<std::string>& values) {
  std::string text = TivaneCore::GetLocalizedUTF8String(key);
  size_t from = 0;
  for (const std::string& value : values) {
    const size_t at = text.find("%s", from);
    // Values beyond the number of markers are dropped; markers beyond the number of values stay in
    // the text.
    if (at == std::string::npos) break;
    text.replace(at, 2, value);
    // The search goes on behind the inserted value, so a "%s" inside a job or folder name is not
    // taken for the next marker.
    from = at + value.size();
  }
  if (text.size() > 1000) text.resize(1000);
  return text;
}

// The name that the "SR/S&R OF %s" format takes out of a job name: the
// format's text before its one "%s" must begin the name, and the word that
// follows (up to a blank, at most 255 bytes) is the result. Empty when the
// format has no single "%s" or the name does not match.
std::string StepRepeatName(const std::string& jobName) {
  const std::string format = TivaneCore::GetLocalizedUTF8String("SR/S&R OF %s");
  const size_t marker = format.find("%s");
  // A second '%' after the marker or one before it makes the format unusable here, since the text
  // before the marker could then not be compared literally.
  if (marker == std::string::npos || format.find('%', marker + 2) != std::string::npos ||
      format.find('%') != marker) {
    return {};
  }
  // If the localized format read "S&R OF %s", the prefix would be "S&R OF " and the job name "S&R
  // OF  ABC 2" would give "ABC": further blanks are skipped and the word ends at the next one.
  const std::string prefix = format.substr(0, marker);
  if (jobName.compare(0, prefix.size(), prefix) != 0) return {};
  size_t at = prefix.size();
  while (at < jobName.size() && std::isspace(static_cast<unsigned char>(jobName[at]))) ++at;
  size_t end = at;
  while (end < jobName.size() && end - at < 255 &&
         !std::isspace(static_cast<unsigned char>(jobName[end]))) {
    ++end;
  }
  return jobName.substr(at, end - at);
}

// The whole of the ticket open for reading on `ticket`, into `bytes`: 0, the
// file layer's code of a failed read, or 1 for a ticket of no size or too
// large to be one.
int ReadWholeTicket(QorSys::fil* ticket, std::string& bytes) {
  // Failures are picked up through GetErrorCode after the calls instead of being thrown.
  QorSys::FileErrorScope noThrow(ticket, nullptr);
  const long size = QorSys::filgeteof(ticket);
  if (ticket->GetErrorCode() != 0) return ticket->GetErrorCode();
  // The result is positive on purpose: ticopenfiles fails the whole export on a negative code, but
  // on a positive one it warns and leaves out this separation.
  if (size <= 0 || size > kLargestTicket) return 1;
  bytes.resize(static_cast<size_t>(size));
  QorSys::filpos(ticket, 0);
  const int read = QorSys::filrea(ticket, bytes.data(), size);
  if (ticket->GetErrorCode() != 0) return ticket->GetErrorCode();
  return read;
}

// What a candidate name of a ticket holds.
enum class TicketProbe {
  kTicket,      // a file that starts with the magic
  kNone,        // no file of that name, a folder, a file of another kind
  kRefused,     // a file the system would not open: `code` tells why
  kUnreadable,  // a file whose first bytes the system would not read
};

// Opens the file and compares its first 32 bits with the magic. For kRefused and kUnreadable
// `code` holds the reason that WriteJob reports; with kNone it may be nonzero too, so the result
// has to be looked at first.
TicketProbe ProbeTicket(const QorSys::FileSpec& location, int& code) {
  QorSys::fil probe;
  code = QorSys::openFile(&probe, nullptr, location);
  if (code == QorSys::kFilErrNotFound || code == QorSys::kFilErrFolderNotFound ||
      code == QorSys::kFilErrNotAFile) {
    // A missing name or a folder is no failure: WriteJob goes on to its next candidate name.
    return TicketProbe::kNone;
  }
  if (code != 0) return TicketProbe::kRefused;
  QorSys::FileErrorScope noThrow(&probe, nullptr);
  const uint32_t magic = static_cast<uint32_t>(QorSys::FilRead32(&probe));
  // The code is taken before the file is closed, so it tells about the read and not about the
  // closing.
  code = probe.GetErrorCode();
  probe.Close();
  // A file shorter than the magic is no ticket.
  if (code == QorSys::kFilErrEOF) return TicketProbe::kNone;
  if (code != 0) return TicketProbe::kUnreadable;
  return magic == kEngravingMagic ? TicketProbe::kTicket : TicketProbe::kNone;
}

// The engraving size of a ticket in job units.
int64_t TicketCircumference(const ticoutpartyp& r) {
  // The divisor makes this field count 254000 to the inch, that is 0.0001 mm. At 2540 job units
  // per inch a value of 5080000 is 20 inches and gives 50800.
  return QorSys::muldiv(r.circumference, QorDB::getppi(), 254000);
}
int64_t TicketAxialLength(const ticoutpartyp& r) {
  // This field counts 2540 to the inch, that is 0.01 mm, a hundred times coarser than the
  // circumference. The same 20 inches are stored as 50800 here.
  return QorSys::muldiv(r.axialLength, QorDB::getppi(), 2540);
}

// Turns a length in job units into pixels, with the resolution per centimetre when `metric` is set
// and per inch otherwise. With 2540 units per inch, a length of 2540 at 70 per centimetre is 254
// tenths of a millimetre, so 177.8 pixels, rounded up to 178; at 175 per inch it is 175.
int64_t EngravingPixels(int64_t extent, int resolution, bool metric) {
  const int ppi = QorDB::getppi();
  // Keeps the divisions below from dividing by zero.
  if (ppi <= 0) return 0;
  if (metric) {
    // The length is clamped before the cast to int, so a negative one counts as 0 and one that is
    // too long as INT_MAX.
    const int64_t tenths =
        QorSys::muldiv(static_cast<int>(std::clamp<int64_t>(extent, 0, INT_MAX)), 254, ppi);
    return static_cast<int64_t>(std::ceil(static_cast<double>(tenths) * resolution / 100.0));
  }
  return static_cast<int64_t>(std::ceil(static_cast<double>(extent) * resolution / ppi));
}

// Renders one group of separations of a job at the engraving size of a
// ticket, in engraving orientation (the job's axes exchanged).
class EngravingRenderer {
 public:
  // Does the whole set-up and throws when the size is out of range or no render tree can be made;
  // WriteJob catches this. The job and the progress are kept as plain pointers and must outlive
  // the renderer.
  EngravingRenderer(jobstr* job, SC::SP<SC::SeparationTable> table, const ticoutpartyp& record,
                    QorSys::Progress* progress, bool metric, int resolution, int oversample,
                    bool oversampleAll);
  ~EngravingRenderer();
  // The renderer owns its render tree and deletes it in the destructor, so a copy would delete it
  // twice.
  EngravingRenderer(const EngravingRenderer&) = delete;
  EngravingRenderer& operator=(const EngravingRenderer&) = delete;

  // Writes the images of the slots in the group; `complete` tells which were
  // written whole. 0, or 1 when a line failed, an image failed or the user
  // cancelled.
  int Render(std::array<std::shared_ptr<QorSys::FileIO>, kEngravingSlots>& images,
             const std::array<uint8_t, kEngravingSlots>& inGroup, bool compress, bool allowPackBits,
             std::array<bool, kEngravingSlots>& complete);
  int RowLength() const { return mRowLength; }
  int RowCount() const { return mRowCount; }
  // 256 counts indexed by output tone, where 255 is no ink. The pointer stays good as long as the
  // renderer lives, so the ticket has to be updated before the renderer goes away.
  const uint32_t* Histogram(int slot) const {
    return mHistograms[static_cast<size_t>(slot)].data();
  }
  // Blank stretches of the separation as pairs of first and last row, both included, in rising
  // order.
  const EngravingRuns& Runs(int slot) const { return mRuns[static_cast<size_t>(slot)]; }

 private:
  jobstr* mJob;
  QorSys::tn_rectangle<int> mRectangle{};
  SC::SP<SC::Environment> mEnvironment;
  SC::SP<SC::SeparationTable> mTable;
  // One output row, reused for channel after channel; it has to be written before the next
  // extraction overwrites it.
  std::vector<uint8_t> mRow;
  SC::SP<SC::Options> mOptions;
  // Owned; released with spadel in the destructor.
  QorDB::SpatialTree* mTree = nullptr;
  std::array<EngravingRuns, kEngravingSlots> mRuns;
  // Not owned and may be null: the progress callback checks it.
  QorSys::Progress* mProgress;
  bool mMetric;
  int mResolution;
  std::vector<std::array<uint32_t, 256>> mHistograms;
  int mRowLength = 0;
  int mRowCount = 0;
};

EngravingRenderer::EngravingRenderer(jobstr* job, SC::SP<SC::SeparationTable> table,
                                     const ticoutpartyp& record, QorSys::Progress* progress,
                                     bool metric, int resolution, int oversample,
                                     bool oversampleAll)
    : mJob(job),
      mTable(std::move(table)),
      mProgress(progress),
      mMetric(metric),
      mResolution(resolution),
      mHistograms(kEngravingSlots) {
  for (auto& histogram : mHistograms) histogram.fill(0);
  QorSys::tn_rectangle<int> kept;
  borrec(job, kept);
  const int top = kept.top;
  const int left = kept.left;
  // The sums are made in 64 bits so that a size beyond the int range is noticed before the casts.
  // The throw below comes before the border is changed, so there is nothing to restore yet.
  const int64_t bottom = int64_t{top} + TicketCircumference(record);
  const int64_t right = int64_t{left} + TicketAxialLength(record);
  if (bottom > INT_MAX || right > INT_MAX) throw std::length_error("engraving size too large");
  // The border takes the engraving size while the render is set up.
  struct BorderRestorer {
    jobstr* job;
    QorSys::tn_rectangle<int> border;
    // Runs when the constructor ends, by an exception too, so the job gets its own border back in
    // either case. Render therefore works from mRectangle and the tree, not from the job's border.
    ~BorderRestorer() { bormod(job, border); }
  } restore{job, kept};
  bormod(job, top, static_cast<int>(bottom), left, static_cast<int>(right));
  QorSys::tn_rectangle<int> border;
  // The border is read back after the change, and the sizes below come from what the job now
  // holds, not from the values asked for.
  borrec(job, border);
  mRectangle = {border.left, border.top, border.right, border.bottom};

  const int64_t height = EngravingPixels(int64_t{border.bottom} - border.top, resolution, metric);
  const int64_t width = EngravingPixels(int64_t{border.right} - border.left, resolution, metric);
  int64_t h = height;
  int64_t w = width;
  // These two take the job as it stands, so they have to be called while the border has the
  // engraving size.
  const int64_t exportHeight = gravurePixelHeight(job, resolution, metric ? 1 : 0, nullptr);
  const int64_t exportWidth = gravurePixelWidth(job, resolution, metric ? 1 : 0, nullptr);
  // When the two calculations disagree, the size of the gravure export functions wins and the user
  // is told.
  if (h != exportHeight || w != exportWidth) {
    h = exportHeight;
    w = exportWidth;
    EngravingMessage("GRAVURE JOBTICKET EXPORT/NEW WIDTH OR HEIGHT", 2);
  }
  // Checked before the casts to int, and before buffers and the environment are made from the
  // sizes.
  if (h <= 0 || w <= 0 || h > INT_MAX || w > INT_MAX) {
    throw std::length_error("engraving image size out of range");
  }
  // The axes are exchanged here: a row runs along the circumference and the rows follow the axial
  // length. A height of 4000 and a width of 2500 give 2500 rows of 4000 pixels.
  mRowLength = static_cast<int>(h);
  mRowCount = static_cast<int>(w);
  mEnvironment = SC::EnvironmentFactory(job, mRectangle, mRowLength, mRowCount);
  mRow.assign(static_cast<size_t>(mRowLength), 0);
  mOptions = SC::OptionsRipFactory();
  mOptions->Set("BandsForMultiSteps", 400);
  mOptions->Set("GradationNoise", 123);
  mOptions->Set("RipPlacedTivane", 1);
  mOptions->Set("OversamplingForPlacedTivane", oversample);
  mOptions->Set("OversamplingForAll", oversampleAll ? 1 : 0);
  mOptions->Set("QueryLayerMask", 0x60000);
  mOptions->Set("QueryLayerTarget", 0);
  mOptions->Set("SwapVH", 1);
  mTree =
      ripdupjob(job, jobGetSpahan(job), 0, mRowLength, mRowCount, border.left, border.right, -1);
  // A throw from the constructor means that the destructor does not run, which is fine since there
  // is no tree to release.
  if (!mTree) throw std::runtime_error("no render tree");
}

EngravingRenderer::~EngravingRenderer() {
  if (mTree) QorDB::spadel(mTree);
}

// Pulls interleaved lines from the scan converter, splits them by channel, and passes the rows on
// to one TIFF writer for each separation of the group. The images must stay open until this
// returns, as the writers work on the caller's FileIO objects.
int EngravingRenderer::Render(std::array<std::shared_ptr<QorSys::FileIO>, kEngravingSlots>& images,
                              const std::array<uint8_t, kEngravingSlots>& inGroup, bool compress,
                              bool allowPackBits, std::array<bool, kEngravingSlots>& complete) {
  // What one separation carries through the row loop: `index` is its place within a pixel of the
  // interleaved line, while `slot` selects its image, histogram and runs.
  struct Channel {
    int slot;
    int index;
    // First row of the blank run now open, or the row count when none is open, which is also its
    // starting value.
    int32_t runStart;
    std::unique_ptr<TivaneCore::TiffWriter> writer;
  };
  std::vector<Channel> channels;
  // Counts the channels of the whole table, including those that are skipped below, because the
  // line from the converter holds them all.
  const int stride = mTable->GetChannelCount();
  for (const SC::SeparationTable::ColorNode& node : mTable->Channels()) {
    const int slot = node.separation;
    // The table may hold separations of other groups; they take up room in the line but get no
    // writer.
    if (slot < 0 || slot >= kEngravingSlots || !inGroup[static_cast<size_t>(slot)] ||
        !images[static_cast<size_t>(slot)]) {
      continue;
    }
    auto filter = MakeGravureStripFilter(
        std::make_unique<TivaneCore::FileIOTiffOutStream>(*images[static_cast<size_t>(slot)], true),
        compress, allowPackBits, mOptions->Get("OversamplingForPlacedTivane"), mResolution,
        mMetric);
    TivaneCore::ColorspaceInfo space(1);
    TivaneCore::SeparationInfo info;
    getSeparationInfo(mJob, slot, info);
    space.addSeparation(info);
    auto writer = std::make_unique<TivaneCore::TiffWriter>(
        filter, mRowLength, mRowCount, 8, 1, space, mResolution, 1, mMetric,
        TivaneCore::kTiffOrientationLeftTop, nullptr, 0.0, 0.0, GetTiffVersionCounter(), "");
    channels.push_back({slot, node.index, mRowCount, std::move(writer)});
  }
  SC::SP<SC::CacheObject> cache = SC::CacheObjectFactory(*mJob);
  QorSys::Progress* progress = mProgress;
  SC::SP<SC::ScanConverter> stream = SC::ScanConverterFactory(
      mEnvironment, mTable, {0, 0, mRowCount, mRowLength}, mTree, mOptions, cache,
      [progress](const unsigned& value) {
        if (!progress) return;
        // The row loop holds this lock while it pulls lines, so it is let go around the update of
        // the bar and taken again afterwards.
        QorSys::cancelUnlockProgressBar();
        progress->set(value);
        QorSys::cancelLockProgressBar();
      },
      compress ? 5.5 : 3.0);
  // At least one channel is allowed for, so that the buffer is not empty for a table without
  // channels.
  std::vector<uint8_t> line(static_cast<size_t>(std::max(stride, 1)) *
                            static_cast<size_t>(mRowLength));
  int result = 0;
  // Held during the loop. Cancelling and a failed line leave by `break`, not by `return`, so that
  // the unlock behind the loop is reached.
  QorSys::cancelLockProgressBar();
  for (int r = 0; r < mRowCount; ++r) {
    if (QorSys::Progress::isCanceled()) {
      result = 1;
      break;
    }
    if (!stream->GetLineInto(line.data())) {
      EngravingMessage("GRAVURE JOBTICKET EXPORT/FAILED", 3);
      result = 1;
      break;
    }
    for (Channel& channel : channels) {
      const size_t s = static_cast<size_t>(channel.slot);
      extractEngravingRow(line.data(), channel.index, stride, mRowLength, r, mRowCount, mRow.data(),
                          mHistograms[s].data(), mRuns[s], channel.runStart);
      // A failed write drops this writer alone; the other images go on. The missing writer marks
      // the image as not whole after the loop.
      if (channel.writer && !channel.writer->Write(mRow.data())) channel.writer.reset();
    }
  }
  QorSys::cancelUnlockProgressBar();
  // An image that did not get every row gets no directory: no reader takes
  // it for a shorter one, and its ticket is not updated.
  for (Channel& channel : channels) {
    // `result` may already be 1 from a cancel, a failed line or a channel earlier in this list,
    // and then an image is not complete even if its own writer finished.
    const bool whole = channel.writer && channel.writer->Finish();
    complete[static_cast<size_t>(channel.slot)] = whole && result == 0;
    if (!whole) result = 1;
  }
  return result;
}

}  // namespace

// Takes one channel out of an interleaved line, inverts it and adds it to the histogram and the
// blank runs. Rows must come in order from 0, with `runStart` set to `rowCount` at first and the
// histogram zeroed by the caller. With 6 rows, of which 0, 1 and 5 are blank, row 2 closes the run
// (0, 1), and row 5 opens and closes (5, 5).
void extractEngravingRow(const uint8_t* line, int channel, int stride, int rowLength, int row,
                         int rowCount, uint8_t* out, uint32_t histogram[256], EngravingRuns& runs,
                         int32_t& runStart) {
  bool blank = true;
  for (int i = 0; i < rowLength; ++i) {
    // Pixel 3 of channel 2 in a line of 4 channels is byte 2 + 3 * 4 = 14.
    const uint8_t ink = line[static_cast<size_t>(channel) + static_cast<size_t>(i) * stride];
    if (ink != 0) blank = false;
    // Ink 0 becomes tone 255 and full ink 255 becomes 0; both the image and the histogram use this
    // inverted value.
    const uint8_t tone = static_cast<uint8_t>(255 - ink);
    out[i] = tone;
    ++histogram[tone];
  }
  // The row count serves as the mark for "no run open", since it can never be a row number.
  const bool open = runStart != rowCount;
  const bool last = row == rowCount - 1;
  if (blank) {
    if (!open) runStart = row;
    // No inked row follows the last one, so a run that reaches the end has to be closed here or it
    // would be lost.
    if (last) {
      runs.emplace_back(runStart, rowCount - 1);
      runStart = rowCount;
    }
  } else if (open) {
    runs.emplace_back(runStart, row - 1);
    runStart = rowCount;
  }
}

// Tells whether the folder holds exactly `expected` files whose names begin with its own name.
// Subfolders and files ending in ".tif" are not counted, as the images lie beside the tickets. A
// folder that cannot be opened gives false, even when 0 files are expected.
bool countTicketFiles(int expected, const QorSys::FileSpec& folder) {
  std::string name = folder.GetNameAsUtf8();
  // Without the '#' of a job's own folder, "ABC#" matches both "ABC1" and "ABC#1".
  if (!name.empty() && name.back() == '#') name.pop_back();
  int count = 0;
  std::error_code error;
  for (std::filesystem::directory_iterator it(folder.GetPath(), error), end; !error && it != end;
       it.increment(error)) {
    if (it->is_directory(error)) continue;
    const std::filesystem::path entry = it->path().filename();
    if (entry.extension() == ".tif") continue;
    if (entry.string().compare(0, name.size(), name) == 0) ++count;
  }
  return !error && count == expected;
}

GravureJobticketEngine::GravureJobticketEngine(GravureJobticket::Interface& host) : mHost(host) {}
GravureJobticketEngine::GravureJobticketEngine(const GravureJobticketEngine& other) = default;
GravureJobticketEngine::~GravureJobticketEngine() = default;

// Zero means per inch, other values per centimetre. The default resolution is converted along with
// the unit: 254 per inch becomes 100 per centimetre. Rounding can lose a little on the way back:
// 72 becomes 28, and 28 becomes 71.
void GravureJobticketEngine::SetResolutionUnit(int unit) {
  if (unit != mResolutionUnit) {
    mDefaultResolution = unit != 0 ? QorSys::iround(mDefaultResolution / 2.54)
                                   : QorSys::iround(mDefaultResolution * 2.54);
  }
  mResolutionUnit = unit;
}

int GravureJobticketEngine::ReportWriteFailure(const std::string& path, const std::string& reason) {
  return ReportFileFailure("cannot write", path, reason);
}

// Reports the failure and gives -1, so that ticopenfiles can return it directly as its own failure
// code.
int GravureJobticketEngine::ReportFileFailure(const char* what, const std::string& path,
                                              const std::string& reason) {
  mHost.Report(GravureJobticket::kReportError, std::string(what) + " " + path + ": " + reason, 1);
  return -1;
}

// Reads one ticket and prepares its outputs. The result is 1 when `ticket` is open on the new copy
// and `output` and `image` are set, 0 when the separation is to be left out, and -1 when the
// export must fail. WriteJob relies on this difference: after -1 nothing is rendered.
int GravureJobticketEngine::ticopenfiles(jobstr* job, QorSys::fil* ticket,
                                         std::unique_ptr<QorSys::ReplacingOutput>& output,
                                         std::shared_ptr<QorSys::FileIO>& image,
                                         ticoutpartyp* record, int separation,
                                         const QorSys::filref* ticketRef) {
  const int opened = mHost.OpenTicket(ticket, ticketRef, GetSeparationName(job, separation));
  // This answer of the host is treated as a cancel; WriteJob sees the flag after the call and ends
  // its search for tickets.
  if (opened == -3) {
    QorSys::cancelset(true);
    return 0;
  }
  // A ticket that is there but cannot be opened (no right to read it, no
  // descriptor left) fails the export with the system's reason; one gone
  // since it was found is missing.
  if (opened < 0 && opened != QorSys::kFilErrNotFound && ticketRef) {
    return ReportFileFailure("cannot open", ticketRef->getFullPathAsUtf8(),
                             QorSys::GetFileErrorReason(opened));
  }
  if (opened != 0) {
    EngravingMessage("GRAVURE JOBTICKET EXPORT/NO JOB TICKET FILE", 2);
    return 0;
  }
  // Taken while the ticket is open, because its location is needed after the close, and
  // `ticketRef` may be null.
  QorSys::filref reference;
  QorSys::filrefnew(&reference, ticket);
  if (readEngravingTicket(record, ticket, job, mHost) != 0 ||
      loadEngravingTicketBuffers(record, ticket) != 0) {
    QorSys::filclo(ticket);
    return 0;
  }
  // Zero stands for "not given by the ticket"; WriteJob then puts the engine's defaults in their
  // place.
  record->resolution = record->oversample = 0;
  int32_t values[4];
  if (readEngravingParameters(*record, ticket, values)) {
    const int resolution = values[1];
    int factor = values[3];
    // Another unit is only logged; the resolution is still taken as one per centimetre.
    if (values[0] != 3) QorSys::debug("resolution unit must be cm");
    if (factor < 0 || factor > 8) {
      QorSys::debug("invalid oversample factor in jobticket: %d", factor);
      factor = 0;
    }
    // Factors 0 and 1 both mean no oversampling and are stored as 1, so they fall into the same
    // group. A factor of 9 is logged, set to 0 and ends up as 1 as well, while 4 stays 4.
    if (factor < 2) factor = 1;
    // The user is only told of a difference; the ticket's own value is what goes into the record.
    if (resolution != mDefaultResolution) {
      QorGen::message(
          2, 1,
          FormatDifferenceMessage("GRAVURE RESOLUTION DIFFERENT", std::to_string(resolution))
              .c_str());
    }
    if (factor != mDefaultOversample) {
      QorGen::message(
          2, 1,
          FormatDifferenceMessage("GRAVURE OVERSAMPLING DIFFERENT", std::to_string(factor))
              .c_str());
    }
    // Ticket resolutions count per centimetre, so the engine's default is brought to the same
    // unit: 300 per inch becomes 118. The change outlasts this call, and WriteJob passes the new
    // unit on to the renderer.
    if (mResolutionUnit != 1) {
      mDefaultResolution = QorSys::iround(mDefaultResolution / 2.54);
      mResolutionUnit = 1;
    }
    record->resolution = resolution;
    record->oversample = factor;
  }
  // The update goes into a new copy of the ticket.
  std::string earlier;
  // The whole ticket is read before it is closed, as the same `ticket` object is opened again
  // below for the copy.
  const int read = ReadWholeTicket(ticket, earlier);
  QorSys::filclo(ticket);
  if (read < 0) {
    return ReportFileFailure("cannot read", reference.getFullPathAsUtf8(),
                             QorSys::GetFileErrorReason(read));
  }
  if (read != 0) {
    mHost.Report(GravureJobticket::kReportWarning,
                 "cannot read the ticket " + reference.getFullPathAsUtf8(), 0);
    return 0;
  }

  // The cylinder must be the job's size, give or take one unit.
  QorSys::tn_rectangle<int> border;
  borrec(job, border);
  // Rounding between ticket units and job units may put the sizes one apart. From a difference of
  // 2 on the host decides: true leaves the separation out, false goes on with the ticket's size.
  if (std::abs(TicketCircumference(*record) - (int64_t{border.bottom} - border.top)) > 1 ||
      std::abs(TicketAxialLength(*record) - (int64_t{border.right} - border.left)) > 1) {
    if (mHost.StopOnSizeMismatch(TivaneCore::GetLocalizedUTF8String(
            "GRAVURE JOBTICKET EXPORT/ENGRAVING SIZE AND TIVANE JOB SIZE DIFFER"))) {
      return 0;
    }
  }
  // The ticket's copy is a save: closed whole after the update, it replaces
  // the ticket (with the images, while an output set is open).
  const std::string ticketPath = reference.getFullPathAsUtf8();
  if (const int saved = QorSys::filsav(ticket, nullptr, reference, 0); saved != 0) {
    return ReportWriteFailure(ticketPath, QorSys::GetFileErrorReason(saved));
  }
  {
    QorSys::FileErrorScope noThrow(ticket, nullptr);
    QorSys::filwri(ticket, earlier.data(), static_cast<long>(earlier.size()));
    // Flushed here so that a full disk, for instance, shows up before the image is made and
    // rendered.
    QorSys::filflu(ticket);
  }
  if (const int error = ticket->GetErrorCode(); error != 0) {
    ticket->Discard();
    return ReportWriteFailure(ticketPath, QorSys::GetFileErrorReason(error));
  }
  const QorSys::FileSpec ticketLocation = reference.convertToFileSpec();
  char name[256];
  filnamcon2(name, ticketLocation.GetNameAsUtf8().c_str(), "tif");
  record->imageName = name;
  // The image lies beside its ticket. Its name stays in the record, which is handed to
  // updateEngravingTicket later.
  const QorSys::FileSpec imageLocation = ticketLocation.ToSibling(record->imageName);
  // The image is a new, unnamed file until it is whole and its ticket
  // updated: a failure or a kill leaves the earlier image as it was.
  auto made = std::make_unique<QorSys::ReplacingOutput>();
  // From here on a failure has to discard the ticket's copy as well, since it is already open and
  // filled.
  if (!made->Open(imageLocation.GetPath().string())) {
    ticket->Discard();
    mHost.Report(GravureJobticket::kReportError, made->Error(), 1);
    return -1;
  }
  auto file = std::make_shared<QorSys::FileIO>(imageLocation);
  // Writes go through the descriptor of the pending output; the location only gives the object the
  // final name for messages.
  if (!file->OpenDescriptor(made->Descriptor())) {
    ticket->Discard();
    return ReportWriteFailure(imageLocation.GetPathAsUtf8(), std::strerror(file->GetLastError()));
  }
  mHost.TiffCreated(imageLocation);
  // The caller's pointers are set on success alone, so after a failure there is no half-prepared
  // image for WriteJob to render into.
  output = std::move(made);
  image = std::move(file);
  return 1;
}

// Returns 0 on success and 1 on failure or cancel. A separation without a ticket is warned about
// and left out, and the export can still succeed with the others. If one group fails, the files of
// the groups that went well are discarded too.
int GravureJobticketEngine::WriteJob(jobstr* job, const QorSys::filref& folder, bool oversampleAll,
                                     bool compress, bool allowPackBits, bool checkTicketCount,
                                     bool searchPlacedSeparations, bool byOutputNeed) {
  if (!job) return 1;
  ProcessingMode scope(job, true);
  scope.SetReporterID(job, TivaneCore::RegisterReporter(TivaneCore::GetLocalizedUni16String(
                               "GRAVURE JOBTICKET EXPORT/REPORTER")));
  // Checked before files are opened, so a refused job leaves the folder untouched.
  if (!checkGravureBlendModes(job)) {
    EngravingMessage("GRAVURE TIFF EXPORT/NONWHITEPRESERVING BLENDMODE", 3);
    return 1;
  }

  // The ticket folder: the job's own subfolder when there is one.
  QorSys::FileSpec tickets = folder.convertToFileSpec();
  if (tickets.IsValid()) {
    const std::string jobName = filnam(job) ? filnam(job) : "";
    // For a job named "ABC" this is "ABC#".
    const QorSys::FileSpec own = tickets.ToFile(jobName + "#");
    if (!jobName.empty() && own.DoesExist()) {
      tickets = own;
    } else {
      // A step-and-repeat job falls back on the folder of the name it repeats, looked up without a
      // '#'. If that is missing too, the given folder itself is searched.
      const std::string repeated = StepRepeatName(jobName);
      if (!repeated.empty() && tickets.ToFile(repeated).DoesExist()) {
        tickets = tickets.ToFile(repeated);
      }
    }
  }

  std::array<int, kEngravingSlots> selected{};
  // Selecting by output need asks the job's remapper; without one nothing is selected and the
  // export ends with 1. The checks of the folder and of the number of tickets belong to the other
  // branch.
  if (byOutputNeed) {
    if (searchPlacedSeparations && job->pdfRemapper)
      job->pdfRemapper->SearchSeparations(job, false);
    for (int i = 0; i < kEngravingSlots; ++i) {
      const int slot = sepsoruse(job, i, false);
      if (slot >= 0 && slot < kEngravingSlots && job->pdfRemapper &&
          job->pdfRemapper->NeedsOutputting(job, slot)) {
        selected[static_cast<size_t>(slot)] = 1;
      }
    }
  } else {
    std::vector<int> usage(kEngravingSlots, 0);
    sepsearch(job, usage, 0, false, false);
    for (int slot = 0; slot < kEngravingSlots; ++slot) {
      // Bit 4 is ignored: usage values 1 and 5 select the separation, while 0, 3 and 4 do not.
      selected[static_cast<size_t>(slot)] = (usage[static_cast<size_t>(slot)] & ~4) == 1 ? 1 : 0;
    }
    if (!tickets.IsValid() || !tickets.IsFolder()) {
      mHost.Report(GravureJobticket::kReportError,
                   EngravingText("Could not find ticket folder %s", {tickets.GetPathAsUtf8()}), 1);
      return 1;
    }
    if (checkTicketCount) {
      int count = 0;
      for (int s : selected) count += s;
      if (!countTicketFiles(count, tickets)) {
        mHost.Report(GravureJobticket::kReportError,
                     "Number of separations not matching number of tickets", 1);
        return 1;
      }
    }
  }

  // The new images and tickets wait in an output set of the ticket folder
  // until all of them are whole (a set the caller holds open takes them).
  std::optional<QorSys::OutputSet> outputs;
  // Opened before the first ticket is copied, so that the copies and images made below wait in it.
  if (tickets.IsValid()) outputs.emplace(tickets.GetPath().string());
  // These arrays are indexed by separation number, whereas the tickets are named after positions
  // in the job.
  std::array<QorSys::fil, kEngravingSlots> ticketFiles;
  std::array<std::unique_ptr<QorSys::ReplacingOutput>, kEngravingSlots> imageOutputs;
  std::array<std::shared_ptr<QorSys::FileIO>, kEngravingSlots> images;
  std::vector<ticoutpartyp> records(kEngravingSlots);
  std::array<uint8_t, kEngravingSlots> ticketOpen{}, grouped{}, updated{};
  bool outputFailed = false;

  // Looking up the tickets.
  const int positions = sepfrejob(job);
  for (int j = 0; j < positions; ++j) {
    // Maps a position in the job to its separation number; positions without a usable number or
    // not selected are passed over.
    const int slot = sepsoruse(job, j, false);
    if (slot < 0 || slot >= kEngravingSlots || selected[static_cast<size_t>(slot)] != 1) continue;
    const size_t s = static_cast<size_t>(slot);
    QorSys::filref ticketRef;
    bool found = false;
    if (tickets.IsValid()) {
      // Positions count from 0 and ticket names from 1. In a folder named "ABC" the first position
      // looks for "ABC1", then for the same name with a blank at its end.
      const std::string base = tickets.GetNameAsUtf8() + std::to_string(j + 1);
      for (const std::string& candidate : {base, base + " "}) {
        const QorSys::FileSpec location = tickets.ToFile(candidate);
        int code = 0;
        const TicketProbe probe = ProbeTicket(location, code);
        // A name the system would not open may be the ticket: not told
        // from a missing one, the export would leave its separation out.
        if (probe == TicketProbe::kRefused || probe == TicketProbe::kUnreadable) {
          ReportFileFailure(probe == TicketProbe::kRefused ? "cannot open" : "cannot read",
                            location.GetPathAsUtf8(), QorSys::GetFileErrorReason(code));
          outputFailed = true;
          break;
        }
        if (probe == TicketProbe::kTicket && ticketRef.convertFromFileSpec(location) == 0) {
          found = true;
          break;
        }
      }
    }
    if (outputFailed) {
      // Forgetting the tickets opened so far leaves no groups, so nothing is rendered; the
      // clean-up at the end discards their copies.
      ticketOpen.fill(0);
      break;
    }
    if (found) {
      const int opened = ticopenfiles(job, &ticketFiles[s], imageOutputs[s], images[s], &records[s],
                                      slot, &ticketRef);
      ticketOpen[s] = opened == 1 ? 1 : 0;
      // A file that cannot be made fails the export: nothing is rendered.
      if (opened < 0) outputFailed = true;
      if (QorSys::Progress::isCanceled() || outputFailed) {
        ticketOpen.fill(0);
        break;
      }
    } else {
      mHost.Report(GravureJobticket::kReportWarning,
                   EngravingText("GRAVURE JOBTICKET EXPORT/NO JOB TICKET FILE FOR SEPARATION IN "
                                 "FOLDER",
                                 {GetSeparationName(job, slot), tickets.GetPathAsUtf8()}),
                   0);
      ticketOpen[s] = 0;
    }
  }

  // Groups of separations sharing resolution and oversample factor.
  struct Group {
    int resolution;
    int oversample;
  };
  std::vector<Group> groups;
  // A zero in the record is replaced by the engine's default as it stands at the time of the call.
  auto effective = [&](size_t s) {
    return Group{records[s].resolution != 0 ? records[s].resolution : mDefaultResolution,
                 records[s].oversample != 0 ? records[s].oversample : mDefaultOversample};
  };
  for (int i = 0; i < kEngravingSlots; ++i) {
    const int slot = sepsoruse(job, i, false);
    if (slot < 0 || slot >= kEngravingSlots) continue;
    const size_t s = static_cast<size_t>(slot);
    if (!ticketOpen[s] || selected[s] != 1) continue;
    const Group pair = effective(s);
    bool known = false;
    for (const Group& g : groups) {
      known = known || (g.resolution == pair.resolution && g.oversample == pair.oversample);
    }
    if (!known) groups.push_back(pair);
  }
  int64_t total = 0;
  for (const Group& g : groups) total += int64_t{g.resolution} * g.oversample;
  std::vector<int> parts{0};
  for (size_t g = 0; g + 1 < groups.size(); ++g) {
    parts.push_back(static_cast<int>(
        total > 0 ? int64_t{groups[g].resolution} * groups[g].oversample * 100 / total : 0));
  }
  parts.push_back(100);
  // The list of parts has one entry more than there are groups. Without groups it is just 0 and
  // 100, which suits the single part asked for here.
  QorSys::Progress progress(std::max<int>(1, static_cast<int>(groups.size())), parts.data());
  progress.setString(TivaneCore::GetLocalizedUTF8String("EXPORTING").c_str());

  int result = positions == 0 ? 1 : 0;
  // Drops separations without an open ticket, so that the table made below does not include them.
  for (int s = 0; s < kEngravingSlots; ++s) {
    if (selected[static_cast<size_t>(s)] == 1 && !ticketOpen[static_cast<size_t>(s)]) {
      selected[static_cast<size_t>(s)] = 0;
    }
  }
  const int savedResolution = mDefaultResolution;
  const int savedOversample = mDefaultOversample;
  for (const Group& group : groups) {
    if (QorSys::Progress::isCanceled()) {
      result = 1;
      break;
    }
    mDefaultResolution = group.resolution;
    mDefaultOversample = group.oversample;
    std::array<uint8_t, kEngravingSlots> inGroup{};
    int first = -1;
    for (int s = 0; s < kEngravingSlots; ++s) {
      const size_t i = static_cast<size_t>(s);
      // A separation that was already taken by an earlier group is not rendered again.
      if (selected[i] != 1 || grouped[i]) continue;
      const Group pair = effective(i);
      if (pair.resolution == group.resolution && pair.oversample == group.oversample) {
        inGroup[i] = 1;
        grouped[i] = 1;
      }
    }
    // The filter passes the selected separations of all groups, not just this one; Render uses
    // `inGroup` to write only the images that belong here.
    std::vector<uint8_t> passing(kEngravingSlots, 0);
    for (int s = 0; s < kEngravingSlots; ++s) {
      passing[static_cast<size_t>(s)] = selected[static_cast<size_t>(s)] == 1 ? 1 : 0;
    }
    std::array<bool, kEngravingSlots> complete{};
    // Starts as failed, so a table without a real separation, where `first` stays -1, fails the
    // group without rendering.
    int groupResult = 1;
    try {
      SC::SP<SC::SeparationTable> table = SC::SeparationTableJobFactory(
          job, SC::SomePassSeparationFilter(passing), false, false, false);
      for (const SC::SeparationTable::ColorNode& node : table->Channels()) {
        if (node.separation >= 0) {
          first = node.separation;
          break;
        }
      }
      if (first >= 0) {
        EngravingRenderer renderer(job, table, records[static_cast<size_t>(first)], &progress,
                                   mResolutionUnit == 1, group.resolution, group.oversample,
                                   oversampleAll);
        groupResult = renderer.Render(images, inGroup, compress, allowPackBits, complete);
        progress.nextPart();
        // An image that could not be written whole, with the system's reason.
        for (size_t s = 0; s < kEngravingSlots; ++s) {
          // An image can also be incomplete because of a cancel or a failed line; without a system
          // error there is no reason to report here.
          if (inGroup[s] && images[s] && !complete[s] && images[s]->GetLastError() != 0) {
            ReportWriteFailure(images[s]->GetFileSpec().GetPathAsUtf8(),
                               std::strerror(images[s]->GetLastError()));
          }
        }
        bool any = false;
        // After a cancel no ticket is updated, even if some images were finished.
        if (!QorSys::Progress::isCanceled()) {
          for (int m = 0; m < positions; ++m) {
            const int slot = sepsoruse(job, m, false);
            if (slot < 0 || slot >= kEngravingSlots) continue;
            const size_t s = static_cast<size_t>(slot);
            if (!ticketOpen[s] || !inGroup[s] || selected[s] != 1 || !complete[s]) continue;
            const std::string imagePath = images[s]->GetFileSpec().GetPathAsUtf8();
            // Closing can still bring up a write error, so it comes before the ticket is updated
            // to go with this image.
            if (!images[s]->Close()) {
              ReportWriteFailure(imagePath, std::strerror(images[s]->GetLastError()));
              groupResult = 1;
              break;
            }
            images[s].reset();
            // The ticket's copy is closed by the update: it waits in the set.
            const std::string ticketPath = ticketFiles[s].GetPathAsUtf8();
            // The path was fetched beforehand for the message, because the update closes the file.
            // The histogram and the runs belong to the renderer, which is still alive here.
            if (const int updatedTicket =
                    updateEngravingTicket(job, &ticketFiles[s], &records[s], slot,
                                          renderer.Histogram(slot), renderer.Runs(slot));
                updatedTicket != 0) {
              ReportWriteFailure(ticketPath, QorSys::GetFileErrorReason(updatedTicket));
              groupResult = 1;
              break;
            }
            if (!imageOutputs[s]->Commit()) {
              mHost.Report(GravureJobticket::kReportError, imageOutputs[s]->Error(), 1);
              groupResult = 1;
              break;
            }
            // A committed output is let go, so the clean-up at the end does not discard it.
            imageOutputs[s].reset();
            updated[s] = 1;
            any = true;
          }
        }
        // A group that updated no ticket counts as failed, even if its rendering went through.
        if (!any) groupResult = 1;
      }
    } catch (const std::exception& e) {
      QorSys::debug("engraving render: %s", e.what());
      EngravingMessage("GRAVURE JOBTICKET EXPORT/FAILED", 3);
      groupResult = 1;
    }
    // The remaining groups are still rendered after a failure, but a later success does not clear
    // the result.
    if (groupResult != 0) result = 1;
    mDefaultResolution = savedResolution;
    mDefaultOversample = savedOversample;
  }
  if (groups.empty() || outputFailed) result = 1;

  // Images without an updated ticket and copies of tickets not updated are
  // dropped: their earlier files stay.
  for (size_t i = 0; i < kEngravingSlots; ++i) {
    // The image object writes through the output's descriptor, so it is released before the output
    // is discarded.
    images[i].reset();
    if (imageOutputs[i]) imageOutputs[i]->Discard();
    imageOutputs[i].reset();
    // The update closes a ticket's copy, so a file still open here was not updated.
    if (ticketFiles[i].IsOpen()) ticketFiles[i].Discard();
  }
  if (outputs) {
    // The set is taken or dropped as a whole: tickets and images already committed into it go too
    // when a later one failed.
    if (result != 0) {
      outputs->Discard();
    } else if (!outputs->Commit()) {
      mHost.Report(GravureJobticket::kReportError, outputs->Error(), 1);
      result = 1;
    }
  }
  return result;
}

}  // namespace TivaneLib
