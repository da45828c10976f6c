/*
 * Instantiates the digitrap template for unsigned char, emitting its members here.
 */
#include <genlib/digitrap.h>

namespace QorGen {

template class digitrap<unsigned char>;

}  // namespace QorGen
