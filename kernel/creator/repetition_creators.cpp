/*
 * Saves, restores and copies the settings of three creators: a fill with an optional picture
 * layout, a table of definitions, and a nested creator with two numbers. The stored bodies carry
 * no field names, so WriteToFile and ReadFromFile of a class must list the same fields in the same
 * order and width, and change together. The fill and the table also compare the file position with
 * the end of the body, the fill to accept shorter bodies and the table to refuse impossible ones.
 * One instance of each class without a job is registered with the object database, and Copy gives
 * a clone the job of the destination.
 */
#include <kernel/creator/repetition_creators.h>

#include <kernel/job/clipboard_map.h>
#include <kernel/picture/picture_references_services.h>

#include <sysio/fil.h>
#include <sysio/filref.h>
#include <syslib/debug.h>

#include <objectdb/creator.h>

namespace {

long RecordPosition(QorSys::fil* file) { return QorSys::filpos(static_cast<const QorSys::fil*>(file)); }

// The fewest bytes a definition of a table takes: eight values, the file
// byte, three values and the box, five rectangles.
constexpr long kSmallestDefinition = 8 * 4 + 1 + 4 * 4 + 5 * 16;

}  // namespace

// ---- crefil ------------------------------------------------------------------------------

crefil::crefil(jobstr* job) : Creator(job, kCreatorFill) { reset(); }

crefil::crefil(const crefil& other)
    : Creator(other),
      values(other.values),
      mFile(other.mFile),
      mPictures(other.mPictures ? new FillPics(*other.mPictures) : nullptr) {
  SetFileIndex(0);
}

crefil& crefil::operator=(const crefil& other) {
  // Without this test a self-assignment would still copy the layout and replace it for nothing.
  if (this == &other) return *this;
  Creator::operator=(other);
  values = other.values;
  mFile = other.mFile;
  SetPictures(other.mPictures ? new FillPics(*other.mPictures) : nullptr);
  return *this;
}

crefil::~crefil() { delete mPictures; }

// Leaves the picture layout alone; a caller that wants it gone calls SetPictures with null as
// well.
void crefil::reset() {
  values = Values{};
  mFile.clear();
}

// Takes ownership of the layout and deletes the one held before. Passing the layout already held
// must do nothing, or the fill would keep a pointer to deleted memory.
void crefil::SetPictures(FillPics* pictures) {
  if (pictures == mPictures) return;
  delete mPictures;
  mPictures = pictures;
}

void crefil::Delete() {
  // The fill keeps its job while it is emptied; the object database's
  // Delete then ends the creator, as for every creator whose last
  // reference went.
  SetPictures(nullptr);
  mFile.clear();
  QorDB::ObjectCreator::Delete();
}

Creator* crefil::Clone() const { return new crefil(*this); }

Creator* crefil::Copy(cliboatyp* context) {
  // The copy belongs to the job the objects are copied into.
  Creator* copy = Clone();
  // Without a context the clone is returned as it is.
  if (copy && context) copy->SetJob(context->destination);
  return copy;
}

void crefil::GetSize(int& v, int& h) const {
  v = values.vSize;
  h = values.hSize;
}

int crefil::GetBoxForPicture(int picture) const {
  // A layout decides the box for each picture; without one the same box serves for every picture
  // number.
  return mPictures ? mPictures->getBoxForPicture(picture) : values.box;
}

void crefil::WriteToFile(QorSys::fil* file, creiotyp& /*context*/) {
  const Values& v = values;
  // The sequence is that of the stored body, not of the alphabet: L and M stand before H to K. The
  // reader walks the same list.
  for (int32_t value : {v.A, v.B, v.vSize, v.hSize, v.E, v.F, v.G, v.L, v.M, v.H, v.I, v.J, v.K}) {
    QorSys::FilWrite32(file, value);
  }
  for (int32_t value : {v.N, v.O, v.U, v.V, v.W, v.X}) QorSys::FilWrite8(file, value);
  picwriref(file, mFile, false, -1);
  QorSys::FilWrite8(file, v.Z1);
  for (int32_t value : {v.P, v.Q, v.R, v.T}) QorSys::FilWrite8(file, value);
  QorSys::FilWrite32(file, v.S);
  QorSys::FilWrite32(file, v.box);
  QorSys::FilWrite32(file, v.C);
  QorSys::FilWrite32(file, v.D);
  QorSys::FilWrite32(file, v.Y);
  // This flag tells the reader whether a layout follows. The layout comes in two parts, with Z2
  // between them, so both parts depend on the same pointer.
  QorSys::FilWrite32(file, mPictures ? 1 : 0);
  if (mPictures) mPictures->writeTo(GetJob(), file);
  QorSys::FilWrite32(file, v.Z2);
  if (mPictures) mPictures->writeAdditionalInfoTo(file);
}

