#include <objectdb/text.h>

#include <objectdb/flags.h>

namespace QorDB {

Text::Text() : Object(ObjectClass::kText, kPropText) {}

void Text::setBoundingBox(const QorSys::tn_rectangle<int>& box) { SetOwnBox(box, true); }

void Text::clearBoundingBox() { SetOwnBox({}, false); }

std::unique_ptr<Object> Text::clone() const { return std::unique_ptr<Object>(new Text(*this)); }

Text* texnew() { return new Text(); }

}  // namespace QorDB
