// The job-file format: magic, versions and block tags, shared by the
// container and the owners of block contents.
#pragma once

#include <climits>
#include <cstdint>
#include <string>

namespace QorSys {
class fil;
}

namespace TivaneLib::JobFile {

inline constexpr int32_t kMagic = 0x516F7257;       // "QorW"
inline constexpr int32_t kMagicOlder = 0x64656E6F;  // "deno"
inline constexpr int kCurrentVersion = 20;
inline constexpr int kOldestTargetVersion = 14;
inline constexpr int kFirstVersionWithLengths = 11;
inline constexpr int kSizeScale = 127;  // height and width are stored times 127
inline constexpr int kNoPendingRuler = 10000000;

// Block tags.
enum Tag : int32_t {
  kTagSeparations = 0,
  kTagPreview = 1,
  kTagOlderDotGain = 2,
  kTagPreferences = 3,
  kTagObjects = 4,
  kTagEnd = 5,
  kTagContoneLink = 6,
  kTagNotes = 8,
  kTagDotGain = 9,
  kTagSeparatedPreview = 11,
  kTagLowResolution = 15,
  kTagHost16 = 16,
  kTagParameters = 17,
  kTagJobVersion = 18,
  kTagBoxes = 19,
  kTagColorProfiles = 20,
  kTagStrokeParents = 21,
  kTagWriterInfo = 22,
  kTagJobInfo = 23,
  kTagArchive = 24,
  kTagStationNumbers = 25,
  kTagColorManagement = 27,
  kTagCertifiedSession = 28,
  kTagHost29 = 29,
  kTagGridWarpOlder = 30,
  kTagApplicationName = 31,
  kTagHost32 = 32,
  kTagParametersUtf8 = 36,
  kTagFonts = 37,
  kTagGridWarp = 38,
  kTagXmp = 39,
  kTagClippingPath = 40,
  kTagNamedProperties = 41,
  kTagColorTechnology = 42,
  kTagCadLink = 43,
  kTagHost46 = 46,
};

// The file version from header bytes 6 and 7: units digit minus '0', plus
// ten times (tens byte minus '0') unless the tens byte is a blank.
int DecodeFileVersion(uint8_t tens, uint8_t units);

// Sums and differences of coordinates from damaged files can leave the int
// range; they are clamped instead of wrapping round.
inline int ClampToInt(int64_t value) {
  if (value > INT32_MAX) return INT32_MAX;
  if (value < INT32_MIN) return INT32_MIN;
  return static_cast<int>(value);
}

// The text of a message key: its translation when one is loaded, else the
// English words given (a bare key is no message for a user).
std::string JobFileText(const char* key, const std::string& english);
// Shows a message about the job file at `path`: `lead` "<path>": `reason`,
// for example: Cannot open job file "a.qor": Not a job file.
void ShowJobFileMessage(int severity, int volatility, const std::string& lead,
                        const std::string& path, const std::string& reason);

// The application name that writes no block 31.
inline constexpr const char* kSilentApplicationName = "ZODudu";

}  // namespace TivaneLib::JobFile