void crefil::ReadFromFile(QorSys::fil* file, creiotyp& context) {
  // Values that a short body does not contain keep the defaults set here.
  reset();
  Values& v = values;
  SetPictures(nullptr);
  for (int32_t* value :
       {&v.A, &v.B, &v.vSize, &v.hSize, &v.E, &v.F, &v.G, &v.L, &v.M, &v.H, &v.I, &v.J, &v.K}) {
    *value = QorSys::FilRead32(file);
  }
  for (int32_t* value : {&v.N, &v.O, &v.U, &v.V, &v.W, &v.X}) *value = QorSys::FilRead8(file);
  picReadRef(file, mFile, nullptr);
  v.Z1 = QorSys::FilRead8(file);
  // Tested before each later group, never inside one: a body may end between groups, but a group
  // once begun is read whole. A body ending after Z1 leaves P to Z2 at their defaults and the fill
  // without a layout.
  const auto more = [&] { return RecordPosition(file) < context.end; };
  if (more()) {
    for (int32_t* value : {&v.P, &v.Q, &v.R, &v.T}) *value = QorSys::FilRead8(file);
    v.S = QorSys::FilRead32(file);
  }
  if (more()) {
    v.box = QorSys::FilRead32(file);
    v.C = QorSys::FilRead32(file);
    v.D = QorSys::FilRead32(file);
  }
  if (more()) v.Y = QorSys::FilRead32(file);
  if (more() && QorSys::FilRead32(file) == 1) {
    auto* pictures = new FillPics;
    // The fill owns the layout before it is read, so the failure branch below frees it simply by
    // setting null.
    SetPictures(pictures);
    if (!pictures->readFrom(GetJob(), file, context.end)) {
      // A layout that cannot be read ends the body: what follows cannot be
      // found.
      QorSys::debugstring("crefil: picture layout unreadable");
      SetPictures(nullptr);
      return;
    }
  }
  if (more()) v.Z2 = QorSys::FilRead32(file);
  // Only a layout that was read in this call can take the additional part, since an earlier one
  // was dropped at the start.
  if (mPictures && more()) mPictures->readAdditionalInfoFrom(file, context.end);
}

// ---- TabularCreator ---------------------------------------------------------------------------

void repdeftyp::reset() {
  for (int32_t& value : values) value = 0;
  for (int32_t& value : extra) value = 0;
  file.clear();
  name.clear();
  unsaved = -1;
  // The same box that getBoxFromCreator answers when it finds no creator.
  box = 4;
}

TabularCreator::TabularCreator(jobstr* job) : Creator(job, kCreatorTabular) {}

TabularCreator::TabularCreator(jobstr* job, const repdeftyp* list, int count)
    : Creator(job, kCreatorTabular) {
  // The definitions are copied, so the caller keeps its list. A null list or a count of zero or
  // less leaves the table empty.
  if (list && count > 0) definitions.assign(list, list + count);
}

Creator* TabularCreator::Clone() const { return new TabularCreator(*this); }

Creator* TabularCreator::Copy(cliboatyp* context) {
  // The copy belongs to the job the objects are copied into.
  Creator* copy = Clone();
  if (copy && context) copy->SetJob(context->destination);
  return copy;
}

