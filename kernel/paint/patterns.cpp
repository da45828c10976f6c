/*
 * Stores patterns and soft masks as numbered records, each a group of objects with four repeat
 * values and flags, and resolves, copies and derives them. A job event handler gives a new or
 * reverted job an empty table and deletes it on closing, so patternini has to run before the first
 * job is created. patnew turns a group into a number and takes the group over unless it answers
 * kNoPattern; patpoi turns the number back into its record. Copying, transforming and recolouring
 * build a new group and register that, leaving the source record alone. While the temporary table
 * is active, new records go there instead of into the job.
 */
#include <kernel/paint/paint_walk_services.h>
#include <kernel/paint/patterns.h>

#include <kernel/edit/transform.h>
#include <kernel/job/clipboard_map.h>
#include <kernel/job/jobstr.h>
#include <kernel/paint/paint_create.h>
#include <kernel/separation/colors.h>
#include <kernel/separation/spot_colors_services.h>

#include "kernel/paint/paint_derive_p.h"

#include <appcore/localization.h>
#include <genlib/event.h>
#include <genlib/message.h>
#include <objectdb/objectdb.h>
#include <sysio/drapix.h>

#include <algorithm>
#include <memory>
#include <set>

// ---- Records and tables ----

pattyp::~pattyp() {
  // The group in objs is left alone here because several records can share it; FreePatternRecords
  // frees it.
  if (pix) QorSys::drapixdea(pix);
}

// Frees each group once even when several records hold it. With groups A, B, A the first step
// clears the third record's pointer before A is removed, so the third step finds null and moves
// on.
void FreePatternRecords(std::vector<std::unique_ptr<pattyp>>& records) {
  for (std::size_t i = 0; i < records.size(); ++i) {
    QorDB::Object* group = records[i]->objs;
    if (!group) continue;
    for (std::size_t j = i + 1; j < records.size(); ++j) {
      if (records[j]->objs == group) records[j]->objs = nullptr;
    }
    records[i]->objs = nullptr;
    QorDB::objrem(group);
  }
  records.clear();
}

PatternTable::~PatternTable() { FreePatternRecords(entries); }

TempPatternContainer::~TempPatternContainer() { FreePatternRecords(mRecords); }

void TempPatternContainer::Clear() { FreePatternRecords(mRecords); }

TempPatternContainer& TemporaryPatterns() {
  static TempPatternContainer table;
  return table;
}

namespace {

void OnPatternsJobEvent(const QorGen::Event& event) {
  jobstr* job = event.GetJob();
  if (!job) return;
  switch (event.GetID()) {
    case kJobEventCreated:
    case kJobEventCreatedFromJob:
    case kJobEventReverted: {
      // The new table is allocated before the old one is deleted, so a failed allocation leaves
      // the job with the table it had.
      auto table = std::make_unique<PatternTable>();
      delete job->patterns;
      job->patterns = table.release();
      break;
    }
    case kJobEventClosing:
      delete job->patterns;
      // patpoi and patnew test this pointer, so after closing they answer with no pattern instead
      // of reaching a deleted table.
      job->patterns = nullptr;
      break;
    default:
      break;
  }
}

std::unique_ptr<pattyp> NewRecord(QorDB::Object* group, int rep1v, int rep1h, int rep2v, int rep2h,
                                  int flags) {
  auto r = std::make_unique<pattyp>();
  r->objs = group;
  r->rep1v = rep1v;
  r->rep1h = rep1h;
  r->rep2v = rep2v;
  r->rep2h = rep2h;
  r->flags = static_cast<paimaskflag>(flags);
  return r;
}

}  // namespace

void patternini() {
  static bool registered = false;
  // A second registration would run the handler twice per event and build each new table twice.
  if (registered) return;
  registered = true;
  QorGen::AddEventHandler(&OnPatternsJobEvent);
}

