#include <kernel/edit/text_paint_codes.h>

#include <kernel/paint/paint_create.h>

#include <objectdb/object.h>
#include <objectdb/placement.h>
#include <objectdb/text.h>

// Pending: the runs of a text and their paint codes come with the text
// subsystem; until then a text has one paint code, the paint of the object.

texsca::texsca(const QorDB::Text* text) : mText(text) {}

int texsca::getNextPaintCode() {
  if (!mText || mNext > 0) return -1;
  ++mNext;
  return mText->getPaint();
}

QorDB::Text* texmodscr(jobstr* job, const QorDB::Text* text, uint16_t screen) {
  if (!text) return nullptr;
  QorDB::Object* copy = QorDB::objdup(text);
  QorDB::Text* result = copy ? copy->asText() : nullptr;
  if (!result) return nullptr;
  result->setPaint(paintAdjustScreen(job, text->getPaint(), screen));
  return result;
}
