/*
 * Lays out a text's byte stream and derives its bounding box and scale. Each call of
 * TextLayoutCursor::Next takes one item: a parameter change updates the state, a character gets
 * its position and moves the pen. The position and cell queries describe the character read last,
 * so they must be called before the cursor moves on. Layout runs in the text's own coordinates, v
 * down and h to the right; the header's matrix and origin are applied only when results are given
 * out.
 */
#include <appcore/text_layout.h>

#include <appcore/font_caching.h>

#include <fontlib/face.h>
#include <objectdb/text.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace TivaneCore {

namespace {

constexpr double kLineSpacing = 1.2;

// Limits the value before rounding so that it fits an int: 3e9 becomes 2000000000.
int Clamp(double value) {
  constexpr double kLimit = 2.0e9;
  return static_cast<int>(std::lround(std::clamp(value, -kLimit, kLimit)));
}

}  // namespace

TextLayoutCursor::TextLayoutCursor(FontCaching* cache, const QorDB::textyp& stream)
    : mCache(cache), mStream(stream) {
  texparres(mParameters.data());
  mFont = cache ? fondef(cache) : -1;
}

int TextLayoutCursor::CurrentSize() const {
  // A fitted size stands in place of the size.
  if (mParameters[kTextFittedSize] > 0) return mParameters[kTextFittedSize];
  return mParameters[kTextSize] > 0 ? mParameters[kTextSize] : DefaultTextSize();
}

// The step follows the size in force at the break: size 10 moves down by 12.
void TextLayoutCursor::NewLine() {
  mLineV += kLineSpacing * CurrentSize();
  mPenH = 0;
  mAtWordStart = true;
}

double TextLayoutCursor::Advance(int code) const {
  int advance = 0;
  int unitsPerEm = 1000;
  if (!GetCharacterAdvance(mFont, code, mCache, advance, unitsPerEm)) return 0;
  const double size = CurrentSize();
  // Tracking counts in thousandths of the size. An advance of 500 at 1000 units per em and size 12
  // gives 6, and a tracking of 50 adds 0.6.
  return advance * size / unitsPerEm + mParameters[kTextTracking] * size / 1000.0;
}

// A word that goes on after a parameter change is measured only up to that change.
double TextLayoutCursor::WordWidth(size_t from) const {
  // The characters from `from` up to the next space, line break, parameter
  // change or end, at the font and size in force now.
  const uint8_t* buffer = mStream.GetBufferStart();
  const size_t size = mStream.GetBufferSize();
  const auto& lead = QorDB::scriptTable(mCache ? mCache->GetFontScript(mFont) : 0);
  double width = 0;
  for (size_t i = from; i < size;) {
    const uint8_t b = buffer[i];
    if (b == 0 || b == QorDB::textyp::kEndMarker || b == ' ' || b == kLineBreak) break;
    int code = b;
    if (lead[b] && i + 1 < size) {
      code = b * 256 + buffer[i + 1];
      i += 2;
    } else {
      ++i;
    }
    width += Advance(code);
  }
  return width;
}

// Returns a character's code, kEnd, or for a parameter change its code negated, so zero or less.
// Once the end is reached, each further call gives kEnd again.
int TextLayoutCursor::Next() {
  const uint8_t* buffer = mStream.GetBufferStart();
  const size_t size = mStream.GetBufferSize();
  if (mEnded || mPosition >= size) {
    mEnded = true;
    return kEnd;
  }
  const uint8_t b = buffer[mPosition];
  if (b == QorDB::textyp::kEndMarker) {
    mEnded = true;
    return kEnd;
  }
  if (b == QorDB::textyp::kParameterMarker) {
    // An item cut short by the end of the buffer ends the text.
    if (size - mPosition < QorDB::textyp::kParameterItemSize) {
      mEnded = true;
      return kEnd;
    }
    const int code = buffer[mPosition + 1];
    const int32_t value = QorDB::texparvalue(buffer + mPosition, buffer + size);
    mPosition += QorDB::textyp::kParameterItemSize;
    // A code outside the table is stored nowhere, but its item is still consumed and returned.
    if (code < kTextParameterCount) mParameters[static_cast<size_t>(code)] = value;
    if (code == kTextFont) {
      // A font the cache lacks is replaced by the default for drawing, while the parameter table
      // keeps the number asked for.
      mFont = mCache && mCache->HasFont(value) ? value : (mCache ? fondef(mCache) : -1);
    }
    return -code;
  }
  int code = b;
  const auto& lead = QorDB::scriptTable(mCache ? mCache->GetFontScript(mFont) : 0);
  if (lead[b] && mPosition + 1 < size) {
    code = b * 256 + buffer[mPosition + 1];
    mPosition += 2;
  } else {
    ++mPosition;
  }
  // Spaces and line breaks count as characters here; parameter changes do not.
  ++mCharacterIndex;
  mCode = code;
  if (code == kLineBreak) {
    // The letter position is left at the previous character.
    NewLine();
    mAdvance = 0;
    return code;
  }
  const double boxWidth = mStream.header.boxWidth;
  // A space never wraps: it moves the pen even past the right edge, and the next character that is
  // not a space starts a word.
  if (code == ' ') {
    mAtWordStart = true;
  } else if (mAtWordStart) {
    mAtWordStart = false;
    // A word at the start of a line stays there even when wider than the box; moving it would only
    // leave an empty line. A box width of zero or less turns wrapping off.
    if (boxWidth > 0 && mPenH > 0) {
      // This character starts a word: the word moves to a new line when it
      // would cross the right edge of the box.
      const size_t start = mPosition - (code > 255 ? 2 : 1);
      // With a box of 100, the pen at 80 and a word of 30, 110 is over the edge and the word moves
      // down.
      if (mPenH + WordWidth(start) > boxWidth) NewLine();
      // NewLine has set the flag again; left set, the word's second letter would be tested as a
      // word start and could be split off.
      mAtWordStart = false;
    }
  }
  // Taken after a possible wrap and before the pen moves, so it is the character's left end on its
  // final line.
  mLetterV = mLineV;
  mLetterH = mPenH;
  mAdvance = Advance(code);
  mPenH += mAdvance;
  return code;
}