// Gives null for a missing job, for the three reserved numbers and for a number neither table
// holds. The job's own table is asked first, and the record stays the table's property. A record
// can exist without a group, so callers test objs as well.
pattyp* patpoi(const jobstr* job, uint16_t pattern) {
  if (!job || (pattern >= kNoPattern && pattern <= kNoPattern + 2)) return nullptr;
  if (job->patterns && pattern < job->patterns->entries.size()) {
    return job->patterns->entries[pattern].get();
  }
  auto& temporary = TemporaryPatterns();
  if (temporary.IsActive() && pattern >= kTemporaryPatternBase) {
    return temporary.At(pattern - kTemporaryPatternBase);
  }
  return nullptr;
}

// Ownership of the group passes to the table when a number comes back and stays with the caller on
// kNoPattern. An active temporary table takes the record without looking at the job or searching
// for an equal one.
uint16_t patnew(jobstr* job, QorDB::Object* group, int rep1v, int rep1h, int rep2v, int rep2h,
                int flags) {
  auto& temporary = TemporaryPatterns();
  if (temporary.IsActive()) {
    const std::size_t index = temporary.Append(NewRecord(group, rep1v, rep1h, rep2v, rep2h, flags));
    return static_cast<uint16_t>(kTemporaryPatternBase + std::min<std::size_t>(index, 45535));
  }
  if (!job || !job->patterns) return kNoPattern;
  auto& entries = job->patterns->entries;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const pattyp& r = *entries[i];
    // Groups are compared by address, so an identical copy still gets a number of its own. Reuse
    // means the table already owns this very group, which is why the caller gives it up in that
    // case too.
    if (r.objs && r.objs == group && r.rep1v == rep1v && r.rep1h == rep1h && r.rep2v == rep2v &&
        r.rep2h == rep2h && r.flags == static_cast<paimaskflag>(flags)) {
      return static_cast<uint16_t>(i);
    }
  }
  // Numbers 10000 to 10002 mean none: those entries are held by records
  // without a group that nothing names.
  while (entries.size() >= kNoPattern && entries.size() <= kNoPattern + 2u) {
    // With 10000 entries this adds three empty records, and the new pattern becomes number 10003.
    entries.push_back(std::make_unique<pattyp>());
  }
  // The last number is 65535: a table of 65535 entries still takes one more, a table of 65536
  // refuses.
  if (entries.size() > 0xFFFF) return kNoPattern;
  entries.push_back(NewRecord(group, rep1v, rep1h, rep2v, rep2h, flags));
  return static_cast<uint16_t>(entries.size() - 1);
}

// A mask is a pattern whose repeat is the size of its group's box: top 10, bottom 110, left 0 and
// right 50 ask for rep1v 100 and rep2h 50. A null group, one that is no list and an empty list
// give kNoPattern, and the caller keeps the group.
uint16_t masknew(jobstr* job, QorDB::Object* group, int flags) {
  const QorDB::List* list = group ? group->asList() : nullptr;
  if (!list || !list->getHeader()) return kNoPattern;
  const auto box = QorDB::objrec(group);
  // Widening to 64 bits first keeps the subtraction of extreme coordinates from overflowing before
  // the clamp.
  const uint16_t mask = patnew(job, group, GradationClamp(int64_t{box.bottom} - box.top), 0, 0,
                               GradationClamp(int64_t{box.right} - box.left), flags);
  if (TivaneLib::SoftmaskContainsSpotColor(job, group)) {
    QorGen::ShowInfoMessage(TivaneCore::GetLocalizedUni16String("SPOT COLOR IN OPACITY MASK"), 2,
                            1);
  }
  return mask;
}

