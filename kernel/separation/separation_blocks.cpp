#include "kernel/separation/separation_blocks_p.h"

#include "kernel/separation/separation_file_p.h"

#include <kernel/creator/creator.h>

#include "kernel/creator/creator_blocks_p.h"

namespace TivaneLib::JobFile {

bool WriteSeparationBlock(const BlockWriteContext& context) {
  sepwri(context.job, context.file, context.olderVersion, context.version, false);
  // Pending: the paint-record table (the paint records' write set-up) and
  // the colour-sync chunk of block 0 follow the separation table once paint
  // records and colour management write them.
  crefilini();
  SpreadFileIOInitialize();
  return true;
}

void ReadSeparationBlock(BlockReadContext& context) {
  const BlockReadState& state = context.state;
  seprea(context.job, context.file, state.separationMode, context.version, state.dotGainPosition,
         state.dotGainEnd, context.blockEnd, false, false, context.options.ignoreStoredUsage != 0);
  // Pending: the paint-record read set-up and the external pictures of the
  // XMP packet follow once paint records and pictures read them.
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
