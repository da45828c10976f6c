// Colour-management settings of the process and of each job.
//
// Colour-management chunk (a preference section; big-endian), from its marker:
//   uint16 0xFFFF, uint32 length of what follows,
//   1 byte colour management on (2 on, 0 off; non-zero reads as on),
//   1 byte settings flag B, 1 byte settings flag C, 1 byte embed profile data,
//   1 byte rendering intent of the conversion target (slot 0xAD11),
//   1 byte settings flag D, 1 byte 0,
//   settings name and NUL (read with a 60-byte limit),
//   8 times: uint32 slot identifier, then the profile's colour-sync record
//   (TivaneCore::ColorProfile::wricolsyn, relative to the application), or a
//   uint32 0 when it cannot be written.
//
// Colour-profile block of the job file: records of uint32 length L, then flag
// byte (bit 2 always, bit 1 profile data, bit 0 file reference), uint16 file
// index, uint32 type, with data uint32 N and N bytes, with a file the
// reference relative to the job file. A length 0xFFFFFFFF, a flag byte without
// bit 2 or the end of the block ends the list. This program writes the block
// empty; the records come from older files.
#include <kernel/job/job_refresh_services.h>
#include <kernel/separation/color_sync.h>

#include <kernel/job/file_state.h>
#include <kernel/job/jobstr.h>
#include <kernel/job/run_mode.h>
#include <kernel/picture/raster_pictures.h>
#include <kernel/separation/separation_colors.h>

#include <appcore/localization.h>
#include <appcore/preferences.h>
#include <genlib/event.h>
#include <genlib/message.h>
#include <genlib/preference_entry.h>
#include <sysio/fil.h>
#include <syslib/debug.h>
#include <syslib/file_support.h>
#include <syslib/text.h>

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

// Starts true and stays so until a job's activated event clears it. While it is true, NotifyChange
// and MarkColorSyncModified leave the job unmodified, so setting up or loading data does not make
// a job look edited.
bool colsyngui::msIsLoadingFromFile = true;
// Non-zero makes the created event load mDefault into the settings before the new job gets its
// copy. With zero, the new job inherits whatever the settings hold at that moment.
int colsyngui::msUseDefaultForNewJob = 0;
// Non-zero raises the messages about a job's differing colour management from information to
// error, through ChunkSeverity.
int colsyngui::msVordoStopDifferentWS = 0;

