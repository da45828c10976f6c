#include "kernel/separation/separation_blocks_p.h"

#include "kernel/paint/paint_records_p.h"
#include "kernel/separation/separation_file_p.h"

#include <kernel/creator/creator.h>
#include <kernel/job/run_mode.h>

#include "kernel/creator/creator_blocks_p.h"

namespace TivaneLib::JobFile {

bool WriteSeparationBlock(const BlockWriteContext& context) {
  sepwri(context.job, context.file, context.olderVersion, context.version, false);
  paiwriini(context.job, context.file, context.olderVersion ? 1 : 0,
            artque == 2 || context.withPreferences ? 1 : 0, context.version);
  // Pending: the colour-sync chunk of block 0 follows once colour management
  // writes it.
  crefilini();
  SpreadFileIOInitialize();
  return true;
}

void ReadSeparationBlock(BlockReadContext& context) {
  const BlockReadState& state = context.state;
  seprea(context.job, context.file, state.separationMode, context.version, state.dotGainPosition,
         state.dotGainEnd, context.blockEnd, false, false, context.options.ignoreStoredUsage != 0);
  paireaini(context.job, context.file, context.version, context.options);
  // Pending: the external pictures of the XMP packet go to the picture
  // reader once the XMP block reads them.
  crefilini();
}

void ReadColorProfilesBlock(BlockReadContext&) {
  // Pending: the colour-management reader of block 20 (colour management).
}

bool WriteColorManagementBlock(const BlockWriteContext&) {
  // Pending: block 27 (colour management active, CMYK working space) comes
  // with colour management.
  return false;
}

}  // namespace TivaneLib::JobFile
