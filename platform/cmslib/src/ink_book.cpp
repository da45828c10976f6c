/*
 * Finds the CMYK of an ink by chaining library calls: the PostScript name gives a book and ink
 * name, these fetch the ink, and its Lab goes through the CMYK profile. `cmyk` is written only
 * after every step has succeeded.
 */
#include <cmslib/ink_book.h>

#include <cmslib/cmslib.h>

#include <syslib/text.h>

#include <algorithm>
#include <vector>

namespace QorSys {

bool InkBook::Initialize() { return TCMS_GetLib() != nullptr; }

bool InkBook::GetInkInfo(const std::string& platformName, double cmyk[4]) {
  const std::shared_ptr<TCMSLibrary> lib = TCMS_GetLib();
  if (!lib || !cmyk || platformName.empty()) return false;
  const std::string name = platformCStringToUtf8(platformName);
  // The lookup copies names of up to kTCMSNameSize bytes, terminator included, into both buffers.
  char book[kTCMSNameSize] = {};
  char ink[kTCMSNameSize] = {};
  if (TIDB_PSNameToQJNameOfInk(lib, name.c_str(), book, ink) != 0) return false;
  const TInkPtr found = TIDB_GetInk(lib, book, ink);
  if (!found) return false;
  // The library gives CMYK as the paper's share (1 - coverage), 0..1; the
  // rendering intent is relative colorimetric.
  double paper[4] = {};
  int count = 0;
  if (TInk_GetValue(found, kCMYKProfileName, paper, &count, 1, TCMS_GetDefaultIlluminant(), 0, 1,
                    0, 0.0, std::vector<bool>(), 0) != 0 ||
      count != 4) {
    return false;
  }
  // Turns paper back into coverage: 0.7 becomes 30 percent.
  for (int i = 0; i < 4; ++i) cmyk[i] = std::clamp((1.0 - paper[i]) * 100.0, 0.0, 100.0);
  return true;
}

}  // namespace QorSys
