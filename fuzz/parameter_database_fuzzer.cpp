// Fuzz target of the text database of parameter values: the first byte
// chooses the settings the host gives (quotes, brackets, trimming, stripping,
// and whether the layout is detected with a job or taken as given), the rest
// is the file. Detecting the delimiter and layout, reading the names,
// counting the records and applying the first and the last record must come
// back without a crash, a hang or a leak.
//
// The job is made once, with three user parameters the names can match;
// applying records only changes their values.

#include "fuzz/kernel_start.h"
#include "fuzz/scratch_file.h"

#include <kernel/job/jobstr.h>
#include <kernel/parameters/parameter_database.h>
#include <kernel/parameters/parameter_updates.h>
#include <kernel/parameters/parameters.h>

#include <syslib/file_spec.h>

#include <cstdint>
#include <string>

namespace {

jobstr* ParameterDatabaseJob() {
  static jobstr* job = [] {
    FuzzSupport::StartKernelQuietly();
    jobstr* made = jobnew(false);
    parkey(made, 0, "Name", "", 0);
    parkey(made, 0, "City", "", 0);
    parkey(made, 0, "Zip", "", 0);
    return made;
  }();
  return job;
}

class CountingWatcher : public QorLinkResolver::UpdateParameterInterface {
 public:
  void ParameterSet(jobstr*, int) override { ++sets; }
  void ValueRead(const std::string& value) override { bytes += value.size(); }
  size_t sets = 0;
  size_t bytes = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  jobstr* job = ParameterDatabaseJob();
  static FuzzSupport::ScratchFile scratch("parameter_database");
  if (!scratch.Fill(data + 1, size - 1)) return 0;
  const uint8_t mode = data[0];
  QorLinkParameters settings;
  settings.quotesGroup = mode & 1;
  settings.bracketsGroup = (mode >> 1) & 1;
  settings.trimBlanks = (mode >> 2) & 1;
  settings.stripQuotes = (mode >> 3) & 1;
  const bool withJob = (mode & 16) != 0;
  if (!withJob) {
    settings.parametersInColumns = (mode >> 5) & 1;
    settings.namesInFirstLine = (mode >> 6) & 1;
    settings.namesInFirstColumn = (mode >> 7) & 1;
  }
  const QorSys::FileSpec file(scratch.Path());
  QorLinkResolver resolver(settings);
  resolver.parseDatabase(withJob ? job : nullptr, file);
  if (!withJob) {
    settings.parametersInColumns = (mode >> 5) & 1;
    settings.namesInFirstLine = (mode >> 6) & 1;
    settings.namesInFirstColumn = (mode >> 7) & 1;
  }
  const int records = resolver.getNumberOfRecords();
  if (records < 0 || resolver.getColumnNameMax() < 0 || resolver.getRowNameMax() < 0) {
    __builtin_trap();
  }
  const int saved = parupdimm;
  parupdimm = 0;
  CountingWatcher watcher;
  resolver.readValue(file, 0, job, 0, nullptr, &watcher);
  resolver.readValue(file, records > 0 ? records - 1 : 0, job, (mode >> 6) & 1, nullptr, &watcher);
  parupdimm = saved;
  return 0;
}