namespace {

using TivaneCore::ColorProfile;

constexpr int kEventCreated = 0;
constexpr int kEventClosing = 3;
constexpr int kEventActivated = 4;
constexpr int kEventDeactivated = 6;
constexpr int kEventCreatedFromJob = 26;
constexpr int kSettingsNameLimit = 60;
constexpr int kProfileNameLimit = 1024;
constexpr uint32_t kEndOfProfiles = 0xFFFFFFFFU;
// Flag byte, file index, type and data length of a block-20 record.
constexpr uint32_t kProfileRecordHead = 11;

// Sent by colsynsynchronize after the profile names have been brought up to date.
const uint32_t kChangedEvent = TivaneCore::FourCharCode("CMCh");

int ChunkSeverity() {
  return colsyngui::msVordoStopDifferentWS != 0 ? QorGen::kSeverityError
                                                : QorGen::kSeverityInformation;
}

void ShowKey(const char* key, int severity) {
  QorGen::ShowInfoMessage(TivaneCore::GetLocalizedUni16String(key), severity,
                          QorGen::kVolatilityVolatile);
}

// The application itself, the base of the profile references of the chunk.
QorSys::filref ApplicationBase() {
  QorSys::filref base;
  base.convertFromFileSpec(QorSys::FileSupport::GetApplicationFolder().ToFile(
      QorSys::FileSupport::GetApplicationName()));
  return base;
}

// Recognises a placeholder path in any letter case, so that ReadProfileRecord can treat it as no
// profile.
bool ContainsDummy(const std::string& path) {
  std::string lower = path;
  // The lambda takes an unsigned char because tolower is undefined for negative values, which the
  // bytes of a UTF-8 path can be where char is signed.
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return lower.find("dummy:dummy") != std::string::npos;
}

uint32_t Read32(QorSys::fil* file) { return static_cast<uint32_t>(QorSys::FilRead32(file)); }

// Reads a NUL-terminated text of at most `limit` bytes (the rest is dropped);
// returns the bytes the text took in the file.
long ReadName(QorSys::fil* file, std::string& name, int limit) {
  const long start = QorSys::filpos(file);
  // Filled with zeros, so a read that delivers nothing gives an empty name.
  std::vector<char> buffer(static_cast<size_t>(limit), '\0');
  QorSys::filreastrnul(file, buffer.data(), limit);
  name = buffer.data();
  return QorSys::filpos(file) - start;
}

// Reads the profile record whose A bytes end at `recordEnd` into `profile`
// (cleared first). Profile data longer than the record is not read.
void ReadProfileRecord(QorSys::fil* file, long recordEnd, uint32_t length, ColorProfile& profile) {
  // Keeps the reads below inside this record, so a wrong size within it cannot consume the next
  // slot's entry.
  QorSys::FileReadLimit limit(file, recordEnd);
  profile.Clear();
  const int flag = QorSys::FilRead8(file);
  if ((flag & 6) != 0) {
    // Passes over the file index (2 bytes) and the type (4 bytes). The slot identifier before the
    // record has already chosen the profile, so neither is needed here.
    for (int i = 0; i < 6; ++i) QorSys::FilRead8(file);
    const uint32_t size = Read32(file);
    const long left = recordEnd - QorSys::filpos(file);
    // The size comes from the file, so it is checked against the record length and the bytes left
    // before memory is taken for it. If it does not fit, the profile stays without data and
    // reading goes on right after the size field.
    if (size <= length && static_cast<long>(size) <= left) {
      std::vector<uint8_t> data(size);
      QorSys::filrea(file, data.data(), static_cast<long>(size));
      profile.SetData(std::move(data));
    }
  }
  // A profile with a file reference is named by its full path, one without by the name found in
  // its data. CompareChunk compares these names, so both sides must be formed in the same way.
  if ((flag & 1) != 0) {
    QorSys::filref ref;
    if (QorSys::filrearefrel(file, ApplicationBase(), &ref, nullptr) == 0) {
      if (ContainsDummy(ref.getFullPathAsUtf8())) {
        profile.SetFileRef(QorSys::filref());
        profile.SetName(TivaneCore::NoProfileSelected());
      } else {
        profile.SetFileRef(ref);
        profile.SetName(ref.getFullPathAsUtf8());
      }
    }
  } else {
    profile.SetName(TivaneCore::getNameFromProfile(profile.GetData()));
  }
  // The rendering intent is the last field, after the data and the reference, so it can be read
  // only once both have been consumed.
  profile.SetRenderingIntent(QorSys::FilRead32(file));
}

// Reads a chunk's entries into the settings.
void ReadChunkIntoSettings(QorSys::fil* file, long end, long remaining) {
  colsyngui& settings = colsyngui::instance();
  // `remaining` counts the chunk bytes not yet used. An entry takes 8 bytes plus its record: with
  // a 500-byte record, 4 go for the identifier and 504 for the length and record, 508 in all.
  while (remaining > 0 && file->GetErrorCode() == 0) {
    const uint32_t identifier = Read32(file);
    remaining -= 4;
    const uint32_t length = Read32(file);
    const long recordStart = QorSys::filpos(file);
    // A length that reaches past the end of the chunk means that no later entry can be located, so
    // the loop stops and the slots not yet reached keep their profiles.
    if (file->GetErrorCode() != 0 || length > static_cast<uint32_t>(end - recordStart)) break;
    const long recordEnd = recordStart + static_cast<long>(length);
    // An identifier without a slot gives null and its record is skipped. An empty record, which
    // WriteChunk writes for a profile it could not store, leaves the slot's present profile in
    // place.
    ColorProfile* slot = settings.mManager.GetProfileWithIdentifier(identifier);
    if (slot && length > 0) ReadProfileRecord(file, recordEnd, length, *slot);
    // Seeks to the computed end whatever the record reader consumed, so a partly read record does
    // not shift the next entry.
    QorSys::filpos(file, recordEnd);
    remaining -= static_cast<long>(length) + 4;
  }
}

// Compares a job's chunk with the current settings.
void CompareChunk(QorSys::fil* file, long end, bool chunkOn, long remaining) {
  colsyngui& settings = colsyngui::instance();
  while (remaining > 0 && file->GetErrorCode() == 0) {
    const uint32_t identifier = Read32(file);
    const uint32_t length = Read32(file);
    const long recordStart = QorSys::filpos(file);
    if (file->GetErrorCode() != 0 || length > static_cast<uint32_t>(end - recordStart)) break;
    const long recordEnd = recordStart + static_cast<long>(length);
    if (identifier == TivaneCore::kProfileWorkingSpace && length > 0) {
      // A local profile takes the record, so the comparison leaves the settings' own working space
      // untouched.
      ColorProfile read(identifier, std::string());
      ReadProfileRecord(file, recordEnd, length, read);
      const ColorProfile* current =
          settings.mManager.GetProfileWithIdentifier(TivaneCore::kProfileWorkingSpace);
      // Names are compared up to kProfileNameLimit bytes; two names that differ only beyond 1024
      // bytes count as equal.
      if (chunkOn && settings.colsynactive() &&
          read.GetName().substr(0, kProfileNameLimit) !=
              current->GetName().substr(0, kProfileNameLimit)) {
        ShowKey("CM/PROFILES DIFFERENT", ChunkSeverity());
      }
      return;
    }
    QorSys::filpos(file, recordEnd);
    remaining -= static_cast<long>(length) + 8;
  }
}

// Without a job the chunk replaces the process settings. With a job it is only compared with them,
// and the user is told of differences. Both branches must use up the same seven fixed bytes and
// the name before the slot entries start.
void ReadChunk(QorSys::fil* file, int length, const TivaneCore::prfpartyp& parameter) {
  colsyngui& settings = colsyngui::instance();
  const long start = QorSys::filpos(file);
  // The end is fixed before anything is read, because the final seek relies on it even when the
  // contents are damaged. A negative length counts as zero.
  const long end = start + std::max(length, 0);
  QorSys::FileErrorScope scope(file, nullptr);
  {
    QorSys::FileReadLimit limit(file, end);
    const bool chunkOn = QorSys::FilRead8(file) != 0;
    if (parameter.job == nullptr) {
      // Must come before the assignment below, since the message depends on the previous state of
      // the switch.
      if (chunkOn != (settings.mColorManagementOn != 0)) {
        ShowKey(chunkOn ? "CM/WARNING CM ENABLED" : "CM/WARNING CM DISABLED",
                QorGen::kSeverityInformation);
      }
      // The file holds 2 for on, while the settings keep 1; any non-zero byte ends up as 1.
      settings.mColorManagementOn = chunkOn ? 1 : 0;
      settings.mSettingsFlagB = QorSys::FilRead8(file);
      settings.mSettingsFlagC = QorSys::FilRead8(file);
      settings.mEmbedProfileData = QorSys::FilRead8(file);
      // This byte has to be applied before the slot entries are read: a non-empty record for the
      // same slot clears the profile and sets the intent from its own last field.
      const int intent = QorSys::FilRead8(file);
      settings.mManager.GetProfileWithIdentifier(TivaneCore::kProfileTarget)
          ->SetRenderingIntent(intent);
      settings.mSettingsFlagD = QorSys::FilRead8(file);
      QorSys::FilRead8(file);
      const long nameBytes = ReadName(file, settings.mManager.mSettingsName, kSettingsNameLimit);
      // Seven fixed bytes and the name are already used. For a chunk of 100 bytes with the name
      // "Press", which takes 6 bytes with its NUL, 87 bytes of slot entries remain.
      ReadChunkIntoSettings(file, end, length - 7 - nameBytes);
    } else {
      if (chunkOn != settings.colsynactive()) {
        ShowKey("CM/COULD NOT LOAD PROFILES", ChunkSeverity());
      }
      // Skips flags B and C, the embed byte, the intent, flag D and the zero byte; with the switch
      // read above these make up the seven fixed bytes.
      for (int i = 0; i < 6; ++i) QorSys::FilRead8(file);
      std::string name;
      const long nameBytes = ReadName(file, name, kSettingsNameLimit);
      CompareChunk(file, end, chunkOn, length - 7 - nameBytes);
    }
  }
  // A damaged chunk ends here; the preferences after it are read on.
  QorSys::ClearFileError(file);
  // Moves to the end of the chunk however much was read, so the next preference section starts at
  // the right place.
  QorSys::filpos(file, end);
  if (parameter.job == nullptr) {
    // The derived profiles are updated only after all slots are read, since the entries may have
    // changed any of them. Flags follow, and the change event goes out last so that its receivers
    // find the finished state.
    settings.mManager.updateProofProfile();
    settings.mManager.updatePressProfile();
    settings.mManager.updateWsProfile();
    settings.mManager.updateScreenProfile();
    settings.colsynsetflags();
    settings.colsynsynchronize();
  }
}

// Field order and widths must match ReadChunk, which counts the seven fixed bytes by position. A
// new field here would shift the name and all slot entries for it.
void WriteChunk(QorSys::fil* file) {
  colsyngui& settings = colsyngui::instance();
  QorSys::FilWrite16(file, 0xFFFF);
  // Marks the place of the length field; filwrilen completes it at the end, when the size of the
  // names and records is known.
  const long token = QorSys::filwripos(file);
  QorSys::FilWrite8(file, settings.mColorManagementOn != 0 ? 2 : 0);
  QorSys::FilWrite8(file, settings.mSettingsFlagB != 0 ? 1 : 0);
  QorSys::FilWrite8(file, settings.mSettingsFlagC != 0 ? 1 : 0);
  QorSys::FilWrite8(file, settings.mEmbedProfileData != 0 ? 1 : 0);
  QorSys::FilWrite8(
      file,
      settings.mManager.GetProfileWithIdentifier(TivaneCore::kProfileTarget)->GetRenderingIntent() &
          0xFF);
  QorSys::FilWrite8(file, settings.mSettingsFlagD != 0 ? 1 : 0);
  QorSys::FilWrite8(file, 0);
  QorSys::filwristrnul(file, settings.mManager.mSettingsName.c_str());
  const QorSys::filref base = ApplicationBase();
  // Each slot gets an entry, even when its profile cannot be written, so one bad profile does not
  // cost the others.
  for (uint32_t identifier : TivaneCore::kColorSyncSlotIds) {
    QorSys::FilWrite32(file, static_cast<int32_t>(identifier));
    const long recordStart = QorSys::filpos(file);
    int result = 0;
    {
      // The scope covers a single record, so an error in one profile is dealt with before the next
      // slot is written.
      QorSys::FileErrorScope scope(file, nullptr);
      result = settings.mManager.GetProfileWithIdentifier(identifier)->wricolsyn(
          file, settings.mEmbedProfileData != 0, base);
      // For an identifier at position 200 the record starts at 204. On failure the file is cut
      // back to 204 and the zero length below goes there, leaving an 8-byte entry that readers
      // skip.
      if (result < 0) {
        // The record is cut away and replaced by an empty one.
        QorSys::SetFileEnd(file, recordStart);
        QorSys::filpos(file, recordStart);
        QorSys::ClearFileError(file);
      }
    }
    if (result < 0) QorSys::FilWrite32(file, 0);
  }
  QorSys::filwrilen(file, token);
}

// The preference tables of the settings: the colour-management switch and
// the chunk.
const QorGen::PreferenceEntry kChunkTable[] = {
    {colsyngui::kChunkSection, 1025, &colsyngui::colsynfile, nullptr},
    {0, 5, nullptr, nullptr},
};

// Does nothing for a null job or while the loading flag is set.
void MarkColorSyncModified(jobstr* job) {
  if (job && !colsyngui::msIsLoadingFromFile) filmod(job, 1, false);
}

// Copies the link state between the job's data and the settings.
void CopyLinkState(TivaneCore::ColorSyncData& from, jobstr* job) {
  if (!job || !job->colorSyncData) return;
  TivaneCore::ColorSyncData* settings = &colsyngui::instance();
  TivaneCore::ColorSyncData* to =
      &from == job->colorSyncData ? settings : static_cast<TivaneCore::ColorSyncData*>(job->colorSyncData);
  if (to != &from) to->mLinkState = from.mLinkState;
  MarkColorSyncModified(job);
}

// Sets the loading flag for a scope and restores it.
class LoadingScope {
 public:
  // Remembering the earlier value, instead of clearing the flag at the end, lets scopes nest and
  // keeps a flag that an event had already set.
  LoadingScope() : mPrevious(colsyngui::msIsLoadingFromFile) { colsyngui::msIsLoadingFromFile = true; }
  ~LoadingScope() { colsyngui::msIsLoadingFromFile = mPrevious; }
  LoadingScope(const LoadingScope&) = delete;
  LoadingScope& operator=(const LoadingScope&) = delete;

