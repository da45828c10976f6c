/*
 * Keeps the paint records of a job and hands out the numbers that name them. paipoi turns a number
 * into its record, and the accessors further down read single fields through it. painewrec goes
 * the other way: it gives an equal record its existing number and appends the record otherwise.
 * While the table from TemporaryPaints is active, new records go there instead of into the job's
 * own table. A hash index finds equal records, and NotePaintRecordWritten tells it about records
 * changed in place. The use marks lie outside that comparison and serve passes over the table.
 */
#include <kernel/paint/paint_table.h>
#include <kernel/picture/picture_numbers.h>

#include <kernel/job/jobstr.h>

#include <objectdb/object.h>
#include <syslib/debug.h>

#include <algorithm>

namespace {

PaintTable* TableOf(const jobstr* job) {
  return job && job->paints ? &job->paints->table : nullptr;
}

// A record with the fields given and an empty used area.
paityp MakeRecord(paiflag kind, paiextraflag extra, uint16_t color, int par1, uint16_t ref,
                  int par2, const int m[6], uint16_t registration, uint16_t opacity,
                  BlendMode blend, uint16_t softMask, uint16_t screen) {
  paityp r;
  r.fla = kind;
  r.extfla = extra;
  r.col = color;
  r.ref = ref;
  r.par1 = par1;
  r.par2 = par2;
  std::copy(m, m + 6, r.mat);
  r.reg = registration;
  r.opa = opacity;
  r.blendmode = blend;
  r.maskref = softMask;
  r.scr = screen;
  return r;
}

// paiuseset grows the area with min and max, so a new record or a new pass must start from the
// empty area rather than from an old one.
void ClearUse(paityp& r) {
  r.use = 0;
  std::copy(kUsedAreaEmpty, kUsedAreaEmpty + 4, r.userect);
}

uint64_t gPaintRecordWrites = 0;

// A hash of the fields PaintRecordsEqual compares: equal records have equal
// keys.
uint64_t PaintKey(const paityp& r) {
  // A field that PaintRecordsEqual ignores must not be mixed in here: equal records with different
  // keys would miss each other and end up with two numbers.
  uint64_t h = 0xcbf29ce484222325ULL;
  auto mix = [&h](uint64_t v) {
    h ^= v + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2);
    h *= 0x100000001b3ULL;
  };
  mix(static_cast<uint32_t>(r.fla));
  mix(r.col | uint64_t{r.ref} << 16 | uint64_t{r.opa} << 32 | uint64_t{r.maskref} << 48);
  // The casts to uint32_t stop a negative par1 from spreading its sign bits over the half that
  // holds par2.
  mix(static_cast<uint32_t>(r.par1) | uint64_t{static_cast<uint32_t>(r.par2)} << 32);
  mix(static_cast<uint32_t>(r.blendmode) | uint64_t{r.extfla} << 32);
  // The empty kind compares no further (PaintRecordsEqual).
  if (r.fla == kPaintEmpty) return h;
  mix(r.scr | uint64_t{r.reg} << 16);
  for (int32_t m : r.mat) mix(static_cast<uint32_t>(m));
  return h;
}

// Brings the index up to the table: entries appended without painewrec are
// added; after a write in place the whole table is indexed again.
void CatchUpIndex(PaintTable& table) {
  PaintTableIndex& index = table.index;
  if (index.writesSeen != gPaintRecordWrites || index.indexed > table.entries.size()) {
    index.firstByKey.clear();
    index.indexed = 0;
    index.writesSeen = gPaintRecordWrites;
  }
  for (; index.indexed < table.entries.size(); ++index.indexed) {
    // emplace keeps the first entry of a key.
    index.firstByKey.emplace(PaintKey(*table.entries[index.indexed]),
                             static_cast<uint32_t>(index.indexed));
  }
}

