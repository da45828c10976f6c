/*
 * Builds a channel's name, ink percentages and screen colour. The colour comes from the first
 * source that applies: a process ink recognised by name or place, the display colour of the image
 * resources, or else 50% black. The UTF-16 overload delegates to the other one and then puts its
 * own name back.
 */
#include "platform/imagelib/src/separations_p.h"

#include <syslib/text.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <string_view>

namespace QorSys::ImageSeparations {

namespace {

constexpr std::array<const char*, 4> kProcessNames = {"Cyan", "Magenta", "Yellow", "Black"};

// Ignores case. The sizes are compared first because std::equal reads as many characters from `b`
// as `a` has.
bool SameName(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

// The process ink of that name (0 cyan .. 3 black), -1 for any other.
int ProcessInk(std::string_view name) {
  for (size_t i = 0; i < kProcessNames.size(); ++i) {
    if (SameName(name, kProcessNames[i])) return static_cast<int>(i);
  }
  return -1;
}

// Takes ink percentages from 0 to 100 and derives the matching screen colour, so both descriptions
// agree.
void SetCMYK(QorImage::SeparationData& data, int c, int m, int y, int k) {
  data.cyan = static_cast<uint8_t>(c);
  data.magenta = static_cast<uint8_t>(m);
  data.yellow = static_cast<uint8_t>(y);
  data.black = static_cast<uint8_t>(k);
  cmykrgbscr(c, m, y, k, data.red, data.green, data.blue);
}

void SetDisplayColour(QorImage::SeparationData& data, const ImageResources::Channel& display) {
  const uint16_t* v = display.components;
  switch (display.colourSpace) {
    case 0:  // RGB
      // Keeps the high byte of each 16-bit component, so 65535 becomes 255.
      data.red = static_cast<uint8_t>(v[0] >> 8);
      data.green = static_cast<uint8_t>(v[1] >> 8);
      data.blue = static_cast<uint8_t>(v[2] >> 8);
      rgbcmyk(data.red, data.green, data.blue, data.cyan, data.magenta, data.yellow, data.black, 1,
              1);
      return;
    case 2: {  // CMYK, stored as 65535 minus the ink
      // Adding 32767 rounds to the nearest percent: a stored 16384 leaves 49151 of ink, 75%, and a
      // stored 0 gives 100%.
      auto percent = [](uint16_t value) { return (100 * (65535 - value) + 32767) / 65535; };
      SetCMYK(data, percent(v[0]), percent(v[1]), percent(v[2]), percent(v[3]));
      return;
    }
    case 8: {  // grey, 0 to 10000 of black
      // Values above 10000 count as full black; 5000 gives 50%.
      SetCMYK(data, 0, 0, 0, std::min<int>(v[0], 10000) / 100);
      return;
    }
    default:  // Lab and others: shown as a middle grey
      SetCMYK(data, 0, 0, 0, 50);
      return;
  }
}

}  // namespace

QorImage::SeparationData InkSeparation(const std::string& name, uint32_t index, bool processOrder,
                                       const ImageResources::Channel* display) {
  QorImage::SeparationData data;
  std::string text = name;
  // A process name counts at any index and without `processOrder`. In turn, a channel named
  // "Orange" at index 0 stays a spot colour even with `processOrder`, since place matters only for
  // empty names.
  int process = ProcessInk(name);
  if (text.empty()) {
    if (processOrder && index < 4) {
      text = kProcessNames[index];
      process = static_cast<int>(index);
    } else if (display != nullptr && !display->name.empty()) {
      // This name is already UTF-16, so it goes straight into the result; `text` stays empty and
      // the conversion below is skipped.
      data.name = display->name;
    } else {
      text = "Channel " + std::to_string(index + 1);
    }
  }
  if (data.name.empty()) data.name = PlatformToUni16String(text);
  if (process >= 0) {
    SetCMYK(data, process == 0 ? 100 : 0, process == 1 ? 100 : 0, process == 2 ? 100 : 0,
            process == 3 ? 100 : 0);
  } else if (display != nullptr && display->hasColour) {
    SetDisplayColour(data, *display);
  } else {
    SetCMYK(data, 0, 0, 0, 50);
  }
  return data;
}

QorImage::SeparationData InkSeparation(const Uni16String& name, uint32_t index, bool processOrder,
                                       const ImageResources::Channel* display) {
  QorImage::SeparationData data =
      InkSeparation(Uni16ToPlatformString(name), index, processOrder, display);
  // Keeps the caller's exact name rather than one converted to the platform encoding and back. An
  // empty name keeps the default chosen above.
  if (!name.empty()) data.name = name;
  return data;
}

}  // namespace QorSys::ImageSeparations
