/*
 * Keeps the choice of default font, loads the font list and tells whether a job's texts hold
 * characters outside the accepted fonts on early 16.0 builds. Choosing a font, repeating the
 * set-up and loading fonts all pass through SetupWith, so a change is announced the same way.
 * These routes use the font cache of the current job, whereas the bad-font check uses that of the
 * job it is given. The whitelist is one set shared by the whole process and read from disk at most
 * once, on first request.
 */
#include <kernel/edit/fonts_controller.h>

#include <kernel/job/jobstr.h>
#include <kernel/job/run_mode.h>
#include <kernel/job/system_info.h>

#include <appcore/font_caching.h>
#include <appcore/localization.h>
#include <genlib/event.h>
#include <genlib/message.h>
#include <objectdb/objectdb.h>
#include <proxylib/proxies.h>
#include <syslib/file_spec.h>
#include <syslib/file_spec_url.h>

#include <cstdlib>
#include <exception>
#include <fstream>

namespace {

const char kDefaultDefaultFont[] = " ";
const char kWhitelistFileName[] = "WhitelistedFontsTivane160.txt";

struct Whitelist {
  std::set<std::string> names{"Courier", "Helvetica", "Times"};
  bool lookedFor = false;
};

Whitelist& TheWhitelist() {
  static Whitelist whitelist;
  return whitelist;
}

TivaneCore::FontCaching* CurrentFonts() { return curjob ? curjob->fontCache : nullptr; }

// The application core's default-font set-up, with the event when it
// changed something.
bool SetupWith(FontsController& controller, const std::string& name) {
  // The event depends on `changed` alone, so listeners hear of a change even when the set-up
  // reports failure.
  bool changed = false;
  const bool result = TivaneCore::SetupDefaultFonts(name, CurrentFonts(), changed);
  if (changed) controller.DispatchEvent(kFontsSetupChanged, nullptr);
  return result;
}

// The folder of the whitelist: with a workflow server named by "ZR_SERVER",
// the action-list folder of its custom data; otherwise, or when the server
// cannot be asked, the default folder (the current one). A location the
// server gives that cannot be a folder is none.
QorSys::FileSpec WhitelistFolder() {
  if (!std::getenv("ZR_SERVER")) return QorSys::FileSpec();
  try {
    DXN_TProxy service;
    const ZR_TURL root = service.Expand("/Resources/zr_data_custom_v010/RootDirectory");
    QorSys::FileSpecURL location = QorSys::FileSpecURL::FromText(root.ToString(false));
    QorSys::FileSpec folder;
    // An empty path keeps the default folder, while a failed conversion below gives an invalid
    // one.
    if (location.GetPath().empty()) return folder;
    location.SetProtocol("smb");
    if (!location.ConvertToFileSpec(folder, nullptr)) {
      folder.MakeInvalid();
      return folder;
    }
    return folder.ToFile("dat").ToFile("Tivane Action Lists");
  } catch (const std::exception&) {
    return QorSys::FileSpec();
  }
}

std::string WhitelistPath() {
  return WhitelistFolder().ToFile(kWhitelistFileName).GetPath().string();
}

void OnFontsJobEvent(const QorGen::Event& event) {
  // Only activation matters here. The width cache is reset even when the job has no font cache.
  if (event.GetID() != kJobEventActivated) return;
  jobstr* job = event.GetJob();
  if (job && job->fontCache) job->fontCache->ClearCachedFont();
  TivaneCore::ResetWidthCache();
}

}  // namespace

FontsController::FontsController() : mCurrentDefaultFont(kDefaultDefaultFont) {}
FontsController::~FontsController() = default;

FontsController& FontsController::Instance() {
  static FontsController controller;
  return controller;
}

// fonloa already repeats the default-font set-up, so a kFontsSetupChanged event comes before
// kFontsReloaded.
void FontsController::ReloadFonts() {
  mLoadedFamilies = fonloa(20);
  DispatchEvent(kFontsReloaded, nullptr);
}

bool FontsController::SetupDefaultFonts() { return SetupWith(*this, mCurrentDefaultFont); }

void FontsController::SetCurrentDefaultFont(const std::string& name) {
  if (name == mCurrentDefaultFont) return;
  mCurrentDefaultFont = name;
  // A font that cannot be set up falls back to the default identifier through one nested call. The
  // second test ends the recursion when the default itself fails. After a fallback
  // kDefaultFontChanged is sent twice, both times with the default already stored.
  if (!SetupWith(*this, name) && name != kDefaultDefaultFont) {
    SetCurrentDefaultFont(kDefaultDefaultFont);
  }
  DispatchEvent(kDefaultFontChanged, nullptr);
}

unsigned long FontsController::GetNumberOfDefaultFontIdentifiers() const {
  return static_cast<unsigned long>(gFontList.GetFontCount()) + 1;
}

// Index 0 is the default identifier and the installed fonts follow, shifted by one. With 3 fonts,
// index 3 reads GetFont(2) and index 4 gives an empty string.
std::string FontsController::GetDefaultFontIdentifier(unsigned long index) const {
  if (index == 0) return kDefaultDefaultFont;
  const TivaneFontInfo* font = index <= static_cast<unsigned long>(gFontList.GetFontCount())
                                   ? gFontList.GetFont(static_cast<int>(index - 1))
                                   : nullptr;
  return font ? font->name : std::string();
}

std::string FontsController::GetDefaultDefaultFontIdentifier() const { return kDefaultDefaultFont; }

std::string FontsController::GetWhitelistedFontListName() const { return kWhitelistFileName; }

