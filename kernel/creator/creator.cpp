/*
 * Holds the common behaviour of creators, the records that tell how an object was made, and
 * carries them through job files and into other jobs. WriteCreator and ReadCreator share a table
 * for the file in progress: a creator's body is stored once, and later objects refer to it by
 * index, so both sides must add entries in the same order. crefilini and crefilexi empty that
 * table before and after a file. The remaining functions pass parameter changes on to an object's
 * creator, copy creators along with object trees, count paths and lift text out of compounds.
 */
#include <kernel/creator/creator.h>

#include <kernel/creator/clipping_path.h>

#include <kernel/edit/boxes.h>
#include <kernel/edit/text_outlines.h>
#include <kernel/job/jobstr.h>
#include <kernel/paint/paint_table.h>
#include <kernel/paint/patterns.h>
#include <kernel/parameters/parameter_file.h>
#include <kernel/parameters/parameters.h>

#include <objectdb/objectdb.h>
#include <sysio/fil.h>
#include <syslib/numbers.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

namespace {

// The creators met in the job file being read or written; each non-null
// entry holds one reference. One file is read or written at a time.
std::vector<Creator*>& CreatorFileTable() {
  static std::vector<Creator*> table;
  return table;
}

constexpr int kKindNone = 0;
constexpr int kKindOlder = 4;
constexpr int kKindPlain = 11;
// From 32 up the kind is also the length in bytes of the part it announces: 32 for the matrix, 2
// for the origin and 4 for each of two position parameters make 42. Four more parameters of 4
// bytes make 58.
constexpr int kKindPosition = 42;
constexpr int kKindAll = 58;

// A link of 0 means none. A number whose parameter no longer exists in the job does not count
// either, so it cannot enlarge the record.
bool LinkExists(const jobstr* job, uint32_t link) {
  return link != 0 && parexists(job, static_cast<int>(link));
}

}  // namespace

// ---- Creator -------------------------------------------------------------------

Creator::Creator(jobstr* job) : mJob(job) {}
Creator::Creator(jobstr* job, uint32_t id) : QorDB::ObjectCreator(id), mJob(job) {}
Creator::Creator(const Creator& other) : QorDB::ObjectCreator(other), mJob(other.mJob) {}
Creator& Creator::operator=(const Creator& other) {
  QorDB::ObjectCreator::operator=(other);
  mJob = other.mJob;
  mFileIndex = other.mFileIndex;
  return *this;
}
Creator::~Creator() = default;

void Creator::Delete() {
  mJob = nullptr;
  QorDB::ObjectCreator::Delete();
}

Creator* Creator::Clone() const { return new Creator(*this); }
void Creator::WriteToFile(QorSys::fil*, creiotyp&) {}
void Creator::ReadFromFile(QorSys::fil*, creiotyp&) {}
// Returns itself, so original and copy share one creator that keeps its job. A class whose copies
// must belong to the destination overrides this, as CADLineCreator does.
Creator* Creator::Copy(cliboatyp*) { return this; }
void Creator::GetSize(int& v, int& h) const {
  v = 0;
  h = 0;
}
QorDB::Object* Creator::ParameterUpdate(QorDB::Object*, int, bool) { return nullptr; }
int Creator::FindParameter(QorDB::Object*, int) const { return 0; }
int Creator::GetParameters(QorDB::Object*, std::set<int>& parameters) {
  const uint32_t links[] = {
      getOriginParameter(),        getVerticalPositionParameter(), getHorizontalPositionParameter(),
      getVerticalScaleParameter(), getHorizontalScaleParameter(),  getAngleParameter(),
      getShearParameter()};
  // Zero stands for no link and is left out; a parameter used twice appears once in the set.
  for (uint32_t link : links) {
    if (link != 0) parameters.insert(static_cast<int>(link));
  }
  return 0;
}
// Tells whether there was anything to unlink, and leaves a creator without links untouched.
bool Creator::UnlinkAllParameters(QorDB::Object*) {
  const bool any = getOriginParameter() || getVerticalPositionParameter() ||
                   getHorizontalPositionParameter() || getVerticalScaleParameter() ||
                   getHorizontalScaleParameter() || getAngleParameter() || getShearParameter();
  if (any) setAllParameters(0, 0, 0, 0, 0, 0, 0);
  return any;
}
int Creator::GetBoxForPicture(int) const { return 4; }
void Creator::SetModified() {}
bool Creator::IsProtectedObject() const { return false; }

// ---- Per-file table ------------------------------------------------------------

// A table left from an earlier block of the same file (a damaged file that
// repeats block 0) is released, not dropped: its creators hold references.
void crefilini() { crefilexi(); }

