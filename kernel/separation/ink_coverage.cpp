/*
 * Measures how much area each separation of a job inks and reports it as tab-separated text or as
 * a PDF page. calculateInkCoverage renders the job at a low resolution, sums the samples of each
 * separation, scales the sums to an area and puts the results in the global inks and in the job's
 * separation records. The globals inks and inkres serve one job at a time: OnInkJobEvent loads
 * them from the job's InkCoverage record on activation and puts them back on deactivation. Both
 * reports read inks, so they fit a job only while the globals hold its values. ripinkini must have
 * run before jobs are created, or they get no record from here.
 */
#include <kernel/separation/ink_coverage.h>

#include "kernel/separation/separation_parameters_p.h"

#include <kernel/edit/boxes.h>
#include <kernel/job/file_state.h>
#include <kernel/job/job_controller.h>
#include <kernel/job/jobstr.h>
#include <kernel/render/cache_object.h>
#include <kernel/render/environment.h>
#include <kernel/render/options.h>
#include <kernel/render/scan_converter.h>
#include <kernel/render/separation_table.h>
#include <kernel/separation/separation_colors.h>
#include <kernel/separation/separation_list.h>
#include <kernel/separation/separation_parameters.h>

#include <appcore/localization.h>
#include <appcore/output_document.h>
#include <genlib/event.h>
#include <genlib/message.h>
#include <genlib/units.h>
#include <objectdb/list.h>
#include <objectdb/units.h>
#include <sysio/fil.h>
#include <sysio/file_error.h>
#include <syslib/datetime.h>
#include <syslib/numbers.h>
#include <syslib/progress.h>
#include <syslib/text.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

// Inked area by separation slot, in the square of the unit the boxes are measured in. Infinity
// means not calculated, which differs from 0, a calculated slot without ink.
double inks[64] = {HUGE_VAL, HUGE_VAL, HUGE_VAL, HUGE_VAL, HUGE_VAL, HUGE_VAL, HUGE_VAL, HUGE_VAL,
                   HUGE_VAL, HUGE_VAL, HUGE_VAL, HUGE_VAL, HUGE_VAL, HUGE_VAL, HUGE_VAL, HUGE_VAL,
                   HUGE_VAL, HUGE_VAL, HUGE_VAL, HUGE_VAL, HUGE_VAL, HUGE_VAL, HUGE_VAL, HUGE_VAL,
                   HUGE_VAL, HUGE_VAL, HUGE_VAL, HUGE_VAL, HUGE_VAL, HUGE_VAL, HUGE_VAL, HUGE_VAL,
                   HUGE_VAL, HUGE_VAL, HUGE_VAL, HUGE_VAL, HUGE_VAL, HUGE_VAL, HUGE_VAL, HUGE_VAL,
                   HUGE_VAL, HUGE_VAL, HUGE_VAL, HUGE_VAL, HUGE_VAL, HUGE_VAL, HUGE_VAL, HUGE_VAL,
                   HUGE_VAL, HUGE_VAL, HUGE_VAL, HUGE_VAL, HUGE_VAL, HUGE_VAL, HUGE_VAL, HUGE_VAL,
                   HUGE_VAL, HUGE_VAL, HUGE_VAL, HUGE_VAL, HUGE_VAL, HUGE_VAL, HUGE_VAL, HUGE_VAL};
// Resolution of the active job and the starting value for the record of a new one.
// calculateInkCoverage works with its own argument and leaves this unchanged.
int inkres = 75;

// A new record starts as not calculated, so the first activation looks each slot up in the
// separation records.
InkCoverage::InkCoverage() { std::fill(std::begin(values), std::end(values), HUGE_VAL); }

