// The image resources of Photoshop documents, which TIFF files also carry
// in a private tag: the names and display colours of extra channels, the
// resolution, the embedded thumbnail and the saved paths with the name of
// the clipping path.
#pragma once

#include <imagelib/imagelib_export.h>
#include <syslib/uni16.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace QorSys {

struct IMAGELIB_API ImageResources {
  // One entry per extra channel, in channel order.
  struct Channel {
    Uni16String name;
    bool hasColour = false;
    // The display colour: colour space (0 RGB, 2 CMYK, 7 Lab, 8 grey) and
    // its four 16-bit components as stored.
    uint16_t colourSpace = 0;
    uint16_t components[4] = {0, 0, 0, 0};
    // 0 selected areas, 1 masked areas, 2 spot colour; kMergedTransparency
    // the transparency of a layered document's merged image (read from its
    // layer count, never stored in the resources).
    uint8_t kind = 0;
  };
  static constexpr uint8_t kMergedTransparency = 4;
  std::vector<Channel> channels;
  // The JPEG bytes of the thumbnail resource (0x040C or 0x0409), if any.
  std::vector<uint8_t> thumbnailJpeg;
  bool thumbnailBgr = false;  // the older resource stores blue first
  // The resolution resource (0x03ED) in whole pixels per inch; 0 when the
  // resources hold none.
  uint32_t horizontalResolution = 0;
  uint32_t verticalResolution = 0;
  // The same in pixels per inch as 16.16 fixed point, the fraction kept (40
  // pixels per centimetre is 101.6 ppi): what a picture's size is computed
  // from.
  uint32_t horizontalResolutionFixed = 0;
  uint32_t verticalResolutionFixed = 0;
  // One saved path (resources 2000 to 2998): its resource name and its
  // 26-byte path records as stored.
  struct Path {
    uint16_t id = 0;
    std::string name;
    std::vector<uint8_t> records;
  };
  std::vector<Path> paths;
  // The clipping path resource (2999) names the path that clips the image.
  bool hasClippingPathName = false;
  std::string clippingPathName;

  // Reads a sequence of "8BIM" resource blocks. Reading stops at the first
  // damaged block, keeping what was read before it.
  static ImageResources Parse(const uint8_t* bytes, size_t size);
};

}  // namespace QorSys
