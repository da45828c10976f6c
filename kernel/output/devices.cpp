/*
 * Keeps the list of output devices with their resolutions, and the device each job is set to. The
 * list is loaded from a text file with one "name=resolutions" line per device; a job stores its
 * device as an index into the list and, in its JobDeviceRecord, as a name and resolution. Changing
 * the device or resolution snaps the value to one the device offers and derives the job's screens
 * again. The event handler ties the record's lifetime to the job and looks the device up again
 * when the job is activated.
 */
#include <kernel/output/devices.h>

#include <kernel/job/jobstr.h>
#include <kernel/screening/screens.h>

#include <genlib/event.h>
#include <syslib/file_io.h>
#include <syslib/file_support.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <string_view>

// Entry 0 is a placeholder meaning "no device", so real devices start at index 1 and a list of
// size 1 has none.
std::vector<DeviceInfo> gDeviceInfoList{DeviceInfo{"...", {}}};

namespace {

constexpr const char* kDeviceListFile = "DeviceContexts.txt";
constexpr const char* kLegacyDeviceListFile = "DeviceContexts8.0.txt";
// The distance a snapped resolution starts from: anything nearer wins.
constexpr double kNoNearerResolution = 100000.0;

std::string_view Trimmed(std::string_view text) {
  // The cast matters: isspace is undefined for negative char values, which bytes above 127 can be.
  const auto blank = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  return text;
}

bool SameNameIgnoringCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (std::toupper(static_cast<unsigned char>(a[i])) !=
        std::toupper(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return true;
}

JobDeviceRecord* RecordOf(jobstr* job) {
  if (!job) return nullptr;
  // Created on first use and owned by the job until FreeJobDeviceRecord deletes it.
  if (!job->outputDevice) job->outputDevice = new JobDeviceRecord();
  return job->outputDevice;
}

void ReDeriveScreens(jobstr* job, double resolution, bool notify) {
  // The screens are derived before the announcement, so whoever reacts to it finds the new ones.
  scrupdnewresolution(job, resolution, notify);
  ScreensController::Instance().Announce(kDeviceResolutionChanged, job);
}

}  // namespace

// Wants exactly one equals sign; otherwise it returns false and leaves device untouched. A line
// "Press A"=1000, x, 2540 gives the name Press A without its quotes and the resolutions 1000 and
// 2540. A device without resolutions is still accepted.
bool ParseDeviceLine(const std::string& line, DeviceInfo& device) {
  const size_t equals = line.find('=');
  if (equals == std::string::npos || line.find('=', equals + 1) != std::string::npos) return false;
  device.name.clear();
  device.resolutions.clear();
  for (char c : Trimmed(std::string_view(line).substr(0, equals))) {
    if (c != '"') device.name.push_back(c);
  }
  std::string_view values = Trimmed(std::string_view(line).substr(equals + 1));
  while (!values.empty()) {
    const size_t comma = values.find(',');
    const std::string_view piece = Trimmed(values.substr(0, comma));
    values = comma == std::string_view::npos ? std::string_view() : values.substr(comma + 1);
    if (piece.empty()) continue;
    // A piece is a decimal number as a whole (read without the locale);
    // anything else, and infinities and NaNs, are dropped.
    double value = 0.0;
    const auto [end, error] = std::from_chars(piece.data(), piece.data() + piece.size(), value);
    if (error == std::errc() && end == piece.data() + piece.size() && std::isfinite(value)) {
      device.resolutions.push_back(value);
    }
  }
  return true;
}

QorSys::FileSpec findResourceFile(const std::string& name) {
  const QorSys::FileSpec folder =
      QorSys::FileSupport::GetAppPackageFolder(QorSys::FileSupport::kBinariesFolder);
  QorSys::FileSpec file = folder.ToFile(name);
  if (file.DoesExist()) return file;
  // The fallback path is returned without a check, so the caller finds out on opening whether the
  // file exists.
  return folder.ToSibling("Resources").ToFile(name);
}

int loadDeviceContexts(std::vector<DeviceInfo>& list, const std::string& name) {
  list.clear();
  // The placeholder goes in before the file is opened, so index 0 is valid even when loading
  // fails.
  list.push_back(DeviceInfo{"...", {}});
  QorSys::FileIO file(findResourceFile(name));
  if (!file.Open(QorSys::FileIO::kReadAccess)) return 0;
  std::string line;
  DeviceInfo device;
  for (;;) {
    const int status = file.Read8BitTextLine(line, kDeviceLineLimit);
    if (status == QorSys::FileIOBase::kNoLine) break;
    // A line longer than the limit is not cut into a device of its own.
    if (status != QorSys::FileIOBase::kLine || line.empty()) continue;
    // device is reused after the move; ParseDeviceLine clears both of its fields before filling
    // them.
    if (ParseDeviceLine(line, device)) list.push_back(std::move(device));
  }
  return static_cast<int>(list.size()) - 1;
}

void LoadLegacyDeviceContexts(std::vector<DeviceInfo>& list) {
  loadDeviceContexts(list, kLegacyDeviceListFile);
}

void DevicesInitialize() {
  // A repeated call loads the list again but must not register the handler twice.
  static bool registered = false;
  if (!registered) {
    registered = true;
    QorGen::AddEventHandler(&deviceEventHandler);
  }
  loadDeviceContexts(gDeviceInfoList, kDeviceListFile);
}

std::string deviceNameOfJob(int index) {
  return index >= 1 && static_cast<size_t>(index) < gDeviceInfoList.size()
             ? gDeviceInfoList[static_cast<size_t>(index)].name
             : std::string();
}

int GetDeviceIndex(const jobstr* job) {
  if (!job || !job->state) return 0;
  const int index = job->state->deviceIndex;
  // An index left over from a longer list counts as no device.
  return index > 0 && static_cast<size_t>(index) < gDeviceInfoList.size() ? index : 0;
}

void SetDeviceIndex(jobstr* job, int index) {
  if (job && job->state) job->state->deviceIndex = index;
}

int FindDevice(const std::string& name) {
  // Searching from the end lets the last of several equal names win.
  for (size_t i = gDeviceInfoList.size(); i-- > 0;) {
    if (SameNameIgnoringCase(gDeviceInfoList[i].name, name)) return static_cast<int>(i);
  }
  return -1;
}

int UpdateDevice(jobstr* job, const std::string& name, double resolution, bool notify) {
  // An unknown name gives -1, raised to 0 for "no device". The index must be stored before
  // applyDeviceResolution runs, because that reads it back from the job.
  const int index = std::max(FindDevice(name), 0);
  if (JobDeviceRecord* record = RecordOf(job)) {
    record->name = index > 0 ? gDeviceInfoList[static_cast<size_t>(index)].name : std::string();
    if (std::isfinite(resolution) && resolution > 0.0) record->resolution = resolution;
    SetDeviceIndex(job, index);
    // The job's extended screens name the device in the job file.
    if (ScreenTable* table = job ? job->screens : nullptr) {
      for (const std::unique_ptr<scrtyp>& screen : table->screens) {
        if (screen && screen->kind == kScreenExtendedVordo) screen->extended.deviceNumber = index;
      }
    }
  }
  applyDeviceResolution(job, resolution, notify);
  return index;
}

void applyDeviceResolution(jobstr* job, double resolution, bool notify) {
  if (gDeviceInfoList.size() <= 1 || !job) return;
  // A resolution that is no size keeps the one the job has.
  if (!std::isfinite(resolution) || resolution <= 0.0) return;
  JobDeviceRecord* record = RecordOf(job);
  const int index = GetDeviceIndex(job);
  if (index > 0) {
    double best = kNoNearerResolution;
    for (double offered : gDeviceInfoList[static_cast<size_t>(index)].resolutions) {
      // The nearest offered value wins, and the strict comparison keeps the first of two equally
      // near. With 1000, 2000 and 2540 offered, a request of 2400 has distances 1400, 400 and 140
      // and becomes 2540. If nothing is offered, the record keeps its value.
      if (std::fabs(offered - resolution) < best) {
        best = std::fabs(offered - resolution);
        record->resolution = offered;
      }
    }
    record->name = deviceNameOfJob(index);
  } else {
    // Also clears a stored index that GetDeviceIndex rejected as out of range.
    SetDeviceIndex(job, 0);
    record->name.clear();
    record->resolution = resolution;
  }
  ReDeriveScreens(job, record->resolution, notify);
}

void tnDeviceClick(jobstr* job, double resolution) { applyDeviceResolution(job, resolution, true); }

void SetDeviceResolutionWithUpdate(jobstr* job, double resolution) {
  // Takes the resolution as given, without snapping it to the device, and creates no record.
  if (job && job->outputDevice) job->outputDevice->resolution = resolution;
  ReDeriveScreens(job, resolution, true);
}

void SetDeviceResolution(jobstr* job, double resolution) {
  if (JobDeviceRecord* record = RecordOf(job)) record->resolution = resolution;
}

double GetDeviceResolution(const jobstr* job) {
  return job && job->outputDevice ? job->outputDevice->resolution : 0.0;
}

std::string GetDeviceName(const jobstr* job) {
  return job && job->outputDevice ? job->outputDevice->name : std::string();
}

void FreeJobDeviceRecord(jobstr* job) {
  if (!job) return;
  delete job->outputDevice;
  job->outputDevice = nullptr;
}

void deviceEventHandler(const QorGen::Event& event) {
  jobstr* job = event.GetJob();
  if (!job) return;
  switch (event.GetID()) {
    case kJobEventCreated:
    case kJobEventCreatedFromJob:
      FreeJobDeviceRecord(job);
      job->outputDevice = new JobDeviceRecord();
      break;
    case kJobEventClosing:
      FreeJobDeviceRecord(job);
      break;
    case kJobEventActivated:
      if (job->outputDevice) {
        // UpdateDevice changes the job's record while it works, so its arguments come from a copy.
        // Going by name finds the device even if its index has changed.
        const JobDeviceRecord record = *job->outputDevice;
        UpdateDevice(job, record.name, record.resolution, true);
      }
      break;
    default:
      break;
  }
}