void TextLayoutCursor::LetterPosition(int& v, int& h) const {
  const QorDB::Text::Header& header = mStream.header;
  v = Clamp(header.originV + header.a * mLetterV + header.b * mLetterH);
  h = Clamp(header.originH + header.c * mLetterV + header.d * mLetterH);
}

// The first two entries give v for a glyph unit of x and of y, the last two give h. With an
// identity header, size 12 and 1000 units per em they are 0, -0.012, 0.012 and 0.
void TextLayoutCursor::GlyphMatrix(double matrix[4]) const {
  const QorDB::Text::Header& header = mStream.header;
  int advance = 0;
  int unitsPerEm = 1000;
  // Called for the units per em alone; the advance of the space is not used.
  GetCharacterAdvance(mFont, ' ', mCache, advance, unitsPerEm);
  const double scale = static_cast<double>(CurrentSize()) / unitsPerEm;
  // The glyph's y grows upwards, the text's v downwards.
  matrix[0] = header.b * scale;
  matrix[1] = -header.a * scale;
  matrix[2] = header.d * scale;
  matrix[3] = -header.c * scale;
}

bool TextLayoutCursor::CellExtent(double& top, double& bottom, double& left, double& right) const {
  QorFont::Face* face = mCache ? mCache->GetFace(mFont) : nullptr;
  if (!face) return false;
  const double scale = static_cast<double>(CurrentSize()) / face->UnitsPerEm();
  top = mLetterV - face->Ascender() * scale;
  // The descender is signed: a negative one puts the bottom below the baseline.
  bottom = mLetterV - face->Descender() * scale;
  left = mLetterH;
  right = mLetterH + mAdvance;
  return true;
}

bool CalculateTextBoundingBox(FontCaching* cache, const QorDB::textyp& stream,
                              const QorDB::Path* /*path*/, QorSys::tn_rectangle<int>& box) {
  TextLayoutCursor cursor(cache, stream);
  const QorDB::Text::Header& header = stream.header;
  // The limits start reversed, so the first corner sets them all. If they are still reversed after
  // the loop, no cell was found.
  double minV = std::numeric_limits<double>::max();
  double minH = minV;
  double maxV = -minV;
  double maxH = -minV;
  bool any = false;
  for (int code = cursor.Next(); code != TextLayoutCursor::kEnd; code = cursor.Next()) {
    // Spaces pass this test, so a text of spaces alone still has a box.
    if (code <= 0 || code == TextLayoutCursor::kLineBreak) continue;
    any = true;
    double top = 0;
    double bottom = 0;
    double left = 0;
    double right = 0;
    if (!cursor.CellExtent(top, bottom, left, right)) continue;
    // All four corners are transformed, because under a rotating or slanting matrix any of them
    // can be the outermost.
    for (const double v : {top, bottom}) {
      for (const double h : {left, right}) {
        const double mv = header.originV + header.a * v + header.b * h;
        const double mh = header.originH + header.c * v + header.d * h;
        minV = std::min(minV, mv);
        maxV = std::max(maxV, mv);
        minH = std::min(minH, mh);
        maxH = std::max(maxH, mh);
      }
    }
  }
  if (!any) return false;
  if (minV > maxV) {
    // Characters without a face: the origin alone.
    minV = maxV = header.originV;
    minH = maxH = header.originH;
  }
  // Rounds outwards so that the box covers the cells: 10.2 to 20.1 becomes 10 to 21.
  box = {Clamp(std::floor(minV)), Clamp(std::floor(minH)), Clamp(std::ceil(maxV)),
         Clamp(std::ceil(maxH))};
  return true;
}

bool getTextScale(const QorDB::Text* text, double& vertical, double& horizontal) {
  vertical = 1.0;
  horizontal = 1.0;
  if (!text) return false;
  const QorDB::Text::Header& h = text->getStreamHeader();
  // v' = a v + b h, h' = c v + d h: a unit offset down goes to (a, c), one
  // to the right to (b, d).
  const double down = std::hypot(h.a, h.c);
  const double right = std::hypot(h.b, h.d);
  // The negated comparisons also turn away NaN. On failure both scales stay 1.
  if (!(down > 0) || !(right > 0) || !std::isfinite(down) || !std::isfinite(right)) return false;
  vertical = down;
  horizontal = right;
  return true;
}

}  // namespace TivaneCore
