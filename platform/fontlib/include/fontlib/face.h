// A font face opened by FreeType: metrics, kerning and glyph contours in
// font units (unscaled, unhinted; y grows upwards).
#pragma once

#include <fontlib/fontlib_export.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace QorFont {

// Receives the contours of a glyph. Quadratic segments arrive as the cubic
// curves they are; every contour is started and closed.
class FONTLIB_API ContourSink {
 public:
  virtual ~ContourSink();
  virtual void StartContour(double x, double y) = 0;
  virtual void LineTo(double x, double y) = 0;
  virtual void CurveTo(double x1, double y1, double x2, double y2, double x3, double y3) = 0;
  virtual void CloseContour() = 0;
};

struct GlyphBox {
  int xMin = 0;
  int yMin = 0;
  int xMax = 0;
  int yMax = 0;
};

class FONTLIB_API Face {
 public:
  // Opens face `index` of a font file; null with `error` set (when given)
  // when FreeType cannot open it.
  static std::unique_ptr<Face> Open(const std::string& path, int index, std::string* error);
  // The same for a font held in memory; the face keeps its own copy.
  static std::unique_ptr<Face> OpenMemory(std::vector<uint8_t> bytes, int index,
                                          std::string* error);
  ~Face();
  Face(const Face&) = delete;
  Face& operator=(const Face&) = delete;

  std::string FamilyName() const;
  std::string StyleName() const;
  std::string PostScriptName() const;
  // Units per em; 1000 for fonts that do not say.
  int UnitsPerEm() const;
  int Ascender() const;
  int Descender() const;  // negative below the baseline
  int LineHeight() const;
  int GlyphCount() const;

  // The glyph of a Unicode character; 0 (the missing glyph) when the face
  // has none.
  unsigned GlyphIndex(char32_t character) const;
  // The advance width of a glyph in font units; 0 when it cannot be loaded.
  int Advance(unsigned glyph);
  // The horizontal kerning between two glyphs in font units (0 without).
  int Kerning(unsigned left, unsigned right);
  // The control box of a glyph in font units; false when it cannot be loaded.
  bool Box(unsigned glyph, GlyphBox& box);
  // Sends the contours of a glyph to `sink`; false (and nothing sent) when
  // the glyph cannot be loaded or is no outline.
  bool Contours(unsigned glyph, ContourSink& sink);

  // FreeType's library and face, private to the layer.
  struct State;

 private:
  explicit Face(std::unique_ptr<State> state);
  bool Load(unsigned glyph);
  std::unique_ptr<State> mState;
};

}  // namespace QorFont