void FontsController::SetupFontListWithCorrectEncoding() {
  Whitelist& whitelist = TheWhitelist();
  if (whitelist.lookedFor) return;
  // Set before the file is opened, so a missing file is reported once and not looked for again;
  // the built-in names then stand alone.
  whitelist.lookedFor = true;
  std::ifstream file(WhitelistPath(), std::ios::binary);
  if (!file) {
    QorGen::ShowInfoMessage(
        TivaneCore::GetLocalizedUni16String("WHITELISTED FONTS FILE IS MISSING"), 2, 0);
    return;
  }
  // A line longer than any buffer is one entry: the name as written.
  std::string line;
  while (std::getline(file, line)) {
    // The file is opened in binary, so the CR of a CR LF ending must be removed here or the name
    // would not match.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const size_t nul = line.find('\0');
    if (nul != std::string::npos) line.resize(nul);
    whitelist.names.insert(line);
  }
}

const std::set<std::string>& FontsController::GetWhitelist() const { return TheWhitelist().names; }

int fonloa(int count) {
  // The list is emptied only while artque is 0; otherwise the load runs on the existing list.
  if (artque == 0) TivaneCore::ResetFontList();
  TivaneCore::LoadAllFonts(count);
  SetupWith(FontsController::Instance(), FontsController::Instance().GetCurrentDefaultFont());
  return TivaneCore::GetNumberOfFontFamilies();
}

int fonnamtonum(const char* name, bool flag) {
  return TivaneCore::FontNameToNumber(name ? name : "", flag ? 1 : 0, CurrentFonts());
}

int fonini() {
  static bool installed = false;
  if (!installed) {
    // The handler is installed once per process, while fondef runs on each call.
    installed = true;
    QorGen::AddEventHandler(&OnFontsJobEvent);
  }
  return TivaneCore::fondef(CurrentFonts());
}

namespace {

// Walks the texts of a job for HasBadTivane16Fonts.
class BadFontsVisitor : public QorDB::ObjectVisitor {
 public:
  BadFontsVisitor(const jobstr* job, bool useWhitelist)
      : QorDB::ObjectVisitor(0x20000, 0, 0, 0), mJob(job), mUseWhitelist(useWhitelist) {}
  bool VisitText(QorDB::Text* text) override {
    if (IsBad(*text)) {
      // One bad text decides the answer, so the walk stops here.
      found = true;
      Stop();
    }
    return true;
  }
  bool found = false;

 private:
  bool IsBad(const QorDB::Text& text) {
    // Until the first font change the family is empty, so a code outside 28 to 127 counts as bad.
    std::string family;
    bool whitelisted = false;
    int script = 0;
    const std::vector<uint8_t>& stream = text.getStream();
    const uint8_t* end = stream.data() + stream.size();
    for (const uint8_t* p = stream.data(); p < end && *p != QorDB::textyp::kEndMarker;) {
      if (*p == 0) {
        // A parameter item cut off by the end of the stream ends the scan without a finding, which
        // keeps the reads of the item inside the buffer.
        if (end - p < static_cast<std::ptrdiff_t>(QorDB::textyp::kParameterItemSize)) return false;
        if (p[1] == 3) FontChange(QorDB::texparvalue(p, end), family, whitelisted, script);
        p += QorDB::textyp::kParameterItemSize;
        continue;
      }
      int code = *p++;
      // The script's table marks lead bytes. Lead 130 followed by 160 gives 130 * 256 + 160 =
      // 33440, which is above 127 and so needs an accepted font.
      if (QorDB::scriptTable(script)[static_cast<size_t>(code)] && p < end)
        code = code * 256 + *p++;
      if (whitelisted) continue;
      // These three families are accepted even when the whitelist is not in use.
      if ((code < 28 || code > 127) && family != "Courier" && family != "Helvetica" &&
          family != "Times") {
        return true;
      }
    }
    return false;
  }

  void FontChange(int font, std::string& family, bool& whitelisted, int& script) {
    TivaneCore::FontCaching* cache = mJob->fontCache;
    family = TivaneCore::GetFontFamilyNameFromFont(font, cache);
    script = cache ? cache->GetFontScript(font) : 0;
    if (!mUseWhitelist) return;
    // Loads the whitelist on first need, so the missing-file message can appear during a check.
    FontsController::Instance().SetupFontListWithCorrectEncoding();
    const int index = TivaneCore::GetFontIndex(font, cache);
    const TivaneFontInfo* info = index >= 0 ? gFontList.GetFont(index) : nullptr;
    const auto& names = FontsController::Instance().GetWhitelist();
    // The identifier is the installed font's name; a cached name that only
    // fontconfig substitutes is looked up as it is.
    if ((info && names.count(info->name)) || (cache && names.count(cache->GetFontName(font)))) {
      whitelisted = true;
    }
  }

  const jobstr* mJob;
  bool mUseWhitelist;
};

}  // namespace

bool HasBadTivane16Fonts(const jobstr* job, bool useWhitelist) {
  if (!job || !job->systemInfo || !job->state || !job->state->spatialTree) return false;
  const TnLib::SystemInfo& info = *job->systemInfo;
  // Only 16.0 builds below 111 are examined: 16.0 build 110 is walked, while build 111 and version
  // 16.1 return false at once.
  if (info.GetMajorVersion() != 16 || info.GetMinorVersion() != 0 || info.GetBuildNumber() >= 111) {
    return false;
  }
  BadFontsVisitor visitor(job, useWhitelist);
  QorDB::AcceptVisitor(visitor, job->state->spatialTree);
  return visitor.found;
}
