// What a colour-managed paint conversion is asked to do.
#pragma once

#include <genlib/colour_link.h>

#include <memory>

namespace CM {

class Converter {
 public:
  struct Settings {
    // The CMYK-to-CMYK link the process values go through; may be empty.
    std::shared_ptr<QorGen::colsynlnk> link;
    // 0 pictures are not converted, 2 through the link, 1 without it.
    int pictureMode = 0;
    // 0 always convert, 1 convert unless solid, 2 never convert.
    int blackMode = 2;
    int singleInkMode = 2;
    int otherColourMode = 2;
    // Carried for the caller; the converters do not read them.
    int callerFirst = 0;
    int callerSecond = 0;
    // Spot-colour values are folded into the process values.
    bool foldSpotInks = false;
  };
};

}  // namespace CM
