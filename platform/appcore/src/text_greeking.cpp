/*
 * Makes a rectangle path from a text's bounding box, with the text's paint, and gives the box's
 * height; without a text or box it gives null and height 0.
 */
#include <appcore/text_greeking.h>

#include <objectdb/path.h>
#include <objectdb/text.h>

#include <algorithm>
#include <climits>
#include <cstdint>

namespace TivaneCore {

QorDB::Object* GetTextGreekingObjects(FontCaching*, QorDB::Text* text, int& height) {
  height = 0;
  if (text == nullptr || !text->hasBoundingBox()) return nullptr;
  const QorSys::tn_rectangle<int> box = text->getBoundingBox();
  QorDB::Path* rectangle = QorDB::rec2pat(box);
  rectangle->setPaint(text->getPaint());
  // Subtracted in 64 bits, since the difference of two ints can exceed an int.
  height = static_cast<int>(std::min<int64_t>(int64_t{box.bottom} - box.top, INT_MAX));
  return rectangle;
}

}  // namespace TivaneCore