 private:
  bool mPrevious;
};

}  // namespace

// ---- Settings ---------------------------------------------------------------------

colsyngui& colsyngui::instance() {
  static colsyngui settings;
  return settings;
}

// The order matters at the end: mDefault is a copy of the settings, so it is taken after the reset
// and the synchronisation. The preference tables and the event handler are registered before that.
colsyngui::colsyngui() {
  static QorGen::PreferenceEntry switchTable[] = {
      {0xFFFF, 14, nullptr, nullptr},
      {0, 5, nullptr, nullptr},
  };
  // The table is static and the entry points at a member; this fits because instance() creates one
  // object that lives as long as the process.
  switchTable[0].data = &mColorManagementOn;
  TivaneCore::prfset(switchTable, 2, {}, kSwitchGroup);
  TivaneCore::prfset(kChunkTable, 2, {}, kChunkGroup);
  QorGen::AddEventHandler([](const QorGen::Event& event) { colsynevegen(event); });
  colsynresetgui();
  colsynsynchronize();
  mDefault = std::make_shared<JobColorSyncData>(createJobColorSyncData());
}

colsyngui::~colsyngui() = default;

// Leaves mColorManagementOn alone, so the switch survives a reset when a job closes. Flags B and C
// start at 1, the other values set here at 0.
void colsyngui::colsynresetgui() {
  mLinkState = 0;
  mEmbedProfileData = 0;
  mSettingsFlagD = 0;
  mFurther = 0;
  mCopiedFirst = 0;
  mCopiedSecond = 0;
  mLinkOption = 0;
  mLinkMode = 0;
  mAfterLinkMode = 0;
  mSettingsFlagB = 1;
  mSettingsFlagC = 1;
  // Stops one short of kFileRefCount, so the last reference keeps its value.
  for (int i = 0; i < kFileRefCount - 1; ++i) mFileRefs[static_cast<size_t>(i)].clear();
  mManager.csmclear();
}

