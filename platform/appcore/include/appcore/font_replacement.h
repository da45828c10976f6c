// Fonts missing while a job file is read, and the fonts that replace them.
//
// The text reader asks FontCheck for every font a text names. An installed
// font is used as it is. A font that is not installed is missing: it keeps
// its number in the job's font cache (so that its name survives), an entry
// of the replacement list records it, and the text is drawn with the
// replacement (first what fontconfig substitutes for the name, else the
// default font). The text stream marks such a font change with code 46 (the
// missing font's number) ahead of it. Once the file is read, the kernel's
// ReplaceMissingFonts puts the final replacement (which the host may have
// chosen) in place and drops the marks.
//
// When the job is read without a user (SetUseContoursFlag(true)) and a text
// came with its contours, those contours stand for a text whose font is
// missing: FontCheck answers -1 and the reader keeps the contours.
#pragma once

#include <appcore/appcore_export.h>

#include <map>
#include <utility>
#include <string>
#include <vector>

namespace QorDB {
class Object;
}
namespace TivaneCore {
class FontCaching;
}

// The list and its entries are named without a namespace, as the readers
// of the job file pass them.

// One missing font and its replacement.
class TIVANECORE_API BaseFontReplacement {
 public:
  BaseFontReplacement(int missing, std::string name, int replacement)
      : mMissing(missing), mName(std::move(name)), mReplacement(replacement) {}
  int GetMissingFontNumber() const { return mMissing; }
  const std::string& GetMissingFontName() const { return mName; }
  int GetReplacementFontNumber() const { return mReplacement; }
  void SetReplacementFontNumber(int number) { mReplacement = number; }

 private:
  int mMissing;
  std::string mName;
  int mReplacement;
};

struct TIVANECORE_API FontReplacementList {
 public:
  // `cache` is the font cache of the job being read (may be null);
  // `defaultFont` the font used when fontconfig substitutes nothing.
  explicit FontReplacementList(TivaneCore::FontCaching* cache = nullptr, int defaultFont = -1);
  FontReplacementList(const FontReplacementList&) = delete;
  FontReplacementList& operator=(const FontReplacementList&) = delete;
  // Deletes the contour groups that were kept and never released.
  ~FontReplacementList();

  TivaneCore::FontCaching* GetFontCache() const { return mCache; }
  int GetDefaultFont() const { return mDefaultFont; }
  bool empty() const { return mEntries.empty(); }
  size_t size() const { return mEntries.size(); }
  std::vector<BaseFontReplacement>& GetReplacements() { return mEntries; }
  const std::vector<BaseFontReplacement>& GetReplacements() const { return mEntries; }

  // The entry of missing font `number`, null when it is not in the list.
  BaseFontReplacement* Find(int number);
  // The entry of missing font `number`, added with `replacement` when it is
  // not in the list yet.
  BaseFontReplacement& Add(int number, const std::string& name, int replacement);
  // The replacement of missing font `number`; -1 when it is not in the list.
  int GetReplacementFontNumber(int number) const;

  // Whether texts with a missing font give way to the contours stored with
  // them (when they have some).
  bool GetUseContoursWhenAvailable() const { return mUseContours; }
  void SetUseContoursWhenAvailable(bool use) { mUseContours = use; }

  // Keeps the contour group stored with `text` until ReleaseContoursObject;
  // the list owns it meanwhile. A second group for the same text replaces
  // (and deletes) the first.
  void RetainContoursObject(const QorDB::Object* text, QorDB::Object* contours);
  bool HasContoursObject(const QorDB::Object* text) const { return mContours.contains(text); }
  // Hands the kept contour group of `text` back to the caller; null when none.
  QorDB::Object* ReleaseContoursObject(const QorDB::Object* text);

 private:
  TivaneCore::FontCaching* mCache;
  int mDefaultFont;
  bool mUseContours = false;
  std::vector<BaseFontReplacement> mEntries;
  std::map<const QorDB::Object*, QorDB::Object*> mContours;
};

namespace TivaneCore {

// Whether texts whose font is missing give way to their stored contours
// (set by the job-file reader: true when no user is there to choose).
TIVANECORE_API void SetUseContoursFlag(bool use);
TIVANECORE_API bool GetUseContoursFlag();

// Starts the font replacement of one job file (the text reader calls it
// once per file).
TIVANECORE_API void FontReplacementInitialize();

// The font a text of the job being read uses for font `number` named `name`
// (an empty name: the font is known by its number only). `hasContours` says
// whether the text came with its contours. Returns the font number to use,
// or -1 when the text gives way to its contours. `replaced` tells whether
// the font is missing; `missing` then receives its number in `cache`.
// Without a cache the number is returned unchanged.
TIVANECORE_API int FontCheck(FontCaching* cache, int number, const std::string& name,
                             bool hasContours, FontReplacementList* list, bool& replaced,
                             int& missing);

}  // namespace TivaneCore
