// Fuzz target of the colour-profile reader: ICC bytes (embedded in job files
// and pictures) are opened and used every way a colour link can use a
// profile: as the first element, after sRGB and as a device link. Anything
// may be refused; nothing may crash, hang or leak.

#include <genlib/colour_link.h>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace QorGen;
  const ColourProfileHandle profile = ColourProfile::FromICC(data, size);
  if (!profile) return 0;
  const uint32_t space = profile->ColourSpace();
  const uint32_t connection = profile->ConnectionSpace();
  uint8_t pixels[4 * 8] = {0, 255, 128, 7, 255, 255, 255, 255, 1, 2, 3, 4};
  uint8_t out[4 * 8] = {};

  colsynlnk first;
  if (first.add(profile, 0, space) && first.add(ColourProfile::Lab(), -1, kSpaceLab) &&
      first.isvalid(space, kSpaceLab)) {
    first.process(pixels, out, 8);
  }
  colsynlnk second;
  if (second.add(ColourProfile::SRGB(), 0, kSpaceRGB) && second.add(profile, 0, space) &&
      second.isvalid(kSpaceRGB, space)) {
    second.process(pixels, out, 8);
  }
  colsynlnk device;
  if (device.addlink(profile, space, connection) && device.isvalid(space, connection)) {
    device.process(pixels, out, 8);
  }
  static_cast<void>(profile->ToICC());
  return 0;
}
