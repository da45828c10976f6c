// The 32-bit property word every object of the database carries.
#pragma once

#include <objectdb/objectdb_export.h>

#include <cstdint>

namespace QorDB {

class QORDB_API Tagged {
 public:
  Tagged() = default;
  explicit Tagged(uint32_t properties) : mProperties(properties) {}

  // With any = true: true when the word has at least one bit of the mask.
  // With any = false: true when it has all bits of the mask (an empty mask
  // then gives true).
  bool hasProperties(uint32_t mask, bool any) const {
    return any ? (mProperties & mask) != 0 : (mProperties & mask) == mask;
  }
  // Sets (on = true) or clears the bits of the mask.
  void setProperties(uint32_t mask, bool on) {
    mProperties = on ? (mProperties | mask) : (mProperties & ~mask);
  }
  uint32_t getProperties() const { return mProperties; }

 protected:
  uint32_t mProperties = 0;
};

}  // namespace QorDB
