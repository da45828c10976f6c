/*
 * Keeps the pictures of each job in one table per kind and turns picture numbers into records: a
 * number is the kind's base plus the index in that kind's table. Job events create, renew and free
 * the tables, so a kind must be registered before records of it can be added. Lookup by file uses
 * a path index stored in the table and brought up to date on demand, which is why changed
 * references and removals must go through the functions here. Separately, each kind can register
 * branches; a kind without them gets neutral answers from the base class.
 */
#include "kernel/picture/picture_tables_p.h"

#include <kernel/job/jobstr.h>
#include <kernel/picture/picture_queries.h>
#include <kernel/picture/pixel_draw.h>

#include <genlib/event.h>

#include <algorithm>
#include <array>

namespace {

// Indexed by the numeric value of the PictureKind, so the entries must stand in the order of those
// values; one out of place would mix the records of two kinds.
PictureList* jobstr::*const kTables[kPictureKindCount] = {
    &jobstr::epsPictures, &jobstr::rasterPictures, &jobstr::foreignPictures, &jobstr::pdfPictures,
    &jobstr::jobPictures};

// Null means that the kind has nothing registered, and PictureBranchesOf then answers with the
// neutral branches. The objects pointed to are not owned here.
std::array<const PictureBranches*, kPictureKindCount> gBranches{};

// The base constructor is protected, so this empty subclass is what makes the base answers
// available as an object. Passing false makes BoxSize and PageBox ignore the box number.
class NeutralBranches final : public PictureBranches {
 public:
  NeutralBranches() : PictureBranches(false) {}
};

PictureList*& TableSlot(jobstr* job, PictureKind kind) {
  return job->*kTables[static_cast<int>(kind)];
}

// Nulling the slot after the delete makes a repeated call harmless, and PictureTableOf then
// reports no table, so AddPictureRecord refuses new records.
void FreeTable(jobstr* job, PictureKind kind) {
  PictureList*& table = TableSlot(job, kind);
  delete table;
  table = nullptr;
}

// The kind is a template argument so that each kind has a function of its own, which can be
// registered by its address without any stored state.
template <PictureKind kKind>
void OnPictureJobEvent(const QorGen::Event& event) {
  jobstr* job = event.GetJob();
  if (!job) return;
  switch (event.GetID()) {
    case kJobEventCreated:
    case kJobEventCreatedFromJob:
      // A table that already exists is kept, so a second creation event neither leaks it nor loses
      // its records.
      if (!TableSlot(job, kKind)) TableSlot(job, kKind) = new PictureList;
      break;
    case kJobEventClosing:
      FreeTable(job, kKind);
      break;
    // The path index goes with the old records. Record pointers and picture numbers taken before
    // this event must not be used after it.
    case kJobEventReverted:
      FreeTable(job, kKind);
      TableSlot(job, kKind) = new PictureList;
      break;
    default:
      break;
  }
}

// Adds the record at `index` to the index under its present path.
void IndexPictureRecord(const PictureList& table, int index) {
  const picturetyp* record = table.records[static_cast<size_t>(index)].get();
  // An empty slot is filed under the empty path, so each index below indexedCount has an entry
  // that can be removed later.
  std::string path = record ? record->fileRef.getFullPathAsUtf8() : std::string();
  std::vector<int>& indices = table.indexByPath[path];
  // Keeps the list ascending even when an older record moves to this path: adding 5 to {2, 7}
  // gives {2, 5, 7}. FindPictureRecordByRef relies on this order to find the highest index first.
  indices.insert(std::upper_bound(indices.begin(), indices.end(), index), index);
  table.indexedPaths[static_cast<size_t>(index)] = std::move(path);
}

// Expects the path the record was indexed under, not its present one; with any other path the old
// entry would stay behind.
void UnindexPictureRecord(const PictureList& table, int index, const std::string& path) {
  const auto entry = table.indexByPath.find(path);
  if (entry == table.indexByPath.end()) return;
  std::vector<int>& indices = entry->second;
  indices.erase(std::remove(indices.begin(), indices.end(), index), indices.end());
  if (indices.empty()) table.indexByPath.erase(entry);
}

// Indexes the records added since the last lookup; a table that shrank
// behind the index's back is indexed afresh.
void SyncPictureIndex(const PictureList& table) {
  const size_t count = table.records.size();
  if (table.indexedCount > count) {
    table.indexByPath.clear();
    table.indexedCount = 0;
  }
  // Makes room first, because IndexPictureRecord assigns by position. With 3 records indexed and 5
  // in the table, only 3 and 4 are then added.
  table.indexedPaths.resize(count);
  for (size_t i = table.indexedCount; i < count; ++i) IndexPictureRecord(table, static_cast<int>(i));
  table.indexedCount = count;
}

template <PictureKind kKind>
void Register() {
  QorGen::AddEventHandler(&OnPictureJobEvent<kKind>);
}

}  // namespace