// Registers a transformed group under the old repeats and flags. The mask comes back unchanged if
// it has no group or the transform yields none; if the table refuses the new group, it is freed
// here and the result is kNoPattern.
uint16_t maslintra(const jobstr* job, uint16_t mask, int originV, int originH, int offsetV,
                   int offsetH, double a, double b, double c, double d) {
  const pattyp* r = patpoi(job, mask);
  if (!r || !r->objs) return mask;
  jobstr* writable = const_cast<jobstr*>(job);
  QorDB::Object* group =
      grolintra(writable, r->objs, originV, originH, offsetV, offsetH, a, b, c, d, false, false);
  if (!group) return mask;
  const uint16_t result =
      patnew(writable, group, r->rep1v, r->rep1h, r->rep2v, r->rep2h, static_cast<int>(r->flags));
  if (result == kNoPattern) QorDB::objrem(group);
  return result;
}

// The new record shares the group of the old one, which is the case FreePatternRecords has to
// allow for. If repeats and flags come out as before, patnew answers with the existing number.
uint16_t maskAdjustFlags(jobstr* job, uint16_t mask, int flags) {
  const pattyp* r = patpoi(job, mask);
  if (!r) return kNoPattern;
  return masknew(job, r->objs, flags);
}

int maskGetFlags(const jobstr* job, uint16_t mask) {
  const pattyp* r = patpoi(job, mask);
  return r ? static_cast<int>(r->flags) : 1;
}

QorDB::Object* maskGetObject(const jobstr* job, uint16_t mask) {
  const pattyp* r = patpoi(job, mask);
  return r ? r->objs : nullptr;
}

// ---- Copies and derivations ----

uint16_t pattopat(jobstr* destination, const jobstr* source, uint16_t pattern, cliboatyp* context) {
  const pattyp* r = patpoi(source, pattern);
  if (!r || !r->objs || !destination) return kNoPattern;
  // A pattern that (through its objects' paints) contains itself is copied
  // once; the inner reference becomes none.
  PatternWalkGuard guard(source, pattern);
  if (!guard.Entered()) return kNoPattern;
  // Held here until the destination's table takes it, so a refused copy is freed on return.
  std::unique_ptr<QorDB::Sequence> group(QorDB::gronew());
  if (const QorDB::List* from = r->objs->asList()) {
    putClipBoardAlways(destination, source, context, from, group.get());
  }
  const uint16_t result = patnew(destination, group.get(), r->rep1v, r->rep1h, r->rep2v, r->rep2h,
                                 static_cast<int>(r->flags));
  if (result != kNoPattern) group.release();
  return result;
}

// Masks and patterns share one table and numbering, so the same copy serves both.
uint16_t mastomas(jobstr* destination, const jobstr* source, uint16_t mask, cliboatyp* context) {
  return pattopat(destination, source, mask, context);
}

namespace {

// Gives every object below the list the paint `change` makes of its own.
template <class Change>
void RepaintMembers(QorDB::Object* object, const Change& change) {
  object->setPaint(change(object->getPaint()));
  if (QorDB::List* list = object->asList()) {
    for (QorDB::Object* m = list->getHeader(); m; m = m->getNext()) RepaintMembers(m, change);
  }
}

}  // namespace

// Registers a duplicate whose paints have gone through paiseponeval, with the old repeats but
// flags 0. A pattern that is already being walked is returned as it stands, which ends the
// recursion when its paints lead back to it.
uint16_t patsepone(jobstr* job, uint16_t pattern, int a, int b, int c) {
  const pattyp* r = patpoi(job, pattern);
  if (!r || !r->objs) return pattern;
  PatternWalkGuard guard(job, pattern);
  if (!guard.Entered()) return pattern;
  const int rep1v = r->rep1v, rep1h = r->rep1h, rep2v = r->rep2v, rep2h = r->rep2h;
  std::unique_ptr<QorDB::Object> copy(QorDB::objdup(r->objs));
  if (!copy) return pattern;
  // Groups keep their paints (a transparency group's is no colour to
  // reduce); leaves and compounds are derived.
  DeriveTreePaints(copy.get(),
                   [&](uint16_t paint) { return paiseponeval(job, paint, a, b, c != 0); });
  const uint16_t result = patnew(job, copy.get(), rep1v, rep1h, rep2v, rep2h, 0);
  if (result != kNoPattern) copy.release();
  return result;
}