namespace {

// Every formatted text of the reports fits a buffer of this size.
constexpr size_t kReportTextSize = 256;

// Also sent with a null job and after a failed calculation, because inks has been reset by then
// and listeners would otherwise go on showing old values.
void SendInkCoverageChanged(jobstr* job) {
  TivaneLib::JobController::Instance().DispatchJobEvent(
      TivaneLib::JobController::kInkCoverageChanged, job);
}

// The limit of 64 is the size of inks and of the arrays in calculateInkCoverage; a null job or one
// without separations counts 0, so the loops over positions do nothing.
int SeparationCount(const jobstr* job) {
  return job && job->separations ? std::clamp(job->separations->count, 0, 64) : 0;
}

// The slot a report line shows, -1 for an empty line: a named, enabled
// separation that the artwork uses and that is not technical.
int ReportedSlot(const jobstr* job, int position) {
  // Positions are display order, while inks is indexed by slot. The range check keeps the result
  // usable as an index into inks.
  const int slot = sepsoruse(job, position, false);
  if (slot < 0 || slot >= 64) return -1;
  if ((sepisused(job, slot, false) & 1) == 0) return -1;
  if (separationIsTechnical(job, slot)) return -1;
  return slot;
}

// A text of spaces alone becomes empty: find_first_not_of then gives npos, and erase removes
// everything.
std::string TrimLeft(std::string text) {
  text.erase(0, text.find_first_not_of(' '));
  return text;
}

std::string AreaText(double area) { return TrimLeft(QorGen::sqdistostr(area)); }

// The percentage of the reference area, rounded to single precision; 0 when
// the reference area is 0.
float Percentage(double area, double reference) {
  // An area of 25 in a reference of 200 gives 12.5. The test comes first because a division by 0
  // would put infinity or NaN in the report.
  if (reference == 0.0) return 0.0F;
  return static_cast<float>(area * 100.0 / reference);
}

// A localised format filled with string arguments ("%s" and "%%" only),
// cut at a character boundary to fit the report's buffers.
std::string FillFormat(const char* key, std::initializer_list<std::string_view> arguments) {
  // The limit is one less than the buffer size, 255 bytes, which leaves room for a terminating
  // zero.
  return FormatSeparationText(TivaneCore::GetLocalizedUTF8String(key), arguments,
                              kReportTextSize - 1);
}

std::string Bounded(std::string text) {
  TivaneLib::CutUTF8(text, kReportTextSize - 1);
  return text;
}

// Covers both marks for a missing value: the infinity set here and the negative value that can
// come from the separation records. A plain 0 counts as calculated.
bool NotCalculated(double value) { return std::isinf(value) || value < 0; }

// Owns the life of job->inkCoverage and swaps the globals between jobs. The record is the resting
// place of a job's values; while the job is active, inks and inkres are the ones in use.
void OnInkJobEvent(const QorGen::Event& event) {
  jobstr* job = event.GetJob();
  if (!job) return;
  switch (event.GetID()) {
    case kJobEventCreated: {
      // Deleting first keeps a repeated creation event from leaking the earlier record.
      delete job->inkCoverage;
      job->inkCoverage = new InkCoverage();
      // Both resolutions start equal. A later difference between them is how activation recognises
      // that another resolution was chosen, which the job's stored one must not replace.
      job->inkCoverage->resolution = job->inkCoverage->storedResolution = inkres;
      break;
    }
    case kJobEventClosing:
      delete job->inkCoverage;
      // The null pointer makes later events and the resolution functions skip the record instead
      // of using freed memory.
      job->inkCoverage = nullptr;
      break;
    case kJobEventActivated: {
      InkCoverage* record = job->inkCoverage;
      if (!record) break;
      // A job not calculated in this session shows what its separation
      // records hold. Values without a calculation (+infinity, or -1 "none"
      // taken from the records before) are looked up again: a job is
      // activated when its window opens, before its file is read.
      // The resolution too, unless the user chose another meanwhile.
      if (NotCalculated(record->values[1]) && record->resolution == record->storedResolution) {
        record->resolution = record->storedResolution = getInkResolution(job);
      }
      inkres = record->resolution;
      for (int i = 0; i < 64; ++i) {
        // Calculated values stay as they are; only the missing ones are looked up, so results of
        // this session survive switching between jobs.
        if (NotCalculated(record->values[i])) record->values[i] = sepGetInkCover(job, i);
        inks[i] = record->values[i];
      }
      break;
    }
    case kJobEventDeactivated: {
      InkCoverage* record = job->inkCoverage;
      if (!record) break;
      // Only resolution is updated, not storedResolution. If inkres was changed while the job was
      // active, the two now differ and the next activation keeps the choice.
      record->resolution = inkres;
      std::copy(std::begin(inks), std::end(inks), std::begin(record->values));
      break;
    }
    default:
      break;
  }
}

}  // namespace

// The flag keeps the handler from being registered twice, so further calls do nothing.
void ripinkini() {
  static bool registered = false;
  if (registered) return;
  registered = true;
  QorGen::AddEventHandler(&OnInkJobEvent);
}

