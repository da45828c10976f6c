// Ownership of detached objects of the object database inside the step and
// repeat library: a temporary result is deleted (objrem) when its owner goes,
// also when an exception passes.
#pragma once

#include <objectdb/placement.h>

#include <memory>

namespace StepRepeat {

struct ObjectDeleter {
  void operator()(QorDB::Object* object) const { QorDB::objrem(object); }
};
using OwnedObject = std::unique_ptr<QorDB::Object, ObjectDeleter>;

}  // namespace StepRepeat
