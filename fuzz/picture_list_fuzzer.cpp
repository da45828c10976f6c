// Fuzz target of picture lists: any bytes loaded as a picture list into a new
// job, then exported again, must come back without a crash, a hang or a
// leak; the job is closed after each input.
//
// Input: the picture list. The name "a" stands for one small raster picture;
// every other name is a missing file, replaced by the unknown picture.

#include "fuzz/kernel_start.h"
#include "fuzz/scratch_file.h"
#include "fuzz/grey_tiff_bytes.h"

#include <steprepeat/picture_list.h>

#include <kernel/job/jobstr.h>

#include <syslib/file_spec.h>
#include <sysio/fil.h>
#include <sysio/filref.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

class ListFuzzImages final : public PictureListFindImageHandler {
 public:
  explicit ListFuzzImages(const std::string& picture) : mPicture(picture) {}
  void FindImage(const std::string& name, QorSys::filref& file) override {
    file.SetPath(name == "a" ? mPicture : mPicture + ".missing-" + std::to_string(name.size()));
  }
  int ImageNotFound(jobstr*, const std::string&, const QorSys::filref&) override { return -1; }

 private:
  std::string mPicture;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzSupport::StartKernelQuietly();
  static const FuzzSupport::ScratchFile picture("picture_list_fuzzer_picture");
  static const FuzzSupport::ScratchFile input("picture_list_fuzzer");
  static const FuzzSupport::ScratchFile output("picture_list_fuzzer_out");
  static const bool written = [] {
    const std::vector<uint8_t> tiff = FuzzSupport::GreyTiffBytes();
    return picture.Fill(tiff.data(), tiff.size());
  }();
  if (!written || !input.Fill(data, size)) return 0;

  jobstr* job = jobnew(false);
  if (!job) return 0;
  ListFuzzImages images(picture.Path());
  {
    QorSys::fil file;
    if (QorSys::openFile(&file, nullptr, QorSys::FileSpec(input.Path())) == 0)
      LoadPictureListIntoJob(job, &file, images, 4, size > 0 && (data[0] & 1));
  }
  {
    QorSys::fil out;
    if (QorSys::saveFile(&out, nullptr, QorSys::FileSpec(output.Path()), 0) == 0) {
      exportPictureList(job, &out, true, true);
      out.Close();
    }
  }
  while (jobstr* open = jobGetFirstJob()) jobClose(open);
  return 0;
}
