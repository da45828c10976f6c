// Starts the installed kernel library, makes a job of 100 by 75 mm, saves it
// to the file named on the command line, reads it back into a new job and
// prints what it read. Exits 0 only when every step worked.
#include <tivane/version.h>

#include <kernel/edit/boxes.h>
#include <kernel/job/job_file.h>
#include <kernel/job/jobstr.h>
#include <kernel/job/startup.h>
#include <objectdb/units.h>
#include <sysio/fil.h>
#include <sysio/file_error.h>
#include <syslib/file_spec.h>

#include <cstdio>
#include <filesystem>

namespace {

int Save(jobstr* job, const std::filesystem::path& path) {
  QorSys::fil file;
  QorSys::filerrrec record;
  if (QorSys::saveFile(&file, &record, QorSys::FileSpec(path), QorSys::kFileTypeJob) < 0) {
    return -3;
  }
  SaveTivaneFileOptions options;
  options.applicationName = "Tivane Consumer";
  int result = 0;
  try {
    result = artwrite(job, &file, 0, 1, 0, options);
  } catch (const QorSys::FileError& error) {
    result = error.code();
  }
  if (result != 0) {
    file.Discard();
    return result;
  }
  return file.Close();
}

int Reopen(const std::filesystem::path& path) {
  QorSys::fil file;
  if (QorSys::openFile(&file, nullptr, QorSys::FileSpec(path)) < 0) return -3;
  jobstr* job = jobnew(false);
  if (job == nullptr) return -1;
  ReadOptions options;
  options.readBoxes = 1;
  TivaneReadInfo info;
  int result = 0;
  try {
    result = ReadTivaneFile(job, &file, info, options, nullptr);
  } catch (const QorSys::FileError& error) {
    result = error.code();
  }
  std::printf("reopened: result %d, version %d, height %d, width %d\n", result, info.fileVersion,
              info.height, info.width);
  jobClose(job);
  return result;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: tivane_consumer OUT.job\n");
    return 2;
  }
  const std::filesystem::path path = argv[1];
  std::printf("Tivane %s\n", TIVANE_VERSION);
  TivaneLibInitialize();
  int result = 1;
  if (jobstr* job = jobnew(false)) {
    // 100 by 75 mm: the object database has getppi() units per inch.
    borset(job, 1000 * QorDB::getppi() / 254, 750 * QorDB::getppi() / 254);
    const int saved = Save(job, path);
    std::printf("saved: result %d\n", saved);
    jobClose(job);
    result = saved == 0 ? Reopen(path) : saved;
  }
  TivaneLibFinalize();
  return result == 0 ? 0 : 1;
}
