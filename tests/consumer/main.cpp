// Prints the exported dash trace settings, starts the installed kernel
// library, makes a job of 100 by 75 mm with an extended screen of the
// "Conventional" family from the installed screening database, saves it to
// the file named on the command line, reads it back into a new job and
// prints what it read. Exits 0 only when every step worked.
#include <tivane/version.h>

#include <kernel/creator/strokes.h>
#include <kernel/edit/boxes.h>
#include <kernel/job/job_file.h>
#include <kernel/job/jobstr.h>
#include <kernel/job/startup.h>
#include <kernel/screening/screening_dialog.h>
#include <kernel/screening/screens.h>
#include <screeningdb/screens_db.h>
#include <objectdb/units.h>
#include <sysio/fil.h>
#include <sysio/file_error.h>
#include <syslib/file_spec.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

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

constexpr const char* kFamily = "Conventional";

// Adds the extended screen "Extended" of kFamily from the screening database
// and makes it the job's current screen, as the screening dialog does. False
// when the database is not there or lacks the family.
bool SetExtendedScreen(jobstr* job) {
  if (!screeningIsAvailable()) {
    std::fprintf(stderr, "no screening database: %s\n", ScreensDB::LastLoadError().c_str());
    return false;
  }
  UIScreensDB db;
  db.BuildFamilyPopup();
  const std::vector<std::string>& families = db.GetFamilyNames();
  const auto found = std::find(families.begin(), families.end(), kFamily);
  if (found == families.end() || job->screens == nullptr) return false;
  const int family = static_cast<int>(found - families.begin());
  scrtyp record;
  record.kind = kScreenExtendedVordo;
  record.extended.resolution = 2400.0;
  record.extended.family = family;
  const std::vector<float> angles(64, kNoScreenAngle);
  const uint16_t screen = scrnew(job, "Extended", record, angles.data(), false);
  scrtyp* made = scrpoi(job, screen);
  if (made == nullptr) return false;
  job->screens->currentScreen = screen;
  loadScreen(db, job, made->extended, false, false);
  familyPopup(&db, job, family, 0);
  std::printf("screen %u set: family %s\n", static_cast<unsigned>(screen), kFamily);
  return true;
}

// The family of the extended screen "Extended" of a job, by its name in the
// screening database; empty when there is none.
std::string ExtendedFamily(const jobstr* job) {
  const int screen = findScreenWithName(job, "Extended");
  const scrtyp* record = screen < 0 ? nullptr : scrpoi(job, static_cast<uint32_t>(screen));
  if (record == nullptr || record->kind != kScreenExtendedVordo) return {};
  UIScreensDB db;
  db.BuildFamilyPopup();
  const std::vector<std::string>& families = db.GetFamilyNames();
  const int family = record->extended.family;
  return family >= 0 && family < static_cast<int>(families.size())
             ? families[static_cast<size_t>(family)]
             : std::string();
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
  const std::string family = ExtendedFamily(job);
  std::printf("reopened: result %d, version %d, height %d, width %d, extended screen family %s\n",
              result, info.fileVersion, info.height, info.width,
              family.empty() ? "none" : family.c_str());
  jobClose(job);
  if (result == 0 && family != kFamily) return 1;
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
  // The dash trace settings are globals the library exports; a host reads
  // and sets them directly.
  std::printf("dash trace: level %d, %s\n", sprdeb, debf == nullptr ? "no file" : "a file");
  TivaneLibInitialize();
  int result = 1;
  if (jobstr* job = jobnew(false)) {
    // 100 by 75 mm: the object database has getppi() units per inch.
    borset(job, 1000 * QorDB::getppi() / 254, 750 * QorDB::getppi() / 254);
    const int saved = SetExtendedScreen(job) ? Save(job, path) : 1;
    std::printf("saved: result %d\n", saved);
    jobClose(job);
    result = saved == 0 ? Reopen(path) : saved;
  }
  TivaneLibFinalize();
  return result == 0 ? 0 : 1;
}
