#include <objectdb/text.h>

#include <objectdb/flags.h>

#include <stdexcept>

namespace QorDB {

Text::Text() : Object(ObjectClass::kText, kPropText) {}

Text::Text(const Text& other) : Object(other), mStream(other.mStream) {}

Text::~Text() {
  // Outlines someone placed in a list belong to that list now.
  if (mPaths && mPaths->getParent() != nullptr) static_cast<void>(mPaths.release());
}

void Text::setBoundingBox(const QorSys::tn_rectangle<int>& box) { SetOwnBox(box, true); }

void Text::clearBoundingBox() { SetOwnBox({}, false); }

std::unique_ptr<Object> Text::clone() const { return std::unique_ptr<Object>(new Text(*this)); }

Text* texnew() { return new Text(); }

void texvecset(Text* text, Object* outlines) {
  if (text == nullptr) throw std::invalid_argument("objectdb: null text");
  if (outlines == text->mPaths.get()) return;
  if (outlines == text) throw std::invalid_argument("objectdb: a text cannot be its own outlines");
  if (outlines != nullptr && outlines->getParent() != nullptr) {
    throw std::invalid_argument("objectdb: text outlines must be detached");
  }
  std::unique_ptr<Object> old = std::move(text->mPaths);
  text->mPaths.reset(outlines);
  if (old && old->getParent() != nullptr) static_cast<void>(old.release());
}

}  // namespace QorDB
