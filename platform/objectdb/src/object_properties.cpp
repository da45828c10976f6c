/*
 * Copies an object's state bits, named properties, sequence number and, on request, its creator
 * link and creator transformation onto another object.
 */
#include <objectdb/object_properties.h>

#include <objectdb/creator.h>
#include <objectdb/object.h>

namespace QorDB {

void copyObjectProperties(Object* target, const Object* source, CopiedCreator creator) {
  if (target == nullptr || source == nullptr || target == source) return;
  // Clearing the group first turns off state bits the source lacks; setting alone could only add
  // bits.
  target->setProperties(kPropObjectState, false);
  target->setProperties(source->getProperties() & kPropObjectState, true);
  if (source->hasNamedProperties() && !source->namedProperties().empty()) {
    target->namedProperties().merge(source->namedProperties());
  }
  target->setSequenceNumber(source->getSequenceNumber());
  // The sequence number is copied in either mode; kLeave keeps only the target's creator data
  // untouched.
  if (creator == CopiedCreator::kLeave) return;
  copyObjectCreator(target, source);
  int v = 0;
  int h = 0;
  double m[4] = {1, 0, 0, 1};
  source->getCreatorTransformation(v, h, m);
  // An identity transformation without a creator is what every object
  // answers; it is not stored.
  const bool identity = v == 0 && h == 0 && m[0] == 1 && m[1] == 0 && m[2] == 0 && m[3] == 1;
  if (source->getObjectCreator() != nullptr || !identity) {
    target->setCreatorTransformation(v, h, m[0], m[1], m[2], m[3]);
  }
}

}  // namespace QorDB