void crefilexi() {
  // Taken out first: releasing a creator may end its life.
  std::vector<Creator*> table;
  table.swap(CreatorFileTable());
  for (Creator* creator : table) {
    if (!creator) continue;
    // Reset before the reference is given up, since the creator may be gone afterwards. One that
    // lives on with its old index would be written as a reference into a table that no longer
    // exists.
    creator->SetFileIndex(0);
    creator->deleteReference();
  }
}

// ---- Records -------------------------------------------------------------------

void WriteFixedDouble(QorSys::fil* file, double value) {
  // Splits the value into the nearest whole number and the rest in billionths: 1.75 becomes 2 and
  // -250000000. The rest is at most half a unit, so it fits into 32 bits.
  const int whole = QorSys::iround(value);
  QorSys::FilWrite32(file, whole);
  QorSys::FilWrite32(file, QorSys::iround((value - whole) * 1000000000.0));
}

double ReadFixedDouble(QorSys::fil* file) {
  // Both parts are signed, and the second may be negative beside a positive first one: 2 and
  // -250000000 give 1.75 again.
  const int32_t whole = QorSys::FilRead32(file);
  const int32_t fraction = QorSys::FilRead32(file);
  return whole + fraction * 0.000000001;
}

void WriteCreator(const jobstr* job, QorSys::fil* file, QorDB::Object* object,
                  TivaneCore::ObjectFileIDMap* map) {
  // Only creators of this system carry a file index and a body.
  auto* creator = dynamic_cast<Creator*>(QorDB::getValidObjectCreator(object));
  if (!creator) {
    QorSys::FilWrite8(file, kKindNone);
    return;
  }
  int kind = kKindPlain;
  // Links are written only with the first appearance of a creator. A later object refers to the
  // table entry, which already has them, and uses the plain kind.
  if (creator->GetFileIndex() == 0) {
    if (LinkExists(job, creator->getOriginParameter()) ||
        LinkExists(job, creator->getHorizontalPositionParameter())) {
      kind = kKindPosition;
    }
    if (LinkExists(job, creator->getVerticalScaleParameter()) ||
        LinkExists(job, creator->getHorizontalScaleParameter()) ||
        LinkExists(job, creator->getAngleParameter()) ||
        LinkExists(job, creator->getShearParameter())) {
      // Replaces kKindPosition where both apply, as this kind includes the position links.
      kind = kKindAll;
    }
  }
  QorSys::FilWrite8(file, kind);
  int v = 0;
  int h = 0;
  double m[4] = {1, 0, 0, 1};
  object->getCreatorTransformation(v, h, m);
  QorSys::FilWrite32(file, v - bortop(job));
  QorSys::FilWrite32(file, h - borlef(job));
  for (double value : m) WriteFixedDouble(file, value);
  if (kind >= kKindPosition) {
    QorSys::FilWrite16(file, static_cast<int32_t>(creator->getOriginParameter() & 0xFFFF));
    paridwri(job, file, static_cast<int>(creator->getVerticalPositionParameter()));
    paridwri(job, file, static_cast<int>(creator->getHorizontalPositionParameter()));
  }
  if (kind >= kKindAll) {
    paridwri(job, file, static_cast<int>(creator->getVerticalScaleParameter()));
    paridwri(job, file, static_cast<int>(creator->getHorizontalScaleParameter()));
    paridwri(job, file, static_cast<int>(creator->getAngleParameter()));
    paridwri(job, file, static_cast<int>(creator->getShearParameter()));
  }
  QorSys::FilWrite32(file, creator->GetFileIndex());
  // A non-zero index ends the record, because the body is already in the file. Zero tells the
  // reader that id, length and body follow.
  if (creator->GetFileIndex() != 0) return;
  QorSys::FilWrite32(file, static_cast<int32_t>(creator->getFullID()));
  const long token = QorSys::filwripos(file);
  creiotyp context{map, 0, object};
  creator->WriteToFile(file, context);
  std::vector<Creator*>& table = CreatorFileTable();
  table.push_back(creator);
  creator->addReference();
  // Places count from 1, so that 0 stays free to mean a creator not yet written; the first one
  // gets 1. The reference taken above keeps it alive until crefilexi.
  creator->SetFileIndex(static_cast<int>(table.size()));
  QorSys::filwrilen(file, token);
}

