// Fuzz target of the row files of ripped pictures: any bytes read as a row
// file through the header check of the ripper and `artrea` must come back
// without a crash, a hang or an allocation sized by an unchecked count.

#include "fuzz/kernel_start.h"
#include "fuzz/scratch_file.h"

#include <kernel/picture/art_rip.h>

#include <sysio/filref.h>

#include <algorithm>
#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzSupport::StartKernelQuietly();
  static const FuzzSupport::ScratchFile scratch("row_file_fuzzer");
  if (size < kRowFileHeaderBytes || !scratch.Fill(data, size)) return 0;
  RowFileHeader header;
  ReadRowFileHeader(data, header);
  if (CheckRowFileHeader(header, static_cast<long>(size)) != 0) return 0;
  rippictyp entry;
  entry.file.SetPath(scratch.Path());
  entry.firstRow = header.firstRow;
  entry.endRow = header.endRow;
  entry.rowOffset = 0;
  entry.columnOffset = 0;
  std::vector<uint8_t> buffer(512, 0);
  // A few rows through the whole window the header names, kept small.
  const int64_t rows = std::min<int64_t>(int64_t{header.endRow} - header.firstRow, 64);
  for (int64_t r = 0; r < rows; ++r) {
    const int row = static_cast<int>(header.firstRow + r);
    if (artrea(entry, row, header.firstColumn, static_cast<int>(buffer.size()), buffer.data()) !=
        0) {
      break;
    }
  }
  return 0;
}
