/*
 * Keeps two font lists: a table of font names with used flags, addressed by number, and a list of
 * disk fonts with one global instance. A font number is a position in mEntries, so Clear makes the
 * numbers handed out earlier meaningless.
 */
#include <appcore/font_caching.h>

#include <utility>

namespace TivaneCore {

DiskFontList gFontList;

FontCaching::FontCaching() = default;
FontCaching::~FontCaching() = default;

// Adding a known name returns its existing number and leaves its used flag alone; a new name goes
// to the end, unused.
int FontCaching::AddFont(const std::string& name) {
  int number = FindFont(name);
  if (number < 0) {
    mEntries.push_back(Entry{name, false});
    number = static_cast<int>(mEntries.size()) - 1;
  }
  return number;
}

// Linear search with exact, case-sensitive comparison; -1 means not found.
int FontCaching::FindFont(const std::string& name) const {
  for (size_t i = 0; i < mEntries.size(); ++i) {
    if (mEntries[i].name == name) {
      return static_cast<int>(i);
    }
  }
  return -1;
}

// An unknown number gives an empty string, so the -1 from FindFont can be passed on directly.
std::string FontCaching::GetFontName(int number) const {
  if (number < 0 || static_cast<size_t>(number) >= mEntries.size()) {
    return {};
  }
  return mEntries[static_cast<size_t>(number)].name;
}

int FontCaching::GetFontCount() const { return static_cast<int>(mEntries.size()); }

void FontCaching::ClearUsedFlags() {
  for (Entry& entry : mEntries) {
    entry.used = false;
  }
}

// Marks one font; numbers out of range are ignored.
void FontCaching::SetUsedFlags(int number) {
  if (number >= 0 && static_cast<size_t>(number) < mEntries.size()) {
    mEntries[static_cast<size_t>(number)].used = true;
  }
}

bool FontCaching::IsUsed(int number) const {
  return number >= 0 && static_cast<size_t>(number) < mEntries.size() &&
         mEntries[static_cast<size_t>(number)].used;
}

void FontCaching::Clear() { mEntries.clear(); }

DiskFontList::DiskFontList() = default;
DiskFontList::~DiskFontList() = default;

void DiskFontList::AddFont(Font font) { mFonts.push_back(std::move(font)); }

int DiskFontList::GetFontCount() const { return static_cast<int>(mFonts.size()); }

// The pointer leads into the list's own storage, so it must not be kept across AddFont or reset.
const DiskFontList::Font* DiskFontList::GetFont(int index) const {
  if (index < 0 || static_cast<size_t>(index) >= mFonts.size()) {
    return nullptr;
  }
  return &mFonts[static_cast<size_t>(index)];
}

void DiskFontList::reset() { mFonts.clear(); }

}  // namespace TivaneCore
