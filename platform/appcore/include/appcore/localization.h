// Localised texts of the application: every user-visible key of the kernel is
// looked up in the "Tivane" table of the system layer's localisation. A key
// without a translation shows as itself, unless the application core has an
// English text of its own for it (the ink-coverage report's "INKCOVERAGE/"
// keys).
#pragma once

#include <appcore/appcore_export.h>
#include <syslib/uni16.h>

#include <string>

namespace TivaneCore {

// Prepares localisation. Loads no table by itself (the host or
// LoadLocalizationTable does); calling it again does nothing.
TIVANECORE_API void LocalizationInitialize();
TIVANECORE_API bool IsLocalizationInitialized();

// Loads "key=text" lines from a UTF-8 file into the "Tivane" table; false
// when the file cannot be read.
TIVANECORE_API bool LoadLocalizationTable(const std::string& utf8Path);

// The text of `key` in the section `section` of the "Tivane" table, as UTF-8
// or as wide text. A null key gives an empty text, a null section counts as
// the empty one.
TIVANECORE_API std::string GetLocalizedUTF8String(const char* key, const char* section = "");
TIVANECORE_API QorSys::Uni16String GetLocalizedUni16String(const char* key,
                                                           const char* section = "");

// The name of the localisation table used above.
inline constexpr const char* kLocalizationTable = "Tivane";

}  // namespace TivaneCore