// Returns 0 when calculated, 1 without a job and 2 when rendering failed or was cancelled. In the
// last two cases inks stays entirely at infinity, and the job's separation records and stored
// resolution are not touched.
int calculateInkCoverage(jobstr* job, int resolution, int box) {
  std::fill(std::begin(inks), std::end(inks), HUGE_VAL);
  if (!job) {
    SendInkCoverageChanged(nullptr);
    return 1;
  }
  QorSys::tn_rectangle<int> rect{};
  // Boxes are numbered 1 to 5 here and 0 to 4 in getbox. Another number, or a box the job does not
  // have, falls back to the rectangle from borrec.
  if (box < 1 || box > 5 || !getbox(job, box - 1, rect)) borrec(job, rect);
  // The sides are converted to double before the arithmetic, because their product can exceed an
  // int: 50000 by 50000 is already 2500000000.
  const double area = (double(rect.right) - rect.left) * (double(rect.bottom) - rect.top);
  const int ppi = QorDB::getppi();
  // Box units to pixels: a side of twice ppi at resolution 75 gives 150 pixels. A resolution of 0
  // or less gives no pixels, and the rendering is skipped.
  const int width = resolution > 0 ? QorSys::muldiv(rect.right - rect.left, resolution, ppi) : 0;
  const int height = resolution > 0 ? QorSys::muldiv(rect.bottom - rect.top, resolution, ppi) : 0;
  QorSys::Progress progress;
  const int count = SeparationCount(job);
  std::array<int, 64> slots{};  // by display position, -1 none
  for (int p = 0; p < 64; ++p) slots[p] = p < count ? sepsoruse(job, p, false) : -1;

  // 64 bits are needed: at 255 per pixel, a 32-bit sum would overflow after about 16.8 million
  // fully inked pixels.
  std::array<uint64_t, 64> sums{};
  bool complete = true;
  if (width > 0 && height > 0) {
    try {
      SC::SP<SC::SeparationTable> table =
          SC::SeparationTableJobFactory(job, SC::AllPassSeparationFilter(), false, false, true);
      const int channels = table->GetChannelCount();
      // The channel of each slot within a pixel.
      std::array<int, 64> channelOf;
      // A slot that stays at -1 has no channel in the rendering. Its sum remains 0, so it is
      // reported as an area of 0 and not as uncalculated.
      channelOf.fill(-1);
      for (const SC::SeparationTable::ColorNode& node : table->Channels()) {
        if (node.separation >= 0 && node.separation < 64 && !node.absent && node.index >= 0 &&
            node.index < channels) {
          channelOf[static_cast<size_t>(node.separation)] = node.index;
        }
      }
      SC::SP<SC::ScanConverter> converter = SC::ScanConverterFactory(
          SC::EnvironmentFactory(job, rect, width, height), table, {0, 0, height, width},
          jobGetSpahan(job), SC::OptionsPreviewFactory(), SC::CacheObjectFactory(*job), {}, 1.0);
      for (int y = 0; y < height; ++y) {
        const uint8_t* line = converter->GetLine();
        if (!line) {
          complete = false;
          break;
        }
        for (int p = 0; p < count; ++p) {
          const int s = slots[static_cast<size_t>(p)];
          if (s < 0 || s >= 64) continue;
          const int channel = channelOf[static_cast<size_t>(s)];
          if (channel < 0) continue;
          uint64_t sum = 0;
          const uint8_t* value = line + channel;
          // The samples of a pixel lie side by side, so stepping by the channel count stays on one
          // separation across the row.
          for (int x = 0; x < width; ++x, value += channels) sum += *value;
          sums[static_cast<size_t>(s)] += sum;
        }
        progress.set(100.0 * y / height);
        if (QorSys::Progress::isCanceled()) {
          // A cancel noticed after the last row changes nothing, since all rows are summed by
          // then; an earlier one makes the result incomplete.
          complete = y + 1 == height;
          break;
        }
      }
    } catch (const std::exception& e) {
      // An exception from setting up or running the converter ends here as a message, and the call
      // returns 2 like a cancelled one.
      QorGen::message(3, 1, (std::string("Ink coverage: ") + e.what()).c_str());
      complete = false;
    }
  }
  if (!complete) {
    // A partial sum scaled up would report ink where none was looked at.
    SendInkCoverageChanged(job);
    return 2;
  }
  // Without pixels (a box or resolution too small for one) nothing is
  // inked: 0, never a division by zero.
  const double pixelArea = width > 0 && height > 0 ? area / (double(width) * double(height)) : 0.0;
  for (int p = 0; p < count; ++p) {
    const int s = slots[static_cast<size_t>(p)];
    if (s < 0 || s >= 64) continue;
    // 255 is full ink, so the sum counts tints by their strength: 100 pixels of value 51 sum to
    // 5100, which is 20 pixel areas.
    double value = pixelArea * (double(sums[static_cast<size_t>(s)]) / 255.0);
    // Rounding in the division and multiplication can carry a fully inked separation slightly
    // above the box area, which would show as more than 100 percent.
    if (value > area) value = area;
    if (!std::isfinite(value) || value < 0) value = 0;
    inks[s] = value;
    // The separation record gets single precision, while inks keeps the double. This is the value
    // a later activation finds for a job without calculated values.
    sepSetInkCover(job, s, static_cast<float>(value), rect);
  }
  SendInkCoverageChanged(job);
  // Stored only after success, so the resolution in the job belongs to the areas stored beside it.
  setInkResolution(job, resolution);
  return 0;
}

