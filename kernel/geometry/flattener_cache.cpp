// Flattened copies of job files written for output.

#include <kernel/geometry/flatten_setup.h>

#include <kernel/job/file_state.h>
#include <kernel/job/job_file.h>
#include <kernel/job/jobstr.h>

#include <sysio/fil.h>
#include <sysio/filref.h>
#include <syslib/file_spec.h>

#include <algorithm>

FlattenerCache& FlattenerCache::instance() {
  static FlattenerCache cache;
  return cache;
}

FlattenerCache::~FlattenerCache() { clear(); }

int FlattenerCache::add(jobstr* job, const QorSys::filref& source, const SpaSetter& setup) {
  if (hasFlattenedJob(source)) return 0;
  if (!job || !job->fileState) return QorSys::kFilErrParam;
  // A name of our own in the temporary folder; the copy is saved onto it.
  QorSys::fil reserve;
  QorSys::filerrrec record;
  int result = QorSys::filsavtem(&reserve, &record, nullptr, QorSys::kFileTypeJob, "flattened.job");
  if (result < 0) return result;
  QorSys::filref jobFile;
  QorSys::filrefnew(&jobFile, &reserve);
  result = reserve.Close();
  if (result != 0) {
    QorSys::fildel(jobFile);
    return result;
  }
  // The copy is saved as a copy: the job keeps its own file reference, name
  // and contone tile file, and its contone data goes into a file beside the
  // copy.
  SaveTivaneFileOptions options;
  options.applicationName = "Tivane";
  options.saveCopy = 1;
  // The copy holds what is output: hidden layers stay out of it.
  options.includeHidden = 0;
  QorSys::FileSpec contoneSpec;
  outputtingFlattenedJob = true;
  struct Outputting {
    bool& flag;
    ~Outputting() { flag = false; }
  } outputting{outputtingFlattenedJob};
  result = dosaveas(job, 1, jobFile.convertToFileSpec(), &contoneSpec, options, nullptr);
  QorSys::filref contone;
  if (!contoneSpec.GetPath().empty()) contone.convertFromFileSpec(contoneSpec);
  if (result != 0) {
    // A failed save leaves nothing behind.
    QorSys::fildel(jobFile);
    if (!contone.isEmpty()) QorSys::fildel(contone);
    return result;
  }
  mEntries.push_back(
      Entry{jobFile, contone, setup.GetHandler(), std::make_shared<QorSys::filref>(source)});
  return 0;
}

bool FlattenerCache::hasFlattenedJob(const QorSys::filref& source) const {
  return getFlattenedJobFilref(source) != nullptr;
}

const QorSys::filref* FlattenerCache::getFlattenedJobFilref(const QorSys::filref& source) const {
  for (const Entry& entry : mEntries) {
    if (entry.source && *entry.source == source) return &entry.job;
  }
  return nullptr;
}

const QorSys::filref* FlattenerCache::getFlattenedContoneFilref(
    const QorSys::filref& source) const {
  for (const Entry& entry : mEntries) {
    if (entry.source && *entry.source == source) return &entry.contone;
  }
  return nullptr;
}

bool FlattenerCache::hasFlattener(const std::shared_ptr<TivaneGeo::FlattenHandler>& handler) const {
  return handler && std::any_of(mEntries.begin(), mEntries.end(),
                                [&](const Entry& entry) { return entry.handler == handler; });
}

void FlattenerCache::clear() {
  for (const Entry& entry : mEntries) {
    QorSys::fildel(entry.job);
    if (!entry.contone.isEmpty()) QorSys::fildel(entry.contone);
  }
  mEntries.clear();
  outputtingFlattenedJob = false;
}
