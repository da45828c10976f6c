// Greeking of texts: what stands for a text that is drawn too small to read.
#pragma once

#include <appcore/appcore_export.h>

namespace QorDB {
class Object;
class Text;
}  // namespace QorDB

namespace TivaneCore {

class FontCaching;

// A new DETACHED object that stands for the text (a rectangle over the
// text's box, in the text's paint; the caller owns it), and in `height` the
// text height it was made for (the box's height). Null, with height 0, for a
// null text or a text without a box.
TIVANECORE_API QorDB::Object* GetTextGreekingObjects(FontCaching* fonts, QorDB::Text* text,
                                                     int& height);

}  // namespace TivaneCore
