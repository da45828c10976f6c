// The application core's object controller: replaces objects in a job's
// object tree and names objects for the editor.
#pragma once

#include <appcore/appcore_export.h>
#include <objectdb/objectdb_fwd.h>

#include <string>

namespace TivaneCore {

class TIVANECORE_API ObjectController {
 public:
  static ObjectController& Instance();
  ObjectController(const ObjectController&) = delete;
  ObjectController& operator=(const ObjectController&) = delete;

  // Puts `replacement` where `old` stands in its list and takes `old` out
  // (handed back to the caller, not deleted). With `keepSelection` non-zero
  // the replacement takes over the old object's selection state; with
  // `keepName` its name. False, changing nothing, when the old object is in
  // no list, the replacement is null or the same object, or `old` does not
  // lie below `tree` (when a tree is given).
  bool ReplaceObject(QorDB::SpatialTree* tree, QorDB::Object* old, QorDB::Object* replacement,
                     int keepSelection, bool keepName);
  // The object's name, kept in its named properties ("" for none).
  void SetObjectName(QorDB::Object* object, const std::string& name);
  std::string GetObjectName(const QorDB::Object* object) const;

 private:
  ObjectController() = default;
};

}  // namespace TivaneCore
