#include "kernel/output/output_blocks_p.h"

#include "kernel/output/xmp_packet_p.h"

#include <kernel/job/contone_link.h>
#include <kernel/output/job_info.h>
#include <kernel/output/job_version.h>
#include <kernel/output/xmp_composer.h>
#include <kernel/parameters/parameter_updates.h>

#include <sysio/fil.h>

namespace TivaneLib::JobFile {

namespace {
constexpr int kJobInfoSeparator = 0x0A;
}

// Pending: the preview writers and station numbers come with job documents
// and production output; until then the writer leaves their blocks out and
// the reader skips them by their length.

// Block 39: the job's XMP packet and a NUL; empty when no packet came.
bool WriteXmpBlock(const BlockWriteContext& context) {
  if (!context.job || !context.file) return false;
  XMPComposer composer(context.job, context.file->GetFileSpec(), true, true, false);
  composer.SetProcessPlacedTNs(true);
  composer.InstallInkCallback(context.options.inkCallback);
  composer.SetCopyLinksToOutput(context.options.copyLinksToOutput != 0,
                                context.options.copiedLinks);
  // The contone file the save leaves beside the file written, as block 6
  // names it (during a save the job may still work in a temporary one).
  QorSys::filref written;
  if (QorSys::filrefnew(&written, context.file) == 0)
    composer.SetContoneFile(ContoneFileOf(written));
  if (const std::string* packet = composer.GetXMPData()) {
    QorSys::filwri(context.file, packet->data(), static_cast<long>(packet->size()));
    QorSys::FilWrite8(context.file, 0);
  }
  return true;
}

void ReadXmpBlock(BlockReadContext& context) {
  if (!context.file || context.length <= 0) return;
  std::string text(static_cast<size_t>(context.length), '\0');
  QorSys::filrea(context.file, text.data(), context.length);
  ReadXmpPacket(text, context.state.xmpInks, context.state.xmpExternalPictures);
}

// Block 23: the separator byte, then the job information document with a
// job ticket built now.
bool WriteJobInfoBlock(const BlockWriteContext& context) {
  if (!context.job || !context.file) return false;
  QorSys::FilWrite8(context.file, kJobInfoSeparator);
  writeJobInfo(context.file, context.job);
  return true;
}

void ReadJobInfoBlock(BlockReadContext& context) {
  if (!context.job || !context.file || context.length < 1) return;
  QorSys::FilRead8(context.file);  // the separator
  readJobInfo(context.file, context.job);
}
bool WritePreviewBlocks(const BlockWriteContext&) { return false; }
bool WriteStationNumbersBlock(const BlockWriteContext&) { return false; }
void ReadStationNumbersBlock(BlockReadContext&, bool) {}

bool WriteJobVersionBlock(const BlockWriteContext& context) {
  if (!context.job || !context.file) return false;
  jobVersionWrite(context.file, context.job);  // frames block 18 itself
  return true;
}

void ReadJobVersionBlock(BlockReadContext& context) {
  // The version parameter takes the stored text without updating the
  // artwork; the read's own update brings that up to date.
  struct ImmediateUpdatesOff {
    int saved = parupdimm;
    ImmediateUpdatesOff() { parupdimm = 0; }
    ~ImmediateUpdatesOff() { parupdimm = saved; }
  } off;
  jobVersionRead(context.file, context.job);
}

}  // namespace TivaneLib::JobFile