Creator* ReadCreator(const jobstr* job, QorSys::fil* file, TivaneCore::ObjectFileIDMap* map, int* v,
                     int* h, double* a, double* b, double* c, double* d) {
  const int kind = QorSys::FilRead8(file);
  // The output parameters are left untouched in this case.
  if (kind == kKindNone) return nullptr;
  // Offsets from the ruler origin; a far value from a damaged file is kept
  // inside the int range instead of wrapping.
  const auto fromOrigin = [](int32_t offset, int origin) {
    const int64_t value = int64_t{offset} + origin;
    return static_cast<int>(std::clamp<int64_t>(value, std::numeric_limits<int>::min(),
                                                 std::numeric_limits<int>::max()));
  };
  *v = fromOrigin(QorSys::FilRead32(file), rulv(job));
  *h = fromOrigin(QorSys::FilRead32(file), rulh(job));
  uint32_t links[7] = {};
  if (kind == kKindPlain) {
    *a = ReadFixedDouble(file);
    *b = ReadFixedDouble(file);
    *c = ReadFixedDouble(file);
    *d = ReadFixedDouble(file);
  } else if (kind == kKindOlder) {
    // This kind has one 32-bit value where others have the matrix. It is skipped, and the identity
    // matrix is used.
    QorSys::FilRead32(file);
    *a = 1;
    *b = 0;
    *c = 0;
    *d = 1;
  } else if (kind < 32) {
    // Shorter than the matrix it must hold: the reader would step back.
    QorSys::RaiseFileError(file, QorSys::kFilErrDamagedJob);
    return nullptr;
  } else {
    const long start = QorSys::filpos(file);
    *a = ReadFixedDouble(file);
    *b = ReadFixedDouble(file);
    *c = ReadFixedDouble(file);
    *d = ReadFixedDouble(file);
    if (kind >= kKindPosition) {
      links[0] = static_cast<uint32_t>(QorSys::FilRead16(file));
      links[1] = static_cast<uint32_t>(paridrea(job, file));
      links[2] = static_cast<uint32_t>(paridrea(job, file));
    }
    if (kind >= kKindAll) {
      for (int i = 3; i < 7; ++i) links[i] = static_cast<uint32_t>(paridrea(job, file));
    }
    // The kind is the length of this part: a longer one of a later version
    // is passed over.
    QorSys::filpos(file, start + kind);
  }
  const int32_t index = QorSys::FilRead32(file);
  std::vector<Creator*>& table = CreatorFileTable();
  if (index != 0) {
    // An index that points past the creators read so far gives none. A valid one may still yield
    // null, if that creator could not be made.
    if (index < 0 || static_cast<size_t>(index) > table.size()) return nullptr;
    return table[static_cast<size_t>(index) - 1];
  }
  const auto id = static_cast<uint32_t>(QorSys::FilRead32(file));
  const int32_t length = QorSys::FilRead32(file);
  const long bodyStart = QorSys::filpos(file);
  // The body has to end before the nearer of the two limits, the enclosing block's or the end of
  // the file.
  const long limit = std::min(QorSys::filreadlimit(file), QorSys::filgeteof(file));
  // Compares with the room left instead of adding the length to the position, so a huge length
  // cannot overflow the sum.
  if (length < 0 || length > limit - bodyStart) {
    // A body that reaches past its block (or backwards) is damage.
    QorSys::RaiseFileError(file, QorSys::kFilErrDamagedJob);
    return nullptr;
  }
  const long bodyEnd = bodyStart + length;
  Creator* creator = nullptr;
  if (QorDB::ObjectCreator* made = QorDB::getCreatorFromFactory(id)) {
    creator = dynamic_cast<Creator*>(made);
    if (!creator) {
      // The factory made something that is not a creator of this system, so it is freed and its
      // place in the table stays null.
      delete made;
    } else {
      creator->SetJob(const_cast<jobstr*>(job));
      creiotyp context{map, bodyEnd, nullptr};
      try {
        QorSys::FileReadLimit bodyLimit(file, bodyEnd);
        creator->ReadFromFile(file, context);
      } catch (...) {
        // Neither the table nor an object refers to the creator yet, so it has to be freed here
        // before the error travels on.
        delete creator;
        throw;
      }
      // A full id of 0 after the read marks a creator that is not to be used.
      if (creator->getFullID() == 0) {
        delete creator;
        creator = nullptr;
      } else {
        creator->setAllParameters(links[0], links[1], links[2], links[3], links[4], links[5],
                                  links[6]);
      }
    }
  }
  // Goes to the end of the body whatever was read from it, so an unknown id or a reader that stops
  // early does not shift the records that follow.
  QorSys::filpos(file, bodyEnd);
  // A null entry is stored too. The writer counted this creator, and without the empty place each
  // later index would name the wrong one.
  table.push_back(creator);
  if (creator) creator->addReference();
  return creator;
}

// ---- Dispatch ------------------------------------------------------------------

