// The block catalogue of the job file.
//
// Blocks whose owners are not built yet are left out when writing and
// skipped by their length when reading; each is marked below with the owner
// that will fill it.

#include "kernel/job/job_file_blocks_p.h"

#include "kernel/job/job_file_p.h"

#include <kernel/edit/boxes.h>
#include <kernel/job/jobstr.h>
#include <kernel/job/run_mode.h>
#include <kernel/job/system_info.h>

#include <appcore/appcore.h>
#include <appcore/named_properties_io.h>
#include <appcore/preferences.h>
#include <syslib/debug.h>
#include <syslib/progress.h>
#include <sysio/sysio.h>

#include <string>
#include <vector>

namespace TivaneLib::JobFile {

namespace {

// Writes the tag, reserves the length, writes the content and fills the
// length in.
template <class Content>
void WriteFramed(QorSys::fil* file, int tag, Content&& content) {
  QorSys::FilWrite32(file, tag);
  const long token = QorSys::filwripos(file);
  content();
  QorSys::filwrilen(file, token);
}

void WriteRegistered(const BlockWriteContext& c, int tag, bool askHasData) {
  TivaneSaveBlockCallBack* saver = GetTivaneBlockSaver(tag);
  if (!saver || (askHasData && !saver->HasData(c.job))) return;
  WriteFramed(c.file, tag, [&] { saver->Save(c.file, c.job, c.map, c.version); });
}

// Calls the reader registered for the tag; an empty block is not handed to
// it unless `evenEmpty`.
void ReadRegistered(int tag, QorSys::fil* file, jobstr* job, BlockReadState& state, long length,
                    bool evenEmpty) {
  TivaneReadBlockCallBack* reader = GetTivaneBlockReader(tag);
  if (!reader || (length == 0 && !evenEmpty)) return;
  reader->Read(file, job, state.map.get(), getReadFileVersion());
}

void ReadPreferencesBlock(jobstr* job, QorSys::fil* file, const ReadOptions& options,
                          const TivaneReadInfo& info) {
  // While the preferences are read on a plain open, the media box is the
  // file's size centred in the job square, so that entries relative to it
  // land where they were written.
  const bool plainOpen = options.IsPlainOpen();
  jobboxtyp* media = job->boxes ? job->boxes->slots[0] : nullptr;
  const QorSys::tn_rectangle<int> noted = media ? media->current : QorSys::tn_rectangle<int>{};
  if (plainOpen && media) {
    const int top = (kJobSquare - info.height) / 2;
    const int left = (kJobSquare - info.width) / 2;
    media->current = {top, left, top + info.height, left + info.width};
  }
  TivaneCore::prfpartyp context;
  context.job = job;
  context.interactive = artque == 0;
  // Pending: parameter updates are held back during the read once job
  // parameters exist.
  TivaneCore::ReadAllPreferences(file, context);
  TivaneCore::Legacy::Preferences::Instance().AfterLoad(job);
  if (plainOpen && media) media->current = noted;
}

void ReadColorTechnology(jobstr* job, QorSys::fil* file, long length) {
  if (length <= 0) return;
  std::string text(static_cast<std::size_t>(length), '\0');
  QorSys::filrea(file, text.data(), length);
  job->GetBrisardSettings()->settings = std::move(text);
}

void ReadBlock(int tag, long length, long contentStart, long blockEnd, jobstr* job,
               QorSys::fil* file, TivaneReadInfo& info, const ReadOptions& options,
               BlockReadState& state) {
  const bool plainOpen = options.IsPlainOpen();
  switch (tag) {
    case kTagPreview:
      info.hasPreview = 1;
      break;
    case kTagSeparatedPreview:
      info.hasSeparatedPreview = 1;
      break;
    case kTagLowResolution:
      info.hasLowResolutionTiles = 1;
      state.lowResolution = true;
      break;
    case kTagOlderDotGain:
      if (plainOpen) state.dotGainPosition = contentStart;
      break;
    case kTagDotGain:
      state.dotGainPosition = contentStart;
      break;
    case kTagPreferences:
      if (options.readPreferences) ReadPreferencesBlock(job, file, options, info);
      break;
    case kTagHost16:
      state.hostBlockPosition = contentStart;
      state.hostBlockLength = length;
      break;
    case kTagBoxes:
      if (options.readBoxes) {
        // Pending: parameter updates are held back during the read once job
        // parameters exist.
        readboxes(file, job, static_cast<int>(blockEnd), &state.notedBoxType, plainOpen);
      }
      break;
    case kTagWriterInfo:
      TnLib::readSystemInfo(job, file, static_cast<int>(length));
      break;
    case kTagArchive:
      ReadRegistered(tag, file, job, state, length, true);
      break;
    case kTagCertifiedSession:
      if (options.readCertifiedSession) ReadRegistered(tag, file, job, state, length, false);
      break;
    case kTagHost29:
      ReadRegistered(tag, file, job, state, length, false);
      break;
    case kTagGridWarpOlder:
    case kTagGridWarp:
      if (options.readGridWarp) ReadRegistered(tag, file, job, state, length, false);
      break;
    case kTagHost32:
      if (artque == 0) ReadRegistered(tag, file, job, state, length, false);
      break;
    case kTagHost46: {
      const TnLib::SystemInfo* writer = job->systemInfo;
      const bool olderWriter = writer && writer->IsOlderThan(12, 0, 158);
      if (!options.insertMode && (options.readPreferences || !olderWriter)) {
        ReadRegistered(tag, file, job, state, length, false);
      }
      break;
    }
    case kTagFonts:
      if (job->fontCache) job->fontCache->fontCacheUnicodeRead(file, getReadFileVersion(), artque != 0);
      // Pending: loading the fonts in a non-interactive run comes with texts.
      break;
    case kTagNamedProperties:
      TivaneCore::ReadNamedProperties(file, state.map.get());
      break;
    case kTagColorTechnology:
      ReadColorTechnology(job, file, length);
      break;
    // Pending, each skipped by its length until its owner is built:
    // 0 separation table with the paint and creator set-up (separations,
    // paints, creators), 4 object records (objects of the job file),
    // 6 contone link (contone file of a job), 8 notes, 17 and 36 job
    // parameters, 18 job version, 20 colour profiles (colour management),
    // 21 stroke parents (creators), 23 job information document, 25 station
    // numbers (read, or removed from the artwork), 39 XMP packet (production
    // output), 43 CAD link (creators).
    default:
      // 27, 31 and 40 are skipped by design; unknown tags are skipped.
      break;
  }
}

// Files of versions 5 to 10 have no block lengths: only tags whose size the
// reader knows can be passed.
int ReadBlocksWithoutLengths(QorSys::fil* file, const ReadOptions& options,
                             BlockReadState& state) {
  const long fileEnd = QorSys::filgeteof(file);
  while (!QorSys::Progress::isCanceled() && !QorSys::fileofsub(file)) {
    const int32_t tag = QorSys::FilRead32(file);
    switch (tag) {
      case kTagEnd:
        return 0;
      case kTagPreview:
      case kTagOlderDotGain: {
        const int32_t length = QorSys::FilRead32(file);
        const long contentStart = QorSys::filpos(file);
        if (length < 0 || length > fileEnd - contentStart) {
          QorSys::RaiseFileError(file, QorSys::kFilErrBadRecord);
        }
        if (tag == kTagOlderDotGain && options.IsPlainOpen()) state.dotGainPosition = contentStart;
        QorSys::filpos(file, contentStart + length);
        break;
      }
      case kTagSeparations:
      case kTagObjects:
        // Pending: the separation table and the object records that follow
        // it come with separations and with the objects of the job file;
        // nothing after them can be found without reading them, so the read
        // ends here.
        return 0;
      default:
        // A block without length cannot be passed: the read ends cleanly
        // with what was read so far.
        QorSys::debug("job file: block %d of an older file cannot be skipped; reading ends", tag);
        return 0;
    }
  }
  return 0;
}

}  // namespace

int ReadBlocks(jobstr* job, QorSys::fil* file, TivaneReadInfo& info, const ReadOptions& options,
               BlockReadState& state) {
  if (getReadFileVersion() < kFirstVersionWithLengths) {
    return ReadBlocksWithoutLengths(file, options, state);
  }

  const long fileEnd = QorSys::filgeteof(file);
  while (!QorSys::Progress::isCanceled() && !QorSys::fileofsub(file)) {
    const int32_t tag = QorSys::FilRead32(file);
    if (tag == kTagEnd) break;
    const int32_t length = QorSys::FilRead32(file);
    const long contentStart = QorSys::filpos(file);
    // A negative length or one that ends past the end of the file would
    // send the reader backwards or nowhere: the file is damaged.
    if (length < 0 || length > fileEnd - contentStart) {
      QorSys::RaiseFileError(file, QorSys::kFilErrBadRecord);
    }
    const long blockEnd = contentStart + length;
    ReadBlock(tag, length, contentStart, blockEnd, job, file, info, options, state);
    QorSys::filpos(file, blockEnd);
  }

  // Pending: the built-in job parameters are created here once job
  // parameters exist.
  if (state.hostBlockPosition >= 0 && options.readHostBlock) {
    const TnLib::SystemInfo* writer = job->systemInfo;
    const bool skip = writer && writer->IsMadeIn(8, 5, -1) && writer->GetBuildNumber() < 21;
    if (!skip) {
      QorSys::filpos(file, state.hostBlockPosition);
      ReadRegistered(kTagHost16, file, job, state, state.hostBlockLength, true);
    }
  }
  return 0;
}

void WriteBlocks(const BlockWriteContext& c) {
  jobstr* job = c.job;
  QorSys::fil* file = c.file;

  // Pending, left out until their owners are built: 39 XMP packet, 40
  // clipping path, 23 job information document, 1 and 11 previews
  // (production output; a job without separations writes none anyway).

  WriteFramed(file, kTagWriterInfo, [&] { TnLib::writeSystemInfo(file, c.options.applicationName); });
  if (job->systemInfo) {
    job->systemInfo->ResetInfo();
  } else {
    job->systemInfo = new TnLib::SystemInfo();
  }

  // Pending: 9 dot-gain curves (screening), 15 and 6 contone link, 17 and 36
  // job parameters, 0 separation table with the paint and creator set-up.

  if (job->colorProfiles) WriteFramed(file, kTagColorProfiles, [] {});

  if (job->fontCache) {
    job->fontCache->ClearUsedFlags();
    // Pending: marking the fonts that texts use comes with texts.
    WriteFramed(file, kTagFonts, [&] { job->fontCache->fontCacheUnicodeWrite(file); });
  }

  // Pending: 4 object records, 21 stroke parents (unless older version).

  WriteFramed(file, kTagNamedProperties, [&] {
    TivaneCore::WriteNamedProperties(file, jobGetSpahan(job), c.map, c.options.includeHidden != 0);
  });

  if (job->HasBrisardSettings()) {
    const std::string& text = job->GetBrisardSettings()->settings;
    WriteFramed(file, kTagColorTechnology,
                [&] { QorSys::filwri(file, text.data(), static_cast<long>(text.size())); });
  }

  // Pending: 43 CAD link, when the job has one (creators).

  WriteFramed(file, kTagBoxes, [&] { writeboxes(file, job, c.notedBoxType); });

  if (!c.olderVersion) WriteRegistered(c, kTagHost46, true);

  if (c.withPreferences) {
    // The preference layer writes the block's length itself.
    QorSys::FilWrite32(file, kTagPreferences);
    TivaneCore::Legacy::Preferences::Instance().BeforeSave(job);
    TivaneCore::prfpartyp context;
    context.job = job;
    context.interactive = artque == 0;
    TivaneCore::WriteAllPreferences(file, context, std::vector<int>{101});
  }

  WriteRegistered(c, kTagArchive, true);
  // Pending: 25 station numbers, 8 notes.
  WriteRegistered(c, kTagHost16, false);
  // Pending: 18 job version (with preferences).

  if (c.options.applicationName != kSilentApplicationName) {
    WriteFramed(file, kTagApplicationName,
                [&] { QorSys::filwristrnul(file, c.options.applicationName.c_str()); });
  }

  WriteRegistered(c, kTagGridWarp, true);
  // Pending: 27 colour-management state (colour management).
  if (c.options.writeCertifiedSession) WriteRegistered(c, kTagCertifiedSession, true);
  WriteRegistered(c, kTagHost29, true);
  if (artque == 0) WriteRegistered(c, kTagHost32, false);
}

}  // namespace TivaneLib::JobFile
