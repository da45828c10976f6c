// Fonts: the font cache of a job (the fonts the job refers to, by number, with
// a mark for those its texts use) and the process-wide list of fonts found on
// disk.
#pragma once

#include <appcore/appcore_export.h>

#include <string>
#include <vector>

namespace TivaneCore {

// The font cache of one job. Font numbers index the cache; the job-file writer
// clears the used marks, marks the fonts its texts use and writes the cache.
class TIVANECORE_API FontCaching {
 public:
  struct Entry {
    std::string name;  // UTF-8 font name
    bool used = false;
  };

  FontCaching();
  FontCaching(const FontCaching&) = delete;
  FontCaching& operator=(const FontCaching&) = delete;
  virtual ~FontCaching();

  // The number of the font named `name`, adding it when it is not cached yet.
  int AddFont(const std::string& name);
  // The number of the font named `name`, -1 when it is not cached.
  int FindFont(const std::string& name) const;
  // The name of font `number`, empty when out of range.
  std::string GetFontName(int number) const;
  int GetFontCount() const;

  void ClearUsedFlags();
  // Marks font `number` as used; numbers out of range are ignored.
  void SetUsedFlags(int number);
  bool IsUsed(int number) const;
  void Clear();

 private:
  std::vector<Entry> mEntries;
};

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
using TivaneCore::gFontList;