QorDB::Object* crepar(QorDB::Object* object, int parameter, bool keepLinks) {
  auto* creator = dynamic_cast<Creator*>(QorDB::getValidObjectCreator(object));
  if (!creator) return object;
  QorDB::Object* made = creator->ParameterUpdate(object, parameter, keepLinks);
  // A creator that returns null has made no replacement, so the caller goes on with the object it
  // passed in.
  return made ? made : object;
}

bool creparfin(QorDB::Object* object, int parameter) {
  auto* creator = dynamic_cast<Creator*>(QorDB::getValidObjectCreator(object));
  return creator && creator->FindParameter(object, parameter) != 0;
}

Creator* cretocre(QorDB::ObjectCreator* creator, cliboatyp* context) {
  auto* own = dynamic_cast<Creator*>(creator);
  // Creators of other classes cannot be copied, and the new object then gets none.
  return own ? own->Copy(context) : nullptr;
}

void CopyObjectCreatorToJob(jobstr* destination, const QorDB::Object* source,
                            QorDB::Object* copy, cliboatyp* context, int dv, int dh,
                            bool clippingPath) {
  if (!source || !copy) return;
  QorDB::ObjectCreator* creator = QorDB::getValidObjectCreator(source);
  // Has to run before the copy gets its creator, otherwise the walk through the destination could
  // take the mark off the new object too.
  if (clippingPath && creator) TivaneLib::PrepareClippingPathCopy(destination, source);
  Creator* copied = creator ? cretocre(creator, context) : nullptr;
  // Set even when null, so that the copy does not keep a creator it had before.
  QorDB::setObjectCreator(copy, copied);
  if (copied) {
    int v = 0;
    int h = 0;
    double m[4] = {1, 0, 0, 1};
    QorDB::getCreatorTransformation(source, v, h, m);
    const auto moved = [](int value, int by) {
      return static_cast<int>(std::clamp<int64_t>(int64_t{value} + by, INT32_MIN, INT32_MAX));
    };
    // Only the position is shifted, and it is clamped to the int range; the matrix goes over
    // unchanged.
    QorDB::setCreatorTransformation(copy, moved(v, dv), moved(h, dh), m[0], m[1], m[2], m[3]);
  }
}

void CopyObjectCreatorsToJob(jobstr* destination, const QorDB::Object* source,
                             QorDB::Object* copy, cliboatyp* context, int dv, int dh,
                             bool clippingPath) {
  if (!source || !copy) return;
  CopyObjectCreatorToJob(destination, source, copy, context, dv, dh, clippingPath);
  const QorDB::List* from = source->asList();
  QorDB::List* into = copy->asList();
  if (!from || !into) return;
  QorDB::Object* member = into->getHeader();
  for (const QorDB::Object* original = from->getHeader(); original && member;
       original = original->getNext()) {
    // A deleted original has no counterpart among the copies. Only the source side moves on, which
    // keeps the two lists in step.
    if (original->hasProperties(QorDB::kPropDeleted, true)) continue;
    CopyObjectCreatorsToJob(destination, original, member, context, dv, dh, clippingPath);
    member = member->getNext();
  }
}

QorDB::Object* crerepgro(jobstr* job, uint32_t id, uint32_t mask, const uint32_t* alternative) {
  QorDB::ListScan scan(jobGetSpahan(job), 0x20000000, 0x08830000, 0x00010000, 0x08820000, 0);
  QorDB::Object* first = scan.next();
  // The group must be the only match in the job; none, or a second one, gives null.
  if (!first || scan.next()) return nullptr;
  QorDB::ObjectCreator* creator = QorDB::getValidObjectCreator(first);
  if (!creator) return nullptr;
  // Only the creator's id is masked, so the caller has to pass `id` and the alternative already
  // masked.
  const uint32_t masked = creator->getFullID() & mask;
  if (masked == id || (alternative && masked == *alternative)) return first;
  return nullptr;
}

void replaceparent(jobstr* job, QorDB::Object* old, QorDB::Object* replacement, int kind,
                   int value) {
  if (QorDB::SpatialTree* tree = jobGetSpahan(job)) {
    tree->addReplacement(old, replacement, kind, value);
  }
}

bool isPaimapGroup(const QorDB::Object* object) {
  const QorDB::ObjectCreator* creator = QorDB::getValidObjectCreator(object);
  // The lowest 8 bits are ignored, so 256 consecutive ids count as this kind of group.
  return creator && (creator->getID() & 0xFFFFFF00) == kCreatorPaimapGroup;
}

