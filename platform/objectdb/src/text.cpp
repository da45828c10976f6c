#include <objectdb/text.h>

#include <objectdb/flags.h>

#include <stdexcept>

namespace QorDB {

Text::Text() : Object(ObjectClass::kText, kPropText) {}

Text::Text(const Text& other) : Object(other), mHeader(other.mHeader), mStream(other.mStream) {}

namespace {

// Replaces an owned cache object by a DETACHED one. Objects someone placed
// in a list meanwhile belong to that list and are not deleted.
void ReplaceOwned(std::unique_ptr<Object>& slot, Object* object, const Object* owner) {
  if (object == slot.get()) return;
  if (object == owner) throw std::invalid_argument("objectdb: a text cannot hold itself");
  if (object != nullptr && object->getParent() != nullptr) {
    throw std::invalid_argument("objectdb: objects a text holds must be detached");
  }
  std::unique_ptr<Object> old = std::move(slot);
  slot.reset(object);
  if (old && old->getParent() != nullptr) static_cast<void>(old.release());
}

}  // namespace

Text::~Text() {
  ReplaceOwned(mPaths, nullptr, this);
  ReplaceOwned(mGreeking, nullptr, this);
}

void Text::setGreeking(Object* greeking) { ReplaceOwned(mGreeking, greeking, this); }

void Text::setBoundingBox(const QorSys::tn_rectangle<int>& box) { SetOwnBox(box, true); }

void Text::clearBoundingBox() { SetOwnBox({}, false); }

std::unique_ptr<Object> Text::clone() const { return std::unique_ptr<Object>(new Text(*this)); }

Text* texnew() { return new Text(); }

void texvecset(Text* text, Object* outlines) {
  if (text == nullptr) throw std::invalid_argument("objectdb: null text");
  ReplaceOwned(text->mPaths, outlines, text);
}

}  // namespace QorDB
