// Fonts: the font cache of a job (the fonts the job refers to, by number, with
// a mark for those its texts use) and the process-wide list of fonts found on
// disk.
#pragma once

#include <appcore/appcore_export.h>

#include <map>
#include <string>
#include <vector>

namespace QorFont {
class Face;
}

namespace QorSys {
class fil;
}

namespace TivaneCore {

// Receives the contours of one glyph from
// FontCaching::GenerateOutlinesForCharacter. Points are (v, h) pairs in the
// frame the glyph matrix maps into, rounded to integers. A contour is
// started, given its first point by a LineTo, and closed.
class TIVANECORE_API FontOutlineInterface {
 public:
  virtual void StartContour() = 0;
  virtual void LineTo(int v, int h) = 0;
  virtual void CurveTo(int v1, int h1, int v2, int h2, int v3, int h3) = 0;
  virtual void CloseContour() = 0;
  virtual ~FontOutlineInterface();
};

// The message shown once per font and process when the file of an installed
// font cannot be opened, while FontCaching::msShowFatalFontErrors is set;
// %s is the font's name. Severity 3 (error), volatility 1.
inline constexpr const char* kFontCannotBeOpenedText = "FONT CANNOT BE OPENED: %s";
inline constexpr int kFontCannotBeOpenedSeverity = 3;

// The message shown when a font asked for by name is not installed and the
// font fontconfig matches for the name stands in for it; the first %s is the
// name asked for, the second the stand-in. Severity 3 (warning), volatility 1.
inline constexpr const char* kFontMissingText = "FONT IS MISSING: %s, REPLACED BY %s";
inline constexpr int kFontMissingSeverity = 3;

// The font cache of one job: font numbers (0 or more) with their names. The
// texts of the job refer to fonts by number. The job-file writer clears the
// used marks, marks the fonts its texts use and writes the used fonts
// (fontCacheUnicodeWrite); the reader puts the fonts of the file back under
// the numbers they had (fontCacheUnicodeRead).
//
// Fonts block (big-endian):
//
//   int32 font count n, 0 to kMaxCachedFonts
//   n fonts, in ascending number order:
//     int32 font number, 0 to kMaxFontNumber
//     UTF-8 name and a NUL, at most kMaxFontNameBytes bytes with the NUL
//
// Example: font 3 named "Times" alone is
//   00000001  00000003 54 69 6d 65 73 00
//
// Damaged input: a count or number out of range, or a count above what the
// bytes left in the file can hold, or a name without its NUL within the
// maximum is QorSys::kFilErrDamagedJob; a block cut off by the end of the
// file is QorSys::kFilErrEOF. Both go through the file's error return point
// (QorSys::RaiseFileError); without one, reading stops. A damaged list adds
// nothing: the cache stays as it was before the block.
class TIVANECORE_API FontCaching {
 public:
  static constexpr int kMaxCachedFonts = 1 << 16;
  static constexpr int kMaxFontNumber = (1 << 24) - 1;
  static constexpr int kMaxFontNameBytes = 1024;

  struct Entry {
    std::string name;  // UTF-8 font name
    bool used = false;
    int script = 0;  // the script of its characters (QorDB::scriptTable)
  };

  // Whether a face that cannot be opened shows kFontCannotBeOpenedText.
  static bool msShowFatalFontErrors;

  FontCaching();
  FontCaching(const FontCaching&) = delete;
  FontCaching& operator=(const FontCaching&) = delete;
  virtual ~FontCaching();

  // The number of the font named `name`, adding it when it is not cached yet
  // under the number after the highest one in use (0 in an empty cache).
  int AddFont(const std::string& name);
  // Puts the font `name` under `number`, replacing the name that number had
  // (its used mark is cleared). False, with nothing changed, for a number
  // outside 0 to kMaxFontNumber.
  bool AddFont(int number, std::string name);
  // The number of the font named `name` (the lowest when several numbers hold
  // it), -1 when it is not cached.
  int FindFont(const std::string& name) const;
  // The name of font `number`, empty when the number holds no font.
  std::string GetFontName(int number) const;
  bool HasFont(int number) const;
  int GetFontCount() const;
  // The numbers in use, ascending.
  std::vector<int> GetFontNumbers() const;

  // The script of font `number` (0, one byte a character, when not set).
  int GetFontScript(int number) const;
  void SetFontScript(int number, int script);

  // Sends the glyph of character `code` of font `number` to `out`, its
  // contours mapped by `matrix` from font units (x right, y up):
  // v = m[0] x + m[1] y, h = m[2] x + m[3] y. False, with nothing sent, when
  // the font is not installed, its face cannot be opened (see
  // msShowFatalFontErrors) or it has no glyph for the character.
  bool GenerateOutlinesForCharacter(int number, int code, const double matrix[4],
                                    FontOutlineInterface& out);
  // The face of font `number`, null when it has none; owned by the process.
  QorFont::Face* GetFace(int number);
  // Forgets the font looked up last (the next look-up resolves it again).
  void ClearCachedFont();

  // The fonts asked for by name that are not installed, each with the font
  // that stands in for it, in the order they were first met.
  struct MissingFont {
    std::string name;
    std::string standIn;
  };
  // Notes a missing font; false (nothing noted) when it is noted already.
  bool AddMissingFont(const std::string& name, const std::string& standIn);
  const std::vector<MissingFont>& GetMissingFonts() const { return mMissing; }