// Names are refreshed before the event is sent, because receivers may read them at once.
void colsyngui::colsynsynchronize() {
  mManager.SynchronizeProfileNames();
  DispatchEvent(kChangedEvent, nullptr);
}

void colsyngui::setGui() { colsynsynchronize(); }

// Brings the activated job's data into the process settings, then refreshes the job's colours. A
// job without data leaves the settings as they are, but the refresh is still requested.
void colsyngui::select(jobstr* job) {
  if (job && job->colorSyncData) SetColorSyncData(*job->colorSyncData);
  JobColorSyncData::colsynuseupd(job);
}

void colsyngui::NotifyChange(jobstr* job) {
  if (job && !msIsLoadingFromFile) filmod(job, 1, false);
}

// Checks the device links first, passes their state to the job, then fills `settings` for a
// converter. Returns false if the links do not form a valid CMYK to CMYK chain; the mode fields
// are then not filled in.
bool colsyngui::convGetSettings(CM::Converter::Settings& settings, jobstr* job) {
  mLinkState = mManager.CheckLinks(mLinkMode);
  CopyLinkState(*this, job);
  if (mLinkMode != 0) mManager.colsynlnkupd();
  const auto& first = mManager.GetLinkPairFirst();
  const auto& single = mManager.GetCMYKLink();
  // A link pair takes precedence over the single CMYK link and is chained in order, first then
  // second. With neither, settings.link is not touched.
  if (first.HasLink()) {
    settings.link = std::make_shared<QorGen::colsynlnk>();
    settings.link->addlink(first.GetLink(), QorGen::kSpaceCMYK, QorGen::kSpaceCMYK);
    settings.link->addlink(mManager.GetLinkPairSecond().GetLink(), QorGen::kSpaceCMYK,
                           QorGen::kSpaceCMYK);
  } else if (single.HasLink()) {
    settings.link = std::make_shared<QorGen::colsynlnk>();
    settings.link->addlink(single.GetLink(), QorGen::kSpaceCMYK, QorGen::kSpaceCMYK);
  }
  // The unusable link is removed from the result as well, so the caller does not receive it along
  // with the false.
  if (settings.link && !settings.link->isvalid(QorGen::kSpaceCMYK, QorGen::kSpaceCMYK)) {
    settings.link->clear();
    settings.link.reset();
    return false;
  }
  // Limits a stored mode to three values: 0 and 1 stay, anything else, such as 7 or -1, becomes 2.
  auto mode = [](int value) { return value == 0 ? 0 : value == 1 ? 1 : 2; };
  settings.pictureMode = mode(mConversionModes[0]);
  settings.blackMode = mode(mConversionModes[1]);
  settings.singleInkMode = mode(mConversionModes[2]);
  settings.otherColourMode = mode(mConversionModes[3]);
  settings.callerFirst = mWholeNumber;
  // Scales a percentage to the range 0 to 255: 20 becomes 51 and 100 becomes 255.
  settings.callerSecond = mPercentage * 255 / 100;
  settings.foldSpotInks = mFoldSpotInks != 0;
  return true;
}

