/*
 * Looks up the application core's texts in its own table of the system layer's localization, with
 * built-in English for keys that have no translation there. Both getters take the same path: a
 * null key gives an empty string, then BuiltInText is tried, then the system layer answers.
 * Initialization only sets a flag, which the lookups don't check.
 */
#include <appcore/localization.h>

#include <syslib/localization.h>
#include <syslib/text.h>

#include <cstring>

namespace TivaneCore {

namespace {
// Set once by LocalizationInitialize and not reset in this code.
bool gLocalizationInitialized = false;

// English texts of the application core's own resources: what a key shows
// while the host has loaded no translation of it.
struct BuiltInEntry {
  const char* key;
  const char* text;
};
// Texts are UTF-8 and are returned with their printf-style placeholders unfilled, so a changed
// text must keep their number, order and types. In the format entry, \xc2\xb2 is a superscript
// two; the space after it also ends the escape, which would otherwise swallow a following hex
// digit.
constexpr BuiltInEntry kBuiltInTexts[] = {
    {"INKCOVERAGE/TIVANE INK COVERAGE", "Tivane Ink Coverage"},
    {"INKCOVERAGE/JOB NAME", "Job: %s"},
    {"INKCOVERAGE/DATE", "Date: %s"},
    {"INKCOVERAGE/TOTAL SURFACE", "Total surface"},
    {"INKCOVERAGE/FORMAT", "%s %s\xc2\xb2 (%s %%)"},
    {"INKCOVERAGE/INK SURFACE", "Ink surface"},
    {"GRAVURE TIFF EXPORT/REPORTER", "Gravure TIFF export"},
    {"GRAVURE TIFF EXPORT/FAILED", "The gravure TIFF export failed."},
    {"GRAVURE TIFF EXPORT/NONWHITEPRESERVING BLENDMODE",
     "The job uses a blend mode that does not keep white (Difference, Exclusion, Hue, "
     "Saturation, Color or Luminosity); it cannot be exported for gravure."},
    {"GRAVURE TIFF EXPORT/OVERLAPPING SEPARATIONS DETECTED",
     "Separations overlap: where they do, the combined image shows their sum."},
    {"GRAVURE JOBTICKET EXPORT/REPORTER", "Gravure job ticket export"},
    {"GRAVURE JOBTICKET EXPORT/FAILED", "The engraving export failed."},
    {"GRAVURE JOBTICKET EXPORT/NEW WIDTH OR HEIGHT",
     "The job is not a whole number of pixels at the job ticket's resolution: the engraving "
     "image's width or height was rounded."},
    {"GRAVURE JOBTICKET EXPORT/NO JOB TICKET FILE", "The job ticket file could not be opened."},
    {"GRAVURE JOBTICKET EXPORT/NO JOB TICKET FILE FOR SEPARATION IN FOLDER",
     "No job ticket file for separation %s in folder %s."},
    {"GRAVURE JOBTICKET EXPORT/ENGRAVING SIZE AND TIVANE JOB SIZE DIFFER",
     "The engraving size of the job ticket and the size of the job differ."},
    {"GRAVURE RESOLUTION DIFFERENT",
     "The job ticket's resolution %d differs from the resolution asked for."},
    {"GRAVURE OVERSAMPLING DIFFERENT",
     "The job ticket's oversampling factor %d differs from the factor asked for."},
    {"DIF/EQUAL JOBS ALWAYS MATCH", "A job always matches itself: choose two different jobs."},
    {"DIF/FOUND MATCHING SEPARATIONS", "Found %d matching separation(s)."},
    {"DIF/FOUND NO MATCHING SEPARATIONS", "Found no matching separations."},
    {"DIF/FOUND NO CORRESPONDING SEPARATION FOR", "Found no corresponding separation for %s."},
};

// A null result means either that a translation exists or that the key has no built-in text; in
// both cases the caller goes on to the system layer. Asking for the translation first is what lets
// it replace the English.
const char* BuiltInText(const char* key, const char* section) {
  if (QorSys::Localization::HasString(key, kLocalizationTable, section != nullptr ? section : "")) {
    return nullptr;
  }
  for (const auto& entry : kBuiltInTexts) {
    // Only the key is compared, exactly and with case, so a built-in text serves every section
    // alike.
    if (std::strcmp(entry.key, key) == 0) return entry.text;
  }
  return nullptr;
}
}  // namespace

void LocalizationInitialize() {
  // Translations are added to the system layer's tables by the host; there is
  // nothing to load here. The flag lets the host ask whether start-up ran.
  gLocalizationInitialized = true;
}

bool IsLocalizationInitialized() { return gLocalizationInitialized; }

// Fills the same table that the lookups ask, so a key loaded here takes precedence over its
// built-in text from the next lookup on.
bool LoadLocalizationTable(const std::string& utf8Path) {
  return QorSys::Localization::LoadTable(kLocalizationTable, utf8Path);
}

std::string GetLocalizedUTF8String(const char* key, const char* section) {
  // This must come before BuiltInText, whose strcmp can't take a null key.
  if (key == nullptr) {
    return {};
  }
  if (const char* text = BuiltInText(key, section)) return text;
  return QorSys::Localization::GetUTF8String(key, kLocalizationTable,
                                             section != nullptr ? section : "");
}

QorSys::Uni16String GetLocalizedUni16String(const char* key, const char* section) {
  if (key == nullptr) {
    return {};
  }
  // Built-in texts are stored as UTF-8 and need converting, while the system layer's GetString
  // result is returned directly.
  if (const char* text = BuiltInText(key, section)) return QorSys::UTF8ToUni16String(text);
  return QorSys::Localization::GetString(key, kLocalizationTable,
                                         section != nullptr ? section : "");
}

}  // namespace TivaneCore
