// Fuzz target of the file layer's readers: file-reference records first, then
// block framing, values and texts (each block's content inside a read limit
// at its end), then lines, all from the same bytes and under an error return
// point, as the job-file readers use them.
#include "fuzz/scratch_file.h"

#include <sysio/fil.h>
#include <sysio/filref.h>

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

using FuzzSupport::ScratchFile;

void ReadReferences(QorSys::fil* file, const QorSys::filref& base) {
  for (int i = 0; i < 8 && !QorSys::fileofsub(file); ++i) {
    QorSys::filref out;
    QorSys::filref absolute;
    QorSys::filrearefrel(file, base, &out, &absolute);
  }
}

void ReadBlocks(QorSys::fil* file) {
  // Tagged blocks with 32-bit lengths; stop where a length leads nowhere.
  const long size = QorSys::filgeteof(file);
  while (!QorSys::fileofsub(file)) {
    const int32_t tag = QorSys::FilRead32(file);
    const long end = QorSys::filreapos(file);
    if (end > size) break;
    // The content is read inside a limit at the block's end, as the job-file
    // container reads it: no read routine may get past it.
    QorSys::FileReadLimit limit(file, end);
    char text[32];
    switch (tag & 3) {
      case 0:
        QorSys::filreastrnul(file, text, sizeof text);
        break;
      case 1:
        QorSys::filreastring(file, text, sizeof text);
        break;
      case 2:
        QorSys::FilRead16(file);
        QorSys::FilRead8(file);
        break;
      default:
        QorSys::filrearef(file, nullptr);
        break;
    }
    if (QorSys::filpos(file) > end) std::abort();
    QorSys::filpos(file, end);
  }
}

void ReadLines(QorSys::fil* file) {
  char line[40];
  for (int i = 0; i < 100000 && QorSys::filreacrlf(file, line, sizeof line) == 0; ++i) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const ScratchFile scratch("sysio_refrel_fuzzer");
  if (scratch.Path().empty() || !scratch.Fill(data, size)) return 0;
  QorSys::filref ref;
  QorSys::filrefnew(&ref, scratch.Path().c_str());
  QorSys::fil file;
  QorSys::filerrrec record;
  if (QorSys::filope(&file, &record, ref) != 0) return 0;
  QorSys::FileErrorScope scope(&file, &record);
  try {
    ReadReferences(&file, ref);
  } catch (const QorSys::FileError&) {
  }
  QorSys::filpos(&file, 0);
  try {
    ReadBlocks(&file);
  } catch (const QorSys::FileError&) {
  }
  QorSys::filpos(&file, 0);
  try {
    ReadLines(&file);
  } catch (const QorSys::FileError&) {
  }
  return 0;
}
