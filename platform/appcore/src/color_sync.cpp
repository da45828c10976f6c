/*
 * Manages a fixed set of profile slots, one per entry of kColorSyncSlotIds, and the device links
 * built from them. The slots are created once and then changed in place, so the pointers handed
 * out by GetProfileWithIdentifier stay usable as long as the manager lives. CheckLinks opens the
 * slots it needs and rebuilds the links; changing a slot does not do so, so it has to be called
 * again afterwards. The update methods only reopen profiles and leave the links alone.
 */
#include <appcore/color_sync.h>

#include <cstddef>

namespace TivaneCore {

namespace {

int SlotIndex(uint32_t identifier) {
  for (size_t i = 0; i < kColorSyncSlotIds.size(); ++i) {
    if (kColorSyncSlotIds[i] == identifier) return static_cast<int>(i);
  }
  return -1;
}

// The opened profile of a slot when it is of `space`; null otherwise.
QorGen::ColourProfileHandle Opened(ColorProfile* profile, uint32_t space) {
  if (!profile || profile->IsEmpty()) return nullptr;
  if (!profile->GetHandle() && profile->init(false) != ColorProfile::kInitOk) return nullptr;
  const QorGen::ColourProfileHandle& handle = profile->GetHandle();
  if (!handle || handle->IsDeviceLink() || handle->ColourSpace() != space) return nullptr;
  return handle;
}

// A device link from `from` (a CMYK profile) to `to` with the target's intent.
QorGen::ColourProfileHandle MakeLink(const QorGen::ColourProfileHandle& from,
                                     const QorGen::ColourProfileHandle& to, uint32_t toSpace,
                                     int intent) {
  if (!from || !to) return nullptr;
  QorGen::colsynlnk link;
  if (!link.add(from, -1, QorGen::kSpaceCMYK)) return nullptr;
  // The stored intent is one higher than the one the link takes, with 0 for none: 0 gives -1, 1
  // gives 0 and 3 gives 2.
  if (!link.add(to, intent > 0 ? intent - 1 : -1, toSpace)) return nullptr;
  if (!link.isvalid(QorGen::kSpaceCMYK, toSpace)) return nullptr;
  return link.ToDeviceLink();
}

}  // namespace

ColorSyncManager::ColorSyncManager() {
  for (size_t i = 0; i < mSlots.size(); ++i) {
    mSlots[i] = std::make_unique<ColorProfile>(kColorSyncSlotIds[i], std::string());
  }
}

ColorSyncManager::ColorSyncManager(const ColorSyncManager& other)
    : mSettingsName(other.mSettingsName),
      mPairFirst(other.mPairFirst),
      mPairSecond(other.mPairSecond),
      mCMYKLink(other.mCMYKLink),
      mScreenLink(other.mScreenLink) {
  // Each manager owns its slots, so the profiles are cloned and a change in one manager does not
  // reach the other.
  for (size_t i = 0; i < mSlots.size(); ++i) {
    mSlots[i] = std::make_unique<ColorProfile>(*other.mSlots[i]);
  }
}

ColorSyncManager& ColorSyncManager::operator=(const ColorSyncManager& other) {
  if (this == &other) return *this;
  mSettingsName = other.mSettingsName;
  // The profile is assigned, not the pointer, which keeps pointers to this manager's slots valid.
  for (size_t i = 0; i < mSlots.size(); ++i) *mSlots[i] = *other.mSlots[i];
  mPairFirst = other.mPairFirst;
  mPairSecond = other.mPairSecond;
  mCMYKLink = other.mCMYKLink;
  mScreenLink = other.mScreenLink;
  return *this;
}

ColorSyncManager::~ColorSyncManager() = default;

ColorProfile* ColorSyncManager::GetProfileWithIdentifier(uint32_t identifier) {
  const int index = SlotIndex(identifier);
  return index < 0 ? nullptr : mSlots[static_cast<size_t>(index)].get();
}

const ColorProfile* ColorSyncManager::GetProfileWithIdentifier(uint32_t identifier) const {
  const int index = SlotIndex(identifier);
  return index < 0 ? nullptr : mSlots[static_cast<size_t>(index)].get();
}

void ColorSyncManager::csmclear() {
  mSettingsName.clear();
  for (auto& slot : mSlots) slot->Clear();
  mPairFirst.Clear();
  mPairSecond.Clear();
  mCMYKLink.Clear();
  mScreenLink.Clear();
}

void ColorSyncManager::SynchronizeProfileNames() {
  for (auto& slot : mSlots) {
    if (slot->IsEmpty()) {
      if (slot->GetName().empty()) slot->SetName(NoProfileSelected());
      continue;
    }
    // A name that was set stays; only an empty one or the placeholder is replaced once the slot
    // has a profile.
    if (!slot->GetName().empty() && slot->GetName() != NoProfileSelected()) continue;
    std::string name = getNameFromProfile(slot->GetData());
    // For a profile without data, or with data that yields no description, the file name is the
    // fallback.
    if (name.empty()) name = slot->GetFileRef().getNameAsUtf8();
    slot->SetName(name);
  }
}

// Old links are cleared first, so a profile that no longer opens leaves no outdated link behind.
// The result is 1 when there is a way from the working space to the target, as one link or as a
// pair.
int ColorSyncManager::CheckLinks(int linkMode) {
  mPairFirst.Clear();
  mPairSecond.Clear();
  mCMYKLink.Clear();
  mScreenLink.Clear();
  ColorProfile* target = GetProfileWithIdentifier(kProfileTarget);
  const QorGen::ColourProfileHandle ws =
      Opened(GetProfileWithIdentifier(kProfileWorkingSpace), QorGen::kSpaceCMYK);
  const QorGen::ColourProfileHandle out = Opened(target, QorGen::kSpaceCMYK);
  const int intent = target->GetRenderingIntent();
  if (ws && out) {
    const QorGen::ColourProfileHandle press =
        linkMode != 0 ? Opened(GetProfileWithIdentifier(kProfilePress), QorGen::kSpaceCMYK)
                      : nullptr;
    if (press) {
      mPairFirst.SetLink(MakeLink(ws, out, QorGen::kSpaceCMYK, intent));
      mPairSecond.SetLink(MakeLink(out, press, QorGen::kSpaceCMYK, intent));
      // The pair is of use only when complete, so one failed half drops both; the single link is
      // not tried then and the result is 0.
      if (!mPairFirst.HasLink() || !mPairSecond.HasLink()) {
        mPairFirst.Clear();
        mPairSecond.Clear();
      }
    } else {
      mCMYKLink.SetLink(MakeLink(ws, out, QorGen::kSpaceCMYK, intent));
    }
  }
  ColorProfile* screen = GetProfileWithIdentifier(kProfileScreen);
  // The screen link needs the working space but not the target, and it has no part in the result.
  mScreenLink.SetLink(
      MakeLink(ws, Opened(screen, QorGen::kSpaceRGB), QorGen::kSpaceRGB, screen->GetRenderingIntent()));
  return mPairFirst.HasLink() || mCMYKLink.HasLink() ? 1 : 0;
}

void ColorSyncManager::UpdateSlot(uint32_t identifier) {
  ColorProfile* profile = GetProfileWithIdentifier(identifier);
  // init drops the old handle before it opens the profile again, so after a failure the slot has
  // none. Empty slots are skipped.
  if (profile && !profile->IsEmpty()) profile->init(false);
}

void ColorSyncManager::colsynlnkupd() {
  for (uint32_t identifier : kColorSyncSlotIds) UpdateSlot(identifier);
}

void ColorSyncManager::updateProofProfile() { UpdateSlot(kProfileProof); }
void ColorSyncManager::updatePressProfile() { UpdateSlot(kProfilePress); }
void ColorSyncManager::updateWsProfile() { UpdateSlot(kProfileWorkingSpace); }
void ColorSyncManager::updateScreenProfile() { UpdateSlot(kProfileScreen); }

bool ColorSyncData::msHaveICCProfileSupport = true;

ColorSyncData::ColorSyncData() = default;
ColorSyncData::ColorSyncData(const ColorSyncData&) = default;
ColorSyncData& ColorSyncData::operator=(const ColorSyncData&) = default;
ColorSyncData::~ColorSyncData() = default;

void ColorSyncData::colsynsetflags() {
  const ColorProfile* ws = mManager.GetProfileWithIdentifier(kProfileWorkingSpace);
  if (!ws || ws->IsEmpty()) mLinkState = 0;
}

}  // namespace TivaneCore
