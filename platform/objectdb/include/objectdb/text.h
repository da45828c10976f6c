// Text objects. A text holds the header of its stream (origin, text box,
// matrix), its encoded items, a bounding box that its owner (the text
// subsystem) sets, and the cached outline group its owner made from it.
//
// The items are bytes: 31 ends the text; 0 starts a parameter change of six
// bytes (0, the code, the int32 value in native byte order); any other byte is
// a character.
#pragma once

#include <objectdb/object.h>
#include <objectdb/objectdb_export.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace QorDB {

class textyp;

// A text (kPropText).
class QORDB_API Text : public Object {
 public:
  Text();
  ~Text() override;

  // The stream header: origin, text box (0 = no box) in database units, and
  // the linear map of offsets from the origin (v' = a v + b h, h' = c v + d h).
  struct Header {
    int originV = 0;
    int originH = 0;
    int boxHeight = 0;
    int boxWidth = 0;
    double a = 1.0;
    double b = 0.0;
    double c = 0.0;
    double d = 1.0;
    friend bool operator==(const Header&, const Header&) = default;
  };
  const Header& getStreamHeader() const { return mHeader; }
  void setStreamHeader(const Header& header) { mHeader = header; }

  const std::vector<uint8_t>& getStream() const { return mStream; }
  // The header and items together, as a new stream the caller owns.
  textyp getTextStream() const;
  void setTextStream(textyp stream);
  void setStream(std::vector<uint8_t> stream) { mStream = std::move(stream); }

  // The box is set by the owner; until then the text has no extent.
  void setBoundingBox(const QorSys::tn_rectangle<int>& box);
  void clearBoundingBox();

  // The cached outlines of the text (a detached object, usually a group of
  // compounds), or null. The text owns them; see texvecset.
  Object* getPaths() const { return mPaths.get(); }

  // The greeking object (what stands for the text when it is drawn too small
  // to read) and the text height it was made for; null and 0 until set.
  // The text owns the greeking object: setGreeking takes a DETACHED object
  // (throws std::invalid_argument for one in a list or the text itself) and
  // deletes the one it held; null clears it. Copies carry neither.
  Object* getGreeking() const { return mGreeking.get(); }
  void setGreeking(Object* greeking);
  int getHeight() const { return mHeight; }
  void setHeight(int height) { mHeight = height; }

  // A copy carries no cached outlines (objdupEverything copies them).
  std::unique_ptr<Object> clone() const override;

 protected:
  Text(const Text& other);

 private:
  friend QORDB_API void texvecset(Text* text, Object* outlines);
  Header mHeader;
  std::vector<uint8_t> mStream;
  std::unique_ptr<Object> mPaths;
  std::unique_ptr<Object> mGreeking;
  int mHeight = 0;
};

// A text stream: its header and its items. Items are appended through
// AddChar, AddParameterValue and AddEndMarker; readers walk the buffer from
// GetBufferStart to GetBufferEnd and stop at the end whether or not a 31
// came (streams come from files).
class QORDB_API textyp {
 public:
  static constexpr uint8_t kEndMarker = 31;
  static constexpr uint8_t kParameterMarker = 0;
  static constexpr size_t kParameterItemSize = 6;

  Text::Header header;
  std::vector<uint8_t> buffer;

  const uint8_t* GetBufferStart() const { return buffer.data(); }
  const uint8_t* GetBufferEnd() const { return buffer.data() + buffer.size(); }
  size_t GetBufferSize() const { return buffer.size(); }
  void AddChar(uint8_t c) { buffer.push_back(c); }
  // Appends 0, the code and the value in native byte order.
  void AddParameterValue(int code, int32_t value);
  void AddEndMarker() { buffer.push_back(kEndMarker); }
};

// The value of the parameter change at `item` (which starts with 0); 0 when
// fewer than six bytes are left before `end`.
QORDB_API int32_t texparvalue(const uint8_t* item, const uint8_t* end);

// The lead bytes of the two-byte characters of a script: script 0 has none
// (every character is one byte), script 1 takes 0x81 to 0xFE as lead bytes
// (the character is then the lead byte times 256 plus the next byte). Other
// scripts answer script 0's table.
QORDB_API const std::array<bool, 256>& scriptTable(int script);

// A new DETACHED text; the caller owns it until it is inserted.
QORDB_API Text* texnew();
// A new DETACHED text holding the stream (the text takes it over and the
// caller deletes nothing), with `box` as its bounding box.
QORDB_API Text* texnew(const QorSys::tn_rectangle<int>& box, textyp* stream);

// Sets the cached outlines of the text: the text takes ownership of the
// DETACHED object and deletes the outlines it held before (the same object
// again changes nothing); null only clears the cache. Throws
// std::invalid_argument for a null text, for outlines that sit in a list and
// for the text itself. The cache is no part of the text's box.
QORDB_API void texvecset(Text* text, Object* outlines);

}  // namespace QorDB