bool isBarcode(const QorDB::Object* object) {
  if (!object || !object->hasProperties(QorDB::kPropGroup, true)) return false;
  const QorDB::ObjectCreator* creator = QorDB::getValidObjectCreator(object);
  if (!creator) return false;
  // The upper 16 bits name the module, and the lower ones make no difference here.
  const uint32_t module = creator->getID() & 0xFFFF0000;
  return module == kCreatorBarcodeModule || module == kCreatorBarcodeModule2;
}

// ---- Visitors ------------------------------------------------------------------

TNObjectVisitor::TNObjectVisitor() : QorDB::ObjectVisitor(0x820000, 0, 0x8820000, 0) {}
TNObjectVisitor::TNObjectVisitor(uint32_t objMask, uint32_t objWanted, uint32_t groupMask,
                                 uint32_t groupWanted)
    : QorDB::ObjectVisitor(objMask, objWanted, groupMask, groupWanted) {}

QorDB::Object* TNObjectVisitor::VectorizeText(QorDB::Text* text) {
  if (!text || text->hasProperties(QorDB::kPropDeleted, true)) return nullptr;
  return texvecvhswa(text, false);
}

VisitorPathCounter::VisitorPathCounter(jobstr* job) : mJob(job) {}

VisitorPathCounter::VisitorPathCounter(jobstr* job, uint32_t objMask, uint32_t objWanted,
                                       bool intoCompounds)
    : TNObjectVisitor(objMask, objWanted, 0x8820000, 0), mJob(job), mIntoCompounds(intoCompounds) {}

bool VisitorPathCounter::VisitCompound(QorDB::Sequence* /*compound*/) {
  // Either the compound is entered and its paths count one by one, or it counts as a single path.
  if (mIntoCompounds) return true;
  ++mCount;
  return false;
}

bool VisitorPathCounter::VisitPath(QorDB::Path* path) {
  const paityp* paint = mExpandPatterns ? paipoi(mJob, path->getPaint()) : nullptr;
  const pattyp* pattern = paint && paint->fla == kPaintPattern ? patpoi(mJob, paint->ref) : nullptr;
  if (!pattern) {
    ++mCount;
    return true;
  }
  // For a pattern, the paths of one cell are counted and multiplied by the number of repeats that
  // fit the object's box.
  VisitorPathCounter cell(mJob);
  QorDB::AcceptVisitor(cell, pattern->objs);
  const QorSys::tn_rectangle<int> box = QorDB::objrec(path);
  // The division drops partial repeats: a box 1050 high and 300 wide with repeats of 100 gives 10
  // rows and 3 columns, so a cell of 4 paths adds 120. A repeat of 0 or less counts as one and
  // avoids a division by zero.
  const int64_t rows = pattern->rep1v > 0 ? (int64_t{box.bottom} - box.top) / pattern->rep1v : 1;
  const int64_t columns =
      pattern->rep2h > 0 ? (int64_t{box.right} - box.left) / pattern->rep2h : 1;
  const int64_t count = mCount + rows * cell.GetCount() * columns;
  // Pinned so that a fine pattern on a large object cannot turn the 32-bit count negative.
  mCount = static_cast<int32_t>(std::clamp<int64_t>(count, 0, INT32_MAX));
  return true;
}

QorDB::Object* VisitorPathCounter::VectorizeText(QorDB::Text* text) {
  QorDB::Object* outlines = TNObjectVisitor::VectorizeText(text);
  const uint32_t selected = QorDB::kPropSelected;
  // New outlines are selected if this visitor looks for selected objects, as they would otherwise
  // fail its filter and not be counted.
  if (outlines && (GetObjectMask() & selected) != 0 && (GetObjectWanted() & selected) != 0) {
    QorDB::select(outlines);
  }
  return outlines;
}

namespace TivaneLib {

FixCompoundsVisitor::FixCompoundsVisitor() : QorDB::ObjectVisitor(0x8020000, 0, 0x8820000, 0) {}

bool FixCompoundsVisitor::VisitText(QorDB::Text* text) {
  MoveTextOutOfCompound(text);
  return false;
}

bool MoveTextOutOfCompound(QorDB::Text* text) {
  if (!text) return false;
  QorDB::List* compound = text->getParent();
  if (!compound || !compound->hasProperties(QorDB::kPropCompound, true)) return false;
  QorDB::List* holder = compound->getParent();
  // A compound without a parent offers no list to move the text into, so nothing is changed.
  if (!holder) return false;
  // The text leaves the compound's list before it is inserted beside the compound, since its list
  // links can serve only one list at a time.
  QorDB::objext(text);
  QorDB::objins(holder, compound, text);
  return true;
}

}  // namespace TivaneLib