// The first entry equal to the record, -1 when none: what a walk from entry
// 0 finds, through the index.
long FindEqualEntry(PaintTable& table, const paityp& record) {
  CatchUpIndex(table);
  const auto& entries = table.entries;
  const uint64_t key = PaintKey(record);
  const auto hit = table.index.firstByKey.find(key);
  // A missing key ends the search without a walk, which is only right while every change in place
  // has been noted with NotePaintRecordWritten.
  if (hit == table.index.firstByKey.end()) return -1;
  if (hit->second < entries.size() && PaintRecordsEqual(*entries[hit->second], record)) {
    return hit->second;
  }
  // The entry it names changed (or another key has the same hash): the
  // walk answers, and the index names what it found.
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (PaintRecordsEqual(*entries[i], record)) {
      hit->second = static_cast<uint32_t>(i);
      return static_cast<long>(i);
    }
  }
  return -1;
}

// Appends to the job's own table, whatever table is active.
bool AppendToTable(PaintTable& table, const paityp& record) {
  if (table.entries.size() >= static_cast<std::size_t>(kMaxPaintCount)) {
    QorSys::debug("Too many paints");
    return false;
  }
  // The table owns each record through a pointer of its own, so addresses given out by paipoi stay
  // valid when the vector grows.
  auto copy = std::make_unique<paityp>(record);
  ClearUse(*copy);
  table.entries.push_back(std::move(copy));
  return true;
}

}  // namespace

// Must be called after changing a field that PaintKey uses in a record already in a table. The
// marks set by paiuseset are not part of the key and need no call.
void NotePaintRecordWritten() { ++gPaintRecordWrites; }

TempObjectContainer<paityp>& TemporaryPaints() {
  static TempObjectContainer<paityp> table;
  return table;
}

PaintStore* GetPaintStore(const jobstr* job) { return job ? job->paints : nullptr; }

GradationList* GetGradationList(jobstr* job) {
  return job && job->paints ? &job->paints->gradations : nullptr;
}

const GradationList* GetGradationList(const jobstr* job) {
  return job && job->paints ? &job->paints->gradations : nullptr;
}

// Low numbers name the fixed paints directly and kPaintNumberBase + i names entry i, so a fixed
// paint answers to two numbers. The temporary table is asked only for a number that the job's
// table does not cover. An unknown number gives entry 0 and a debug message, so null comes back
// only when the job has no table or an empty one.
paityp* paipoi(const jobstr* job, uint16_t paint) {
  PaintTable* table = TableOf(job);
  if (table) {
    const auto& entries = table->entries;
    if (paint < kFixedPaintCount && paint < entries.size()) return entries[paint].get();
    if (paint >= kPaintNumberBase && paint - kPaintNumberBase < static_cast<int>(entries.size())) {
      return entries[paint - kPaintNumberBase].get();
    }
  }
  auto& temporary = TemporaryPaints();
  if (temporary.IsActive() && paint >= kTemporaryPaintBase) {
    if (paityp* record = temporary.At(paint - kTemporaryPaintBase)) return record;
  }
  QorSys::debug("Paipoi: not a paint %d", paint);
  return table && !table->entries.empty() ? table->entries[0].get() : nullptr;
}

// Looks the record up by address, not by content, so a copy of a record gives -1.
int getPaintIndex(const jobstr* job, const paityp* record) {
  auto& temporary = TemporaryPaints();
  if (temporary.IsActive()) {
    const long index = temporary.IndexOf(record);
    if (index >= 0) return kTemporaryPaintBase + static_cast<int>(index);
  }
  if (PaintTable* table = TableOf(job)) {
    for (std::size_t i = 0; i < table->entries.size(); ++i) {
      if (table->entries[i].get() == record) {
        return i < kFixedPaintCount ? static_cast<int>(i) : kPaintNumberBase + static_cast<int>(i);
      }
    }
  }
  return -1;
}

// Leaves out use and userect, so marking a paint does not make it a different one. For the empty
// kind the screen, registration and matrix are ignored too.
bool PaintRecordsEqual(const paityp& a, const paityp& b) {
  if (a.fla != b.fla || a.col != b.col || a.ref != b.ref || a.par1 != b.par1 || a.par2 != b.par2) {
    return false;
  }
  if (a.opa != b.opa || a.blendmode != b.blendmode || a.maskref != b.maskref ||
      a.extfla != b.extfla) {
    return false;
  }
  if (a.fla == kPaintEmpty) return true;
  return a.scr == b.scr && a.reg == b.reg && std::equal(a.mat, a.mat + 6, b.mat);
}

