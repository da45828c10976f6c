/*
 * Asks fontconfig for scalable fonts and reduces its patterns to FontDescription records. Both
 * public functions take the shared configuration from LoadConfig and build records with Describe,
 * which rejects patterns without a file or a name. ListInstalledFonts sorts the records so that
 * equal names are adjacent, then keeps one per name, with PreferredCopy deciding among several.
 * MatchFont runs a single match on the caller's pattern.
 */
#include <fontlib/font_list.h>

#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>

namespace QorFont {

namespace {

// unique_ptr calls its deleter only for a non-null pointer, so a failed creation needs no special
// cleanup.
struct ConfigDeleter {
  void operator()(FcConfig* config) const { FcConfigDestroy(config); }
};
struct PatternDeleter {
  void operator()(FcPattern* pattern) const { FcPatternDestroy(pattern); }
};
struct SetDeleter {
  void operator()(FcFontSet* set) const { FcFontSetDestroy(set); }
};
struct ObjectSetDeleter {
  void operator()(FcObjectSet* set) const { FcObjectSetDestroy(set); }
};

// The configuration, read once per value of FONTCONFIG_FILE (a change, as
// the tests make, reads it again): reading it scans the font folders.
FcConfig* LoadConfig() {
  static std::mutex mutex;
  // Ownership stays here: callers must not destroy the returned pointer, nor keep it across a
  // later call, which may replace the configuration.
  static std::unique_ptr<FcConfig, ConfigDeleter> config;
  static std::string file;
  const std::lock_guard<std::mutex> lock(mutex);
  const char* variable = std::getenv("FONTCONFIG_FILE");
  // An unset variable and an empty one count as the same value.
  const std::string wanted = variable ? variable : "";
  // A failed load leaves config null, so the next call tries again.
  if (!config || wanted != file) {
    config.reset(FcInitLoadConfigAndFonts());
    file = wanted;
  }
  return config.get();
}

// Takes the first value only. The text belongs to the pattern, so it is copied before the pattern
// goes away.
std::string StringOf(FcPattern* pattern, const char* object) {
  FcChar8* value = nullptr;
  if (FcPatternGetString(pattern, object, 0, &value) != FcResultMatch || !value) return {};
  return reinterpret_cast<const char*>(value);
}

// May leave font partly overwritten when it returns false.
bool Describe(FcPattern* pattern, FontDescription& font) {
  font.filePath = StringOf(pattern, FC_FILE);
  if (font.filePath.empty()) return false;
  font.family = StringOf(pattern, FC_FAMILY);
  font.style = StringOf(pattern, FC_STYLE);
  font.name = StringOf(pattern, FC_POSTSCRIPT_NAME);
  // Family "DejaVu Sans" with style "Bold" becomes "DejaVu Sans Bold"; without a style the family
  // stands alone.
  if (font.name.empty())
    font.name = font.style.empty() ? font.family : font.family + " " + font.style;
  int index = 0;
  font.faceIndex = FcPatternGetInteger(pattern, FC_INDEX, 0, &index) == FcResultMatch ? index : 0;
  return !font.name.empty();
}

// The copy of a PostScript name that fontconfig picks when asked for that
// name, among the copies [first, last) of the sorted list; `first` when it
// picks none of them.
std::vector<FontDescription>::iterator PreferredCopy(FcConfig* config,
                                                    std::vector<FontDescription>::iterator first,
                                                    std::vector<FontDescription>::iterator last) {
  std::unique_ptr<FcPattern, PatternDeleter> wanted(FcPatternCreate());
  if (!wanted) return first;
  FcPatternAddString(wanted.get(), FC_POSTSCRIPT_NAME,
                     reinterpret_cast<const FcChar8*>(first->name.c_str()));
  FcPatternAddBool(wanted.get(), FC_SCALABLE, FcTrue);
  // Both substitutions must run before FcFontMatch, which expects a pattern completed by the
  // configuration's rules and the defaults.
  FcConfigSubstitute(config, wanted.get(), FcMatchPattern);
  FcDefaultSubstitute(wanted.get());
  FcResult result = FcResultNoMatch;
  std::unique_ptr<FcPattern, PatternDeleter> match(FcFontMatch(config, wanted.get(), &result));
  FontDescription picked;
  if (!match || !Describe(match.get(), picked)) return first;
  // fontconfig answers with its nearest font, which may have another name altogether, so the pick
  // counts only if its file and face index are among the copies.
  const auto same = std::find_if(first, last, [&picked](const FontDescription& font) {
    return font.filePath == picked.filePath && font.faceIndex == picked.faceIndex;
  });
  return same != last ? same : first;
}

}  // namespace

std::vector<FontDescription> ListInstalledFonts() {
  std::vector<FontDescription> fonts;
  FcConfig* config = LoadConfig();
  if (!config) return fonts;
  std::unique_ptr<FcPattern, PatternDeleter> pattern(FcPatternCreate());
  FcPatternAddBool(pattern.get(), FC_SCALABLE, FcTrue);
  // FcFontList returns only the properties named here, so each one that Describe reads must be
  // listed. The typed null ends the variable argument list.
  std::unique_ptr<FcObjectSet, ObjectSetDeleter> objects(FcObjectSetBuild(
      FC_FILE, FC_INDEX, FC_FAMILY, FC_STYLE, FC_POSTSCRIPT_NAME, static_cast<char*>(nullptr)));
  std::unique_ptr<FcFontSet, SetDeleter> set(
      FcFontList(config, pattern.get(), objects.get()));
  if (!set) return fonts;
  for (int i = 0; i < set->nfont; ++i) {
    FontDescription font;
    if (Describe(set->fonts[i], font)) fonts.push_back(std::move(font));
  }
  // The path breaks ties between equal names, so the order, and with it the fallback copy of
  // PreferredCopy, does not depend on the order fontconfig lists files in.
  std::sort(fonts.begin(), fonts.end(), [](const FontDescription& a, const FontDescription& b) {
    return a.name != b.name ? a.name < b.name : a.filePath < b.filePath;
  });
  // A face installed in several copies (a Type 1 and an OpenType file of the
  // same font) is listed once, with the copy fontconfig answers for its
  // name: the one a match by family or alias finds too.
  std::vector<FontDescription> kept;
  kept.reserve(fonts.size());
  for (auto first = fonts.begin(); first != fonts.end();) {
    const auto last = std::find_if(first, fonts.end(), [&first](const FontDescription& font) {
      return font.name != first->name;
    });
    // For the names A, A, B the first group has two copies and costs a match; B is taken directly.
    const auto chosen = last - first > 1 ? PreferredCopy(config, first, last) : first;
    // Moving the record out is fine because first jumps to last next, so this group is not read
    // again.
    kept.push_back(std::move(*chosen));
    first = last;
  }
  return kept;
}

bool MatchFont(const std::string& pattern, FontDescription& font) {
  FcConfig* config = LoadConfig();
  if (!config) return false;
  std::unique_ptr<FcPattern, PatternDeleter> wanted(
      FcNameParse(reinterpret_cast<const FcChar8*>(pattern.c_str())));
  if (!wanted) return false;
  // Restricts the match to scalable fonts, as the listing does.
  FcPatternAddBool(wanted.get(), FC_SCALABLE, FcTrue);
  FcConfigSubstitute(config, wanted.get(), FcMatchPattern);
  FcDefaultSubstitute(wanted.get());
  FcResult result = FcResultNoMatch;
  std::unique_ptr<FcPattern, PatternDeleter> match(
      FcFontMatch(config, wanted.get(), &result));
  return match && Describe(match.get(), font);
}

}  // namespace QorFont
