// What a colour-managed paint conversion is asked to do.
#pragma once

#include <kernel/kernel_export.h>

#include <genlib/colour_link.h>

#include <memory>

class jobstr;

namespace CM {

class ConverterImpl;

// One conversion run: the implementation with its paint converters.
class KERNEL_API Converter {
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

  // Mode 1 converts into a new artwork tree, any other mode in place.
  Converter(jobstr* job, const Settings& settings, int mode);
  ~Converter();
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;
  ConverterImpl& GetImpl() { return *mImpl; }

 private:
  std::unique_ptr<ConverterImpl> mImpl;
};

}  // namespace CM
