#include <appcore/collection.h>

namespace TivaneCore {

Collection::Collection() = default;
Collection::~Collection() = default;

}  // namespace TivaneCore
