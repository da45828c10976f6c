#include <appcore/job_file_units.h>

#include <objectdb/units.h>
#include <syslib/numbers.h>

namespace TivaneCore {

namespace {

// 0 stands for "the database's units per inch", looked up at each use so that
// a resolution chosen for the database later (QorDB::setppi) is followed.
int gFileUnitsPerInch = 0;

}  // namespace

void SetJobFileResolution(int fileUnitsPerInch) {
  gFileUnitsPerInch = fileUnitsPerInch > 0 ? fileUnitsPerInch : 0;
}

int GetJobFileResolution() { return gFileUnitsPerInch > 0 ? gFileUnitsPerInch : QorDB::getppi(); }

int FileToDatabaseUnits(int value) {
  const int databaseUnits = QorDB::getppi();
  const int fileUnits = GetJobFileResolution();
  return fileUnits == databaseUnits ? value : QorSys::muldiv(value, databaseUnits, fileUnits);
}

int DatabaseToFileUnits(int value) {
  const int databaseUnits = QorDB::getppi();
  const int fileUnits = GetJobFileResolution();
  return fileUnits == databaseUnits ? value : QorSys::muldiv(value, fileUnits, databaseUnits);
}

}  // namespace TivaneCore
