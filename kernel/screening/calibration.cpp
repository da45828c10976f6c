/*
 * Finds the calibration files that a screen names in its main, CT and hybrid entries. The three
 * getters only turn the stored Windows path of a used entry into a file reference, while
 * acquireCalibrationFilePath looks for the file on disk through resolveCalibrationFilePath and
 * reports a failure to the user. That search tries the stored path first and then the folder of a
 * base file, and keeps its last success in a cache shared by the process. The resolver pointer is
 * only held here for others to fetch.
 */
#include <kernel/screening/calibration.h>

#include <kernel/screening/screens.h>

#include <appcore/localization.h>
#include <genlib/message.h>
#include <sysio/filref.h>
#include <syslib/progress.h>

#include <filesystem>

namespace {

CalibrationPathResolverInterface* gResolver = nullptr;

// One entry is kept, and only for a successful search. The base is part of the key because the
// same stored path can resolve to a different neighbour file.
struct PathCache {
  bool valid = false;
  std::string stored;
  std::string result;
  QorSys::filref base;
};

PathCache& Cache() {
  static PathCache cache;
  return cache;
}

bool CalibrationRef(const jobstr* job, uint32_t screen, int index, QorSys::filref* ref) {
  if (!job || screen == kNoScreen || !ref) return false;
  const scrtyp* s = scrpoi(job, screen);
  if (!s || !s->calibration[index].used) return false;
  return ref->ConvertFromWindowsSpec(s->calibration[index].path) == 0;
}

bool IsFile(const std::string& path) {
  std::error_code ignored;
  return !path.empty() && std::filesystem::exists(path, ignored) &&
         !std::filesystem::is_directory(path, ignored);
}

}  // namespace

bool getMainCalibrationFilRef(const jobstr* job, uint32_t screen, QorSys::filref* ref) {
  return CalibrationRef(job, screen, 0, ref);
}

bool getCTCalibrationFilRef(const jobstr* job, uint32_t screen, QorSys::filref* ref) {
  return CalibrationRef(job, screen, 1, ref);
}

bool getHybridCalibrationFilRef(const jobstr* job, uint32_t screen, QorSys::filref* ref) {
  return CalibrationRef(job, screen, 2, ref);
}

void SetCalibrationPathResolver(CalibrationPathResolverInterface* resolver) {
  gResolver = resolver;
}

CalibrationPathResolverInterface* GetCalibrationPathResolver() { return gResolver; }

bool resolveCalibrationFilePath(std::string* path, const std::string& stored,
                                const QorSys::filref& base) {
  std::string result;
  PathCache& cache = Cache();
  bool found = false;
  if (stored.empty()) {
    // No stored path is a valid answer: the caller gets true and an empty path, so no message
    // follows.
    found = true;
  } else if (cache.valid && cache.stored == stored && cache.base == base) {
    result = cache.result;
    found = true;
  } else {
    QorSys::filref ref;
    if (ref.ConvertFromWindowsSpec(stored) == 0 && IsFile(ref.getFullPathAsUtf8())) {
      result = stored;
      found = true;
    } else if (!base.isEmpty() && !ref.isEmpty()) {
      QorSys::filref near;
      const std::filesystem::path folder =
          std::filesystem::path(base.getFullPathAsUtf8()).parent_path();
      // A stored C:\Curves\a.cal that is not there is tried as a.cal beside the base file.
      near.SetPath((folder / ref.getNameAsUtf8()).string());
      if (QorSys::filsea(&near, 0, 0)) {
        result = near.getFullPathAsUtf8();
        found = true;
      }
    }
    // Failures are not kept, so a file put in place later is found on the next call.
    if (found) cache = PathCache{true, stored, result, base};
  }
  if (path) *path = found ? result : std::string();
  return found;
}

void acquireCalibrationFilePath(const jobstr* job, uint32_t screen, int index, std::string* path,
                                const QorSys::filref& base) {
  if (path) path->clear();
  // An operation the user cancelled gets an empty path without a search.
  if (QorSys::Progress::isCanceled()) return;
  const scrtyp* s = scrpoi(job, screen);
  if (!s || index < 0 || index > 2) return;
  const std::string& stored = s->calibration[index].path;
  if (!resolveCalibrationFilePath(path, stored, base)) {
    QorGen::MessageFormatted(4, 1, GetCalibrationErrorFormat(index).c_str(), stored.c_str());
  }
}

std::string GetCalibrationErrorFormat(int index) {
  static const char* const kKeys[3] = {"SCREEN/CANNOT FIND DEFAULT CALIBRATION FILE",
                                       "SCREEN/CANNOT FIND CT CALIBRATION FILE",
                                       "SCREEN/CANNOT FIND HYBRID CALIBRATION FILE"};
  if (index < 0 || index > 2) return {};
  return TivaneCore::GetLocalizedUTF8String(kKeys[index]);
}
