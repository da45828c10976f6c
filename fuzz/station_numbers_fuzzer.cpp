// Fuzz target of the station-number block (25): the bytes are the block's
// content, read through both of its readers with the block's read limit:
// into a job (the object-index map numbers one text, and the trim-and-bleed
// globals are read) and into the header of a placed job file (the flat
// colour becomes a paint through a separation mapping). Whatever the bytes,
// nothing may crash, hang or leak, and a damaged block changes nothing.

#include "fuzz/kernel_start.h"
#include "fuzz/scratch_file.h"

#include <kernel/job/jobstr.h>
#include <kernel/output/station_numbers.h>
#include <kernel/picture/picture_record.h>
#include <kernel/separation/separation_edit.h>

#include <appcore/object_file_id_map.h>
#include <objectdb/objectdb.h>
#include <sysio/fil.h>
#include <syslib/file_spec.h>

#include <cstdint>
#include <string>

namespace {

struct StationNumbersFixture {
  jobstr* job = nullptr;
  QorDB::Object* text = nullptr;
};

StationNumbersFixture& StationNumbersStart() {
  static StationNumbersFixture fixture;
  if (fixture.job) return fixture;
  FuzzSupport::StartKernelQuietly();
  fixture.job = jobnew(false);
  if (!fixture.job) return fixture;
  TivaneLib::AddSeparation(fixture.job, "Cyan", 15.0F, 100, 0, 0, 0);
  TivaneLib::AddSeparation(fixture.job, "Orange", 45.0F, 0, 60, 100, 0);
  fixture.text = QorDB::texnew();
  QorDB::objins(jobGetSpahan(fixture.job), fixture.text);
  return fixture;
}

template <class Read>
void ReadBlock(const std::string& path, long size, Read read) {
  QorSys::fil file;
  QorSys::filerrrec record;
  if (QorSys::openFile(&file, &record, QorSys::FileSpec(path)) < 0) return;
  try {
    QorSys::FileErrorScope scope(&file, &record);
    QorSys::FileReadLimit limit(&file, size);
    read(&file);
  } catch (const QorSys::FileError&) {
  }
  file.Close();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  StationNumbersFixture& fixture = StationNumbersStart();
  if (!fixture.job) return 0;
  static const FuzzSupport::ScratchFile input("station_numbers_fuzzer");
  if (!input.Fill(data, size)) return 0;
  const long end = static_cast<long>(size);
  ReadBlock(input.Path(), end, [&](QorSys::fil* file) {
    TivaneCore::ObjectFileIDMap map;
    map.AddObject(nullptr);
    map.AddObject(fixture.text);
    readStationNumber(fixture.job, file, end, &map, true);
  });
  ReadBlock(input.Path(), end, [&](QorSys::fil* file) {
    PictureHeader header;
    int mapping[64];
    for (int i = 0; i < 64; ++i) mapping[i] = i % 3 == 2 ? 64 : i % 3;
    header.setSeparationMapping(mapping);
    readStationNumberHeader(fixture.job, file, end, 1000, 2000, header);
    NestedParameters nested = header.getNestedParameters();
    for (int i = 0; i < nested.getFlapCount(); ++i) nested.getFlap(i);
  });
  // The text keeps its mark from one input to the next only by chance of
  // the input: start each from an unmarked text.
  QorDB::updateObjectCreator(fixture.text, nullptr);
  return 0;
}