bool paiaddrec(jobstr* job, const paityp& record) {
  auto& temporary = TemporaryPaints();
  if (temporary.IsActive()) {
    auto copy = std::make_unique<paityp>(record);
    ClearUse(*copy);
    temporary.Append(std::move(copy));
    return true;
  }
  PaintTable* table = TableOf(job);
  return table && AppendToTable(*table, record);
}

uint16_t painewrec(jobstr* job, const paityp& record, bool useFixedNumber) {
  if (!job) return 0;
  auto& temporary = TemporaryPaints();
  // No equal record is looked for in the temporary table, so two calls with the same record give
  // two numbers.
  if (temporary.IsActive()) {
    auto copy = std::make_unique<paityp>(record);
    ClearUse(*copy);
    const std::size_t index = temporary.Append(std::move(copy));
    // Numbers above 65535 cannot be handed out; such a record is never named.
    if (index > 65535 - kTemporaryPaintBase) {
      QorSys::debug("Too many paints");
      return 0;
    }
    return static_cast<uint16_t>(kTemporaryPaintBase + index);
  }
  PaintTable* table = TableOf(job);
  if (!table) return 0;
  const auto& entries = table->entries;
  // The index replaces the walk from entry 0 and answers what it would.
  const long found = FindEqualEntry(*table, record);
  if (found >= 0) {
    const auto i = static_cast<std::size_t>(found);
    // With useFixedNumber false even a fixed paint that matches gets its number from
    // kPaintNumberBase; paipoi resolves both forms to the same entry.
    if (i < kFixedPaintCount && useFixedNumber) return static_cast<uint16_t>(i);
    return static_cast<uint16_t>(kPaintNumberBase + i);
  }
  // A full table hands out paint 0 (the fallback every invalid number
  // resolves to) rather than a number that would name another record.
  if (!paiaddrec(job, record)) return 0;
  // The temporary table is not active on this path, so the new record is the last one in the job's
  // own table.
  const std::size_t n = entries.size() - 1;
  return static_cast<uint16_t>(n < kFixedPaintCount ? n : kPaintNumberBase + n);
}

uint16_t painewrec(jobstr* job, paiflag kind, paiextraflag extra, uint16_t color, int par1,
                   uint16_t ref, int par2, int m0, int m1, int m2, int m3, int m4, int m5,
                   uint16_t registration, uint16_t opacity, BlendMode blend, uint16_t softMask,
                   uint16_t screen, bool useFixedNumber) {
  const int m[6] = {m0, m1, m2, m3, m4, m5};
  return painewrec(job,
                   MakeRecord(kind, extra, color, par1, ref, par2, m, registration, opacity, blend,
                              softMask, screen),
                   useFixedNumber);
}

// The position in kFixed becomes the paint number, so the table must be empty at this point and
// the order must not change. AppendToTable does not look for equal records, which matters because
// the last row equals the first: painewrec would return the first one's number instead of adding
// it.
void AppendFixedPaints(jobstr* job) {
  const int zero[6] = {};
  struct Fixed {
    paiflag kind;
    paiextraflag extra;
    uint16_t color, registration, opacity, screen;
  };
  static constexpr Fixed kFixed[kFixedPaintCount] = {
      {kPaintFlat, 0, 0, 0, kOpaque, 0},
      {kPaintFlat, 0, 1, 1, kOpaque, 0},
      {kPaintFlat, 0, 2, 0, kOpaque, kPaintNoScreen},
      {kPaintEmpty, 0, 0, 0, kOpaque, kPaintNoScreen},
      {kPaintFlat, 0, 0, 0, 0, kPaintNoScreen},
      {kPaintFlat, kPaintAlphaIsShape, 2, 0, 0, kPaintNoScreen},
      {kPaintFlat, 0, 0, 0, kOpaque, 0},
  };
  PaintTable* table = TableOf(job);
  if (!table) return;
  // Always into the job's own table: a job made while the temporary table
  // is active needs its fixed paints all the same.
  for (const Fixed& f : kFixed) {
    AppendToTable(*table, MakeRecord(f.kind, f.extra, f.color, 0, 0, 0, zero, f.registration,
                                     f.opacity, Normal, kNoSoftMask, f.screen));
  }
}

