/*
 * Defines four creator classes from one macro and offers functions that register, attach and look
 * up creators by id. InitializeThinParts hands the object database one instance of each class,
 * built without a job. MarkThinPart builds the creator that fits an id for a given job and passes
 * it to the database, and HasThinPartCreator asks the database for it again by the same id. Clone
 * goes through the copy constructor, so a clone starts at file index 0 even when its source has
 * another index.
 */
#include <kernel/creator/thin_part_creators.h>

#include <objectdb/creator.h>

namespace TivaneLib {

// Each mark: constructors without and with a job, a copy for the same job
// with file index 0, and the base's assignment followed by the job and the
// file index.
#define TIVANE_THIN_PART_CREATOR(Class, id)                              \
  Class::Class() : Creator(nullptr, id) {}                               \
  Class::Class(jobstr* job) : Creator(job, id) {}                        \
  Class::Class(const Class& other) : Creator(other) { SetFileIndex(0); } \
  Class& Class::operator=(const Class& other) {                          \
    Creator::operator=(other);                                           \
    SetJob(other.GetJob());                                              \
    SetFileIndex(other.GetFileIndex());                                  \
    return *this;                                                        \
  }                                                                      \
  Class::~Class() = default;                                             \
  Creator* Class::Clone() const { return new Class(*this); }

TIVANE_THIN_PART_CREATOR(ThinPartCreator, kCreatorThinPart)
TIVANE_THIN_PART_CREATOR(ThinPartSuggestedFixCreator, kCreatorThinPartSuggestedFix)
TIVANE_THIN_PART_CREATOR(ThinPartFixCreator, kCreatorThinPartFix)
TIVANE_THIN_PART_CREATOR(ThinPartFixesCreator, kCreatorThinPartFixes)

#undef TIVANE_THIN_PART_CREATOR

void InitializeThinParts() {
  QorDB::registerCreator(new ThinPartCreator());
  QorDB::registerCreator(new ThinPartSuggestedFixCreator());
  QorDB::registerCreator(new ThinPartFixCreator());
  QorDB::registerCreator(new ThinPartFixesCreator());
}

// A null object or an id outside the four cases leaves everything as it was. The creator is
// allocated inside the matching case, so the early return has nothing to free. The raw pointer is
// handed to updateObjectCreator and not touched afterwards.
void MarkThinPart(jobstr* job, QorDB::Object* object, uint32_t id) {
  if (!object) return;
  Creator* creator = nullptr;
  switch (id) {
    case kCreatorThinPart:
      creator = new ThinPartCreator(job);
      break;
    case kCreatorThinPartSuggestedFix:
      creator = new ThinPartSuggestedFixCreator(job);
      break;
    case kCreatorThinPartFix:
      creator = new ThinPartFixCreator(job);
      break;
    case kCreatorThinPartFixes:
      creator = new ThinPartFixesCreator(job);
      break;
    default:
      return;
  }
  QorDB::updateObjectCreator(object, creator);
}

bool HasThinPartCreator(const QorDB::Object* object, uint32_t id) {
  return QorDB::getMatchingObjectCreator(object, id, kCreatorMaskExact) != nullptr;
}

}  // namespace TivaneLib