// Keeps the job's data in step with its life: created with the job, loaded into the settings on
// activation, deleted on closing. The loading flag is set by every event handled here except
// activation, which clears it.
int colsyngui::colsynevegen(const QorGen::Event& event) {
  colsyngui& settings = instance();
  jobstr* job = event.GetJob();
  switch (event.GetID()) {
    case kEventCreated:
      msIsLoadingFromFile = true;
      // Runs before the shared code below, because the job's copy is made from the settings.
      if (msUseDefaultForNewJob != 0 && settings.mDefault) {
        settings.SetColorSyncData(*settings.mDefault);
      }
      [[fallthrough]];
    case kEventCreatedFromJob:
      msIsLoadingFromFile = true;
      if (job) {
        // The job owns its data through a raw pointer. Deleting the old object first prevents a
        // leak when the event arrives for a job that already has one; deleting null is harmless.
        delete job->colorSyncData;
        job->colorSyncData = new JobColorSyncData(settings.createJobColorSyncData());
      }
      settings.colsynsynchronize();
      break;
    case kEventClosing:
      msIsLoadingFromFile = true;
      if (artque == 1) settings.colsynresetgui();
      if (job) {
        delete job->colorSyncData;
        // Cleared so that later checks of job->colorSyncData see that the data is gone.
        job->colorSyncData = nullptr;
      }
      break;
    case kEventActivated:
      // The job is selected while the loading flag is still set, so loading its data does not mark
      // it as modified. From the next line on, changes count as edits.
      settings.select(job);
      msIsLoadingFromFile = false;
      break;
    case kEventDeactivated:
      msIsLoadingFromFile = true;
      break;
    default:
      break;
  }
  return 0;
}

