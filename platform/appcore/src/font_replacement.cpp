/*
 * Chooses the font to use when a file being read names one that is not installed, and remembers
 * the choice. FontCheck() takes each font occurrence, records its answer under the file's font
 * number and enters missing fonts in the optional replacement list, which goes by cache numbers
 * instead. The recorded answers are shared by the whole process, so FontReplacementInitialize()
 * has to run before each file, or numbers from the previous one would be matched. The list also
 * holds contour objects kept for texts.
 */
#include <appcore/font_replacement.h>

#include <appcore/font_caching.h>
#include <objectdb/placement.h>

namespace {

// What FontCheck answered for each font number of the file being read, so
// that the later occurrences of a font (which carry no name) get the same
// answer as the first.
struct FontCheckAnswer {
  int font;
  bool replaced;
  // The cache number of the missing font, not the file's number; -1 when nothing was replaced.
  int missing;
};

struct FontReplacementState {
  bool useContours = false;
  std::map<int, FontCheckAnswer> answers;
};

FontReplacementState& ReplacementState() {
  static FontReplacementState state;
  return state;
}

// The font that stands in for the missing font `name`: what fontconfig
// substitutes for the name, else `fallback`.
int StandIn(TivaneCore::FontCaching& cache, const std::string& name, int fallback) {
  const std::string substitute = TivaneCore::GetSubstituteFontName(name);
  if (!substitute.empty() && substitute != name) return cache.AddFont(substitute);
  // 0 is a valid font number, so only a negative fallback leads to the default font, which may
  // itself be -1 when no fonts are listed.
  return fallback >= 0 ? fallback : TivaneCore::fondef(&cache);
}

}  // namespace

FontReplacementList::FontReplacementList(TivaneCore::FontCaching* cache, int defaultFont)
    : mCache(cache), mDefaultFont(defaultFont) {}

FontReplacementList::~FontReplacementList() {
  // Contours not handed out by ReleaseContoursObject() still belong to the list and are removed
  // with it.
  for (auto& [text, contours] : mContours) QorDB::objrem(contours);
}

BaseFontReplacement* FontReplacementList::Find(int number) {
  for (BaseFontReplacement& entry : mEntries) {
    if (entry.GetMissingFontNumber() == number) return &entry;
  }
  return nullptr;
}

BaseFontReplacement& FontReplacementList::Add(int number, const std::string& name,
                                              int replacement) {
  // The first entry for a number wins; a later name or replacement is ignored.
  if (BaseFontReplacement* entry = Find(number)) return *entry;
  return mEntries.emplace_back(number, name, replacement);
}

int FontReplacementList::GetReplacementFontNumber(int number) const {
  for (const BaseFontReplacement& entry : mEntries) {
    if (entry.GetMissingFontNumber() == number) return entry.GetReplacementFontNumber();
  }
  return -1;
}

void FontReplacementList::RetainContoursObject(const QorDB::Object* text,
                                               QorDB::Object* contours) {
  if (!text || !contours) return;
  QorDB::Object*& kept = mContours[text];
  // Retaining the same object twice must not remove it, as it stays in the map.
  if (kept && kept != contours) QorDB::objrem(kept);
  kept = contours;
}

QorDB::Object* FontReplacementList::ReleaseContoursObject(const QorDB::Object* text) {
  auto it = mContours.find(text);
  if (it == mContours.end()) return nullptr;
  QorDB::Object* contours = it->second;
  mContours.erase(it);
  return contours;
}

namespace TivaneCore {

void SetUseContoursFlag(bool use) { ReplacementState().useContours = use; }

bool GetUseContoursFlag() { return ReplacementState().useContours; }

// Leaves the contours flag as it was set.
void FontReplacementInitialize() { ReplacementState().answers.clear(); }

int FontCheck(FontCaching* cache, int number, const std::string& name, bool hasContours,
              FontReplacementList* list, bool& replaced, int& missing) {
  replaced = false;
  missing = -1;
  if (!cache) return number;
  FontReplacementState& state = ReplacementState();
  if (name.empty()) {
    // A later occurrence: the answer of the first, else the number itself
    // when the cache holds it, else the default font.
    auto known = state.answers.find(number);
    if (known == state.answers.end()) return cache->HasFont(number) ? number : fondef(cache);
    replaced = known->second.replaced;
    missing = known->second.missing;
    // The list is asked again because its entry may have changed since the first occurrence; the
    // recorded font serves when it has none.
    if (replaced && list) {
      const int chosen = list->GetReplacementFontNumber(missing);
      if (chosen >= 0) return chosen;
    }
    return known->second.font;
  }
  const int cached = cache->FindFont(name);
  // Even a font that is not installed gets a cache number, which identifies it in the list.
  const int own = cached >= 0 ? cached : cache->AddFont(name);
  FontCheckAnswer answer{own, false, -1};
  if (!IsFontInstalled(name)) {
    // Returns before an answer is recorded, with replaced still false and missing still -1.
    if (state.useContours && hasContours) return -1;
    answer.replaced = true;
    answer.missing = own;
    const int fallback = list ? list->GetDefaultFont() : -1;
    if (BaseFontReplacement* entry = list ? list->Find(own) : nullptr) {
      answer.font = entry->GetReplacementFontNumber();
    } else {
      answer.font = StandIn(*cache, name, fallback);
      if (list) list->Add(own, name, answer.font);
    }
  }
  // If file font 7 is missing, has cache number 3 and is replaced by 5, answers[7] becomes {5,
  // true, 3}, and a later nameless 7 looks up 3 in the list.
  state.answers[number] = answer;
  replaced = answer.replaced;
  missing = answer.missing;
  return answer.font;
}

}  // namespace TivaneCore
