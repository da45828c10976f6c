/*
 * Splits one object of a job into regions, or compares two jobs separation by separation; both
 * report to the caller's log and return 0 on success and 1 on failure. A split opens the job,
 * picks the object, lets a collector gather region copies, puts them where the object stood and
 * saves to the output path. A comparison opens both jobs, pairs their separations by name and
 * hands CompareJobs an enumerator over those pairs. It also passes a handler that names the result
 * files and saves the difference job. Job handles close on every return path, so an early exit
 * needs no cleanup of its own.
 */
#include "tools/host_compare.h"

#include "tools/host_jobs.h"
#include "tools/host_render.h"

#include <kernel/edit/job_compare.h>
#include <kernel/edit/split_beneath.h>
#include <kernel/job/file_state.h>
#include <kernel/job/jobstr.h>
#include <kernel/separation/separation_list.h>

#include <objectdb/flags.h>
#include <objectdb/list.h>
#include <objectdb/object.h>
#include <objectdb/object_properties.h>
#include <objectdb/objectdb.h>
#include <objectdb/placement.h>
#include <objectdb/units.h>
#include <setoplib/clipper_areas.h>
#include <sysio/output_set.h>
#include <syslib/file_spec.h>
#include <syslib/file_spec_url.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <system_error>
#include <vector>

namespace TivaneHost {

namespace {

// The object at `place` in `tree` order (from 1), or with 0 the topmost one
// that stands on its own (not a layer, nor a compound's member).
QorDB::Object* ObjectAt(const jobstr* job, int place) {
  // The visit has no early stop. With a place, the count picks one object, and a place past the
  // end leaves this null. With 0, each object that qualifies overwrites the one before, so the
  // last one visited wins.
  QorDB::Object* found = nullptr;
  int at = 0;
  VisitJobObjects(job, [&](const QorDB::Object* object, size_t) {
    ++at;
    if (place > 0) {
      if (at == place) found = const_cast<QorDB::Object*>(object);
      return;
    }
    const QorDB::List* parent = object->getParent();
    // If a layer, a compound and its two members are visited, the layer is skipped here for being
    // a layer and the members for their parent, which leaves the compound as the answer.
    if (object->isLayer() || (parent && parent->hasProperties(QorDB::kPropCompound, true))) return;
    found = const_cast<QorDB::Object*>(object);
  });
  return found;
}

// Keeps copies of the regions in the target's paint, printing each.
class RegionCollector : public transiotyp {
 public:
  RegionCollector(jobstr* job, QorDB::Object* target, int separation, std::ostream& log)
      : transiotyp(job, nullptr, target, separation),
        mTarget(target),
        mPaint(target->getPaint()),
        mLog(log) {}
  // Whatever is still in the list belongs to the collector and is removed here. A caller that puts
  // a region into the job must first clear its slot, or the job would lose that object again.
  ~RegionCollector() override {
    for (QorDB::Object* region : regions) QorDB::objrem(region);
  }
  RegionCollector(const RegionCollector&) = delete;
  RegionCollector& operator=(const RegionCollector&) = delete;

  std::vector<QorDB::Object*> regions;

  // Receives each region while output() runs. The paint argument is the one the region lies over
  // and goes to the log; the copy gets the target's own paint, read once in the constructor.
  void output_part(jobstr*, QorDB::Object* region, int paint, int) override {
    // Areas come in square units, so the units per millimetre divide twice. At 254 units per inch
    // there are 10 per mm, and 500 square units print as 5.0 mm2.
    const double unitsPerMm = QorDB::getppi() / 25.4;
    const double area = QorSetop::Area(QorSetop::AreaOf(region)) / (unitsPerMm * unitsPerMm);
    char line[96];
    // The size is read before the copy is pushed, so numbering starts at 1.
    std::snprintf(line, sizeof line, "region %zu: over paint %d, %.1f mm2\n", regions.size() + 1,
                  paint, area);
    mLog << line;
    QorDB::Object* copy = QorDB::objdupall(region);
    copy->setPaint(mPaint, true);
    // A region stands in for a part of the target: it keeps the target's
    // marks (overprint, generated stroke ...) and named properties, but not
    // its creator, which would rebuild the whole uncut shape.
    QorDB::copyObjectProperties(copy, mTarget, QorDB::CopiedCreator::kLeave);
    regions.push_back(copy);
  }

