#include <kernel/job/job_file_outline.h>

#include "kernel/job/job_file_p.h"

#include <sysio/sysio.h>

namespace TivaneLib {

JobFileOutline ReadJobFileOutline(QorSys::fil* file) {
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
    if (outline.version < kFirstVersionWithLengths) return outline;

    const long fileEnd = QorSys::filgeteof(file);
    while (!QorSys::fileofsub(file)) {
      JobFileBlock block;
      block.tag = QorSys::FilRead32(file);
      if (block.tag == kTagEnd) {
        outline.ended = true;
        break;
      }
      block.length = QorSys::FilRead32(file);
      block.contentPosition = QorSys::filpos(file);
      if (block.length < 0 || block.length > fileEnd - block.contentPosition) {
        outline.damaged = true;
        break;
      }
      outline.blocks.push_back(block);
      QorSys::filpos(file, block.contentPosition + block.length);
    }
  } catch (const QorSys::FileError&) {
    outline.damaged = true;
  }
  return outline;
}

}  // namespace TivaneLib
