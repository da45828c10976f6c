

#include <kernel/edit/boxes.h>
#include <kernel/job/contone_link.h>
#include <kernel/job/jobstr.h>
#include <kernel/output/job_info.h>
#include <kernel/output/job_version.h>
#include <kernel/output/output_blocks_services.h>
#include <kernel/output/preview_writer.h>
#include <kernel/output/separated_preview.h>
#include <kernel/output/station_numbers.h>
#include <kernel/output/xmp_composer.h>
#include <kernel/output/xmp_packet_services.h>
#include <kernel/parameters/parameter_updates.h>
#include <kernel/separation/separation_list.h>

#include <appcore/text_font_visitor.h>
#include <genlib/message.h>
#include <objectdb/list.h>
#include <sysio/fil.h>
#include <syslib/debug.h>

#include <exception>
#include <memory>

namespace TivaneLib::JobFile {

namespace {
constexpr int kJobInfoSeparator = 0x0A;

// The XMP packet and the job ticket of the job information both list the
// fonts the texts draw with: one walk of the artwork answers both. Nothing
// changes the artwork between the two blocks; the memo closes after the job
// information, or at the end of the write when that block is not reached.
void CloseFontsMemo(jobstr* job) {
  if (job) TivaneCore::TextFontVisitor::CloseMemo(jobGetSpahan(job));
}

void OpenFontsMemo(jobstr* job) {
  static const bool registered = [] {
    RegisterPassEndHook(FilePass::kWrite, &CloseFontsMemo);
    return true;
  }();
  (void)registered;
  // Only a job with job information writes the block that closes it.
  if (job->jobInfo) TivaneCore::TextFontVisitor::OpenMemo(jobGetSpahan(job));
}
}  // namespace

// Block 39: the job's XMP packet and a NUL; empty when no packet came.
bool WriteXmpBlock(const BlockWriteContext& context) {
  if (!context.job || !context.file) return false;
  OpenFontsMemo(context.job);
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
  struct CloseMemo {
    jobstr* job;
    ~CloseMemo() { CloseFontsMemo(job); }
  } closeMemo{context.job};
  writeJobInfo(context.file, context.job);
  return true;
}

void ReadJobInfoBlock(BlockReadContext& context) {
  if (!context.job || !context.file || context.length < 1) return;
  QorSys::FilRead8(context.file);  // the separator
  readJobInfo(context.file, context.job);
}
namespace {

constexpr int kPreviewKind = 1;
constexpr const char* kPreviewIncomplete =
    "The preview saved with the job could not be rendered completely: its missing rows are blank.";

// Takes back what was written from `position` on when it was the end of the
// file: a block that did not come about leaves no bytes.
void TakeBack(QorSys::fil* file, long position, bool atEnd) {
  QorSys::filpos(file, position);
  if (atEnd) QorSys::SetFileEnd(file, position);
}

// Block 1: the composite preview of the visible area, then the platform
// preview of the file. True when block 1 was written.
bool WriteCompositePreview(const BlockWriteContext& context,
                           const QorSys::tn_rectangle<int>& visible) {
  jobstr* job = context.job;
  QorSys::fil* file = context.file;
  TivaneLib::PreviewWriter::Options options;
  options.resolution = context.options.previewResolution;
  options.oversampling = context.options.previewKind ? 2 : 1;
  const long tagPosition = QorSys::filpos(file);
  const bool atEnd = QorSys::filgeteof(file) <= tagPosition;
  QorSys::FilWrite32(file, kTagPreview);
  bool written = false;
  bool complete = false;
  int fileError = 0;
  {
    TivaneLib::PreviewWriter writer(job, file, visible, options);
    if (writer.GetWidth() > 0) {
      writer.Execute();
      written = true;
      complete = writer.Succeeded();
      fileError = writer.GetFileError();
    }
  }
  if (fileError != 0) {
    QorSys::RaiseFileError(file, fileError);
    return false;
  }
  if (!written) TakeBack(file, tagPosition, atEnd);
  if (written && !complete) QorGen::message(3, 1, kPreviewIncomplete);
  options.destination = 1;
  options.quiet = true;
  TivaneLib::PreviewWriter platform(job, file, visible, options);
  platform.Execute();
  if (!platform.Succeeded()) QorSys::debug("job file: no platform preview was stored");
  return written;
}

// Blocks 11: one per output position, from one render of every plane.
bool WriteSeparatedPreviews(const BlockWriteContext& context,
                            const QorSys::tn_rectangle<int>& visible) {
  jobstr* job = context.job;
  QorSys::fil* file = context.file;
  TivaneLib::SeparatedPreview::Options options;
  options.resolution = context.options.previewResolution;
  options.oversampling = context.options.previewKind ? 2 : 1;
  std::unique_ptr<TivaneLib::SeparatedPreview> preview;
  try {
    preview = std::make_unique<TivaneLib::SeparatedPreview>(job, visible, options);
  } catch (const std::exception& error) {
    // The job is saved without separated previews, and the user is told.
    QorSys::debug("job file: separated previews failed: %s", error.what());
    QorGen::message(
        3, 1, "The separated previews could not be rendered; the job was saved without them.");
    return false;
  }
  const int32_t* map = jobSeparationMap(job);
  const int count = std::min(orderFreeJob(job), 64);
  bool complete = true;
  for (int j = 0; j < count; ++j) {
    QorSys::FilWrite32(file, kTagSeparatedPreview);
    const long token = QorSys::filwripos(file);
    QorSys::FilWrite32(file, kPreviewKind);
    QorSys::FilWrite8(file, j);
    preview->WriteOut(file, map ? map[j] : -1);
    complete &= preview->LastWriteComplete();
    QorSys::filwrilen(file, token);
  }
  if (!complete) QorGen::message(3, 1, kPreviewIncomplete);
  return count > 0;
}

}  // namespace

// Blocks 1 and 11 over the visible area, when the save asks for them and the
// job has artwork and a separation.
bool WritePreviewBlocks(const BlockWriteContext& context) {
  if (!context.job || !context.file) return false;
  const SaveTivaneFileOptions& options = context.options;
  if (!options.writePreview || options.previewResolution <= 0) return false;
  if (sepGetCount(context.job, true, false) == 0) return false;
  QorSys::tn_rectangle<int> visible{};
  measureallvis(jobGetSpahan(context.job), visible);
  if (visible.bottom <= visible.top || visible.right <= visible.left) return false;
  bool written = WriteCompositePreview(context, visible);
  if (options.writeSeparatedPreviews) written |= WriteSeparatedPreviews(context, visible);
  return written;
}

// Block 25: the station-number text, trim, bleed and flaps.
bool WriteStationNumbersBlock(const BlockWriteContext& context) {
  if (!context.job || !context.file) return false;
  return writeStationNumber(context.job, context.file, context.map);
}

void ReadStationNumbersBlock(BlockReadContext& context, bool remove) {
  if (!context.job || !context.file) return;
  if (remove) {
    removeStationNumber(context.job, context.file, context.state.map.get());
  } else {
    readStationNumber(context.job, context.file, context.blockEnd, context.state.map.get(),
                      context.options.stationNumberOption != 0);
  }
}

bool WriteJobVersionBlock(const BlockWriteContext& context) {
  if (!context.job || !context.file) return false;
  jobVersionWrite(context.file, context.job);  // frames block 18 itself
  return true;
}

void ReadJobVersionBlock(BlockReadContext& context) {
  // The version parameter takes the stored text without updating the
  // artwork; the read's own update brings that up to date.
  const ImmediateParameterUpdates off(0);
  jobVersionRead(context.file, context.job);
}

}  // namespace TivaneLib::JobFile
