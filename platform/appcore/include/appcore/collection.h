// The collection of a job: objects gathered for the host (for example by a
// creation step). Empty for now; the job holds one through a shared pointer.
#pragma once

#include <appcore/appcore_export.h>

namespace TivaneCore {

class TIVANECORE_API Collection {
 public:
  Collection();
  Collection(const Collection&) = delete;
  Collection& operator=(const Collection&) = delete;
  virtual ~Collection();
};

}  // namespace TivaneCore