  void ClearUsedFlags();
  // Marks font `number` as used; numbers that hold no font are ignored.
  void SetUsedFlags(int number);
  bool IsUsed(int number) const;
  void Clear();

  // Writes the fonts block with the fonts marked used.
  void fontCacheUnicodeWrite(QorSys::fil* file) const;
  // Reads a fonts block into the cache: each font goes under its number (see
  // AddFont(int, std::string)); fonts already cached under other numbers
  // stay. `version` is the job file's version (every version reads this
  // format); `nonInteractive` says no user is there to answer questions, and
  // this reader asks none.
  void fontCacheUnicodeRead(QorSys::fil* file, int version, bool nonInteractive);

 private:
  std::map<int, Entry> mEntries;
  std::vector<MissingFont> mMissing;
  int mCachedNumber = -1;
  QorFont::Face* mCachedFace = nullptr;
  // The resets of the process's font list when the face was looked up (a
  // reset frees the faces).
  unsigned mCachedGeneration = 0;
};

// The number under which `cache` holds the font named `name`, -1 when it holds
// none or `cache` is null. `kind` is accepted for the callers that pass it
// (the job-file writer passes 1); only the cache is searched whatever it is.
TIVANECORE_API int FontNameToNumber(const std::string& name, int kind, FontCaching* cache);

// The fonts installed on disk, shared by all jobs.
class TIVANECORE_API DiskFontList {
 public:
  struct Font {
    std::string name;      // UTF-8 font name (the PostScript name), the identifier
    std::string filePath;  // UTF-8 path of the font file
    std::string family{};
    std::string style{};
    int faceIndex = 0;
  };

  DiskFontList();
  DiskFontList(const DiskFontList&) = delete;
  DiskFontList& operator=(const DiskFontList&) = delete;
  ~DiskFontList();

  void AddFont(Font font);
  int GetFontCount() const;
  // The font at `index`, null when out of range.
  const Font* GetFont(int index) const;
  // Forgets every font (the list returns to its state at start-up).
  void reset();

 private:
  std::vector<Font> mFonts;
};

// Characters of one-byte texts (script 0): a byte is the Unicode character
// of the same number, except 0x80 to 0x9F, which hold the Windows-1252
// characters there (the euro sign, typographic quotes, dashes ...) since
// those numbers name no character a font draws.
// The character of byte `code` (0 to 255).
TIVANECORE_API char32_t OneByteCharacter(int code);
// The byte that holds `character`; -1 when no byte does.
TIVANECORE_API int OneByteCode(char32_t character);

// The process-wide font list.
extern TIVANECORE_API DiskFontList gFontList;
using TivaneFontInfo = DiskFontList::Font;

// Fills the font list with the installed fonts (fontconfig, sorted by name)
// when it is empty; `count` is accepted for the callers that pass it. The
// number of fonts in the list.
TIVANECORE_API int LoadAllFonts(int count);
// Empties the font list and forgets the opened faces and widths (the faces
// the jobs' caches looked up last included).
TIVANECORE_API void ResetFontList();
TIVANECORE_API int GetNumberOfFontFamilies();
// The index in the font list of the font that font `number` of `cache`
// names: the entry of that name, else the regular face of that family, else
// what fontconfig substitutes for it; -1 when none or no cache.
TIVANECORE_API int GetFontIndex(int number, const FontCaching* cache);
// The family of font `number`: the family of the list entry that has the
// cached name; for a name the list does not hold (a substituted font) the
// name itself up to its first '-'. Empty when the cache has no such font.
TIVANECORE_API std::string GetFontFamilyNameFromFont(int number, const FontCaching* cache);
// Sets up the default font for new texts: `name`, or for " " (or empty) the
// installed font fontconfig picks for "Helvetica". `changed` tells whether
// the default font changed. False when no font is installed or `name` is
// none of them.
TIVANECORE_API bool SetupDefaultFonts(const std::string& name, FontCaching* cache, bool& changed);
// The name of the default font (empty before SetupDefaultFonts succeeded).
TIVANECORE_API std::string GetDefaultFontName();
// The number of the default font in `cache` (added when missing); -1 when
// no font is installed or no cache.
TIVANECORE_API int fondef(FontCaching* cache);
// Whether font `number` can be drawn as outlines (its face opens).
TIVANECORE_API bool fontHasOutlines(int number, FontCaching* cache);
// The advance of character `code` of font `number` in font units, and the
// face's units per em; false when the font has no face.
TIVANECORE_API bool GetCharacterAdvance(int number, int code, FontCaching* cache, int& advance,
                                        int& unitsPerEm);
// Whether font `number` has a glyph for character `code`.
TIVANECORE_API bool HasGlyph(int number, int code, FontCaching* cache);
// Whether `name` is the name or family of an installed font (no
// substitution).
TIVANECORE_API bool IsFontInstalled(const std::string& name);
// The name of the installed font that draws `name`: the font of that name or
// family, else what fontconfig substitutes; empty when none.
TIVANECORE_API std::string GetSubstituteFontName(const std::string& name);
// Forgets the advance widths measured so far.
TIVANECORE_API void ResetWidthCache();

}  // namespace TivaneCore

// The kernel names these without their namespace.
using TivaneCore::DiskFontList;
using TivaneCore::FontCaching;
using TivaneCore::FontNameToNumber;
using TivaneCore::gFontList;
using TivaneCore::TivaneFontInfo;
