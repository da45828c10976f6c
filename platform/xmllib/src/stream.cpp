/*
 * Defines the defaulted destructors of three classes out of line.
 */
#include <xmllib/stream.h>

namespace Xml {

OutStream::~OutStream() = default;
InStream::~InStream() = default;
Object::~Object() = default;

}  // namespace Xml
