// Fuzz target of the application core's job-file formats. The first byte
// chooses the reader (its value modulo 5) and the file resolution (the rest
// of it); the other bytes are the content read, under an error return point,
// as the job-file reader hands it over:
//   0 one path record         1 a path list          2 named properties
//   3 preferences block       4 fonts block
#include "fuzz/scratch_file.h"

#include <appcore/font_caching.h>
#include <appcore/job_file_units.h>
#include <appcore/named_properties_io.h>
#include <appcore/object_file_id_map.h>
#include <appcore/path_io.h>
#include <appcore/preferences.h>
#include <objectdb/list.h>
#include <objectdb/path.h>
#include <objectdb/placement.h>
#include <objectdb/units.h>
#include <sysio/fil.h>
#include <sysio/filref.h>

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

namespace {

using FuzzSupport::ScratchFile;

// A section read the way the guides section is: two int32, then entries of
// a kind byte and an int32 up to a kind 0, never beyond its length.
int GuideLikeSection(QorSys::fil* file, int reading, int length, TivaneCore::prfpartyp&) {
  if (reading == 0) return 0;
  long left = length;
  for (int i = 0; i < 2 && left >= 4; ++i, left -= 4) QorSys::FilRead32(file);
  while (left >= 5) {
    if (QorSys::FilRead8(file) == 0) break;
    QorSys::FilRead32(file);
    left -= 5;
  }
  return 0;
}

const QorGen::PreferenceEntry kFuzzTable[] = {
    {2509, 1025, &GuideLikeSection, nullptr},
    {0, 5, nullptr, nullptr},
};

// Registers the test table for one input.
class ScopedPreferenceTable {
 public:
  ScopedPreferenceTable() { TivaneCore::prfset(kFuzzTable, 5, {}, 0); }
  ~ScopedPreferenceTable() { TivaneCore::RemovePreferenceTable(kFuzzTable); }
  ScopedPreferenceTable(const ScopedPreferenceTable&) = delete;
  ScopedPreferenceTable& operator=(const ScopedPreferenceTable&) = delete;
};

struct TreeDeleter {
  void operator()(QorDB::SpatialTree* tree) const { QorDB::spadel(tree); }
};

void ReadNamedProperties(QorSys::fil* file) {
  // Numbered as the object records number them: path 1, layer 2, a dropped
  // record 3.
  std::unique_ptr<QorDB::SpatialTree, TreeDeleter> tree(QorDB::spanew());
  QorDB::Layer* layer = QorDB::laynew();
  QorDB::objins(tree.get(), layer);
  QorDB::Path* path = QorDB::patend(QorDB::patlin(QorDB::patbeg(0, 0), 5, 5));
  QorDB::objins(layer, path);
  TivaneCore::ObjectFileIDMap map;
  map.AddObject(path);
  map.AddObject(layer);
  map.AddObject(nullptr);
  TivaneCore::ReadNamedProperties(file, &map);
}

void ReadContent(QorSys::fil* file, int reader) {
  switch (reader) {
    case 0:
      std::unique_ptr<QorDB::Path>(TivaneCore::ReadPath(file, 20, 100, -100));
      break;
    case 1:
      std::unique_ptr<QorDB::Object>(TivaneCore::ReadPaths(file, 20, 0, 0));
      break;
    case 2:
      ReadNamedProperties(file);
      break;
    case 3: {
      ScopedPreferenceTable table;
      TivaneCore::prfpartyp context;
      TivaneCore::ReadAllPreferences(file, context);
      break;
    }
    default: {
      TivaneCore::FontCaching cache;
      cache.fontCacheUnicodeRead(file, 20, true);
      break;
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const ScratchFile scratch("appcore_formats_fuzzer");
  if (size == 0) return 0;
  if (scratch.Path().empty() || !scratch.Fill(data + 1, size - 1)) return 0;
  const int reader = data[0] % 5;
  const int ppi = QorDB::getppi();
  const int resolutions[3] = {ppi, ppi / 2, 1};
  TivaneCore::SetJobFileResolution(resolutions[(data[0] / 5) % 3]);

  QorSys::filref ref;
  QorSys::filrefnew(&ref, scratch.Path().c_str());
  QorSys::fil file;
  QorSys::filerrrec record;
  if (QorSys::filope(&file, &record, ref) != 0) return 0;
  QorSys::FileErrorScope scope(&file, &record);
  try {
    ReadContent(&file, reader);
  } catch (const QorSys::FileError&) {
  }
  TivaneCore::SetJobFileResolution(0);
  return 0;
}
