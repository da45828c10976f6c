#include <appcore/font_caching.h>

#include <sysio/fil.h>

#include "platform/appcore/src/job_file_reader_p.h"

#include <utility>
#include <vector>

namespace TivaneCore {

DiskFontList gFontList;

FontCaching::FontCaching() = default;
FontCaching::~FontCaching() = default;

int FontCaching::AddFont(const std::string& name) {
  int number = FindFont(name);
  if (number < 0) {
    number = mEntries.empty() ? 0 : mEntries.rbegin()->first + 1;
    if (number > kMaxFontNumber) {
      // The highest number is taken (a damaged or odd file put a font
      // there): take the lowest free one instead.
      number = 0;
      while (mEntries.count(number) != 0) ++number;
    }
    mEntries[number] = Entry{name, false, 0};
  }
  return number;
}

bool FontCaching::AddFont(int number, std::string name) {
  if (number < 0 || number > kMaxFontNumber) {
    return false;
  }
  mEntries[number] = Entry{std::move(name), false, 0};
  if (number == mCachedNumber) ClearCachedFont();
  return true;
}

int FontCaching::FindFont(const std::string& name) const {
  for (const auto& [number, entry] : mEntries) {
    if (entry.name == name) {
      return number;
    }
  }
  return -1;
}

std::string FontCaching::GetFontName(int number) const {
  auto it = mEntries.find(number);
  return it != mEntries.end() ? it->second.name : std::string();
}

bool FontCaching::HasFont(int number) const { return mEntries.count(number) != 0; }

int FontCaching::GetFontCount() const { return static_cast<int>(mEntries.size()); }

std::vector<int> FontCaching::GetFontNumbers() const {
  std::vector<int> numbers;
  numbers.reserve(mEntries.size());
  for (const auto& entry : mEntries) {
    numbers.push_back(entry.first);
  }
  return numbers;
}

bool FontCaching::AddMissingFont(const std::string& name, const std::string& standIn) {
  for (const MissingFont& known : mMissing) {
    if (known.name == name) return false;
  }
  mMissing.push_back({name, standIn});
  return true;
}

void FontCaching::ClearUsedFlags() {
  for (auto& entry : mEntries) {
    entry.second.used = false;
  }
}

void FontCaching::SetUsedFlags(int number) {
  auto it = mEntries.find(number);
  if (it != mEntries.end()) {
    it->second.used = true;
  }
}

bool FontCaching::IsUsed(int number) const {
  auto it = mEntries.find(number);
  return it != mEntries.end() && it->second.used;
}

void FontCaching::Clear() {
  mEntries.clear();
  mMissing.clear();
  ClearCachedFont();
}

void FontCaching::fontCacheUnicodeWrite(QorSys::fil* file) const {
  std::vector<std::pair<int, const std::string*>> used;
  for (const auto& [number, entry] : mEntries) {
    if (!entry.used) continue;
    // Neither a name that a NUL would cut short nor one longer than a reader
    // takes could be read back.
    if (entry.name.find('\0') != std::string::npos ||
        entry.name.size() >= static_cast<size_t>(kMaxFontNameBytes)) {
      QorSys::RaiseFileError(file, QorSys::kFilErrParam);
      return;
    }
    used.emplace_back(number, &entry.name);
  }
  // More fonts than a reader takes back cannot be written either.
  if (used.size() > static_cast<size_t>(kMaxCachedFonts)) {
    QorSys::RaiseFileError(file, QorSys::kFilErrParam);
    return;
  }
  QorSys::FilWrite32(file, static_cast<int32_t>(used.size()));
  for (const auto& [number, name] : used) {
    QorSys::FilWrite32(file, number);
    QorSys::filwristrnul(file, name->c_str());
  }
}

void FontCaching::fontCacheUnicodeRead(QorSys::fil* file, int /*version*/,
                                       bool /*nonInteractive*/) {
  // The smallest font: a number and an empty name.
  constexpr long kMinimumFontBytes = 4 + 1;
  JobFileReader reader(file);
  int32_t count = 0;
  if (!reader.ReadCount(count, kMaxCachedFonts, kMinimumFontBytes)) return;
  // Gathered first and added once the whole list is read: a damaged list
  // leaves the cache as it was. ReadCount checked the count against the
  // bytes left, so the reservation is bounded by the block.
  std::vector<std::pair<int32_t, std::string>> fonts;
  fonts.reserve(static_cast<size_t>(count));
  for (int32_t i = 0; i < count; ++i) {
    int32_t number = 0;
    std::string name;
    if (!reader.ReadInt32(number)) return;
    if (number < 0 || number > kMaxFontNumber) {
      reader.Fail(QorSys::kFilErrDamagedJob);
      return;
    }
    if (!reader.ReadText(name, kMaxFontNameBytes)) return;
    fonts.emplace_back(number, std::move(name));
  }
  for (auto& [number, name] : fonts) AddFont(number, std::move(name));
}

int FontNameToNumber(const std::string& name, int /*kind*/, FontCaching* cache) {
  return cache != nullptr ? cache->FindFont(name) : -1;
}

DiskFontList::DiskFontList() = default;
DiskFontList::~DiskFontList() = default;

void DiskFontList::AddFont(Font font) { mFonts.push_back(std::move(font)); }

int DiskFontList::GetFontCount() const { return static_cast<int>(mFonts.size()); }

const DiskFontList::Font* DiskFontList::GetFont(int index) const {
  if (index < 0 || static_cast<size_t>(index) >= mFonts.size()) {
    return nullptr;
  }
  return &mFonts[static_cast<size_t>(index)];
}

void DiskFontList::reset() { mFonts.clear(); }

}  // namespace TivaneCore
