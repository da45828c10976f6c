// Fonts: the font cache of a job (the fonts the job refers to, by number, with
// a mark for those its texts use) and the process-wide list of fonts found on
// disk.
#pragma once

#include <appcore/appcore_export.h>

#include <map>
#include <string>
#include <vector>

namespace QorSys {
class fil;
}

namespace TivaneCore {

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
  };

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
};

// The number under which `cache` holds the font named `name`, -1 when it holds
// none or `cache` is null. `kind` is accepted for the callers that pass it
// (the job-file writer passes 1); only the cache is searched whatever it is.
TIVANECORE_API int FontNameToNumber(const std::string& name, int kind, FontCaching* cache);

// The fonts installed on disk, shared by all jobs.
class TIVANECORE_API DiskFontList {
 public:
  struct Font {
    std::string name;      // UTF-8 font name
    std::string filePath;  // UTF-8 path of the font file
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

// The process-wide font list.
extern TIVANECORE_API DiskFontList gFontList;

}  // namespace TivaneCore

// The kernel names these without their namespace.
using TivaneCore::DiskFontList;
using TivaneCore::FontCaching;
using TivaneCore::FontNameToNumber;
using TivaneCore::gFontList;