 private:
  const QorDB::Object* mTarget;
  uint16_t mPaint;
  std::ostream& mLog;
};

}  // namespace

// The object is given as ObjectAt counts it, with 0 for the topmost. Nothing is written to the
// output path unless the split has run to its end.
int RunSplit(const std::filesystem::path& in, const std::filesystem::path& out, int object,
             const std::string& separationName, std::ostream& log) {
  jobstr* job = jobnew(false);
  if (!job) return 1;
  struct Closer {
    jobstr* job;
    ~Closer() { jobClose(job); }
  } closer{job};
  // Closer is already in place, so a job that fails to open is still closed.
  if (const int result = OpenJobFile(job, in); result != 0) {
    log << "tivane_host: " << in.string() << " does not open (result " << result << ")\n";
    return 1;
  }
  jobsetcur(job);
  // Stays -1 when no separation is named, and the collector receives that value. A name that is
  // given must match one of the slots 0 to 63 exactly; the lowest matching slot is taken.
  int separation = -1;
  if (!separationName.empty()) {
    for (int slot = 0; slot < 64 && separation < 0; ++slot) {
      if (GetSeparationName(job, slot) == separationName) separation = slot;
    }
    if (separation < 0) {
      log << "tivane_host: " << in.string() << " has no separation \"" << separationName << "\"\n";
      return 1;
    }
  }
  QorDB::Object* target = ObjectAt(job, object);
  // A null target covers a place beyond the last object as well as a job with nothing that
  // ObjectAt accepts.
  if (!target || target->isLayer() || !target->hasBoundingBox()) {
    log << "tivane_host: " << in.string() << " has no object " << object << " to split\n";
    return 1;
  }
  {
    RegionCollector split(job, target, separation, log);
    split.output(job, target);
    // The regions take the target's place, in the order they were found.
    QorDB::Object* anchor = target;
    // Each region is inserted against the one before it: first (target, r1), then (r1, r2), then
    // (r2, r3). Using the target as anchor every time would not keep this chain. The loop variable
    // is a reference so that clearing it empties the collector's slot and hands the copy over to
    // the job.
    for (QorDB::Object*& region : split.regions) {
      QorDB::insert(anchor, region);
      anchor = region;
      region = nullptr;
    }
    // Slots are cleared but not erased, so the size still gives the number of regions found.
    log << split.regions.size() << " region(s)\n";
  }
  // The target goes last: it was the first anchor, and the collector, which holds a pointer to it,
  // has ended with the block above.
  QorDB::objrem(target);
  if (const int result = SaveJobFile(job, out, 0); result != 0) {
    log << "tivane_host: " << out.string() << " does not save (result " << result << ")\n";
    return 1;
  }
  log << "saved " << out.string() << "\n";
  return 0;
}

namespace {

// Names the comparison's files in the host's folder and saves the
// difference job there.
class FolderDifferenceHandler : public DifferenceFileHandler {
 public:
  FolderDifferenceHandler(std::filesystem::path folder, std::ostream& log)
      : mFolder(std::move(folder)), mLog(log) {}

  // There is no return value to carry a failed save, so it is kept in a flag that RunCompare turns
  // into its exit code after the comparison.
  void TakeDifferenceJob(jobstr* job) override {
    const std::filesystem::path out = mFolder / (filnamcle(job) + ".job");
    if (const int result = SaveJobFile(job, out, 0); result != 0) {
      mLog << "tivane_host: " << out.string() << " does not save (result " << result << ")\n";
      mSaveFailed = true;
      return;
    }
    mLog << "difference job " << out.string() << "\n";
  }
  // Report mode 3 gets a .log file and every other mode a .tif. The path is remembered so that
  // PrintWritten can check later whether the file was really left.
  void GetDifferenceFileSpec(QorSys::FileSpec& location, int reportMode) override {
    location = QorSys::FileSpec(mFolder / (reportMode == 3 ? "difference.log" : "difference.tif"));
    mNamed.push_back(location.GetPath());
  }
  void GetSeparationFileSpec(QorSys::FileSpec& location, const std::string& separationName,
                             int) override {
    char number[16];
    // The running number keeps files apart when two separation names give the same stem. It is
    // raised before use, so a third pair with the stem Cyan becomes 03-Cyan-dif.tif.
    std::snprintf(number, sizeof number, "%02d-", ++mPairFiles);
    location =
        QorSys::FileSpec(mFolder / (number + SeparationFileStem(separationName) + "-dif.tif"));
    mNamed.push_back(location.GetPath());
  }
  void FileWillBeDeleted(const QorSys::FileSpecURL& url) override {
    mLog << "deleting " << url.GetPath() << " (no difference)\n";
  }
  bool GetNewJobFlag() override { return false; }

  // The files named for the comparison that it left.
  void PrintWritten() const {
    for (const std::filesystem::path& path : mNamed) {
      // Waiting for the output set's commit (an earlier file of that name
      // that the comparison deleted is not), or in place.
      if (QorSys::OutputSet::Written(path.string())) mLog << "wrote " << path.string() << "\n";
    }
  }
  bool SaveFailed() const { return mSaveFailed; }

