// The block catalogue of the job file.
//
// The content of most blocks belongs to other parts of the kernel, reached
// through their block hooks; a hook whose owner is not built yet writes
// nothing (the block is left out) and reads nothing (the block is skipped
// by its length).

#include "kernel/job/job_file_blocks_p.h"

#include "kernel/creator/creator_blocks_p.h"
#include "kernel/job/job_blocks_pending_p.h"
#include "kernel/job/job_file_p.h"
#include "kernel/output/output_blocks_p.h"
#include "kernel/parameters/parameters_blocks_p.h"
#include "kernel/screening/screening_blocks_p.h"
#include "kernel/separation/separation_blocks_p.h"

#include <kernel/edit/boxes.h>
#include <kernel/job/jobstr.h>
#include <kernel/job/run_mode.h>
#include <kernel/job/system_info.h>

#include <appcore/appcore.h>
#include <appcore/named_properties_io.h>
#include <appcore/preferences.h>
#include <objectdb/objectdb.h>
#include <sysio/sysio.h>
#include <syslib/debug.h>
#include <syslib/progress.h>

#include <string>
#include <vector>

namespace TivaneLib::JobFile {

void WriteFramed(QorSys::fil* file, int tag, const std::function<void()>& content) {
  QorSys::FilWrite32(file, tag);
  const long token = QorSys::filwripos(file);
  content();
  QorSys::filwrilen(file, token);
}

namespace {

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
    // The size comes from the file: a damaged one must not overflow.
    const int64_t top = (int64_t{kJobSquare} - info.height) / 2;
    const int64_t left = (int64_t{kJobSquare} - info.width) / 2;
    media->current = {ClampToInt(top), ClampToInt(left), ClampToInt(top + info.height),
                      ClampToInt(left + info.width)};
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

// Block 17 is passed over when block 36, the same parameters in UTF-8,
// follows directly.
bool NextBlockIs(QorSys::fil* file, long position, int tag) {
  if (position + 4 > QorSys::filgeteof(file)) return false;
  QorSys::filpos(file, position);
  return QorSys::FilRead32(file) == tag;
}

void ReadBlock(BlockReadContext& r) {
  jobstr* job = r.job;
  QorSys::fil* file = r.file;
  const ReadOptions& options = r.options;
  BlockReadState& state = r.state;
  const bool plainOpen = options.IsPlainOpen();
  switch (r.tag) {
    case kTagSeparations:
      ReadSeparationBlock(r);
      break;
    case kTagPreview:
      r.info.hasPreview = 1;
      break;
    case kTagSeparatedPreview:
      r.info.hasSeparatedPreview = 1;
      break;
    case kTagLowResolution:
      r.info.hasLowResolutionTiles = 1;
      state.lowResolution = true;
      break;
    case kTagOlderDotGain:
      if (plainOpen) state.dotGainPosition = r.contentStart;
      break;
    case kTagDotGain:
      state.dotGainPosition = r.contentStart;
      break;
    case kTagPreferences:
      if (options.readPreferences) ReadPreferencesBlock(job, file, options, r.info);
      break;
    case kTagObjects:
      ReadObjectsBlock(r);
      break;
    case kTagContoneLink:
      ReadContoneLinkBlock(r);
      break;
    case kTagNotes:
      ReadNotesBlock(r);
      break;
    case kTagHost16:
      state.hostBlockPosition = r.contentStart;
      state.hostBlockLength = r.length;
      break;
    case kTagParameters:
      if (!NextBlockIs(file, r.blockEnd, kTagParametersUtf8)) {
        QorSys::filpos(file, r.contentStart);
        ReadParameterBlock(r, false);
      }
      break;
    case kTagParametersUtf8:
      ReadParameterBlock(r, true);
      break;
    case kTagJobVersion:
      if (options.readJobVersion) ReadJobVersionBlock(r);
      break;
    case kTagBoxes:
      if (options.readBoxes) {
        // Pending: parameter updates are held back during the read once job
        // parameters exist.
        readboxes(file, job, static_cast<int>(r.blockEnd), &state.notedBoxType, plainOpen);
      }
      break;
    case kTagColorProfiles:
      ReadColorProfilesBlock(r);
      break;
    case kTagStrokeParents:
      ReadStrokeParentsBlock(r);
      break;
    case kTagWriterInfo:
      TnLib::readSystemInfo(job, file, static_cast<int>(r.length));
      break;
    case kTagJobInfo:
      if (!options.insertMode && !options.mapSeparationsOnly) ReadJobInfoBlock(r);
      break;
    case kTagArchive:
      ReadRegistered(r.tag, file, job, state, r.length, true);
      break;
    case kTagStationNumbers:
      ReadStationNumbersBlock(r, !(plainOpen || options.insertMode || options.keepStationNumbers));
      break;
    case kTagCertifiedSession:
      if (options.readCertifiedSession) ReadRegistered(r.tag, file, job, state, r.length, false);
      break;
    case kTagHost29:
      ReadRegistered(r.tag, file, job, state, r.length, false);
      break;
    case kTagGridWarpOlder:
    case kTagGridWarp:
      if (options.readGridWarp) ReadRegistered(r.tag, file, job, state, r.length, false);
      break;
    case kTagHost32:
      if (artque == 0) ReadRegistered(r.tag, file, job, state, r.length, false);
      break;
    case kTagHost46: {
      const TnLib::SystemInfo* writer = job->systemInfo;
      const bool olderWriter = writer && writer->IsOlderThan(12, 0, 158);
      if (!options.insertMode && (options.readPreferences || !olderWriter)) {
        ReadRegistered(r.tag, file, job, state, r.length, false);
      }
      break;
    }
    case kTagFonts:
      if (job->fontCache) job->fontCache->fontCacheUnicodeRead(file, r.version, artque != 0);
      // Pending: loading the fonts in a non-interactive run comes with texts.
      break;
    case kTagXmp:
      ReadXmpBlock(r);
      break;
    case kTagNamedProperties:
      TivaneCore::ReadNamedProperties(file, state.map.get());
      break;
    case kTagColorTechnology:
      ReadColorTechnology(job, file, r.length);
      break;
    case kTagCadLink:
      ReadCadLinkBlock(r);
      break;
    default:
      // 27, 31 and 40 are skipped by design; unknown tags are skipped.
      break;
  }
}

// Files of versions 5 to 10 have no block lengths: only tags whose size the
// reader knows can be passed.
int ReadBlocksWithoutLengths(QorSys::fil* file, const ReadOptions& options, BlockReadState& state) {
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
    BlockReadContext context{job, file,   info,         options,  state,
                             tag, length, contentStart, blockEnd, getReadFileVersion()};
    ReadBlock(context);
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

  WriteXmpBlock(c);
  if (QorDB::Object* clip = FindClippingPathObject(job)) {
    // A group stands for its first object.
    const QorDB::Object* paths = clip;
    if (clip->hasProperties(QorDB::kPropGroup, true)) {
      paths = static_cast<const QorDB::List*>(clip)->getHeader();
    }
    WriteFramed(file, kTagClippingPath, [&] { WriteOnlyPaths(file, paths, job); });
  }
  if (job->jobInfo) WriteJobInfoBlock(c);
  WritePreviewBlocks(c);
  // Pending: hidden invisible objects are shown again here once the hiding
  // visitor exists (paint visitors).

  WriteFramed(file, kTagWriterInfo,
              [&] { TnLib::writeSystemInfo(file, c.options.applicationName); });
  if (job->systemInfo) {
    job->systemInfo->ResetInfo();
  } else {
    job->systemInfo = new TnLib::SystemInfo();
  }

  WriteDotGainBlock(c);
  WriteContoneLinkBlocks(c);
  WriteParameterBlocks(c);
  WriteSeparationBlock(c);

  if (job->colorProfiles) WriteFramed(file, kTagColorProfiles, [] {});

  if (job->fontCache) {
    job->fontCache->ClearUsedFlags();
    // Pending: marking the fonts that texts use comes with texts.
    WriteFramed(file, kTagFonts, [&] { job->fontCache->fontCacheUnicodeWrite(file); });
  }

  WriteObjectsBlock(c);
  if (!c.olderVersion) WriteStrokeParentsBlock(c);

  WriteFramed(file, kTagNamedProperties, [&] {
    TivaneCore::WriteNamedProperties(file, jobGetSpahan(job), c.map, c.options.includeHidden != 0);
  });

  if (job->HasBrisardSettings()) {
    const std::string& text = job->GetBrisardSettings()->settings;
    WriteFramed(file, kTagColorTechnology,
                [&] { QorSys::filwri(file, text.data(), static_cast<long>(text.size())); });
  }

  if (job->GetCADData()) WriteCadLinkBlock(c);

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
  WriteStationNumbersBlock(c);
  WriteNotesBlock(c);
  WriteRegistered(c, kTagHost16, false);
  if (c.withPreferences) WriteJobVersionBlock(c);

  if (c.options.applicationName != kSilentApplicationName) {
    WriteFramed(file, kTagApplicationName,
                [&] { QorSys::filwristrnul(file, c.options.applicationName.c_str()); });
  }

  WriteRegistered(c, kTagGridWarp, true);
  WriteColorManagementBlock(c);
  if (c.options.writeCertifiedSession) WriteRegistered(c, kTagCertifiedSession, true);
  WriteRegistered(c, kTagHost29, true);
  if (artque == 0) WriteRegistered(c, kTagHost32, false);
}

}  // namespace TivaneLib::JobFile
