// Text objects. For now a text holds its encoded stream of bytes and a
// bounding box that its owner (the text subsystem) sets.
#pragma once

#include <objectdb/object.h>
#include <objectdb/objectdb_export.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace QorDB {

// A text (kPropText).
class QORDB_API Text : public Object {
 public:
  Text();

  const std::vector<uint8_t>& getStream() const { return mStream; }
  void setStream(std::vector<uint8_t> stream) { mStream = std::move(stream); }

  // The box is set by the owner; until then the text has no extent.
  void setBoundingBox(const QorSys::tn_rectangle<int>& box);
  void clearBoundingBox();

  std::unique_ptr<Object> clone() const override;

 protected:
  Text(const Text& other) = default;

 private:
  std::vector<uint8_t> mStream;
};

// A new DETACHED text; the caller owns it until it is inserted.
QORDB_API Text* texnew();

}  // namespace QorDB
