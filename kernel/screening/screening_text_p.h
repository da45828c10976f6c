// Texts, the device name and the separation order of screen records in
// files, shared by the screen section, the screening file and the extended
// screening block.
#pragma once

#include <kernel/separation/separation_list.h>

#include <sysio/fil.h>
#include <syslib/text.h>

#include <algorithm>
#include <string>
#include <vector>

namespace ScreeningText {

inline constexpr int kTextBytes = 256;  // texts read: at most 255 bytes

inline void WriteText(QorSys::fil* file, const std::string& text) {
  QorSys::filwristrnul(file, text.c_str());
}

inline void WritePlatformText(QorSys::fil* file, const std::string& utf8) {
  WriteText(file, QorSys::utf8ToPlatformCString(utf8));
}

inline std::string ReadText(QorSys::fil* file) {
  char text[kTextBytes];
  text[0] = 0;
  QorSys::filreastrnul(file, text, kTextBytes);
  return text;
}

inline std::string ReadPlatformText(QorSys::fil* file) {
  return QorSys::platformCStringToUtf8(ReadText(file));
}

// True when the current device list has a device of that name, compared
// without case as UpdateDevice compares.
bool DeviceListNames(const std::string& name);

// The device name as screening files store it: in the platform code page. A
// name that code page cannot hold whole is stored in UTF-8 instead, so that
// the device is not lost to replaced characters; the reader finds it by that.
std::string DeviceNameForFile(const std::string& name);

// The device name of a stored text, in UTF-8. A text that begins with the
// maker's name in Mac Roman keeps its bytes with that name in UTF-8; any
// other is platform text. When the device list has no device of that name
// but has one named by the text's own bytes, the text was stored in UTF-8
// (a name the platform code page cannot hold, or a file of a build that
// wrote every device name so) and names that device.
std::string DeviceNameFromFile(const std::string& text);

// The slot of each output position of the job (-1 for an entry outside the
// slots).
inline std::vector<int> OutputSlots(const jobstr* job) {
  const int count = std::clamp(orderFreeJob(job), 0, 64);
  const int32_t* map = jobSeparationMap(job);
  std::vector<int> slots;
  for (int i = 0; i < count; ++i) {
    const int slot = map ? map[i] : i;
    slots.push_back(slot >= 0 && slot < 64 ? slot : -1);
  }
  return slots;
}

}  // namespace ScreeningText
