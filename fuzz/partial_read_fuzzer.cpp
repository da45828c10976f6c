// Fuzz target of the partial readers of job files: any bytes read as the
// header part of a job file (with and without its preview), as the file of
// a separated preview, or as a thumbnail, must come back without a crash, a
// hang or a leak. A thumbnail that was read is written again and must read
// back.
//
// The first byte chooses the reader: 0 the header part with the preview
// and page boxes, 1 without preview and page boxes but with the job
// ticket (both without a job), 2 the separated preview of the separation
// the second byte names (positions map to separations 0 to 63), 3 a
// thumbnail, 4 the header part with the preview into a new job; the rest
// is the file.

#include "fuzz/kernel_start.h"
#include "fuzz/scratch_file.h"

#include <kernel/job/jobstr.h>
#include <kernel/job/partial_reads.h>
#include <kernel/picture/picture_record.h>

#include <objectdb/objectdb.h>
#include <sysio/drapix.h>
#include <sysio/sysio.h>
#include <syslib/file_spec.h>
#include <xmllib/element.h>

#include <array>
#include <cstdint>
#include <memory>

namespace {

void FuzzHeaderPart(const std::string& path, int part, bool boxesAndTicket, bool withJob) {
  // With a job its separations are merged into a new one (making a job
  // costs more than the read); without, they are passed over, as when an
  // inserted file is positioned.
  jobstr* job = withJob ? jobnew(false) : nullptr;
  if (withJob && !job) return;
  QorSys::fil file;
  QorSys::filerrrec record;
  if (QorSys::openFile(&file, &record, QorSys::FileSpec(path)) == 0) {
    PictureHeader header;
    header.setReadPageBoxes(boxesAndTicket);
    header.setReadJobTicket(!boxesAndTicket);
    try {
      filreapresep(job, &file, part, header);
    } catch (const QorSys::FileError&) {
    }
    QorSys::drapixdea(header.getPreview());
    delete header.getClippingPath();
    file.Close();
  }
  if (job) jobClose(job);
}

void FuzzSeparatedPreview(const std::string& path, int separation) {
  std::array<int, 64> mapping{};
  for (int i = 0; i < 64; ++i) mapping[static_cast<size_t>(i)] = i;
  QorSys::filref ref;
  QorSys::filrefnew(&ref, path.c_str());
  QorSys::drapix* raster = nullptr;
  int resolution = 0;
  filreapixsep(nullptr, ref, separation, &raster, &resolution, mapping.data());
  if (raster && (raster->GetBitsPerPixel() != 8 || raster->GetHeight() < 1)) __builtin_trap();
  QorSys::drapixdea(raster);
}

void FuzzThumbnail(const std::string& path, const std::string& again) {
  QorSys::DrapixPtr raster;
  {
    QorSys::fil file;
    if (QorSys::openFile(&file, nullptr, QorSys::FileSpec(path)) != 0) return;
    raster.reset(filReadThumbnail(&file));
    file.Close();
  }
  if (!raster) return;
  // Written in place (no safe save: no sync to wait for).
  QorSys::filref againRef;
  QorSys::filrefnew(&againRef, again.c_str());
  QorSys::fil out;
  if (QorSys::filsavmod(&out, nullptr, againRef) != 0) return;
  filWriteThumbnail(&out, raster.get());
  if (out.Close() != 0) return;
  QorSys::fil in;
  if (QorSys::openFile(&in, nullptr, QorSys::FileSpec(again)) != 0) return;
  const QorSys::DrapixPtr back(filReadThumbnail(&in));
  in.Close();
  if (!back) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzSupport::StartKernelQuietly();
  if (size < 2) return 0;
  static const FuzzSupport::ScratchFile scratch("partial_read_fuzzer");
  static const FuzzSupport::ScratchFile again("partial_read_fuzzer_again");
  if (!scratch.Fill(data + 2, size - 2)) return 0;
  switch (data[0] % 5) {
    case 0:
      FuzzHeaderPart(scratch.Path(), 1, true, false);
      break;
    case 1:
      FuzzHeaderPart(scratch.Path(), 0, false, false);
      break;
    case 2:
      FuzzSeparatedPreview(scratch.Path(), data[1] % 64);
      break;
    case 3:
      FuzzThumbnail(scratch.Path(), again.Path());
      break;
    default:
      FuzzHeaderPart(scratch.Path(), 1, true, true);
      break;
  }
  return 0;
}
