// Fuzz target of the picture records of the job file: any bytes read as
// picture records (kind byte and reference field, each optionally followed
// by the colour-profile field and a stored preview) into a fresh job must
// come back without a crash, a hang or a leak, whatever files the
// references name. The records are read from "records.job" in a scratch
// folder that also holds a small EPS file, a small TIFF file and a file
// whose name needs cleaning, so that the search finds some of them; the
// same bytes are then sniffed as a picture file.
//
// Input: a selector byte, then the records. Selector bits 0-2: the file
// version (8, 9, 10, 14, 17, 20, 20, 20); bit 3: a colour-profile field and
// a stored preview follow each record; bit 4: interactive (missing files are
// listed); bit 5: folder replacement of the references read; bit 6: with
// bit 3, the 16-bit page field follows the preview and switches the picture
// to that page as the paint reader does (`picGetDifferentPage`).

#include "fuzz/kernel_start.h"

#include <kernel/job/job_file.h>
#include <kernel/job/jobstr.h>
#include <kernel/picture/picture_records_services.h>
#include <kernel/picture/picture_search.h>
#include <kernel/picture/picture_types.h>

#include <sysio/fil.h>
#include <sysio/filref.h>

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

// The scratch folder of this process, with the picture files the records
// may find; removed at exit.
class PictureRecordsFuzzFolder {
 public:
  PictureRecordsFuzzFolder() {
    const char* tmp = std::getenv("TMPDIR");
    const std::filesystem::path base =
        tmp && *tmp ? std::filesystem::path(tmp)
                    : (std::filesystem::exists("/dev/shm") ? std::filesystem::path("/dev/shm")
                                                          : std::filesystem::temp_directory_path());
    mFolder = base / ("picture_records_fuzzer-" + std::to_string(::getpid()));
    std::filesystem::create_directories(mFolder / "pics");
    const std::string eps = "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 20 10\n%%EOF\n";
    std::ofstream(mFolder / "a.eps") << eps;
    std::ofstream(mFolder / "pics" / "a_b.eps") << eps;
    const uint8_t tiff[] = {'I', 'I', 42, 0, 8, 0, 0, 0, 6, 0,
                            0, 1, 3, 0, 1, 0, 0, 0, 2, 0, 0, 0,
                            1, 1, 3, 0, 1, 0, 0, 0, 2, 0, 0, 0,
                            2, 1, 3, 0, 1, 0, 0, 0, 8, 0, 0, 0,
                            6, 1, 3, 0, 1, 0, 0, 0, 1, 0, 0, 0,
                            17, 1, 4, 0, 1, 0, 0, 0, 86, 0, 0, 0,
                            23, 1, 4, 0, 1, 0, 0, 0, 4, 0, 0, 0,
                            0, 0, 0, 0, 10, 20, 30, 40};
    std::ofstream(mFolder / "b.tif", std::ios::binary)
        .write(reinterpret_cast<const char*>(tiff), sizeof tiff);
  }
  ~PictureRecordsFuzzFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(mFolder, ignored);
  }
  std::filesystem::path Records() const { return mFolder / "records.job"; }

 private:
  std::filesystem::path mFolder;
};

constexpr int kPictureRecordsFuzzVersions[8] = {8, 9, 10, 14, 17, 20, 20, 20};
constexpr int kPictureRecordsFuzzMost = 64;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzSupport::StartKernelQuietly();
  if (size < 1 || size > 1 << 16) return 0;
  static const PictureRecordsFuzzFolder folder;
  const uint8_t selector = data[0];
  {
    std::ofstream out(folder.Records(), std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data + 1), static_cast<std::streamsize>(size - 1));
    if (!out) return 0;
  }
  const int version = kPictureRecordsFuzzVersions[selector & 7];
  const bool withFields = (selector & 8) != 0;
  const bool interactive = (selector & 16) != 0;
  const bool withPages = (selector & 64) != 0;
  if ((selector & 32) != 0) {
    TivaneLib::SetPictureFolderReplacement(
        new std::vector<TivaneLib::FolderReplacement*>{
            new TivaneLib::FolderReplacement{"/gone/", "/pics/"}},
        true);
  }

  jobstr* job = jobnew(false);
  if (!job) return 0;
  QorSys::filref records;
  records.SetPath(folder.Records().string());
  {
    QorSys::fil file;
    QorSys::filerrrec record;
    if (QorSys::filope(&file, &record, records) == 0) {
      picreaini(&file, version, ReadOptions{});
      try {
        for (int i = 0; i < kPictureRecordsFuzzMost; ++i) {
          if (QorSys::filpos(static_cast<const QorSys::fil*>(&file)) >= QorSys::filgeteof(&file)) {
            break;
          }
          bool asked = false;
          const int picture = picRead(job, &file, interactive, &asked);
          if (picture == kPictureRecordUnreadable) break;
          if (withFields) {
            picreacolsyn(job, &file, picture);
            if (!picPreviewRead(job, &file, picture, (i & 1) != 0)) break;
            if (withPages) picGetDifferentPage(job, picture, QorSys::FilRead16(&file));
          }
        }
      } catch (const QorSys::FileError&) {
        // Damaged input ends the read; what was read stays with the job.
      }
      picreaexi();
      file.Close();
    }
  }
  ResetPictureTypeCache();
  GetPictureType(records);
  ResetPictureTypeCache();
  ClearMissingPictures();
  TivaneLib::SetPictureFolderReplacement(nullptr, false);
  jobClose(job);
  return 0;
}