 private:
  std::filesystem::path mFolder;
  std::ostream& mLog;
  std::vector<std::filesystem::path> mNamed;
  int mPairFiles = 0;
  bool mSaveFailed = false;
};

using JobHandle = std::unique_ptr<jobstr, void (*)(jobstr*)>;

// Gives an empty handle on failure, so callers test the handle alone. The reset closes the job
// that did not open.
JobHandle OpenForCompare(const std::filesystem::path& path, std::ostream& log) {
  JobHandle job(jobnew(false), [](jobstr* j) {
    if (j) jobClose(j);
  });
  if (!job) return job;
  if (const int result = OpenJobFile(job.get(), path); result != 0) {
    log << "tivane_host: " << path.string() << " does not open (result " << result << ")\n";
    job.reset();
  }
  return job;
}

}  // namespace

int RunCompare(const std::filesystem::path& first, const std::filesystem::path& second,
               const std::filesystem::path& folder, const CompareRequest& request,
               std::ostream& log) {
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  // This test decides, not the error from the creation: a folder that already exists passes, while
  // a plain file at that path is turned down.
  if (!std::filesystem::is_directory(folder, error)) {
    log << "tivane_host: " << folder.string() << " is not a folder that can be made\n";
    return 1;
  }
  JobHandle a = OpenForCompare(first, log);
  if (!a) return 1;
  // The same file twice is one job compared with itself.
  std::error_code same;
  // Compares the files themselves, not the spelling of the paths, so a link to the first file
  // counts as the same. If the check fails it gives false, and the second path is opened in the
  // normal way.
  const bool once = std::filesystem::equivalent(first, second, same);
  // For a single job this handle stays empty and the first one alone owns the job, which is
  // therefore closed once.
  JobHandle b = once ? JobHandle(nullptr, [](jobstr*) {}) : OpenForCompare(second, log);
  if (!once && !b) return 1;
  jobstr* firstJob = a.get();
  jobstr* secondJob = once ? a.get() : b.get();
  // The separations of the first job in display order, each paired with the
  // second job's separation of the same name (-1 when it has none).
  std::vector<std::pair<int, int>> pairs;
  const int count = sepfrejob(firstJob);
  const int otherCount = sepfrejob(secondJob);
  // If the first job has Cyan in slot 0 and Spot in slot 5, and the second has just Cyan, in slot
  // 2, the pairs are (0, 2) and (5, -1). Separations without a name are left out, and those found
  // in the second job alone get no pair.
  for (int i = 0; i < count; ++i) {
    const int slot = sepsor(firstJob, i);
    const std::string name = slot >= 0 ? GetSeparationName(firstJob, slot) : std::string();
    if (name.empty()) continue;
    int match = -1;
    for (int j = 0; j < otherCount && match < 0; ++j) {
      const int other = sepsor(secondJob, j);
      if (other >= 0 && GetSeparationName(secondJob, other) == name) match = other;
    }
    pairs.emplace_back(slot, match);
  }
  // Steps from one index to the next and ends with -1, leaving both slots untouched. With two
  // pairs, -1 gives 0, 0 gives 1 and 1 gives -1. The pairs are captured by reference and must
  // outlive the CompareJobs call.
  const DifferencePairEnumerator enumerator = [&pairs](int previous, int& a, int& b) {
    const int next = previous + 1;
    if (next < 0 || static_cast<size_t>(next) >= pairs.size()) return -1;
    a = pairs[static_cast<size_t>(next)].first;
    b = pairs[static_cast<size_t>(next)].second;
    return next;
  };
  // The request states what to leave out and the settings what to do, hence the two negations.
  const DifferenceSettings settings(request.mode, request.box, request.resolution,
                                    !request.keepMatching, !request.noJob,
                                    request.verticalAlignment, request.horizontalAlignment);
  FolderDifferenceHandler handler(folder, log);
  log << "compare " << first.string() << " and " << second.string() << " in mode " << request.mode
      << " at " << request.resolution << " ppi, " << pairs.size() << " separation(s)\n";
  jobstr* differenceJob = nullptr;
  const int result =
      CompareJobs(firstJob, secondJob, &differenceJob, handler, 0, settings, enumerator);
  // Runs before the result is checked, so files left by a comparison that failed are listed too.
  handler.PrintWritten();
  if (result != 0) {
    log << "tivane_host: the comparison " << (result == 1 ? "was refused" : "failed") << " (result "
        << result << ")\n";
    return 1;
  }
  // A comparison that succeeded still counts as failed when its difference job could not be saved.
  return handler.SaveFailed() ? 1 : 0;
}

}  // namespace TivaneHost
