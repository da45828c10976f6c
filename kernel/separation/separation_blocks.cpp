
/*
 * Writes and reads the separation, colour profile and colour management blocks of a job file. Each
 * function gets a context with the job, the file and the version, and leaves most of the data to
 * the separation, paint and colour-sync code.
 */
#include <kernel/creator/creator.h>
#include <kernel/creator/creator_blocks_services.h>
#include <kernel/job/jobstr.h>
#include <kernel/job/run_mode.h>
#include <kernel/paint/paint_records_services.h>
#include <kernel/picture/picture_search.h>
#include <kernel/separation/color_sync.h>
#include <kernel/separation/separation_blocks_services.h>
#include <kernel/separation/separation_file_services.h>

#include <sysio/fil.h>

namespace TivaneLib::JobFile {

bool WriteSeparationBlock(const BlockWriteContext& context) {
  // The separations go before the paints, the order in which ReadSeparationBlock takes them back;
  // change both together.
  sepwri(context.job, context.file, context.olderVersion, context.version, false);
  paiwriini(context.job, context.file, context.olderVersion ? 1 : 0,
            artque == 2 || context.withPreferences ? 1 : 0, context.version);
  if (context.job->colorSyncData) context.job->colorSyncData->colsynwriini(context.file);
  crefilini();
  SpreadFileIOInitialize();
  return true;
}

void ReadSeparationBlock(BlockReadContext& context) {
  const BlockReadState& state = context.state;
  seprea(context.job, context.file, state.separationMode, context.version, state.dotGainPosition,
         state.dotGainEnd, context.blockEnd, false, false, context.options.ignoreStoredUsage != 0,
         state.xmpInks.empty() ? nullptr : &state.xmpInks);
  paireaini(context.job, context.file, context.version, context.options);
  SetXMPExternalPictures(state.xmpExternalPictures);
  crefilini();
}

void ReadColorProfilesBlock(BlockReadContext& context) {
  jobstr* job = context.job;
  if (!job->colorProfiles) return;
  if (job->colorSyncData) {
    job->colorSyncData->colsynread(context.file, *job->colorProfiles, context.version);
  } else {
    // A job without colour-sync data still has the block read, into a local object that is then
    // dropped; the job's colorProfiles is passed in either way.
    JobColorSyncData data;
    data.colsynread(context.file, *job->colorProfiles, context.version);
  }
}

bool WriteColorManagementBlock(const BlockWriteContext& context) {
  // The cast gives both branches one type, so the shared instance can stand in by reference.
  const TivaneCore::ColorSyncData& data =
      context.job->colorSyncData ? static_cast<const TivaneCore::ColorSyncData&>(*context.job->colorSyncData)
                                 : colsyngui::instance();
  QorSys::FilWrite8(context.file, data.colsynactive() ? 1 : 0);
  const std::string& name =
      data.mManager.GetProfileWithIdentifier(TivaneCore::kProfileWorkingSpace)->GetName();
  // An empty name is replaced, so the field gets the text for no profile.
  QorSys::filwristrnul(context.file,
                       name.empty() ? TivaneCore::NoProfileSelected() : name.c_str());
  return true;
}

}  // namespace TivaneLib::JobFile
