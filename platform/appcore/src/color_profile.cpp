#include <appcore/color_profile.h>

#include <cstring>
#include <utility>

namespace TivaneCore {

ColorProfile::ColorProfile(uint32_t identifier, std::string name)
    : mIdentifier(identifier), mName(std::move(name)) {}

ColorProfile::ColorProfile(uint32_t identifier, std::string name, std::vector<uint8_t> data)
    : mIdentifier(identifier), mName(std::move(name)), mData(std::move(data)) {}

ColorProfile::~ColorProfile() = default;

ColorProfileSet::ColorProfileSet() = default;
ColorProfileSet::~ColorProfileSet() = default;

int ColorProfileSet::AddProfile(std::unique_ptr<ColorProfile> profile) {
  if (!profile) {
    return -1;
  }
  mProfiles.push_back(std::move(profile));
  return static_cast<int>(mProfiles.size()) - 1;
}

int ColorProfileSet::AddProfile(size_t length, const void* data, uint32_t signature) {
  if (data == nullptr && length != 0) {
    return -1;
  }
  const auto* bytes = static_cast<const uint8_t*>(data);
  for (size_t i = 0; i < mProfiles.size(); ++i) {
    const ColorProfile& existing = *mProfiles[i];
    if (existing.GetIdentifier() == signature && existing.GetData().size() == length &&
        (length == 0 || std::memcmp(existing.GetData().data(), bytes, length) == 0)) {
      return static_cast<int>(i);
    }
  }
  std::vector<uint8_t> copy(bytes, bytes + length);
  return AddProfile(std::make_unique<ColorProfile>(signature, std::string(), std::move(copy)));
}

int ColorProfileSet::GetProfileCount() const { return static_cast<int>(mProfiles.size()); }

ColorProfile* ColorProfileSet::GetProfileByIndex(int index) const {
  if (index < 0 || static_cast<size_t>(index) >= mProfiles.size()) {
    return nullptr;
  }
  return mProfiles[static_cast<size_t>(index)].get();
}

void ColorProfileSet::ResetSaveIndices() {
  for (auto& profile : mProfiles) {
    profile->SetSaveIndex(ColorProfile::kNoSaveIndex);
  }
}

}  // namespace TivaneCore
