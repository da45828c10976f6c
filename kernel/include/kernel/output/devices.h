// Output devices: the recorders the user can choose for a job, each with the
// resolutions it offers, read at start-up from "DeviceContexts.txt"; the
// job's device record (device name and resolution); and the operations that
// choose a device or a resolution for a job, snap the resolution to the
// device's list and tell the screening that the resolution changed.
#pragma once

#include <kernel/kernel_export.h>

#include <syslib/file_spec.h>

#include <cstdint>
#include <string>
#include <vector>

class jobstr;

namespace QorGen {
class Event;
}

// One known device: its name and its resolutions (dots per inch) in the
// order of the file.
struct KERNEL_API DeviceInfo {
  std::string name;
  std::vector<double> resolutions;
};

// The devices of "DeviceContexts.txt" after entry 0, the placeholder "..."
// without resolutions. Index 0 means no device.
KERNEL_API extern std::vector<DeviceInfo> gDeviceInfoList;

// The output device of one job: the device's name as the list writes it
// ("" for none) and the resolution in dots per inch.
struct KERNEL_API JobDeviceRecord {
  static constexpr double kNewJobResolution = 1200.0;
  std::string name;
  double resolution = kNewJobResolution;
};

// The event sent through ScreensController after every resolution change.
inline constexpr uint32_t kDeviceResolutionChanged = 0x73636472;  // 'scdr'

// Longest line of a device list; longer lines are skipped whole.
inline constexpr size_t kDeviceLineLimit = 512;

// Reads one line of a device list (name=res1,res2,...) into `device`. False
// for a line that gives no device: empty, without exactly one "=". Pieces of
// the value list that are not finite numbers are dropped.
KERNEL_API bool ParseDeviceLine(const std::string& line, DeviceInfo& device);

// The file `name` in the application package's binaries folder, else in its
// sibling folder "Resources" (that path is given even when the file is
// missing there too).
KERNEL_API QorSys::FileSpec findResourceFile(const std::string& name);

// Empties `list`, appends the placeholder "..." and then the devices of the
// file `name` found by findResourceFile. A file that cannot be opened leaves
// the placeholder only. Returns the number of devices read.
KERNEL_API int loadDeviceContexts(std::vector<DeviceInfo>& list, const std::string& name);

// The older device list "DeviceContexts8.0.txt", into the caller's vector;
// older job files store indexes into it.
KERNEL_API void LoadLegacyDeviceContexts(std::vector<DeviceInfo>& list);

// Registers the job-event handler and loads "DeviceContexts.txt".
KERNEL_API void DevicesInitialize();

// The index in gDeviceInfoList of the device named `name`, compared without
// case as UpdateDevice compares (the last of equal names; 0 for the
// placeholder "..."); -1 when the list has no device of that name.
KERNEL_API int FindDevice(const std::string& name);

// Selects the device named `name` (without case; the last of equal names) and
// the resolution for the job, snapped to the device's list; returns the
// device index, 0 when no device has that name.
KERNEL_API int UpdateDevice(jobstr* job, const std::string& name, double resolution, bool notify);
// Snaps `resolution` to the job's device, re-derives the job's screens and
// sends kDeviceResolutionChanged. Nothing without a job or without devices.
KERNEL_API void applyDeviceResolution(jobstr* job, double resolution, bool notify);
// A resolution chosen by the user: applyDeviceResolution with notify true.
KERNEL_API void tnDeviceClick(jobstr* job, double resolution);
// Stores the resolution unsnapped, re-derives the screens, sends the event.
KERNEL_API void SetDeviceResolutionWithUpdate(jobstr* job, double resolution);
// Stores the resolution in the job's device record only.
KERNEL_API void SetDeviceResolution(jobstr* job, double resolution);
// The job's device resolution; 0 for a job without a device record.
KERNEL_API double GetDeviceResolution(const jobstr* job);
// The job's device name; "" for a job without a device record.
KERNEL_API std::string GetDeviceName(const jobstr* job);
// The job's device index into gDeviceInfoList (0: none); an index the list
// does not hold counts as 0.
KERNEL_API int GetDeviceIndex(const jobstr* job);
KERNEL_API void SetDeviceIndex(jobstr* job, int index);
// The list's name of device `index`; "" for 0 and for indexes past the list.
KERNEL_API std::string deviceNameOfJob(int index);

// Job events: the device record is made on 0 and 26, freed on 3, matched
// against the device list on 4.
KERNEL_API void deviceEventHandler(const QorGen::Event& event);