PictureList* PictureTableOf(const jobstr* job, PictureKind kind) {
  return job ? job->*kTables[static_cast<int>(kind)] : nullptr;
}

// The third record of a kind gets the kind's base plus 2. A refused record is destroyed on return,
// since the function already owns it.
int AddPictureRecord(jobstr* job, PictureKind kind, std::unique_ptr<picturetyp> record) {
  PictureList* table = PictureTableOf(job, kind);
  if (!table || !record) return -1;
  // Keeps a full table from handing out numbers that belong to the next kind's range.
  if (static_cast<int>(table->records.size()) >= PictureCapacityOf(kind)) return -1;
  table->records.push_back(std::move(record));
  return PictureBaseOf(kind) + static_cast<int>(table->records.size()) - 1;
}

// Writes to the table's mutable index fields even though the table is passed as const.
int FindPictureRecordByRef(const PictureList& table, const QorSys::filref& ref) {
  SyncPictureIndex(table);
  const auto entry = table.indexByPath.find(ref.getFullPathAsUtf8());
  if (entry == table.indexByPath.end()) return -1;
  const std::vector<int>& indices = entry->second;
  // Walks from the back so that the latest record wins: for {2, 5, 9} it tries 9, then 5, then 2.
  for (auto it = indices.rbegin(); it != indices.rend(); ++it) {
    const picturetyp* record = table.records[static_cast<size_t>(*it)].get();
    // An equal path only narrows the choice; the references themselves must match too.
    if (record && record->fileRef == ref) return *it;
  }
  return -1;
}

void NotePictureRefChanged(const PictureList& table, int index) {
  // A record not yet indexed needs nothing here, since the next lookup files it under the path it
  // has by then.
  if (index < 0 || static_cast<size_t>(index) >= table.indexedCount) return;
  const std::string old = table.indexedPaths[static_cast<size_t>(index)];
  const picturetyp* record = table.records[static_cast<size_t>(index)].get();
  if (record && record->fileRef.getFullPathAsUtf8() == old) return;
  UnindexPictureRecord(table, index, old);
  IndexPictureRecord(table, index);
}

void RemoveLastPictureRecord(PictureList& table) {
  if (table.records.empty()) return;
  const size_t last = table.records.size() - 1;
  // Takes the record out of the index by its stored path before it is destroyed; an entry left
  // behind would point past the end of the table.
  if (table.indexedCount > last) {
    UnindexPictureRecord(table, static_cast<int>(last), table.indexedPaths[last]);
    table.indexedCount = last;
  }
  table.records.pop_back();
  // The minimum keeps the paths from growing. With 5 records of which 3 are indexed, last is 4 and
  // the size stays 3.
  table.indexedPaths.resize(std::min(table.indexedPaths.size(), last));
}

void RegisterPictureTable(PictureKind kind) {
  // Turns the runtime kind into a template argument. A new kind needs a case here, or its tables
  // are never created.
  switch (kind) {
    case PictureKind::kEps:
      return Register<PictureKind::kEps>();
    case PictureKind::kRaster:
      return Register<PictureKind::kRaster>();
    case PictureKind::kForeign:
      return Register<PictureKind::kForeign>();
    case PictureKind::kPdf:
      return Register<PictureKind::kPdf>();
    case PictureKind::kJob:
      return Register<PictureKind::kJob>();
  }
}

const picturetyp* picGetRecord(const jobstr* job, int picture) {
  if (pictureIsUnknown(picture)) return nullptr;
  const PictureKind kind = PictureKindOf(picture);
  const PictureList* table = PictureTableOf(job, kind);
  const int index = picture - PictureBaseOf(kind);
  // Numbers come from files: an index outside the table has no record.
  if (!table || index < 0 || index >= static_cast<int>(table->records.size())) return nullptr;
  return table->records[static_cast<size_t>(index)].get();
}

picturetyp* picGetRecord(jobstr* job, int picture) {
  // Casting the const away is sound because the table owns its records as non-const objects.
  return const_cast<picturetyp*>(picGetRecord(static_cast<const jobstr*>(job), picture));
}

const PictureBranches& PictureBranchesOf(PictureKind kind) {
  static const NeutralBranches neutral;
  const PictureBranches* branches = gBranches[static_cast<size_t>(kind)];
  return branches ? *branches : neutral;
}

