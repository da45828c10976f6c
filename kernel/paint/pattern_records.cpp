// The pattern record of the job file.

#include <kernel/job/job_file.h>
#include <kernel/job/jobstr.h>
#include <kernel/job/object_records_services.h>
#include <kernel/paint/patterns.h>

#include "kernel/paint/paint_records_p.h"

#include <objectdb/objectdb.h>
#include <sysio/fil.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace {

std::vector<const QorDB::Object*> gWrittenGroups;

// Removes a group that no pattern record took.
struct GroupRemover {
  void operator()(QorDB::Object* group) const { QorDB::objrem(group); }
};

// A group read in this pass. The pass owns it until a pattern record takes
// it: a record damaged in or after its group, a pattern table that refuses
// it and a new pass that starts before this one ended all free it.
struct ReadGroup {
  QorDB::Object* group = nullptr;
  std::unique_ptr<QorDB::Object, GroupRemover> unclaimed;
};
std::vector<ReadGroup> gReadGroups;
int gPatternReadVersion = 20;

}  // namespace

void patwriini(int /*older*/, int /*targetVersion*/) {}

std::size_t PatternWriteMark() { return gWrittenGroups.size(); }

void PatternWriteRewind(std::size_t mark) {
  if (mark < gWrittenGroups.size()) gWrittenGroups.resize(mark);
}

void patwriexi() { gWrittenGroups.clear(); }

void patwri(const jobstr* job, QorSys::fil* file, uint16_t pattern, int older, int targetVersion) {
  const pattyp* r = patpoi(job, pattern);
  const bool withLength = !(older && targetVersion < 20);
  const long token = withLength ? QorSys::filwripos(file) : 0;
  QorSys::FilWrite8(file, 0);
  // A number that names nothing is written as an empty group.
  std::unique_ptr<QorDB::Sequence> empty;
  QorDB::Object* group = r ? r->objs : nullptr;
  if (!group) {
    empty.reset(QorDB::gronew());
    group = empty.get();
  }
  const auto found = std::find(gWrittenGroups.begin(), gWrittenGroups.end(), group);
  if (!empty && found != gWrittenGroups.end()) {
    QorSys::FilWrite32(file, static_cast<int32_t>(found - gWrittenGroups.begin()) + 1);
  } else {
    if (!empty) gWrittenGroups.push_back(group);
    QorSys::FilWrite32(file, 0);
    if (QorDB::List* list = group->asList()) {
      wrilis(job, file, list, 0, older, targetVersion, nullptr);
    } else {
      wriobj(job, file, group, 0, older, targetVersion, nullptr);
      QorSys::FilWrite32(file, kRecordEnd);
    }
  }
  wridis(file, r ? r->rep1v : 0);
  wridis(file, r ? r->rep1h : 0);
  wridis(file, r ? r->rep2v : 0);
  wridis(file, r ? r->rep2h : 0);
  if (withLength) {
    QorSys::FilWrite32(file, r ? static_cast<int32_t>(r->flags) : 0);
    QorSys::filwrilen(file, token);
  }
}

void patreaini(int fileVersion) {
  gReadGroups.clear();
  gPatternReadVersion = fileVersion;
}

void patreaexi() { gReadGroups.clear(); }

uint16_t ReadPattern(jobstr* job, QorSys::fil* file, std::shared_ptr<FontReplacementList> fonts,
                     const ReadOptions& options) {
  const bool withLength = gPatternReadVersion >= 20;
  const long end = withLength ? QorSys::filreapos(file) : 0;
  std::unique_ptr<QorSys::FileReadLimit> limit;
  if (withLength) limit = std::make_unique<QorSys::FileReadLimit>(file, end);
  QorSys::FilRead8(file);
  const int32_t reference = QorSys::FilRead32(file);
  QorDB::Object* group = nullptr;
  std::size_t groupIndex = 0;
  if (reference == 0) {
    // Owned by the pass before its objects are read: a damaged object record
    // ends the read of this record with the group still accounted for.
    std::unique_ptr<QorDB::Object, GroupRemover> created(QorDB::gronew());
    group = created.get();
    gReadGroups.push_back({group, std::move(created)});
    groupIndex = gReadGroups.size() - 1;
    readListOfObjects(group->asList(), job, file, kRecordGroup, group->getPaint(), fonts, nullptr,
                      options, nullptr);
  } else if (reference > 0 && static_cast<std::size_t>(reference) <= gReadGroups.size()) {
    groupIndex = static_cast<std::size_t>(reference) - 1;
    group = gReadGroups[groupIndex].group;
  }
  const int rep1v = readis(file);
  readis(file);  // rep1h: lattices are axis-aligned
  readis(file);  // rep2v
  const int rep2h = readis(file);
  int flags = 0;
  if (withLength && QorSys::filpos(file) < end) flags = QorSys::FilRead32(file);
  limit.reset();
  if (withLength) QorSys::filpos(file, end);
  // A reference to a group not read in this pass: the record is damaged and
  // names no pattern.
  if (!group) return kNoPattern;
  const uint16_t pattern = patnew(job, group, rep1v, 0, 0, rep2h, flags);
  if (patpoi(job, pattern)) (void)gReadGroups[groupIndex].unclaimed.release();
  return pattern;
}
