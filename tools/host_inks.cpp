/*
 * Two commands of the host, each working on a job opened from a file. One calculates ink coverage
 * into the job, then draws the text report, an optional PDF and an optional saved job from it. The
 * other separates the artwork into a grid, saves it under another name and reads the result back.
 * Both open through OpenJob, whose handle closes the job on every return path, and both return an
 * exit code that is 0 only when every step succeeded.
 */
#include "tools/host_inks.h"

#include "tools/host_failure_reason.h"
#include "tools/host_jobs.h"

#include <kernel/job/jobstr.h>
#include <kernel/separation/ink_coverage.h>
#include <kernel/separation/separate.h>
#include <kernel/separation/separation_usage.h>

#include <objectdb/objectdb.h>
#include <sysio/sysio.h>
#include <syslib/file_spec.h>
#include <syslib/text.h>

#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

namespace TivaneHost {

namespace {

using JobHandle = std::unique_ptr<jobstr, void (*)(jobstr*)>;

// A null handle means the caller must return `result`, which stays 1 until the file has opened.
JobHandle OpenJob(const std::filesystem::path& file, std::ostream& out, int& result) {
  JobHandle job(jobnew(false), [](jobstr* j) {
    if (j) jobClose(j);
  });
  result = 1;
  if (!job) return job;
  jobnewwin(job.get());
  const int opened = OpenJobFile(job.get(), file);
  if (opened != 0) {
    out << "tivane_host: " << file.string() << " cannot be opened (" << opened << ")\n";
    // A function-pointer deleter must be given even for a null handle; the local `job` still
    // closes the real one here.
    return JobHandle(nullptr, [](jobstr*) {});
  }
  result = 0;
  return job;
}

// The text report, written through the file layer into a scratch file (no
// name: a killed run leaves nothing) and copied out. The host's output is
// UTF-8, so the report is written in UTF-8, its inks named as the job names
// them (a name beyond Windows-1252 stays whole).
bool PrintTextReport(const jobstr* job, std::ostream& out) {
  QorSys::fil file;
  if (const int made = QorSys::filscratch(&file, nullptr, QorSys::kFileTypeTemporary); made != 0) {
    out << "tivane_host: cannot write the report: " << QorSys::GetFileErrorReason(made) << "\n";
    return false;
  }
  saveInkCoverageToFileUtf8(job, &file);
  const long size = QorSys::filgeteof(&file);
  // A negative length would become a huge unsigned size, so it is raised to 0.
  std::string report(static_cast<std::size_t>(std::max(size, 0L)), '\0');
  // Writing left the position at the end, hence the rewind before reading.
  if (QorSys::filpos(&file, 0) != 0 || file.GetErrorCode() != 0 ||
      QorSys::filrea(&file, report.data(), static_cast<long>(report.size())) != 0) {
    out << "tivane_host: cannot write the report (" << file.GetErrorCode() << ")\n";
    return false;
  }
  out << report;
  return true;
}

}  // namespace

// Stops at the first failure: a failed PDF leaves the text report printed and the job unsaved.
int RunInkCoverage(const std::filesystem::path& file, const InkCoverageRequest& request,
                   std::ostream& out) {
  int result = 0;
  JobHandle job = OpenJob(file, out, result);
  if (!job) return result;
  const int calculated = calculateInkCoverage(job.get(), request.resolution, request.box);
  if (calculated != 0) {
    out << "tivane_host: the ink coverage of " << file.string() << " was not calculated ("
        << calculated << ")\n";
    return 1;
  }
  if (!PrintTextReport(job.get(), out)) return 1;
  if (!request.pdf.empty()) {
    const int saved = SaveInkCoverageToPDF(job.get(), QorSys::FileSpec(request.pdf));
    if (saved != 0) {
      // ReportWriteFailure is not given `out`, so the report is flushed first to keep the messages
      // in order.
      out.flush();
      ReportWriteFailure(request.pdf, saved);
      return 1;
    }
  }
  if (!request.saveJob.empty()) {
    const int saved = SaveJobFile(job.get(), request.saveJob, 0);
    if (saved != 0) {
      out << "tivane_host: " << request.saveJob.string() << " was not saved (" << saved << ")\n";
      return 1;
    }
  }
  return 0;
}

int RunSeparate(const std::filesystem::path& in, const std::filesystem::path& out,
                const SeparateRequest& request, std::ostream& log) {
  std::error_code error;
  // Compares the files themselves, not the spelling of their names; an `out` that does not exist
  // yet gives false and passes.
  if (std::filesystem::equivalent(in, out, error)) {
    log << "tivane_host: " << out.string() << " is the file being opened; give another name\n";
    return 2;
  }
  int result = 0;
  JobHandle job = OpenJob(in, log, result);
  if (!job) return result;
  if (!request.wholeJob) QorDB::selectAll(jobGetSpahan(job.get()));
  std::vector<int> usage(64, 0);
  const int used = sepused(job.get(), usage);
  const int done =
      separate(job.get(), request.wholeJob ? 1 : 0, request.gapV, request.gapH, request.perRow);
  if (done < 2) {
    log << "tivane_host: nothing to separate: " << used
        << " used separations (at least 2 are needed) or nothing selected\n";
    return 1;
  }
  const int columns = SeparateColumns(done, request.perRow);
  // Rounds up: 7 separations in 3 columns give (7 + 2) / 3 = 3 rows, the last holding one.
  const int rows = (done + columns - 1) / columns;
  log << done << " used separations, " << columns << " columns, " << rows << " rows\n";
  QorDB::deselectAll(jobGetSpahan(job.get()));
  const int saved = SaveJobFile(job.get(), out, 0);
  log << "save as " << out.string() << "\n  result " << saved << "\n";
  if (saved != 0) return 1;
  // Closes this job first, so that the check rests on the written file alone.
  job.reset();
  return Reopen(out, log, nullptr);
}

}  // namespace TivaneHost
