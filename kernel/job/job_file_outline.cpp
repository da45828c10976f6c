/*
 * Steps through a job file from its fixed header along the chain of tag, length and content
 * without decoding any content. The walk reports each framed block to an optional visitor and
 * returns the header values and how the chain ended; the reader on top of it passes a visitor that
 * collects the blocks. File errors end up as the damaged flag instead of leaving the walk.
 */
#include <kernel/job/job_file_format_services.h>
#include <kernel/job/job_file_outline.h>

#include <sysio/sysio.h>

#include <utility>

namespace TivaneLib {

JobFileOutline WalkJobFileBlocks(QorSys::fil* file,
                                 const std::function<bool(const JobFileBlock&)>& visit) {
  using namespace JobFile;
  JobFileOutline outline;
  QorSys::filerrrec record;
  QorSys::FileErrorScope scope(file, &record);
  try {
    QorSys::filpos(file, 0);
    const int32_t magic = QorSys::FilRead32(file);
    outline.isJobFile = magic == kMagic || magic == kMagicOlder;
    if (!outline.isJobFile) return outline;
    QorSys::FilRead16(file);
    const auto tens = static_cast<uint8_t>(QorSys::FilRead8(file));
    const auto units = static_cast<uint8_t>(QorSys::FilRead8(file));
    outline.version = DecodeFileVersion(tens, units);
    outline.resolution = QorSys::FilRead32(file);
    outline.storedHeight = QorSys::FilRead32(file);
    outline.storedWidth = QorSys::FilRead32(file);
    if (outline.version < 5) return outline;
    for (int32_t& value : outline.visibleArea) value = QorSys::FilRead32(file);
    // Without lengths there is nothing to hop by, so such files return header values only, neither
    // ended nor damaged.
    if (outline.version < kFirstVersionWithLengths) return outline;

    const long fileEnd = QorSys::filgeteof(file);
    while (QorSys::filpos(file) < fileEnd) {
      JobFileBlock block;
      block.tag = QorSys::FilRead32(file);
      if (block.tag == kTagEnd) {
        outline.ended = true;
        break;
      }
      block.length = QorSys::FilRead32(file);
      block.contentPosition = QorSys::filpos(file);
      // Subtracting keeps a huge length from overflowing the sum. With the end at 100 and content
      // at 60, length 40 passes and 41 is damage.
      if (block.length < 0 || block.length > fileEnd - block.contentPosition) {
        outline.damaged = true;
        break;
      }
      ++outline.blockCount;
      if (visit && !visit(block)) return outline;
      QorSys::filpos(file, block.contentPosition + block.length);
    }
    // A file that ends without the end tag was cut short.
    if (!outline.ended) outline.damaged = true;
  } catch (const QorSys::FileError&) {
    outline.damaged = true;
  }
  return outline;
}

JobFileOutline ReadJobFileOutline(QorSys::fil* file) {
  std::vector<JobFileBlock> blocks;
  JobFileOutline outline = WalkJobFileBlocks(file, [&](const JobFileBlock& block) {
    // Blocks beyond the limit are dropped, but the walk continues, so the count and end state
    // cover the whole file.
    if (blocks.size() < kMaxOutlineBlocks) blocks.push_back(block);
    return true;
  });
  outline.blocks = std::move(blocks);
  return outline;
}

}  // namespace TivaneLib
