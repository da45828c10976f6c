// The kernel's layer over the application core's fonts: the fonts
// controller (loading, the current default font, font events for the host),
// the font whitelist and the check for texts that a faulty release may have
// stored with a wrong character encoding.
#pragma once

#include <kernel/kernel_export.h>

#include <appcore/event_dispatcher.h>

#include <cstdint>
#include <set>
#include <string>

class jobstr;

// Events the controller dispatches.
inline constexpr uint32_t kFontsSetupChanged = TivaneCore::FourCharCode("fmSo");
inline constexpr uint32_t kDefaultFontChanged = TivaneCore::FourCharCode("fonP");
inline constexpr uint32_t kFontsReloaded = TivaneCore::FourCharCode("reFo");

class KERNEL_API FontsController : public TivaneCore::EventDispatcher {
 public:
  static FontsController& Instance();
  ~FontsController() override;

  // Reloads the fonts (fonloa(20)) and dispatches kFontsReloaded.
  void ReloadFonts();
  bool FontsAreLoaded() const { return mLoadedFamilies > 0; }
  // The application core's SetupDefaultFonts with the current default font
  // and the current job's font cache; kFontsSetupChanged when it changed
  // something. Its result.
  bool SetupDefaultFonts();
  // Makes `name` the current default font (nothing when it is already);
  // falls back to " " when the application core cannot set it up; then
  // dispatches kDefaultFontChanged.
  void SetCurrentDefaultFont(const std::string& name);
  std::string GetCurrentDefaultFont() const { return mCurrentDefaultFont; }
  // The installed fonts plus one (the default default " ").
  unsigned long GetNumberOfDefaultFontIdentifiers() const;
  // 0: " "; 1 to the number of fonts: the name of font index - 1; beyond:
  // an empty string.
  std::string GetDefaultFontIdentifier(unsigned long index) const;
  std::string GetDefaultDefaultFontIdentifier() const;
  std::string GetWhitelistedFontListName() const;
  // Loads the whitelist file once per process: from the folder the
  // workflow server names, else the current folder. One entry per line,
  // whatever its length. A missing file shows "WHITELISTED FONTS FILE IS
  // MISSING" (information) once.
  void SetupFontListWithCorrectEncoding();
  // The whitelist: "Courier", "Helvetica", "Times" and the file's lines.
  const std::set<std::string>& GetWhitelist() const;

  // The number of font families of the last reload (for fonloa).
  void SetLoadedFamilies(int families) { mLoadedFamilies = families; }

 private:
  FontsController();
  int32_t mLoadedFamilies = 0;
  std::string mCurrentDefaultFont;
};

// (Re)loads the fonts; the number of font families.
KERNEL_API int fonloa(int count);
// The number of a font name in the current job's font cache.
KERNEL_API int fonnamtonum(const char* name, bool flag);
// Registers the fonts' job-event handler; the default font number.
KERNEL_API int fonini();
// True when the job, written by 16.0 before build 111, holds a text whose
// characters may have been stored in a wrong encoding; `useWhitelist` lets
// the fonts of the whitelist pass.
KERNEL_API bool HasBadTivane16Fonts(const jobstr* job, bool useWhitelist);
