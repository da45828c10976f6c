/*
 * Holds a text's header and encoded stream together with two objects the text owns, its greeking
 * and its outlines. Setting, replacing and destroying these two all go through ReplaceOwned, which
 * settles who deletes the old object. The free functions create texts, append and read parameter
 * items in a stream, and supply lookup tables per script.
 */
#include <objectdb/text.h>

#include <objectdb/flags.h>

#include <cstring>
#include <stdexcept>

namespace QorDB {

Text::Text() : Object(ObjectClass::kText, kPropText) {}

// The two owned objects are not copied, so a clone starts without greeking and outlines.
Text::Text(const Text& other) : Object(other), mHeader(other.mHeader), mStream(other.mStream) {}

namespace {

// Replaces an owned cache object by a DETACHED one. Objects someone placed
// in a list meanwhile belong to that list and are not deleted.
void ReplaceOwned(std::unique_ptr<Object>& slot, Object* object, const Object* owner) {
  // Setting the held object again must stop here: going on would delete it through old while slot
  // still points to it.
  if (object == slot.get()) return;
  // Both refusals come before slot changes, so after a throw the text keeps its old object and the
  // caller still owns the new one.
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
  // Run by hand because the unique_ptr members would delete an object even if a list has taken it
  // over.
  ReplaceOwned(mPaths, nullptr, this);
  ReplaceOwned(mGreeking, nullptr, this);
}

void Text::setGreeking(Object* greeking) { ReplaceOwned(mGreeking, greeking, this); }

void Text::setBoundingBox(const QorSys::tn_rectangle<int>& box) { SetOwnBox(box, true); }

void Text::clearBoundingBox() { SetOwnBox({}, false); }

std::unique_ptr<Object> Text::clone() const { return std::unique_ptr<Object>(new Text(*this)); }

textyp Text::getTextStream() const {
  textyp stream;
  stream.header = mHeader;
  stream.buffer = mStream;
  return stream;
}

void Text::setTextStream(textyp stream) {
  mHeader = stream.header;
  mStream = std::move(stream.buffer);
}

// Appends six bytes: marker, code, then the value in the machine's own byte order. Only the low 8
// bits of code are kept, so 300 is stored as 44.
void textyp::AddParameterValue(int code, int32_t value) {
  buffer.push_back(kParameterMarker);
  buffer.push_back(static_cast<uint8_t>(code));
  uint8_t raw[sizeof value];
  std::memcpy(raw, &value, sizeof value);
  buffer.insert(buffer.end(), raw, raw + sizeof value);
}

// Gives 0 for a null or cut-off item, which a stored 0 looks just like. The marker is not checked,
// and memcpy is used since the value may lie unaligned.
int32_t texparvalue(const uint8_t* item, const uint8_t* end) {
  if (!item || end - item < static_cast<std::ptrdiff_t>(textyp::kParameterItemSize)) return 0;
  int32_t value = 0;
  std::memcpy(&value, item + 2, sizeof value);
  return value;
}

const std::array<bool, 256>& scriptTable(int script) {
  static const std::array<bool, 256> kSingle{};
  static const std::array<bool, 256> kDouble = [] {
    std::array<bool, 256> table{};
    // Both ends count: 0x81 and 0xFE are true, 0x80 and 0xFF stay false.
    for (int i = 0x81; i <= 0xFE; ++i) table[static_cast<size_t>(i)] = true;
    return table;
  }();
  return script == 1 ? kDouble : kSingle;
}

Text* texnew() { return new Text(); }

Text* texnew(const QorSys::tn_rectangle<int>& box, textyp* stream) {
  // Takes ownership of stream at once, so it is freed on every way out; its contents are moved
  // into the text.
  std::unique_ptr<textyp> owned(stream);
  Text* text = new Text();
  if (owned) text->setTextStream(std::move(*owned));
  text->setBoundingBox(box);
  return text;
}

void texvecset(Text* text, Object* outlines) {
  if (text == nullptr) throw std::invalid_argument("objectdb: null text");
  ReplaceOwned(text->mPaths, outlines, text);
}

}  // namespace QorDB
