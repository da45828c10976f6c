#include <xmllib/stream.h>

namespace Xml {

OutStream::~OutStream() = default;
Object::~Object() = default;

}  // namespace Xml