// Serves as both reader and writer of the chunk section: `read` 0 writes, any other value reads.
// The result is 0 in every case, even for a null file.
int colsyngui::colsynfile(QorSys::fil* file, int read, int length,
                          TivaneCore::prfpartyp& parameter) {
  if (!file) return 0;
  if (read == 0) {
    WriteChunk(file);
  } else {
    ReadChunk(file, length, parameter);
  }
  return 0;
}

JobColorSyncData colsyngui::createJobColorSyncData() {
  JobColorSyncData data;
  // Assigns only the ColorSyncData part that both classes share. The flags are then worked out on
  // the copy, leaving the settings unchanged.
  static_cast<TivaneCore::ColorSyncData&>(data) = *this;
  data.colsynsetflags();
  return data;
}

// ---- Job data ------------------------------------------------------------------------

JobColorSyncData::JobColorSyncData() = default;
JobColorSyncData::JobColorSyncData(const JobColorSyncData&) = default;
JobColorSyncData& JobColorSyncData::operator=(const JobColorSyncData&) = default;
JobColorSyncData::~JobColorSyncData() { DeleteTemporaryPSOutputProfiles(); }

// Builds a link from an image's profile to the CMYK working space. Returns 1 when `link` is ready
// for use and 0 when no conversion can be made; a null profile is accepted if `type` names the
// kind to use instead.
int JobColorSyncData::colsynimgini(jobstr* job, TivaneCore::ColorProfile* profile,
                                   QorGen::colsynlnk* link, int type) {
  if (!msHaveICCProfileSupport || !link) return 0;
  std::unique_ptr<ColorProfile> temporary;
  if (!profile) {
    if (type == 0) return 0;
    // Held until the function returns, because `profile` points at it through all the steps below.
    temporary = std::make_unique<ColorProfile>(static_cast<uint32_t>(type));
    profile = temporary.get();
  }
  if (artque == 1) {
    mLinkState = mManager.CheckLinks(mLinkMode);
    CopyLinkState(*this, job);
    if (mLinkMode != 0) mManager.colsynlnkupd();
  } else {
    colsynchecklinks();
  }
  const int opened = profile->init(type != 0);
  // A missing file is reported but does not end the function, unlike the other failures, which
  // return 0.
  if (opened == ColorProfile::kInitFileNotFound) {
    QorGen::MessagePlaceholders placeholders{
        {"NAME", QorSys::UTF8ToUni16String(profile->GetName())}};
    QorGen::ShowInfoMessage(TivaneCore::GetLocalizedUni16String("CM/PROFILE NOT FOUND"),
                            QorGen::kSeverityInformation, QorGen::kVolatilityVolatile,
                            placeholders);
  } else if (opened != ColorProfile::kInitOk) {
    if (opened == ColorProfile::kInitUnreadable) {
      QorSys::debug("Linking of two perfectly good(?) profiles failed!");
    }
    return 0;
  }
  link->reset();
  // Order defines the direction: the image's profile is the source, the working space added later
  // the destination. The stored intent is passed on less one, so a stored 1 becomes 0.
  link->add(profile->GetHandle(), profile->GetRenderingIntent() - 1, profile->GetColourSpace());
  ColorProfile* ws = mManager.GetProfileWithIdentifier(TivaneCore::kProfileWorkingSpace);
  if (ws->IsEmpty() || ws->init(false) != ColorProfile::kInitOk) {
    link->reset();
    return 0;
  }
  link->add(ws->GetHandle(), -1, QorGen::kSpaceCMYK);
  if (link->isvalid(profile->GetColourSpace(), QorGen::kSpaceCMYK)) return 1;
  link->clear();
  return 0;
}