void TabularCreator::WriteToFile(QorSys::fil* file, creiotyp& /*context*/) {
  QorSys::FilWrite32(file, static_cast<int32_t>(definitions.size()));
  for (const repdeftyp& d : definitions) {
    for (int32_t value : d.values) QorSys::FilWrite32(file, value);
    // A definition without a file name stores only the byte 0 and no reference. The fields name
    // and unsaved are not stored; the reader takes name from the file reference.
    const bool hasFile = !d.file.getNameAsUtf8().empty();
    QorSys::FilWrite8(file, hasFile ? 1 : 0);
    if (hasFile) QorSys::filwriref(file, d.file);
    for (int32_t value : d.extra) QorSys::FilWrite32(file, value);
    QorSys::FilWrite32(file, d.box);
    for (const IntRect& rect : d.rects) {
      // Rectangles of a table are stored top, bottom, left, right.
      for (int32_t value : {rect.top, rect.bottom, rect.left, rect.right}) {
        QorSys::FilWrite32(file, value);
      }
    }
  }
}

void TabularCreator::ReadFromFile(QorSys::fil* file, creiotyp& context) {
  definitions.clear();
  const int32_t count = QorSys::FilRead32(file);
  // A definition takes at least 32 + 1 + 16 + 80 = 129 bytes, so 300 remaining bytes can hold two
  // and a count of 3 is refused. This keeps a damaged count from driving the loop far past the
  // body.
  if (count < 0 || count > (context.end - RecordPosition(file)) / kSmallestDefinition) {
    QorSys::debugstring("TabularCreator: definition count beyond the body");
    return;
  }
  for (int32_t i = 0; i < count; ++i) {
    repdeftyp d;
    for (int32_t& value : d.values) value = QorSys::FilRead32(file);
    if (QorSys::FilRead8(file) == 1) {
      QorSys::filrearef(file, &d.file);
      d.name = d.file.getNameAsUtf8();
    }
    for (int32_t& value : d.extra) value = QorSys::FilRead32(file);
    d.box = QorSys::FilRead32(file);
    for (IntRect& rect : d.rects) {
      // Has to follow the stored order top, bottom, left, right, whatever the order of the members
      // in the rectangle.
      for (int32_t* value : {&rect.top, &rect.bottom, &rect.left, &rect.right}) {
        *value = QorSys::FilRead32(file);
      }
    }
    // The check of the count assumes definitions without a file reference, so a longer one can
    // still run over the end. That definition is dropped and those read before it stay.
    if (RecordPosition(file) > context.end) {
      QorSys::debugstring("TabularCreator: definition beyond the body");
      return;
    }
    definitions.push_back(d);
  }
}

// ---- NestedCreator
// -------------------------------------------------------------------------------

NestedCreator::NestedCreator(jobstr* job) : Creator(job, kCreatorNested) {}

NestedCreator::NestedCreator(jobstr* job, int centerOnBox, int angle)
    : Creator(job, kCreatorNested), mCenterOnBox(centerOnBox), mAngle(angle) {}

Creator* NestedCreator::Clone() const { return new NestedCreator(*this); }

Creator* NestedCreator::Copy(cliboatyp* context) {
  // The copy belongs to the job the objects are copied into.
  Creator* copy = Clone();
  if (copy && context) copy->SetJob(context->destination);
  return copy;
}

void NestedCreator::WriteToFile(QorSys::fil* file, creiotyp& /*context*/) {
  QorSys::FilWrite32(file, mCenterOnBox);
  QorSys::FilWrite32(file, mAngle);
}

void NestedCreator::ReadFromFile(QorSys::fil* file, creiotyp& /*context*/) {
  mCenterOnBox = QorSys::FilRead32(file);
  mAngle = QorSys::FilRead32(file);
}

// ---- Free functions
// -------------------------------------------------------------------------------

int getBoxFromCreator(const QorDB::Object* object, int picture) {
  // Box 4 is the answer for a null object as well as for one without a matching fill creator.
  if (!object) return 4;
  const auto* creator = dynamic_cast<const Creator*>(
      QorDB::getMatchingObjectCreator(object, kCreatorFill, kCreatorMaskSubModule));
  return creator ? creator->GetBoxForPicture(picture) : 4;
}

void registerRepetitionCreator() {
  QorDB::registerCreator(new crefil(nullptr));
  QorDB::registerCreator(new NestedCreator(nullptr));
  QorDB::registerCreator(new TabularCreator(nullptr));
}
