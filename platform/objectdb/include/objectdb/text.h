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

#include <cstdint>
#include <memory>
#include <vector>

namespace QorDB {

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

// A new DETACHED text; the caller owns it until it is inserted.
QORDB_API Text* texnew();

// Sets the cached outlines of the text: the text takes ownership of the
// DETACHED object and deletes the outlines it held before (the same object
// again changes nothing); null only clears the cache. Throws
// std::invalid_argument for a null text, for outlines that sit in a list and
// for the text itself. The cache is no part of the text's box.
QORDB_API void texvecset(Text* text, Object* outlines);

}  // namespace QorDB