uint16_t patnewcol(jobstr* job, uint16_t pattern, uint16_t paint) {
  const pattyp* r = patpoi(job, pattern);
  if (!r || !r->objs) return pattern;
  const QorDB::List* list = r->objs->asList();
  const QorDB::Object* first = list ? list->getHeader() : r->objs;
  // The first member alone decides whether the pattern already has this paint; an empty list goes
  // on to be copied.
  if (first && first->getPaint() == paint) return pattern;
  const int rep1v = r->rep1v, rep1h = r->rep1h, rep2v = r->rep2v, rep2h = r->rep2h;
  std::unique_ptr<QorDB::Object> copy(QorDB::objdup(r->objs));
  if (!copy) return pattern;
  if (QorDB::List* members = copy->asList()) {
    // The outer group keeps its own paint. Everything below it is repainted, nested lists and
    // their members included.
    for (QorDB::Object* m = members->getHeader(); m; m = m->getNext()) {
      RepaintMembers(m, [&](uint16_t) { return paint; });
    }
  } else {
    copy->setPaint(paint);
  }
  const uint16_t result = patnew(job, copy.get(), rep1v, rep1h, rep2v, rep2h, 0);
  if (result != kNoPattern) copy.release();
  return result;
}

bool separationUsedInPattern(const jobstr* job, uint16_t pattern, int slot) {
  const pattyp* r = patpoi(job, pattern);
  if (!r || !r->objs || slot < 0 || slot >= 64) return false;
  auto uses = [&](const QorDB::Object* o) {
    const paityp* p = paipoi(job, o->getPaint());
    if (!p) return false;
    const uint8_t v = colsep(job, p->col)[slot];
    // Both ends of the range count as not using the slot: 128 does, 0 and 255 do not.
    return v != 0 && v != 255;
  };
  if (r->objs->isPath()) return uses(r->objs);
  QorDB::List* list = r->objs->asList();
  if (!list) return false;
  QorDB::ListScan scan(list, 0x80000008);
  while (const QorDB::Object* o = scan.next()) {
    if (uses(o)) return true;
  }
  return false;
}

namespace {

// A paint number without a record counts as plain. Lists are checked without mustBeFlat, so their
// fill kind is not looked at, but mask, opacity and blend mode still are.
bool PaintIsPlainForPattern(const jobstr* job, uint16_t paint, bool mustBeFlat) {
  const paityp* p = paipoi(job, paint);
  if (!p) return true;
  if (mustBeFlat && p->fla != kPaintFlat) return false;
  return p->maskref == kNoSoftMask && p->extfla == 0 && p->opa == kOpaque && p->blendmode == Normal;
}

bool ValidPatternObject(const jobstr* job, const QorDB::Object* o) {
  // Hidden and deleted objects pass before their type is looked at, so text inside a hidden group
  // does not spoil the pattern.
  if (o->hasProperties(QorDB::kPropHidden | QorDB::kPropDeleted, true)) return true;
  if (o->isText()) return false;
  if (o->isPath() || o->hasProperties(QorDB::kPropCompound, true)) {
    if (!PaintIsPlainForPattern(job, o->getPaint(), true)) return false;
    // A path is finished here; a compound goes on to have its members checked too.
    if (o->isPath()) return true;
  } else if (o->isList()) {
    if (!PaintIsPlainForPattern(job, o->getPaint(), false)) return false;
  }
  if (const QorDB::List* list = o->asList()) {
    for (const QorDB::Object* m = list->getHeader(); m; m = m->getNext()) {
      if (!ValidPatternObject(job, m)) return false;
    }
  }
  return true;
}

}  // namespace

bool checkValidPattern(const jobstr* job, QorDB::Object* object) {
  return object && ValidPatternObject(job, object);
}

// The switch is global: while it is on, patnew fills the temporary table for every job, and once
// it is off patpoi no longer resolves numbers through that table.
void EnableTemporaryPatternObjects(bool on) { TemporaryPatterns().Enable(on); }
