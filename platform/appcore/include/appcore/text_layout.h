// The layout of text streams: a cursor that walks the items of a stream and
// places its characters, and the bounding box of a laid-out stream.
//
// Layout rules (what the text settings leave to the layout):
// - The origin of the stream header is the left end of the first baseline;
//   the header matrix maps offsets from it (v' = a v + b h, h' = c v + d h),
//   v growing downwards.
// - Code 1 is the font size in database units (default 12 points), code 29
//   (when not 0) the fitted size that stands in its place; code 3
//   the font number of the job's font cache (a number the cache does not
//   hold takes the default font, fondef); code 7 the tracking, thousandths
//   of the size added after every character; code 0 the paint.
// - Characters advance by their width at the size; there is no kerning.
// - Byte 13 starts a new line 1.2 times the current size further down.
//   With a box width, a word (characters up to a space) that would cross
//   the right edge of the box starts a new line; a word longer than a line
//   stays on a line of its own.
// - A text along a path is laid on the straight baseline of its header; no
//   rules (underlines) are drawn, so the cursor never answers rule codes.
// - A character of a two-byte script (QorDB::scriptTable of the font's
//   script) is its lead byte times 256 plus the next byte; a lead byte at
//   the end of the buffer stands alone.
// - The walk stops at the end marker and at the end of the buffer, and a
//   parameter change cut off by the end of the buffer ends the walk.
#pragma once

#include <appcore/appcore_export.h>
#include <appcore/text_parameters.h>

#include <objectdb/objectdb_fwd.h>
#include <syslib/geometry.h>

#include <array>
#include <cstddef>
#include <cstdint>

namespace QorDB {
class textyp;
}

namespace TivaneCore {

class FontCaching;

class TIVANECORE_API TextLayoutCursor {
 public:
  // Codes Next answers besides characters (32 and above).
  static constexpr int kEnd = 31;
  static constexpr int kLineBreak = 13;

  // The cursor keeps pointers to the stream and the cache, which must
  // outlive it.
  TextLayoutCursor(FontCaching* cache, const QorDB::textyp& stream);

  // The next item: a character (its code, 32 and above or another byte
  // below 32 other than 0, 13 and 31), kLineBreak, minus the code of a
  // parameter change (0 for a paint change), or kEnd at the end (and
  // after it).
  int Next();
  // The position of the character Next answered last (database units).
  void LetterPosition(int& v, int& h) const;
  // The map of the current character's glyph from font units (x right,
  // y up) into the text's frame: v = m[0] x + m[1] y, h = m[2] x + m[3] y.
  void GlyphMatrix(double matrix[4]) const;
  // The current parameters, kTextParameterCount values.
  const int32_t* Parameters() const { return mParameters.data(); }
  // The font and size in force (the font resolved to a cached number).
  int CurrentFont() const { return mFont; }
  int CurrentSize() const;
  // The index of the last character answered, counted from 0, a two-byte
  // character counting once; -1 before the first.
  int CharacterIndex() const { return mCharacterIndex; }
  // The cell of the last character: from the face's ascender to its
  // descender and from its position over its advance, in the text frame
  // before the header matrix (line offset v, pen h). False when the font
  // has no face.
  bool CellExtent(double& top, double& bottom, double& left, double& right) const;

 private:
  void NewLine();
  double Advance(int code) const;
  double WordWidth(size_t from) const;

  FontCaching* mCache;
  const QorDB::textyp& mStream;
  size_t mPosition = 0;
  std::array<int32_t, kTextParameterCount> mParameters{};
  int mFont = -1;
  int mCharacterIndex = -1;
  int mCode = 0;
  double mLineV = 0;
  double mPenH = 0;
  double mLetterV = 0;
  double mLetterH = 0;
  double mAdvance = 0;
  bool mAtWordStart = true;
  bool mEnded = false;
};

// The bounding box of the laid-out stream: the union of the cells of its
// characters mapped into the job. False when the stream has no character;
// `path` is accepted for texts along paths, which lie on their baseline.
TIVANECORE_API bool CalculateTextBoundingBox(FontCaching* cache, const QorDB::textyp& stream,
                                             const QorDB::Path* path,
                                             QorSys::tn_rectangle<int>& box);

// The scale of a text: how long its header matrix makes a unit offset down
// (`vertical`) and a unit offset to the right (`horizontal`). False, with
// both 1, for no text or a matrix that flattens either offset to nothing.
TIVANECORE_API bool getTextScale(const QorDB::Text* text, double& vertical, double& horizontal);

}  // namespace TivaneCore
