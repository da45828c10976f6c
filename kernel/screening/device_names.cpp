// The device name in screening files: the extended screen's block and the
// screening file's device part store it by the same rule.

#include "kernel/screening/screening_text_p.h"

#include <kernel/output/devices.h>

#include <syslib/text.h>

#include <strings.h>
#include <algorithm>
#include <string_view>

namespace ScreeningText {

namespace {

// The device maker whose name older files carry in Mac Roman (u-umlaut as
// the byte 0x9F), and the same name in UTF-8.
constexpr std::string_view kMakerMacRoman =
    "M\x9F"
    "ller";
constexpr std::string_view kMakerUtf8 =
    "M\xC3\xBC"
    "ller";

}  // namespace

bool DeviceListNames(const std::string& name) {
  return std::any_of(gDeviceInfoList.begin(), gDeviceInfoList.end(), [&](const DeviceInfo& device) {
    return strcasecmp(device.name.c_str(), name.c_str()) == 0;
  });
}

std::string DeviceNameForFile(const std::string& name) {
  std::string platform;
  return QorSys::utf8ToPlatformStringExact(name, platform) ? platform : name;
}

std::string DeviceNameFromFile(const std::string& text) {
  if (text.starts_with(kMakerMacRoman)) {
    return std::string(kMakerUtf8) + text.substr(kMakerMacRoman.size());
  }
  const std::string name = QorSys::platformCStringToUtf8(text);
  if (name != text && !DeviceListNames(name) && DeviceListNames(text)) return text;
  return name;
}

}  // namespace ScreeningText
