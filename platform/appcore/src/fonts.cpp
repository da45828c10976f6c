// The installed fonts of the process (gFontList), their faces and widths,
// and the font look-ups of a job's font cache.
#include <appcore/font_caching.h>

#include <fontlib/face.h>
#include <fontlib/font_list.h>
#include <genlib/message.h>
#include <sysio/output_set.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <set>
#include <utility>

namespace TivaneCore {

FontOutlineInterface::~FontOutlineInterface() = default;

bool FontCaching::msShowFatalFontErrors = true;

namespace {

// What the process knows of its fonts beside the list itself.
struct FontState {
  // Faces by list index; a null face is one that could not be opened.
  std::map<int, std::unique_ptr<QorFont::Face>> faces;
  // Fonts whose failure was shown already.
  std::set<std::string> reported;
  // Names resolved to list indexes (-1: none).
  std::map<std::string, int> resolved;
  // Advances by (list index, character).
  std::map<std::pair<int, int>, int> advances;
  std::string defaultFont;
  // Counts the resets of the list: a face a job's cache kept from before a
  // reset was freed with the list.
  unsigned generation = 0;
};

FontState& State() {
  static FontState state;
  return state;
}

// The list entry of a name or family; -1 when the list holds neither.
int InstalledIndexOfName(const std::string& name) {
  int index = -1;
  const int count = gFontList.GetFontCount();
  for (int i = 0; i < count && index < 0; ++i) {
    if (gFontList.GetFont(i)->name == name) index = i;
  }
  // A family name: its regular face, else its first.
  for (int i = 0; i < count && index < 0; ++i) {
    const TivaneFontInfo* font = gFontList.GetFont(i);
    if (font->family != name) continue;
    for (int j = i; j < count; ++j) {
      const TivaneFontInfo* other = gFontList.GetFont(j);
      if (other->family == name &&
          (other->style == "Regular" || other->style == "Book" || other->style == "Roman")) {
        index = j;
        break;
      }
    }
    if (index < 0) index = i;
  }
  return index;
}

// As InstalledIndexOfName, else the font fontconfig substitutes.
int IndexOfName(const std::string& name) {
  FontState& state = State();
  auto known = state.resolved.find(name);
  if (known != state.resolved.end()) return known->second;
  int index = InstalledIndexOfName(name);
  const int count = gFontList.GetFontCount();
  if (index < 0 && count > 0 && !name.empty()) {
    QorFont::FontDescription match;
    if (QorFont::MatchFont(name, match)) {
      for (int i = 0; i < count && index < 0; ++i) {
        const TivaneFontInfo* font = gFontList.GetFont(i);
        if (font->filePath == match.filePath && font->faceIndex == match.faceIndex) index = i;
      }
      // Another copy of the matched face (the list keeps one per name).
      for (int i = 0; i < count && index < 0; ++i) {
        if (gFontList.GetFont(i)->name == match.name) index = i;
      }
    }
  }
  state.resolved[name] = index;
  return index;
}

QorFont::Face* FaceOfIndex(int index) {
  if (index < 0) return nullptr;
  FontState& state = State();
  auto it = state.faces.find(index);
  if (it != state.faces.end()) return it->second.get();
  const TivaneFontInfo* font = gFontList.GetFont(index);
  std::unique_ptr<QorFont::Face> face;
  if (font) {
    std::string error;
    face = QorFont::Face::Open(font->filePath, font->faceIndex, &error);
    // A font read while an output set is open is a file no output replaces.
    if (face) QorSys::OutputSet::NoteRead(font->filePath);
    if (!face && FontCaching::msShowFatalFontErrors && state.reported.insert(font->name).second) {
      QorGen::MessageFormatted(kFontCannotBeOpenedSeverity, 1, kFontCannotBeOpenedText,
                               font->name.c_str());
    }
  }
  QorFont::Face* result = face.get();
  state.faces[index] = std::move(face);
  return result;
}

// Windows-1252 at 0x80 to 0x9F; 0 where it has no character.
constexpr char32_t kWindows1252High[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

unsigned GlyphOf(QorFont::Face& face, int code) {
  // A two-byte character (lead byte times 256 plus the next) is its code;
  // a one-byte one is read as OneByteCharacter says.
  const char32_t character = code <= 0xFF ? OneByteCharacter(code) : static_cast<char32_t>(code);
  return code > 0 && character != 0 ? face.GlyphIndex(character) : 0;
}

// Maps the glyph's font-unit contours into the receiver's frame.
class MappingSink : public QorFont::ContourSink {
 public:
  MappingSink(const double matrix[4], FontOutlineInterface& out) : mMatrix(matrix), mOut(out) {}
  void StartContour(double x, double y) override {
    mOut.StartContour();
    mOut.LineTo(V(x, y), H(x, y));
  }
  void LineTo(double x, double y) override { mOut.LineTo(V(x, y), H(x, y)); }
  void CurveTo(double x1, double y1, double x2, double y2, double x3, double y3) override {
    mOut.CurveTo(V(x1, y1), H(x1, y1), V(x2, y2), H(x2, y2), V(x3, y3), H(x3, y3));
  }
  void CloseContour() override { mOut.CloseContour(); }

 private:
  static int Round(double value) {
    constexpr double kLimit = 2.0e9;
    return static_cast<int>(std::lround(std::clamp(value, -kLimit, kLimit)));
  }
  int V(double x, double y) const { return Round(mMatrix[0] * x + mMatrix[1] * y); }
  int H(double x, double y) const { return Round(mMatrix[2] * x + mMatrix[3] * y); }
  const double* mMatrix;
  FontOutlineInterface& mOut;
};

}  // namespace

char32_t OneByteCharacter(int code) {
  if (code < 0 || code > 0xFF) return 0;
  if (code >= 0x80 && code < 0xA0) return kWindows1252High[code - 0x80];
  return static_cast<char32_t>(code);
}

int OneByteCode(char32_t character) {
  if (character < 0x80 || (character >= 0xA0 && character <= 0xFF)) {
    return static_cast<int>(character);
  }
  for (int i = 0; i < 32; ++i) {
    if (kWindows1252High[i] != 0 && kWindows1252High[i] == character) return 0x80 + i;
  }
  return -1;
}

int LoadAllFonts(int /*count*/) {
  if (gFontList.GetFontCount() == 0) {
    for (QorFont::FontDescription& font : QorFont::ListInstalledFonts()) {
      gFontList.AddFont({std::move(font.name), std::move(font.filePath), std::move(font.family),
                         std::move(font.style), font.faceIndex});
    }
    State().resolved.clear();
  }
  return gFontList.GetFontCount();
}

void ResetFontList() {
  gFontList.reset();
  FontState& state = State();
  state.faces.clear();
  state.resolved.clear();
  state.advances.clear();
  state.defaultFont.clear();
  ++state.generation;
}

int GetNumberOfFontFamilies() {
  std::set<std::string> families;
  for (int i = 0; i < gFontList.GetFontCount(); ++i) families.insert(gFontList.GetFont(i)->family);
  return static_cast<int>(families.size());
}

int GetFontIndex(int number, const FontCaching* cache) {
  if (!cache || !cache->HasFont(number)) return -1;
  return IndexOfName(cache->GetFontName(number));
}

std::string GetFontFamilyNameFromFont(int number, const FontCaching* cache) {
  if (!cache || !cache->HasFont(number)) return {};
  const std::string name = cache->GetFontName(number);
  for (int i = 0; i < gFontList.GetFontCount(); ++i) {
    if (gFontList.GetFont(i)->name == name) return gFontList.GetFont(i)->family;
  }
  return name.substr(0, name.find('-'));
}

bool SetupDefaultFonts(const std::string& name, FontCaching* cache, bool& changed) {
  changed = false;
  if (gFontList.GetFontCount() == 0) return false;
  const bool blank = name.empty() || name == " ";
  const int index = blank ? IndexOfName("Helvetica") : InstalledIndexOfName(name);
  const int chosen = index >= 0 ? index : (blank ? 0 : -1);
  if (chosen < 0) return false;
  FontState& state = State();
  const std::string& font = gFontList.GetFont(chosen)->name;
  changed = font != state.defaultFont;
  state.defaultFont = font;
  if (cache) cache->AddFont(font);
  return true;
}

std::string GetDefaultFontName() { return State().defaultFont; }

int fondef(FontCaching* cache) {
  if (!cache || gFontList.GetFontCount() == 0) return -1;
  if (State().defaultFont.empty()) {
    bool changed = false;
    if (!SetupDefaultFonts(" ", cache, changed)) return -1;
  }
  return cache->AddFont(State().defaultFont);
}

bool fontHasOutlines(int number, FontCaching* cache) {
  return cache && cache->GetFace(number) != nullptr;
}

bool GetCharacterAdvance(int number, int code, FontCaching* cache, int& advance, int& unitsPerEm) {
  QorFont::Face* face = cache ? cache->GetFace(number) : nullptr;
  if (!face) return false;
  unitsPerEm = face->UnitsPerEm();
  FontState& state = State();
  const auto key = std::make_pair(GetFontIndex(number, cache), code);
  auto it = state.advances.find(key);
  if (it == state.advances.end()) {
    it = state.advances.emplace(key, face->Advance(GlyphOf(*face, code))).first;
  }
  advance = it->second;
  return true;
}

bool HasGlyph(int number, int code, FontCaching* cache) {
  QorFont::Face* face = cache ? cache->GetFace(number) : nullptr;
  return face && GlyphOf(*face, code) != 0;
}

bool IsFontInstalled(const std::string& name) { return InstalledIndexOfName(name) >= 0; }

std::string GetSubstituteFontName(const std::string& name) {
  const TivaneFontInfo* font = gFontList.GetFont(IndexOfName(name));
  return font ? font->name : std::string();
}

void ResetWidthCache() { State().advances.clear(); }

int FontCaching::GetFontScript(int number) const {
  auto it = mEntries.find(number);
  return it != mEntries.end() ? it->second.script : 0;
}

void FontCaching::SetFontScript(int number, int script) {
  auto it = mEntries.find(number);
  if (it != mEntries.end()) it->second.script = script;
}

QorFont::Face* FontCaching::GetFace(int number) {
  const unsigned generation = State().generation;
  if (number == mCachedNumber && mCachedFace && mCachedGeneration == generation) {
    return mCachedFace;
  }
  QorFont::Face* face = FaceOfIndex(GetFontIndex(number, this));
  mCachedNumber = number;
  mCachedFace = face;
  mCachedGeneration = generation;
  return face;
}

void FontCaching::ClearCachedFont() {
  mCachedNumber = -1;
  mCachedFace = nullptr;
}

bool FontCaching::GenerateOutlinesForCharacter(int number, int code, const double matrix[4],
                                               FontOutlineInterface& out) {
  QorFont::Face* face = GetFace(number);
  if (!face) return false;
  const unsigned glyph = GlyphOf(*face, code);
  if (glyph == 0) return false;  // a missing glyph draws nothing and says nothing
  MappingSink sink(matrix, out);
  return face->Contours(glyph, sink);
}

}  // namespace TivaneCore