// Gives the kPaintNumberBase form for fixed paints too, and reads the table size at each call, so
// paints added during a scan are visited as well.
int PaintScan::next() {
  PaintTable* table = TableOf(mJob);
  if (!table || mPosition >= table->entries.size()) return -1;
  return kPaintNumberBase + mPosition++;
}

bool PaintIsFlag(uint16_t paint) { return paint >= 9996 && paint <= 9999; }

// ---- Used marks ----

void paiusecle(jobstr* job) {
  if (PaintTable* table = TableOf(job)) {
    for (auto& r : table->entries) ClearUse(*r);
  }
}

void paidelini(jobstr* job) { paiusecle(job); }

// Marks the paint and widens its area, held as top, bottom, left, right: 10 to 50 joined with 30
// to 80 gives 10 to 80.
void paiuseset(paityp* r, const QorSys::tn_rectangle<int>& rect) {
  if (!r) return;
  r->use = 1;
  r->userect[0] = std::min(r->userect[0], rect.top);
  r->userect[1] = std::max(r->userect[1], rect.bottom);
  r->userect[2] = std::min(r->userect[2], rect.left);
  r->userect[3] = std::max(r->userect[3], rect.right);
}

void paiuseset(jobstr* job, uint16_t paint, const QorSys::tn_rectangle<int>& rect) {
  paiuseset(paipoi(job, paint), rect);
}

void paidegcle(jobstr* job) {
  if (PaintTable* table = TableOf(job)) {
    for (auto& r : table->entries) {
      if (r->fla == kPaintLinear || r->fla == kPaintCircular || r->fla == kPaintGradation) {
        r->use = 0;
      }
    }
  }
}

// Changes the meaning of use: a used picture gets a running number from 0 and the others get
// 0xFFFF. Marks 1, 0, 1 become 0, 0xFFFF, 1 and the result is 2. The marks are no longer plain
// flags afterwards, so paiusecle has to come before the next marking pass.
int GetUsedPictureCount(jobstr* job) {
  int count = 0;
  if (PaintTable* table = TableOf(job)) {
    for (auto& r : table->entries) {
      if (r->fla != kPaintPlaced && r->fla != kPaintMapped) continue;
      r->use = r->use ? static_cast<uint16_t>(count++) : 0xFFFF;
    }
  }
  return count;
}

// Reuses use and userect[0] to keep a number per placed paint, so paidelini must have cleared the
// ordinary marks first. Returns -1 for any other kind, the stored number when this paint or an
// equally shaped one of the same picture has been seen, and 0 when number has just been taken for
// it.
int paidelnum(jobstr* job, uint16_t paint, int number) {
  paityp* r = paipoi(job, paint);
  if (!r || r->fla != kPaintPlaced) return -1;
  if (r->use) return r->userect[0];
  PaintTable* table = TableOf(job);
  r->use = 1;
  for (const auto& o : table->entries) {
    if (o.get() == r || o->fla != kPaintPlaced || !o->use || o->ref != r->ref) continue;
    // Compares the points relative to the first one, so position does not matter: (0,0), (10,0),
    // (0,5) matches (100,20), (110,20), (100,25).
    const bool sameShape = o->mat[2] - o->mat[0] == r->mat[2] - r->mat[0] &&
                           o->mat[3] - o->mat[1] == r->mat[3] - r->mat[1] &&
                           o->mat[4] - o->mat[0] == r->mat[4] - r->mat[0] &&
                           o->mat[5] - o->mat[1] == r->mat[5] - r->mat[1];
    if (sameShape) {
      r->userect[0] = o->userect[0];
      return r->userect[0];
    }
  }
  r->userect[0] = number;
  return 0;
}

void paidelexi() {}

// ---- Field accessors ----

