// Colour profiles of a job. A job keeps the profiles its pictures and
// settings refer to in a ColorProfileSet; the job file stores each profile once
// and refers to it by its save index.
#pragma once

#include <appcore/appcore_export.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace TivaneCore {

// One colour profile: an identifier (a profile kind such as 0xAD01, or the
// signature of embedded data), a UTF-8 name, and optionally the profile data.
class TIVANECORE_API ColorProfile {
 public:
  static constexpr int kNoSaveIndex = -1;

  ColorProfile(uint32_t identifier, std::string name);
  ColorProfile(uint32_t identifier, std::string name, std::vector<uint8_t> data);
  virtual ~ColorProfile();

  uint32_t GetIdentifier() const { return mIdentifier; }
  const std::string& GetName() const { return mName; }
  void SetName(std::string name) { mName = std::move(name); }
  const std::vector<uint8_t>& GetData() const { return mData; }

  // The index under which the profile was written to (or read from) the
  // current job file; kNoSaveIndex when none.
  int GetSaveIndex() const { return mSaveIndex; }
  void SetSaveIndex(int index) { mSaveIndex = index; }

 private:
  uint32_t mIdentifier;
  std::string mName;
  std::vector<uint8_t> mData;
  int mSaveIndex = kNoSaveIndex;
};

// The profiles of one job, in the order they were added; an index names a
// profile for the life of the set.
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

  int GetProfileCount() const;
  // The profile at `index`, null when out of range. Owned by the set.
  ColorProfile* GetProfileByIndex(int index) const;
  // Forgets the save index of every profile (before a job file is written or
  // after one was read).
  void ResetSaveIndices();

 private:
  std::vector<std::unique_ptr<ColorProfile>> mProfiles;
};

}  // namespace TivaneCore
