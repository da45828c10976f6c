// Fuzz target of grid warp's readers of outside bytes: a selector byte, then
// the input. Selector % 5: 0 to 2 a warp text file read with that loading
// type (and, when it loads, a few points mapped through its grids both
// ways), 3 a job-file block 38, 4 a block 30 of older files (read within
// the block, as the job reader limits it). Whatever the bytes, nothing may
// crash, hang or leak.

#include "fuzz/kernel_start.h"
#include "fuzz/scratch_file.h"

#include "kernel/edit/grid_warp_p.h"

#include <kernel/edit/grid_warp.h>
#include <kernel/job/job_file.h>
#include <kernel/job/jobstr.h>

#include <sysio/fil.h>
#include <sysio/file_error.h>
#include <syslib/file_spec.h>

#include <cstdint>
#include <string_view>

namespace {

// A few points through the grids: the corners, the centre and beyond.
void MapSome(const griwarstr& grid) {
  // A point may visit every cell: large grids are the reader's work here.
  if (!grid.HasGrids() || grid.gridA.empty() || int64_t{grid.rows} * grid.columns > 10000) return;
  using TivaneLib::GridWarping::GridMapper;
  GridMapper forward(grid.gridA.data(), grid.gridB.data(), grid.rows, grid.columns);
  GridMapper backward(grid.gridB.data(), grid.gridA.data(), grid.rows, grid.columns);
  const double vs[] = {double(grid.bounds[4]), double(grid.bounds[6]),
                       (double(grid.bounds[4]) + grid.bounds[6]) / 2, grid.bounds[6] + 1e6};
  const double hs[] = {double(grid.bounds[0]), double(grid.bounds[2]),
                       (double(grid.bounds[0]) + grid.bounds[2]) / 2, grid.bounds[0] - 1e6};
  for (double v : vs) {
    for (double h : hs) {
      int mv = 0, mh = 0;
      forward.Map(v, h, mv, mh);
      backward.SetCentres(h == 0 ? 1 : h, 1000);
      backward.Map(v, h, mv, mh);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzSupport::StartKernelQuietly();
  if (size < 1 || size > 1 << 20) return 0;
  const int selector = data[0] % 5;
  if (selector < 3) {
    griwarstr grid;
    const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
    if (TivaneLib::GridWarping::ReadWarpText(grid, text, static_cast<unsigned>(selector), 0, 0,
                                             25400) == 0) {
      MapSome(grid);
    }
    return 0;
  }
  static const FuzzSupport::ScratchFile scratch("warp_file_fuzzer");
  if (!scratch.Fill(data + 1, size - 1)) return 0;
  static const bool started = (warini(), true);
  static_cast<void>(started);
  jobstr* job = jobnew(false);
  if (!job) return 0;
  {
    QorSys::fil file;
    if (QorSys::openFile(&file, nullptr, QorSys::FileSpec(scratch.Path())) == 0) {
      TivaneReadBlockCallBack* reader = TivaneLib::GetTivaneBlockReader(selector == 3 ? 38 : 30);
      if (reader) {
        QorSys::FileReadLimit limit(&file, static_cast<long>(size - 1));
        try {
          reader->Read(&file, job, nullptr, 0);
        } catch (const QorSys::FileError&) {
          // The end of the block: the job reader ends the read as damaged.
        }
      }
      file.Close();
    }
  }
  jobClose(job);
  return 0;
}
