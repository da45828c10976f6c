#include <appcore/localization.h>

#include <syslib/localization.h>
#include <syslib/text.h>

#include <cstring>

namespace TivaneCore {

namespace {
bool gLocalizationInitialized = false;

// English texts of the application core's own resources: what a key shows
// while the host has loaded no translation of it.
struct BuiltInEntry {
  const char* key;
  const char* text;
};
constexpr BuiltInEntry kBuiltInTexts[] = {
    {"INKCOVERAGE/TIVANE INK COVERAGE", "Tivane Ink Coverage"},
    {"INKCOVERAGE/JOB NAME", "Job: %s"},
    {"INKCOVERAGE/DATE", "Date: %s"},
    {"INKCOVERAGE/TOTAL SURFACE", "Total surface"},
    {"INKCOVERAGE/FORMAT", "%s %s\xc2\xb2 (%s %%)"},
    {"INKCOVERAGE/INK SURFACE", "Ink surface"},
};

const char* BuiltInText(const char* key, const char* section) {
  if (QorSys::Localization::HasString(key, kLocalizationTable, section != nullptr ? section : "")) {
    return nullptr;
  }
  for (const auto& entry : kBuiltInTexts) {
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

bool LoadLocalizationTable(const std::string& utf8Path) {
  return QorSys::Localization::LoadTable(kLocalizationTable, utf8Path);
}

std::string GetLocalizedUTF8String(const char* key, const char* section) {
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
  if (const char* text = BuiltInText(key, section)) return QorSys::UTF8ToUni16String(text);
  return QorSys::Localization::GetString(key, kLocalizationTable,
                                         section != nullptr ? section : "");
}

}  // namespace TivaneCore
