// The block catalogue of the job file.
//
// The content of most blocks belongs to other parts of the kernel, reached
// through their block hooks (the contract is in kernel/job/job_file_blocks_services.h); a hook
// whose owner is not built yet writes nothing (the block is left out) and
// reads nothing (the block is skipped by its length).

#include "kernel/job/job_model_blocks_p.h"
#include <kernel/creator/creator.h>
#include <kernel/creator/creator_blocks_services.h>
#include <kernel/edit/boxes.h>
#include <kernel/edit/fonts_controller.h>
#include <kernel/job/job_file_blocks_services.h>
#include <kernel/job/jobstr.h>
#include <kernel/job/open_save_times.h>
#include <kernel/job/run_mode.h>
#include <kernel/job/system_info.h>
#include <kernel/output/output_blocks_services.h>
#include <kernel/paint/paint_records_services.h>
#include <kernel/paint/paint_visitors.h>
#include <kernel/parameters/parameter_updates.h>
#include <kernel/parameters/parameters.h>
#include <kernel/parameters/parameters_blocks_services.h>
#include <kernel/parameters/server_parameters_services.h>
#include <kernel/screening/screening_blocks_services.h>
#include <kernel/separation/separation_blocks_services.h>
#include <kernel/separation/separation_file_services.h>

#include <appcore/appcore.h>
#include <appcore/font_caching.h>
#include <appcore/named_properties_io.h>
#include <appcore/preferences.h>
#include <appcore/text_font_visitor.h>
#include <objectdb/objectdb.h>
#include <sysio/sysio.h>
#include <syslib/debug.h>
#include <syslib/progress.h>

#include <algorithm>
#include <exception>
#include <string>
#include <vector>

