// Ink coverage: how much of each ink a job uses. The job's separations are
// rendered at a low resolution inside a chosen box, the ink of every pixel is
// added up per separation, and the sums become inked areas (square job
// units) stored in the separation records, kept for the current job in
// `inks`, and written as a text or PDF report.
#pragma once

#include <kernel/kernel_export.h>

#include <syslib/file_spec.h>

class jobstr;

namespace QorSys {
class fil;
}
namespace TivaneCore {
class OutputDocument;
}

// The current job's inked area per separation slot after a calculation;
// +infinity where not calculated. After a job is activated it holds that
// job's last values, or those stored in its separation records (-1 none).
KERNEL_API extern double inks[64];
// The ink-coverage resolution of the current job, pixels per inch.
KERNEL_API extern int inkres;

// A job's own copy of the two above while it is not the current job.
struct InkCoverage {
  int resolution = 75;
  double values[64];
  // The resolution last taken from the job's separation table.
  int storedResolution = 75;
  InkCoverage();
};

// Renders the job's separations inside its box `box` - 1 (1 to 5, when the
// job has that box) or its border at `resolution` pixels per inch and
// stores the inked areas. 0 after a calculation, 1 without a job, 2 when
// the render ended before its last line (cancelled or failed): nothing is
// stored then. 'jink' goes out in every case.
KERNEL_API int calculateInkCoverage(jobstr* job, int resolution, int box);
KERNEL_API void SetInkCoverageResolution(jobstr* job, int resolution);
KERNEL_API int GetInkCoverageResolution(const jobstr* job);

// The tab-separated text report ("Tivane Ink Coverage File V2.0"), its
// texts in the platform character set.
KERNEL_API void saveInkCoverageToFile(const jobstr* job, QorSys::fil* file);
// The same report with its texts in UTF-8: the inks named as the job names
// them (GetSeparationName), also beyond the platform's letters.
KERNEL_API void saveInkCoverageToFileUtf8(const jobstr* job, QorSys::fil* file);
// Draws the report on an A4 document.
KERNEL_API void OutputInkCoverageAsPDF(const jobstr* job, TivaneCore::OutputDocument& document);
// Writes the report as a PDF file: 0 when written, 1 without a job, else
// the file layer's negative code after showing the error naming the file (no
// part of the file is left behind).
KERNEL_API int SaveInkCoverageToPDF(const jobstr* job, const QorSys::FileSpec& file);

// Registers the job-event handler that keeps each job's ink record.
KERNEL_API void ripinkini();
