/*
 * Holds colour profiles as ICC bytes, as a file reference or as both, and opens them into a handle
 * on request. Setting the data or the reference drops the handle, so init must run again before
 * the handle is used. wricolsyn writes a profile to a file, and ColorProfileSet owns a list of
 * profiles addressed by index, reusing an equal entry when bytes or a reference are added.
 * GetImageProfileIndex fills such a set from the source slots of a ColorSyncManager.
 */
#include <appcore/color_profile.h>

#include <appcore/color_sync.h>

#include <sysio/fil.h>

#include <cstring>
#include <utility>

namespace TivaneCore {

namespace {

// Reads a whole profile file; empty when it cannot be read or is too large.
std::vector<uint8_t> ReadProfileFile(const QorSys::filref& ref) {
  QorSys::fil file;
  if (QorSys::filope(&file, nullptr, ref) != 0) return {};
  QorSys::FileErrorScope scope(&file, nullptr);
  const long size = QorSys::filgeteof(&file);
  // The size is checked before the buffer is allocated, so an oversized file costs no memory.
  if (size <= 0 || size > ColorProfile::kMaxProfileBytes) return {};
  std::vector<uint8_t> bytes(static_cast<size_t>(size));
  if (QorSys::filrea(&file, bytes.data(), size) != 0) return {};
  return bytes;
}

// Only RGB and Lab have a default; for other spaces the result is null, and init then has no
// handle to offer.
QorGen::ColourProfileHandle DefaultProfile(uint32_t space) {
  if (space == QorGen::kSpaceRGB) return QorGen::ColourProfile::SRGB();
  if (space == QorGen::kSpaceLab) return QorGen::ColourProfile::Lab();
  return nullptr;
}

}  // namespace

ColorProfile::ColorProfile(uint32_t colourSpace) : mColourSpace(colourSpace) {}

ColorProfile::ColorProfile(uint32_t identifier, std::string name)
    : mIdentifier(identifier), mName(std::move(name)) {}

ColorProfile::ColorProfile(uint32_t identifier, std::string name, std::vector<uint8_t> data)
    : mIdentifier(identifier), mName(std::move(name)), mData(std::move(data)) {}

ColorProfile::ColorProfile(const ColorProfile&) = default;
ColorProfile& ColorProfile::operator=(const ColorProfile&) = default;
ColorProfile::~ColorProfile() = default;

void ColorProfile::SetData(std::vector<uint8_t> data) {
  mData = std::move(data);
  mHandle.reset();
}

void ColorProfile::SetFileRef(const QorSys::filref& ref) {
  mFileRef = ref;
  mHandle.reset();
}

// The identifier and the colour space are kept, so a cleared profile can go on serving the same
// slot.
void ColorProfile::Clear() {
  mName.clear();
  mData.clear();
  mFileRef.clear();
  mIntent = 0;
  mHandle.reset();
}

// Embedded data goes before the file reference, and data that cannot be opened ends in
// kInitUnreadable without trying the file. The default stands in only for a missing file or for a
// profile with no source, not for unreadable content.
int ColorProfile::init(bool useDefault) {
  mHandle.reset();
  int result = kInitOk;
  if (!mData.empty()) {
    mHandle = QorGen::ColourProfile::FromICC(mData.data(), mData.size());
    if (!mHandle) return kInitUnreadable;
  } else if (!mFileRef.isEmpty()) {
    if (!QorSys::filexist(mFileRef)) {
      // This result is returned even when the default profile is opened, so a caller can have a
      // usable handle and still learn that the file is missing.
      result = kInitFileNotFound;
      if (useDefault) mHandle = DefaultProfile(mColourSpace);
    } else {
      const std::vector<uint8_t> bytes = ReadProfileFile(mFileRef);
      // A failed read arrives here as zero bytes and is reported as unreadable, like a damaged
      // profile.
      mHandle = QorGen::ColourProfile::FromICC(bytes.data(), bytes.size());
      if (!mHandle) return kInitUnreadable;
    }
  } else {
    if (useDefault) mHandle = DefaultProfile(mColourSpace);
    if (!mHandle) return kInitNoProfile;
  }
  // A device link joins several profiles, so its colour space is not taken over as the profile's
  // own.
  if (mHandle && !mHandle->IsDeviceLink()) mColourSpace = mHandle->ColourSpace();
  return result;
}

int ColorProfile::wricolsyn(QorSys::fil* file, bool embed, const QorSys::filref& base) const {
  if (IsEmpty()) {
    // An empty profile is a single 32-bit zero, with no flags or intent after it.
    QorSys::FilWrite32(file, 0);
    return file->GetErrorCode();
  }
  // The token marks the place of the length, which filwrilen can fill in only after the rest is
  // written.
  const long token = QorSys::filwripos(file);
  const bool withFile = !mFileRef.isEmpty();
  // Data is written without embed when there is no file to refer to, as it would be lost
  // otherwise. With both sources the flags are 1 without embed and 3 with it; data alone gives 2.
  const bool withData = !mData.empty() && (embed || !withFile);
  QorSys::FilWrite8(file, (withFile ? 1 : 0) | (withData ? 2 : 0));
  if (withData) {
    QorSys::FilWrite16(file, 0);
    QorSys::FilWrite32(file, 0);
    QorSys::FilWrite32(file, static_cast<int32_t>(mData.size()));
    QorSys::filwri(file, mData.data(), static_cast<long>(mData.size()));
  }
  if (withFile) {
    const int result = base.isEmpty() ? QorSys::filwriref(file, mFileRef)
                                      : QorSys::filwrirefrel(file, base, mFileRef, 0);
    if (result != 0) return result;
  }
  QorSys::FilWrite32(file, mIntent);
  QorSys::filwrilen(file, token);
  return file->GetErrorCode();
}

const char* NoProfileSelected() { return "No profile selected"; }

std::string getNameFromProfile(const std::vector<uint8_t>& data) {
  const QorGen::ColourProfileHandle profile = QorGen::ColourProfile::FromICC(data.data(), data.size());
  return profile ? profile->Description() : std::string();
}

ColorProfileSet::ColorProfileSet() = default;
ColorProfileSet::~ColorProfileSet() = default;

int ColorProfileSet::AddProfile(std::unique_ptr<ColorProfile> profile) {
  if (!profile) {
    return -1;
  }
  mProfiles.push_back(std::move(profile));
  return static_cast<int>(mProfiles.size()) - 1;
}

// The index of an entry with the same signature and the same bytes is returned instead of adding a
// second one; null data is accepted only with length 0.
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
  // The name must be read before the bytes are moved into the new profile.
  const std::string name = getNameFromProfile(copy);
  return AddProfile(std::make_unique<ColorProfile>(signature, name, std::move(copy)));
}