void SetInkCoverageResolution(jobstr* job, int resolution) {
  if (job && job->inkCoverage) job->inkCoverage->resolution = resolution;
}

// Without a job or record the answer is the global resolution, the same one a new record would
// start with.
int GetInkCoverageResolution(const jobstr* job) {
  return job && job->inkCoverage ? job->inkCoverage->resolution : inkres;
}

namespace {

// The text report, its texts (job name, unit, ink names) in the platform
// character set, or with `utf8` in UTF-8 as the job itself names its inks,
// so that a name beyond the platform's letters ("日本 €") stays whole.
void WriteInkCoverageReport(const jobstr* job, QorSys::fil* file, bool utf8) {
  if (!job || !file) return;
  // The percentages refer to getInkSurface, not to the box given to calculateInkCoverage.
  const double reference = getInkSurface(job);
  const char* name = filnam(job);
  const std::string jobName = Bounded(utf8 ? std::string(name ? name : "")
                                           : QorSys::utf8ToPlatformString(name ? name : ""));
  const char* unit = QorGen::numunistr();
  const std::string unitName =
      utf8 ? QorSys::platformStringToUtf8(unit ? unit : "") : std::string(unit ? unit : "");
  QorSys::filwrifmt(file, "%s\n", "Tivane Ink Coverage File V2.0");
  QorSys::filwrifmt(file, "Job:\t%s\n", jobName.c_str());
  QorSys::filwrifmt(file, "Units:\t%s\n", unitName.c_str());
  QorSys::filwrifmt(file, "Surface:\t%s\n", AreaText(reference).c_str());
  const int count = SeparationCount(job);
  for (int p = 0; p < count; ++p) {
    const int slot = ReportedSlot(job, p);
    if (slot < 0) {
      // The blank line keeps the line number tied to the display position: the separation at
      // position p is on line p + 1 after the four header lines, whichever others are left out.
      QorSys::filwrifmt(file, "\n");
      continue;
    }
    // sepnampoi serves only the platform variant; in UTF-8 the name comes from GetSeparationName.
    // Either is cut to the report's text limit.
    const char* separation = utf8 ? nullptr : sepnampoi(job, slot);
    const std::string separationName =
        Bounded(utf8 ? GetSeparationName(job, slot) : std::string(separation ? separation : ""));
    const std::string areaText = AreaText(inks[slot]);
    QorSys::filwrifmt(file, "%s\t%s\t%3.1f\n", separationName.c_str(), areaText.c_str(),
                      static_cast<double>(Percentage(inks[slot], reference)));
  }
}

}  // namespace

void saveInkCoverageToFile(const jobstr* job, QorSys::fil* file) {
  WriteInkCoverageReport(job, file, false);
}

void saveInkCoverageToFileUtf8(const jobstr* job, QorSys::fil* file) {
  WriteInkCoverageReport(job, file, true);
}

