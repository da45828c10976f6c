#include <appcore/localization.h>

#include <syslib/localization.h>

namespace TivaneCore {

namespace {
bool gLocalizationInitialized = false;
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
  return QorSys::Localization::GetUTF8String(key, kLocalizationTable,
                                             section != nullptr ? section : "");
}

QorSys::Uni16String GetLocalizedUni16String(const char* key, const char* section) {
  if (key == nullptr) {
    return {};
  }
  return QorSys::Localization::GetString(key, kLocalizationTable,
                                         section != nullptr ? section : "");
}

}  // namespace TivaneCore
