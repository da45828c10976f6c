#include "tools/host_compare.h"

#include "tools/host_jobs.h"

#include <kernel/edit/split_beneath.h>
#include <kernel/job/jobstr.h>
#include <kernel/separation/separation_list.h>

#include <objectdb/flags.h>
#include <objectdb/list.h>
#include <objectdb/object.h>
#include <objectdb/objectdb.h>
#include <objectdb/placement.h>
#include <objectdb/units.h>
#include <setoplib/clipper_areas.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <vector>

namespace TivaneHost {

namespace {

// The object at `place` in `tree` order (from 1), or with 0 the topmost one
// that stands on its own (not a layer, nor a compound's member).
QorDB::Object* ObjectAt(const jobstr* job, int place) {
  QorDB::Object* found = nullptr;
  int at = 0;
  VisitJobObjects(job, [&](const QorDB::Object* object, size_t) {
    ++at;
    if (place > 0) {
      if (at == place) found = const_cast<QorDB::Object*>(object);
      return;
    }
    const QorDB::List* parent = object->getParent();
    if (object->isLayer() || (parent && parent->hasProperties(QorDB::kPropCompound, true))) return;
    found = const_cast<QorDB::Object*>(object);
  });
  return found;
}

// Keeps copies of the regions in the target's paint, printing each.
class RegionCollector : public transiotyp {
 public:
  RegionCollector(jobstr* job, QorDB::Object* target, int separation, std::ostream& log)
      : transiotyp(job, nullptr, target, separation), mPaint(target->getPaint()), mLog(log) {}
  ~RegionCollector() override {
    for (QorDB::Object* region : regions) QorDB::objrem(region);
  }
  RegionCollector(const RegionCollector&) = delete;
  RegionCollector& operator=(const RegionCollector&) = delete;

  std::vector<QorDB::Object*> regions;

  void output_part(jobstr*, QorDB::Object* region, int paint, int) override {
    const double unitsPerMm = QorDB::getppi() / 25.4;
    const double area = QorSetop::Area(QorSetop::AreaOf(region)) / (unitsPerMm * unitsPerMm);
    char line[96];
    std::snprintf(line, sizeof line, "region %zu: over paint %d, %.1f mm2\n", regions.size() + 1,
                  paint, area);
    mLog << line;
    QorDB::Object* copy = QorDB::objdupall(region);
    copy->setPaint(mPaint, true);
    regions.push_back(copy);
  }

 private:
  uint16_t mPaint;
  std::ostream& mLog;
};

}  // namespace

int RunSplit(const std::filesystem::path& in, const std::filesystem::path& out, int object,
             const std::string& separationName, std::ostream& log) {
  jobstr* job = jobnew(false);
  if (!job) return 1;
  struct Closer {
    jobstr* job;
    ~Closer() { jobClose(job); }
  } closer{job};
  if (const int result = OpenJobFile(job, in); result != 0) {
    log << "tivane_host: " << in.string() << " does not open (result " << result << ")\n";
    return 1;
  }
  jobsetcur(job);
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
  if (!target || target->isLayer() || !target->hasBoundingBox()) {
    log << "tivane_host: " << in.string() << " has no object " << object << " to split\n";
    return 1;
  }
  {
    RegionCollector split(job, target, separation, log);
    split.output(job, target);
    // The regions take the target's place, in the order they were found.
    QorDB::Object* anchor = target;
    for (QorDB::Object*& region : split.regions) {
      QorDB::insert(anchor, region);
      anchor = region;
      region = nullptr;
    }
    log << split.regions.size() << " region(s)\n";
  }
  QorDB::objrem(target);
  if (const int result = SaveJobFile(job, out, 0); result != 0) {
    log << "tivane_host: " << out.string() << " does not save (result " << result << ")\n";
    return 1;
  }
  log << "saved " << out.string() << "\n";
  return 0;
}

}  // namespace TivaneHost
