// Fuzz target of grid layout files: any bytes read as a grid layout file and
// laid out into a new job must come back without a crash, a hang or a leak,
// and leave no job behind.
//
// Input: the grid layout file. Every cell's name stands for one small raster
// picture, except names starting with "x", which are missing files.

#include "fuzz/kernel_start.h"
#include "fuzz/scratch_file.h"
#include "fuzz/grey_tiff_bytes.h"

#include <steprepeat/grid_layout.h>

#include <kernel/job/jobstr.h>

#include <syslib/file_spec.h>
#include <sysio/fil.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

class GridFuzzLocator final : public GridFileLocator {
 public:
  GridFuzzLocator(const std::string& picture, const std::string& missing)
      : mPicture(picture), mMissing(missing) {}
  void LocateFile(const std::string& name, QorSys::FileSpec& file) override {
    file = QorSys::FileSpec(!name.empty() && name[0] == 'x' ? mMissing : mPicture);
  }
  bool StopOnMissingFile(const std::string& name) override { return name.size() > 3; }

 private:
  std::string mPicture;
  std::string mMissing;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzSupport::StartKernelQuietly();
  static const FuzzSupport::ScratchFile picture("grid_layout_fuzzer_picture");
  static const FuzzSupport::ScratchFile input("grid_layout_fuzzer");
  static const bool written = [] {
    const std::vector<uint8_t> tiff = FuzzSupport::GreyTiffBytes();
    return picture.Fill(tiff.data(), tiff.size());
  }();
  if (!written || !input.Fill(data, size)) return 0;

  // Reading alone, then the whole layout with the cell size from the first
  // file.
  {
    GridSRParameters grid;
    QorSys::fil file;
    if (QorSys::openFile(&file, nullptr, QorSys::FileSpec(input.Path())) == 0)
      ReadGridLayout(&file, grid, true);
  }
  GridSRParameters grid;
  grid.baseRotation = size > 0 ? data[0] : 0;
  GridFuzzLocator locator(picture.Path(), input.Path() + ".missing");
  MakeGridLayout(nullptr, grid, QorSys::FileSpec(input.Path()), size > 0 && (data[size - 1] & 1),
                 true, locator);
  while (jobstr* job = jobGetFirstJob()) jobClose(job);
  return 0;
}