namespace TivaneLib::JobFile {

// ---- Framing ---------------------------------------------------------------------

bool WriteBlock(QorSys::fil* file, int tag, const std::function<bool()>& content) {
  // The content goes first, behind room for the frame; the frame is written
  // only for a block that is kept, so a left-out block leaves no bytes.
  const long tagPosition = QorSys::filpos(file);
  const bool atEnd = QorSys::filgeteof(file) <= tagPosition;
  QorSys::filpos(file, tagPosition + kFrameBytes);
  if (!content()) {
    QorSys::filpos(file, tagPosition);
    // A hook that answered "nothing" although it wrote: its bytes go too.
    if (atEnd && QorSys::filgeteof(file) > tagPosition) QorSys::SetFileEnd(file, tagPosition);
    return false;
  }
  const long blockEnd = QorSys::filpos(file);
  QorSys::filpos(file, tagPosition);
  QorSys::FilWrite32(file, tag);
  const long token = QorSys::filwripos(file);
  QorSys::filpos(file, blockEnd);
  QorSys::filwrilen(file, token);
  return true;
}

bool WriteBlock(const BlockWriteContext& context, int tag, bool (*hook)(const BlockWriteContext&)) {
  return WriteBlock(context.file, tag, [&] { return hook(context); });
}

void WriteFramed(QorSys::fil* file, int tag, const std::function<void()>& content) {
  QorSys::FilWrite32(file, tag);
  const long token = QorSys::filwripos(file);
  content();
  QorSys::filwrilen(file, token);
}

// ---- End of a pass -----------------------------------------------------------------

namespace {

std::vector<PassEndHook>& PassEndHooks(FilePass pass) {
  static std::vector<PassEndHook> read;
  static std::vector<PassEndHook> write;
  return pass == FilePass::kRead ? read : write;
}

}  // namespace

void RegisterPassEndHook(FilePass pass, PassEndHook hook) {
  std::vector<PassEndHook>& hooks = PassEndHooks(pass);
  if (hook && std::find(hooks.begin(), hooks.end(), hook) == hooks.end()) hooks.push_back(hook);
}

void UnregisterPassEndHook(FilePass pass, PassEndHook hook) {
  std::vector<PassEndHook>& hooks = PassEndHooks(pass);
  hooks.erase(std::remove(hooks.begin(), hooks.end(), hook), hooks.end());
}

PassEndScope::~PassEndScope() {
  // A copy: a hook may unregister itself.
  const std::vector<PassEndHook> hooks = PassEndHooks(mPass);
  for (PassEndHook hook : hooks) {
    try {
      hook(mJob);
    } catch (const std::exception& error) {
      // The pass is over either way; the other owners still end theirs.
      QorSys::debug("job file: an end-of-pass hook failed: %s", error.what());
    } catch (...) {
      QorSys::debug("job file: an end-of-pass hook failed");
    }
  }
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
  {
    // Values the preferences set do not update the artwork while it is read.
    const ImmediateParameterUpdates off(0);
    TivaneCore::ReadAllPreferences(file, context);
    TivaneCore::Legacy::Preferences::Instance().AfterLoad(job);
  }
  if (plainOpen && media) media->current = noted;
}

// The colour-technology settings are a short text; a block that claims more
// is damaged (its length is never used to size memory unchecked).
inline constexpr long kMaxColorTechnologyBytes = 1L << 20;

void ReadColorTechnology(jobstr* job, QorSys::fil* file, long length) {
  if (length <= 0) return;
  if (length > kMaxColorTechnologyBytes) {
    QorSys::RaiseFileError(file, QorSys::kFilErrDamagedJob);
    return;
  }
  std::string text(static_cast<std::size_t>(length), '\0');
  if (QorSys::filrea(file, text.data(), length) != 0) return;
  job->GetBrisardSettings()->settings = std::move(text);
}

// Block 17 is passed over when block 36, the same parameters in UTF-8,
// follows directly. Looked at before the block's read limit is set.
bool NextBlockIs(QorSys::fil* file, long position, long fileEnd, int tag) {
  if (position + 4 > fileEnd) return false;
  const long back = QorSys::filpos(file);
  QorSys::filpos(file, position);
  const bool found = QorSys::FilRead32(file) == tag;
  QorSys::filpos(file, back);
  return found;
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
      if (plainOpen) {
        state.dotGainPosition = r.contentStart;
        state.dotGainEnd = r.blockEnd;
        state.dotGainEnd = r.blockEnd;
      }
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
      // ReadBlocks passes block 17 over when block 36 follows it.
      ReadParameterBlock(r, false);
      break;
    case kTagParametersUtf8:
      ReadParameterBlock(r, true);
      break;
    case kTagJobVersion:
      if (options.readJobVersion) ReadJobVersionBlock(r);
      break;
    case kTagBoxes:
      if (options.readBoxes) {
        const ImmediateParameterUpdates off(0);
        readboxes(file, job, ClampToInt(r.blockEnd), &state.notedBoxType, plainOpen);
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
      if (artque != 0) fonloa(0);
      break;
    case kTagXmp:
      ReadXmpBlock(r);
      break;
    case kTagNamedProperties:
      TivaneCore::ReadNamedProperties(file, state.map.get(),
                                      TivaneCore::UnknownNumbers::kDamage);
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
// reader knows can be passed. Their blocks are bounded by the file's end.
int ReadBlocksWithoutLengths(jobstr* job, QorSys::fil* file, const ReadOptions& options,
                             BlockReadState& state) {
  const long fileEnd = QorSys::filgeteof(file);
  while (!QorSys::Progress::isCanceled()) {
    if (QorSys::fileofsub(file)) {
      // The file ends without the end tag: it was cut short.
      QorSys::RaiseFileError(file, QorSys::kFilErrDamagedJob);
      return QorSys::kFilErrDamagedJob;
    }
    const int32_t tag = QorSys::FilRead32(file);
    switch (tag) {
      case kTagEnd:
        return 0;
      case kTagPreview:
      case kTagOlderDotGain: {
        const int32_t length = QorSys::FilRead32(file);
        const long contentStart = QorSys::filpos(file);
        if (length < 0 || length > fileEnd - contentStart) {
          QorSys::RaiseFileError(file, QorSys::kFilErrDamagedJob);
          return QorSys::kFilErrDamagedJob;
        }
        if (tag == kTagOlderDotGain && options.IsPlainOpen()) {
          state.dotGainPosition = contentStart;
          state.dotGainEnd = contentStart + length;
        }
        QorSys::filpos(file, contentStart + length);
        break;
      }
      case kTagObjects:
        // The object records carry no length: they are read to their end
        // record, bounded by the file's end.
        ReadOlderObjectRecords(job, file, options, state);
        break;
      case kTagSeparations:
        seprea(job, file, state.separationMode, getReadFileVersion(), state.dotGainPosition,
               state.dotGainEnd, fileEnd, false, false, options.ignoreStoredUsage != 0);
        paireaini(job, file, getReadFileVersion(), options);
        crefilini();
        // The object records follow at once, read as for tag 4; the read
        // ends after them.
        ReadOlderObjectRecords(job, file, options, state);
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
    return ReadBlocksWithoutLengths(job, file, options, state);
  }

  const long fileEnd = QorSys::filgeteof(file);
  bool ended = false;
  bool cancelled = false;
  for (;;) {
    if (QorSys::Progress::isCanceled()) {
      cancelled = true;
      break;
    }
    // The end of the file, known once: asking the file layer at every block
    // would cost a system call per block.
    if (QorSys::filpos(file) >= fileEnd) break;
    const int32_t tag = QorSys::FilRead32(file);
    if (tag == kTagEnd) {
      ended = true;
      break;
    }
    const int32_t length = QorSys::FilRead32(file);
    const long contentStart = QorSys::filpos(file);
    // A negative length or one that ends past the end of the file would
    // send the reader backwards or nowhere: the file is damaged.
    if (length < 0 || length > fileEnd - contentStart) {
      QorSys::RaiseFileError(file, QorSys::kFilErrDamagedJob);
      return QorSys::kFilErrDamagedJob;
    }
    const long blockEnd = contentStart + length;
    const bool passOver =
        tag == kTagParameters && NextBlockIs(file, blockEnd, fileEnd, kTagParametersUtf8);
    if (!passOver) {
      // The block's readers see the file end at the block end: an overrun
      // is the end-of-file error, which the container reports as damage.
      QorSys::FileReadLimit limit(file, blockEnd);
      BlockReadContext context{job, file,   info,         options,  state,
                               tag, length, contentStart, blockEnd, getReadFileVersion()};
      ReadBlock(context);
    }
    QorSys::filpos(file, blockEnd);
  }
  if (!ended && !cancelled) {
    // The file ends without the end tag: it was cut short. What was read
    // stays, but the read does not pass as a whole job.
    QorSys::RaiseFileError(file, QorSys::kFilErrDamagedJob);
    return QorSys::kFilErrDamagedJob;
  }
  // Every writer of these versions writes the artwork block, an empty job
  // too: a file without one lost it (a damaged tag is skipped as unknown).
  if (ended && !state.artworkRead && state.report.damage == ArtworkDamage::kNone) {
    state.report.damage = ArtworkDamage::kMissing;
  }

  // The workflow server's job and product parameters exist in every job
  // whose parameters are on, whether or not the file held them.
  if (job->parameters && job->parameters->active) {
    TivaneLib::CreateKXParameters(job);
    TivaneLib::CreateKXProductParameters(job);
  }
  if (state.hostBlockPosition >= 0 && options.readHostBlock) {
    const TnLib::SystemInfo* writer = job->systemInfo;
    const bool skip = writer && writer->IsMadeIn(8, 5, -1) && writer->GetBuildNumber() < 21;
    if (!skip) {
      QorSys::filpos(file, state.hostBlockPosition);
      QorSys::FileReadLimit limit(file, state.hostBlockPosition + state.hostBlockLength);
      ReadRegistered(kTagHost16, file, job, state, state.hostBlockLength, true);
    }
  }
  return 0;
}

void WriteBlocks(const BlockWriteContext& c) {
  jobstr* job = c.job;
  QorSys::fil* file = c.file;

  {
    const OpenSavePart part(LastOpenSaveTimes().saveXmp);
    WriteBlock(c, kTagXmp, WriteXmpBlock);
  }
  if (QorDB::Object* clip = FindClippingPathObject(job)) {
    // A group stands for its first object.
    const QorDB::Object* paths = clip;
    if (clip->hasProperties(QorDB::kPropGroup, true)) {
      paths = static_cast<const QorDB::List*>(clip)->getHeader();
    }
    WriteFramed(file, kTagClippingPath, [&] { WriteOnlyPaths(file, paths, job); });
  }
  if (job->jobInfo) WriteBlock(c, kTagJobInfo, WriteJobInfoBlock);
  WritePreviewBlocks(c);  // frames its blocks itself
  if (c.hidden) c.hidden->RestoreHiddenObjects();

  WriteFramed(file, kTagWriterInfo,
              [&] { TnLib::writeSystemInfo(file, c.options.applicationName); });
  if (job->systemInfo) {
    job->systemInfo->ResetInfo();
  } else {
    job->systemInfo = new TnLib::SystemInfo();
  }

  WriteBlock(c, kTagDotGain, WriteDotGainBlock);
  WriteContoneLinkBlocks(c);  // frames its blocks itself
  WriteParameterBlocks(c);    // frames its blocks itself
  WriteBlock(c, kTagSeparations, WriteSeparationBlock);

  if (job->colorProfiles) WriteFramed(file, kTagColorProfiles, [] {});

  if (job->fontCache) {
    job->fontCache->ClearUsedFlags();
    TivaneCore::TextFontVisitor used(0x20000, 0, 0x20000, 0, true);
    used.ProcessUsedFonts(jobGetSpahan(job), job->fontCache,
                          [&](const std::string& name, int number) {
                            // The number itself too: a name may sit under two.
                            job->fontCache->SetUsedFlags(number);
                            const int named = FontNameToNumber(name, 1, job->fontCache);
                            if (named != -1) job->fontCache->SetUsedFlags(named);
                          });
    WriteFramed(file, kTagFonts, [&] { job->fontCache->fontCacheUnicodeWrite(file); });
  }

  WriteBlock(c, kTagObjects, WriteObjectsBlock);
  if (!c.olderVersion) WriteBlock(c, kTagStrokeParents, WriteStrokeParentsBlock);

  WriteFramed(file, kTagNamedProperties, [&] {
    TivaneCore::WriteNamedProperties(file, jobGetSpahan(job), c.map, c.options.includeHidden != 0);
  });

  if (job->HasBrisardSettings()) {
    const std::string& text = job->GetBrisardSettings()->settings;
    WriteFramed(file, kTagColorTechnology,
                [&] { QorSys::filwri(file, text.data(), static_cast<long>(text.size())); });
  }

  if (job->GetCADData()) WriteBlock(c, kTagCadLink, WriteCadLinkBlock);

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
  WriteBlock(c, kTagStationNumbers, WriteStationNumbersBlock);
  WriteBlock(c, kTagNotes, WriteNotesBlock);
  WriteRegistered(c, kTagHost16, false);
  if (c.withPreferences) WriteJobVersionBlock(c);  // frames its block itself

  if (c.options.applicationName != kSilentApplicationName) {
    WriteFramed(file, kTagApplicationName,
                [&] { QorSys::filwristrnul(file, c.options.applicationName.c_str()); });
  }

  WriteRegistered(c, kTagGridWarp, true);
  WriteBlock(c, kTagColorManagement, WriteColorManagementBlock);
  if (c.options.writeCertifiedSession) WriteRegistered(c, kTagCertifiedSession, true);
  WriteRegistered(c, kTagHost29, true);
  if (artque == 0) WriteRegistered(c, kTagHost32, false);
}

}  // namespace TivaneLib::JobFile