// Adds the records of an older file's profile block to `set`. A record that is too short is
// skipped, while one with an impossible length or without bit 2 ends the list; profiles added up
// to then stay.
void JobColorSyncData::colsynread(QorSys::fil* file, TivaneCore::ColorProfileSet& set,
                                  int /*version*/) {
  set.ResetSaveIndices();
  QorSys::FileErrorScope scope(file, nullptr);
  // The block's read limit may lie beyond the real end of a cut-off file, so the nearer of the two
  // counts.
  const long end = std::min(QorSys::filreadlimit(file), QorSys::filgeteof(file));
  while (file->GetErrorCode() == 0) {
    const long lengthAt = QorSys::filpos(file);
    if (end - lengthAt < 4) break;
    const uint32_t length = Read32(file);
    const long recordStart = QorSys::filpos(file);
    if (length == kEndOfProfiles || length > static_cast<uint32_t>(end - recordStart)) break;
    const long recordEnd = recordStart + static_cast<long>(length);
    if (length < kProfileRecordHead) {
      QorSys::filpos(file, recordEnd);
      continue;
    }
    QorSys::FileReadLimit limit(file, recordEnd);
    const int flag = QorSys::FilRead8(file);
    if ((flag & 4) == 0) break;
    const int fileIndex = QorSys::FilRead16(file);
    const uint32_t type = Read32(file);
    ColorProfile* added = nullptr;
    if ((flag & 2) != 0) {
      const uint32_t size = Read32(file);
      // The data must fit behind the 11-byte head: a record of 111 bytes can hold at most 100. The
      // check comes before the memory is allocated.
      if (size > length - kProfileRecordHead) break;
      std::vector<uint8_t> data(size);
      QorSys::filrea(file, data.data(), static_cast<long>(size));
      if (file->GetErrorCode() != 0) break;
      added = set.GetProfileByIndex(set.AddProfile(size, data.data(), type));
      if ((flag & 1) != 0 && added) {
        QorSys::filref ref;
        // With mLastWritten set by colsynwriini, references are resolved against it; otherwise the
        // file being read is the only base given.
        const int result = mLastWritten.isEmpty()
                               ? QorSys::filrearefrel(file, &ref)
                               : QorSys::filrearefrel(file, mLastWritten, &ref, nullptr);
        if (result == 0) added->SetFileRef(ref);
      }
    } else if ((flag & 1) != 0) {
      QorSys::filref ref;
      QorSys::filref absolute;
      const int result = mLastWritten.isEmpty()
                             ? QorSys::filrearefrel(file, &ref)
                             : QorSys::filrearefrel(file, mLastWritten, &ref, &absolute);
      if (result == 0) {
        // Tries the relative reference, then the absolute one. If neither file exists the profile
        // is still added with an empty reference, so its type and file index are kept.
        if (!QorSys::filexist(ref)) ref = QorSys::filexist(absolute) ? absolute : QorSys::filref();
        added = set.GetProfileByIndex(set.AddProfile(ref, type));
      }
    } else {
      QorSys::debug("Import color profile without filref or embedded profile!");
    }
    if (added) added->SetFileIndex(fileIndex);
    // Continues at the computed end, so trailing bytes that this reader does not use are passed
    // over.
    QorSys::filpos(file, recordEnd);
  }
  // A damaged record ends the list; the blocks after it are read on.
  QorSys::ClearFileError(file);
}

