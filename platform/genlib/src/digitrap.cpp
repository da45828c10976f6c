#include <genlib/digitrap.h>

namespace QorGen {

template class GENLIB_API digitrap<unsigned char>;

}  // namespace QorGen