// Stores the pointer only, so the object must outlive its registration. Passing null brings back
// the neutral answers, and the returned pointer lets a caller restore what was there.
const PictureBranches* SetPictureBranches(PictureKind kind, const PictureBranches* branches) {
  const PictureBranches* previous = gBranches[static_cast<size_t>(kind)];
  gBranches[static_cast<size_t>(kind)] = branches;
  return previous;
}

void SetUpEmptyEnvironment(pixenv* environment, jobstr* job) {
  pixdraini(environment, job, 0, nullptr, 0, 0, 1.0, 0.0, 0.0, 1.0, 1.0, 1.0, 0, 0, 0);
}

// ---- The neutral branches ---------------------------------------------------------

void PictureBranches::Size(const jobstr*, int, double, int* height, int* width) const {
  *height = 0;
  *width = 0;
}

void PictureBranches::BoxSize(const jobstr* job, int index, int box, double scale, int* height,
                              int* width) const {
  // Size is called virtually, so a kind that overrides only Size is answered correctly here and in
  // Box.
  if (!mUsesPageBoxes || box == 0) return Size(job, index, scale, height, width);
  *height = -1;
  *width = -1;
}

void PictureBranches::Box(const jobstr* job, int index, double scale, int* top, int* bottom,
                          int* left, int* right) const {
  int height = 0;
  int width = 0;
  Size(job, index, scale, &height, &width);
  *top = 0;
  *bottom = height;
  *left = 0;
  *right = width;
}

void PictureBranches::PageBox(const jobstr* job, int index, int box, double scale, int* top,
                              int* bottom, int* left, int* right) const {
  if (!mUsesPageBoxes || box == 0) return Box(job, index, scale, top, bottom, left, right);
  *top = *bottom = *left = *right = -1;
}

void PictureBranches::Origin(const jobstr*, int, int* v, int* h) const {
  *v = 0;
  *h = 0;
}

void PictureBranches::Resolution(const jobstr*, int, int* numerator, int* denominator) const {
  *numerator = 0;
  *denominator = 0;
}

int PictureBranches::SeparationUse(const jobstr*, int, int) const {
  // Until a kind knows its separations every separation counts as used, so
  // that nothing is dropped from a placed picture on that ground.
  return 1;
}

bool PictureBranches::HasSeparatedPreview(const jobstr*, int) const { return false; }
const NestedParameters* PictureBranches::GetNestedParameters(const jobstr*, int) const {
  return nullptr;
}
const Xml::Element* PictureBranches::GetJobTicket(const jobstr*, int) const { return nullptr; }
int PictureBranches::RotationType(const jobstr*, int) const { return 0; }
int PictureBranches::ColorKind(const jobstr*, int) const { return -1000; }
int PictureBranches::Compression(const jobstr*, int) const { return -1; }
int PictureBranches::Creator(const jobstr*, int) const { return 0; }
int PictureBranches::CurrentBox(const jobstr*, int) const { return 0; }
// Ownership of the preview ends here; an override that keeps it must not call this version as
// well.
void PictureBranches::PreviewSet(jobstr*, int, QorSys::drapix* preview) const {
  QorSys::drapixdea(preview);
}
bool PictureBranches::SetSizeIfNotFound(jobstr*, int, int, int) const { return false; }
void PictureBranches::UseSet(jobstr*, int) const {}
void PictureBranches::Refetch(jobstr*, int) const {}

void PictureBranches::PixelsInit(jobstr* job, int, pixenv* environment, int, int, double, double,
                                 double, double, double, int, int) const {
  SetUpEmptyEnvironment(environment, job);
}

void PictureBranches::PixelsSeparation(jobstr* job, int, pixenv* environment, int, int, int, double,
                                       double, double, double, double, int, int) const {
  SetUpEmptyEnvironment(environment, job);
}

// Leaves `coverage` untouched, so the caller may read it only after a true answer.
bool PictureBranches::PixelsSeparationCoverage(jobstr*, int, int, const pixenv*, pixenv*) const {
  return false;
}

int PictureBranches::Rip(jobstr*, int) const { return 0; }
int PictureBranches::RipMemory(jobstr*, int) const { return 0; }
// Goes through the virtual Rip, so a kind that needs no arguments overrides only that one.
int PictureBranches::RipPicture(jobstr* job, int index, const PictureRipArguments&) const {
  return Rip(job, index);
}
int PictureBranches::RipPictureInMemory(jobstr* job, int index,
                                        const PictureRipArguments&) const {
  return RipMemory(job, index);
}
void PictureBranches::Invalidate(jobstr*) const {}