paiflag paifla(const jobstr* job, uint16_t paint) {
  // The fallback applies only when paipoi finds no table or an empty one; any other unknown number
  // reports the field of entry 0. The same holds for the accessors that follow.
  const paityp* r = paipoi(job, paint);
  return r ? r->fla : kPaintFlat;
}

paiflag paifla(const jobstr* job, const QorDB::Object* object) {
  return paifla(job, object ? object->getPaint() : uint16_t{0});
}

paiextraflag paiextfla(const jobstr* job, uint16_t paint) {
  const paityp* r = paipoi(job, paint);
  return r ? r->extfla : 0;
}

uint16_t paintGetScreen(const jobstr* job, uint16_t paint) {
  const paityp* r = paipoi(job, paint);
  return r ? r->scr : kPaintNoScreen;
}

uint16_t paintGetMaskref(const jobstr* job, uint16_t paint) {
  const paityp* r = paipoi(job, paint);
  return r ? r->maskref : kNoSoftMask;
}

BlendMode GetBlendMode(const jobstr* job, uint16_t paint) {
  const paityp* r = paipoi(job, paint);
  return r ? r->blendmode : Normal;
}

uint16_t paiopaget(const jobstr* job, uint16_t paint) {
  const paityp* r = paipoi(job, paint);
  return r ? r->opa : kOpaque;
}

int paintGetPageBox(const jobstr* job, const QorDB::Object* object) {
  const paityp* r = paipoi(job, object ? object->getPaint() : uint16_t{0});
  return r ? r->par1 : 0;
}

int paipicget(const jobstr* job, uint16_t paint) {
  const paityp* r = paipoi(job, paint);
  return r && r->fla == kPaintPlaced ? r->ref : -1;
}

int paitifget(const jobstr* job, uint16_t paint) {
  const int picture = paipicget(job, paint);
  return picture >= kRasterPictureBase && picture < kPdfPictureBase ? picture : -1;
}

int paimapget(const jobstr* job, uint16_t paint) {
  const paityp* r = paipoi(job, paint);
  return r && r->fla == kPaintMapped ? r->ref : -1;
}

// ref is a gradation number only in this kind of record, hence the check of the kind. Callers must
// be ready for null.
degtyp* paidegpoi(const jobstr* job, const paityp* record) {
  const GradationList* list = GetGradationList(job);
  if (!list || !record || record->fla != kPaintGradation) return nullptr;
  return list->GetGradation(record->ref);
}

// Judges by the kind alone; the opacity in the record is not looked at.
bool paiisopa(const jobstr* job, uint16_t paint) { return paifla(job, paint) != kPaintMapped; }

// Tests the colour number, not the values behind it: another colour whose values are all 0 would
// answer false.
bool paiisallzero(const jobstr* job, uint16_t paint) {
  const paityp* r = paipoi(job, paint);
  return r && r->fla == kPaintFlat && r->col == 0;
}

bool paiisall100(const jobstr* job, uint16_t paint) {
  const paityp* r = paipoi(job, paint);
  return r && r->fla == kPaintFlat && r->col == 1;
}

namespace TivaneLib {

bool PaintHasKnockoutProperty(const jobstr* job, uint16_t paint) {
  const paityp* r = paipoi(job, paint);
  return r && (r->extfla & kPaintKnockout) != 0;
}

bool PaintHasIsolatedProperty(const jobstr* job, uint16_t paint) {
  const paityp* r = paipoi(job, paint);
  return r && (r->extfla & kPaintIsolated) != 0;
}

bool PaintHasAlphaIsShapeProperty(const jobstr* job, uint16_t paint) {
  const paityp* r = paipoi(job, paint);
  return r && (r->extfla & kPaintAlphaIsShape) != 0;
}

bool PaintIsRegistration(const jobstr* job, int paint) {
  // The range is checked before the cast, which would turn 65537 into 1, a fixed paint whose
  // registration field is set.
  if (!job || paint < 0 || paint > 0xFFFF) return false;
  const paityp* r = paipoi(job, static_cast<uint16_t>(paint));
  return r && r->fla == kPaintFlat && r->reg != 0;
}

}  // namespace TivaneLib
