// Colour-management settings: the profile manager with its eight profile
// slots and the links built from them, and the settings record that the
// kernel keeps once per process and once per job.
//
// Slots (profile identifiers): 0xAD01 RGB source, 0xAD03 grey source, 0xAD04
// CMYK source, 0xAD05 proof, 0xAD06 press, 0xAD07 CMYK working space, 0xAD11
// conversion target, 0xAD12 screen.
//
// Links, built by CheckLinks from the slots that hold CMYK profiles:
//   single CMYK link: working space -> conversion target;
//   link pair (link mode not 0, press profile set): working space ->
//     conversion target, then conversion target -> press;
//   screen link: working space -> screen ('RGB ').
// Each is held as a device link so that it chains into other links.
//
// Not thread-safe: the host's thread only.
#pragma once

#include <appcore/appcore_export.h>
#include <appcore/color_profile.h>
#include <genlib/colour_link.h>
#include <sysio/filref.h>

#include <array>
#include <cstdint>
#include <memory>
#include <string>

namespace TivaneCore {

inline constexpr int kColorSyncSlotCount = 8;
// The slot identifiers in slot order (the order of the settings chunk).
inline constexpr std::array<uint32_t, kColorSyncSlotCount> kColorSyncSlotIds = {
    0xAD01, 0xAD03, 0xAD04, 0xAD05, 0xAD06, 0xAD07, 0xAD11, 0xAD12};
inline constexpr uint32_t kProfileRGBSource = 0xAD01;
inline constexpr uint32_t kProfileGraySource = 0xAD03;
inline constexpr uint32_t kProfileCMYKSource = 0xAD04;
inline constexpr uint32_t kProfileProof = 0xAD05;
inline constexpr uint32_t kProfilePress = 0xAD06;
inline constexpr uint32_t kProfileWorkingSpace = 0xAD07;
inline constexpr uint32_t kProfileTarget = 0xAD11;
inline constexpr uint32_t kProfileScreen = 0xAD12;

// A link between two profiles, kept as a device link; empty when none.
class TIVANECORE_API ICCProfileLinkHolder {
 public:
  bool HasLink() const { return mLink != nullptr; }
  const QorGen::ColourProfileHandle& GetLink() const { return mLink; }
  void SetLink(QorGen::ColourProfileHandle link) { mLink = std::move(link); }
  void Clear() { mLink.reset(); }

 private:
  QorGen::ColourProfileHandle mLink;
};

class TIVANECORE_API ColorSyncManager {
 public:
  ColorSyncManager();
  ColorSyncManager(const ColorSyncManager&);
  ColorSyncManager& operator=(const ColorSyncManager&);
  ~ColorSyncManager();

  // The settings name (first member).
  std::string mSettingsName;

  // The profile of a slot; null for an identifier that is not a slot.
  ColorProfile* GetProfileWithIdentifier(uint32_t identifier);
  const ColorProfile* GetProfileWithIdentifier(uint32_t identifier) const;

  // Empties every slot and link and the settings name.
  void csmclear();
  // Gives every slot that has data or a file but no name its name (the
  // description of its data, else its file's name); an empty slot gets the
  // no-profile-selected text.
  void SynchronizeProfileNames();
  // Builds the links from the slots (see the top of this header) with the
  // given link mode; returns 1 when a CMYK link is held, else 0.
  int CheckLinks(int linkMode);
  // Opens the profiles of the slots again (after their files changed).
  void colsynlnkupd();
  void updateProofProfile();
  void updatePressProfile();
  void updateWsProfile();
  void updateScreenProfile();

  const ICCProfileLinkHolder& GetLinkPairFirst() const { return mPairFirst; }
  const ICCProfileLinkHolder& GetLinkPairSecond() const { return mPairSecond; }
  const ICCProfileLinkHolder& GetCMYKLink() const { return mCMYKLink; }
  const ICCProfileLinkHolder& GetScreenLink() const { return mScreenLink; }

 private:
  void UpdateSlot(uint32_t identifier);

  std::array<std::unique_ptr<ColorProfile>, kColorSyncSlotCount> mSlots;
  ICCProfileLinkHolder mPairFirst;
  ICCProfileLinkHolder mPairSecond;
  ICCProfileLinkHolder mCMYKLink;
  ICCProfileLinkHolder mScreenLink;
};

// The colour-management settings. The members are read and written directly
// by the kernel; their names say their role.
class TIVANECORE_API ColorSyncData {
 public:
  static constexpr int kFileRefCount = 7;

  // Whether profiles can be opened (Little CMS is there): always true.
  static bool msHaveICCProfileSupport;

  ColorSyncData();
  ColorSyncData(const ColorSyncData&);
  ColorSyncData& operator=(const ColorSyncData&);
  virtual ~ColorSyncData();

  // Takes every member of `other`.
  void SetColorSyncData(const ColorSyncData& other) { *this = other; }
  // Colour management is on and profiles can be opened.
  bool colsynactive() const { return mColorManagementOn != 0 && msHaveICCProfileSupport; }
  // Pictures that embed a profile are converted with it.
  bool colsynembed() const { return mEmbedProfileData != 0; }
  // Brings derived flags in line with the slots (the link state is cleared
  // when no working space is set).
  void colsynsetflags();
  // Builds the links again.
  void colsynchecklinks() { mLinkState = mManager.CheckLinks(mLinkMode); }
  // Removes the temporary output profiles that PostScript output wrote; this
  // layer writes none.
  void DeleteTemporaryPSOutputProfiles() {}

  ColorSyncManager mManager;
  int mSettingsFlagC = 1;
  int mEmbedProfileData = 0;
  int mLinkState = 0;
  int mColorManagementOn = 0;
  int mSettingsFlagB = 1;
  int mSettingsFlagD = 0;
  int mFurther = 0;
  int mCopiedFirst = 0;
  int mCopiedSecond = 0;
  int mLinkOption = 0;
  int mLinkMode = 0;
  int mAfterLinkMode = 0;
  std::array<QorSys::filref, kFileRefCount> mFileRefs;
  std::string mText;
  // Conversion settings: picture, black, single-ink and other-colour modes,
  // a whole number, a percentage and a flag (fold spot inks).
  std::array<int, 4> mConversionModes = {0, 2, 2, 2};
  int mWholeNumber = 0;
  int mPercentage = 0;
  int mFoldSpotInks = 0;
};

}  // namespace TivaneCore