int ColorProfileSet::AddProfile(const QorSys::filref& ref, uint32_t type) {
  for (size_t i = 0; i < mProfiles.size(); ++i) {
    const ColorProfile& existing = *mProfiles[i];
    // An entry that also carries data does not match, since its content need not be that of the
    // file.
    if (existing.GetIdentifier() == type && existing.GetData().empty() &&
        existing.GetFileRef() == ref) {
      return static_cast<int>(i);
    }
  }
  auto profile = std::make_unique<ColorProfile>(type, ref.getNameAsUtf8());
  profile->SetFileRef(ref);
  return AddProfile(std::move(profile));
}

// The source profile is copied into this set under the image's signature, not under the slot's
// identifier. The result is -1 for an unknown signature and for a source slot that is empty.
int ColorProfileSet::GetImageProfileIndex(const ColorSyncManager& manager, uint32_t signature) {
  uint32_t slot = 0;
  switch (signature) {
    case 0x52474220:  // 'RGB '
      slot = kProfileRGBSource;
      break;
    case 0x47524159:  // 'GRAY'
      slot = kProfileGraySource;
      break;
    case 0x434D594B:  // 'CMYK'
      slot = kProfileCMYKSource;
      break;
    default:
      return -1;
  }
  const ColorProfile* source = manager.GetProfileWithIdentifier(slot);
  if (!source || source->IsEmpty()) return -1;
  // Data is preferred to the file reference, in the same order as in init.
  if (!source->GetData().empty()) {
    return AddProfile(source->GetData().size(), source->GetData().data(), signature);
  }
  return AddProfile(source->GetFileRef(), signature);
}

int ColorProfileSet::GetProfileCount() const { return static_cast<int>(mProfiles.size()); }

ColorProfile* ColorProfileSet::GetProfileByIndex(int index) const {
  if (index < 0 || static_cast<size_t>(index) >= mProfiles.size()) {
    return nullptr;
  }
  return mProfiles[static_cast<size_t>(index)].get();
}

ColorProfile* ColorProfileSet::GetProfileWithFileIndex(int fileIndex) const {
  for (const auto& profile : mProfiles) {
    if (profile->GetFileIndex() == fileIndex) return profile.get();
  }
  return nullptr;
}

void ColorProfileSet::ResetSaveIndices() {
  for (auto& profile : mProfiles) {
    profile->SetSaveIndex(ColorProfile::kNoSaveIndex);
  }
}

}  // namespace TivaneCore
