// Colour profiles of a job. A job keeps the profiles its pictures and
// settings refer to in a ColorProfileSet; the job file stores each profile once
// and refers to it by its save index.
#pragma once

#include <appcore/appcore_export.h>
#include <genlib/colour_link.h>
#include <sysio/filref.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace QorSys {
class fil;
}

namespace TivaneCore {

// One colour profile: an identifier (a profile kind such as 0xAD01, or the
// signature of embedded data), a UTF-8 name, and optionally the profile data,
// the file it comes from, its colour space, its rendering intent (1-based, 0
// for none) and the file index under which pictures of a job refer to it.
// init() opens it through the colour links of genlib.
class TIVANECORE_API ColorProfile {
 public:
  static constexpr int kNoSaveIndex = -1;

  // Results of init().
  static constexpr int kInitOk = 0;
  static constexpr int kInitFileNotFound = 1;  // the file is gone; a default was taken when asked
  static constexpr int kInitNoProfile = 2;     // neither data nor file (nor a default)
  static constexpr int kInitUnreadable = 4;    // the data or file is not a usable profile

  // The largest profile file init() reads.
  static constexpr long kMaxProfileBytes = 64L * 1024 * 1024;

  // A temporary profile of a colour space ('RGB ', 'GRAY', 'CMYK'): it has
  // no data and no file and opens as the default of its space, if any.
  explicit ColorProfile(uint32_t colourSpace);
  ColorProfile(uint32_t identifier, std::string name);
  ColorProfile(uint32_t identifier, std::string name, std::vector<uint8_t> data);
  ColorProfile(const ColorProfile&);
  ColorProfile& operator=(const ColorProfile&);
  virtual ~ColorProfile();

  uint32_t GetIdentifier() const { return mIdentifier; }
  const std::string& GetName() const { return mName; }
  void SetName(std::string name) { mName = std::move(name); }
  const std::vector<uint8_t>& GetData() const { return mData; }
  // Takes new profile data; the profile must be opened again.
  void SetData(std::vector<uint8_t> data);
  const QorSys::filref& GetFileRef() const { return mFileRef; }
  void SetFileRef(const QorSys::filref& ref);
  uint32_t GetColourSpace() const { return mColourSpace; }
  void SetColourSpace(uint32_t space) { mColourSpace = space; }
  int GetRenderingIntent() const { return mIntent; }
  void SetRenderingIntent(int intent) { mIntent = intent; }
  int GetFileIndex() const { return mFileIndex; }
  void SetFileIndex(int index) { mFileIndex = index; }
  // True when the profile has neither data nor file.
  bool IsEmpty() const { return mData.empty() && mFileRef.isEmpty(); }
  // Forgets data, file, name, handle and intent (the identifier stays).
  void Clear();

  // Opens the profile: from its data when it has some, else from its file,
  // else (with `useDefault`) as the default of its colour space (sRGB for
  // 'RGB ', Lab for 'Lab '). A file that does not exist gives
  // kInitFileNotFound after taking the default when `useDefault` is set.
  // On success the colour space is the opened profile's.
  int init(bool useDefault);
  // The opened profile; null before init() or after it failed.
  const QorGen::ColourProfileHandle& GetHandle() const { return mHandle; }

  // Writes the colour-sync record of the profile (big-endian):
  //   uint32 length A of what follows, 0 for an empty profile; then
  //   flag byte (bit 0 file reference, bit 1 profile data),
  //   with data: uint16 0, uint32 0, uint32 H, H bytes;
  //   with a file: the reference relative to `base` (QorSys::filwrirefrel);
  //   uint32 rendering intent.
  // The data is written when `embed` is set or the profile has no file.
  // Returns 0, or a negative code of the file layer.
  int wricolsyn(QorSys::fil* file, bool embed, const QorSys::filref& base) const;

  // The index under which the profile was written to (or read from) the
  // current job file; kNoSaveIndex when none.
  int GetSaveIndex() const { return mSaveIndex; }
  void SetSaveIndex(int index) { mSaveIndex = index; }

 private:
  uint32_t mIdentifier = 0;
  std::string mName;
  std::vector<uint8_t> mData;
  int mSaveIndex = kNoSaveIndex;
  QorSys::filref mFileRef;
  uint32_t mColourSpace = 0;
  int mIntent = 0;
  int mFileIndex = -1;
  QorGen::ColourProfileHandle mHandle;
};

// The name shown for a slot without profile.
TIVANECORE_API const char* NoProfileSelected();
// The name of a profile held in ICC bytes (its description); empty when the
// bytes are not a profile or it has no description.
TIVANECORE_API std::string getNameFromProfile(const std::vector<uint8_t>& data);

// The profiles of one job, in the order they were added; an index names a
// profile for the life of the set.
class ColorSyncManager;

class TIVANECORE_API ColorProfileSet {
 public:
  ColorProfileSet();
  ColorProfileSet(const ColorProfileSet&) = delete;
  ColorProfileSet& operator=(const ColorProfileSet&) = delete;
  virtual ~ColorProfileSet();

  // Takes ownership and returns the new profile's index; -1 for null.
  int AddProfile(std::unique_ptr<ColorProfile> profile);
  // Adds a profile made from `length` bytes of embedded profile data with the
  // given signature as identifier; returns its index, -1 when `data` is null
  // while `length` is not 0. The same data and signature added again give the
  // index of the profile already there.
  int AddProfile(size_t length, const void* data, uint32_t signature);
  // Adds a profile of the file `ref` with the given type as identifier; its
  // name is the file's name. The same file and type added again give the
  // index of the profile already there.
  int AddProfile(const QorSys::filref& ref, uint32_t type);

  // The profile for pictures of colour space `signature` ('RGB ', 'GRAY',
  // 'CMYK') that bring none of their own: the manager's source profile of
  // that space, added to the set (with `signature` as identifier) when it is
  // not there yet. Its index; -1 for another space or an empty source slot.
  int GetImageProfileIndex(const ColorSyncManager& manager, uint32_t signature);

  int GetProfileCount() const;
  // The profile at `index`, null when out of range. Owned by the set.
  ColorProfile* GetProfileByIndex(int index) const;
  // The first profile whose file index is `fileIndex`, null when none.
  ColorProfile* GetProfileWithFileIndex(int fileIndex) const;
  // Forgets the save index of every profile (before a job file is written or
  // after one was read).
  void ResetSaveIndices();

 private:
  std::vector<std::unique_ptr<ColorProfile>> mProfiles;
};

}  // namespace TivaneCore