void OutputInkCoverageAsPDF(const jobstr* job, TivaneCore::OutputDocument& document) {
  using Doc = TivaneCore::OutputDocument;
  // Half of a page width of 595.278, which gives the line drawn from 10 to 585.278 equal margins
  // of 10.
  constexpr double kCentre = 297.639;
  const double reference = getInkSurface(job);
  const std::string unit = QorGen::numunistr();
  document.SetTextAlignment(Doc::kAlignCentre);
  document.SetFontSize(24);
  document.DrawText(kCentre, 796,
                    Bounded(TivaneCore::GetLocalizedUTF8String("INKCOVERAGE/TIVANE INK COVERAGE")));
  document.SetFontSize(18);
  document.DrawText(kCentre, 772, FillFormat("INKCOVERAGE/JOB NAME", {filnamcle(job)}));
  const std::string today =
      QorSys::Uni16ToUTF8String(QorSys::Locale::GetString(QorSys::DateTime::Now().GetDate(), 0));
  document.DrawText(kCentre, 754, FillFormat("INKCOVERAGE/DATE", {today}));
  document.MoveTo(10, 745);
  document.LineTo(585.278, 745);
  document.SetFontSize(12);
  document.SetTextAlignment(Doc::kAlignLeft);
  document.SetFontStyle(Doc::kStyleBold);
  document.DrawText(10, 724,
                    Bounded(TivaneCore::GetLocalizedUTF8String("INKCOVERAGE/TOTAL SURFACE")));
  document.SetFontStyle(Doc::kStyleRegular);
  document.DrawText(10, 700,
                    TrimLeft(FillFormat("INKCOVERAGE/FORMAT", {AreaText(reference), unit, "100"})));
  document.SetFontStyle(Doc::kStyleBold);
  document.DrawText(10, 676,
                    Bounded(TivaneCore::GetLocalizedUTF8String("INKCOVERAGE/INK SURFACE")));
  document.SetFontStyle(Doc::kStyleRegular);
  double y = 664;
  const int count = SeparationCount(job);
  for (int p = 0; p < count; ++p) {
    const int slot = ReportedSlot(job, p);
    if (slot < 0) continue;
    // Together with the 12 taken off at the end of the loop, rows are 24 apart. The first is at
    // 652 and the 26th at 52; the next would be at 28, below the limit of 30, and starts a new
    // page at 820.
    y -= 12;
    if (y < 30) {
      document.NewPage();
      y = 820;
    }
    double x = 10;
    // Only a document that can show process colours gets the swatch; otherwise the name starts at
    // 10, where the swatch would be.
    if (document.GetColorCapabilities() & Doc::kProcessColours) {
      int c = 0, m = 0, yellow = 0, k = 0;
      sepcmyk16(job, slot, c, m, yellow, k);
      // The high byte holds the percentage: 12800 shifted right by 8 is 50, which becomes 0.5.
      document.SetFillColorCMYK((c >> 8) / 100.0, (m >> 8) / 100.0, (yellow >> 8) / 100.0,
                                (k >> 8) / 100.0);
      document.FillRectangle(10, y, 10, 10);
      // The swatch alone is in the ink's colour: the row's texts are black
      // (a pale ink would leave them unreadable on white).
      document.SetFillColorCMYK(0, 0, 0, 1);
      x = 30;
    }
    document.DrawText(x, y, Bounded(GetSeparationName(job, slot)));
    x += 200;
    // With no reference area the percentage is left empty, unlike in the text report, where
    // Percentage gives 0.0.
    const std::string percent =
        reference == 0.0
            ? std::string()
            : TrimLeft(QorGen::doutostr(Percentage(inks[slot], reference), 3, 1, false));
    document.DrawText(
        x, y, TrimLeft(FillFormat("INKCOVERAGE/FORMAT", {AreaText(inks[slot]), unit, percent})));
    y -= 12;
  }
}

// Returns 0 on success, 1 without a job, and otherwise a file error code. Only a failed Save shows
// a message; a failed Initialize is reported by its return value alone.
int SaveInkCoverageToPDF(const jobstr* job, const QorSys::FileSpec& file) {
  if (!job) return 1;
  TivaneCore::OutputDocumentPDF document;
  if (!document.Initialize()) return QorSys::kFilErrIO;
  OutputInkCoverageAsPDF(job, document);
  const int saved = document.Save(file);
  if (saved != 0) QorGen::message(3, 1, document.GetErrorText().c_str());
  return saved;
}
