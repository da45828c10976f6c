// Fuzz target of the font layer: any bytes opened as a font face from
// memory must come back without a crash, a hang or a leak, and so must its
// metrics, kerning and the contours of its first glyphs.
//
// Input: the font file.

#include <fontlib/face.h>

#include <cstdint>
#include <vector>

namespace {

class FuzzContourCounter : public QorFont::ContourSink {
 public:
  void StartContour(double, double) override { ++points; }
  void LineTo(double, double) override { ++points; }
  void CurveTo(double, double, double, double, double, double) override { points += 3; }
  void CloseContour() override {}
  long points = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<uint8_t> bytes(data, data + size);
  auto face = QorFont::Face::OpenMemory(std::move(bytes), 0, nullptr);
  if (!face) return 0;
  face->UnitsPerEm();
  face->Ascender();
  face->Descender();
  face->LineHeight();
  face->FamilyName();
  face->PostScriptName();
  const int glyphs = face->GlyphCount() < 64 ? face->GlyphCount() : 64;
  FuzzContourCounter counter;
  QorFont::GlyphBox box;
  for (int glyph = 0; glyph <= glyphs; ++glyph) {
    face->Contours(static_cast<unsigned>(glyph), counter);
    face->Box(static_cast<unsigned>(glyph), box);
    face->Advance(static_cast<unsigned>(glyph));
    face->Kerning(static_cast<unsigned>(glyph), static_cast<unsigned>(glyphs - glyph));
  }
  for (char32_t c : {U'A', U'V', U'%', U'\u00e9'}) face->GlyphIndex(c);
  return 0;
}