void JobColorSyncData::colsynwriini(QorSys::fil* file) {
  QorSys::filref ref;
  // If no reference can be made for the file, the previous one stays.
  if (QorSys::filrefnew(&ref, file) == 0) mLastWritten = ref;
}

void JobColorSyncData::enableColorSync(jobstr* job) {
  mColorManagementOn = 1;
  if (!job) return;
  TivaneCore::ColorSyncData* settings = &colsyngui::instance();
  // Finds the counterpart of this object, the settings for a job's data and the job's data for the
  // settings, so that both hold the same switch. Without a job only this object changes.
  TivaneCore::ColorSyncData* other =
      this == job->colorSyncData ? settings : static_cast<TivaneCore::ColorSyncData*>(job->colorSyncData);
  if (other && other != this) other->mColorManagementOn = mColorManagementOn;
  MarkColorSyncModified(job);
}

// Brings the job's RGB colours into line with its colour management. It is called on activation
// and, through the refresh step registered below, for a new job window.
int JobColorSyncData::colsynuseupd(jobstr* job) {
  if (!job || jobupdmen(job) == 0) return 0;
  // setGui sends the change event below; with the flag set, a NotifyChange during this refresh
  // does not mark the job as modified.
  LoadingScope loading;
  if (job->colorSyncData && job->colorSyncData->colsynactive()) {
    seprgball(job);
  } else {
    seprgbreset(job);
  }
  // The raster pictures' screen previews were made with the old colours.
  tffFreePreviews(job);
  colsyngui::instance().setGui();
  return 0;
}

// ---- Working spaces ---------------------------------------------------------------------

namespace TivaneLib {

WorkingSpaces& WorkingSpaces::Instance() {
  // Allocated once and not deleted, so it can still be used by destructors that run at program
  // exit.
  static WorkingSpaces* spaces = new WorkingSpaces();
  return *spaces;
}

}  // namespace TivaneLib

namespace {

// A new job window updates the colour-sync use through this.
[[maybe_unused]] const bool gColorSyncUseInstalled = TivaneLib::JobModel::SetRefreshStep(
    TivaneLib::JobModel::RefreshStep::kColorSyncUse, &JobColorSyncData::colsynuseupd);

}  // namespace
